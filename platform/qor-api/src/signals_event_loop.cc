// The hub of a build without threads (WebAssembly): posted emissions are
// delivered in a turn of the JavaScript event loop, and an Emit delivers at
// once, after what is still queued. A removal never waits: the only callback
// that can be running is the one it is called from.
#include <event_loop.h>

#include "signals.h"

namespace qorsim {

namespace {

void RunHub(void* hub) { static_cast<SignalHub*>(hub)->DeliverQueued(); }

}  // namespace

void SignalHub::WaitForRemovedLocked() {}

bool SignalHub::OnSignalThread() const { return true; }

void SignalHub::StartLocked() {}

void SignalHub::Post(std::vector<Emission> emissions) {
  base::MutexLock lock(&mutex_);
  if (stopping_ || emissions.empty()) return;
  const bool first = queue_.empty();
  for (const Emission& e : emissions) queue_.push_back(Item{e, nullptr});
  if (first) PlatformSim_RequestEventLoopTurn(RunHub, this);
}

int SignalHub::Emit(const Emission& emission) {
  bool nested;
  {
    base::MutexLock lock(&mutex_);
    if (stopping_) return 0;
    nested = !running_.empty();
  }
  // From inside a callback it delivers at once, as on the signal thread.
  if (!nested) Run();
  return Deliver(emission);
}

void SignalHub::Run() {
  for (;;) {
    Item item;
    {
      base::MutexLock lock(&mutex_);
      if (stopping_ || queue_.empty()) return;
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    Deliver(item.emission);
  }
}

void SignalHub::Shutdown() {
  base::MutexLock lock(&mutex_);
  stopping_ = true;
  queue_.clear();
}

}  // namespace qorsim
