// Stress through the loaded library: several pages on several threads create
// and destroy objects, keep async calls in flight and subscribe to signals,
// while the simulator delivers a storm of signals (its own thread emitting,
// the pages' service changes and mutes adding tune and mute signals), and
// pages close while their calls are still queued.
//
// What must hold, round after round:
//  - every reply and posted message is well formed, with no error code
//    outside the ones the TV service and the registries give;
//  - every async call a page queued is answered exactly once, before that
//    page's close returns, and nothing reaches a page after its close;
//  - a signal event reaches only the page that registered its watch id;
//  - once every page of a round has closed, no client object is alive;
//  - the memory in use does not grow from round to round.
// The registries are process-wide: a page's close empties them for all, so
// the other pages' later calls on their handles answer -22, as designed.
//
// Runs under ThreadSanitizer in CI; kept to a few seconds of work.
#include <gtest/gtest.h>
#include <malloc.h>
#include <picojson.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_runtime.h"
#include "support/test_paths.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QOR_STRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QOR_STRESS_SANITIZED 1
#endif
#endif
#ifdef QOR_STRESS_SANITIZED
// Bytes the sanitizer's allocator has handed out and not taken back (both
// runtimes provide it; not every compiler ships the header declaring it).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace {

using qortest::Command;
using qortest::FakeRuntime;
using qortest::ParseObject;

const char kPrivilege[] = "http://tizen.org/privilege/internal/default/platform";
const char* const kFamilies[] = {"HString",      "HWString",        "HObjectVector",
                                 "HServiceData", "HCriteriaHelper", "IServiceNavigation",
                                 "IService",     "IAVControl",      "IVideoControl",
                                 "ILockControl", "ISourceControl",  "ISignalSubscriber"};

// Codes the simulated TV service and the registries answer in this test:
// invalid parameter (stale handles), not permitted (a session another
// control holds), no data, not supported.
const std::set<double> kExpectedCodes = {-22, -1, -120, -1073741822};

// The signals this test subscribes to and emits: tune start, success and
// lock failure, video and audio mute.
const int kSignals[] = {59, 60, 61, 130, 131};
const char* const kServiceIds[] = {"36369850236929", "36369850236930", "36369850236931",
                                   "36369850302481"};

constexpr int kThreads = 4;
constexpr int kRounds = 8;
constexpr int kPagesPerThread = 6;  // per round, one after the other
constexpr int kStepsPerPage = 80;

picojson::value Num(double n) { return picojson::value(n); }
picojson::value Str(const std::string& s) { return picojson::value(s); }

picojson::value MainPipeline() {
  return picojson::value(picojson::object{{"profileType", Num(1)}, {"screenId", Num(0)}});
}

size_t AllocatedBytes() {
#ifdef QOR_STRESS_SANITIZED
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

struct Totals {
  std::atomic<uint64_t> sync_calls{0};
  std::atomic<uint64_t> async_calls{0};
  std::atomic<uint64_t> answers{0};
  std::atomic<uint64_t> stale_refusals{0};
  std::atomic<uint64_t> events{0};
  std::atomic<uint64_t> emitted{0};
  std::atomic<uint64_t> deliveries{0};
  std::atomic<uint64_t> pages{0};
};

class StressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, runtime_.Load(qortest::LibraryPath()));
    qortest::sim::Reset();
    qortest::platform::ResetSystemInfo();
    qortest::platform::SetPrivileges(kPrivilege);
  }
  void TearDown() override { qortest::platform::SetPrivileges(nullptr); }

  // One page's life: open, a random mix of calls, close while calls are in
  // flight, then the checks of its posts.
  void RunPage(std::mt19937& random);

  // The fake runtime delivers one sync message at a time, as a runtime's
  // calling thread does; page opens and closes are not serialised.
  picojson::object Sync(XW_Instance page, const std::string& command,
                        const picojson::object& args) {
    std::string reply;
    {
      std::lock_guard<std::mutex> lock(calling_);
      reply = runtime_.SendSync(page, Command(command, args));
    }
    ++totals_.sync_calls;
    return ParseObject(reply);
  }

  FakeRuntime runtime_;
  std::mutex calling_;
  std::atomic<int> next_watch_id_{1};
  std::atomic<int64_t> next_callback_id_{1};
  Totals totals_;
};

// Checks a sync reply or an async response: success, or an expected code.
bool CheckOutcome(const picojson::object& reply, const std::string& what, Totals* totals) {
  std::string status = qortest::ReplyStatus(reply);
  if (status == "success") return reply.count("result") == 1;
  EXPECT_EQ("error", status) << what << ": " << picojson::value(reply).serialize();
  if (status != "error") return false;
  double code = qortest::ReplyErrorCode(reply);
  EXPECT_TRUE(kExpectedCodes.count(code)) << what << ": " << picojson::value(reply).serialize();
  if (code == -22) ++totals->stale_refusals;
  return false;
}

void StressTest::RunPage(std::mt19937& random) {
  XW_Instance page = runtime_.CreateInstance();
  ++totals_.pages;
  std::map<std::string, std::vector<double>> pool;  // create command -> handles
  std::set<double> queued;
  std::set<double> watch_ids;

  auto pick = [&](const std::string& family) -> double {
    std::vector<double>& handles = pool[family];
    if (handles.empty()) return 0;  // never issued: answered -22
    return handles[random() % handles.size()];
  };
  auto create = [&](const std::string& family, const std::string& command,
                    const picojson::object& args) {
    picojson::object reply = Sync(page, command, args);
    if (CheckOutcome(reply, command, &totals_) && reply["result"].is<double>()) {
      pool[family].push_back(reply["result"].get<double>());
    }
  };
  auto sync = [&](const std::string& command, const picojson::object& args) {
    CheckOutcome(Sync(page, command, args), command, &totals_);
  };
  auto async = [&](const std::string& command, picojson::object args) {
    double id = static_cast<double>(next_callback_id_.fetch_add(1));
    args["callbackId"] = Num(id);
    picojson::object reply = Sync(page, command, args);
    EXPECT_TRUE(reply.empty()) << command << " not queued: " << picojson::value(reply).serialize();
    if (reply.empty()) queued.insert(id);
    ++totals_.async_calls;
  };

  for (int step = 0; step < kStepsPerPage; ++step) {
    switch (random() % 14) {
      case 0:
        create("criteria", "CriteriaHelper_createCriteriaHelper", {});
        break;
      case 1:
        create("navigation", "ServiceNavigation_serviceNavigationCreate",
               {{"pipeline", MainPipeline()}});
        break;
      case 2:
        create("data", "ServiceData_serviceDataCreate", {});
        break;
      case 3: {
        static const char* const kControls[][2] = {{"AVControl_avControlCreate", "av"},
                                                   {"VideoControl_videoControlCreate", "video"},
                                                   {"LockControl_lockControlCreate", "lock"},
                                                   {"SourceControl_sourceControlCreate", "source"}};
        const auto& control = kControls[random() % 4];
        create(control[1], control[0], {{"pipeline", MainPipeline()}});
        break;
      }
      case 4: {
        create("subscriber", "SignalSubscriber_signalSubscriberCreate", {});
        int watch_id = next_watch_id_.fetch_add(1);
        watch_ids.insert(watch_id);
        sync("SignalSubscriber_addReceivedSignalCallback",
             {{"subscriberHandle", Num(pick("subscriber"))},
              {"signal", Num(kSignals[random() % 5])},
              {"pipeline", MainPipeline()},
              {"watchId", Num(watch_id)}});
        break;
      }
      case 5: {
        static const char* const kDestroys[][3] = {
            {"criteria", "CriteriaHelper_criteriaHelperDestroy", "criteriaHelperHandle"},
            {"navigation", "ServiceNavigation_serviceNavigationDestroy", "serviceNavigationHandle"},
            {"data", "ServiceData_serviceDataDestroy", "serviceDataHandle"},
            {"av", "AVControl_avControlDestroy", "avControlHandle"},
            {"subscriber", "SignalSubscriber_signalSubscriberDestroy", "subscriberHandle"}};
        const auto& destroy = kDestroys[random() % 5];
        sync(destroy[1], {{destroy[2], Num(pick(destroy[0]))}});
        break;
      }
      case 6:
        sync("CriteriaHelper_addWhereInt", {{"criteriaHelperHandle", Num(pick("criteria"))},
                                            {"tag", Num(1)},
                                            {"tagValue", Num(2)}});
        break;
      case 7: {
        double data = pick("data");
        sync("ServiceData_serviceDataSetWString", {{"serviceDataHandle", Num(data)},
                                                   {"tag", Num(16)},
                                                   {"wstring", Str("T\xc3\xa9l\xc3\xa9")}});
        sync("ServiceData_serviceDataGetWString",
             {{"serviceDataHandle", Num(data)}, {"tag", Num(16)}});
        sync("ServiceUtility_getServiceName", {{"serviceDataHandle", Num(data)}});
        break;
      }
      case 8:
        async("ServiceNavigation_getServiceList",
              {{"serviceNavigationHandle", Num(pick("navigation"))},
               {"criteriaHelperHandle", Num(pick("criteria"))},
               {"tvMode", picojson::value(picojson::object{{"antennaMode", Num(-2)},
                                                           {"serviceMode", Num(-1)}})},
               {"serviceListType", Num(2)},
               {"includeDefaultCurrent", picojson::value(true)}});
        break;
      case 9:
        // Tunes: the simulator posts tune signals.
        async("ServiceNavigation_setService", {{"serviceNavigationHandle", Num(pick("navigation"))},
                                               {"serviceId", Str(kServiceIds[random() % 4])},
                                               {"changeDirection", Num(0)},
                                               {"cacheOnly", picojson::value(false)},
                                               {"appId", Str("stress")}});
        break;
      case 10:
        async(random() % 2 ? "AVControl_MuteVideo" : "AVControl_MuteAudio",
              {{"avControlHandle", Num(pick("av"))},
               {"mode", Num(random() % 4)},
               {"onoff", picojson::value(random() % 2 == 0)}});
        break;
      case 11:
        async("VideoControl_getWindowId", {{"videoControlHandle", Num(pick("video"))}});
        async("SourceControl_getSourceState", {{"sourceControlHandle", Num(pick("source"))}});
        break;
      case 12:
        async("LockControl_GetTemporaryServiceChildUnlockStatus",
              {{"lockControlHandle", Num(pick("lock"))}});
        async("ServiceNavigation_getTvMode",
              {{"serviceNavigationHandle", Num(pick("navigation"))}});
        break;
      default:
        async("ServiceNavigation_getCurrentServiceInfo",
              {{"serviceNavigationHandle", Num(pick("navigation"))},
               {"criteriaHelperHandle", Num(pick("criteria"))},
               {"serviceDataHandle", Num(pick("data"))},
               {"tvMode", picojson::value(picojson::object{{"antennaMode", Num(-2)},
                                                           {"serviceMode", Num(-1)}})}});
        break;
    }
  }

  // Closes with calls in flight; the close waits for them.
  runtime_.DestroyInstance(page);

  std::map<double, int> answered;
  for (const std::string& text : runtime_.TakeMessages(page)) {
    picojson::object post = ParseObject(text);
    auto listener = post.find("listenerId");
    if (listener != post.end()) {
      ++totals_.events;
      auto watch = post.find("watchId");
      ASSERT_TRUE(watch != post.end() && watch->second.is<double>()) << text;
      EXPECT_TRUE(watch_ids.count(watch->second.get<double>()))
          << "an event for a watch id of another page: " << text;
      continue;
    }
    auto id = post.find("callbackId");
    ASSERT_TRUE(id != post.end() && id->second.is<double>()) << text;
    ++answered[id->second.get<double>()];
    ++totals_.answers;
    post.erase("callbackId");
    CheckOutcome(post, "async response", &totals_);
  }
  for (double id : queued) {
    EXPECT_EQ(1, answered[id]) << "callback " << id << " answered " << answered[id]
                               << " times before the close returned";
  }
  EXPECT_EQ(queued.size(), answered.size()) << "responses to calls nobody queued";
}

// Lets a fixed set of threads run round after round in step.
class RoundBarrier {
 public:
  explicit RoundBarrier(int parties) : parties_(parties) {}
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    int generation = generation_;
    if (++arrived_ == parties_) {
      arrived_ = 0;
      ++generation_;
      cv_.notify_all();
      return;
    }
    cv_.wait(lock, [&] { return generation != generation_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  const int parties_;
  int arrived_ = 0;     // guarded by mutex_
  int generation_ = 0;  // guarded by mutex_
};

TEST_F(StressTest, PagesOnThreadsWithSignalStorm) {
  std::map<std::string, int64_t> baseline;
  for (const char* family : kFamilies) baseline[family] = qortest::sim::LiveObjects(family);

  // The fake runtime keeps a record of every page it ever opened, with the
  // queue its posts went through; that much growth per page is the test's
  // own. Measured on pages that get as many posts (straight from the
  // runtime's interface, not from the library) as a busy page of the stress.
  auto messaging = static_cast<const XW_MessagingInterface_1*>(
      FakeRuntime::GetInterfaceFunction()(XW_MESSAGING_INTERFACE_1));
  ASSERT_NE(nullptr, messaging);
  auto calibration_page = [&] {
    XW_Instance page = runtime_.CreateInstance();
    for (int k = 0; k < 640; ++k) messaging->PostMessage(page, "{}");
    runtime_.DestroyInstance(page);
    runtime_.TakeMessages(page);
  };
  for (int k = 0; k < 20; ++k) calibration_page();
  size_t before_calibration = AllocatedBytes();
  constexpr int kCalibrationPages = 200;
  for (int k = 0; k < kCalibrationPages; ++k) calibration_page();
  size_t bookkeeping_per_page = (AllocatedBytes() - before_calibration) / kCalibrationPages;

  // The same threads run every round, so that thread start-up costs do not
  // count as growth.
  RoundBarrier start(kThreads + 1);
  RoundBarrier done(kThreads + 1);
  std::atomic<bool> stop{false};
  std::thread storm([&] {
    std::mt19937 random(1000);
    while (!stop.load()) {
      uint8_t payload[8];
      for (uint8_t& byte : payload) byte = static_cast<uint8_t>(random());
      int32_t delivered =
          qortest::sim::EmitSignal(kSignals[random() % 5], 1, 0, random() % 8 ? payload : nullptr);
      ++totals_.emitted;
      if (delivered > 0) totals_.deliveries += static_cast<uint64_t>(delivered);
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        start.Wait();
        std::mt19937 random(static_cast<unsigned>(round * 100 + t));
        for (int p = 0; p < kPagesPerThread; ++p) RunPage(random);
        done.Wait();
      }
    });
  }

  size_t warm_bytes = 0;
  std::vector<size_t> round_bytes;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    start.Wait();
    done.Wait();
    if (round == kRounds - 1) {
      // Measured once every thread has ended: a thread on its way out may be
      // half counted by the allocator's statistics.
      for (std::thread& thread : threads) thread.join();
      stop = true;
      storm.join();
    }
    // Every page of the round has closed: no client object is left.
    for (const char* family : kFamilies) {
      EXPECT_EQ(baseline[family], qortest::sim::LiveObjects(family)) << family;
    }
    // Memory: the first rounds warm caches up; afterwards only the fake
    // runtime's page records may grow (plus slack for the storm's signal in
    // flight).
    round_bytes.push_back(AllocatedBytes());
    if (round == 1) warm_bytes = round_bytes.back();
    if (round == kRounds - 1) {
      size_t now = round_bytes.back();
      std::string trend;
      for (size_t bytes : round_bytes) trend += " " + std::to_string(bytes);
      size_t pages = static_cast<size_t>((kRounds - 2) * kThreads * kPagesPerThread);
      size_t allowed = warm_bytes + pages * bookkeeping_per_page + 64 * 1024;
      EXPECT_LE(now, allowed) << "memory in use grew from " << warm_bytes << " to " << now
                              << " bytes; the runtime's records explain "
                              << pages * bookkeeping_per_page << "; per round:" << trend;
      std::printf(
          "[ stress   ] bytes in use after round 2: %zu, after round %d: %zu (runtime records: "
          "%zu)\n",
          warm_bytes, kRounds, now, pages * bookkeeping_per_page);
    }
  }
  EXPECT_EQ(0u, runtime_.late_posts()) << "posts reached pages after their close";

  std::printf(
      "[ stress   ] %llu pages, %llu sync calls, %llu async calls (%llu answered), "
      "%llu stale-handle refusals, %llu signals emitted (%llu deliveries), %llu events posted\n",
      static_cast<unsigned long long>(totals_.pages.load()),
      static_cast<unsigned long long>(totals_.sync_calls.load()),
      static_cast<unsigned long long>(totals_.async_calls.load()),
      static_cast<unsigned long long>(totals_.answers.load()),
      static_cast<unsigned long long>(totals_.stale_refusals.load()),
      static_cast<unsigned long long>(totals_.emitted.load()),
      static_cast<unsigned long long>(totals_.deliveries.load()),
      static_cast<unsigned long long>(totals_.events.load()));
  EXPECT_GT(totals_.events.load(), 0u) << "the storm reached no page";
  EXPECT_GT(totals_.answers.load(), 0u);
}

}  // namespace
