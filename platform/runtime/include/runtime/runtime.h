// The web runtime's side of the extension ABI (xwalk/XW_Extension.h), off the
// television: loads extension libraries, answers their interface lookups,
// keeps extension and instance tables and carries messages both ways. The
// Node host, the native tests, the fuzz targets and the benchmarks all play
// the runtime through this one class and add only what is theirs on top
// (Node glue, test failures, fuzz findings, counters).
//
// The interface structs handed to a library carry no context, so the runtime
// is process-wide (Get()) and never destroyed: a library's threads may post
// while the process exits.
//
// Threads: every call into a library (initialise, created, destroyed,
// messages, shutdown) is made from the thread that calls Runtime; libraries
// may call PostMessage from any thread. One mutex guards the tables (a plain
// one: a reader/writer lock would let a storm of posts starve the close of a
// page). It is held only for table work; no library callback runs while it is
// held, except the Monitor's calls, which must not call back into the
// runtime. A post holds it only to find its instance: the hand-over to the
// sink runs under the instance's own gate, so that posts from a worker do not
// queue behind the calling thread's messages (and the other way round).
#ifndef QOR_PLATFORM_RUNTIME_RUNTIME_H_
#define QOR_PLATFORM_RUNTIME_RUNTIME_H_

#include <stdint.h>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "xwalk/XW_Extension.h"

namespace webrt {

using InitializeFunction = int32_t (*)(XW_Extension, XW_GetInterface);

// Receives the messages an instance posts. Deliver runs on the posting thread
// under the instance's gate, which DestroyInstance closes before it returns:
// no message of an instance is handed on once its close has returned. Deliver
// must not call back into the runtime.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void Deliver(XW_Instance instance, const char* message) = 0;
};

// Hears of what a library does against the ABI's rules. The runtime itself
// drops such calls; a test or a fuzz target installs a monitor to fail on
// them. Called on the library's thread, with the table lock held.
class Monitor {
 public:
  virtual ~Monitor() = default;
  // A post to an instance that is not open. `was_opened`: the id belongs to
  // an instance that was open once (it is closed or closing now).
  virtual void StrayPost(XW_Instance instance, const char* message, bool was_opened) = 0;
  // SetSyncReply with no sync message of that instance being handled on the
  // calling thread (an async message, another thread, after the handler).
  virtual void StrayReply(XW_Instance instance, const char* reply) = 0;
  // Any other call against the rules: an unknown extension or instance id,
  // a NULL text. `what` says which; `id` is the id the call named.
  virtual void BadCall(const char* what, int32_t id) = 0;
};

struct ExtensionInfo {
  XW_Extension id = 0;
  std::string name;
  std::string javascript_api;
  bool instance_callbacks = false;  // both the created and the destroyed callback
  bool shutdown_callback = false;
};

// What a sync message got: every SetSyncReply made while its handler ran.
struct SyncReply {
  int count = 0;
  std::string text;  // the last one
};

class RuntimeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Runtime {
 public:
  static Runtime& Get();

  // The lookup function handed to XW_Initialize: the three interface names,
  // NULL for anything else.
  static XW_GetInterface GetInterfaceFunction();

  // What a library receives as the messaging interface's PostMessage.
  static void PostMessage(XW_Instance instance, const char* message);

  // Null: no monitor. The monitor must outlive its installation.
  void SetMonitor(Monitor* monitor);

  // dlopen(RTLD_NOW | RTLD_GLOBAL) and XW_Initialize, once per library file;
  // a second call with the same file answers the first result. Libraries are
  // never unloaded: their threads and static state may outlive any page.
  // Throws RuntimeError when the file cannot be loaded or initialised.
  ExtensionInfo Load(const std::string& path);

  // dlopen(RTLD_NOW | RTLD_GLOBAL) and the library's XW_Initialize, for
  // callers that initialise it themselves (again for every test, say). Throws
  // RuntimeError.
  static InitializeFunction OpenLibrary(const std::string& path);

  // Calls `initialize` as a new extension, every time (a library initialised
  // again replaces its extension). Answers the result of `initialize` and
  // sets `*id`; the extension takes instances only when the result was 0.
  int32_t Initialize(InitializeFunction initialize, XW_Extension* id);

  ExtensionInfo Info(XW_Extension extension);

  // A fresh instance id (ids are never reused), announced to the extension
  // through its created callback. The sink receives what the instance posts
  // until it is closed. Throws RuntimeError for an extension that cannot take
  // instances.
  XW_Instance CreateInstance(XW_Extension extension, std::shared_ptr<MessageSink> sink);

  // Marks the instance closed (IsOpen is false from here on), then calls the
  // destroyed callback, which may wait for the library's queued work: posts
  // made meanwhile still reach the sink, as the instance exists until the
  // callback returns; later ones are stray. Answers false, doing nothing, for
  // a closed or unknown instance.
  bool DestroyInstance(XW_Instance instance);

  bool IsOpen(XW_Instance instance);
  // What the extension bound to the instance; null once DestroyInstance
  // returned.
  void* InstanceData(XW_Instance instance);

  // Throws RuntimeError for an instance that is not open or an extension
  // without the handler.
  SyncReply SendSyncMessage(XW_Instance instance, const std::string& message);
  // The same, into the caller's text (whose buffer is reused: a benchmark's
  // loop allocates nothing here); answers the number of replies.
  int SendSyncMessage(XW_Instance instance, const char* message, std::string* reply);
  void SendMessage(XW_Instance instance, const std::string& message);
  // The same for any instance id, open or not, to the handler of
  // `extension` (not 0): what a test of how an extension treats foreign ids
  // needs.
  int SendSyncMessageTo(XW_Extension extension, XW_Instance instance, const char* message,
                        std::string* reply);
  void SendMessageTo(XW_Extension extension, XW_Instance instance, const std::string& message);

  // Closes the extension's open instances, then calls its shutdown callback
  // (once). The extension takes no new instances afterwards.
  void Shutdown(XW_Extension extension);
  void ShutdownAll();

 private:
  struct Extension {
    std::string name;
    std::string javascript_api;
    bool initialized = false;
    bool shut_down = false;
    std::string load_error;  // set when Load failed
    XW_CreatedInstanceCallback created = nullptr;
    XW_DestroyedInstanceCallback destroyed = nullptr;
    XW_ShutdownCallback shutdown = nullptr;
    XW_HandleMessageCallback handle_message = nullptr;
    XW_HandleSyncMessageCallback handle_sync_message = nullptr;
  };
  // Where an instance's posts go. A post holds `mutex` while the sink takes
  // its message; the close empties `sink` under it, which waits for a
  // hand-over in progress. Never locked together with the table mutex.
  struct Gate {
    explicit Gate(std::shared_ptr<MessageSink> sink_in) : sink(std::move(sink_in)) {}
    base::Mutex mutex;
    std::shared_ptr<MessageSink> sink QOR_GUARDED_BY(mutex);
  };
  struct Instance {
    XW_Extension extension = 0;
    bool open = true;  // false from the start of DestroyInstance
    void* data = nullptr;
    std::shared_ptr<Gate> gate;  // shared with posts under way
  };
  struct Interfaces;  // the functions of the interface structs

  Runtime() = default;

  // Tells the monitor, if any, of a bad call.
  void Report(const char* what, int32_t id);
  // A new extension; `path` (empty when initialised from a function) makes
  // Load find it again.
  XW_Extension AddExtension(const std::string& path);
  int32_t CallInitialize(InitializeFunction initialize, XW_Extension id, std::string* failure);
  ExtensionInfo InfoLocked(XW_Extension id, const Extension& extension) QOR_REQUIRES(mutex_);
  // The extension's member, for the registering calls of the interfaces.
  template <class Field>
  void SetExtensionField(XW_Extension id, const char* call, Field Extension::*field, Field value);
  // What a message goes to, found under one lock: the extension's handler
  // and the instance's data (null for an id the runtime does not have).
  template <class Handler>
  struct Target {
    Handler handler;
    void* data;
  };
  // Extension 0: the extension of `id`, which must be open. Throws
  // RuntimeError.
  template <class Handler>
  Target<Handler> Resolve(XW_Extension extension, XW_Instance id, Handler Extension::*handler);

  Extension* FindExtension(XW_Extension id) QOR_REQUIRES(mutex_);
  Instance* FindInstance(XW_Instance id) QOR_REQUIRES(mutex_);

  base::Mutex mutex_;
  Monitor* monitor_ QOR_GUARDED_BY(mutex_) = nullptr;
  std::map<XW_Extension, Extension> extensions_ QOR_GUARDED_BY(mutex_);
  std::map<std::string, XW_Extension> by_path_ QOR_GUARDED_BY(mutex_);
  std::map<XW_Instance, Instance> instances_ QOR_GUARDED_BY(mutex_);
  XW_Extension next_extension_ QOR_GUARDED_BY(mutex_) = 1;
  XW_Instance next_instance_ QOR_GUARDED_BY(mutex_) = 1;
};

}  // namespace webrt

#endif  // QOR_PLATFORM_RUNTIME_RUNTIME_H_
