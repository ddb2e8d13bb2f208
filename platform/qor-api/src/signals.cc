/*
 * MakeEmission packs a 64-bit value into an emission's 8 payload bytes, and SignalHub keeps
 * callbacks in lists keyed by signal, profile type and screen id. Each registration is a
 * shared_ptr, so Deliver can copy the matching list under the mutex and then call callbacks
 * without holding it. A removal flags its registrations removed under the mutex before waiting.
 * Deliver re-checks that flag just before each call and records the running registration in
 * running_. After each callback returns, returned_ wakes any waiting removal.
 */
#include "signals.h"

#include <algorithm>
#include <cstring>

namespace qorsim {

Emission MakeEmission(QORM_ESignal signal, QORM_SPipeline pipeline, uint64_t payload) {
  Emission e{signal, pipeline, true, {}};
  // Low byte first: a payload of 0x0102 gives payload[0] = 0x02, payload[1] = 0x01 and zeros
  // after.
  for (int k = 0; k < 8; ++k) e.payload[k] = static_cast<uint8_t>(payload >> (8 * k));
  return e;
}

// Stops the signal thread before the registrations and queue it reads are destroyed.
SignalHub::~SignalHub() { Shutdown(); }

void SignalHub::Add(uint64_t subscriber, QORM_ESignal signal, QORM_SPipeline pipeline,
                    QORM_SignalCallback callback, void* user_data) {
  // Built before the lock, so the allocation stays outside the critical section; adding the same
  // subscriber and callback twice gives two entries, each called.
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
                                // Matches on subscriber and callback only, so every duplicate is
                                // removed whatever its user_data.
                                if (r->subscriber != subscriber || r->callback != callback) {
                                  return false;
                                }
                                // A Deliver that already copied this list still sees the flag and
                                // skips the call.
                                r->removed = true;
                                return true;
                              }),
               list.end());
    // Empty lists are erased so the map holds only keys that have registrations.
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
    // erase returns the following entry, so the loop does not step past it twice.
    it = list.empty() ? registrations_.erase(it) : std::next(it);
  }
  WaitForRemovedLocked();
}

int SignalHub::Deliver(const Emission& emission) {
  std::vector<std::shared_ptr<Registration>> targets;
  {
    base::MutexLock lock(&mutex_);
    auto it = registrations_.find(
        Key{emission.signal, emission.pipeline.profileType, emission.pipeline.screenId});
    // The copied shared_ptrs keep each registration alive even if a removal erases it from the map
    // meanwhile.
    if (it != registrations_.end()) targets = it->second;
  }
  int delivered = 0;
  for (const auto& r : targets) {
    {
      base::MutexLock lock(&mutex_);
      // The removed check and the push onto running_ share one critical section, so a removal
      // either stops this call or sees it running and waits for it.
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
    // Wakes removals waiting in WaitForRemovedLocked to recheck running_.
    returned_.SignalAll();
    // Counts only callbacks actually called; skipped removed ones are not included.
    ++delivered;
  }
  return delivered;
}

}  // namespace qorsim
