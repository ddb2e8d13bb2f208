// Signal subscriptions against the simulated TV service: the four commands,
// their codes, and what reaches a listener when the simulator delivers.
#include <gtest/gtest.h>
#include <picojson.h>
#include <qor_api.h>
#include <qor_sim.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "qor/ArgsHelper.h"
#include "qor/SignalSubscriber.h"
#include "support/fake_runtime.h"

namespace {

using extension::qor::ArgNotFoundException;
using extension::qor::QORResult;
using extension::qor::SignalSubscriber;
using extension::qor::Task;

// The library's API-failed code, injected into client calls below; commands that fail that way
// answer it unchanged.
constexpr int32_t kApiFailed = QORM_ERROR_API_FAILED;
constexpr uint32_t kMain = 1;  // PROFILE_TYPE_MAIN
constexpr int kTuneSuccess = 60;
constexpr int kTuneStart = 59;
// Two little-endian 32-bit words, 1 and 2, so the data every listener records is the object with
// "l":[1,2] checked in the two-callbacks test.
const uint8_t kPayload[8] = {1, 0, 0, 0, 2, 0, 0, 0};
// Subscribers whose destroy was refused live on in the simulator for the rest
// of the process; the tests that make them use signals of their own, so that
// their registrations reach no other test's deliveries.
constexpr int kRefusedSignal = 1001;
constexpr int kTeardownSignal = 1002;
// Used only by the storm test, whose refused destroys leave subscribers registered on these two
// signals.
constexpr int kStormSignalA = 2001;
constexpr int kStormSignalB = 2002;

// Records what reaches it; OnSignal runs on the simulator's thread.
class RecordingListener : public SignalSubscriber::QorSignalListener {
 public:
  // A copy of one delivery: the signal, the watch id and handle from the user data, and the
  // payload already serialised.
  struct Event {
    uint32_t signal;
    int watch_id;
    int handle;
    std::string data;
  };

  void OnSignal(QORM_ESignal signal, QORM_SPipeline, void* payload,
                SignalSubscriber::SignalUserData* user_data) override {
    // Serialised before taking the lock, so the mutex guards only the push and the test thread's
    // copies.
    std::string data = SignalSubscriber::ConvertSignalDataToJson(payload).serialize();
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({signal, user_data->watchId, user_data->handle, data});
  }

  // Returns a copy under the lock, so the test can inspect events while the simulator's thread
  // still appends.
  std::vector<Event> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<Event> events_;  // guarded by mutex_
};

// Takes doubles so a test can send a screen id beyond 16 bits and see it cut.
picojson::value Pipeline(double profile_type, double screen_id) {
  picojson::object pipeline;
  pipeline["profileType"] = picojson::value(profile_type);
  pipeline["screenId"] = picojson::value(screen_id);
  return picojson::value(pipeline);
}

picojson::value Args(std::initializer_list<std::pair<const std::string, picojson::value>> members) {
  return picojson::value(picojson::object(members));
}

// Builds the command's task from the arguments and runs it at once on the calling thread.
QORResult RunTask(Task (*builder)(const picojson::value&), const picojson::value& args) {
  return builder(args)();
}

int Code(const QORResult& result) { return result.code(); }

class SignalSubscriberTest : public ::testing::Test {
 protected:
  // The live count is taken after the reset, since subscribers whose destroy was refused survive
  // it; tests compare against this baseline.
  void SetUp() override {
    QORSim_Reset();
    live_before_ = QORSim_LiveObjects("ISignalSubscriber");
    // Registered per test: deliveries reach only registered listeners.
    SignalSubscriber::RegisterListener(&listener_);
  }
  void TearDown() override {
    // Faults are cleared before Dispose, so a refusal a test armed but never used cannot refuse
    // the destroys Dispose makes.
    QORSim_ClearFaults();
    SignalSubscriber::UnregisterListener(&listener_);
    // Drops every handle a test left, so each test starts with none registered; the handle counter
    // itself goes on.
    SignalSubscriber::Module::Dispose();
  }

  int CreateSubscriber() {
    QORResult result = RunTask(SignalSubscriber::Module::CreateBuilder, Args({}));
    EXPECT_EQ(0, Code(result));
    EXPECT_TRUE(result.value.is<double>());
    // 0 is the fallback after a failed expectation; the unregistered-handles test shows 0 is never
    // a valid handle.
    return result.value.is<double>() ? static_cast<int>(result.value.get<double>()) : 0;
  }

  QORResult Add(int handle, double signal, int watch_id, uint32_t profile = kMain,
                SignalSubscriber::QorSignalListener* listener = nullptr) {
    picojson::value args = Args({{"subscriberHandle", picojson::value(double(handle))},
                                 {"signal", picojson::value(signal)},
                                 {"pipeline", Pipeline(profile, 0)},
                                 {"watchId", picojson::value(double(watch_id))}});
    // AddReceivedSignalCallback takes the listener itself, unlike the other commands; the default
    // is the fixture's registered one.
    return SignalSubscriber::AddReceivedSignalCallback(args, listener ? listener : &listener_)();
  }

  QORResult Remove(int handle, double signal, uint32_t profile = kMain) {
    // No watch id: removal covers the signal on the pipeline as a whole.
    return RunTask(SignalSubscriber::RemoveReceivedSignalCallback,
                   Args({{"subscriberHandle", picojson::value(double(handle))},
                         {"signal", picojson::value(signal)},
                         {"pipeline", Pipeline(profile, 0)}}));
  }

  QORResult Destroy(int handle) {
    return RunTask(SignalSubscriber::SignalSubscriberDestroy,
                   Args({{"subscriberHandle", picojson::value(double(handle))}}));
  }

  // Subscribers of earlier tests that the library kept.
  int64_t live_before_ = 0;
  RecordingListener listener_;
};

TEST_F(SignalSubscriberTest, CreateCountsOnAndFailedCreateAnswersInvalidParameter) {
  int first = CreateSubscriber();
  // Arms one failure of the client's create (code 0 here); the command answers invalid parameter
  // with an empty object instead.
  QORSim_InjectFault("QORM_ISignalSubscriber_Create", 0, 0, 1);
  QORResult failed = RunTask(SignalSubscriber::Module::CreateBuilder, Args({}));
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER, Code(failed));
  EXPECT_EQ("{}", failed.value.serialize());
  // The failed create took no handle: the next one is exactly one past the first.
  EXPECT_EQ(first + 1, CreateSubscriber());
  // Two subscribers live beyond the baseline; the failed create left none.
  EXPECT_EQ(live_before_ + 2, QORSim_LiveObjects("ISignalSubscriber"));
}

TEST_F(SignalSubscriberTest, AddHandsSignalPipelineAndUserDataToTheClient) {
  int handle = CreateSubscriber();
  // The signal loses its fraction; the screen id keeps its low 16 bits.
  picojson::value args = Args({{"subscriberHandle", picojson::value(double(handle))},
                               {"signal", picojson::value(5.9)},
                               {"pipeline", Pipeline(kMain, 65537)},
                               {"watchId", picojson::value(7.0)}});
  QORResult result = SignalSubscriber::AddReceivedSignalCallback(args, &listener_)();
  EXPECT_EQ(0, Code(result));
  // The reply is the watch id, 7.
  EXPECT_EQ("7", result.value.serialize());

  picojson::value call;
  // The simulator records the last call's arguments as a JSON array: the object, the signal, the
  // pipeline and placeholders for callback and user data.
  ASSERT_TRUE(picojson::parse(call, QORSim_LastCall("QORM_ISignalSubscriber_Add_ReceivedSignal_Cb"))
                  .empty());
  const picojson::array& values = call.get<picojson::array>();
  ASSERT_EQ(5u, values.size());
  EXPECT_EQ(0u, values[0].get<std::string>().rfind("ISignalSubscriber#", 0));
  EXPECT_EQ(R"(5)", values[1].serialize());
  // 65537 is 65536 + 1, so its low 16 bits give screen id 1.
  EXPECT_EQ(R"({"profileType":1,"screenId":1})", values[2].serialize());
  EXPECT_EQ(R"("callback")", values[3].serialize());
  EXPECT_EQ(R"("userdata")", values[4].serialize());

  // Registered as signal 5: a delivery of 5 reaches the watch id.
  EXPECT_EQ(1, QORSim_EmitSignal(5, kMain, 1, kPayload));
  ASSERT_EQ(1u, listener_.events().size());
  EXPECT_EQ(7, listener_.events()[0].watch_id);
}

TEST_F(SignalSubscriberTest, UnregisteredHandlesAnswerInvalidParameterWithoutClientCall) {
  int live = CreateSubscriber();
  // 0, -1 and a handle far past the live one are all unregistered.
  for (int handle : {0, -1, live + 1000}) {
    SCOPED_TRACE(handle);
    // All three commands run while the initializer list is built; each must answer without calling
    // the client.
    for (const QORResult& result :
         {Add(handle, kTuneSuccess, 1), Remove(handle, kTuneSuccess), Destroy(handle)}) {
      EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER, Code(result));
      EXPECT_EQ("{}", result.value.serialize());
    }
  }
  EXPECT_EQ(0u, QORSim_CallCount("QORM_ISignalSubscriber_Add_ReceivedSignal_Cb"));
  EXPECT_EQ(0u, QORSim_CallCount("QORM_ISignalSubscriber_Remove_ReceivedSignal_Cb"));
  EXPECT_EQ(0u, QORSim_CallCount("QORM_ISignalSubscriber_Destroy"));
}

TEST_F(SignalSubscriberTest, ArgumentErrorsNameTheFirstBadArgument) {
  // Each case fixes the previous error, so the messages show the order of checks: handle, signal,
  // signal's type, the pipeline's screenId, watch id.
  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({})", "subscriberHandle is required argument!"},
      {R"({"subscriberHandle":1})", "signal is required argument!"},
      {R"({"subscriberHandle":1,"signal":"60","pipeline":{"profileType":1,"screenId":0}})",
       "signal is unexpected type!"},
      {R"({"subscriberHandle":1,"signal":60,"pipeline":{"profileType":1}})",
       "screenId is required in Pipeline object!"},
      {R"({"subscriberHandle":1,"signal":60,"pipeline":{"profileType":1,"screenId":0}})",
       "watchId is required argument!"},
      {R"({"subscriberHandle":null,"watchId":1})", "subscriberHandle is unexpected type!"},
  };
  // The last case shows a null handle is refused for its type before the missing signal is
  // noticed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    picojson::value args;
    ASSERT_TRUE(picojson::parse(args, c.json).empty());
    try {
      // The builder itself throws; no task is returned to run, so no client call can follow.
      SignalSubscriber::AddReceivedSignalCallback(args, &listener_);
      ADD_FAILURE() << "no exception";
    } catch (const ArgNotFoundException& e) {
      EXPECT_STREQ(c.message, e.what());
    }
  }
  EXPECT_EQ(0u, QORSim_CallCount("QORM_ISignalSubscriber_Add_ReceivedSignal_Cb"));
}

TEST_F(SignalSubscriberTest, TwoCallbacksOnOneSignalGiveTwoEventsWithTheirOwnWatchIds) {
  int handle = CreateSubscriber();
  ASSERT_EQ(0, Code(Add(handle, kTuneSuccess, 1)));
  ASSERT_EQ(0, Code(Add(handle, kTuneSuccess, 2)));

  // One emit reaches two callbacks, one per watch id; they may be recorded in either order, hence
  // the sort.
  EXPECT_EQ(2, QORSim_EmitSignal(kTuneSuccess, kMain, 0, kPayload));
  std::vector<RecordingListener::Event> events = listener_.events();
  ASSERT_EQ(2u, events.size());
  std::vector<int> watch_ids = {events[0].watch_id, events[1].watch_id};
  std::sort(watch_ids.begin(), watch_ids.end());
  EXPECT_EQ((std::vector<int>{1, 2}), watch_ids);
  for (const auto& event : events) {
    EXPECT_EQ(static_cast<uint32_t>(kTuneSuccess), event.signal);
    EXPECT_EQ(handle, event.handle);
    EXPECT_EQ(
        R"({"c":"\u0001\u0000\u0000\u0000\u0002\u0000\u0000\u0000","l":[1,2],"ll":"8589934593","s":[1,0,2,0]})",
        event.data);
  }

  // Another signal, or the same on another pipeline, reaches neither.
  EXPECT_EQ(0, QORSim_EmitSignal(kTuneStart, kMain, 0, kPayload));
  // Profile 101 is not the main profile the adds used, so nothing matches.
  EXPECT_EQ(0, QORSim_EmitSignal(kTuneSuccess, 101, 0, kPayload));
  EXPECT_EQ(2u, listener_.events().size());
}

TEST_F(SignalSubscriberTest, NullPayloadArrivesAsEmptyData) {
  int handle = CreateSubscriber();
  ASSERT_EQ(0, Code(Add(handle, kTuneSuccess, 3)));
  // A null payload still counts as a delivery and is recorded as the empty object.
  EXPECT_EQ(1, QORSim_EmitSignal(kTuneSuccess, kMain, 0, nullptr));
  ASSERT_EQ(1u, listener_.events().size());
  EXPECT_EQ("{}", listener_.events()[0].data);
}

TEST_F(SignalSubscriberTest, FailedAddPassesTheClientCodeThrough) {
  int handle = CreateSubscriber();
  // The next add fails with the injected code; the registration is not made, so the emit after it
  // reaches nothing.
  QORSim_InjectFault("QORM_ISignalSubscriber_Add_ReceivedSignal_Cb", kApiFailed, 0, 1);
  QORResult result = Add(handle, kTuneSuccess, 4);
  EXPECT_EQ(kApiFailed, Code(result));
  EXPECT_EQ("{}", result.value.serialize());
  EXPECT_EQ(0, QORSim_EmitSignal(kTuneSuccess, kMain, 0, kPayload));
  // A later add on the same subscriber works.
  EXPECT_EQ(0, Code(Add(handle, kTuneSuccess, 5)));
  // Only watch id 5 is registered now: one callback.
  EXPECT_EQ(1, QORSim_EmitSignal(kTuneSuccess, kMain, 0, kPayload));
}

TEST_F(SignalSubscriberTest, RemoveStopsEveryCallbackOfTheSignalOnThePipeline) {
  int handle = CreateSubscriber();
  ASSERT_EQ(0, Code(Add(handle, kTuneSuccess, 1)));
  ASSERT_EQ(0, Code(Add(handle, kTuneSuccess, 2)));
  ASSERT_EQ(0, Code(Add(handle, kTuneStart, 3)));

  // Removing the tune-success signal ends watch ids 1 and 2 together and leaves watch id 3 on tune
  // start.
  QORResult removed = Remove(handle, kTuneSuccess);
  EXPECT_EQ(0, Code(removed));
  EXPECT_EQ("{}", removed.value.serialize());
  EXPECT_EQ(0, QORSim_EmitSignal(kTuneSuccess, kMain, 0, kPayload));
  EXPECT_EQ(1, QORSim_EmitSignal(kTuneStart, kMain, 0, kPayload));

  QORSim_InjectFault("QORM_ISignalSubscriber_Remove_ReceivedSignal_Cb", kApiFailed, 0, 1);
  // A refused remove answers the client's code and leaves the registration, which still receives.
  EXPECT_EQ(kApiFailed, Code(Remove(handle, kTuneStart)));
  EXPECT_EQ(1, QORSim_EmitSignal(kTuneStart, kMain, 0, kPayload));
}

TEST_F(SignalSubscriberTest, AcceptedDestroyEndsDeliveryAndTheHandle) {
  int handle = CreateSubscriber();
  ASSERT_EQ(0, Code(Add(handle, kTuneSuccess, 1)));
  QORResult destroyed = Destroy(handle);
  EXPECT_EQ(0, Code(destroyed));
  EXPECT_EQ("{}", destroyed.value.serialize());
  // Back to the baseline: the client object was freed.
  EXPECT_EQ(live_before_, QORSim_LiveObjects("ISignalSubscriber"));
  EXPECT_EQ(0, QORSim_EmitSignal(kTuneSuccess, kMain, 0, kPayload));
  // The handle went with the object; a repeat destroy answers invalid parameter.
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER, Code(Destroy(handle)));
}

// The library keeps a subscriber whose destroy it refused, and may call back
// with its registrations: they must still be valid memory (ASan checks).
TEST_F(SignalSubscriberTest, RefusedDestroyDropsTheHandleButKeepsRegistrationsAlive) {
  constexpr int kSignal = kRefusedSignal;
  int handle = CreateSubscriber();
  ASSERT_EQ(0, Code(Add(handle, kSignal, 11)));
  ASSERT_EQ(0, Code(Add(handle, kSignal, 12)));
  QORSim_InjectFault("QORM_ISignalSubscriber_Destroy", kApiFailed, 0, 1);
  // The client refuses and keeps its object, but the handle is dropped anyway: the next destroy
  // and add on it answer invalid parameter.
  EXPECT_EQ(kApiFailed, Code(Destroy(handle)));

  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER, Code(Destroy(handle)));
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER, Code(Add(handle, kSignal, 13)));

  // Both registrations of the kept object still deliver, with their user data intact.
  EXPECT_EQ(2, QORSim_EmitSignal(kSignal, kMain, 0, kPayload));
  std::vector<RecordingListener::Event> events = listener_.events();
  ASSERT_EQ(2u, events.size());
  // 11 + 12 = 23 checks both watch ids without depending on delivery order.
  EXPECT_EQ(23, events[0].watch_id + events[1].watch_id);
  EXPECT_EQ(handle, events[0].handle);
}

TEST_F(SignalSubscriberTest, TeardownKeepsRegistrationsOfRefusedDestroysAlive) {
  constexpr int kSignal = kTeardownSignal;
  int first = CreateSubscriber();
  int second = CreateSubscriber();
  ASSERT_EQ(0, Code(Add(first, kSignal, 1)));
  ASSERT_EQ(0, Code(Add(second, kSignal, 2)));
  QORSim_InjectFault("QORM_ISignalSubscriber_Destroy", kApiFailed, 0, 1);
  // Dispose destroys both subscribers; the single armed fault refuses one of them.
  SignalSubscriber::Module::Dispose();

  // Both handles are gone; one subscriber lives on in the library.
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER, Code(Destroy(first)));
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER, Code(Destroy(second)));
  // The refused one lives on in the client beyond the baseline.
  EXPECT_EQ(live_before_ + 1, QORSim_LiveObjects("ISignalSubscriber"));
  EXPECT_EQ(1, QORSim_EmitSignal(kSignal, kMain, 0, kPayload));
  ASSERT_EQ(1u, listener_.events().size());

  // Once its listener has left, the survivor's deliveries go nowhere.
  SignalSubscriber::UnregisterListener(&listener_);
  // The client still calls back once, but the listener has left, so nothing is recorded.
  EXPECT_EQ(1, QORSim_EmitSignal(kSignal, kMain, 0, kPayload));
  EXPECT_EQ(1u, listener_.events().size());
}

TEST_F(SignalSubscriberTest, OnlyRegisteredListenersAreReached) {
  // Its add succeeds and the client counts its callback, yet this unregistered listener receives
  // nothing.
  RecordingListener stranger;  // never registered
  int handle = CreateSubscriber();
  ASSERT_EQ(0, Code(Add(handle, kTuneSuccess, 1, kMain, &stranger)));
  ASSERT_EQ(0, Code(Add(handle, kTuneSuccess, 2)));
  EXPECT_EQ(2, QORSim_EmitSignal(kTuneSuccess, kMain, 0, kPayload));
  EXPECT_TRUE(stranger.events().empty());
  ASSERT_EQ(1u, listener_.events().size());
  EXPECT_EQ(2, listener_.events()[0].watch_id);
}

// The log tells what each step did, in the lines the platform log shows.
TEST_F(SignalSubscriberTest, LogLinesOfEachPath) {
  // Priorities the captured lines are checked against: 4 for the info lines, 6 for the error
  // lines.
  constexpr int32_t kInfo = 4;
  constexpr int32_t kError = 6;
  qortest::LogCapture log;
  int handle = CreateSubscriber();
  Add(handle, kTuneSuccess, 1);
  QORSim_EmitSignal(kTuneSuccess, kMain, 0, kPayload);
  // handle + 1000 was never created, which gives the nullptr lines of add and remove and the
  // destroy error line.
  Add(handle + 1000, kTuneSuccess, 2);
  Remove(handle + 1000, kTuneSuccess);
  Destroy(handle + 1000);
  // One failed create, for the create-failed line.
  QORSim_InjectFault("QORM_ISignalSubscriber_Create", 0, 0, 1);
  RunTask(SignalSubscriber::Module::CreateBuilder, Args({}));
  // Created only to be refused at Dispose: the destroy of handle just below leaves it the last one
  // registered.
  int refused = CreateSubscriber();
  Destroy(handle);
  QORSim_InjectFault("QORM_ISignalSubscriber_Destroy", kApiFailed, 0, 1);
  SignalSubscriber::Module::Dispose();

  const std::string h = std::to_string(handle);
  const struct {
    std::string text;
    int32_t priority;
  } lines[] = {
      {"> [signalSubscriberCreate]", kInfo},
      {"> [signalSubscriberCreate] id = " + h, kInfo},
      {"> [signalSubscriberCreate] create failed", kError},
      {"> [AddReceivedSignalCallback]", kInfo},
      {"> call QORM_ISignalSubscriber_Add_ReceivedSignal_Cb", kInfo},
      {"> after call  QORM_ISignalSubscriber_Add_ReceivedSignal_Cb ret: 0", kInfo},
      {"> [AddReceivedSignalCallback] no error", kInfo},
      {"> [m_signalReceived_Cb]", kInfo},
      {"> [m_signalReceived_Cb] handle: " + h + " signal: 60", kInfo},
      {"> [AddReceivedSignalCallback] signalSubscriber nullptr!", kError},
      {"> [RemoveReceivedSignalCallback] signalSubscriber nullptr!", kError},
      {"> [signalSubscriberDestroy] " + std::to_string(handle + 1000), kInfo},
      {"> [signalSubscriberDestroy] error", kError},
      {"> [signalSubscriberDestroy] no error", kInfo},
      {"> Dispose object for handle " + std::to_string(refused), kInfo},
      {"> Can't destroy object for handle " + std::to_string(refused), kError},
  };
  // Each line need only appear somewhere with its priority; their order is not checked.
  for (const auto& line : lines) {
    EXPECT_TRUE(log.Contains(line.text, line.priority)) << line.text;
  }
}

// Blocks every callback inside it until opened.
class GateListener : public SignalSubscriber::QorSignalListener {
 public:
  // Counts itself inside and wakes waiters before blocking, so WaitUntilInside returns only once a
  // delivery is held here; the delivering thread stays blocked until Open.
  void OnSignal(QORM_ESignal, QORM_SPipeline, void*, SignalSubscriber::SignalUserData*) override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++inside_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
    --inside_;
  }
  void WaitUntilInside() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return inside_ > 0; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int inside() {
    std::lock_guard<std::mutex> lock(mutex_);
    return inside_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;  // guarded by mutex_
  int inside_ = 0;     // guarded by mutex_
};

// A close waits for the callback inside its own listener, and for no other.
TEST_F(SignalSubscriberTest, CloseWaitsOnlyForCallbacksInsideItsOwnListener) {
  GateListener gate;
  SignalSubscriber::RegisterListener(&gate);
  int handle = CreateSubscriber();
  ASSERT_EQ(0, Code(Add(handle, kTuneSuccess, 1, kMain, &gate)));
  // Delivers on its own thread, which then blocks inside the gate.
  std::thread emitter([] { QORSim_EmitSignal(kTuneSuccess, kMain, 0, kPayload); });
  gate.WaitUntilInside();

  // Another page closes while the callback is held inside the gate.
  auto other_close =
      std::async(std::launch::async, [this] { SignalSubscriber::UnregisterListener(&listener_); });
  EXPECT_EQ(std::future_status::ready, other_close.wait_for(std::chrono::seconds(10)));

  auto gate_close =
      std::async(std::launch::async, [&gate] { SignalSubscriber::UnregisterListener(&gate); });
  // Unregistering the gate waits while its callback is inside: still pending after 100 ms.
  EXPECT_EQ(std::future_status::timeout, gate_close.wait_for(std::chrono::milliseconds(100)));
  EXPECT_EQ(1, gate.inside());
  gate.Open();
  // Opening lets the callback leave; only then does the gate's close return.
  gate_close.get();
  EXPECT_EQ(0, gate.inside());
  emitter.join();
  // Once closed, the gate is never entered again.
  EXPECT_EQ(1, QORSim_EmitSignal(kTuneSuccess, kMain, 0, kPayload));
  EXPECT_EQ(0, gate.inside());
  other_close.get();
}

// Counts deliveries; each stays inside for a while and delivers once more
// from inside itself (a callback nested on the same thread).
class SlowNestingListener : public SignalSubscriber::QorSignalListener {
 public:
  void OnSignal(QORM_ESignal signal, QORM_SPipeline pipeline, void* payload,
                SignalSubscriber::SignalUserData* user_data) override {
    // Counted before the nesting check, so the nested delivery counts too.
    ++delivered;
    // Per thread: each delivering thread nests once per outer call, and the nested call returns at
    // once.
    thread_local bool nested = false;
    if (nested) return;
    nested = true;
    // Re-enters the library's static callback with the same user data on the same thread, as a
    // nested client callback would.
    SignalSubscriber::m_signalReceived_Cb(signal, pipeline, payload, user_data);
    nested = false;
    // Sleeping after the nested call keeps each delivery inside the listener for a while.
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  std::atomic<int64_t> delivered{0};
};

// A client library calling back from several threads without pause keeps the
// listener busy at every moment; its page's close must still get through, and
// no callback may reach the listener after.
TEST_F(SignalSubscriberTest, CloseEndsWhileSeveralThreadsDeliverWithoutPause) {
  SlowNestingListener page;
  SignalSubscriber::RegisterListener(&page);
  // A user data record aimed at page, handed straight to the callback with no subscriber behind
  // it.
  SignalSubscriber::SignalUserData record(1, 1, &page);
  std::atomic<bool> stop{false};
  std::vector<std::thread> deliverers;
  for (int t = 0; t < 3; ++t) {
    // Three threads call the callback in a loop, so some delivery is in the listener at almost
    // every moment.
    deliverers.emplace_back([&] {
      QORM_SPipeline pipeline{kMain, 0};
      while (!stop.load()) {
        SignalSubscriber::m_signalReceived_Cb(kTuneSuccess, pipeline, nullptr, &record);
      }
    });
  }
  while (page.delivered.load() < 20) std::this_thread::yield();

  auto close =
      std::async(std::launch::async, [&page] { SignalSubscriber::UnregisterListener(&page); });
  // The close must finish within 10 seconds despite the constant deliveries.
  const bool closed = close.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  const int64_t delivered_at_close = page.delivered.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Read 20 ms later: equal counts show no callback reached the listener after its close returned.
  const int64_t delivered_later = page.delivered.load();
  stop = true;
  // Joined before close.get and before page goes out of scope, so no thread still uses the record
  // or the listener.
  for (std::thread& t : deliverers) t.join();
  close.get();
  EXPECT_TRUE(closed) << "the close waited for more than 10 s";
  EXPECT_EQ(delivered_at_close, delivered_later);
}

// Pages come and go while the simulator delivers without pause: listeners
// are freed right after they leave (ASan: no callback reaches one), some
// destroys are refused, and every container is touched from several threads
// (TSan).
TEST_F(SignalSubscriberTest, StormOfDeliveriesWhileListenersComeAndGo) {
  std::atomic<bool> stop{false};
  std::atomic<int64_t> delivered{0};
  std::thread emitter([&] {
    uint8_t payload[8] = {0};
    while (!stop.load()) {
      // Varies the first byte so payloads differ; it wraps after 256 emits.
      ++payload[0];
      delivered += QORSim_EmitSignal(kStormSignalA, kMain, 0, payload);
      delivered += QORSim_EmitSignal(kStormSignalB, kMain, 0, nullptr);
    }
  });

  std::mt19937 random(6);
  // Deliveries only happen while a round has registrations; on a busy machine
  // the emitter may not get a turn in 300 rounds, so go on (for a bounded
  // time) until it has delivered at least once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // At least 300 rounds; past that only while nothing was delivered, and never beyond the
  // 30-second deadline.
  for (int round = 0;
       round < 300 || (delivered.load() == 0 && std::chrono::steady_clock::now() < deadline);
       ++round) {
    // On the heap so it is freed as soon as it has left; a later callback into it would show up
    // under ASan.
    auto page = std::make_unique<RecordingListener>();
    SignalSubscriber::RegisterListener(page.get());
    std::vector<int> handles;
    for (int s = 0; s < 2; ++s) {
      int handle = CreateSubscriber();
      handles.push_back(handle);
      // Watch ids 1 and 3 go to signal A, watch id 2 to signal B.
      for (int w = 0; w < 3; ++w) {
        EXPECT_EQ(
            0, Code(Add(handle, w % 2 ? kStormSignalB : kStormSignalA, w + 1, kMain, page.get())));
      }
    }
    if (random() % 2) {
      // Ends watch id 2 of the first subscriber.
      EXPECT_EQ(0, Code(Remove(handles[0], kStormSignalB)));
    }
    // One draw in three refuses the second subscriber's destroy, leaving it alive in the client;
    // otherwise a second draw decides whether it is destroyed now or left to Dispose.
    if (random() % 3 == 0) {
      QORSim_InjectFault("QORM_ISignalSubscriber_Destroy", kApiFailed, 0, 1);
      EXPECT_EQ(kApiFailed, Code(Destroy(handles[1])));
    } else if (random() % 2) {
      EXPECT_EQ(0, Code(Destroy(handles[1])));
    }
    // May refuse one of the destroys Dispose makes below, so that subscriber too stays registered
    // in the client.
    if (random() % 4 == 0) QORSim_InjectFault("QORM_ISignalSubscriber_Destroy", kApiFailed, 0, 1);
    // The page closes: its listener leaves, then the teardown.
    SignalSubscriber::UnregisterListener(page.get());
    // Freed only after it has left, and Dispose comes after both, while the emitter keeps
    // delivering.
    page.reset();
    SignalSubscriber::Module::Dispose();
    // Drops a refusal that no destroy used this round.
    QORSim_ClearFaults();
  }
  stop = true;
  emitter.join();
  EXPECT_GT(delivered.load(), 0);
}

}  // namespace
