// The web runtime's side of the extension ABI, as the host plays it: loads an
// extension library, answers its interface lookups, keeps instance ids and
// carries messages both ways. Nothing here knows about Node; the addon
// connects pages through MessageSink.
//
// Threads: every call into a library (initialise, created, destroyed,
// messages, shutdown) is made from the thread that calls Runtime; libraries
// may call PostMessage from any thread. One mutex (Runtime::mutex_) guards the
// extension and instance tables; no library callback runs while it is held,
// except MessageSink::Deliver, which must not call back into the runtime.
#ifndef QOR_HOST_RUNTIME_H_
#define QOR_HOST_RUNTIME_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "xwalk/XW_Extension.h"

namespace qorhost {

// Receives the messages an instance posts. Deliver runs on the posting
// thread while the runtime's table lock is held, so that no message of an
// instance is handed on once DestroyInstance has begun.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void Deliver(XW_Instance instance, const char* message) = 0;
};

struct ExtensionInfo {
  XW_Extension id = 0;
  std::string name;
  std::string javascript_api;
};

class RuntimeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Runtime {
 public:
  static Runtime& Get();

  // dlopen(RTLD_NOW | RTLD_GLOBAL) and XW_Initialize, once per library file;
  // a second call with the same file answers the first result. Libraries are
  // never unloaded: their threads and static state may outlive any page.
  ExtensionInfo Load(const std::string& path);

  // A fresh instance id, announced to the extension through its created
  // callback. The sink receives what the instance posts until it is closed.
  XW_Instance CreateInstance(XW_Extension extension, std::shared_ptr<MessageSink> sink);

  // Marks the instance closed (from here on its posts are dropped), then
  // calls the destroyed callback, which may wait for the library's queued
  // work. Closing a closed or unknown instance does nothing.
  void DestroyInstance(XW_Instance instance);

  bool IsOpen(XW_Instance instance);

  // The reply the library set with SetSyncReply while handling the message;
  // empty when it set none.
  std::optional<std::string> SendSyncMessage(XW_Instance instance, const std::string& message);
  void SendMessage(XW_Instance instance, const std::string& message);

  // Closes the extension's open instances, then calls its shutdown callback
  // (once). The extension takes no new instances afterwards.
  void Shutdown(XW_Extension extension);
  void ShutdownAll();

  // What a library receives as the messaging interface's PostMessage; the
  // host's tests post through it from their own threads.
  static void PostMessage(XW_Instance instance, const char* message);

 private:
  struct Extension {
    XW_Extension id = 0;
    std::string path;
    std::string name;
    std::string javascript_api;
    bool initialized = false;
    bool shut_down = false;
    std::string load_error;  // set when XW_Initialize failed
    XW_CreatedInstanceCallback created = nullptr;
    XW_DestroyedInstanceCallback destroyed = nullptr;
    XW_ShutdownCallback shutdown = nullptr;
    XW_HandleMessageCallback handle_message = nullptr;
    XW_HandleSyncMessageCallback handle_sync_message = nullptr;
  };
  struct Instance {
    XW_Extension extension = 0;
    bool open = true;
    void* data = nullptr;
    std::shared_ptr<MessageSink> sink;
  };

  Runtime() = default;

  static const void* GetInterface(const char* name);
  static void SetExtensionName(XW_Extension extension, const char* name);
  static void SetJavaScriptAPI(XW_Extension extension, const char* api);
  static void RegisterInstanceCallbacks(XW_Extension extension, XW_CreatedInstanceCallback created,
                                        XW_DestroyedInstanceCallback destroyed);
  static void RegisterShutdownCallback(XW_Extension extension, XW_ShutdownCallback shutdown);
  static void SetInstanceData(XW_Instance instance, void* data);
  static void* GetInstanceData(XW_Instance instance);
  static void RegisterMessageHandler(XW_Extension extension, XW_HandleMessageCallback handler);
  static void RegisterSyncMessageHandler(XW_Extension extension,
                                         XW_HandleSyncMessageCallback handler);
  static void SetSyncReply(XW_Instance instance, const char* reply);

  // Requires mutex_.
  Extension* FindExtension(XW_Extension id);
  Instance* FindInstance(XW_Instance id);

  std::mutex mutex_;
  std::map<XW_Extension, Extension> extensions_;  // guarded by mutex_
  std::map<std::string, XW_Extension> by_path_;   // guarded by mutex_
  std::map<XW_Instance, Instance> instances_;     // guarded by mutex_
  XW_Extension next_extension_ = 1;               // guarded by mutex_
  XW_Instance next_instance_ = 1;                 // guarded by mutex_
};

}  // namespace qorhost

#endif  // QOR_HOST_RUNTIME_H_
