// The product as the web runtime sees it: libkelmiro_qor.so loaded through
// XW_Initialize, pages opened and closed, commands sent as the script sends
// them, replies, posted responses and signal events read back.
#ifndef QOR_CONFORMANCE_RUNNER_SESSION_H_
#define QOR_CONFORMANCE_RUNNER_SESSION_H_

#include <picojson.h>
#include <stdint.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit.h"
#include "runtime/runtime.h"

namespace conformance {

// A command's outcome: the sync reply, or the message posted for an async one.
struct Reply {
  std::string raw;
  std::string status;
  picojson::value result;
  double code = 0;
  std::string name;
  std::string message;
  bool ok() const { return status == "success"; }
  bool error() const { return status == "error"; }
  // "code name: message" of an error, for check messages.
  std::string Describe() const;
};
Reply ParseReply(const std::string& text);

// A signal event posted to a page.
struct Event {
  int signal = -1;
  int watch_id = -1;
  std::string ll;  // the payload's 8 bytes as one unsigned 64-bit number ("" without payload)
};

// JSON shorthands for arguments.
picojson::value Num(double number);
picojson::value Str(const std::string& text);
picojson::value Bool(bool flag);
picojson::value PipelineValue(const PipelineId& pipeline);
picojson::value TvModeValue(double antenna_mode, double service_mode);
picojson::object Args(std::initializer_list<std::pair<const std::string, picojson::value>> members);

// Counts what the product does against the runtime's rules (posts to a closed
// page, replies outside a sync message, unknown ids).
class RuleMonitor : public webrt::Monitor {
 public:
  void StrayPost(XW_Instance, const char*, bool) override { ++stray_posts; }
  void StrayReply(XW_Instance, const char*) override { ++stray_replies; }
  void BadCall(const char*, int32_t) override { ++bad_calls; }
  std::atomic<int> stray_posts{0};
  std::atomic<int> stray_replies{0};
  std::atomic<int> bad_calls{0};
};

class Session {
 public:
  Session(const Options& options, XW_Extension extension, std::string javascript_api)
      : options_(options), extension_(extension), javascript_api_(std::move(javascript_api)) {}
  ~Session() { webrt::Runtime::Get().SetMonitor(nullptr); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const Options& options() const { return options_; }
  XW_Extension extension() const { return extension_; }
  const std::string& javascript_api() const { return javascript_api_; }
  RuleMonitor& monitor() { return monitor_; }

  // Set at start: whether the product answers this program at all, and why not.
  bool product_usable = false;
  std::string product_unusable_reason;

 private:
  const Options& options_;
  XW_Extension extension_;
  std::string javascript_api_;
  RuleMonitor monitor_;
};

// One page of the product: an instance of the extension, closed by the
// destructor (or Close) as a page going away is.
class Page {
 public:
  explicit Page(Session& session);
  ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  XW_Instance id() const { return instance_; }
  bool open() const { return open_; }

  // The sync reply to a message of any text (malformed ones included).
  std::string SendRaw(const std::string& text);
  Reply Sync(const std::string& command, const picojson::object& args = {});
  // An async command: a callbackId is added, the immediate reply must be the
  // empty object of a queued call (else it is the answer), then the posted
  // answer is awaited. A missing answer throws CheckFailed.
  Reply Async(const std::string& command, picojson::object args);
  // Sync or async by the command's own path (names with a capital after the
  // module prefix or the navigation getters are async: see IsAsync).
  Reply Call(const std::string& command, const picojson::object& args = {});
  // A create command's handle; throws CheckFailed on an error.
  int Create(const std::string& command, const picojson::object& args = {});

  // Signal events posted so far (taken out), and a wait for `count` of them.
  std::vector<Event> TakeEvents();
  bool WaitForEvents(size_t count, int timeout_ms);
  // Posted messages that were neither an awaited answer nor an event.
  size_t unexpected_posts() const;

  void Close();

  static bool IsAsync(const std::string& command);

 private:
  class Inbox;
  Session& session_;
  XW_Instance instance_ = 0;
  bool open_ = false;
  double next_callback_id_ = 0;
  std::shared_ptr<Inbox> inbox_;
};

// Loads the library and initialises it as the runtime does. Throws
// std::runtime_error with the reason.
std::unique_ptr<Session> OpenSession(const Options& options, const std::string& library);

}  // namespace conformance

#endif  // QOR_CONFORMANCE_RUNNER_SESSION_H_
