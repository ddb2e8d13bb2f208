// The conformance kit's frame: options, the check registry, what a check may
// do (require, skip, note, register a restore), and the run that executes the
// selected checks, prints one line per check and writes the JUnit report.
//
// A check is a plain function registered under a group. It throws to end
// itself (CheckFailed, CheckSkipped, Interrupted); whatever it changed on the
// set it registers as a restore step first, and the run undoes those steps in
// reverse order after the check, however it ended.
#ifndef QOR_CONFORMANCE_RUNNER_KIT_H_
#define QOR_CONFORMANCE_RUNNER_KIT_H_

#include <stdint.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace conformance {

struct PipelineId {
  uint32_t profile_type = 1;
  uint16_t screen_id = 0;
};

struct Options {
  std::string library;              // libkelmiro_qor.so to test; empty: found by Run
  std::vector<std::string> groups;  // empty: every group
  double budget_seconds = 0;        // 0: no budget
  bool read_only = false;
  std::string junit_path;  // empty: no report file
  PipelineId pipeline;     // the pipeline the checks use
  bool has_second_pipeline = false;
  PipelineId second_pipeline;
  size_t max_services = 0;  // services examined by the per-service checks; 0: all
  int timeout_ms = 5000;    // how long an answer or an event may take
};

// Exit codes of the program (docs/conformance.md lists them).
enum ExitCode {
  kExitPassed = 0,
  kExitFailed = 1,
  kExitUsage = 2,
  kExitCannotRun = 3,
  kExitNotRestored = 4,
  kExitInterrupted = 130,
};

struct CheckFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct CheckSkipped : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// SIGINT arrived; the check stops where it waits, its restores still run.
struct Interrupted : std::runtime_error {
  Interrupted() : std::runtime_error("interrupted") {}
};

class Context;
class Session;

struct CheckInfo {
  std::string group;
  std::string name;
  // Whether the check changes the set (it is skipped in read-only mode).
  bool changes_state = false;
  // Whether it goes through the product (skipped when the privilege is
  // refused); the contract group calls the client library directly.
  bool needs_product = true;
  std::function<void(Context&)> run;
  // The product code that relies on the behaviour checked (contract group).
  std::string relied_on_by;
};

// Registers a check at start-up: static Registration objects in the files of
// the groups. Checks run in registration order within a group.
std::vector<CheckInfo>& Registry();
struct Registration {
  Registration(std::string group, std::string name, bool changes_state, bool needs_product,
               std::function<void(Context&)> run, std::string relied_on_by = "") {
    Registry().push_back(CheckInfo{std::move(group), std::move(name), changes_state, needs_product,
                                   std::move(run), std::move(relied_on_by)});
  }
};

// The groups in the order they run.
const std::vector<std::string>& GroupOrder();

// SIGINT handling: Install once; Interrupted() turns true at the first SIGINT.
void InstallInterruptHandler();
bool InterruptRequested();

class Context {
 public:
  Context(const Options& options, Session* session) : options_(options), session_(session) {}

  const Options& options() const { return options_; }
  Session& session() { return *session_; }

  // Throws CheckFailed with `message` unless `condition` holds.
  void Require(bool condition, const std::string& message) {
    if (!condition) throw CheckFailed(message);
  }
  [[noreturn]] void Fail(const std::string& message) { throw CheckFailed(message); }
  [[noreturn]] void Skip(const std::string& reason) { throw CheckSkipped(reason); }
  // Throws Interrupted when SIGINT arrived (and no restore is running).
  void StopIfInterrupted() const;

  // Detail shown after a passed check ("52 services, 3120 values").
  void Note(const std::string& text) { note_ = text; }
  const std::string& note() const { return note_; }

  // A step that puts back what the check is about to change. `undo` answers
  // an empty text when the state is back, else what is wrong. Steps run in
  // reverse order after the check, also when it failed or was interrupted.
  void OnRestore(const std::string& what, std::function<std::string()> undo) {
    restores_.push_back({what, std::move(undo)});
  }
  // Runs the restore steps (last first); answers the problems, one per line.
  std::vector<std::string> RunRestores();

 private:
  struct Restore {
    std::string what;
    std::function<std::string()> undo;
  };
  const Options& options_;
  Session* session_;
  std::string note_;
  std::vector<Restore> restores_;
};

// Set while restore steps run: waits then ignore a SIGINT.
bool Restoring();

// Facts of the device, in the report's properties (name -> value).
using Facts = std::vector<std::pair<std::string, std::string>>;

struct CheckOutcome {
  std::string group;
  std::string name;
  enum Kind { kPass, kFail, kSkip } kind = kPass;
  std::string message;
  double seconds = 0;
};

// The JUnit report: one test suite, a test case per check (classname
// "qor-conformance.<group>"), the facts as properties.
std::string JUnitXml(const std::vector<CheckOutcome>& outcomes, const Facts& facts, double seconds);

}  // namespace conformance

#endif  // QOR_CONFORMANCE_RUNNER_KIT_H_
