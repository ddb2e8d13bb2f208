#include "qor/handle_module.h"

#include <map>
#include <string>

#include "base/mutex.h"

namespace extension {
namespace qor {

namespace {

// Registries are first used from the calling thread or the worker, so the
// list is guarded. It lives for the whole process: a registry enlists once.
struct TeardownList {
  base::Mutex mutex;
  std::map<std::string, void (*)()> by_module GUARDED_BY(mutex);
};

TeardownList& Teardowns() {
  static TeardownList* list = new TeardownList();
  return *list;
}

}  // namespace

void ModuleTeardowns::Add(const char* module, void (*teardown)()) {
  TeardownList& list = Teardowns();
  base::MutexLock lock(&list.mutex);
  list.by_module.emplace(module, teardown);
}

void ModuleTeardowns::RunAll() {
  std::map<std::string, void (*)()> teardowns;
  {
    TeardownList& list = Teardowns();
    base::MutexLock lock(&list.mutex);
    teardowns = list.by_module;
  }
  // Outside the list's lock: a teardown may wait for its registry's pins.
  for (const auto& entry : teardowns) entry.second();
}

}  // namespace qor
}  // namespace extension
