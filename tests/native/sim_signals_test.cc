// Signal delivery of the simulated TV service: matching, payloads, order, and
// removal and destruction that never race a running callback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/sim_support.h"

namespace simtest {
namespace {

// Eight bytes sent as the payload. Callbacks receive a copy, so one test also checks that this
// array is unchanged after a callback writes into its copy.
constexpr uint8_t kPayload[8] = {1, 0, 0, 0, 2, 0, 0, 0};

class SignalsTest : public SimTest {};

TEST_F(SignalsTest, DeliveryMatchesSignalAndPipelineOnTheSimulatorsThread) {
  SignalLog main_log, pip_log;
  Subscriber a(QORM_ISignalSubscriber_Create());
  Subscriber b(QORM_ISignalSubscriber_Create());
  // a and b both register for signal 60 on kMain into the same log, and a also registers on kPip
  // into a separate log.
  ASSERT_EQ(0, QORM_ISignalSubscriber_Add_ReceivedSignal_Cb(a.get(), 60, kMain,
                                                            &SignalLog::Callback, &main_log));
  ASSERT_EQ(0, QORM_ISignalSubscriber_Add_ReceivedSignal_Cb(b.get(), 60, kMain,
                                                            &SignalLog::Callback, &main_log));
  ASSERT_EQ(0, QORM_ISignalSubscriber_Add_ReceivedSignal_Cb(a.get(), 60, kPip, &SignalLog::Callback,
                                                            &pip_log));

  // The return value is the number of callbacks run: both kMain callbacks match profile type 1
  // with a third argument of 0.
  EXPECT_EQ(2, QORSim_EmitSignal(60, 1, 0, kPayload));
  // Profile type 101 reaches only the kPip callback, and a null payload arrives as no payload.
  EXPECT_EQ(1, QORSim_EmitSignal(60, 101, 0, nullptr));
  // Signal 61 has no callbacks, and a third argument of 1 matches neither registered pipeline, so
  // both emits run none.
  EXPECT_EQ(0, QORSim_EmitSignal(61, 1, 0, kPayload));
  EXPECT_EQ(0, QORSim_EmitSignal(60, 1, 1, kPayload));

  const auto main = main_log.Take();
  ASSERT_EQ(2u, main.size());
  for (const Received& r : main) {
    EXPECT_EQ(60u, r.signal);
    EXPECT_EQ(1u, r.pipeline.profileType);
    EXPECT_TRUE(r.has_payload);
    // The eight payload bytes are compared as one 64-bit value.
    EXPECT_EQ(0x0000000200000001ull, r.payload);
  }
  const auto pip = pip_log.Take();
  ASSERT_EQ(1u, pip.size());
  EXPECT_FALSE(pip[0].has_payload);
  EXPECT_EQ(101u, pip[0].pipeline.profileType);

  // Static because the callback must be a lambda without captures to convert to the callback
  // pointer type.
  static std::thread::id seen;
  Subscriber c(QORM_ISignalSubscriber_Create());
  ASSERT_EQ(
      0, QORM_ISignalSubscriber_Add_ReceivedSignal_Cb(
             c.get(), 62, kMain,
             [](QORM_ESignal, QORM_SPipeline, void*, void*) { seen = std::this_thread::get_id(); },
             nullptr));
  ASSERT_EQ(1, QORSim_EmitSignal(62, 1, 0, nullptr));
  // The callback ran on a thread other than the one that called QORSim_EmitSignal.
  EXPECT_NE(std::this_thread::get_id(), seen);
}

TEST_F(SignalsTest, EachCallbackGetsItsOwnCopyOfThePayload) {
  // Writes into the buffer it receives; the later checks show this was a private copy and not
  // kPayload or the logger's buffer.
  auto scribble = [](QORM_ESignal, QORM_SPipeline, void* payload, void*) {
    static_cast<uint8_t*>(payload)[0] = 0xee;
  };
  SignalLog log;
  Subscriber s(QORM_ISignalSubscriber_Create());
  ASSERT_EQ(0, QORM_ISignalSubscriber_Add_ReceivedSignal_Cb(s.get(), 60, kMain, scribble, nullptr));
  ASSERT_EQ(0, QORM_ISignalSubscriber_Add_ReceivedSignal_Cb(s.get(), 60, kMain,
                                                            &SignalLog::Callback, &log));
  ASSERT_EQ(2, QORSim_EmitSignal(60, 1, 0, kPayload));
  EXPECT_EQ(1, kPayload[0]);
  // The logging callback still sees the original bytes, whichever order the two callbacks ran in.
  EXPECT_EQ(0x0000000200000001ull, log.Take().at(0).payload);
}

TEST_F(SignalsTest, RemoveTakesTheCallbacksOfOneSignalAndPipeline) {
  SignalLog first, second, other;
  Subscriber s(QORM_ISignalSubscriber_Create());
  // Registers on kMain only; the remove calls below vary the signal and pipeline.
  auto add = [&](QORM_ESignal signal, QORM_SignalCallback cb, void* user) {
    return QORM_ISignalSubscriber_Add_ReceivedSignal_Cb(s.get(), signal, kMain, cb, user);
  };
  auto counter = [](QORM_ESignal, QORM_SPipeline, void*, void* user) {
    ++*static_cast<std::atomic<int>*>(user);
  };
  std::atomic<int> counted{0};
  ASSERT_EQ(0, add(60, &SignalLog::Callback, &first));
  ASSERT_EQ(0, add(60, &SignalLog::Callback, &second));
  ASSERT_EQ(0, add(60, counter, &counted));
  ASSERT_EQ(0, add(61, &SignalLog::Callback, &other));
  // Removal matches signal, pipeline and function, not user data. Both SignalLog callbacks for 60
  // go, while counter and the callback for 61 stay.
  ASSERT_EQ(
      0, QORM_ISignalSubscriber_Remove_ReceivedSignal_Cb(s.get(), 60, kMain, &SignalLog::Callback));
  // Only counter is left for signal 60, so exactly one delivery.
  EXPECT_EQ(1, QORSim_EmitSignal(60, 1, 0, kPayload));
  EXPECT_EQ(1, counted.load());
  EXPECT_EQ(1, QORSim_EmitSignal(61, 1, 0, kPayload));
  EXPECT_TRUE(first.Take().empty());
  EXPECT_EQ(1u, other.Take().size());
  // Removing what is not there is no error; bad arguments are.
  EXPECT_EQ(
      0, QORM_ISignalSubscriber_Remove_ReceivedSignal_Cb(s.get(), 60, kPip, &SignalLog::Callback));
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER,
            QORM_ISignalSubscriber_Remove_ReceivedSignal_Cb(s.get(), 60, kMain, nullptr));
  // A null callback is refused on add, as it is on remove.
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER, add(60, nullptr, nullptr));

  // A destroyed subscriber delivers nothing more and takes no callbacks.
  QORM_ISignalSubscriber dead = s.release();
  ASSERT_EQ(0, QORM_ISignalSubscriber_Destroy(dead));
  // The callback for 61 went with the destroyed subscriber, so nothing is delivered.
  EXPECT_EQ(0, QORSim_EmitSignal(61, 1, 0, kPayload));
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER, QORM_ISignalSubscriber_Add_ReceivedSignal_Cb(
                                              dead, 61, kMain, &SignalLog::Callback, &other));
  // A second Destroy of the same handle is refused.
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER, QORM_ISignalSubscriber_Destroy(dead));
}

// A callback that takes a while; the test checks it had finished whenever
// a removal returned.
struct SlowCallback {
  std::atomic<bool> entered{false};
  std::atomic<bool> finished{false};
  // Sleeps 100 ms, so a removal called meanwhile either waits for it or returns before finished is
  // set.
  static void Run(QORM_ESignal, QORM_SPipeline, void*, void* user) {
    auto* self = static_cast<SlowCallback*>(user);
    self->entered = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    self->finished = true;
  }
};

TEST_F(SignalsTest, RemoveAndDestroyWaitForARunningCallback) {
  // Runs once ending the callback with Remove and once with Destroy.
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroy" : "remove");
    SlowCallback slow;
    QORM_ISignalSubscriber s = QORM_ISignalSubscriber_Create();
    ASSERT_EQ(
        0, QORM_ISignalSubscriber_Add_ReceivedSignal_Cb(s, 60, kMain, &SlowCallback::Run, &slow));
    // Emits on its own thread because the main thread must end the subscription while the callback
    // still runs.
    std::thread emitter([] { QORSim_EmitSignal(60, 1, 0, nullptr); });
    while (!slow.entered) std::this_thread::yield();
    if (destroy) {
      ASSERT_EQ(0, QORM_ISignalSubscriber_Destroy(s));
    } else {
      ASSERT_EQ(0,
                QORM_ISignalSubscriber_Remove_ReceivedSignal_Cb(s, 60, kMain, &SlowCallback::Run));
    }
    // finished being already true shows the call returned only after the running callback had
    // ended.
    EXPECT_TRUE(slow.finished);
    emitter.join();
    if (!destroy) {
      // Remove leaves the subscriber alive, so it still has to be destroyed.
      ASSERT_EQ(0, QORM_ISignalSubscriber_Destroy(s));
    }
  }
}

TEST_F(SignalsTest, CallbacksMayDestroyTheirSubscriberAndEmitInline) {
  struct Context {
    QORM_ISignalSubscriber subscriber;
    // -1 marks that the inner emit never ran.
    int inner_deliveries = -1;
  } context{QORM_ISignalSubscriber_Create(), -1};
  auto destroy_own = [](QORM_ESignal, QORM_SPipeline, void*, void* user) {
    auto* ctx = static_cast<Context*>(user);
    EXPECT_EQ(0, QORM_ISignalSubscriber_Destroy(ctx->subscriber));
  };
  auto emit_inner = [](QORM_ESignal, QORM_SPipeline, void*, void* user) {
    // Emits 71 from inside the callback for 70, and records how many callbacks that inner emit
    // ran.
    static_cast<Context*>(user)->inner_deliveries = QORSim_EmitSignal(71, 1, 0, nullptr);
  };
  SignalLog inner;
  ASSERT_EQ(0, QORM_ISignalSubscriber_Add_ReceivedSignal_Cb(context.subscriber, 70, kMain,
                                                            emit_inner, &context));
  ASSERT_EQ(0, QORM_ISignalSubscriber_Add_ReceivedSignal_Cb(context.subscriber, 71, kMain,
                                                            &SignalLog::Callback, &inner));
  ASSERT_EQ(0, QORM_ISignalSubscriber_Add_ReceivedSignal_Cb(context.subscriber, 72, kMain,
                                                            destroy_own, &context));
  EXPECT_EQ(1, QORSim_EmitSignal(70, 1, 0, nullptr));
  // A result of 1 means the same subscriber's callback for 71 ran during the inner emit.
  EXPECT_EQ(1, context.inner_deliveries);  // delivered inside, before the outer returned
  EXPECT_EQ(1u, inner.Take().size());
  // The subscriber destroys itself from inside its own callback, and this emit still returns with
  // its count.
  EXPECT_EQ(1, QORSim_EmitSignal(72, 1, 0, nullptr));
  // After that destruction, no callback is left for either signal.
  EXPECT_EQ(0, QORSim_EmitSignal(70, 1, 0, nullptr));
  EXPECT_EQ(0, QORSim_EmitSignal(72, 1, 0, nullptr));
}

// What a subscriber's user data looks like to its callback: the test frees
// it right after the remove or destroy returns, so a late callback reads
// freed memory (ASan) or a cleared magic.
struct Probe {
  // Sentinel that the callback compares; the test overwrites it with 0 just before freeing the
  // probe.
  static constexpr uint64_t kAlive = 0x5157a11fe;
  // volatile, so the callback's check reads memory each time rather than a value read earlier.
  volatile uint64_t magic = kAlive;
  std::atomic<int> calls{0};
};
// Counts callbacks that found their probe already cleared; it must stay 0.
std::atomic<int> late_calls{0};

void ProbeCallback(QORM_ESignal, QORM_SPipeline, void*, void* user) {
  auto* probe = static_cast<Probe*>(user);
  ++probe->calls;
  // Long enough for a removal that does not wait to free the probe meanwhile.
  std::this_thread::sleep_for(std::chrono::microseconds(20));
  if (probe->magic != Probe::kAlive) ++late_calls;
}

TEST_F(SignalsTest, DestroyAndRemoveWhileAStormOfSignalsIsDelivered) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> emitters;
  // Two threads emit signal 60 until stop is set.
  for (int k = 0; k < 2; ++k) {
    emitters.emplace_back([&] {
      while (!stop) QORSim_EmitSignal(60, 1, 0, kPayload);
    });
  }
  emitters.emplace_back([&] {  // tunes post their signals without waiting
    Navigation nav(QORM_IServiceNavigation_Create(kMain));
    // Cycles through ids 1, 2, 3: id % 3 + 1 maps 1→2, 2→3 and 3→1.
    for (uint64_t id = 1; !stop; id = id % 3 + 1) {
      QORM_IServiceNavigation_SetService(nav.get(), id, 1, false, nullptr);
      std::this_thread::yield();
    }
  });

  int delivered = 0;
  // Upper bound, so the loop ends even if no delivery ever reaches a subscriber.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // On a loaded machine the emitters may not get a core within the first 300
  // rounds, so the rounds go on until the storm reached a subscriber.
  for (int round = 0;
       (round < 300 || delivered == 0) && std::chrono::steady_clock::now() < deadline; ++round) {
    auto* probe = new Probe;
    QORM_ISignalSubscriber s = QORM_ISignalSubscriber_Create();
    for (QORM_ESignal signal : {59u, 60u}) {
      ASSERT_EQ(
          0, QORM_ISignalSubscriber_Add_ReceivedSignal_Cb(s, signal, kMain, &ProbeCallback, probe));
    }
    // Every fourth round waits, giving signals time to reach the subscriber before it is torn
    // down.
    if (round % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    // Even rounds end the subscription with Destroy, odd rounds with Remove of both signals.
    if (round % 2 == 0) {
      ASSERT_EQ(0, QORM_ISignalSubscriber_Destroy(s));
    } else {
      for (QORM_ESignal signal : {59u, 60u}) {
        ASSERT_EQ(
            0, QORM_ISignalSubscriber_Remove_ReceivedSignal_Cb(s, signal, kMain, &ProbeCallback));
      }
    }
    // The sentinel is cleared and the probe freed right after the call returned, so any callback
    // still inside sees 0 or freed memory.
    probe->magic = 0;
    // calls is read only after the removal returned; with the wait, no callback adds to it
    // afterwards.
    delivered += probe->calls;
    delete probe;
    if (round % 2 == 1) {
      // In remove rounds the subscriber is destroyed only after the probe is gone, since Remove
      // already ended its callbacks.
      ASSERT_EQ(0, QORM_ISignalSubscriber_Destroy(s));
    }
  }
  stop = true;
  for (auto& t : emitters) t.join();
  // Any callback that outlived its removal would have counted here.
  EXPECT_EQ(0, late_calls.load());
  EXPECT_GT(delivered, 0);  // the storm did reach the subscribers
}

}  // namespace
}  // namespace simtest
