// Base classes of a web-runtime extension: the extension (name and script
// text), one instance per page, and the JSON command dispatch.
//
// Ownership: the runtime owns the extension through the product's glue
// (g_extension); the common library owns each Instance from
// Extension::OnInstanceCreated until the runtime reports the page destroyed.
//
// Threads: messages arrive on the runtime's calling thread. PostMessage may be
// called from any thread; posting to an instance that has been destroyed (its
// Instance base destructor has run) is dropped, so late signal or worker posts
// are harmless. A derived destructor may still post, e.g. while it waits for
// its pending jobs to answer.
#ifndef COMMON_EXTENSION_H_
#define COMMON_EXTENSION_H_

#include <picojson.h>

#include <functional>
#include <string>
#include <unordered_map>

#include "xwalk/XW_Extension.h"

namespace common {

class Instance;

class Extension {
 public:
  Extension();
  virtual ~Extension();
  Extension(const Extension&) = delete;
  Extension& operator=(const Extension&) = delete;

  // Forwarded to the runtime (when one has initialised the library); the
  // extension keeps its own copies as well.
  void SetExtensionName(const char* name);
  void SetJavaScriptAPI(const char* api);
  const std::string& extension_name() const { return extension_name_; }
  const std::string& javascript_api() const { return javascript_api_; }
  virtual Instance* CreateInstance();

  // Fetches the runtime's three interfaces and registers the callbacks; the
  // product's XW_Initialize forwards here. 0 on success, -1 on failure.
  static int32_t XW_Initialize(XW_Extension extension, XW_GetInterface get_interface,
                               int32_t (*initialize)(XW_Extension, XW_GetInterface),
                               XW_CreatedInstanceCallback created, XW_ShutdownCallback shutdown);

  // Binds a new instance to the runtime's instance id; takes ownership.
  static void OnInstanceCreated(XW_Instance xw_instance, Instance* instance);

  // The lifecycle callbacks the product's glue defines (Detail is declared
  // here and defined by the product).
  class Detail {
   public:
    static int32_t XW_Initialize(XW_Extension extension, XW_GetInterface get_interface);
    static void OnInstanceCreated(XW_Instance xw_instance);
    static void OnShutdown(XW_Extension extension);
  };

 private:
  std::string extension_name_;
  std::string javascript_api_;
};

// Defined by the product.
Extension* CreateExtension();
Extension* GetCurrentExtension();

class Instance {
 public:
  Instance();
  virtual ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // Safe from any thread; a post to an instance not (or no longer) alive is
  // dropped.
  static void PostMessage(Instance* that, const char* msg);
  void PostMessage(const char* msg);
  void SendSyncReply(const char* reply);

  virtual void Initialize() {}
  virtual void HandleMessage(const char* msg) = 0;
  virtual void HandleSyncMessage(const char* /*msg*/) {}
  virtual void SetWebWorker(bool web_worker) { web_worker_ = web_worker; }

  XW_Instance xw_instance() const { return xw_instance_; }

 private:
  friend class Extension;
  // Set once under the live-instance lock of extension.cc before any other
  // thread can see the instance; that lock is private to the source, so the
  // analysis cannot name it here.
  XW_Instance xw_instance_ = 0;
  bool web_worker_ = false;
};

// An instance that speaks {"cmd": name, "args": {...}} and answers with the
// handler's output object serialised compactly. Malformed messages and unknown
// commands get an error reply; no input stops the process.
//
// Error replies of the dispatch itself, {"status":"error","error":{"code",
// "name","message"}}:
//   - not JSON, not an object, no string "cmd": TYPE_MISMATCH_ERR (17),
//     "TypeMismatchError";
//   - no handler for "cmd": NOT_FOUND_ERR (8), "NotFoundError", the message
//     names the command;
//   - the handler threw: UNKNOWN_ERR (0x7fffffff), "UnknownError", the
//     message carries the exception's text. The product answers the same
//     value for a failure inside it that nobody planned for, so the code
//     alone says "a fault inside the extension", not which layer; the
//     message tells them apart.
// A missing "args" is passed to the handler as an empty object; a present one
// is passed as it is, whatever its type.
//
// A message sent with the non-sync handle_message gets no reply; when it
// fails with an error reply and its "args" carry a numeric "callbackId", that
// error reply is posted with the "callbackId" added, so the page's callback
// of an async call refused before it was queued still hears of it.
class ParsedInstance : public Instance {
 public:
  using SyncHandler = std::function<void(const picojson::value&, picojson::object&)>;

  explicit ParsedInstance(std::string version = "");
  ~ParsedInstance() override;

  const std::string& version() const { return version_; }
  void RegisterSyncHandler(const std::string& name, SyncHandler handler);

  // The reply text for one message; public so that tests and benchmarks can
  // drive an instance without a runtime.
  std::string HandleCommand(const char* msg);

 protected:
  void HandleMessage(const char* msg) override;
  void HandleSyncMessage(const char* msg) override;

 private:
  // The reply object for one message; `*has_callback` tells whether its
  // arguments carry a numeric "callbackId" (then in `*callback_id`).
  picojson::object Dispatch(const char* msg, double* callback_id, bool* has_callback);

  std::string version_;
  std::unordered_map<std::string, SyncHandler> handlers_;  // calling thread only
};

}  // namespace common

#endif  // COMMON_EXTENSION_H_
