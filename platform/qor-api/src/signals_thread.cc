// The signal thread of the hub: emissions are delivered on a thread of their
// own, and a removal waits for the removed callbacks running there. (A build
// without threads delivers on the event loop instead: signals_event_loop.cc.)
#include <algorithm>

#include "signals.h"

namespace qorsim {

void SignalHub::WaitForRemovedLocked() {
  if (OnSignalThread()) return;
  while (std::any_of(running_.begin(), running_.end(),
                     [](const Registration* r) { return r->removed; })) {
    returned_.Wait(&mutex_);
  }
}

bool SignalHub::OnSignalThread() const { return std::this_thread::get_id() == thread_id_; }

void SignalHub::StartLocked() {
  if (thread_.joinable() || stopping_) return;
  thread_ = std::thread(&SignalHub::Run, this);
  thread_id_ = thread_.get_id();
}

void SignalHub::Post(std::vector<Emission> emissions) {
  base::MutexLock lock(&mutex_);
  if (stopping_) return;
  StartLocked();
  for (const Emission& e : emissions) queue_.push_back(Item{e, nullptr});
  queued_.Signal();
}

int SignalHub::Emit(const Emission& emission) {
  base::MutexLock lock(&mutex_);
  if (stopping_) return 0;
  if (OnSignalThread()) {
    lock.Unlock();
    return Deliver(emission);
  }
  StartLocked();
  auto waiter = std::make_shared<Waiter>();
  queue_.push_back(Item{emission, waiter});
  queued_.Signal();
  while (!waiter->done) emitted_.Wait(&mutex_);
  return waiter->delivered;
}

void SignalHub::Run() {
  base::MutexLock lock(&mutex_);
  for (;;) {
    while (!stopping_ && queue_.empty()) queued_.Wait(&mutex_);
    if (stopping_) break;
    Item item = std::move(queue_.front());
    queue_.pop_front();
    lock.Unlock();
    const int delivered = Deliver(item.emission);
    lock.Lock();
    if (item.waiter) {
      item.waiter->delivered = delivered;
      item.waiter->done = true;
      emitted_.SignalAll();
    }
  }
  // Whoever still waits for an emission gets no delivery.
  for (Item& item : queue_) {
    if (item.waiter) item.waiter->done = true;
  }
  queue_.clear();
  returned_.SignalAll();
  emitted_.SignalAll();
}

void SignalHub::Shutdown() {
  std::thread thread;
  {
    base::MutexLock lock(&mutex_);
    stopping_ = true;
    thread = std::move(thread_);
    queued_.SignalAll();
  }
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();  // the process ends from inside a callback
  } else {
    thread.join();
  }
}

}  // namespace qorsim
