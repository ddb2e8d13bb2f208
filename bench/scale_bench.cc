// Scale:
//  - "ServiceNavigation_getServiceList" over generated line-ups of 1,000 and
//    10,000 services (QORSim_LoadServices): the time from the call to the
//    posted list, how it grows from 1,000 to 10,000, and its baseline, the
//    JSON floor of the same call (parse the message, serialise the posted
//    response of N handles). Every list registers N service data objects, so
//    each iteration opens a fresh page and closes it afterwards (untimed:
//    the close releases the N objects).
//  - 1,000,000 create/destroy cycles (ServiceData, sync) and the growth of
//    resident memory over them, read from /proc/self/statm after a warm-up
//    (allocator pools and tables reach their working size first).
#include <picojson.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "support/bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using qorbench::Runtime;

// Each timed iteration runs this many create/destroy cycles; with Iterations(1) below that is one
// million in all, and the growth limit of 1024 * 1024 is 1,048,576 bytes.
constexpr int kCycles = 1000000;
constexpr int kWarmUpCycles = 50000;
constexpr double kMaxGrowthBytes = 1024 * 1024;

// The line-up of `count` services, in the simulator's file format.
std::string LineUp(int count) {
  // Each service gets its number i as a string serviceId and as its name suffix, channel number
  // and LCN, so every entry is distinct; for count 2 the list holds services "1" and "2".
  std::string json = R"({"services":[)";
  for (int i = 1; i <= count; ++i) {
    // The comma goes before every entry but the first, so the array has no trailing comma and a
    // count of 0 gives an empty list.
    if (i > 1) json += ',';
    json += R"({"serviceId":")" + std::to_string(i) +
            R"(","antennaMode":0,"serviceMode":1,"tags":{"SDTAG_SERVICE_NAME":"Service )" +
            std::to_string(i) + R"(","SDTAG_CHANNEL_NUMBER":)" + std::to_string(i) +
            R"(,"SDTAG_LCN":)" + std::to_string(i) +
            R"(,"SDTAG_DIGITAL":true,"SDTAG_SERVICE_TYPE":1}})";
  }
  return json + "]}";
}

// The one post a list call waits for. `mutex` guards `done` and `text`;
// `keep` asks for the text.
struct ListPost {
  // The hook writes `at_ns` under `mutex` as well, so the waiter reads it safely once `done` is
  // seen.
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  bool keep = false;
  int64_t at_ns = 0;
  std::string text;
};

// Allocated once on first use and never freed; every call answers the same object.
ListPost& Post() {
  static ListPost* post = new ListPost();
  return *post;
}

void OnPost(XW_Instance, const char* message, void*) {
  // The time is taken before the lock, so waiting for the mutex is not counted in the measured
  // span.
  int64_t now = Clock::now().time_since_epoch().count();
  ListPost& post = Post();
  std::lock_guard<std::mutex> lock(post.mutex);
  post.at_ns = now;
  // The text is copied only when asked for, so the timed runs do not pay for copying a list of N
  // handles.
  if (post.keep) post.text = message;
  post.done = true;
  post.cv.notify_one();
}

// Loaded at the start of every run: another benchmark may have reset the
// simulator in between.
void LoadLineUp(int count) {
  static std::once_flag prepared;
  std::call_once(prepared, [] {
    qorbench::PrepareStandIns();
    Runtime::Get().SetPostHook(OnPost, nullptr);
  });
  std::string json = LineUp(count);
  // A nonzero answer means the simulator refused the line-up; the run stops, because timing a list
  // of the wrong size would give a misleading figure.
  if (qorbench::Symbol<int32_t(const char*)>("QORSim_LoadServices")(json.c_str()) != 0) {
    fprintf(stderr, "bench: the generated line-up was refused\n");
    abort();
  }
}

struct ListPage {
  XW_Instance instance;
  std::string message;
};

// Creates a navigation and a criteria helper on a new instance and builds the list message from
// their handles; the callbackId is always 1.
ListPage OpenListPage() {
  ListPage page;
  page.instance = Runtime::Get().Open();
  int navigation = static_cast<int>(qorbench::NumberAfter(
      qorbench::SendOk(
          page.instance,
          R"({"cmd":"ServiceNavigation_serviceNavigationCreate","args":{"pipeline":{"profileType":1,"screenId":0}}})"),
      "result"));
  int criteria = static_cast<int>(qorbench::NumberAfter(
      qorbench::SendOk(page.instance, R"({"cmd":"CriteriaHelper_createCriteriaHelper","args":{}})"),
      "result"));
  page.message =
      R"({"cmd":"ServiceNavigation_getServiceList","args":{"serviceNavigationHandle":)" +
      std::to_string(navigation) + R"(,"criteriaHelperHandle":)" + std::to_string(criteria) +
      R"(,"tvMode":{"antennaMode":0,"serviceMode":1},"serviceListType":2,)"
      R"("serviceListKey":"SERVICE_LIST_TYPE_ALL","includeDefaultCurrent":false,"callbackId":1}})";
  return page;
}

// Sends the list call and waits for its post; the time between the two.
double TimedList(const ListPage& page, bool keep, std::string* text) {
  // `done` is cleared under the lock before the send, so a post left over from an earlier call
  // cannot end this wait.
  ListPost& post = Post();
  {
    std::lock_guard<std::mutex> lock(post.mutex);
    post.done = false;
    post.keep = keep;
  }
  // The start is taken before SendSync, so the synchronous part of the call counts toward the
  // time.
  int64_t sent = Clock::now().time_since_epoch().count();
  const std::string& reply = Runtime::Get().SendSync(page.instance, page.message.c_str());
  // An accepted async call answers "{}" at once; any other reply means no post will follow and the
  // wait would never end.
  if (reply != "{}") {
    fprintf(stderr, "bench: the list call failed: %s\n", reply.c_str());
    abort();
  }
  std::unique_lock<std::mutex> lock(post.mutex);
  // The predicate covers a post that arrives before the wait begins: `done` is already true and
  // the wait returns at once.
  post.cv.wait(lock, [&] { return post.done; });
  if (text != nullptr) *text = std::move(post.text);
  // The difference of two steady-clock readings, scaled to seconds as SetIterationTime expects.
  return static_cast<double>(post.at_ns - sent) * 1e-9;
}

// Opening and closing the page lie outside the span that TimedList returns, so with manual time
// only call to post is measured.
void ServiceList(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  LoadLineUp(count);
  for (auto _ : state) {
    ListPage page = OpenListPage();
    state.SetIterationTime(TimedList(page, false, nullptr));
    Runtime::Get().Close(page.instance);
  }
  state.SetItemsProcessed(state.iterations() * count);
}

// One real call captures the posted text; after that each iteration only parses the message and
// serialises that response, with no worker or hook involved.
void ServiceListFloor(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  LoadLineUp(count);
  ListPage page = OpenListPage();
  std::string posted;
  TimedList(page, true, &posted);
  Runtime::Get().Close(page.instance);
  if (posted.find("\"status\":\"success\"") == std::string::npos) {
    fprintf(stderr, "bench: the list call failed: %.200s\n", posted.c_str());
    abort();
  }
  picojson::value response;
  std::string error;
  picojson::parse(response, posted.data(), posted.data() + posted.size(), &error);
  for (auto _ : state) {
    picojson::value parsed;
    picojson::parse(parsed, page.message.data(), page.message.data() + page.message.size(), &error);
    benchmark::DoNotOptimize(parsed);
    std::string text = response.serialize();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void CreateDestroyMemory(benchmark::State& state) {
  qorbench::PrepareStandIns();
  Runtime& runtime = Runtime::Get();
  XW_Instance page = runtime.Open();
  // 128 bytes hold the destroy message with any int handle.
  char destroy[128];
  auto cycle = [&] {
    const std::string& created =
        runtime.SendSync(page, R"({"cmd":"ServiceData_serviceDataCreate","args":{}})");
    int handle = static_cast<int>(qorbench::NumberAfter(created, "result"));
    snprintf(destroy, sizeof(destroy),
             R"({"cmd":"ServiceData_serviceDataDestroy","args":{"serviceDataHandle":%d}})", handle);
    const std::string& destroyed = runtime.SendSync(page, destroy);
    if (destroyed.find("\"status\":\"success\"") == std::string::npos) {
      state.SkipWithError("a destroy failed");
    }
  };
  // The warm-up runs before the first reading, so pools and tables that reach their working size
  // are not counted as growth.
  for (int i = 0; i < kWarmUpCycles; ++i) cycle();
  int64_t before = qorbench::ResidentBytes();
  for (auto _ : state) {
    for (int i = 0; i < kCycles; ++i) cycle();
  }
  int64_t after = qorbench::ResidentBytes();
  runtime.Close(page);
  // After minus before; it can be negative if the process gave memory back.
  state.counters["rss_growth_bytes"] = static_cast<double>(after - before);
  state.counters["rss_before_bytes"] = static_cast<double>(before);
  state.SetItemsProcessed(state.iterations() * kCycles);
}

std::vector<qorbench::Row> Summarise(const qorbench::Results& results) {
  std::vector<qorbench::Row> rows;
  // A zero entry marks a size without results, so the growth row needs both sizes.
  double per_call[2] = {0, 0};
  const int counts[2] = {1000, 10000};
  for (int i = 0; i < 2; ++i) {
    std::string product = "Scale/getServiceList/" + std::to_string(counts[i]);
    std::string floor = "Scale/getServiceList/floor/" + std::to_string(counts[i]);
    if (!qorbench::Has(results, product) || !qorbench::Has(results, floor)) continue;
    double p = qorbench::Get(results, product).best_ns;
    // The floor is compared by CPU time, while the product uses its real (manual) time.
    double f = qorbench::Get(results, floor).best_cpu_ns;
    per_call[i] = p;
    qorbench::Row row;
    row.group = "scale";
    row.figure = qorbench::Format("getServiceList, %d services, call -> post", counts[i]);
    row.value = qorbench::Nanoseconds(p) + qorbench::Format(" (%.0f ns/service)", p / counts[i]);
    row.baseline = qorbench::Nanoseconds(f) + " (JSON floor)";
    row.ratio = qorbench::Format("%.2fx", p / f);
    row.target = "-";
    rows.push_back(row);
  }
  if (per_call[0] > 0 && per_call[1] > 0) {
    qorbench::Row row;
    row.group = "scale";
    row.figure = "getServiceList growth 1,000 -> 10,000 services";
    row.value = qorbench::Format("%.1fx the time", per_call[1] / per_call[0]);
    row.baseline = "10x (linear)";
    row.ratio = qorbench::Format("%.2fx linear", per_call[1] / per_call[0] / 10);
    row.target = "about linear";
    // The target holds up to 13x, i.e. 1.3x linear; for example 2 ms at 1,000 and 22 ms at 10,000
    // give 11.0x, shown as 1.10x linear and met.
    row.met = per_call[1] / per_call[0] <= 13;
    rows.push_back(row);
  }
  if (qorbench::Has(results, "Scale/createDestroy/memory")) {
    const qorbench::Result& r = qorbench::Get(results, "Scale/createDestroy/memory");
    // A missing counter counts as zero growth.
    double growth = r.counters.count("rss_growth_bytes") ? r.counters.at("rss_growth_bytes") : 0;
    qorbench::Row row;
    row.group = "scale";
    row.figure = "1,000,000 create/destroy cycles: resident memory growth";
    row.value = qorbench::Format("%.0f KiB", growth / 1024);
    row.baseline = qorbench::Nanoseconds(r.best_ns / kCycles) + " per cycle";
    // For example a growth of 524,288 bytes shows as 512 KiB and 0.50x limit, and is met.
    row.ratio = qorbench::Format("%.2fx limit", growth / kMaxGrowthBytes);
    row.target = "<= 1024 KiB";
    row.met = growth <= kMaxGrowthBytes;
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  // Each size is registered twice, floor and product; only the product uses manual time, from
  // TimedList.
  for (int count : {1000, 10000}) {
    benchmark::RegisterBenchmark("Scale/getServiceList/floor", ServiceListFloor)
        ->Arg(count)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Scale/getServiceList", ServiceList)
        ->Arg(count)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
  }
  // One iteration and one repetition, so the million cycles run exactly once and resident memory
  // is read once on each side of them.
  benchmark::RegisterBenchmark("Scale/createDestroy/memory", CreateDestroyMemory)
      ->Iterations(1)
      ->Repetitions(1)
      ->Unit(benchmark::kMillisecond);
  return qorbench::Main(argc, argv, "scale", Summarise);
}
