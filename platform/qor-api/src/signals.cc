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
  std::lock_guard<std::mutex> lock(mutex_);
  registrations_[Key{signal, pipeline.profileType, pipeline.screenId}].push_back(
      std::move(registration));
}

void SignalHub::Remove(uint64_t subscriber, QORM_ESignal signal, QORM_SPipeline pipeline,
                       QORM_SignalCallback callback) {
  std::unique_lock<std::mutex> lock(mutex_);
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
  WaitForRemovedLocked(lock);
}

void SignalHub::RemoveAll(uint64_t subscriber) {
  std::unique_lock<std::mutex> lock(mutex_);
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
  WaitForRemovedLocked(lock);
}

void SignalHub::WaitForRemovedLocked(std::unique_lock<std::mutex>& lock) {
  if (OnSignalThread()) return;
  returned_.wait(lock, [this] {
    return std::none_of(running_.begin(), running_.end(),
                        [](const Registration* r) { return r->removed; });
  });
}

bool SignalHub::OnSignalThread() const { return std::this_thread::get_id() == thread_id_; }

void SignalHub::StartLocked() {
  if (thread_.joinable() || stopping_) return;
  thread_ = std::thread(&SignalHub::Run, this);
  thread_id_ = thread_.get_id();
}

void SignalHub::Post(std::vector<Emission> emissions) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return;
  StartLocked();
  for (const Emission& e : emissions) queue_.push_back(Item{e, nullptr});
  queued_.notify_one();
}

int SignalHub::Emit(const Emission& emission) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopping_) return 0;
  if (OnSignalThread()) {
    lock.unlock();
    return Deliver(emission);
  }
  StartLocked();
  auto waiter = std::make_shared<Waiter>();
  queue_.push_back(Item{emission, waiter});
  queued_.notify_one();
  emitted_.wait(lock, [&] { return waiter->done; });
  return waiter->delivered;
}

void SignalHub::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) break;
    Item item = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    const int delivered = Deliver(item.emission);
    lock.lock();
    if (item.waiter) {
      item.waiter->delivered = delivered;
      item.waiter->done = true;
      emitted_.notify_all();
    }
  }
  // Whoever still waits for an emission gets no delivery.
  for (Item& item : queue_) {
    if (item.waiter) item.waiter->done = true;
  }
  queue_.clear();
  returned_.notify_all();
  emitted_.notify_all();
}

int SignalHub::Deliver(const Emission& emission) {
  std::vector<std::shared_ptr<Registration>> targets;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = registrations_.find(
        Key{emission.signal, emission.pipeline.profileType, emission.pipeline.screenId});
    if (it != registrations_.end()) targets = it->second;
  }
  int delivered = 0;
  for (const auto& r : targets) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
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
      std::lock_guard<std::mutex> lock(mutex_);
      running_.pop_back();  // deliveries nest, so ours is the last
    }
    returned_.notify_all();
    ++delivered;
  }
  return delivered;
}

void SignalHub::Shutdown() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    thread = std::move(thread_);
    queued_.notify_all();
  }
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();  // the process ends from inside a callback
  } else {
    thread.join();
  }
}

}  // namespace qorsim
