/*
 * Carries out the runtime's side of the extension ABI. A library receives three interface tables
 * whose functions all reach the one process-wide Runtime, which keeps extensions and instances in
 * maps under mutex_. An extension is added before its XW_Initialize runs, so the registering calls
 * made during initialisation find it; only one whose initialisation answered 0 takes instances.
 * Messages find the handler under the lock and call it outside; sync messages push a thread-local
 * slot that SetSyncReply, GetInstanceData and SetInstanceData consult first. Posts reach an
 * instance's sink through its Gate, which DestroyInstance shuts only after the destroyed callback
 * returns.
 */
#include "runtime/runtime.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <utility>

namespace webrt {

namespace {

// The reply slot of the sync message being handled on this thread. A library
// may answer a nested message (a log sink calling back, say), so the slots
// form a stack through `outer`.
// It also carries the instance's data, read with the handler under the one
// lock the message takes: a library asks for it on every message, and only
// this thread could change it meanwhile.
struct SyncSlot {
  // The instance whose sync message this slot serves. Nested slots may name other instances or the
  // same one.
  XW_Instance instance;
  void* data;
  // The number of replies so far. `text` points to the caller's buffer, which holds the last
  // reply.
  int count;
  std::string* text;
  // The slot of the enclosing sync message on this thread, or null for the outermost one.
  SyncSlot* outer;
};
// The top of this thread's slot stack; null while no sync message is being handled on this thread.
thread_local SyncSlot* t_sync_slot = nullptr;

class SyncSlotScope {
 public:
  // The caller's text must outlive the scope. It is cleared first, so a message that gets no reply
  // leaves it empty instead of holding an earlier reply.
  SyncSlotScope(XW_Instance instance, void* data, std::string* text)
      : slot_{instance, data, 0, text, t_sync_slot} {
    text->clear();
    t_sync_slot = &slot_;
  }
  // Pops by restoring the enclosing slot. Scopes must therefore end in the reverse order they
  // began, which stack objects guarantee.
  ~SyncSlotScope() { t_sync_slot = slot_.outer; }
  SyncSlotScope(const SyncSlotScope&) = delete;
  SyncSlotScope& operator=(const SyncSlotScope&) = delete;
  int count() const { return slot_.count; }

 private:
  SyncSlot slot_;
};

// Turns a NULL text from a library into an empty string, since constructing std::string from a
// null pointer is undefined.
std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

struct Runtime::Interfaces {
  // The function-local statics are built once, so every library receives the same tables, and they
  // stay valid for the life of the process.
  static const void* Get(const char* name) {
    static const XW_CoreInterface_1 core = {
        &SetExtensionName,         &SetJavaScriptAPI, &RegisterInstanceCallbacks,
        &RegisterShutdownCallback, &SetInstanceData,  &GetInstanceData,
    };
    static const XW_MessagingInterface_1 messaging = {&RegisterMessageHandler,
                                                      &Runtime::PostMessage};
    static const XW_Internal_SyncMessagingInterface_1 sync_messaging = {&RegisterSyncMessageHandler,
                                                                        &SetSyncReply};
    if (name == nullptr) return nullptr;
    if (strcmp(name, XW_CORE_INTERFACE_1) == 0) return &core;
    if (strcmp(name, XW_MESSAGING_INTERFACE_1) == 0) return &messaging;
    if (strcmp(name, XW_INTERNAL_SYNC_MESSAGING_INTERFACE_1) == 0) return &sync_messaging;
    return nullptr;
  }

  // Each registering call stores its argument in the extension's entry under mutex_. An id with no
  // entry is reported to the monitor as a BadCall named after the call.
  static void SetExtensionName(XW_Extension id, const char* name) {
    Runtime::Get().SetExtensionField(id, "SetExtensionName", &Extension::name, Text(name));
  }
  static void SetJavaScriptAPI(XW_Extension id, const char* api) {
    Runtime::Get().SetExtensionField(id, "SetJavaScriptAPI", &Extension::javascript_api, Text(api));
  }
  static void RegisterInstanceCallbacks(XW_Extension id, XW_CreatedInstanceCallback created,
                                        XW_DestroyedInstanceCallback destroyed) {
    Runtime& self = Runtime::Get();
    // These are two separate lock scopes, so for an unknown id the monitor hears of a BadCall
    // twice.
    self.SetExtensionField(id, "RegisterInstanceCallbacks", &Extension::created, created);
    self.SetExtensionField(id, "RegisterInstanceCallbacks", &Extension::destroyed, destroyed);
  }
  static void RegisterShutdownCallback(XW_Extension id, XW_ShutdownCallback shutdown) {
    Runtime::Get().SetExtensionField(id, "RegisterShutdownCallback", &Extension::shutdown,
                                     shutdown);
  }
  static void RegisterMessageHandler(XW_Extension id, XW_HandleMessageCallback handler) {
    Runtime::Get().SetExtensionField(id, "Messaging.Register", &Extension::handle_message, handler);
  }
  static void RegisterSyncMessageHandler(XW_Extension id, XW_HandleSyncMessageCallback handler) {
    Runtime::Get().SetExtensionField(id, "SyncMessaging.Register", &Extension::handle_sync_message,
                                     handler);
  }

  static void SetInstanceData(XW_Instance id, void* data) {
    // Every slot of this instance on the thread's stack takes the new data, so a later
    // GetInstanceData in the same handler sees it without locking.
    for (SyncSlot* slot = t_sync_slot; slot != nullptr; slot = slot->outer) {
      if (slot->instance == id) slot->data = data;
    }
    Runtime& self = Runtime::Get();
    base::MutexLock lock(&self.mutex_);
    // Until the destroyed callback returned: a library clears its data there.
    Instance* instance = self.FindInstance(id);
    if (instance != nullptr) {
      instance->data = data;
    } else if (self.monitor_ != nullptr) {
      self.monitor_->BadCall("SetInstanceData for an instance that is not open", id);
    }
  }

  static void* GetInstanceData(XW_Instance id) {
    // The innermost slot for this instance answers without a lock. Outside any sync message of
    // this instance, the table answers: null for an unknown or erased instance.
    for (SyncSlot* slot = t_sync_slot; slot != nullptr; slot = slot->outer) {
      if (slot->instance == id) return slot->data;
    }
    return Runtime::Get().InstanceData(id);
  }

  static void SetSyncReply(XW_Instance id, const char* reply) {
    // Only the message being handled on this thread can be answered; a reply
    // at any other time has no caller to reach.
    for (SyncSlot* slot = t_sync_slot; slot != nullptr; slot = slot->outer) {
      // The innermost matching slot takes the reply. With a sync message of instance 4 nested
      // inside another of instance 4, only the inner one counts it.
      if (slot->instance == id) {
        ++slot->count;
        // A NULL reply is counted and stored as empty text, then reported. Report takes mutex_,
        // which this path does not hold.
        slot->text->assign(reply != nullptr ? reply : "");
        if (reply == nullptr) Runtime::Get().Report("SetSyncReply with a NULL reply", id);
        return;
      }
    }
    Runtime& self = Runtime::Get();
    base::MutexLock lock(&self.mutex_);
    if (self.monitor_ != nullptr) self.monitor_->StrayReply(id, reply);
  }
};

Runtime& Runtime::Get() {
  // C++ builds a function-local static once even under concurrent first calls, so all threads and
  // libraries share one runtime.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

XW_GetInterface Runtime::GetInterfaceFunction() { return &Interfaces::Get; }

void Runtime::SetMonitor(Monitor* monitor) {
  base::MutexLock lock(&mutex_);
  monitor_ = monitor;
}

// Takes mutex_ itself, so it must not be called while mutex_ is held.
void Runtime::Report(const char* what, int32_t id) {
  base::MutexLock lock(&mutex_);
  if (monitor_ != nullptr) monitor_->BadCall(what, id);
}

// The pointer stays valid until the entry is erased; callers use it only while holding mutex_.
Runtime::Extension* Runtime::FindExtension(XW_Extension id) {
  auto it = extensions_.find(id);
  return it == extensions_.end() ? nullptr : &it->second;
}

Runtime::Instance* Runtime::FindInstance(XW_Instance id) {
  auto it = instances_.find(id);
  return it == instances_.end() ? nullptr : &it->second;
}

template <class Field>
void Runtime::SetExtensionField(XW_Extension id, const char* call, Field Extension::*field,
                                Field value) {
  base::MutexLock lock(&mutex_);
  if (Extension* extension = FindExtension(id)) {
    // The value is moved in under the lock, so a reader holding the same lock never sees a
    // half-written string.
    extension->*field = std::move(value);
  } else if (monitor_ != nullptr) {
    monitor_->BadCall(call, id);
  }
}

XW_Extension Runtime::AddExtension(const std::string& path) {
  base::MutexLock lock(&mutex_);
  // Ids start at 1 and only grow, so 0, which Resolve reads as the instance's own extension, never
  // names an extension.
  XW_Extension id = next_extension_++;
  // Default-constructs the entry, with `initialized` false, before XW_Initialize runs, so the
  // library's registering calls during initialisation find it.
  extensions_[id];
  if (!path.empty()) by_path_[path] = id;
  return id;
}

int32_t Runtime::CallInitialize(InitializeFunction initialize, XW_Extension id,
                                std::string* failure) {
  int32_t result = -1;
  try {
    // Called without mutex_ held, because the library's registering calls take it.
    result = initialize(id, &Interfaces::Get);
  } catch (const std::exception& e) {
    *failure = e.what();
  } catch (...) {
    *failure = "unknown exception";
  }
  base::MutexLock lock(&mutex_);
  // Only a return of 0 with no exception lets CreateInstance accept the extension.
  extensions_.at(id).initialized = failure->empty() && result == 0;
  return result;
}

ExtensionInfo Runtime::InfoLocked(XW_Extension id, const Extension& extension) {
  ExtensionInfo info;
  info.id = id;
  info.name = extension.name;
  info.javascript_api = extension.javascript_api;
  // Example: a library that registered only `created` reports false here, yet CreateInstance
  // accepts it, and DestroyInstance then calls no destroyed callback.
  info.instance_callbacks = extension.created != nullptr && extension.destroyed != nullptr;
  info.shutdown_callback = extension.shutdown != nullptr;
  return info;
}

ExtensionInfo Runtime::Load(const std::string& path) {
  char resolved[PATH_MAX];
  // realpath resolves relative paths and symbolic links, so two spellings of one file share a key
  // and therefore one extension.
  if (realpath(path.c_str(), resolved) == nullptr) {
    throw RuntimeError("Cannot find the extension library '" + path + "'");
  }
  const std::string key(resolved);
  {
    base::MutexLock lock(&mutex_);
    auto known = by_path_.find(key);
    if (known != by_path_.end()) {
      Extension& extension = extensions_.at(known->second);
      // A file whose initialisation failed throws its stored error again, without calling
      // XW_Initialize a second time.
      if (!extension.load_error.empty()) throw RuntimeError(extension.load_error);
      return InfoLocked(known->second, extension);
    }
  }
  // Opened before any extension is added, so a dlopen or dlsym failure throws here and records
  // nothing; a later Load of the same file tries again.
  InitializeFunction initialize = OpenLibrary(key);
  XW_Extension id = AddExtension(key);
  std::string failure;
  int32_t result = CallInitialize(initialize, id, &failure);
  base::MutexLock lock(&mutex_);
  Extension& extension = extensions_.at(id);
  if (!failure.empty()) {
    // The error is stored before the throw, so a later Load of the same file rethrows it from the
    // cache.
    extension.load_error = "XW_Initialize of '" + key + "' threw: " + failure;
  } else if (result != 0) {
    extension.load_error = "XW_Initialize of '" + key + "' failed with " + std::to_string(result);
  }
  if (!extension.load_error.empty()) throw RuntimeError(extension.load_error);
  return InfoLocked(id, extension);
}

InitializeFunction Runtime::OpenLibrary(const std::string& path) {
  // RTLD_NOW resolves every symbol at this point, so an unresolved symbol fails this call instead
  // of a later call into the library.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (handle == nullptr) throw RuntimeError("Cannot load '" + path + "': " + Text(dlerror()));
  auto initialize = reinterpret_cast<InitializeFunction>(dlsym(handle, "XW_Initialize"));
  if (initialize == nullptr) throw RuntimeError("'" + path + "' exports no XW_Initialize");
  return initialize;
}

// A nonzero result is answered, not thrown; only an exception from `initialize` throws. The
// extension entry stays either way and is left uninitialised when the result was not 0.
int32_t Runtime::Initialize(InitializeFunction initialize, XW_Extension* id) {
  *id = AddExtension(std::string());
  std::string failure;
  int32_t result = CallInitialize(initialize, *id, &failure);
  if (!failure.empty()) throw RuntimeError("XW_Initialize threw: " + failure);
  return result;
}

ExtensionInfo Runtime::Info(XW_Extension id) {
  base::MutexLock lock(&mutex_);
  Extension* extension = FindExtension(id);
  if (extension == nullptr) throw RuntimeError("No such extension");
  return InfoLocked(id, *extension);
}

XW_Instance Runtime::CreateInstance(XW_Extension extension_id, std::shared_ptr<MessageSink> sink) {
  // Built before mutex_ is taken, so the allocation happens outside the lock.
  auto gate = std::make_shared<Gate>(std::move(sink));
  XW_Instance id;
  XW_CreatedInstanceCallback created;
  {
    base::MutexLock lock(&mutex_);
    Extension* extension = FindExtension(extension_id);
    // Unknown and uninitialised extensions give the same error.
    if (extension == nullptr || !extension->initialized) throw RuntimeError("No such extension");
    if (extension->shut_down) throw RuntimeError("The extension has been shut down");
    if (extension->created == nullptr) {
      throw RuntimeError("The extension registered no instance callbacks");
    }
    created = extension->created;
    // next_instance_ only grows, so ids are never reused, and PostMessage can tell whether an id
    // was ever handed out.
    id = next_instance_++;
    Instance& instance = instances_[id];
    instance.extension = extension_id;
    instance.gate = std::move(gate);
  }
  // Called after mutex_ is released, because the callback may call SetInstanceData, which takes
  // it.
  created(id);
  return id;
}

bool Runtime::DestroyInstance(XW_Instance id) {
  XW_DestroyedInstanceCallback destroyed = nullptr;
  {
    base::MutexLock lock(&mutex_);
    Instance* instance = FindInstance(id);
    // Only one caller gets past this check for a given id, since `open` is cleared under the same
    // lock. A second or nested DestroyInstance answers false.
    if (instance == nullptr || !instance->open) return false;
    instance->open = false;
    if (Extension* extension = FindExtension(instance->extension)) {
      destroyed = extension->destroyed;
    }
  }
  // No lock is held here, because the callback may wait for library work whose posts need mutex_
  // and the gate.
  if (destroyed != nullptr) destroyed(id);
  std::shared_ptr<Gate> gate;
  {
    base::MutexLock lock(&mutex_);
    auto it = instances_.find(id);
    // The entry must exist: instances_ entries are erased only here, and only the one caller that
    // cleared `open` reaches this point.
    gate = std::move(it->second.gate);
    instances_.erase(it);
  }
  std::shared_ptr<MessageSink> sink;
  {
    // Waits for a hand-over in progress; later posts find the gate shut.
    base::MutexLock gate_lock(&gate->mutex);
    // Once this runs, any post that already held the gate has finished; a later post finds `sink`
    // null and is reported as stray.
    sink = std::move(gate->sink);
  }
  // The sink is released here, outside both locks.
  return true;
}

bool Runtime::IsOpen(XW_Instance id) {
  base::MutexLock lock(&mutex_);
  Instance* instance = FindInstance(id);
  return instance != nullptr && instance->open;
}

void* Runtime::InstanceData(XW_Instance id) {
  base::MutexLock lock(&mutex_);
  Instance* instance = FindInstance(id);
  // Still answers the data while the destroyed callback runs; answers null once the entry is
  // erased.
  return instance == nullptr ? nullptr : instance->data;
}

template <class Handler>
Runtime::Target<Handler> Runtime::Resolve(XW_Extension extension_id, XW_Instance id,
                                          Handler Extension::*handler) {
  base::MutexLock lock(&mutex_);
  Instance* instance = FindInstance(id);
  // Extension 0 means the instance's own extension, so the instance must be open. A nonzero
  // extension accepts any id, and an unknown id gets null data.
  if (extension_id == 0) {
    if (instance == nullptr || !instance->open) throw RuntimeError("The instance is closed");
    extension_id = instance->extension;
  }
  Extension* extension = FindExtension(extension_id);
  if (extension == nullptr || extension->*handler == nullptr) {
    throw RuntimeError("The extension registered no handler for these messages");
  }
  // The handler and data are copied out, so the handler runs after mutex_ is released and may call
  // back into the runtime.
  return {extension->*handler, instance != nullptr ? instance->data : nullptr};
}

SyncReply Runtime::SendSyncMessage(XW_Instance id, const std::string& message) {
  SyncReply reply;
  reply.count = SendSyncMessage(id, message.c_str(), &reply.text);
  return reply;
}

int Runtime::SendSyncMessage(XW_Instance id, const char* message, std::string* reply) {
  return SendSyncMessageTo(0, id, message, reply);
}

void Runtime::SendMessage(XW_Instance id, const std::string& message) {
  SendMessageTo(0, id, message);
}

int Runtime::SendSyncMessageTo(XW_Extension extension, XW_Instance id, const char* message,
                               std::string* reply) {
  Target<XW_HandleSyncMessageCallback> target =
      Resolve(extension, id, &Extension::handle_sync_message);
  // The slot carries the data read under the lock, so GetInstanceData from the handler needs no
  // lock. The slot is popped when the handler returns or throws.
  SyncSlotScope scope(id, target.data, reply);
  target.handler(id, message);
  // Every SetSyncReply during the handler counts: a handler that answered twice gives 2, with the
  // text of the second reply.
  return scope.count();
}

void Runtime::SendMessageTo(XW_Extension extension, XW_Instance id, const std::string& message) {
  // No slot is pushed here, so a SetSyncReply from this handler reaches only an enclosing sync
  // message of the same instance on this thread; otherwise the monitor hears of a stray reply.
  Resolve(extension, id, &Extension::handle_message).handler(id, message.c_str());
}

void Runtime::Shutdown(XW_Extension extension_id) {
  std::vector<XW_Instance> open;
  {
    base::MutexLock lock(&mutex_);
    Extension* extension = FindExtension(extension_id);
    // Does nothing for an unknown, uninitialised or already shut-down extension, so the shutdown
    // callback runs at most once.
    if (extension == nullptr || !extension->initialized || extension->shut_down) return;
    // No new instance from here on.
    extension->shut_down = true;
    for (const auto& entry : instances_) {
      // The ids are collected under the lock and closed after it is released, because
      // DestroyInstance takes the lock itself and calls into the library.
      if (entry.second.extension == extension_id && entry.second.open) open.push_back(entry.first);
    }
  }
  // An instance closed by another thread in the meantime makes DestroyInstance answer false, which
  // is ignored.
  for (XW_Instance id : open) DestroyInstance(id);
  XW_ShutdownCallback shutdown = nullptr;
  {
    base::MutexLock lock(&mutex_);
    // Read after the closes, so a shutdown callback registered from a destroyed callback is still
    // called.
    shutdown = extensions_.at(extension_id).shutdown;
  }
  if (shutdown != nullptr) shutdown(extension_id);
}

void Runtime::ShutdownAll() {
  std::vector<XW_Extension> ids;
  {
    base::MutexLock lock(&mutex_);
    // Takes a snapshot, so extensions added during the shutdown are not shut down by this call.
    // std::map yields ascending ids, so extensions shut down in the order they were added.
    for (const auto& entry : extensions_) ids.push_back(entry.first);
  }
  for (XW_Extension id : ids) Shutdown(id);
}

void Runtime::PostMessage(XW_Instance id, const char* message) {
  Runtime& self = Get();
  std::shared_ptr<Gate> gate;
  {
    base::MutexLock lock(&self.mutex_);
    // Checked under the lock because monitor_ is read under it.
    if (message == nullptr) {
      if (self.monitor_ != nullptr) self.monitor_->BadCall("PostMessage with a NULL message", id);
      return;
    }
    // The entry lives until the destroyed callback returned: posts of the
    // library's last queued work still reach the instance.
    if (Instance* instance = self.FindInstance(id)) gate = instance->gate;
  }
  if (gate != nullptr) {
    // The shared_ptr copy keeps the gate alive even if DestroyInstance erases the entry meanwhile.
    // Only the gate's mutex is held while the sink takes the message, so table work on other
    // threads is not held up.
    base::MutexLock gate_lock(&gate->mutex);
    if (gate->sink != nullptr) {
      gate->sink->Deliver(id, message);
      return;
    }
  }
  // Not open, or closed since it was looked up.
  base::MutexLock lock(&self.mutex_);
  if (self.monitor_ != nullptr) {
    // `was_opened` holds for ids handed out before: with next_instance_ at 5, a stray post to 3
    // passes true and one to 7 passes false.
    self.monitor_->StrayPost(id, message, id > 0 && id < self.next_instance_);
  }
}

}  // namespace webrt
