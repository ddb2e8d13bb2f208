#include "support/bench_support.h"

#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "qor/qor_privilege.h"
#include "runtime/runtime.h"

namespace qorbench {

namespace {

constexpr const char* kPrivilege = QOR_PRIVILEGE;

// stderr is flushed by hand because _exit runs no atexit handlers or static destructors and
// flushes no stdio buffers.
[[noreturn]] void Fail(const std::string& message) {
  fprintf(stderr, "bench: %s\n", message.c_str());
  fflush(stderr);
  _exit(2);
}

// Counts what the instances post and hands it to the hook, on the posting
// thread.
class CountingSink : public webrt::MessageSink {
 public:
  void Deliver(XW_Instance instance, const char* message) override {
    // Relaxed, since the count is only read as a total and orders no other data.
    posts.fetch_add(1, std::memory_order_relaxed);
    // The acquire loads pair with the release stores in SetPostHook.
    PostHook hook_now = hook.load(std::memory_order_acquire);
    if (hook_now != nullptr) hook_now(instance, message, user.load(std::memory_order_acquire));
  }

  std::atomic<PostHook> hook{nullptr};
  std::atomic<void*> user{nullptr};
  std::atomic<uint64_t> posts{0};
};

// Never destroyed: the worker may still post while the process exits.
const std::shared_ptr<CountingSink>& Sink() {
  // Heap-allocated and never freed, so no destructor runs at exit; every instance Open creates
  // shares this sink.
  static auto* sink = new std::shared_ptr<CountingSink>(std::make_shared<CountingSink>());
  return *sink;
}

XW_Extension g_extension = 0;  // set once, before any benchmark runs
// Overwritten by every SendSync, so a reference returned earlier shows the newest reply.
std::string g_reply;           // calling thread only

double TimeInNanoseconds(const benchmark::BenchmarkReporter::Run& run) {
  // The adjusted time is per iteration in the run's time_unit; dividing by the unit's multiplier
  // gives seconds. Example: 2.5 with kMillisecond gives 2.5 / 1e3 * 1e9 = 2.5e6 ns.
  return run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
}

double CpuTimeInNanoseconds(const benchmark::BenchmarkReporter::Run& run) {
  return run.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
}

// Keeps every repetition of every benchmark while the console shows them.
class CapturingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Aggregate rows (mean, median, stddev) and runs stopped by SkipWithError are left out, so
      // only plain repetitions are kept.
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      std::string name = run.run_name.function_name;
      // The key is built without a repetition suffix, so all repetitions of one benchmark gather
      // under one name.
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      Sample sample;
      sample.ns = TimeInNanoseconds(run);
      sample.cpu_ns = CpuTimeInNanoseconds(run);
      for (const auto& counter : run.counters) sample.counters[counter.first] = counter.second;
      samples_[name].push_back(std::move(sample));
    }
  }

  Results Collect() const {
    Results results;
    for (const auto& entry : samples_) {
      std::vector<Sample> sorted = entry.second;
      // Sorted by real time: front is the fastest, and size / 2 is the middle one. With 5
      // repetitions that is index 2; with an even count it is the upper of the two middle ones.
      std::sort(sorted.begin(), sorted.end(),
                [](const Sample& a, const Sample& b) { return a.ns < b.ns; });
      Result& result = results[entry.first];
      result.best_ns = sorted.front().ns;
      result.median_ns = sorted[sorted.size() / 2].ns;
      // Counters follow the repetition that is fastest in real time. best_cpu_ns is the minimum
      // over all repetitions and may come from another one.
      result.counters = sorted.front().counters;
      result.best_cpu_ns = sorted.front().cpu_ns;
      for (const Sample& sample : sorted) {
        result.best_cpu_ns = std::min(result.best_cpu_ns, sample.cpu_ns);
      }
    }
    return results;
  }

 private:
  struct Sample {
    double ns = 0;
    double cpu_ns = 0;
    std::map<std::string, double> counters;
  };
  std::map<std::string, std::vector<Sample>> samples_;
};

bool HasFlag(int argc, char** argv, const char* flag) {
  // A prefix match from argv[1], so "--benchmark_repetitions=3" counts and a value the user gave
  // is kept.
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], flag, strlen(flag)) == 0) return true;
  }
  return false;
}

}  // namespace

// --- Runtime -----------------------------------------------------------------

Runtime::Runtime() {
  const char* path = getenv("QOR_LIBRARY_PATH");
  // An empty variable counts as unset.
  if (path == nullptr || *path == '\0') path = QOR_BENCH_LIBRARY;
  try {
    webrt::Runtime& runtime = webrt::Runtime::Get();
    // A non-zero return from Initialize, or no instance callbacks, ends the process, because every
    // later call needs both.
    if (runtime.Initialize(webrt::Runtime::OpenLibrary(path), &g_extension) != 0) {
      Fail("XW_Initialize failed");
    }
    if (!runtime.Info(g_extension).instance_callbacks) {
      Fail("the library registered no instance callbacks");
    }
  } catch (const webrt::RuntimeError& e) {
    Fail(e.what());
  }
}

Runtime& Runtime::Get() {
  // The first call anywhere loads and initialises the library.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

XW_Instance Runtime::Open() {
  try {
    XW_Instance instance = webrt::Runtime::Get().CreateInstance(g_extension, Sink());
    if (webrt::Runtime::Get().InstanceData(instance) == nullptr) {
      Fail("the library bound no data to a new instance");
    }
    return instance;
  } catch (const webrt::RuntimeError& e) {
    Fail(e.what());
  }
}

// Like a runtime, posts end once the page is gone; the library still waits
// for its queued work inside the callback.
void Runtime::Close(XW_Instance instance) { webrt::Runtime::Get().DestroyInstance(instance); }

const std::string& Runtime::SendSync(XW_Instance instance, const char* message) {
  int replies = 0;
  try {
    replies = webrt::Runtime::Get().SendSyncMessage(instance, message, &g_reply);
  } catch (const webrt::RuntimeError& e) {
    Fail(e.what());
  }
  // Zero replies or more than one both end the process.
  if (replies != 1) Fail("a sync message was not answered exactly once");
  return g_reply;
}

void Runtime::SetPostHook(PostHook hook, void* user) {
  // user is stored before hook, so a thread that sees the new hook also sees at least this user.
  Sink()->user.store(user, std::memory_order_release);
  Sink()->hook.store(hook, std::memory_order_release);
}

uint64_t Runtime::posts() const { return Sink()->posts.load(std::memory_order_relaxed); }

// --- Helpers -----------------------------------------------------------------

void* FindSymbol(const char* name) {
  Runtime::Get();  // the stand-ins come with the library
  void* symbol = dlsym(RTLD_DEFAULT, name);
  if (symbol == nullptr) Fail(std::string("symbol not found: ") + name);
  return symbol;
}

void PrepareStandIns() {
  // Privileges are set first, then the system info and the simulator are put back to their
  // defaults.
  Symbol<void(const char*)>("PlatformSim_SetPrivileges")(kPrivilege);
  Symbol<void()>("PlatformSim_ResetSystemInfo")();
  Symbol<void()>("QORSim_Reset")();
}

double NumberAfter(const std::string& text, const char* key) {
  std::string pattern = std::string("\"") + key + "\":";
  size_t at = text.find(pattern);
  if (at == std::string::npos) Fail("no \"" + std::string(key) + "\" in " + text);
  // Parses from just after the colon. Example: key "result" in {"result":12,"status":"success"}
  // gives 12; text that is not a number there gives 0.
  return strtod(text.c_str() + at + pattern.size(), nullptr);
}

std::string SendOk(XW_Instance instance, const std::string& message) {
  std::string reply = Runtime::Get().SendSync(instance, message.c_str());
  // A plain substring test, so it only accepts the compact form with no spaces around the colon.
  if (reply.find("\"status\":\"success\"") == std::string::npos) {
    Fail(message + " failed: " + reply);
  }
  return reply;
}

std::string Format(const char* format, ...) {
  char buffer[256];
  va_list ap;
  va_start(ap, format);
  // Output longer than 255 characters is cut short, because vsnprintf stops at the buffer size.
  vsnprintf(buffer, sizeof(buffer), format, ap);
  va_end(ap);
  return buffer;
}

std::string Nanoseconds(double ns) {
  // Each unit is used below 1000 of itself: 812 gives "812 ns", 3410 gives "3.41 us".
  if (ns < 1e3) return Format("%.0f ns", ns);
  if (ns < 1e6) return Format("%.2f us", ns / 1e3);
  if (ns < 1e9) return Format("%.2f ms", ns / 1e6);
  return Format("%.2f s", ns / 1e9);
}

std::string Rate(double per_second, const char* unit) {
  // 1.23e6 gives "1.23 M events/s", and 45600 gives "46 k events/s".
  if (per_second >= 1e6) return Format("%.2f M %s/s", per_second / 1e6, unit);
  if (per_second >= 1e3) return Format("%.0f k %s/s", per_second / 1e3, unit);
  return Format("%.0f %s/s", per_second, unit);
}

bool Has(const Results& results, const std::string& name) { return results.count(name) != 0; }

const Result& Get(const Results& results, const std::string& name) {
  auto it = results.find(name);
  if (it == results.end()) Fail("no result for " + name);
  return it->second;
}

int64_t ResidentBytes() {
  FILE* statm = fopen("/proc/self/statm", "r");
  if (statm == nullptr) Fail("cannot read /proc/self/statm");
  long size = 0;
  long resident = 0;
  int read = fscanf(statm, "%ld %ld", &size, &resident);
  fclose(statm);
  if (read != 2) Fail("cannot parse /proc/self/statm");
  // The second field of statm is the count of resident pages. Example: 1000 pages of 4096 bytes
  // gives 4096000.
  return static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE);
}

int Main(int argc, char** argv, const char* program,
         const std::function<std::vector<Row>(const Results&)>& summarise) {
  std::vector<std::string> extra;
  // Defaults are added only for flags the command line leaves out.
  if (!HasFlag(argc, argv, "--benchmark_repetitions")) extra.push_back("--benchmark_repetitions=5");
  if (!HasFlag(argc, argv, "--benchmark_enable_random_interleaving")) {
    extra.push_back("--benchmark_enable_random_interleaving=true");
  }
  // The extra flags go after the user's arguments. Pointers into extra stay valid because extra
  // lives until Main returns.
  std::vector<char*> args(argv, argv + argc);
  for (std::string& flag : extra) args.push_back(&flag[0]);
  int count = static_cast<int>(args.size());
  // Null-terminated like argv, while count leaves the null out.
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  // Returns 1 when the library leaves any flag it did not recognise.
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

  CapturingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::vector<Row> rows = summarise(reporter.Collect());

  // A table for people, then the same rows for tools/bench.
  const char* headers[] = {"figure", "value", "baseline", "ratio", "target", ""};
  // Each width starts at its header's length and grows to the widest cell; the sixth, empty header
  // is the met column.
  size_t widths[6] = {};
  for (int i = 0; i < 6; ++i) widths[i] = strlen(headers[i]);
  auto cells = [](const Row& row) {
    return std::vector<std::string>{row.figure, row.value,  row.baseline,
                                    row.ratio,  row.target, row.met ? "met" : "MISSED"};
  };
  for (const Row& row : rows) {
    std::vector<std::string> c = cells(row);
    for (int i = 0; i < 6; ++i) widths[i] = std::max(widths[i], c[i].size());
  }
  printf("\nSummary of %s (best of the repetitions; ratios against the baseline of the same run)\n",
         program);
  // "%-*s" left-aligns each cell in a column of the computed width.
  for (int i = 0; i < 6; ++i) printf("%-*s  ", static_cast<int>(widths[i]), headers[i]);
  printf("\n");
  for (const Row& row : rows) {
    std::vector<std::string> c = cells(row);
    for (int i = 0; i < 6; ++i) printf("%-*s  ", static_cast<int>(widths[i]), c[i].c_str());
    printf("\n");
  }
  // The same fields, separated by '|', for tools/bench to collect.
  for (const Row& row : rows) {
    printf("RESULT|%s|%s|%s|%s|%s|%s|%s\n", row.group.c_str(), row.figure.c_str(),
           row.value.c_str(), row.baseline.c_str(), row.ratio.c_str(), row.target.c_str(),
           row.met ? "met" : "MISSED");
  }
  fflush(stdout);
  return 0;
}

}  // namespace qorbench
