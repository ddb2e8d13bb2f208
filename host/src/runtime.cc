/*
 * Runtime is a process-wide registry that dlopens extension libraries, calls their XW_Initialize
 * with GetInterface, and records the callbacks they register through the core, messaging and
 * sync-messaging tables. Extensions are kept by id and by resolved path; instances are kept by id
 * with their sink, data pointer and open flag. All of this is under one mutex. Host-side calls
 * copy the callback they need under the lock and invoke it after releasing the lock, so a library
 * can call back into the interface functions, which take the same lock. Posted messages go to the
 * instance's sink. A sync reply goes to a thread-local slot pushed for the duration of the
 * handler.
 */
#include "runtime.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cstring>
#include <utility>

namespace qorhost {

namespace {

// The reply slot of the sync message being handled on this thread. A library
// may answer a nested message (a log sink calling back, say), so the slots
// form a stack through `outer`.
struct SyncSlot {
  // The instance this slot answers; SetSyncReply matches on it.
  XW_Instance instance;
  // Stays nullopt until the handler calls SetSyncReply; a second reply overwrites the first.
  std::optional<std::string> reply;
  // The slot of the sync message that was being handled when this one started, or null.
  SyncSlot* outer;
};
// The innermost slot on this thread. Each thread has its own stack, so sync calls on different
// threads do not see each other's slots.
thread_local SyncSlot* t_sync_slot = nullptr;

class SyncSlotScope {
 public:
  // Pushes the slot on construction and pops it in the destructor, so the stack is restored even
  // if the handler throws.
  explicit SyncSlotScope(XW_Instance instance) : slot_{instance, std::nullopt, t_sync_slot} {
    t_sync_slot = &slot_;
  }
  ~SyncSlotScope() { t_sync_slot = slot_.outer; }
  SyncSlotScope(const SyncSlotScope&) = delete;
  SyncSlotScope& operator=(const SyncSlotScope&) = delete;
  // Yields nullopt if the handler never called SetSyncReply.
  std::optional<std::string> Take() { return std::move(slot_.reply); }

 private:
  SyncSlot slot_;
};

// Maps a null C string to "" so callers need no null checks.
std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

Runtime& Runtime::Get() {
  // Never destroyed: libraries' threads may still post while the process
  // exits.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

const void* Runtime::GetInterface(const char* name) {
  // Built once. The entries are static members with no `this`, so each one reaches the single
  // Runtime through Get.
  static const XW_CoreInterface_1 core = {
      &Runtime::SetExtensionName,          &Runtime::SetJavaScriptAPI,
      &Runtime::RegisterInstanceCallbacks, &Runtime::RegisterShutdownCallback,
      &Runtime::SetInstanceData,           &Runtime::GetInstanceData,
  };
  static const XW_MessagingInterface_1 messaging = {
      &Runtime::RegisterMessageHandler,
      &Runtime::PostMessage,
  };
  static const XW_Internal_SyncMessagingInterface_1 sync_messaging = {
      &Runtime::RegisterSyncMessageHandler,
      &Runtime::SetSyncReply,
  };
  // Null or unknown names return nullptr; the library decides what to do without that interface.
  if (name == nullptr) return nullptr;
  if (std::strcmp(name, XW_CORE_INTERFACE_1) == 0) return &core;
  if (std::strcmp(name, XW_MESSAGING_INTERFACE_1) == 0) return &messaging;
  if (std::strcmp(name, XW_INTERNAL_SYNC_MESSAGING_INTERFACE_1) == 0) return &sync_messaging;
  return nullptr;
}

// Returns a pointer into the map entry. Callers hold mutex_ and use the pointer only while holding
// it.
Runtime::Extension* Runtime::FindExtension(XW_Extension id) {
  auto it = extensions_.find(id);
  return it == extensions_.end() ? nullptr : &it->second;
}

Runtime::Instance* Runtime::FindInstance(XW_Instance id) {
  auto it = instances_.find(id);
  return it == instances_.end() ? nullptr : &it->second;
}

ExtensionInfo Runtime::Load(const std::string& path) {
  char resolved[PATH_MAX];
  // realpath canonicalizes the path, so a relative path and a symlink to the same library share
  // one cache key.
  if (realpath(path.c_str(), resolved) == nullptr) {
    throw RuntimeError("Cannot find the extension library '" + path + "'");
  }
  const std::string key(resolved);
  XW_Extension id;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto known = by_path_.find(key);
    // A repeated Load of the same path does not dlopen or initialize again. It returns the
    // recorded info, or rethrows the recorded error.
    if (known != by_path_.end()) {
      Extension& extension = extensions_.at(known->second);
      if (!extension.load_error.empty()) throw RuntimeError(extension.load_error);
      return {extension.id, extension.name, extension.javascript_api};
    }
  }
  // RTLD_GLOBAL puts the library's symbols where dlsym(RTLD_DEFAULT) in the controls can find
  // them. RTLD_NOW makes unresolved symbols fail here rather than at first call.
  void* handle = dlopen(resolved, RTLD_NOW | RTLD_GLOBAL);
  if (handle == nullptr) {
    const char* error = dlerror();
    throw RuntimeError("Cannot load '" + key + "': " + Text(error));
  }
  using Initialize = int32_t (*)(XW_Extension, XW_GetInterface);
  auto initialize = reinterpret_cast<Initialize>(dlsym(handle, "XW_Initialize"));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The id and path entry are registered before XW_Initialize runs, because the library calls
    // SetExtensionName and the other interface functions with this id during initialization.
    id = next_extension_++;
    Extension& extension = extensions_[id];
    extension.id = id;
    extension.path = key;
    by_path_[key] = id;
    // The message is stored first, so later Loads of this path throw the same error.
    if (initialize == nullptr) {
      extension.load_error = "'" + key + "' exports no XW_Initialize";
      throw RuntimeError(extension.load_error);
    }
  }
  int32_t result = -1;
  std::string failure;
  // Called without the lock, because it calls back into interface functions that take mutex_. A
  // C++ exception from the library is caught here and recorded.
  try {
    result = initialize(id, &Runtime::GetInterface);
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  std::lock_guard<std::mutex> lock(mutex_);
  Extension& extension = extensions_.at(id);
  if (!failure.empty()) {
    extension.load_error = "XW_Initialize of '" + key + "' threw: " + failure;
    throw RuntimeError(extension.load_error);
  }
  // Any nonzero result is a failure; for example, a result of 5 gives "... failed with 5".
  if (result != 0) {
    extension.load_error = "XW_Initialize of '" + key + "' failed with " + std::to_string(result);
    throw RuntimeError(extension.load_error);
  }
  // Set only on success; CreateInstance rejects extensions without it.
  extension.initialized = true;
  return {extension.id, extension.name, extension.javascript_api};
}

XW_Instance Runtime::CreateInstance(XW_Extension extension_id, std::shared_ptr<MessageSink> sink) {
  XW_Instance id;
  XW_CreatedInstanceCallback created;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Extension* extension = FindExtension(extension_id);
    if (extension == nullptr || !extension->initialized) {
      throw RuntimeError("No such extension");
    }
    if (extension->shut_down) throw RuntimeError("The extension has been shut down");
    if (extension->created == nullptr) {
      throw RuntimeError("The extension registered no instance callbacks");
    }
    // Copied so it can be called after the lock is released.
    created = extension->created;
    id = next_instance_++;
    Instance& instance = instances_[id];
    instance.extension = extension_id;
    instance.sink = std::move(sink);
  }
  // The instance is already registered, so SetInstanceData or PostMessage calls made from
  // `created` find it.
  created(id);
  return id;
}

void Runtime::DestroyInstance(XW_Instance id) {
  XW_DestroyedInstanceCallback destroyed = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Instance* instance = FindInstance(id);
    // Clearing `open` first makes a second DestroyInstance a no-op. It also makes PostMessage drop
    // anything the library sends from here on.
    if (instance == nullptr || !instance->open) return;
    instance->open = false;
    if (Extension* extension = FindExtension(instance->extension)) {
      destroyed = extension->destroyed;
    }
  }
  // The library may wait here for its worker, which may post meanwhile; those
  // posts find the instance closed and are dropped.
  if (destroyed != nullptr) destroyed(id);
  // The entry is erased only after `destroyed` returns, so GetInstanceData still works inside that
  // callback.
  std::shared_ptr<MessageSink> sink;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = instances_.find(id);
    if (it != instances_.end()) {
      sink = std::move(it->second.sink);
      instances_.erase(it);
    }
  }
  // The sink is released here, outside the lock.
}

bool Runtime::IsOpen(XW_Instance id) {
  std::lock_guard<std::mutex> lock(mutex_);
  Instance* instance = FindInstance(id);
  return instance != nullptr && instance->open;
}

// Runs the handler on the calling thread with a slot pushed. Returns whatever SetSyncReply stored,
// or nullopt if nothing was stored.
std::optional<std::string> Runtime::SendSyncMessage(XW_Instance id, const std::string& message) {
  XW_HandleSyncMessageCallback handler = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Instance* instance = FindInstance(id);
    if (instance == nullptr || !instance->open) throw RuntimeError("The instance is closed");
    if (Extension* extension = FindExtension(instance->extension)) {
      handler = extension->handle_sync_message;
    }
  }
  if (handler == nullptr) throw RuntimeError("The extension handles no sync messages");
  SyncSlotScope scope(id);
  handler(id, message.c_str());
  return scope.Take();
}

void Runtime::SendMessage(XW_Instance id, const std::string& message) {
  XW_HandleMessageCallback handler = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Instance* instance = FindInstance(id);
    if (instance == nullptr || !instance->open) throw RuntimeError("The instance is closed");
    if (Extension* extension = FindExtension(instance->extension)) {
      handler = extension->handle_message;
    }
  }
  if (handler == nullptr) throw RuntimeError("The extension handles no messages");
  // No reply is collected here; the library answers later through PostMessage.
  handler(id, message.c_str());
}

void Runtime::Shutdown(XW_Extension extension_id) {
  std::vector<XW_Instance> open;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Extension* extension = FindExtension(extension_id);
    // Returns at once for unknown, uninitialized or already shut down extensions, so repeated
    // calls are harmless.
    if (extension == nullptr || !extension->initialized || extension->shut_down) return;
    // No new instance from here on.
    extension->shut_down = true;
    // The ids are gathered under the lock. DestroyInstance takes the lock itself, so it is called
    // only after this block.
    for (const auto& entry : instances_) {
      if (entry.second.extension == extension_id && entry.second.open) open.push_back(entry.first);
    }
  }
  for (XW_Instance id : open) DestroyInstance(id);
  XW_ShutdownCallback shutdown = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Read again after the instances are destroyed; `at` throws if the id is missing.
    shutdown = extensions_.at(extension_id).shutdown;
  }
  if (shutdown != nullptr) shutdown(extension_id);
}

void Runtime::ShutdownAll() {
  std::vector<XW_Extension> ids;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : extensions_) ids.push_back(entry.first);
  }
  // Ids are copied out first, because Shutdown locks and runs library callbacks. Failed and
  // already shut down extensions are skipped inside Shutdown.
  for (XW_Extension id : ids) Shutdown(id);
}

// --- The interfaces handed to libraries ---

void Runtime::SetExtensionName(XW_Extension id, const char* name) {
  Runtime& self = Get();
  std::lock_guard<std::mutex> lock(self.mutex_);
  // An unknown id is silently ignored, as in the other registration functions.
  if (Extension* extension = self.FindExtension(id)) extension->name = Text(name);
}

void Runtime::SetJavaScriptAPI(XW_Extension id, const char* api) {
  Runtime& self = Get();
  std::lock_guard<std::mutex> lock(self.mutex_);
  if (Extension* extension = self.FindExtension(id)) extension->javascript_api = Text(api);
}

void Runtime::RegisterInstanceCallbacks(XW_Extension id, XW_CreatedInstanceCallback created,
                                        XW_DestroyedInstanceCallback destroyed) {
  Runtime& self = Get();
  std::lock_guard<std::mutex> lock(self.mutex_);
  if (Extension* extension = self.FindExtension(id)) {
    extension->created = created;
    extension->destroyed = destroyed;
  }
}

void Runtime::RegisterShutdownCallback(XW_Extension id, XW_ShutdownCallback shutdown) {
  Runtime& self = Get();
  std::lock_guard<std::mutex> lock(self.mutex_);
  if (Extension* extension = self.FindExtension(id)) extension->shutdown = shutdown;
}

void Runtime::SetInstanceData(XW_Instance id, void* data) {
  Runtime& self = Get();
  std::lock_guard<std::mutex> lock(self.mutex_);
  if (Instance* instance = self.FindInstance(id)) instance->data = data;
}

void* Runtime::GetInstanceData(XW_Instance id) {
  Runtime& self = Get();
  std::lock_guard<std::mutex> lock(self.mutex_);
  Instance* instance = self.FindInstance(id);
  // An unknown or already erased instance gives null.
  return instance == nullptr ? nullptr : instance->data;
}

void Runtime::RegisterMessageHandler(XW_Extension id, XW_HandleMessageCallback handler) {
  Runtime& self = Get();
  std::lock_guard<std::mutex> lock(self.mutex_);
  if (Extension* extension = self.FindExtension(id)) extension->handle_message = handler;
}

void Runtime::RegisterSyncMessageHandler(XW_Extension id, XW_HandleSyncMessageCallback handler) {
  Runtime& self = Get();
  std::lock_guard<std::mutex> lock(self.mutex_);
  if (Extension* extension = self.FindExtension(id)) extension->handle_sync_message = handler;
}

void Runtime::PostMessage(XW_Instance id, const char* message) {
  // A null message is dropped before taking the lock.
  if (message == nullptr) return;
  Runtime& self = Get();
  std::lock_guard<std::mutex> lock(self.mutex_);
  Instance* instance = self.FindInstance(id);
  // A page that is gone (or going) receives nothing more.
  if (instance == nullptr || !instance->open || !instance->sink) return;
  // Deliver runs with mutex_ held, so the instance and its sink cannot be erased during delivery.
  instance->sink->Deliver(id, message);
}

void Runtime::SetSyncReply(XW_Instance id, const char* reply) {
  // Only the message being handled on this thread can be answered; a reply
  // at any other time has no caller to reach and is dropped.
  for (SyncSlot* slot = t_sync_slot; slot != nullptr; slot = slot->outer) {
    if (slot->instance == id) {
      slot->reply = Text(reply);
      return;
    }
  }
}

}  // namespace qorhost
