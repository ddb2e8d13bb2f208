// The web runtime as the fuzz targets see it: loads libkelmiro_qor.so with
// dlopen, plays the runtime's side of the extension ABI, and checks every
// answer the library gives. A broken rule is a finding: it is printed and the
// process aborts, so that libFuzzer keeps the input.
//
// Rules checked on every message:
//  - a sync message is answered exactly once, before its handler returns;
//    a message sent with handle_message is not answered at all;
//  - a reply is a JSON object: {} (an async call was queued), or
//    {"status":"success","result":...}, or {"status":"error","error":
//    {"code":<number>,"name":<string>,"message":<string>}};
//  - a posted message is a JSON object: an async response (a reply as above
//    plus a numeric "callbackId") or a signal event ("listenerId"
//    "SignalListener", numeric "watchId" and "signal", "data" whose four
//    views agree with each other);
//  - nothing is posted to a page once its close has returned.
// The harness (Session) adds the rules that need to know what was sent.
#ifndef QOR_FUZZ_FUZZ_RUNTIME_H_
#define QOR_FUZZ_FUZZ_RUNTIME_H_

#include <picojson.h>
#include <stdint.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "qor_sim.h"
#include "xwalk/XW_Extension.h"

namespace qorfuzz {

// Prints the message (and the input context, when one was set) and aborts.
[[noreturn]] void Fail(const std::string& what);

// The controls of the stand-ins, resolved after the library was loaded.
struct Controls {
  void (*Reset)() = nullptr;
  void (*InjectFault)(const char*, int32_t, int32_t, int32_t) = nullptr;
  void (*ClearFaults)() = nullptr;
  uint64_t (*CallCount)(const char*) = nullptr;
  int64_t (*LiveObjects)(const char*) = nullptr;
  int32_t (*EmitSignal)(int32_t, uint32_t, uint16_t, const uint8_t*) = nullptr;
  int32_t (*SetState)(const char*) = nullptr;
  void (*SetPrivileges)(const char*) = nullptr;
  void (*SetSystemInfoBool)(const char*, int32_t, int32_t) = nullptr;
  void (*SetSystemInfoString)(const char*, const char*) = nullptr;
  void (*ResetSystemInfo)() = nullptr;
};

// The privilege the library checks on every command.
extern const char kPrivilege[];
// Every family the simulator counts live objects of.
constexpr const char* kFamilies[] = {QOR_SIM_FAMILIES};
constexpr size_t kFamilyCount = sizeof(kFamilies) / sizeof(kFamilies[0]);

// What a reply or response says.
struct Answer {
  enum Kind { kQueued, kSuccess, kError } kind = kQueued;
  picojson::value result;  // kSuccess
  double code = 0;         // kError
};

// picojson::parse that also refuses what makes picojson throw (numbers
// beyond the double range).
bool ParseJson(const std::string& text, picojson::value* value);

// Checks a reply's shape (see above) and tells what it says.
Answer CheckReply(const std::string& text, const std::string& context);

class Session;

class Runtime {
 public:
  // The one runtime of the process: loads the library named by the
  // environment variable QOR_LIBRARY_PATH (or the build's default) on first
  // use (the targets' LLVMFuzzerInitialize, defined here), grants the
  // privilege and silences the log.
  static Runtime& Get();
  // Get(), as each input starts: the simulated television as a fresh one,
  // so that an input does what it did when it was found: no faults, the
  // privilege granted, a TV, the TV state of a fresh simulator.
  static Runtime& ForInput();

  const Controls& controls() const { return controls_; }

  // The page inputs share: opening one costs more than most inputs, so it
  // stays open from input to input (see Session::EndInput). Opened on first
  // use and after CloseSharedPage.
  Session& Page();
  // Closes the shared page (Session::CloseAndCheck) and returns what its
  // responses said since the last Drain; the next Page() opens a new one.
  std::vector<picojson::object> CloseSharedPage();

  XW_Instance OpenPage();
  // Returns once the library's destroyed callback has returned; from then on
  // a post to the page is a finding.
  void ClosePage(XW_Instance page);

  std::string SendSync(XW_Instance page, const std::string& message);
  void SendAsync(XW_Instance page, const std::string& message);

  // Everything posted to the page so far, in order; the page's queue is
  // emptied. With a wait, waits up to that long for a first post.
  std::vector<std::string> TakePosts(XW_Instance page, int wait_ms = 0);

 private:
  Runtime();
  void ResetSimulator();

  XW_Extension extension_ = 0;
  Controls controls_;
  Session* page_ = nullptr;  // the shared page; never destroyed (see Get)
};

// The bookkeeping of one page between its open and its close: async calls
// queued, posts taken, signal watch ids the page registered.
class Session {
 public:
  explicit Session(Runtime& runtime);
  ~Session();  // closes the page (CloseAndCheck) unless done already
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  XW_Instance page() const { return page_; }

  // Sends a sync message and checks its reply. A reply {} counts the call as
  // queued under the "callbackId" the message carried.
  Answer Sync(const std::string& message);
  // Sends with handle_message; a response that may follow is allowed.
  void Async(const std::string& message);
  // A watch id the page may receive signal events for.
  void ExpectWatchId(double watch_id) { watch_ids_.insert(watch_id); }

  // Checks the posts that arrived so far; returns the async responses among
  // them (signal events are checked and dropped).
  std::vector<picojson::object> Drain();

  // Closes the page, then checks that every queued call was answered exactly
  // once before the close returned, and that nothing came after it.
  // Returns the responses that arrived since the last Drain.
  std::vector<picojson::object> CloseAndCheck();

  // Waits until every call of the page so far has ended: those answered {}
  // and those sent with handle_message alike (a call queued behind them on
  // the library's one worker is answered last). Returns the responses that
  // arrived since the last Drain.
  std::vector<picojson::object> Settle();

  // Ends an input on a page that stays open: the page's calls have settled,
  // so responses or events for them cannot come any more and are findings
  // from now on. The objects the input made are the target's to release.
  void EndInput();

 private:
  void Note(const std::string& post, std::vector<picojson::object>* responses);
  static double CallbackIdOf(const std::string& message, bool* found);

  Runtime& runtime_;
  XW_Instance page_;
  bool closed_ = false;
  std::multiset<double> queued_;    // callback ids of calls answered {}
  std::multiset<double> optional_;  // callback ids of handle_message calls
  std::set<double> watch_ids_;
};

}  // namespace qorfuzz

#endif  // QOR_FUZZ_FUZZ_RUNTIME_H_
