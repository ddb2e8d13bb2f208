// Signals of the simulated television: subscribers' callbacks per (signal,
// pipeline), and one signal thread that delivers every emitted signal in
// emission order.
//
// Guard: mutex_ guards the queue, the registrations and the list of
// callbacks running. Callbacks are called without it. A removal marks its
// registrations removed under the mutex, so no later delivery can start
// them, and then waits until none of them is running; on the signal thread
// itself (a callback removing registrations) it cannot wait for the callback
// it is called from, and it need not: that callback returns before the thread
// starts another.
#ifndef QOR_SIM_SIGNALS_H_
#define QOR_SIM_SIGNALS_H_

#include <qor_api.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

#include "base/mutex.h"

namespace qorsim {

// Signal numbers the simulation emits.
namespace signal {
constexpr QORM_ESignal kTuneStart = 59;
constexpr QORM_ESignal kTuneSuccess = 60;
constexpr QORM_ESignal kTunerLockFail = 61;
constexpr QORM_ESignal kMuteVideo = 130;
constexpr QORM_ESignal kMuteAudio = 131;
}  // namespace signal

struct Emission {
  QORM_ESignal signal;
  QORM_SPipeline pipeline;
  bool has_payload;
  uint8_t payload[8];
};

// An 8-byte little-endian payload.
Emission MakeEmission(QORM_ESignal signal, QORM_SPipeline pipeline, uint64_t payload);

class SignalHub {
 public:
  SignalHub() = default;
  ~SignalHub();
  SignalHub(const SignalHub&) = delete;
  SignalHub& operator=(const SignalHub&) = delete;

  void Add(uint64_t subscriber, QORM_ESignal signal, QORM_SPipeline pipeline,
           QORM_SignalCallback callback, void* user_data) QOR_EXCLUDES(mutex_);
  // Returns when no callback of the removed registrations runs or will run
  // (except the calling callback itself, on the signal thread).
  void Remove(uint64_t subscriber, QORM_ESignal signal, QORM_SPipeline pipeline,
              QORM_SignalCallback callback);
  void RemoveAll(uint64_t subscriber);

  // Queues emissions, delivered in this order, after everything queued before.
  void Post(std::vector<Emission> emissions);
  // Delivers one emission after everything queued before and returns the
  // number of callbacks called; on the signal thread it delivers at once.
  int Emit(const Emission& emission);

  // Ends the signal thread; later emissions are dropped.
  void Shutdown();

#if defined(__EMSCRIPTEN__)
  // A build without threads delivers what Post queued in a turn of the event
  // loop, through this.
  void DeliverQueued() { Run(); }
#endif

 private:
  struct Registration {
    uint64_t subscriber;
    QORM_SignalCallback callback;
    void* user_data;
    // Guarded by the hub's mutex_, which the analysis cannot name from here.
    bool removed = false;
  };
  using Key = std::tuple<QORM_ESignal, uint32_t, uint16_t>;
  // Guarded by the hub's mutex_, which the analysis cannot name from here.
  struct Waiter {
    bool done = false;
    int delivered = 0;
  };
  struct Item {
    Emission emission;
    std::shared_ptr<Waiter> waiter;  // null for posted emissions
  };

  bool OnSignalThread() const QOR_REQUIRES(mutex_);
  void StartLocked() QOR_REQUIRES(mutex_);
  void Run() QOR_EXCLUDES(mutex_);
  int Deliver(const Emission& emission) QOR_EXCLUDES(mutex_);
  void WaitForRemovedLocked() QOR_REQUIRES(mutex_);

  base::Mutex mutex_;
  base::CondVar queued_;    // an item arrived, or shutdown
  base::CondVar returned_;  // a callback returned
  // An Emit's emission was delivered, or shutdown. Apart from returned_ so
  // that an emitter is not woken once per delivery while it waits.
  base::CondVar emitted_;
  std::deque<Item> queue_ QOR_GUARDED_BY(mutex_);
  std::map<Key, std::vector<std::shared_ptr<Registration>>> registrations_ QOR_GUARDED_BY(mutex_);
  std::vector<Registration*> running_
      QOR_GUARDED_BY(mutex_);  // nested when a callback emits inline
  bool stopping_ QOR_GUARDED_BY(mutex_) = false;
  std::thread thread_ QOR_GUARDED_BY(mutex_);
  std::thread::id thread_id_ QOR_GUARDED_BY(mutex_);
};

}  // namespace qorsim

#endif  // QOR_SIM_SIGNALS_H_
