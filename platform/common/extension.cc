#include "common/extension.h"

#include <ctype.h>
#include <string.h>

#include <atomic>
#include <exception>
#include <unordered_map>

#include "base/json_text.h"
#include "base/mutex.h"
#include "common/platform_result.h"
#include "common_log.h"

namespace common {

namespace {

// The runtime's side of the process: its interfaces and the extension id,
// set by XW_Initialize on the runtime's thread and read from any thread
// (posts). Atomics, so that a worker reading them needs no lock.
std::atomic<XW_Extension> g_extension_id{0};
std::atomic<const XW_CoreInterface_1*> g_core{nullptr};
std::atomic<const XW_MessagingInterface_1*> g_messaging{nullptr};
std::atomic<const XW_Internal_SyncMessagingInterface_1*> g_sync{nullptr};

// Instances bound to a runtime instance and not yet destroyed.
//
// A post holds the mutex only to pin its instance (and again to unpin it),
// not while the runtime takes the message: posts of every page on every
// thread would otherwise queue on this one lock, and a runtime whose post
// waits for its main thread would deadlock with the close of any other page
// there. ~Instance closes its entry to new pins and waits, on `unpinned`,
// until the posts in flight have returned; once it has run, no post can
// reach the runtime for that instance any more. It waits only for posts to
// its own page, which the runtime must take while that page exists anyway.
struct LiveInstances {
  struct Entry {
    XW_Instance xw_instance = 0;
    int pins = 0;
    bool open = true;
  };
  base::Mutex mutex;
  base::CondVar unpinned;
  // Entries are made when an instance is bound, so a post allocates nothing.
  std::unordered_map<const Instance*, Entry> instances QOR_GUARDED_BY(mutex);
};

LiveInstances& Live() {
  // Never destroyed: worker or signal threads may post while the process exits.
  static LiveInstances* live = new LiveInstances();
  return *live;
}

picojson::object ErrorObject(ErrorCode code, const char* name, const std::string& message) {
  picojson::object error;
  error["code"] = picojson::value(static_cast<double>(code));
  error["name"] = picojson::value(name);
  error["message"] = picojson::value(message);
  picojson::object reply;
  reply["status"] = picojson::value("error");
  reply["error"] = picojson::value(std::move(error));
  return reply;
}

std::string ErrorReply(ErrorCode code, const char* name, const std::string& message) {
  return base::JsonText(ErrorObject(code, name, message));
}

picojson::object MalformedObject(const std::string& message) {
  CommonLoggerE("Malformed message: %s", message.c_str());
  return ErrorObject(ErrorCode::TYPE_MISMATCH_ERR, "TypeMismatchError", message);
}

bool IsErrorReply(const picojson::object& reply) {
  auto status = reply.find("status");
  return status != reply.end() && status->second.is<std::string>() &&
         status->second.get<std::string>() == "error";
}

Instance* FindInstance(XW_Instance xw_instance) {
  const XW_CoreInterface_1* core = g_core.load(std::memory_order_acquire);
  if (core == nullptr) return nullptr;
  return static_cast<Instance*>(core->GetInstanceData(xw_instance));
}

void OnInstanceDestroyed(XW_Instance xw_instance) {
  Instance* instance = FindInstance(xw_instance);
  if (instance == nullptr) {
    CommonLoggerE("Destroyed callback for unknown instance %d", xw_instance);
    return;
  }
  g_core.load(std::memory_order_acquire)->SetInstanceData(xw_instance, nullptr);
  delete instance;
}

void OnHandleMessage(XW_Instance xw_instance, const char* message) {
  Instance* instance = FindInstance(xw_instance);
  if (instance == nullptr) {
    CommonLoggerE("Message for unknown instance %d dropped", xw_instance);
    return;
  }
  // Nothing may unwind into the runtime.
  try {
    instance->HandleMessage(message);
  } catch (const std::exception& e) {
    CommonLoggerE("Message handling failed: %s", e.what());
  } catch (...) {
    CommonLoggerE("Message handling failed with an unknown exception");
  }
}

void ReplyDirectly(XW_Instance xw_instance, const std::string& reply) {
  const XW_Internal_SyncMessagingInterface_1* sync = g_sync.load(std::memory_order_acquire);
  if (sync != nullptr) sync->SetSyncReply(xw_instance, reply.c_str());
}

void OnHandleSyncMessage(XW_Instance xw_instance, const char* message) {
  Instance* instance = FindInstance(xw_instance);
  if (instance == nullptr) {
    CommonLoggerE("Sync message for unknown instance %d", xw_instance);
    ReplyDirectly(xw_instance, ErrorReply(ErrorCode::NOT_FOUND_ERR, "NotFoundError",
                                          "No instance " + std::to_string(xw_instance)));
    return;
  }
  try {
    instance->HandleSyncMessage(message);
  } catch (const std::exception& e) {
    CommonLoggerE("Sync message handling failed: %s", e.what());
    ReplyDirectly(xw_instance, ErrorReply(ErrorCode::UNKNOWN_ERR, "UnknownError", e.what()));
  } catch (...) {
    CommonLoggerE("Sync message handling failed with an unknown exception");
    ReplyDirectly(xw_instance,
                  ErrorReply(ErrorCode::UNKNOWN_ERR, "UnknownError", "Unknown exception"));
  }
}

}  // namespace

// --- Extension -------------------------------------------------------------

Extension::Extension() = default;
Extension::~Extension() = default;

void Extension::SetExtensionName(const char* name) {
  extension_name_ = name != nullptr ? name : "";
  const XW_CoreInterface_1* core = g_core.load(std::memory_order_acquire);
  if (core != nullptr) core->SetExtensionName(g_extension_id.load(), extension_name_.c_str());
}

void Extension::SetJavaScriptAPI(const char* api) {
  javascript_api_ = api != nullptr ? api : "";
  const XW_CoreInterface_1* core = g_core.load(std::memory_order_acquire);
  if (core != nullptr) core->SetJavaScriptAPI(g_extension_id.load(), javascript_api_.c_str());
}

Instance* Extension::CreateInstance() { return nullptr; }

int32_t Extension::XW_Initialize(XW_Extension extension, XW_GetInterface get_interface,
                                 int32_t (*initialize)(XW_Extension, XW_GetInterface),
                                 XW_CreatedInstanceCallback created, XW_ShutdownCallback shutdown) {
  if (get_interface == nullptr || initialize == nullptr) return -1;
  auto core = static_cast<const XW_CoreInterface_1*>(get_interface(XW_CORE_INTERFACE_1));
  auto messaging =
      static_cast<const XW_MessagingInterface_1*>(get_interface(XW_MESSAGING_INTERFACE_1));
  auto sync = static_cast<const XW_Internal_SyncMessagingInterface_1*>(
      get_interface(XW_INTERNAL_SYNC_MESSAGING_INTERFACE_1));
  if (core == nullptr || messaging == nullptr || sync == nullptr) {
    CommonLoggerE("The runtime lacks an interface (core %p, messaging %p, sync %p)",
                  static_cast<const void*>(core), static_cast<const void*>(messaging),
                  static_cast<const void*>(sync));
    return -1;
  }
  // Stored before initialize runs: the extension it creates forwards its name
  // and script at once.
  g_extension_id.store(extension);
  g_core.store(core, std::memory_order_release);
  g_messaging.store(messaging, std::memory_order_release);
  g_sync.store(sync, std::memory_order_release);

  int32_t result = initialize(extension, get_interface);
  if (result != 0) return result;

  core->RegisterInstanceCallbacks(extension, created, OnInstanceDestroyed);
  core->RegisterShutdownCallback(extension, shutdown);
  messaging->Register(extension, OnHandleMessage);
  sync->Register(extension, OnHandleSyncMessage);
  return 0;
}

void Extension::OnInstanceCreated(XW_Instance xw_instance, Instance* instance) {
  if (instance == nullptr) return;
  const XW_CoreInterface_1* core = g_core.load(std::memory_order_acquire);
  if (core == nullptr) {
    CommonLoggerE("No runtime to bind instance %d to", xw_instance);
    delete instance;
    return;
  }
  core->SetInstanceData(xw_instance, instance);
  {
    LiveInstances& live = Live();
    base::MutexLock lock(&live.mutex);
    instance->xw_instance_ = xw_instance;
    live.instances[instance].xw_instance = xw_instance;
  }
  instance->Initialize();
}

// --- Instance --------------------------------------------------------------

Instance::Instance() = default;

Instance::~Instance() {
  LiveInstances& live = Live();
  base::MutexLock lock(&live.mutex);
  auto entry = live.instances.find(this);
  if (entry == live.instances.end()) return;
  entry->second.open = false;
  while (entry->second.pins != 0) live.unpinned.Wait(&live.mutex);
  live.instances.erase(entry);
}

void Instance::PostMessage(Instance* that, const char* msg) {
  if (that == nullptr || msg == nullptr) return;
  const XW_MessagingInterface_1* messaging = g_messaging.load(std::memory_order_acquire);
  if (messaging == nullptr) return;
  LiveInstances& live = Live();
  base::MutexLock lock(&live.mutex);
  // Looked up by address only: `that` may be gone, and is never touched.
  auto entry = live.instances.find(that);
  if (entry == live.instances.end() || !entry->second.open) {
    CommonLoggerD("Post to an instance that is gone dropped");
    return;
  }
  // The entry stays where it is while pinned: only ~Instance erases it,
  // after the pins are gone, and a rehash moves no element.
  LiveInstances::Entry& pinned = entry->second;
  ++pinned.pins;
  const XW_Instance xw_instance = pinned.xw_instance;
  lock.Unlock();
  messaging->PostMessage(xw_instance, msg);
  lock.Lock();
  if (--pinned.pins == 0 && !pinned.open) live.unpinned.SignalAll();
}

void Instance::PostMessage(const char* msg) { PostMessage(this, msg); }

void Instance::SendSyncReply(const char* reply) {
  const XW_Internal_SyncMessagingInterface_1* sync = g_sync.load(std::memory_order_acquire);
  if (sync != nullptr) sync->SetSyncReply(xw_instance_, reply != nullptr ? reply : "");
}

// --- ParsedInstance --------------------------------------------------------

ParsedInstance::ParsedInstance(std::string version) : version_(std::move(version)) {}

ParsedInstance::~ParsedInstance() = default;

void ParsedInstance::RegisterSyncHandler(const std::string& name, SyncHandler handler) {
  handlers_[name] = std::move(handler);
}

void ParsedInstance::HandleMessage(const char* msg) {
  // The reply of a message sent without waiting for one is dropped. An async
  // call refused before its work was queued (a bad argument, an unknown
  // command, a refused privilege) would then never be answered at all; when
  // the message names its callback, the refusal is posted to it instead, as
  // its work's answer would have been. A message whose arguments cannot be
  // read names no callback, and nobody can be told.
  double callback_id = 0;
  bool has_callback = false;
  picojson::object reply = Dispatch(msg, &callback_id, &has_callback);
  if (!has_callback || !IsErrorReply(reply)) return;
  reply["callbackId"] = picojson::value(callback_id);
  PostMessage(base::JsonText(reply).c_str());
}

void ParsedInstance::HandleSyncMessage(const char* msg) {
  std::string reply = HandleCommand(msg);
  SendSyncReply(reply.c_str());
}

std::string ParsedInstance::HandleCommand(const char* msg) {
  double callback_id = 0;
  bool has_callback = false;
  return base::JsonText(Dispatch(msg, &callback_id, &has_callback));
}

picojson::object ParsedInstance::Dispatch(const char* msg, double* callback_id,
                                          bool* has_callback) {
  if (msg == nullptr) return MalformedObject("Message is missing");

  // Parsed straight from the runtime's text: no copy of the message.
  const char* const end = msg + strlen(msg);
  picojson::value request;
  std::string parse_error;
  const char* rest = picojson::parse(request, msg, end, &parse_error);
  if (!parse_error.empty()) return MalformedObject("Message is not JSON: " + parse_error);
  while (rest != end && isspace(static_cast<unsigned char>(*rest))) ++rest;
  if (rest != end) return MalformedObject("Message has text after its JSON value");
  if (!request.is<picojson::object>()) return MalformedObject("Message is not a JSON object");

  // The member names are made once: a lookup by a literal would build a
  // string for it on every message.
  static const std::string kCmd = "cmd";
  static const std::string kArgs = "args";
  static const std::string kCallbackId = "callbackId";
  const picojson::object& fields = request.get<picojson::object>();
  static const picojson::value kNoArgs{picojson::object()};
  auto args = fields.find(kArgs);
  const picojson::value& args_value = args != fields.end() ? args->second : kNoArgs;
  if (args_value.is<picojson::object>()) {
    const picojson::object& members = args_value.get<picojson::object>();
    auto id = members.find(kCallbackId);
    if (id != members.end() && id->second.is<double>()) {
      *callback_id = id->second.get<double>();
      *has_callback = true;
    }
  }

  auto cmd = fields.find(kCmd);
  if (cmd == fields.end()) return MalformedObject("Message has no \"cmd\"");
  if (!cmd->second.is<std::string>()) return MalformedObject("\"cmd\" is not a string");
  const std::string& name = cmd->second.get<std::string>();

  auto handler = handlers_.find(name);
  if (handler == handlers_.end()) {
    CommonLoggerE("Unknown command: %s", name.c_str());
    return ErrorObject(ErrorCode::NOT_FOUND_ERR, "NotFoundError", "Unknown command: " + name);
  }

  picojson::object out;
  try {
    handler->second(args_value, out);
  } catch (const std::exception& e) {
    CommonLoggerE("Command %s failed: %s", name.c_str(), e.what());
    return ErrorObject(ErrorCode::UNKNOWN_ERR, "UnknownError",
                       "Command " + name + " failed: " + e.what());
  } catch (...) {
    CommonLoggerE("Command %s failed with an unknown exception", name.c_str());
    return ErrorObject(ErrorCode::UNKNOWN_ERR, "UnknownError",
                       "Command " + name + " failed with an unknown exception");
  }
  return out;
}

}  // namespace common
