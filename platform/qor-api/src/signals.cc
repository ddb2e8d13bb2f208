#include "signals.h"

#include <algorithm>
#include <cstring>

namespace qorsim {

Emission MakeEmission(QORM_ESignal signal, QORM_SPipeline pipeline, uint64_t payload) {
  Emission e{signal, pipeline, true, {}};
  for (int k = 0; k < 8; ++k) e.payload[k] = static_cast<uint8_t>(payload >> (8 * k));
  return e;
}

SignalHub::~SignalHub() { Shutdown(); }

void SignalHub::Add(uint64_t subscriber, QORM_ESignal signal, QORM_SPipeline pipeline,
                    QORM_SignalCallback callback, void* user_data) {
  auto registration = std::make_shared<Registration>(Registration{subscriber, callback, user_data});
  base::MutexLock lock(&mutex_);
  registrations_[Key{signal, pipeline.profileType, pipeline.screenId}].push_back(
      std::move(registration));
}

void SignalHub::Remove(uint64_t subscriber, QORM_ESignal signal, QORM_SPipeline pipeline,
                       QORM_SignalCallback callback) {
  base::MutexLock lock(&mutex_);
  auto it = registrations_.find(Key{signal, pipeline.profileType, pipeline.screenId});
  if (it != registrations_.end()) {
    auto& list = it->second;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const std::shared_ptr<Registration>& r) {
                                if (r->subscriber != subscriber || r->callback != callback) {
                                  return false;
                                }
                                r->removed = true;
                                return true;
                              }),
               list.end());
    if (list.empty()) registrations_.erase(it);
  }
  WaitForRemovedLocked();
}

void SignalHub::RemoveAll(uint64_t subscriber) {
  base::MutexLock lock(&mutex_);
  for (auto it = registrations_.begin(); it != registrations_.end();) {
    auto& list = it->second;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const std::shared_ptr<Registration>& r) {
                                if (r->subscriber != subscriber) return false;
                                r->removed = true;
                                return true;
                              }),
               list.end());
    it = list.empty() ? registrations_.erase(it) : std::next(it);
  }
  WaitForRemovedLocked();
}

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

int SignalHub::Deliver(const Emission& emission) {
  std::vector<std::shared_ptr<Registration>> targets;
  {
    base::MutexLock lock(&mutex_);
    auto it = registrations_.find(
        Key{emission.signal, emission.pipeline.profileType, emission.pipeline.screenId});
    if (it != registrations_.end()) targets = it->second;
  }
  int delivered = 0;
  for (const auto& r : targets) {
    {
      base::MutexLock lock(&mutex_);
      if (r->removed) continue;
      running_.push_back(r.get());
    }
    // Each callback gets its own copy: one that writes to it changes nothing
    // for the next.
    uint8_t payload[8];
    std::memcpy(payload, emission.payload, sizeof(payload));
    r->callback(emission.signal, emission.pipeline, emission.has_payload ? payload : nullptr,
                r->user_data);
    {
      base::MutexLock lock(&mutex_);
      running_.pop_back();  // deliveries nest, so ours is the last
    }
    returned_.SignalAll();
    ++delivered;
  }
  return delivered;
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
