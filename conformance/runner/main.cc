// qor-conformance: checks libkelmiro_qor.so on a television against the
// platform's own libraries. See docs/conformance.md.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <string>

#include "kit.h"
#include "product.h"
#include "session.h"

namespace conformance {
namespace {

// Printed to stdout for --help and appended to the error on stderr after a bad option. The exit
// codes it lists are the values Run returns.
const char kUsage[] =
    "usage: qor-conformance [options]\n"
    "Checks libkelmiro_qor.so end to end against the libraries installed on this set,\n"
    "and the TV-service client library's contract. Restores what it changes.\n"
    "\n"
    "  --library PATH         the library to check (default: $QOR_LIBRARY_PATH, else\n"
    "                         ../lib/ beside this program, else the installed extension)\n"
    "  --group NAME[,NAME]    run only these groups (repeatable); --list shows them\n"
    "  --contract             run only the contract group (the client library alone)\n"
    "  --read-only            change nothing on the set: checks that would are skipped\n"
    "  --budget SECONDS       checks not started within this time are skipped\n"
    "  --junit FILE           write a JUnit XML report with the device facts\n"
    "  --pipeline P/S         the pipeline to use (profile type / screen id; default 1/0)\n"
    "  --second-pipeline P/S  a second pipeline of this set, for the checks that need one\n"
    "  --max-services N       services examined by the per-service checks (default: all)\n"
    "  --timeout-ms N         how long an answer or a signal may take (default 5000)\n"
    "  --list                 list the groups and checks, run nothing\n"
    "  --help                 this text\n"
    "\n"
    "Exit codes: 0 every check passed or was skipped, 1 a check failed, 2 bad options,\n"
    "3 the library could not be loaded, 4 a state could not be restored, 130 interrupted.\n";

// Reads "P/S" into a pipeline. The trailing %c makes sscanf count 3 when anything follows the
// second number, so "1/0" is accepted while "1/0x" (count 3) and "1" (count 1) are refused.
bool ParsePipeline(const std::string& text, PipelineId* pipeline) {
  unsigned long profile = 0, screen = 0;
  char extra = 0;
  if (sscanf(text.c_str(), "%lu/%lu%c", &profile, &screen, &extra) != 2) return false;
  // Bounds are checked before the narrowing casts, so a screen of 70000 is refused. The pipeline
  // is written only once both parts pass, so a refused value leaves the earlier one in place.
  if (profile > UINT32_MAX || screen > UINT16_MAX) return false;
  pipeline->profile_type = static_cast<uint32_t>(profile);
  pipeline->screen_id = static_cast<uint16_t>(screen);
  return true;
}

// strtod must consume the whole text, so "5s" fails. The range test is negated so that NaN, for
// which every comparison is false, is refused as well.
bool ParseNumber(const std::string& text, double min, double max, double* out) {
  char* end = nullptr;
  double value = strtod(text.c_str(), &end);
  if (text.empty() || end == nullptr || *end != '\0' || !(value >= min && value <= max)) {
    return false;
  }
  *out = value;
  return true;
}

// Answers an exit code when the program should end now (help, list, errors).
int ParseOptions(int argc, char** argv, Options* options, bool* list) {
  // The known-group set lets --group names be checked before anything loads. The -1 at the end
  // means "keep going", since Run treats any value of zero or above as the exit code.
  std::set<std::string> known(GroupOrder().begin(), GroupOrder().end());
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Consumes the next argument as the option's value and advances i past it. With none left it
    // answers false, and the option falls through to the final else as a bad option.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string text;
    double number = 0;
    if (arg == "--help" || arg == "-h") {
      fputs(kUsage, stdout);
      return kExitPassed;
    } else if (arg == "--list") {
      *list = true;
    } else if (arg == "--read-only") {
      options->read_only = true;
    } else if (arg == "--contract") {
      // Adds to the same list as --group, so "--contract --group api" runs both groups.
      options->groups.push_back("contract");
    } else if (arg == "--library" && value(&text)) {
      options->library = text;
    } else if (arg == "--junit" && value(&text)) {
      options->junit_path = text;
    } else if (arg == "--group" && value(&text)) {
      // Splits on commas: "api,services" gives "api" then "services". A doubled or trailing comma
      // yields an empty name, which must pass the same known-group test as any other.
      size_t start = 0;
      while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string name = text.substr(start, comma == std::string::npos ? comma : comma - start);
        if (known.count(name) == 0) {
          fprintf(stderr, "qor-conformance: unknown group '%s' (--list shows them)\n",
                  name.c_str());
          return kExitUsage;
        }
        options->groups.push_back(name);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else if (arg == "--budget" && value(&text) && ParseNumber(text, 1, 1e6, &number)) {
      options->budget_seconds = number;
    } else if (arg == "--max-services" && value(&text) && ParseNumber(text, 1, 1e7, &number)) {
      options->max_services = static_cast<size_t>(number);
    } else if (arg == "--timeout-ms" && value(&text) && ParseNumber(text, 10, 6e5, &number)) {
      options->timeout_ms = static_cast<int>(number);
    } else if (arg == "--pipeline" && value(&text) && ParsePipeline(text, &options->pipeline)) {
    } else if (arg == "--second-pipeline" && value(&text) &&
               ParsePipeline(text, &options->second_pipeline)) {
      options->has_second_pipeline = true;
    } else {
      fprintf(stderr, "qor-conformance: bad option or value: %s\n%s", argv[i], kUsage);
      return kExitUsage;
    }
  }
  return -1;
}

// Answers the folder of the running executable, read through /proc/self/exe, or "." when it cannot
// be read. readlink does not terminate its output, hence the byte held back and the explicit
// terminator: "/a/b/prog" yields "/a/b".
std::string ProgramFolder() {
  char path[PATH_MAX];
  ssize_t size = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (size <= 0) return ".";
  path[size] = '\0';
  std::string text(path);
  size_t slash = text.rfind('/');
  return slash == std::string::npos ? "." : text.substr(0, slash);
}

bool Exists(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

// Order: --library, then a non-empty QOR_LIBRARY_PATH, then the first readable file of ../lib
// beside the program and the extension path. When neither is readable the extension path is still
// answered, so the load error names a concrete file.
std::string FindLibrary(const Options& options) {
  if (!options.library.empty()) return options.library;
  const char* env = getenv("QOR_LIBRARY_PATH");
  if (env != nullptr && *env != '\0') return env;
  std::string here = ProgramFolder();
  for (const std::string& candidate :
       {here + "/../lib/libkelmiro_qor.so", here + "/" QOR_CONFORMANCE_TO_EXTENSION}) {
    if (Exists(candidate)) return candidate;
  }
  return here + "/" QOR_CONFORMANCE_TO_EXTENSION;
}

// A pass shows the check's note in parentheses when there is one; a fail or skip shows its
// message. The flush puts each line out as its check ends, even when stdout is a pipe.
void PrintLine(const CheckOutcome& outcome, const std::string& note) {
  std::string id = outcome.group + "." + outcome.name;
  switch (outcome.kind) {
    case CheckOutcome::kPass:
      printf("PASS  %s%s\n", id.c_str(), note.empty() ? "" : ("  (" + note + ")").c_str());
      break;
    case CheckOutcome::kFail:
      printf("FAIL  %s: %s\n", id.c_str(), outcome.message.c_str());
      break;
    case CheckOutcome::kSkip:
      printf("SKIP  %s: %s\n", id.c_str(), outcome.message.c_str());
      break;
  }
  fflush(stdout);
}

int Run(int argc, char** argv) {
  Options options;
  bool list = false;
  int early = ParseOptions(argc, argv, &options, &list);
  if (early >= 0) return early;

  std::vector<const CheckInfo*> selected;
  // Selection follows GroupOrder, not the order of the options, and visits each group once, so
  // "--group api,api" still runs each api check once.
  for (const std::string& group : GroupOrder()) {
    bool wanted = options.groups.empty() || std::find(options.groups.begin(), options.groups.end(),
                                                      group) != options.groups.end();
    if (!wanted) continue;
    for (const CheckInfo& check : Registry()) {
      if (check.group == group) selected.push_back(&check);
    }
  }
  // Listing returns before any library is loaded, so it needs none.
  if (list) {
    for (const CheckInfo* check : selected) {
      printf("%s.%s%s%s%s%s\n", check->group.c_str(), check->name.c_str(),
             check->changes_state ? "  [changes the set, restored]" : "",
             check->needs_product ? "" : "  [client library only]",
             check->relied_on_by.empty() ? "" : "  relied on by ", check->relied_on_by.c_str());
    }
    return kExitPassed;
  }

  // The clock starts before the library loads, so the time budget also counts loading and fact
  // gathering.
  InstallInterruptHandler();
  auto started = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };

  std::string library = FindLibrary(options);
  std::unique_ptr<Session> session;
  try {
    session = OpenSession(options, library);
  } catch (const std::exception& e) {
    fprintf(stderr, "qor-conformance: cannot load %s: %s\n", library.c_str(), e.what());
    return kExitCannotRun;
  }
  // GatherFacts also sets session->product_usable, which the loop below reads to skip the checks
  // that need the product.
  Facts facts = GatherFacts(*session, library);
  if (!session->product_usable) {
    printf("qor-conformance: %s\n", session->product_unusable_reason.c_str());
  }
  printf("qor-conformance: %s\n", DescribeFacts(facts).c_str());
  fflush(stdout);

  std::vector<CheckOutcome> outcomes;
  bool not_restored = false;
  bool interrupted = false;
  for (const CheckInfo* check : selected) {
    // An interrupt noticed between checks ends the run without recording the checks not yet
    // started.
    if (InterruptRequested()) {
      interrupted = true;
      break;
    }
    CheckOutcome outcome;
    outcome.group = check->group;
    outcome.name = check->name;
    auto check_started = std::chrono::steady_clock::now();
    // A fresh Context per check means the restores a check registers run at its own end, before
    // the next check changes anything.
    Context context(options, session.get());
    try {
      // The skip tests sit inside the try beside the run itself, so whatever they raise is sorted
      // by the same catches. They are tested in the order budget, read-only, product. A budget of
      // zero or below disables the time test.
      if (options.budget_seconds > 0 && elapsed() > options.budget_seconds) {
        context.Skip("time budget of " + std::to_string(static_cast<long>(options.budget_seconds)) +
                     " s spent");
      }
      if (check->changes_state && options.read_only) context.Skip("read-only mode");
      if (check->needs_product && !session->product_usable) {
        context.Skip("the product answers this program no command (see the first line)");
      }
      check->run(context);
      outcome.kind = CheckOutcome::kPass;
    } catch (const CheckFailed& e) {
      outcome.kind = CheckOutcome::kFail;
      outcome.message = e.what();
    } catch (const CheckSkipped& e) {
      outcome.kind = CheckOutcome::kSkip;
      outcome.message = e.what();
    } catch (const Interrupted&) {
      outcome.kind = CheckOutcome::kSkip;
      outcome.message = "interrupted";
      interrupted = true;
    } catch (const std::exception& e) {
      outcome.kind = CheckOutcome::kFail;
      outcome.message = std::string("unexpected error: ") + e.what();
    }
    // Restores run after every outcome, skips and interrupts included. Any restore problem turns
    // the outcome into a fail and marks the run unrestored: a fail "x" with problems "a" and "b"
    // reads "x; NOT RESTORED: a; b".
    std::vector<std::string> problems = context.RunRestores();
    if (!problems.empty()) {
      not_restored = true;
      outcome.kind = CheckOutcome::kFail;
      std::string joined;
      for (const std::string& problem : problems) joined += (joined.empty() ? "" : "; ") + problem;
      outcome.message =
          (outcome.message.empty() ? "" : outcome.message + "; ") + "NOT RESTORED: " + joined;
    }
    if (outcome.kind == CheckOutcome::kFail && !check->relied_on_by.empty()) {
      outcome.message += " [relied on by " + check->relied_on_by + "]";
    }
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - check_started).count();
    outcomes.push_back(outcome);
    PrintLine(outcome, context.note());
    if (interrupted) break;
  }

  size_t passed = 0, failed = 0, skipped = 0;
  for (const CheckOutcome& outcome : outcomes) {
    if (outcome.kind == CheckOutcome::kPass) ++passed;
    if (outcome.kind == CheckOutcome::kFail) ++failed;
    if (outcome.kind == CheckOutcome::kSkip) ++skipped;
  }
  double seconds = elapsed();
  printf("qor-conformance: %zu passed, %zu failed, %zu skipped in %.1f s%s\n", passed, failed,
         skipped, seconds, interrupted ? " (interrupted; what was changed is restored)" : "");
  // The report is written even after a failure or an interrupt. A write error changes the exit
  // code only when the run would otherwise end with 0, so it never hides a failure, an interrupt
  // or an unrestored state.
  if (!options.junit_path.empty()) {
    std::ofstream file(options.junit_path, std::ios::binary | std::ios::trunc);
    file << JUnitXml(outcomes, facts, seconds);
    if (!file.good()) {
      fprintf(stderr, "qor-conformance: cannot write %s\n", options.junit_path.c_str());
      if (failed == 0 && !interrupted && !not_restored) return kExitCannotRun;
    }
  }
  // Precedence: an unrestored state (4) outranks an interrupt (130), which outranks a failed check
  // (1).
  if (not_restored) return kExitNotRestored;
  if (interrupted) return kExitInterrupted;
  return failed > 0 ? kExitFailed : kExitPassed;
}

}  // namespace
}  // namespace conformance

int main(int argc, char** argv) { return conformance::Run(argc, argv); }
