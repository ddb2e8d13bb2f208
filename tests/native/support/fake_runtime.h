// A web runtime for native tests: the shared runtime (runtime/runtime.h) with
// what a test needs on top, so that a test can load an extension library (or
// call an XW_Initialize directly), open and close instances, send sync and
// async messages and collect what the extension posts.
//
// Usage:
//   qortest::FakeRuntime runtime;
//   ASSERT_EQ(0, runtime.Load(qortest::LibraryPath()));   // or runtime.Initialize(fn)
//   XW_Instance page = runtime.CreateInstance();
//   picojson::object reply = qortest::ParseObject(runtime.SendSync(page, R"({"cmd":...})"));
//   ASSERT_TRUE(runtime.WaitForMessages(page, 1));
//   std::vector<std::string> posted = runtime.TakeMessages(page);
//   runtime.DestroyInstance(page);
//
// One FakeRuntime may exist at a time (the interface structs are process-wide,
// as a real runtime's are); each Initialize is a new extension of the shared
// runtime. Its destructor destroys the instances still open and calls the
// shutdown callback if Shutdown() was not called.
//
// Misbehaviour of the extension is recorded as a GoogleTest failure (a sync
// message answered zero or several times, a reply outside its sync message, a
// call naming an unknown extension or instance) and counted where it may
// happen on any thread: posts to an instance that is not open (never created, destroyed, or
// after the runtime went away) are counted in late_posts(). The destructor
// fails the test when late_posts() is not 0 unless the test read it.
//
// Libraries loaded with Load() stay loaded for the rest of the process: the
// plugin common library's worker may still hold code of theirs.
#ifndef QOR_TESTS_SUPPORT_FAKE_RUNTIME_H_
#define QOR_TESTS_SUPPORT_FAKE_RUNTIME_H_

#include <picojson.h>
#include <stdint.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "xwalk/XW_Extension.h"

namespace qortest {

using XWInitializeFn = webrt::InitializeFunction;

class FakeRuntime {
 public:
  FakeRuntime();
  ~FakeRuntime();
  FakeRuntime(const FakeRuntime&) = delete;
  FakeRuntime& operator=(const FakeRuntime&) = delete;

  // dlopen(path, RTLD_NOW | RTLD_GLOBAL), then its XW_Initialize. Returns the
  // initialize result; a library that cannot be loaded or lacks the symbol
  // fails the test and returns -1000.
  int32_t Load(const std::string& library_path);
  // Calls `initialize` as the runtime calls an extension's XW_Initialize; the
  // instances opened from here on belong to that extension.
  int32_t Initialize(XWInitializeFn initialize);
  XW_Extension extension_id() const { return extension_; }
  // The lookup function handed to XW_Initialize (answers the three interface
  // names, NULL for anything else), for tests that call an entry themselves.
  static XW_GetInterface GetInterfaceFunction();

  // What the extension registered.
  std::string extension_name() const;
  std::string javascript_api() const;
  bool has_instance_callbacks() const;
  bool has_shutdown_callback() const;

  // A fresh instance id (never reused in the process); calls the created
  // callback. Whether the extension bound data to it: instance_data().
  XW_Instance CreateInstance();
  void* instance_data(XW_Instance instance) const;
  // From CreateInstance until DestroyInstance begins.
  bool is_open(XW_Instance instance) const;
  // The reply of handle_sync_message. Fails the test unless SetSyncReply was
  // called exactly once while it ran.
  std::string SendSync(XW_Instance instance, const std::string& message);
  // handle_message; any sync reply set meanwhile fails the test.
  void SendAsync(XW_Instance instance, const std::string& message);
  // Calls the destroyed callback; from its return on, posts to `instance` are
  // late posts.
  void DestroyInstance(XW_Instance instance);
  // Destroys the instances still open, then calls the shutdown callback
  // (once).
  void Shutdown();

  // Messages posted to an instance, from any thread, in order.
  bool WaitForMessages(XW_Instance instance, size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5));
  std::vector<std::string> TakeMessages(XW_Instance instance);
  size_t message_count(XW_Instance instance) const;

  // Posts to instances that were not open; reading it marks them as expected.
  size_t late_posts();

 private:
  struct Inbox;
  class Sink;

  XW_Extension extension_ = 0;
  bool shut_down_ = false;
  std::shared_ptr<Inbox> inbox_;
};

// Collects every platform log line while it exists (it installs itself as the
// platform's log sink and removes itself on destruction; one at a time).
class LogCapture {
 public:
  struct Line {
    int32_t priority;
    std::string tag;
    std::string text;
  };

  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Line> lines() const;
  // Whether a line contains `fragment` (at `priority`, when not -1).
  bool Contains(const std::string& fragment, int32_t priority = -1) const;
  void Clear();

 private:
  static void Sink(int32_t priority, const char* tag, const char* text, void* user);
  mutable std::mutex mutex_;
  std::vector<Line> lines_;  // guarded by mutex_
};

// JSON helpers: the parsed value, or a test failure and null / an empty object.
picojson::value ParseJson(const std::string& text);
picojson::object ParseObject(const std::string& text);
// {"cmd": command, "args": args} serialised.
std::string Command(const std::string& command, const picojson::value& args);
std::string Command(const std::string& command, const picojson::object& args = {});

// The "status" member of a reply ("" when absent), and the error object's code
// and name of an error reply.
std::string ReplyStatus(const picojson::object& reply);
double ReplyErrorCode(const picojson::object& reply);
std::string ReplyErrorName(const picojson::object& reply);
std::string ReplyErrorMessage(const picojson::object& reply);

// Symbols of the stand-ins, resolved from RTLD_DEFAULT when first used (after
// the product was loaded with RTLD_GLOBAL, or when the test links the
// stand-ins). Null, with a test failure, when the symbol is not there.
void* FindSymbol(const char* name);
template <class Fn>
Fn* Symbol(const char* name) {
  return reinterpret_cast<Fn*>(FindSymbol(name));
}

// Typed forwards to the control functions of the stand-ins. A missing symbol
// fails the test and answers a neutral value (nothing done, -1000, "" ).
namespace sim {
void Reset();
int32_t LoadServices(const std::string& json);
void InjectFault(const std::string& function, int32_t code, int32_t skip, int32_t times);
void ClearFaults();
uint64_t CallCount(const std::string& function);
// The JSON text, or "" when the function was not called.
std::string LastCall(const std::string& function);
int64_t LiveObjects(const std::string& family);
int32_t EmitSignal(int32_t signal, uint32_t profile_type, uint16_t screen_id,
                   const uint8_t* payload);
std::string State();
int32_t SetState(const std::string& json);
}  // namespace sim

namespace platform {
// nullptr returns to the environment's list.
void SetPrivileges(const char* list);
void SetSystemInfoBool(const std::string& key, bool readable, bool value);
void SetSystemInfoString(const std::string& key, const char* value);
void ResetSystemInfo();
using LogSink = void (*)(int32_t priority, const char* tag, const char* text, void* user);
void SetLogSink(LogSink sink, void* user);
}  // namespace platform

}  // namespace qortest

namespace picojson {
// Failed checks show JSON values as their text.
inline void PrintTo(const value& json, std::ostream* os) { *os << json.serialize(); }
}  // namespace picojson

#endif  // QOR_TESTS_SUPPORT_FAKE_RUNTIME_H_
