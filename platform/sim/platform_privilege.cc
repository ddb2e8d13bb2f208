// The privilege stand-in: the set of privilege URIs granted to the running
// application. It is asked on every command, so a question reads a copy kept
// per thread (no lock, no allocation) and compares a handful of short texts.

#include <platform_privilege.h>
#include <platform_sim.h>
#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/mutex.h"

namespace {

constexpr char kWhitespace[] = " \t\r\n\f\v";

std::vector<std::string> ParseList(const char* list) {
  std::vector<std::string> granted;
  if (list == nullptr) return granted;
  std::string_view rest(list);
  while (true) {
    size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    size_t first = item.find_first_not_of(kWhitespace);
    if (first != std::string_view::npos) {
      size_t last = item.find_last_not_of(kWhitespace);
      granted.emplace_back(item.substr(first, last - first + 1));
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return granted;
}

std::vector<std::string> FromEnvironment() { return ParseList(getenv("QOR_APP_PRIVILEGES")); }

struct Grants {
  base::Mutex mutex;
  std::vector<std::string> granted QOR_GUARDED_BY(mutex) = FromEnvironment();
  // Raised (holding mutex) by every change; a reader compares it with the
  // version of its own copy.
  std::atomic<uint64_t> version{1};
};

// This thread's copy of the grants and the version it was taken at: a
// question costs one atomic load and the comparisons; the mutex is taken
// only when the grants changed since this thread last asked. Once the
// thread's copy is gone (the thread is exiting) questions go to the shared
// list under the mutex again.
thread_local bool t_snapshot_gone = false;  // constant-initialised: valid to the end
struct Snapshot {
  uint64_t version = 0;
  std::vector<std::string> granted;
  ~Snapshot() { t_snapshot_gone = true; }
};
thread_local Snapshot t_snapshot;

int Granted(const std::vector<std::string>& list, std::string_view wanted) {
  for (const std::string& granted : list) {
    if (granted == wanted) return 1;
  }
  return 0;
}

Grants& GetGrants() {
  // Never destroyed: the worker may still check access while the process exits.
  static Grants* grants = new Grants();
  return *grants;
}

}  // namespace

extern "C" {

int platform_privilege_granted(const char* privilege) {
  if (privilege == nullptr) return 0;
  const std::string_view wanted(privilege);
  Grants& grants = GetGrants();
  if (t_snapshot_gone) {
    base::MutexLock lock(&grants.mutex);
    return Granted(grants.granted, wanted);
  }
  if (t_snapshot.version != grants.version.load(std::memory_order_acquire)) {
    base::MutexLock lock(&grants.mutex);
    t_snapshot.granted = grants.granted;
    t_snapshot.version = grants.version.load(std::memory_order_relaxed);
  }
  return Granted(t_snapshot.granted, wanted);
}

void PlatformSim_SetPrivileges(const char* list) {
  // Parsed (and the environment read) outside the lock.
  std::vector<std::string> granted = list != nullptr ? ParseList(list) : FromEnvironment();
  Grants& grants = GetGrants();
  base::MutexLock lock(&grants.mutex);
  grants.granted.swap(granted);
  grants.version.fetch_add(1, std::memory_order_release);
}

}  // extern "C"
