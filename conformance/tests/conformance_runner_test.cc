// The conformance runner, run as a platform team runs it: a separate process
// against the installed library, here with the simulator as the platform.
// Its JUnit report is parsed, and the simulator's state before and after the
// run is compared (written by the preloaded client library of
// misbehaving_client.cc, which also makes the library misbehave on demand).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/loaded_library.h"
#include "support/test_paths.h"

// The test's own environment is copied, filtered, into the runner's.
extern char** environ;

namespace {

// Unset and empty variables both give "", so SetUp's checks treat them alike.
std::string Env(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? value : "";
}

// A missing or unreadable file yields "", so a run that wrote no report parses as unparsed and a
// missing state file compares as empty.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// ---- a small reader of the JUnit report ----

struct TestCase {
  std::string group;  // classname without "qor-conformance."
  std::string name;
  std::string outcome = "pass";  // "pass", "failure" or "skipped"
  std::string message;
};

// `parsed` is true only for a complete report; the other fields may be partly filled even when it
// is false.
struct Report {
  bool parsed = false;
  std::map<std::string, std::string> properties;
  std::map<std::string, std::string> suite;  // attributes of the test suite
  std::vector<TestCase> cases;

  // Returns the first case matching both group and name, or null.
  const TestCase* Find(const std::string& group, const std::string& name) const {
    for (const TestCase& c : cases) {
      if (c.group == group && c.name == name) return &c;
    }
    return nullptr;
  }
  size_t Count(const std::string& outcome) const {
    return std::count_if(cases.begin(), cases.end(),
                         [&](const TestCase& c) { return c.outcome == outcome; });
  }
};

// Scans left to right without rescanning the output, so "&amp;lt;" becomes "&lt;", not "<".
// Unknown entities such as "&#10;" are copied unchanged.
std::string Unescaped(const std::string& text) {
  static const std::pair<const char*, char> kEntities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& entity : kEntities) {
      size_t size = strlen(entity.first);
      if (text.compare(i, size, entity.first) == 0) {
        out += entity.second;
        i += size;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

// The element's name and attributes of one tag's text ("name a=\"v\" ...").
std::map<std::string, std::string> Attributes(const std::string& tag, std::string* element) {
  std::map<std::string, std::string> attributes;
  // The element name is the text before the first space or slash: "testcase classname=\"a\"
  // name=\"b\"/" gives "testcase".
  size_t at = tag.find_first_of(" /");
  *element = tag.substr(0, at);
  // Each attribute is found by its `="`, its name being the text after the last space before that.
  // In `property name="x" value="1"` this yields name→x, then value→1. Quotes inside values are
  // escaped as &quot;, so the next `"` ends the value.
  while (at != std::string::npos && at < tag.size()) {
    size_t equals = tag.find("=\"", at);
    if (equals == std::string::npos) break;
    size_t name_start = tag.find_last_of(' ', equals) + 1;
    size_t value_end = tag.find('"', equals + 2);
    if (value_end == std::string::npos) break;
    attributes[tag.substr(name_start, equals - name_start)] =
        Unescaped(tag.substr(equals + 2, value_end - equals - 2));
    at = value_end + 1;
  }
  return attributes;
}

// A single pass over tags that tracks only the testcase last opened. A failure or skipped tag
// marks that case. A self-closing testcase opens none, so a later failure is not pinned on it.
Report ParseJUnit(const std::string& xml) {
  Report report;
  size_t at = 0;
  TestCase* open_case = nullptr;
  int suites = 0;
  while ((at = xml.find('<', at)) != std::string::npos) {
    size_t end = xml.find('>', at);
    if (end == std::string::npos) return report;
    std::string tag = xml.substr(at + 1, end - at - 1);
    at = end + 1;
    // Skips empty "<>" tags and declarations such as "<?xml ...?>".
    if (tag.empty() || tag[0] == '?') continue;
    std::string element;
    std::map<std::string, std::string> attributes = Attributes(tag, &element);
    if (element == "testsuite") {
      report.suite = attributes;
      ++suites;
    } else if (element == "property") {
      report.properties[attributes["name"]] = attributes["value"];
    } else if (element == "testcase") {
      TestCase c;
      const std::string prefix = "qor-conformance.";
      std::string classname = attributes["classname"];
      // A case outside the runner's classname prefix stops parsing and leaves `parsed` false.
      if (classname.compare(0, prefix.size(), prefix) != 0) return report;
      c.group = classname.substr(prefix.size());
      c.name = attributes["name"];
      report.cases.push_back(c);
      open_case = tag.back() == '/' ? nullptr : &report.cases.back();
    } else if ((element == "failure" || element == "skipped") && open_case != nullptr) {
      open_case->outcome = element;
      open_case->message = attributes["message"];
    } else if (element == "/testcase") {
      open_case = nullptr;
    }
  }
  // Requires exactly one testsuite and the closing testsuites tag, so a report cut short by a
  // killed runner fails the tests' ASSERTs.
  report.parsed = suites == 1 && xml.find("</testsuites>") != std::string::npos;
  return report;
}

// ---- running the runner ----

struct RunResult {
  // Stays -1 if the spawn fails. A run ended by a signal gives 1000 plus the signal number, e.g.
  // 1009 for SIGKILL, which is outside the 0–255 range of exit codes.
  int exit_code = -1;
  std::string output;
  Report report;
  std::string before;  // the simulator's state at load and at exit
  std::string after;
};

class ConformanceRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runner_ = Env("QOR_CONFORMANCE_RUNNER");
    faults_ = Env("QOR_CONFORMANCE_FAULTS");
    ASSERT_FALSE(runner_.empty()) << "QOR_CONFORMANCE_RUNNER names no runner";
    ASSERT_FALSE(faults_.empty()) << "QOR_CONFORMANCE_FAULTS names no library";
    // mkdtemp replaces the XXXXXX in place, so `folder` then holds the real name.
    char folder[] = "/tmp/qor-conformance-test.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    folder_ = folder;
  }
  // Only the four files a run can leave are removed; rmdir's result is not checked.
  void TearDown() override {
    for (const char* file : {"/out", "/report.xml", "/state.before", "/state.after"}) {
      unlink((folder_ + file).c_str());
    }
    rmdir(folder_.c_str());
  }

  // Runs the runner with `args`, the privilege granted unless `privileged`
  // is false, the misbehaviour named (or none).
  RunResult Run(std::vector<std::string> args, const std::string& misbehave = "",
                bool privileged = true) {
    RunResult result;
    std::string report = folder_ + "/report.xml", out = folder_ + "/out";
    // A report left by an earlier Run in the same test must not be read as this run's.
    unlink(report.c_str());
    // Run({"--read-only"}) executes: runner --library <library> --junit <folder>/report.xml
    // --read-only.
    args.insert(args.begin(), {runner_, "--library", qortest::LibraryPath(), "--junit", report});
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      std::string text = *entry;
      // Variables this method sets itself are dropped from the inherited set, so each appears once
      // with this run's value, and an inherited privilege cannot leak into an unprivileged run.
      if (text.rfind("QOR_APP_PRIVILEGES=", 0) == 0 || text.rfind("LD_PRELOAD=", 0) == 0 ||
          text.rfind("QOR_MISBEHAVE=", 0) == 0 || text.rfind("ASAN_OPTIONS=", 0) == 0) {
        continue;
      }
      env.push_back(text);
    }
    if (privileged) env.push_back(std::string("QOR_APP_PRIVILEGES=") + qortest::kPrivilege);
    env.push_back("LD_PRELOAD=" + faults_);
    // Always set, empty when no misbehaviour is asked for.
    env.push_back("QOR_MISBEHAVE=" + misbehave);
    // A prefix: the files read back below add ".before" and ".after" to it.
    env.push_back("QOR_STATE_FILE=" + folder_ + "/state");
    env.push_back("QOR_LOG_LEVEL=silent");
    // A preloaded library comes before the sanitizer's runtime; that is intended here.
    env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    std::vector<char*> argv, envp;
    // The pointers point into `args` and `env`, which stay alive and unchanged until posix_spawn
    // has returned.
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    for (std::string& entry : env) envp.push_back(&entry[0]);
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Stdout is opened on `out` first, then stderr is duplicated onto it, so both streams land in
    // one file in write order.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, runner_.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(0, spawned) << "cannot start " << runner_;
    if (spawned != 0) return result;
    int status = 0;
    // Blocks until the runner ends, with no time limit.
    waitpid(pid, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    result.output = ReadFile(out);
    result.report = ParseJUnit(ReadFile(report));
    result.before = ReadFile(folder_ + "/state.before");
    result.after = ReadFile(folder_ + "/state.after");
    return result;
  }

  std::string runner_;
  std::string faults_;
  std::string folder_;
};

// The state part of a state file (the first line), and its count of calls
// that change the set.
std::string StateOf(const std::string& file) { return file.substr(0, file.find('\n')); }
std::string ChangingCalls(const std::string& file) {
  size_t at = file.find("changing calls ");
  // 15 is the length of "changing calls ". "…\nchanging calls 7\n" gives "7", and a file without
  // that text gives "". Without a trailing newline, the count runs to the end of the file.
  return at == std::string::npos ? "" : file.substr(at + 15, file.find('\n', at) - at - 15);
}

// The full run expects at least one case in each of these groups.
const char* const kGroups[] = {"api",      "services",  "criteria",   "navigation",
                               "controls", "lifecycle", "robustness", "contract"};

TEST_F(ConformanceRunnerTest, ImportsNoControlOfTheSimulatorOrThePlatformStandIns) {
  std::vector<std::string> imported = qortest::ImportedSymbols(runner_);
  // The reader sees what the runner does import, so an empty match means something.
  EXPECT_NE(std::find(imported.begin(), imported.end(), "QORM_HString_Create"), imported.end());
  EXPECT_NE(std::find(imported.begin(), imported.end(), "system_info_get_custom_string"),
            imported.end());
  for (const std::string& name : imported) {
    // rfind(prefix, 0) == 0 tests whether the name starts with the prefix, so no imported name may
    // begin with either one.
    EXPECT_NE(0u, name.rfind("QORSim_", 0)) << name;
    EXPECT_NE(0u, name.rfind("PlatformSim_", 0)) << name;
  }
}

TEST_F(ConformanceRunnerTest, EveryGroupPassesOnTheSimulatorAndTheSetIsLeftAsFound) {
  RunResult run = Run({"--second-pipeline", "1/1"});
  ASSERT_EQ(0, run.exit_code) << run.output;
  ASSERT_TRUE(run.report.parsed) << run.output;
  EXPECT_EQ("0", run.report.suite["failures"]);
  // The suite's own count must match the cases parsed, which catches cases the reader missed.
  EXPECT_EQ(std::to_string(run.report.cases.size()), run.report.suite["tests"]);
  EXPECT_EQ(0u, run.report.Count("failure"));
  EXPECT_EQ(0u, run.report.Count("skipped")) << run.output;
  for (const char* group : kGroups) {
    size_t in_group = std::count_if(run.report.cases.begin(), run.report.cases.end(),
                                    [&](const TestCase& c) { return c.group == group; });
    EXPECT_GE(in_group, 1u) << group;
  }
  // One line per check for people, agreeing with the report.
  for (const TestCase& c : run.report.cases) {
    // Two spaces follow the outcome word in the runner's output lines.
    EXPECT_NE(std::string::npos, run.output.find("PASS  " + c.group + "." + c.name)) << c.name;
  }
  EXPECT_EQ("1.2", run.report.properties["library.version"]);
  EXPECT_EQ("TV", run.report.properties["product.type"]);
  EXPECT_GT(atoi(run.report.properties["service.count"].c_str()), 0)
      << run.report.properties["service.count"];
  EXPECT_FALSE(run.report.properties["tv.mode"].empty());
  // It changed the set, and put everything back.
  EXPECT_NE("0", ChangingCalls(run.after));
  // The set was changed at least once (more than 0 changing calls), yet the first state line is
  // identical before and after.
  EXPECT_EQ(StateOf(run.before), StateOf(run.after));
}

TEST_F(ConformanceRunnerTest, ReadOnlyChangesNothingAndSaysWhatItSkipped) {
  RunResult run = Run({"--read-only"});
  ASSERT_EQ(0, run.exit_code) << run.output;
  ASSERT_TRUE(run.report.parsed);
  // Read-only must make no changing call at all, not merely restore the state.
  EXPECT_EQ("0", ChangingCalls(run.after)) << run.output;
  EXPECT_EQ(StateOf(run.before), StateOf(run.after));
  const TestCase* tune = run.report.Find("navigation", "tune");
  ASSERT_NE(nullptr, tune);
  EXPECT_EQ("skipped", tune->outcome);
  EXPECT_EQ("read-only mode", tune->message);
  EXPECT_EQ("pass", run.report.Find("services", "data_types")->outcome);
}

TEST_F(ConformanceRunnerTest, RefusedPrivilegeIsOneLineAtStartAndTheContractStillRuns) {
  // Without the privilege the run still exits 0: the contract checks pass and every other check is
  // skipped.
  RunResult run = Run({}, "", /*privileged=*/false);
  ASSERT_EQ(0, run.exit_code) << run.output;
  std::string first = run.output.substr(0, run.output.find('\n'));
  EXPECT_NE(std::string::npos, first.find("privilege")) << first;
  EXPECT_NE(std::string::npos, first.find("web conformance app")) << first;
  ASSERT_TRUE(run.report.parsed);
  EXPECT_EQ("unavailable", run.report.properties["library.version"]);
  size_t contract = 0;
  for (const TestCase& c : run.report.cases) {
    if (c.group == "contract") {
      EXPECT_EQ("pass", c.outcome) << c.name << ": " << c.message;
      ++contract;
    } else {
      EXPECT_EQ("skipped", c.outcome) << c.group << "." << c.name;
    }
  }
  EXPECT_GE(contract, 5u);
}

TEST_F(ConformanceRunnerTest, ContractAloneRunsOnlyTheContractGroup) {
  RunResult run = Run({"--contract"});
  ASSERT_EQ(0, run.exit_code) << run.output;
  ASSERT_TRUE(run.report.parsed);
  ASSERT_FALSE(run.report.cases.empty());
  for (const TestCase& c : run.report.cases) {
    EXPECT_EQ("contract", c.group);
    EXPECT_EQ("pass", c.outcome) << c.name << ": " << c.message;
  }
}

// `name` is passed as QOR_MISBEHAVE and `option` as the --group argument.
struct Misbehaviour {
  const char* name;
  const char* group;  // the check that must catch it
  const char* check;
  const char* option;  // the groups run
};

class MisbehavingLibraryTest : public ConformanceRunnerTest,
                               public ::testing::WithParamInterface<Misbehaviour> {};

TEST_P(MisbehavingLibraryTest, TheRunFailsNamingTheCheckThatCaughtIt) {
  const Misbehaviour& m = GetParam();
  RunResult run = Run({"--group", m.option}, m.name);
  // Exit code 1 marks a run with a failed check, unlike the 2 and 3 of bad options and a missing
  // library.
  EXPECT_EQ(1, run.exit_code) << run.output;
  ASSERT_TRUE(run.report.parsed) << run.output;
  const TestCase* caught = run.report.Find(m.group, m.check);
  ASSERT_NE(nullptr, caught) << run.output;
  EXPECT_EQ("failure", caught->outcome) << run.output;
  EXPECT_NE(std::string::npos,
            run.output.find(std::string("FAIL  ") + m.group + "." + m.check + ": "))
      << run.output;
  // Whatever failed, what the run changed is back.
  EXPECT_EQ(StateOf(run.before), StateOf(run.after));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MisbehavingLibraryTest,
    ::testing::Values(Misbehaviour{"window-noop", "controls", "video_window", "controls"},
                      Misbehaviour{"lock-noop", "controls", "child_unlock", "controls"},
                      Misbehaviour{"tune-wrong-service", "navigation", "tune", "navigation"},
                      Misbehaviour{"next-is-previous", "navigation", "next_previous_inverse",
                                   "navigation"},
                      Misbehaviour{"name-wrong", "services", "names_agree", "services"},
                      Misbehaviour{"error-name-null", "contract", "error_names", "contract"}),
    [](const ::testing::TestParamInfo<Misbehaviour>& info) {
      // "window-noop" becomes the test name "window_noop", since gtest parameter names may hold
      // only letters, digits and underscores.
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

TEST_F(ConformanceRunnerTest, AnInterruptedRunRestoresWhatItChangedAndSaysSo) {
  RunResult run = Run({"--group", "controls"}, "interrupt-on-window");
  // 130 is 128 plus SIGINT's number 2. The check in progress is reported as skipped, later checks
  // are absent, and the changes made so far are undone.
  EXPECT_EQ(130, run.exit_code) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("interrupted")) << run.output;
  ASSERT_TRUE(run.report.parsed) << run.output;
  const TestCase* window = run.report.Find("controls", "video_window");
  ASSERT_NE(nullptr, window);
  EXPECT_EQ("skipped", window->outcome);
  // The run stopped there: no later check ran.
  EXPECT_EQ(nullptr, run.report.Find("controls", "child_unlock"));
  EXPECT_NE("0", ChangingCalls(run.after));
  EXPECT_EQ(StateOf(run.before), StateOf(run.after));
}

TEST_F(ConformanceRunnerTest, ChecksNotStartedWithinTheBudgetAreSkippedWithTheReason) {
  // Every list takes 1.2 s, so the facts gathered at the start spend the budget.
  RunResult run = Run({"--budget", "1", "--group", "api,services"}, "slow-list");
  EXPECT_EQ(0, run.exit_code) << run.output;
  ASSERT_TRUE(run.report.parsed) << run.output;
  ASSERT_FALSE(run.report.cases.empty());
  for (const TestCase& c : run.report.cases) {
    EXPECT_EQ("skipped", c.outcome) << c.name;
    EXPECT_EQ("time budget of 1 s spent", c.message) << c.name;
  }
}

TEST_F(ConformanceRunnerTest, BadOptionsAndAMissingLibraryHaveTheirExitCodes) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
  };
  // Options the runner cannot parse exit with 2, and a library that cannot be loaded exits with 3.
  // Each case is a separate run reusing the same folder.
  const Case cases[] = {
      {{"--group", "nope"}, 2},
      {{"--budget", "soon"}, 2},
      {{"--pipeline", "1-0"}, 2},
      {{"--timeout-ms"}, 2},
      {{"--library", "/nonexistent/libkelmiro_qor.so"}, 3},
  };
  for (const Case& c : cases) {
    RunResult run = Run(c.args);
    EXPECT_EQ(c.exit_code, run.exit_code) << c.args[0] << "\n" << run.output;
  }
}

}  // namespace
