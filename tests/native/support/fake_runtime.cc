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

struct InstanceState {
  bool open = true;
  void* data = nullptr;
  std::deque<std::string> posted;
};

// The runtime's side, process-wide like the interface structs that point into
// it. Never destroyed: a worker thread of the extension may post after the
// last FakeRuntime is gone (that post is counted, not crashed on).
struct State {
  std::mutex mutex;
  std::condition_variable posted_cv;  // signalled on every accepted post

  // All guarded by mutex.
  bool active = false;
  std::string name;
  std::string api;
  XW_CreatedInstanceCallback created = nullptr;
  XW_DestroyedInstanceCallback destroyed = nullptr;
  XW_ShutdownCallback shutdown = nullptr;
  XW_HandleMessageCallback handle_message = nullptr;
  XW_HandleSyncMessageCallback handle_sync_message = nullptr;
  bool shut_down = false;
  std::map<XW_Instance, InstanceState> instances;
  XW_Instance next_instance = 1;  // never reset: ids are never reused
  size_t late_posts = 0;          // never reset
  size_t late_posts_seen = 0;
  bool in_sync = false;
  XW_Instance sync_instance = 0;
  int sync_replies = 0;
  std::string sync_reply;
};

State& S() {
  static State* state = new State();
  return *state;
}

void CheckExtension(XW_Extension extension, const char* what) {
  EXPECT_EQ(FakeRuntime::kExtensionId, extension) << what << " named another extension";
}

// --- XW_CoreInterface_1 ---

void SetExtensionName(XW_Extension extension, const char* name) {
  CheckExtension(extension, "SetExtensionName");
  std::lock_guard<std::mutex> lock(S().mutex);
  S().name = name != nullptr ? name : "";
}

void SetJavaScriptAPI(XW_Extension extension, const char* api) {
  CheckExtension(extension, "SetJavaScriptAPI");
  std::lock_guard<std::mutex> lock(S().mutex);
  S().api = api != nullptr ? api : "";
}

void RegisterInstanceCallbacks(XW_Extension extension, XW_CreatedInstanceCallback created,
                               XW_DestroyedInstanceCallback destroyed) {
  CheckExtension(extension, "RegisterInstanceCallbacks");
  std::lock_guard<std::mutex> lock(S().mutex);
  S().created = created;
  S().destroyed = destroyed;
}

void RegisterShutdownCallback(XW_Extension extension, XW_ShutdownCallback shutdown) {
  CheckExtension(extension, "RegisterShutdownCallback");
  std::lock_guard<std::mutex> lock(S().mutex);
  S().shutdown = shutdown;
}

void SetInstanceData(XW_Instance instance, void* data) {
  std::lock_guard<std::mutex> lock(S().mutex);
  auto it = S().instances.find(instance);
  if (it == S().instances.end() || !it->second.open) {
    ADD_FAILURE() << "SetInstanceData for instance " << instance << ", which is not open";
    return;
  }
  it->second.data = data;
}

void* GetInstanceData(XW_Instance instance) {
  std::lock_guard<std::mutex> lock(S().mutex);
  auto it = S().instances.find(instance);
  return it != S().instances.end() && it->second.open ? it->second.data : nullptr;
}

// --- XW_MessagingInterface_1 ---

void RegisterMessageHandler(XW_Extension extension, XW_HandleMessageCallback handler) {
  CheckExtension(extension, "Messaging Register");
  std::lock_guard<std::mutex> lock(S().mutex);
  S().handle_message = handler;
}

void PostMessage(XW_Instance instance, const char* message) {
  State& state = S();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    auto it = state.instances.find(instance);
    if (!state.active || it == state.instances.end() || !it->second.open) {
      ++state.late_posts;
      return;
    }
    it->second.posted.emplace_back(message != nullptr ? message : "");
  }
  state.posted_cv.notify_all();
}

// --- XW_Internal_SyncMessagingInterface_1 ---

void RegisterSyncHandler(XW_Extension extension, XW_HandleSyncMessageCallback handler) {
  CheckExtension(extension, "SyncMessaging Register");
  std::lock_guard<std::mutex> lock(S().mutex);
  S().handle_sync_message = handler;
}

void SetSyncReply(XW_Instance instance, const char* reply) {
  std::lock_guard<std::mutex> lock(S().mutex);
  if (!S().in_sync || S().sync_instance != instance) {
    ADD_FAILURE() << "SetSyncReply for instance " << instance << " outside its sync message";
    return;
  }
  ++S().sync_replies;
  S().sync_reply = reply != nullptr ? reply : "";
}

const XW_CoreInterface_1 kCore = {SetExtensionName,          SetJavaScriptAPI,
                                  RegisterInstanceCallbacks, RegisterShutdownCallback,
                                  SetInstanceData,           GetInstanceData};
const XW_MessagingInterface_1 kMessaging = {RegisterMessageHandler, PostMessage};
const XW_Internal_SyncMessagingInterface_1 kSync = {RegisterSyncHandler, SetSyncReply};

const void* GetInterface(const char* name) {
  if (name == nullptr) return nullptr;
  std::string wanted(name);
  if (wanted == XW_CORE_INTERFACE_1) return &kCore;
  if (wanted == XW_MESSAGING_INTERFACE_1) return &kMessaging;
  if (wanted == XW_INTERNAL_SYNC_MESSAGING_INTERFACE_1) return &kSync;
  return nullptr;
}

}  // namespace

// --- FakeRuntime ---

FakeRuntime::FakeRuntime() {
  State& state = S();
  std::lock_guard<std::mutex> lock(state.mutex);
  EXPECT_FALSE(state.active) << "only one FakeRuntime may exist at a time";
  state.active = true;
  state.name.clear();
  state.api.clear();
  state.created = nullptr;
  state.destroyed = nullptr;
  state.shutdown = nullptr;
  state.handle_message = nullptr;
  state.handle_sync_message = nullptr;
  state.shut_down = false;
  state.instances.clear();
  state.in_sync = false;
}

FakeRuntime::~FakeRuntime() {
  std::vector<XW_Instance> open;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    for (const auto& entry : S().instances) {
      if (entry.second.open) open.push_back(entry.first);
    }
  }
  for (XW_Instance instance : open) DestroyInstance(instance);
  Shutdown();
  std::lock_guard<std::mutex> lock(S().mutex);
  EXPECT_EQ(S().late_posts_seen, S().late_posts)
      << "the extension posted to instances that were not open";
  S().late_posts_seen = S().late_posts;
  S().active = false;
}

XW_GetInterface FakeRuntime::GetInterfaceFunction() { return GetInterface; }

int32_t FakeRuntime::Load(const std::string& library_path) {
  void* handle = dlopen(library_path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (handle == nullptr) {
    ADD_FAILURE() << "cannot load " << library_path << ": " << dlerror();
    return -1000;
  }
  auto initialize = reinterpret_cast<XWInitializeFn>(dlsym(handle, "XW_Initialize"));
  if (initialize == nullptr) {
    ADD_FAILURE() << library_path << " exports no XW_Initialize";
    return -1000;
  }
  return Initialize(initialize);
}

int32_t FakeRuntime::Initialize(XWInitializeFn initialize) {
  return initialize(kExtensionId, GetInterface);
}

std::string FakeRuntime::extension_name() const {
  std::lock_guard<std::mutex> lock(S().mutex);
  return S().name;
}

std::string FakeRuntime::javascript_api() const {
  std::lock_guard<std::mutex> lock(S().mutex);
  return S().api;
}

bool FakeRuntime::has_instance_callbacks() const {
  std::lock_guard<std::mutex> lock(S().mutex);
  return S().created != nullptr && S().destroyed != nullptr;
}

bool FakeRuntime::has_shutdown_callback() const {
  std::lock_guard<std::mutex> lock(S().mutex);
  return S().shutdown != nullptr;
}

XW_Instance FakeRuntime::CreateInstance() {
  XW_Instance instance;
  XW_CreatedInstanceCallback created;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    instance = S().next_instance++;
    S().instances[instance] = InstanceState();
    created = S().created;
  }
  EXPECT_NE(nullptr, created) << "no instance callbacks registered";
  if (created != nullptr) created(instance);
  return instance;
}

void* FakeRuntime::instance_data(XW_Instance instance) const { return GetInstanceData(instance); }

std::string FakeRuntime::SendSync(XW_Instance instance, const std::string& message) {
  XW_HandleSyncMessageCallback handler;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    handler = S().handle_sync_message;
    S().in_sync = true;
    S().sync_instance = instance;
    S().sync_replies = 0;
    S().sync_reply.clear();
  }
  EXPECT_NE(nullptr, handler) << "no sync message handler registered";
  if (handler != nullptr) handler(instance, message.c_str());
  std::lock_guard<std::mutex> lock(S().mutex);
  S().in_sync = false;
  EXPECT_EQ(1, S().sync_replies) << "sync message answered " << S().sync_replies
                                 << " times: " << message;
  return S().sync_reply;
}

void FakeRuntime::SendAsync(XW_Instance instance, const std::string& message) {
  XW_HandleMessageCallback handler;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    handler = S().handle_message;
  }
  EXPECT_NE(nullptr, handler) << "no message handler registered";
  if (handler != nullptr) handler(instance, message.c_str());
}

void FakeRuntime::DestroyInstance(XW_Instance instance) {
  XW_DestroyedInstanceCallback destroyed;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    auto it = S().instances.find(instance);
    if (it == S().instances.end() || !it->second.open) {
      ADD_FAILURE() << "DestroyInstance of instance " << instance << ", which is not open";
      return;
    }
    destroyed = S().destroyed;
  }
  if (destroyed != nullptr) destroyed(instance);
  std::lock_guard<std::mutex> lock(S().mutex);
  auto it = S().instances.find(instance);
  it->second.open = false;
  it->second.data = nullptr;
}

void FakeRuntime::Shutdown() {
  XW_ShutdownCallback shutdown;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    if (S().shut_down) return;
    S().shut_down = true;
    shutdown = S().shutdown;
  }
  if (shutdown != nullptr) shutdown(kExtensionId);
}

bool FakeRuntime::WaitForMessages(XW_Instance instance, size_t count,
                                  std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(S().mutex);
  return S().posted_cv.wait_for(lock, timeout, [&] {
    auto it = S().instances.find(instance);
    return it != S().instances.end() && it->second.posted.size() >= count;
  });
}

std::vector<std::string> FakeRuntime::TakeMessages(XW_Instance instance) {
  std::lock_guard<std::mutex> lock(S().mutex);
  std::vector<std::string> taken;
  auto it = S().instances.find(instance);
  if (it == S().instances.end()) return taken;
  taken.assign(std::make_move_iterator(it->second.posted.begin()),
               std::make_move_iterator(it->second.posted.end()));
  it->second.posted.clear();
  return taken;
}

size_t FakeRuntime::message_count(XW_Instance instance) const {
  std::lock_guard<std::mutex> lock(S().mutex);
  auto it = S().instances.find(instance);
  return it != S().instances.end() ? it->second.posted.size() : 0;
}

size_t FakeRuntime::late_posts() {
  std::lock_guard<std::mutex> lock(S().mutex);
  S().late_posts_seen = S().late_posts;
  return S().late_posts;
}

// --- LogCapture ---

LogCapture::LogCapture() { PlatformSim_SetLogSink(&LogCapture::Sink, this); }

LogCapture::~LogCapture() { PlatformSim_SetLogSink(nullptr, nullptr); }

void LogCapture::Sink(int32_t priority, const char* tag, const char* text, void* user) {
  auto* self = static_cast<LogCapture*>(user);
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->lines_.push_back(Line{priority, tag != nullptr ? tag : "", text != nullptr ? text : ""});
}

std::vector<LogCapture::Line> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

bool LogCapture::Contains(const std::string& fragment, int32_t priority) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Line& line : lines_) {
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
    return picojson::object();
  }
  return value.get<picojson::object>();
}

std::string Command(const std::string& command, const picojson::object& args) {
  picojson::object message;
  message["cmd"] = picojson::value(command);
  message["args"] = picojson::value(args);
  return picojson::value(message).serialize();
}

namespace {

const picojson::value* Member(const picojson::object& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() ? &it->second : nullptr;
}

const picojson::object* ErrorObject(const picojson::object& reply) {
  const picojson::value* error = Member(reply, "error");
  if (error == nullptr || !error->is<picojson::object>()) {
    ADD_FAILURE() << "reply has no error object: " << picojson::value(reply).serialize();
    return nullptr;
  }
  return &error->get<picojson::object>();
}

}  // namespace

std::string ReplyStatus(const picojson::object& reply) {
  const picojson::value* status = Member(reply, "status");
  return status != nullptr && status->is<std::string>() ? status->get<std::string>() : "";
}

double ReplyErrorCode(const picojson::object& reply) {
  const picojson::object* error = ErrorObject(reply);
  const picojson::value* code = error != nullptr ? Member(*error, "code") : nullptr;
  if (code == nullptr || !code->is<double>()) {
    ADD_FAILURE() << "error object has no numeric code";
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
  PlatformSim_SetSystemInfoBool(key.c_str(), readable ? 1 : 0, value ? 1 : 0);
}

void SetSystemInfoString(const std::string& key, const char* value) {
  PlatformSim_SetSystemInfoString(key.c_str(), value);
}

void ResetSystemInfo() { PlatformSim_ResetSystemInfo(); }

void SetLogSink(LogSink sink, void* user) { PlatformSim_SetLogSink(sink, user); }

}  // namespace platform

}  // namespace qortest
