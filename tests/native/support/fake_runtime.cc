/*
 * Wraps the process-wide webrt::Runtime for tests: a FakeRuntime loads one extension, opens
 * instances whose posts a per-instance Sink files into a shared Inbox, and forwards sync and async
 * messages to the extension. Tests read those posts with WaitForMessages and TakeMessages. A
 * TestMonitor, installed by the first FakeRuntime, counts posts to instances that are not open and
 * fails the test on stray replies or bad calls. Around it, LogCapture collects platform log lines,
 * JSON helpers build commands and read replies, and the sim and platform wrappers reach the
 * simulator's controls, answering a default value when a sim symbol is absent.
 */
#include "support/fake_runtime.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <platform_sim.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace qortest {

namespace {

// Hears, for every FakeRuntime of the process, what an extension does against
// the ABI's rules. Never destroyed and never uninstalled: a worker thread of
// the extension may post after the last FakeRuntime is gone (that post is
// counted, not crashed on).
class TestMonitor : public webrt::Monitor {
 public:
  static TestMonitor& Get() {
    // The static's initialiser runs once even if several threads make the first call together, so
    // the monitor is installed in the runtime exactly once.
    static TestMonitor* monitor = [] {
      auto* created = new TestMonitor();
      webrt::Runtime::Get().SetMonitor(created);
      return created;
    }();
    return *monitor;
  }

  // Only counts; whether a late post fails a test is decided by the FakeRuntime destructor through
  // unseen().
  void StrayPost(XW_Instance, const char*, bool) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++late_posts_;
  }
  void StrayReply(XW_Instance instance, const char*) override {
    ADD_FAILURE() << "SetSyncReply for instance " << instance << " outside its sync message";
  }
  void BadCall(const char* what, int32_t id) override {
    ADD_FAILURE() << what << " (id " << id << ")";
  }

  // Late posts not yet read; reading them marks them as expected.
  size_t unseen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return late_posts_ - late_posts_seen_;
  }
  // Returns the process total, including posts already read, and marks all of them seen. Example:
  // after 3 late posts Read() returns 3 and unseen() becomes 0; after two more, unseen() is 2 and
  // Read() returns 5.
  size_t Read() {
    std::lock_guard<std::mutex> lock(mutex_);
    late_posts_seen_ = late_posts_;
    return late_posts_;
  }

 private:
  std::mutex mutex_;
  size_t late_posts_ = 0;       // guarded by mutex_; never reset
  size_t late_posts_seen_ = 0;  // guarded by mutex_
};

// A second FakeRuntime while one exists records a failure but is still constructed.
bool g_active = false;  // test thread only

}  // namespace

// What the instances of one FakeRuntime posted, by instance, from any thread.
struct FakeRuntime::Inbox {
  // Each Sink holds its own shared reference, so the inbox stays valid for as long as the runtime
  // keeps any sink handed to it.
  std::mutex mutex;
  std::condition_variable posted_cv;                      // signalled on every post
  std::map<XW_Instance, std::deque<std::string>> posted;  // guarded by mutex
};

class FakeRuntime::Sink : public webrt::MessageSink {
 public:
  explicit Sink(std::shared_ptr<Inbox> inbox) : inbox_(std::move(inbox)) {}
  // The lock is released before notifying; notify_all is used because waiters may be waiting on
  // different instances.
  void Deliver(XW_Instance instance, const char* message) override {
    {
      std::lock_guard<std::mutex> lock(inbox_->mutex);
      inbox_->posted[instance].emplace_back(message);
    }
    inbox_->posted_cv.notify_all();
  }

 private:
  std::shared_ptr<Inbox> inbox_;
};

// --- FakeRuntime ---

FakeRuntime::FakeRuntime() : inbox_(std::make_shared<Inbox>()) {
  EXPECT_FALSE(g_active) << "only one FakeRuntime may exist at a time";
  g_active = true;
  // Installs the monitor before any instance is opened, so the first stray post is already
  // counted.
  TestMonitor::Get();
}

FakeRuntime::~FakeRuntime() {
  // Closes the instances still open first.
  Shutdown();
  EXPECT_EQ(0u, TestMonitor::Get().unseen())
      << "the extension posted to instances that were not open";
  // Marks every late post as seen; late_posts_ is never reset, so the next FakeRuntime's check
  // starts from zero unseen.
  TestMonitor::Get().Read();
  g_active = false;
}

XW_GetInterface FakeRuntime::GetInterfaceFunction() {
  return webrt::Runtime::GetInterfaceFunction();
}

int32_t FakeRuntime::Load(const std::string& library_path) {
  try {
    return Initialize(webrt::Runtime::OpenLibrary(library_path));
  } catch (const webrt::RuntimeError& e) {
    ADD_FAILURE() << e.what();
    // Returned when the library cannot be opened; the failure is already recorded.
    return -1000;
  }
}

int32_t FakeRuntime::Initialize(XWInitializeFn initialize) {
  // The runtime stores the new extension's id in extension_; an id of 0 makes the accessors below
  // answer empty or false.
  return webrt::Runtime::Get().Initialize(initialize, &extension_);
}

std::string FakeRuntime::extension_name() const {
  return extension_ != 0 ? webrt::Runtime::Get().Info(extension_).name : "";
}

std::string FakeRuntime::javascript_api() const {
  return extension_ != 0 ? webrt::Runtime::Get().Info(extension_).javascript_api : "";
}

bool FakeRuntime::has_instance_callbacks() const {
  return extension_ != 0 && webrt::Runtime::Get().Info(extension_).instance_callbacks;
}

bool FakeRuntime::has_shutdown_callback() const {
  return extension_ != 0 && webrt::Runtime::Get().Info(extension_).shutdown_callback;
}

XW_Instance FakeRuntime::CreateInstance() {
  try {
    // Every instance gets its own Sink, all of them filing into this runtime's inbox; 0 is
    // returned when the runtime refuses.
    return webrt::Runtime::Get().CreateInstance(extension_, std::make_shared<Sink>(inbox_));
  } catch (const webrt::RuntimeError& e) {
    ADD_FAILURE() << "CreateInstance: " << e.what();
    return 0;
  }
}

void* FakeRuntime::instance_data(XW_Instance instance) const {
  return webrt::Runtime::Get().InstanceData(instance);
}

bool FakeRuntime::is_open(XW_Instance instance) const {
  return webrt::Runtime::Get().IsOpen(instance);
}

std::string FakeRuntime::SendSync(XW_Instance instance, const std::string& message) {
  try {
    // To the extension, whether the instance is open or not: tests send to
    // ids the extension never saw.
    std::string reply;
    int count =
        webrt::Runtime::Get().SendSyncMessageTo(extension_, instance, message.c_str(), &reply);
    // Exactly one reply is required: 0 means the extension never set a sync reply, and more than 1
    // means it set several.
    EXPECT_EQ(1, count) << "sync message answered " << count << " times: " << message;
    return reply;
  } catch (const webrt::RuntimeError& e) {
    ADD_FAILURE() << "SendSync: " << e.what();
    // An empty reply makes a later ParseObject record a "not JSON" failure as well.
    return "";
  }
}

void FakeRuntime::SendAsync(XW_Instance instance, const std::string& message) {
  try {
    webrt::Runtime::Get().SendMessageTo(extension_, instance, message);
  } catch (const webrt::RuntimeError& e) {
    ADD_FAILURE() << "SendAsync: " << e.what();
  }
}

void FakeRuntime::DestroyInstance(XW_Instance instance) {
  // False means the instance was not open, for example when it is closed twice.
  if (!webrt::Runtime::Get().DestroyInstance(instance)) {
    ADD_FAILURE() << "DestroyInstance of instance " << instance << ", which is not open";
  }
}

void FakeRuntime::Shutdown() {
  // Idempotent, so a test may shut down early and the destructor's call then does nothing.
  if (shut_down_) return;
  shut_down_ = true;
  if (extension_ != 0) webrt::Runtime::Get().Shutdown(extension_);
}

bool FakeRuntime::WaitForMessages(XW_Instance instance, size_t count,
                                  std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(inbox_->mutex);
  // The predicate is checked under the inbox lock. operator[] creates an empty queue for an
  // instance that has not posted yet. Returns false on timeout: with count 3 and only 2 posts, it
  // waits until a third arrives or the timeout passes.
  return inbox_->posted_cv.wait_for(lock, timeout,
                                    [&] { return inbox_->posted[instance].size() >= count; });
}

std::vector<std::string> FakeRuntime::TakeMessages(XW_Instance instance) {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  std::vector<std::string> taken;
  auto it = inbox_->posted.find(instance);
  if (it == inbox_->posted.end()) return taken;
  taken.assign(std::make_move_iterator(it->second.begin()),
               std::make_move_iterator(it->second.end()));
  // A page's entry goes with its last posts: a long test opens many pages.
  inbox_->posted.erase(it);
  return taken;
}

size_t FakeRuntime::message_count(XW_Instance instance) const {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  // Uses find rather than operator[], so counting creates no entry in the inbox.
  auto it = inbox_->posted.find(instance);
  return it != inbox_->posted.end() ? it->second.size() : 0;
}

// Counts late posts across the whole process, not only this runtime's, and marks them seen so the
// destructor does not fail on them again.
size_t FakeRuntime::late_posts() { return TestMonitor::Get().Read(); }

// --- LogCapture ---

LogCapture::LogCapture() { PlatformSim_SetLogSink(&LogCapture::Sink, this); }

LogCapture::~LogCapture() { PlatformSim_SetLogSink(nullptr, nullptr); }

// A static trampoline: user carries the LogCapture this, and a null tag or text is stored as an
// empty string.
void LogCapture::Sink(int32_t priority, const char* tag, const char* text, void* user) {
  auto* self = static_cast<LogCapture*>(user);
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->lines_.push_back(Line{priority, tag != nullptr ? tag : "", text != nullptr ? text : ""});
}

std::vector<LogCapture::Line> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy taken under the lock, so callers can read it while other threads keep logging.
  return lines_;
}

bool LogCapture::Contains(const std::string& fragment, int32_t priority) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Line& line : lines_) {
    // A priority of -1 matches every priority; only the text is searched for the fragment, never
    // the tag.
    if ((priority == -1 || line.priority == priority) &&
        line.text.find(fragment) != std::string::npos) {
      return true;
    }
  }
  return false;
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

// --- JSON helpers ---

picojson::value ParseJson(const std::string& text) {
  picojson::value value;
  // picojson::parse returns an empty string on success and an error description otherwise.
  std::string error = picojson::parse(value, text);
  if (!error.empty()) {
    ADD_FAILURE() << "not JSON (" << error << "): " << text;
    return picojson::value();
  }
  return value;
}

picojson::object ParseObject(const std::string& text) {
  picojson::value value = ParseJson(text);
  if (!value.is<picojson::object>()) {
    ADD_FAILURE() << "not a JSON object: " << text;
    // Callers receive an empty object after the failure is recorded, so later lookups find no
    // keys.
    return picojson::object();
  }
  return value.get<picojson::object>();
}

std::string Command(const std::string& command, const picojson::value& args) {
  picojson::object message;
  message["cmd"] = picojson::value(command);
  message["args"] = args;
  return picojson::value(message).serialize();
}

std::string Command(const std::string& command, const picojson::object& args) {
  return Command(command, picojson::value(args));
}

namespace {

const picojson::value* Member(const picojson::object& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() ? &it->second : nullptr;
}

const picojson::object* ErrorObject(const picojson::object& reply) {
  const picojson::value* error = Member(reply, "error");
  // A missing or non-object error member fails the test; the accessors below then return 0 or an
  // empty string.
  if (error == nullptr || !error->is<picojson::object>()) {
    ADD_FAILURE() << "reply has no error object: " << picojson::value(reply).serialize();
    return nullptr;
  }
  return &error->get<picojson::object>();
}

}  // namespace

std::string ReplyStatus(const picojson::object& reply) {
  const picojson::value* status = Member(reply, "status");
  // Answers an empty string when status is missing or is not a string.
  return status != nullptr && status->is<std::string>() ? status->get<std::string>() : "";
}

double ReplyErrorCode(const picojson::object& reply) {
  const picojson::object* error = ErrorObject(reply);
  const picojson::value* code = error != nullptr ? Member(*error, "code") : nullptr;
  if (code == nullptr || !code->is<double>()) {
    ADD_FAILURE() << "error object has no numeric code";
    // 0 is returned only together with a recorded failure.
    return 0;
  }
  return code->get<double>();
}

std::string ReplyErrorName(const picojson::object& reply) {
  const picojson::object* error = ErrorObject(reply);
  const picojson::value* name = error != nullptr ? Member(*error, "name") : nullptr;
  return name != nullptr && name->is<std::string>() ? name->get<std::string>() : "";
}

std::string ReplyErrorMessage(const picojson::object& reply) {
  const picojson::object* error = ErrorObject(reply);
  const picojson::value* message = error != nullptr ? Member(*error, "message") : nullptr;
  return message != nullptr && message->is<std::string>() ? message->get<std::string>() : "";
}

// --- Stand-in controls ---

void* FindSymbol(const char* name) {
  // RTLD_DEFAULT searches the global symbol scope, so a sim symbol is found only in the executable
  // or in a library loaded with global visibility.
  void* symbol = dlsym(RTLD_DEFAULT, name);
  if (symbol == nullptr) ADD_FAILURE() << "symbol " << name << " not found";
  return symbol;
}

namespace sim {

void Reset() {
  if (auto fn = Symbol<void()>("QORSim_Reset")) fn();
}

int32_t LoadServices(const std::string& json) {
  auto fn = Symbol<int32_t(const char*)>("QORSim_LoadServices");
  // -1000 is returned when the sim symbol is absent; the other wrappers answer 0, an empty string
  // or nothing.
  return fn != nullptr ? fn(json.c_str()) : -1000;
}

void InjectFault(const std::string& function, int32_t code, int32_t skip, int32_t times) {
  if (auto fn = Symbol<void(const char*, int32_t, int32_t, int32_t)>("QORSim_InjectFault")) {
    fn(function.c_str(), code, skip, times);
  }
}

void ClearFaults() {
  if (auto fn = Symbol<void()>("QORSim_ClearFaults")) fn();
}

uint64_t CallCount(const std::string& function) {
  auto fn = Symbol<uint64_t(const char*)>("QORSim_CallCount");
  return fn != nullptr ? fn(function.c_str()) : 0;
}

std::string LastCall(const std::string& function) {
  auto fn = Symbol<const char*(const char*)>("QORSim_LastCall");
  const char* text = fn != nullptr ? fn(function.c_str()) : nullptr;
  return text != nullptr ? text : "";
}

int64_t LiveObjects(const std::string& family) {
  auto fn = Symbol<int64_t(const char*)>("QORSim_LiveObjects");
  return fn != nullptr ? fn(family.c_str()) : -1000;
}

int32_t EmitSignal(int32_t signal, uint32_t profile_type, uint16_t screen_id,
                   const uint8_t* payload) {
  auto fn = Symbol<int32_t(int32_t, uint32_t, uint16_t, const uint8_t*)>("QORSim_EmitSignal");
  // A callback that counts positive results, as the stress storm does, counts no deliveries when
  // this returns -1000.
  return fn != nullptr ? fn(signal, profile_type, screen_id, payload) : -1000;
}

std::string State() {
  auto fn = Symbol<const char*()>("QORSim_State");
  const char* text = fn != nullptr ? fn() : nullptr;
  return text != nullptr ? text : "";
}

int32_t SetState(const std::string& json) {
  auto fn = Symbol<int32_t(const char*)>("QORSim_SetState");
  return fn != nullptr ? fn(json.c_str()) : -1000;
}

}  // namespace sim

namespace platform {

void SetPrivileges(const char* list) { PlatformSim_SetPrivileges(list); }

void SetSystemInfoBool(const std::string& key, bool readable, bool value) {
  // The platform side takes readable and value as 0 or 1 integers.
  PlatformSim_SetSystemInfoBool(key.c_str(), readable ? 1 : 0, value ? 1 : 0);
}

void SetSystemInfoString(const std::string& key, const char* value) {
  PlatformSim_SetSystemInfoString(key.c_str(), value);
}

void ResetSystemInfo() { PlatformSim_ResetSystemInfo(); }

void SetLogSink(LogSink sink, void* user) { PlatformSim_SetLogSink(sink, user); }

}  // namespace platform

}  // namespace qortest
