// Async calls: from the calling thread through the common worker to the
// posted response.
//
//  - Throughput: the calling thread sends a burst of async commands
//    ("ServiceNavigation_getTvMode", each with its own callbackId) as fast as
//    it can; the figure is calls per second from the first send to the last
//    post. The calling thread and the worker run side by side on the two
//    cores, so the slower of the two sets the pace.
//    Baseline: the JSON floor of one async call done on one thread (parse the
//    message, serialise the immediate reply "{}" and the posted response).
//  - Latency: one call in flight at a time; the time from just before the
//    send to the moment the runtime receives the post (median and p99 over
//    every call of the run). Baseline: the same hand-off through a plain
//    mutex/condition-variable queue to a second thread doing the same JSON
//    work, i.e. what waking another thread costs on this machine.
#include <picojson.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using qorbench::Runtime;

constexpr int kBurst = 2000;
constexpr double kTargetCallsPerSecond = 300000;

struct Page {
  XW_Instance instance = 0;
  int navigation = 0;
};

// Posts of the benchmark's page: counted, with the time of the last one.
// `mutex` guards nothing but lets the waiting thread sleep on `posted`; the
// count and the time are atomics written on the worker.
struct PostLog {
  std::atomic<uint64_t> count{0};
  std::atomic<int64_t> last_ns{0};
  std::mutex mutex;
  std::condition_variable posted;
  std::atomic<uint64_t> wake_at{UINT64_MAX};
};

PostLog& Posts() {
  static PostLog* log = new PostLog();
  return *log;
}

void OnPost(XW_Instance, const char*, void*) {
  PostLog& log = Posts();
  log.last_ns.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  // Sequentially consistent, as is the waiter's store and load: each side
  // writes one atomic and then reads the other's, and with weaker orders
  // both could read the old value (the post sees no waiter, the waiter sees
  // the count before the post) and the waiter would sleep for ever.
  uint64_t count = log.count.fetch_add(1) + 1;
  if (count >= log.wake_at.load()) {
    std::lock_guard<std::mutex> lock(log.mutex);
    log.posted.notify_one();
  }
}

// Waits until `count` posts have arrived in total.
void WaitForPosts(uint64_t count) {
  PostLog& log = Posts();
  std::unique_lock<std::mutex> lock(log.mutex);
  log.wake_at.store(count);
  log.posted.wait(lock, [&] { return log.count.load() >= count; });
  // Posts of the next burst run without touching the mutex until asked.
  log.wake_at.store(UINT64_MAX, std::memory_order_release);
}

Page& SetUp() {
  static Page* page = [] {
    auto* p = new Page();
    qorbench::PrepareStandIns();
    Runtime::Get().SetPostHook(OnPost, nullptr);
    p->instance = Runtime::Get().Open();
    p->navigation = static_cast<int>(qorbench::NumberAfter(
        qorbench::SendOk(
            p->instance,
            R"({"cmd":"ServiceNavigation_serviceNavigationCreate","args":{"pipeline":{"profileType":1,"screenId":0}}})"),
        "result"));
    return p;
  }();
  return *page;
}

std::string Message(int navigation, int callback_id) {
  return R"({"cmd":"ServiceNavigation_getTvMode","args":{"serviceNavigationHandle":)" +
         std::to_string(navigation) + R"(,"callbackId":)" + std::to_string(callback_id) + "}}";
}

void Throughput(benchmark::State& state) {
  const Page& page = SetUp();
  Runtime& runtime = Runtime::Get();
  std::vector<std::string> messages;
  for (int i = 0; i < kBurst; ++i) messages.push_back(Message(page.navigation, i + 1));
  for (auto _ : state) {
    uint64_t expected = Posts().count.load() + kBurst;
    for (const std::string& message : messages) {
      const std::string& reply = runtime.SendSync(page.instance, message.c_str());
      benchmark::DoNotOptimize(reply.data());
    }
    WaitForPosts(expected);
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
}

// The same JSON work on one thread.
void ThroughputFloor(benchmark::State& state) {
  const Page& page = SetUp();
  std::string message = Message(page.navigation, 1);
  // The response the library posts for this message.
  uint64_t expected = Posts().count.load() + 1;
  Runtime::Get().SendSync(page.instance, message.c_str());
  WaitForPosts(expected);
  picojson::value response;
  std::string error;
  const std::string posted =
      R"({"callbackId":1,"result":{"antennaMode":0,"serviceMode":1},"status":"success"})";
  picojson::parse(response, posted.data(), posted.data() + posted.size(), &error);
  const picojson::value empty{picojson::object()};
  for (auto _ : state) {
    for (int i = 0; i < kBurst; ++i) {
      picojson::value parsed;
      picojson::parse(parsed, message.data(), message.data() + message.size(), &error);
      benchmark::DoNotOptimize(parsed);
      std::string reply = empty.serialize();
      benchmark::DoNotOptimize(reply.data());
      std::string text = response.serialize();
      benchmark::DoNotOptimize(text.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
}

void Percentiles(benchmark::State& state, std::vector<double>& samples) {
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  state.counters["median_ns"] = samples[samples.size() / 2];
  state.counters["p99_ns"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

void Latency(benchmark::State& state) {
  const Page& page = SetUp();
  Runtime& runtime = Runtime::Get();
  std::string message = Message(page.navigation, 7);
  std::vector<double> samples;
  samples.reserve(1 << 16);
  for (auto _ : state) {
    uint64_t expected = Posts().count.load() + 1;
    int64_t sent = Clock::now().time_since_epoch().count();
    runtime.SendSync(page.instance, message.c_str());
    WaitForPosts(expected);
    samples.push_back(static_cast<double>(Posts().last_ns.load() - sent));
  }
  Percentiles(state, samples);
}

// A plain queue to one worker thread, as small as a hand-off can be.
class PlainWorker {
 public:
  PlainWorker() : thread_([this] { Run(); }) {}
  ~PlainWorker() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  void Add(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;  // guarded by mutex_
  bool stop_ = false;                       // guarded by mutex_
  std::thread thread_;
};

void LatencyFloor(benchmark::State& state) {
  const Page& page = SetUp();
  std::string message = Message(page.navigation, 7);
  const std::string posted =
      R"({"callbackId":7,"result":{"antennaMode":0,"serviceMode":1},"status":"success"})";
  picojson::value response;
  std::string error;
  picojson::parse(response, posted.data(), posted.data() + posted.size(), &error);
  PlainWorker worker;
  std::vector<double> samples;
  samples.reserve(1 << 16);
  for (auto _ : state) {
    uint64_t expected = Posts().count.load() + 1;
    int64_t sent = Clock::now().time_since_epoch().count();
    picojson::value parsed;
    picojson::parse(parsed, message.data(), message.data() + message.size(), &error);
    benchmark::DoNotOptimize(parsed);
    worker.Add([&response] {
      std::string text = response.serialize();
      OnPost(0, text.c_str(), nullptr);
    });
    WaitForPosts(expected);
    samples.push_back(static_cast<double>(Posts().last_ns.load() - sent));
  }
  Percentiles(state, samples);
}

std::vector<qorbench::Row> Summarise(const qorbench::Results& results) {
  std::vector<qorbench::Row> rows;
  if (qorbench::Has(results, "Async/throughput/product") &&
      qorbench::Has(results, "Async/throughput/floor")) {
    double product = 1e9 * kBurst / qorbench::Get(results, "Async/throughput/product").best_ns;
    double floor = 1e9 * kBurst / qorbench::Get(results, "Async/throughput/floor").best_ns;
    qorbench::Row row;
    row.group = "async";
    row.figure = "throughput, call -> worker -> post (getTvMode)";
    row.value = qorbench::Rate(product, "calls");
    row.baseline = qorbench::Rate(floor, "calls") + " (JSON floor, 1 thread)";
    row.ratio = qorbench::Format("%.2fx floor, %.2fx target", product / floor,
                                 product / kTargetCallsPerSecond);
    row.target = ">= 300 k calls/s";
    row.met = product >= kTargetCallsPerSecond;
    rows.push_back(row);
  }
  if (qorbench::Has(results, "Async/latency/product") &&
      qorbench::Has(results, "Async/latency/floor")) {
    const auto& p = qorbench::Get(results, "Async/latency/product").counters;
    const auto& f = qorbench::Get(results, "Async/latency/floor").counters;
    for (const char* which : {"median_ns", "p99_ns"}) {
      if (!p.count(which) || !f.count(which)) continue;
      qorbench::Row row;
      row.group = "async";
      row.figure = std::string("latency call -> post, one in flight, ") +
                   (which == std::string("median_ns") ? "median" : "p99");
      row.value = qorbench::Nanoseconds(p.at(which));
      row.baseline = qorbench::Nanoseconds(f.at(which)) + " (plain thread hand-off)";
      row.ratio = qorbench::Format("%.2fx", p.at(which) / f.at(which));
      row.target = "-";
      rows.push_back(row);
    }
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("Async/throughput/floor", ThroughputFloor)->UseRealTime();
  benchmark::RegisterBenchmark("Async/throughput/product", Throughput)->UseRealTime();
  benchmark::RegisterBenchmark("Async/latency/floor", LatencyFloor)->UseRealTime();
  benchmark::RegisterBenchmark("Async/latency/product", Latency)->UseRealTime();
  return qorbench::Main(argc, argv, "async calls", Summarise);
}
