// Signals through the loaded library, the way the runtime drives it: pages
// subscribe with commands, the simulated TV service delivers, and events are
// posted to the pages.
#include <gtest/gtest.h>
#include <picojson.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_runtime.h"
#include "support/test_paths.h"

namespace {

using qortest::Command;
using qortest::FakeRuntime;
using qortest::ParseObject;

// Signal numbers as pages send them in "signal" and as events echo them back; the storm test
// subscribes odd watch ids to 60 and even ones to 59.
constexpr int kTuneStart = 59;
constexpr int kTuneSuccess = 60;
constexpr double kMain = 1;  // PROFILE_TYPE_MAIN
// Code the simulator is told to return from a destroy; a refused destroy's reply carries it
// unchanged as its error code.
constexpr int32_t kApiFailed = static_cast<int32_t>(0xFCF10000);
const char kPrivilege[] = "http://tizen.org/privilege/internal/default/platform";

picojson::value Num(double n) { return picojson::value(n); }

// Every subscription here is on the main profile, screen 0, the same pipeline each EmitSignal call
// names (kMain, screen 0), so deliveries match.
picojson::value MainPipeline() {
  picojson::object pipeline;
  pipeline["profileType"] = Num(kMain);
  pipeline["screenId"] = Num(0);
  return picojson::value(pipeline);
}

class SignalsE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loading comes first; the resets after it give each test the simulator and platform state it
    // then sets up itself.
    ASSERT_EQ(0, runtime_.Load(qortest::LibraryPath()));
    qortest::sim::Reset();
    qortest::platform::ResetSystemInfo();
    qortest::platform::SetPrivileges(kPrivilege);
  }
  void TearDown() override {
    // A fault armed but never consumed, as the storm test's close-time refusal can be, is dropped
    // here so it cannot refuse a call in the next test.
    qortest::sim::ClearFaults();
    qortest::platform::SetPrivileges(nullptr);
  }

  // Sends one command on the page and parses the synchronous reply text; asynchronous outcomes
  // arrive later as posted messages instead.
  picojson::object Sync(XW_Instance page, const std::string& command,
                        const picojson::object& args = {}) {
    return ParseObject(runtime_.SendSync(page, Command(command, args)));
  }

  // The number a successful sync reply carries, or -1 after a test failure.
  double Result(const picojson::object& reply) {
    EXPECT_EQ("success", qortest::ReplyStatus(reply)) << picojson::value(reply).serialize();
    auto it = reply.find("result");
    // A reply without a numeric result yields -1, so the caller still gets a number after the
    // expectation above has failed.
    return it != reply.end() && it->second.is<double>() ? it->second.get<double>() : -1;
  }

  int CreateSubscriber(XW_Instance page) {
    // The handle comes back as a JSON number and is cast to int.
    return static_cast<int>(Result(Sync(page, "SignalSubscriber_signalSubscriberCreate")));
  }

  picojson::object Add(XW_Instance page, int handle, int signal, int watch_id) {
    // A successful add answers the watch id it was given, and every event for this registration
    // carries that watch id back.
    return Sync(page, "SignalSubscriber_addReceivedSignalCallback",
                {{"subscriberHandle", Num(handle)},
                 {"signal", Num(signal)},
                 {"signalKey", picojson::value("SIGNAL")},
                 {"pipeline", MainPipeline()},
                 {"watchId", Num(watch_id)}});
  }

  picojson::object Remove(XW_Instance page, int handle, int signal, int watch_id) {
    // Removal is keyed by signal and pipeline: the watch id sent here does not narrow it, as the
    // first test shows when one remove ends deliveries to both watch ids.
    return Sync(page, "SignalSubscriber_removeReceivedSignalCallback",
                {{"subscriberHandle", Num(handle)},
                 {"signal", Num(signal)},
                 {"pipeline", MainPipeline()},
                 {"watchId", Num(watch_id)}});
  }

  picojson::object Destroy(XW_Instance page, int handle) {
    return Sync(page, "SignalSubscriber_signalSubscriberDestroy",
                {{"subscriberHandle", Num(handle)}});
  }

  // Owns the loaded library and the pages; each test creates its pages here and destroys them
  // before it ends.
  FakeRuntime runtime_;
};

TEST_F(SignalsE2ETest, EventsArePostedToThePageThatSubscribed) {
  XW_Instance page = runtime_.CreateInstance();
  XW_Instance other = runtime_.CreateInstance();
  int handle = CreateSubscriber(page);
  EXPECT_EQ(1, Result(Add(page, handle, kTuneSuccess, 1)));
  EXPECT_EQ(2, Result(Add(page, handle, kTuneSuccess, 2)));

  // Only the first byte is set, to 42 (0x2a): "c" starts with "*", "l" is [42,0], "ll" is "42" and
  // "s" is [42,0,0,0], as the expected text shows.
  const uint8_t payload[8] = {0x2a, 0, 0, 0, 0, 0, 0, 0};
  // The simulator returns how many registered callbacks it reached: the two watch ids of this
  // page.
  EXPECT_EQ(2, qortest::sim::EmitSignal(kTuneSuccess, kMain, 0, payload));
  ASSERT_TRUE(runtime_.WaitForMessages(page, 2));
  std::vector<std::string> events = runtime_.TakeMessages(page);
  // The two posts may arrive in either order; sorted as text they differ only in the watch id, so
  // watchId 1 comes first.
  std::sort(events.begin(), events.end());
  const char* data =
      R"({"c":"*\u0000\u0000\u0000\u0000\u0000\u0000\u0000","l":[42,0],"ll":"42","s":[42,0,0,0]})";
  EXPECT_EQ(std::string(R"({"data":)") + data +
                R"(,"listenerId":"SignalListener","signal":60,"watchId":1})",
            events[0]);
  EXPECT_EQ(std::string(R"({"data":)") + data +
                R"(,"listenerId":"SignalListener","signal":60,"watchId":2})",
            events[1]);
  // The second page subscribed to nothing and so receives nothing.
  EXPECT_EQ(0u, runtime_.message_count(other));

  // Removal answers an empty object and ends the deliveries.
  picojson::object removed = Remove(page, handle, kTuneSuccess, 1);
  EXPECT_EQ("success", qortest::ReplyStatus(removed));
  // No callback reached: the remove above ended watch id 2 as well.
  EXPECT_EQ(0, qortest::sim::EmitSignal(kTuneSuccess, kMain, 0, payload));

  runtime_.DestroyInstance(other);
  runtime_.DestroyInstance(page);
  // No post was attempted on a page after its destroy.
  EXPECT_EQ(0u, runtime_.late_posts());
}

TEST_F(SignalsE2ETest, CommandErrorsReachThePage) {
  XW_Instance page = runtime_.CreateInstance();
  int handle = CreateSubscriber(page);
  // handle + 100 is a handle this page never created. All four commands run while the array is
  // built, before any check below.
  struct Case {
    const char* name;
    picojson::object reply;
    double code;
    const char* message;
  } cases[] = {
      {"add on an unknown handle", Add(page, handle + 100, kTuneSuccess, 1), -22, nullptr},
      {"remove on an unknown handle", Remove(page, handle + 100, kTuneSuccess, 1), -22, nullptr},
      {"destroy of an unknown handle", Destroy(page, handle + 100), -22, nullptr},
      {"add without a watch id",
       Sync(page, "SignalSubscriber_addReceivedSignalCallback",
            {{"subscriberHandle", Num(handle)}, {"signal", Num(60)}, {"pipeline", MainPipeline()}}),
       -22, "watchId is required argument!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ("error", qortest::ReplyStatus(c.reply));
    EXPECT_EQ(c.code, qortest::ReplyErrorCode(c.reply));
    if (c.message) {
      EXPECT_EQ(c.message, qortest::ReplyErrorMessage(c.reply));
    }
  }
  // The first destroy succeeds and drops the handle, so the identical second destroy meets an
  // unknown handle and answers -22 like the cases above.
  EXPECT_EQ("success", qortest::ReplyStatus(Destroy(page, handle)));
  EXPECT_EQ(-22, qortest::ReplyErrorCode(Destroy(page, handle)));
  runtime_.DestroyInstance(page);
}

// Tuning with the navigation commands makes the service announce the tune;
// the event's 64-bit view is the service tuned to.
TEST_F(SignalsE2ETest, TuneSuccessCarriesTheServiceId) {
  XW_Instance page = runtime_.CreateInstance();
  int subscriber = CreateSubscriber(page);
  ASSERT_EQ(1, Result(Add(page, subscriber, kTuneSuccess, 1)));

  // A service id beyond the 53 bits a JSON number holds exactly: the "ll"
  // view must still give it digit for digit.
  const std::string service_id = "1234605616436508552";  // 0x1122334455667788
  // Two services are loaded; the tune below names the second by its id string, since that id does
  // not fit a double exactly.
  ASSERT_EQ(0, qortest::sim::LoadServices(R"({"services":[
      {"serviceId":"36369850236929","antennaMode":0,"serviceMode":1},
      {"serviceId":")" + service_id + R"(","antennaMode":0,"serviceMode":1}]})"));
  int navigation = static_cast<int>(Result(
      Sync(page, "ServiceNavigation_serviceNavigationCreate", {{"pipeline", MainPipeline()}})));

  picojson::object args = {
      {"serviceNavigationHandle", Num(navigation)},
      {"serviceId", picojson::value(service_id)},
      {"changeDirection", Num(1)},
      {"changeDirectionKey", picojson::value("SERVICE_CHANGE_DIRECTION_DIRECT")},
      {"cacheOnly", picojson::value(false)},
      {"appId", picojson::value("e2e")},
      {"callbackId", Num(7)}};
  // The synchronous reply is ignored: with a callbackId, setService's outcome comes as a posted
  // reply, alongside the tune-success event.
  runtime_.SendSync(page, Command("ServiceNavigation_setService", args));

  // The async reply and the event, in either order.
  ASSERT_TRUE(runtime_.WaitForMessages(page, 2));
  bool replied = false;
  bool announced = false;
  for (const std::string& text : runtime_.TakeMessages(page)) {
    picojson::object message = ParseObject(text);
    // Only the command reply carries callbackId; any other message must be the signal event.
    if (message.count("callbackId")) {
      EXPECT_EQ("success", qortest::ReplyStatus(message)) << text;
      replied = true;
    } else {
      EXPECT_EQ("SignalListener", message["listenerId"].to_str());
      EXPECT_EQ(kTuneSuccess, message["signal"].get<double>());
      EXPECT_EQ(1, message["watchId"].get<double>());
      // Compared as text: "ll" is the 64-bit view serialised as a decimal string.
      EXPECT_EQ(service_id, message["data"].get("ll").to_str()) << text;
      announced = true;
    }
  }
  EXPECT_TRUE(replied);
  EXPECT_TRUE(announced);
  runtime_.DestroyInstance(page);
}

// A storm of deliveries while pages subscribe, unsubscribe, destroy (some
// destroys refused) and close. Under ASan and TSan: no event reaches a closed
// page or freed memory, and nothing races.
TEST_F(SignalsE2ETest, StormOfDeliveriesWhilePagesComeAndGo) {
  // Resolve the symbol before the second thread uses it.
  qortest::sim::EmitSignal(kTuneStart, kMain, 0, nullptr);
  std::atomic<bool> stop{false};
  std::atomic<int64_t> delivered{0};
  // Emits without pause on its own thread, racing the subscribes, removes and closes done on this
  // one.
  std::thread emitter([&] {
    uint8_t payload[8] = {0};
    while (!stop.load()) {
      // Bumping the second byte makes each tune-success payload differ from the last; it wraps
      // after 256 emits.
      ++payload[1];
      delivered += qortest::sim::EmitSignal(kTuneSuccess, kMain, 0, payload);
      delivered += qortest::sim::EmitSignal(kTuneStart, kMain, 0, nullptr);
    }
  });

  // A fixed seed makes the pattern of removes and refused destroys the same on every run.
  std::mt19937 random(6);
  std::set<double> watch_ids_seen;
  for (int round = 0; round < 40; ++round) {
    XW_Instance pages[2] = {runtime_.CreateInstance(), runtime_.CreateInstance()};
    for (XW_Instance page : pages) {
      int handle = CreateSubscriber(page);
      for (int watch = 1; watch <= 4; ++watch) {
        // Watch ids 1 and 3 go to 60, 2 and 4 to 59; Result fails the test if an add is refused.
        Result(Add(page, handle, watch % 2 ? kTuneSuccess : kTuneStart, watch));
      }
      if (random() % 2) {
        // Removes signal 59 on the main pipeline, ending watch ids 2 and 4; the 2 passed does not
        // narrow it.
        EXPECT_EQ("success", qortest::ReplyStatus(Remove(page, handle, kTuneStart, 2)));
      }
      if (random() % 3 == 0) {
        // Arms one refusal of the client's destroy, so the next destroy command answers the
        // injected code.
        qortest::sim::InjectFault("QORM_ISignalSubscriber_Destroy", kApiFailed, 0, 1);
        EXPECT_EQ(kApiFailed, qortest::ReplyErrorCode(Destroy(page, handle)));
      }
    }
    // Let some events arrive, then close the pages while the storm goes on.
    runtime_.WaitForMessages(pages[0], 1, std::chrono::milliseconds(50));
    if (random() % 4 == 0) {
      // Arms one refusal before the pages close; if the closes leave it unused, ClearFaults drops
      // it at the end of the round.
      qortest::sim::InjectFault("QORM_ISignalSubscriber_Destroy", kApiFailed, 0, 1);
    }
    for (XW_Instance page : pages) {
      // Messages are drained before each page is destroyed; no callbackId is sent in the round, so
      // every message is a signal event.
      for (const std::string& text : runtime_.TakeMessages(page)) {
        picojson::object event = ParseObject(text);
        EXPECT_EQ("SignalListener", event["listenerId"].to_str());
        watch_ids_seen.insert(event["watchId"].get<double>());
      }
      runtime_.DestroyInstance(page);
    }
    qortest::sim::ClearFaults();
  }
  stop = true;
  emitter.join();

  // At least one delivery reached a registration, so the storm exercised the event path.
  EXPECT_GT(delivered.load(), 0);
  EXPECT_FALSE(watch_ids_seen.empty());
  for (double watch_id : watch_ids_seen) {
    // Every event carried one of the four watch ids this test registers.
    EXPECT_TRUE(watch_id >= 1 && watch_id <= 4) << watch_id;
  }
  // No post reached a page after it closed, even with deliveries in flight.
  EXPECT_EQ(0u, runtime_.late_posts());
}

}  // namespace
