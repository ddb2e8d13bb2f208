// What every benchmark program shares:
//  - Runtime: a minimal web runtime. It loads libkelmiro_qor.so with dlopen,
//    as the television's runtime does, plays the runtime's side of the
//    extension ABI with as little work of its own as possible (a sync reply is
//    one string assignment, a post one call of a hook), so that what a
//    benchmark measures is the library.
//  - Symbols of the stand-ins (simulator and platform controls), found by name
//    in the process once the library is loaded.
//  - Main: runs the registered Google Benchmark programs with repetitions in
//    random interleaving (a product figure and its baseline are measured
//    turn about, so background load on the machine hits both alike), then
//    prints the summary rows the program computes from the results. Each row
//    is also printed as a machine-readable "RESULT|" line that tools/bench
//    gathers into one table.
#ifndef QOR_BENCH_SUPPORT_H_
#define QOR_BENCH_SUPPORT_H_

#include <benchmark/benchmark.h>
#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "xwalk/XW_Extension.h"

namespace qorbench {

// Called on the posting thread (the worker, the simulator's signal thread)
// for every message the library posts to an open instance.
using PostHook = void (*)(XW_Instance instance, const char* message, void* user);

class Runtime {
 public:
  // The one runtime of the process: loads the library (the path in
  // QOR_LIBRARY_PATH, else the one of this build) and initialises it. Exits
  // the process with a message when that fails.
  static Runtime& Get();

  XW_Instance Open();
  void Close(XW_Instance instance);

  // The reply text of one sync message; valid until the next SendSync.
  const std::string& SendSync(XW_Instance instance, const char* message);

  // Null: posts are counted only.
  void SetPostHook(PostHook hook, void* user);
  uint64_t posts() const;

 private:
  Runtime();
};

// dlsym(RTLD_DEFAULT, name) for a function of the stand-ins; exits the
// process when it is missing.
void* FindSymbol(const char* name);
template <class Fn>
Fn* Symbol(const char* name) {
  return reinterpret_cast<Fn*>(FindSymbol(name));
}

// Grants the privilege every command checks, restores the default device and
// television (full default line-up).
void PrepareStandIns();

// The number that follows `"key":` in a JSON text (the first occurrence);
// exits the process when there is none. For replies whose shape is known.
double NumberAfter(const std::string& text, const char* key);

// The sync reply of `message`, which must be a success; exits otherwise.
std::string SendOk(XW_Instance instance, const std::string& message);

// Measured results, keyed by benchmark run name (without the repetition
// suffix). With repetitions, `best` is the fastest repetition (noise on a
// shared machine only ever adds time) and `median` the median one.
struct Result {
  double best_ns = 0;                      // real time per iteration
  double median_ns = 0;                    // real time per iteration
  double best_cpu_ns = 0;                  // CPU time of the benchmark's thread per iteration
  std::map<std::string, double> counters;  // of the fastest repetition
};
using Results = std::map<std::string, Result>;

struct Row {
  std::string group;     // "sync", "async", ...
  std::string figure;    // what was measured
  std::string value;     // the product's figure, with its unit
  std::string baseline;  // the baseline's figure, with its unit ("-": none)
  std::string ratio;     // value against the baseline or the target
  std::string target;    // e.g. "<= 1.30x"
  bool met = true;
};

// Text helpers for rows.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Nanoseconds(double ns);                     // "812 ns", "3.41 us", "2.10 ms"
std::string Rate(double per_second, const char* unit);  // "1.23 M calls/s"

// The result of a run name, or exits when the benchmark did not run (a
// filter left it out: then its rows are skipped, see Has()).
const Result& Get(const Results& results, const std::string& name);
bool Has(const Results& results, const std::string& name);

// Runs the benchmarks (Google Benchmark's own flags apply; default 5
// repetitions, random interleaving) and then prints the rows that
// `summarise` builds. Returns the process's exit code.
int Main(int argc, char** argv, const char* program,
         const std::function<std::vector<Row>(const Results&)>& summarise);

// Resident memory of this process in bytes (/proc/self/statm).
int64_t ResidentBytes();

}  // namespace qorbench

#endif  // QOR_BENCH_SUPPORT_H_
