#include "qor/handle_module.h"

#include <cstring>

#include "base/mutex.h"

namespace extension {
namespace qor {

namespace {

// Registries are first used from the calling thread or the worker, so adding
// is serialised. RunAll walks the links without the lock: an entry is fully
// made before the store that publishes it, and no link ever changes to point
// at anything but a published entry.
struct TeardownList {
  base::Mutex mutex;
  std::atomic<ModuleTeardowns::Entry*> head{nullptr};
};

TeardownList& Teardowns() {
  // Never destroyed: a page may close while the process exits.
  static TeardownList* list = new TeardownList();
  return *list;
}

}  // namespace

void ModuleTeardowns::Add(Entry* entry) {
  TeardownList& list = Teardowns();
  base::MutexLock lock(&list.mutex);
  std::atomic<Entry*>* link = &list.head;
  for (Entry* next = link->load(std::memory_order_relaxed);
       next != nullptr && std::strcmp(next->module, entry->module) < 0;
       next = link->load(std::memory_order_relaxed)) {
    link = &next->next;
  }
  entry->next.store(link->load(std::memory_order_relaxed), std::memory_order_relaxed);
  link->store(entry, std::memory_order_release);
}

void ModuleTeardowns::RunAll() {
  // Without the list's lock: a teardown may wait for its registry's pins,
  // and the task holding one may be enlisting another registry.
  for (Entry* entry = Teardowns().head.load(std::memory_order_acquire); entry != nullptr;
       entry = entry->next.load(std::memory_order_acquire)) {
    entry->teardown();
  }
}

}  // namespace qor
}  // namespace extension
