/*
 * Implements the fuzz harness's side of the extension runtime: one process-wide Runtime loads the
 * library, installs a monitor that aborts on any ABI violation, resolves the simulator's control
 * functions and keeps one shared Session open across inputs. Messages go out through SendSync and
 * SendAsync, serialised by one mutex. Posts come back on library threads through PageSink into a
 * shared inbox keyed by page, from which TakePosts hands them to the Session. The Session matches
 * each response against the callback ids it recorded when sending. Any mismatch, malformed reply
 * or timeout ends in Fail, which aborts so libFuzzer keeps the input.
 */
#include "fuzz_runtime.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <sstream>

#include "qor/qor_privilege.h"
#include "runtime/runtime.h"

#ifndef QOR_FUZZ_LIBRARY_PATH
// Used only when the build did not set a path; QOR_LIBRARY_PATH in the environment still takes
// precedence at run time.
#define QOR_FUZZ_LIBRARY_PATH "libkelmiro_qor.so"
#endif

namespace qorfuzz {

const char kPrivilege[] = QOR_PRIVILEGE;

// Flushes stderr before abort(), since abort runs no stdio cleanup and the finding text would
// otherwise be lost.
void Fail(const std::string& what) {
  fprintf(stderr, "\n*** qorfuzz finding: %s\n", what.c_str());
  fflush(stderr);
  abort();
}

namespace {

// What the pages posted, by page, from the library's worker and signal
// threads. Entries of closed pages go once their last posts were taken (no
// record of closed pages: memory that grows with every input would make
// libFuzzer run a leak check after each one).
struct Inbox {
  // Guards posted, and is the lock the condition variable waits on in TakePosts.
  std::mutex mutex;
  std::condition_variable arrived;                        // a post came
  std::map<XW_Instance, std::deque<std::string>> posted;  // guarded by mutex
};

// Allocated once and never deleted, so no static destructor tears the inbox down at exit while a
// library thread could still be posting.
Inbox& Posts() {
  static Inbox* inbox = new Inbox();
  return *inbox;
}

class PageSink : public webrt::MessageSink {
 public:
  // Runs on library threads: appends under the inbox lock, then wakes every waiter in TakePosts
  // after the lock is released.
  void Deliver(XW_Instance page, const char* message) override {
    {
      std::lock_guard<std::mutex> lock(Posts().mutex);
      Posts().posted[page].emplace_back(message);
    }
    Posts().arrived.notify_all();
  }
};

// Every call against the ABI's rules is a finding.
class FindingMonitor : public webrt::Monitor {
 public:
  // A page that was opened and then closed gets the first message; any other unknown page gets the
  // second, since the first Fail never returns.
  void StrayPost(XW_Instance page, const char* message, bool was_opened) override {
    if (was_opened) {
      Fail("a post reached page " + std::to_string(page) +
           " after its close had returned: " + message);
    }
    Fail("a post to page " + std::to_string(page) + ", which was never opened");
  }
  // A reply outside a sync call, such as one to a message sent by SendAsync, is always a finding.
  void StrayReply(XW_Instance page, const char*) override {
    Fail("page " + std::to_string(page) +
         " was answered outside its sync message (a message sent with handle_message?)");
  }
  void BadCall(const char* what, int32_t id) override {
    Fail(std::string(what) + " (id " + std::to_string(id) + ")");
  }
};

// Serialises the calling thread's side: one message or page change at a time,
// as the runtime delivers them on one thread.
std::mutex& CallingThread() {
  // Held by OpenPage, ClosePage, SendSync and SendAsync, so calls from several threads reach the
  // runtime one at a time.
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

template <typename Fn>
void Resolve(Fn*& fn, const char* name) {
  // RTLD_DEFAULT searches the global symbol scope only, so these symbols are found only if the
  // loaded library exports them there.
  fn = reinterpret_cast<Fn*>(dlsym(RTLD_DEFAULT, name));
  if (fn == nullptr) Fail(std::string("symbol not found: ") + name);
}

// Returns a pointer into the object, or nullptr when the key is absent; the pointer lives only as
// long as the object does.
const picojson::value* Member(const picojson::object& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() ? &it->second : nullptr;
}

// The four views of a signal payload must describe the same 8 bytes.
void CheckSignalData(const picojson::value& data, const std::string& context) {
  if (!data.is<picojson::object>()) Fail("signal data is not an object: " + context);
  const picojson::object& views = data.get<picojson::object>();
  // An empty object passes without further checks; any other object needs exactly the four keys.
  if (views.empty()) return;  // a NULL payload
  const picojson::value* c = Member(views, "c");
  const picojson::value* l = Member(views, "l");
  const picojson::value* ll = Member(views, "ll");
  const picojson::value* s = Member(views, "s");
  if (views.size() != 4 || !c || !l || !ll || !s || !c->is<std::string>() ||
      !l->is<picojson::array>() || !ll->is<std::string>() || !s->is<picojson::array>()) {
    Fail("signal data lacks its four views: " + context);
  }
  const std::string& bytes = c->get<std::string>();
  const picojson::array& longs = l->get<picojson::array>();
  const picojson::array& shorts = s->get<picojson::array>();
  if (bytes.size() != 8 || longs.size() != 2 || shorts.size() != 4) {
    Fail("signal data views have the wrong sizes: " + context);
  }
  uint64_t whole = 0;
  // bytes[7] goes in first, so bytes[0] ends up as the least significant byte.
  for (int k = 7; k >= 0; --k) whole = (whole << 8) | static_cast<unsigned char>(bytes[k]);
  if (ll->get<std::string>() != std::to_string(whole))
    Fail("\"ll\" disagrees with \"c\": " + context);
  for (int k = 0; k < 2; ++k) {
    // Each 32-bit word is reinterpreted as signed, so 0xFFFFFFFF must appear as -1. The comparison
    // with a double is exact, because every int32 fits in a double.
    int32_t expected = static_cast<int32_t>(static_cast<uint32_t>(whole >> (32 * k)));
    if (!longs[k].is<double>() || longs[k].get<double>() != expected) {
      Fail("\"l\" disagrees with \"c\": " + context);
    }
  }
  for (int k = 0; k < 4; ++k) {
    int16_t expected = static_cast<int16_t>(static_cast<uint16_t>(whole >> (16 * k)));
    if (!shorts[k].is<double>() || shorts[k].get<double>() != expected) {
      Fail("\"s\" disagrees with \"c\": " + context);
    }
  }
}

// A reply {} is valid only when response is false; an async response must also carry "callbackId",
// so every expected size is one higher. The callbackId key itself is checked by the caller, Note.
Answer CheckReplyObject(const picojson::object& reply, const std::string& context, bool response) {
  Answer answer;
  size_t expected_size = response ? 1 : 0;  // "callbackId"
  if (reply.size() == expected_size) {
    if (response) Fail("an async response carries no outcome: " + context);
    answer.kind = Answer::kQueued;
    return answer;
  }
  const picojson::value* status = Member(reply, "status");
  if (status == nullptr || !status->is<std::string>()) Fail("reply without status: " + context);
  if (status->get<std::string>() == "success") {
    const picojson::value* result = Member(reply, "result");
    // Exactly status and result (plus callbackId for a response): any extra key is a finding.
    if (result == nullptr || reply.size() != expected_size + 2) {
      Fail("success reply without exactly a result: " + context);
    }
    answer.kind = Answer::kSuccess;
    answer.result = *result;
    return answer;
  }
  if (status->get<std::string>() != "error") Fail("reply with an unknown status: " + context);
  const picojson::value* error = Member(reply, "error");
  if (error == nullptr || !error->is<picojson::object>() || reply.size() != expected_size + 2) {
    Fail("error reply without exactly an error object: " + context);
  }
  const picojson::object& fields = error->get<picojson::object>();
  const picojson::value* code = Member(fields, "code");
  const picojson::value* name = Member(fields, "name");
  const picojson::value* message = Member(fields, "message");
  if (fields.size() != 3 || !code || !name || !message || !code->is<double>() ||
      !name->is<std::string>() || !message->is<std::string>()) {
    Fail("malformed error object: " + context);
  }
  // A zero code is rejected, so an error answer always has a nonzero code.
  if (code->get<double>() == 0) Fail("an error reply with code 0: " + context);
  answer.kind = Answer::kError;
  answer.code = code->get<double>();
  return answer;
}

// Returns a copy of the parsed object; the input text is part of the failure message.
picojson::object ParseObjectOrFail(const std::string& text, const std::string& what) {
  picojson::value value;
  if (!ParseJson(text, &value) || !value.is<picojson::object>()) {
    Fail(what + " is not a JSON object: " + text);
  }
  return value.get<picojson::object>();
}

}  // namespace

bool ParseJson(const std::string& text, picojson::value* value) {
  try {
    // picojson::parse returns an error string, and an empty string means the whole text parsed.
    return picojson::parse(*value, text).empty();
  } catch (const std::exception&) {
    return false;
  }
}

Answer CheckReply(const std::string& text, const std::string& context) {
  picojson::object reply = ParseObjectOrFail(text, "reply");
  // The context passed on holds both the reply and the message it answered, so a finding shows the
  // two together.
  return CheckReplyObject(reply, text + " (to " + context + ")", false);
}

Runtime& Runtime::Get() {
  static Runtime* runtime = new Runtime();
  return *runtime;
}

Runtime::Runtime() {
  // The last argument 0 keeps any log level already set in the environment.
  setenv("QOR_LOG_LEVEL", "silent", 0);
  const char* path = getenv("QOR_LIBRARY_PATH");
  if (path == nullptr || *path == '\0') path = QOR_FUZZ_LIBRARY_PATH;
  // The monitor is installed before Initialize, so violations during loading are already findings.
  static FindingMonitor* monitor = new FindingMonitor();
  webrt::Runtime& runtime = webrt::Runtime::Get();
  runtime.SetMonitor(monitor);
  try {
    // Initialize stores the extension handle in extension_, which OpenPage needs. Both a nonzero
    // result and a thrown RuntimeError abort.
    if (runtime.Initialize(webrt::Runtime::OpenLibrary(path), &extension_) != 0) {
      Fail("XW_Initialize failed");
    }
  } catch (const webrt::RuntimeError& e) {
    Fail(e.what());
  }

  // These lookups run after the library is loaded, because the symbols come from it or from what
  // it loads.
  Resolve(controls_.Reset, "QORSim_Reset");
  Resolve(controls_.InjectFault, "QORSim_InjectFault");
  Resolve(controls_.ClearFaults, "QORSim_ClearFaults");
  Resolve(controls_.CallCount, "QORSim_CallCount");
  Resolve(controls_.LiveObjects, "QORSim_LiveObjects");
  Resolve(controls_.EmitSignal, "QORSim_EmitSignal");
  Resolve(controls_.SetState, "QORSim_SetState");
  Resolve(controls_.SetPrivileges, "PlatformSim_SetPrivileges");
  Resolve(controls_.SetSystemInfoBool, "PlatformSim_SetSystemInfoBool");
  Resolve(controls_.SetSystemInfoString, "PlatformSim_SetSystemInfoString");
  Resolve(controls_.ResetSystemInfo, "PlatformSim_ResetSystemInfo");
  // Brings the simulator to the per-input starting state before the warm-up calls below.
  ResetSimulator();

  // The library's worker and the simulator's signal thread start on first
  // use. Started here, before the first input, no thread starts while
  // libFuzzer's leak check stops the process to scan it.
  Page().Settle();
  // Settle's barrier left its bookkeeping behind; EndInput drops it so the first real input starts
  // clean.
  Page().EndInput();
  // Only the first use matters here; the returned status is not checked.
  controls_.EmitSignal(0, 0, 0, nullptr);
}

Runtime& Runtime::ForInput() {
  Runtime& runtime = Get();
  runtime.ResetSimulator();
  return runtime;
}

// The privilege and system info are set after Reset, so each input begins with the same grants
// whatever the previous input changed.
void Runtime::ResetSimulator() {
  controls_.Reset();
  controls_.SetPrivileges(kPrivilege);
  controls_.ResetSystemInfo();
}

// Opens a page lazily; after CloseSharedPage sets page_ to null, the next call opens a fresh one.
Session& Runtime::Page() {
  if (page_ == nullptr) page_ = new Session(*this);
  return *page_;
}

std::vector<picojson::object> Runtime::CloseSharedPage() {
  std::vector<picojson::object> responses;
  if (page_ == nullptr) return responses;
  // CloseAndCheck runs before delete and sets closed_, so the destructor does not close the page a
  // second time.
  responses = page_->CloseAndCheck();
  delete page_;
  page_ = nullptr;
  return responses;
}

XW_Instance Runtime::OpenPage() {
  std::lock_guard<std::mutex> calling(CallingThread());
  try {
    XW_Instance page =
        webrt::Runtime::Get().CreateInstance(extension_, std::make_shared<PageSink>());
    if (webrt::Runtime::Get().InstanceData(page) == nullptr) {
      Fail("the library bound no instance to a new page");
    }
    return page;
  } catch (const webrt::RuntimeError& e) {
    // Fail is noreturn, so no return statement follows the catch.
    Fail(std::string("cannot open a page: ") + e.what());
  }
}

void Runtime::ClosePage(XW_Instance page) {
  std::lock_guard<std::mutex> calling(CallingThread());
  // The queue stays readable until taken; new posts are findings.
  if (!webrt::Runtime::Get().DestroyInstance(page)) Fail("a page closed twice");
}

std::string Runtime::SendSync(XW_Instance page, const std::string& message) {
  std::lock_guard<std::mutex> calling(CallingThread());
  webrt::SyncReply reply;
  try {
    // The whole call runs under the calling-thread lock, so a reply's count cannot mix with
    // another sync call's.
    reply = webrt::Runtime::Get().SendSyncMessage(page, message);
  } catch (const webrt::RuntimeError& e) {
    Fail(std::string("cannot send: ") + e.what());
  }
  // A count of 0 means the handler returned without answering, and 2 or more means it answered
  // repeatedly; both abort.
  if (reply.count != 1) {
    Fail("a sync message was answered " + std::to_string(reply.count) + " times: " + message);
  }
  return reply.text;
}

void Runtime::SendAsync(XW_Instance page, const std::string& message) {
  std::lock_guard<std::mutex> calling(CallingThread());
  try {
    webrt::Runtime::Get().SendMessage(page, message);
  } catch (const webrt::RuntimeError& e) {
    Fail(std::string("cannot send: ") + e.what());
  }
}

std::vector<std::string> Runtime::TakePosts(XW_Instance page, int wait_ms) {
  // Asked before the inbox is locked: a post holds the runtime's lock while
  // it takes the inbox's. Only this thread closes pages, so the answer holds.
  const bool open = webrt::Runtime::Get().IsOpen(page);
  std::unique_lock<std::mutex> lock(Posts().mutex);
  std::vector<std::string> taken;
  if (wait_ms > 0) {
    // The predicate catches posts that were already queued before the wait, and ignores spurious
    // wakeups. With no post, the call returns empty after wait_ms.
    Posts().arrived.wait_for(lock, std::chrono::milliseconds(wait_ms), [page] {
      auto it = Posts().posted.find(page);
      return it != Posts().posted.end() && !it->second.empty();
    });
  }
  auto it = Posts().posted.find(page);
  // A page that never received a post has no entry, so an empty vector comes back.
  if (it == Posts().posted.end()) return taken;
  taken.assign(it->second.begin(), it->second.end());
  it->second.clear();
  // A closed page's entry goes once its last posts were read.
  if (!open) Posts().posted.erase(it);
  return taken;
}

// --- Session ---------------------------------------------------------------

Session::Session(Runtime& runtime) : runtime_(runtime), page_(runtime.OpenPage()) {}

Session::~Session() {
  if (!closed_) CloseAndCheck();
}

// Looks only at args.callbackId. It returns 0 with *found false for unparsable text, a missing
// args object, or an id that is not a number.
double Session::CallbackIdOf(const std::string& message, bool* found) {
  *found = false;
  picojson::value value;
  if (!ParseJson(message, &value) || !value.is<picojson::object>()) return 0;
  const picojson::value* args = Member(value.get<picojson::object>(), "args");
  if (args == nullptr || !args->is<picojson::object>()) return 0;
  const picojson::value* id = Member(args->get<picojson::object>(), "callbackId");
  if (id == nullptr || !id->is<double>()) return 0;
  *found = true;
  return id->get<double>();
}

Answer Session::Sync(const std::string& message) {
  Answer answer = CheckReply(runtime_.SendSync(page_, message), message);
  if (answer.kind == Answer::kQueued) {
    bool found = false;
    double id = CallbackIdOf(message, &found);
    if (!found) Fail("a call without a numeric callbackId was queued: " + message);
    // queued_ is a multiset, so two queued calls with the same id each need their own response.
    queued_.insert(id);
  }
  return answer;
}

void Session::Async(const std::string& message) {
  runtime_.SendAsync(page_, message);
  bool found = false;
  double id = CallbackIdOf(message, &found);
  // Without a numeric callbackId nothing is recorded, so any response to such a message is later a
  // finding.
  if (found) optional_.insert(id);
}

void Session::Note(const std::string& post, std::vector<picojson::object>* responses) {
  // A post must be either a signal event (with listenerId) or a response (with callbackId);
  // anything else aborts.
  picojson::object object = ParseObjectOrFail(post, "a post");
  const picojson::value* listener = Member(object, "listenerId");
  if (listener != nullptr) {
    const picojson::value* watch = Member(object, "watchId");
    const picojson::value* signal = Member(object, "signal");
    const picojson::value* data = Member(object, "data");
    // Exactly the four keys: listenerId, watchId, signal and data.
    if (object.size() != 4 || !listener->is<std::string>() ||
        listener->get<std::string>() != "SignalListener" || !watch || !watch->is<double>() ||
        !signal || !signal->is<double>() || !data) {
      Fail("malformed signal event: " + post);
    }
    if (watch_ids_.count(watch->get<double>()) == 0) {
      Fail("a signal event for a watch id this page never registered: " + post);
    }
    CheckSignalData(*data, post);
    return;
  }
  const picojson::value* id = Member(object, "callbackId");
  if (id == nullptr || !id->is<double>())
    Fail("a post that is neither response nor event: " + post);
  CheckReplyObject(object, post, true);
  // Queued ids are matched before optional ones. A second response for an id already removed
  // matches neither set and aborts.
  auto queued = queued_.find(id->get<double>());
  if (queued != queued_.end()) {
    queued_.erase(queued);
  } else {
    auto optional = optional_.find(id->get<double>());
    if (optional == optional_.end()) Fail("a response nobody waits for (twice?): " + post);
    optional_.erase(optional);
  }
  // Only responses are returned; signal events returned early above.
  responses->push_back(std::move(object));
}

std::vector<picojson::object> Session::Drain() {
  std::vector<picojson::object> responses;
  for (const std::string& post : runtime_.TakePosts(page_)) Note(post, &responses);
  return responses;
}

std::vector<picojson::object> Session::Settle() {
  // The library runs every async call on one worker, in order: once a call
  // queued now is answered, every call before it has ended.
  static double barrier_id = -0.125;
  // Each barrier gets a new id (-1.125, then -2.125, and so on), and the id is shared by all
  // sessions because it is static. Its response is removed below by that id.
  barrier_id -= 1;
  const std::string barrier =
      "{\"cmd\":\"ServiceNavigation_getTvMode\",\"args\":{\"serviceNavigationHandle\":0,"
      "\"callbackId\":" +
      std::to_string(barrier_id) + "}}";
  // The barrier must be answered {}, because only queued calls are waited for below.
  if (Sync(barrier).kind != Answer::kQueued) Fail("the settling call was not queued: " + barrier);
  std::vector<picojson::object> responses;
  constexpr int kPatienceMs = 30000;  // as libFuzzer's -timeout
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  // The barrier itself sits in queued_, so the loop cannot end before the worker has reached it
  // and everything sent earlier.
  while (!queued_.empty()) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::ostringstream ids;
      for (double id : queued_) ids << ' ' << id;
      Fail("queued calls not answered within " + std::to_string(kPatienceMs) + " ms:" + ids.str());
    }
    // Waits up to 100 ms per round, so the deadline is checked at least that often.
    for (const std::string& post : runtime_.TakePosts(page_, 100)) Note(post, &responses);
  }
  responses.erase(std::remove_if(responses.begin(), responses.end(),
                                 [](const picojson::object& response) {
                                   // at() cannot throw here, because Note only keeps responses
                                   // whose callbackId it has checked as numeric.
                                   return response.at("callbackId").get<double>() == barrier_id;
                                 }),
                  responses.end());
  return responses;
}

void Session::EndInput() {
  // queued_ is not cleared: after Settle it is already empty, and anything left would still be
  // owed a response.
  optional_.clear();
  watch_ids_.clear();
}

std::vector<picojson::object> Session::CloseAndCheck() {
  // Set first, so the destructor skips the close even if a Fail path unwinds.
  closed_ = true;
  runtime_.ClosePage(page_);
  // Posts sent before the close are still in the inbox and are taken here. TakePosts then erases
  // the closed page's entry, and any later post is caught by the monitor.
  std::vector<picojson::object> responses = Drain();
  if (!queued_.empty()) {
    std::ostringstream ids;
    for (double id : queued_) ids << ' ' << id;
    Fail("the page closed before these queued calls were answered:" + ids.str());
  }
  return responses;
}

}  // namespace qorfuzz

// Builds the Runtime before the first input, so the library's load and startup threads fall
// outside every input's run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qorfuzz::Runtime::Get();
  return 0;
}
