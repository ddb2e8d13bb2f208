// The system-information stand-in: a small table of custom device keys that
// tests and the host may override.

#include <platform_sim.h>
#include <stdlib.h>
#include <string.h>
#include <system_info.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/mutex.h"

namespace {

constexpr char kHospitalityKey[] = "com.kelmiro/featureconf/hospitality_tv_supported";
constexpr char kProductTypeKey[] = "com.kelmiro/featureconf/product_type_for_model_binding";

struct Entry {
  enum class Type { kBool, kString } type = Type::kBool;
  bool readable = true;
  bool bool_value = false;
  std::string string_value;
};

// Transparent comparison: a read looks its key up without building a string
// (the product reads two keys on every command).
using Table = std::map<std::string, Entry, std::less<>>;

Table DefaultTable() {
  Table table;
  table[kHospitalityKey] = Entry{Entry::Type::kBool, true, false, ""};
  table[kProductTypeKey] = Entry{Entry::Type::kString, true, false, "TV"};
  return table;
}

struct Store {
  base::Mutex mutex;
  Table table QOR_GUARDED_BY(mutex) = DefaultTable();
  // Raised (holding mutex) by every change; a reader compares it with the
  // version of its own copy.
  std::atomic<uint64_t> version{1};
};

Store& GetStore() {
  // Never destroyed: worker threads may still read while the process exits.
  static Store* store = new Store();
  return *store;
}

// This thread's copy of the table and the version it was taken at. The
// product reads two keys on every command: a read costs one atomic load and
// the lookup; the mutex is taken only when the table changed since this
// thread last read it. Once the thread's copy is gone (the thread is
// exiting) reads go to the shared table under the mutex again.
thread_local bool t_snapshot_gone = false;  // constant-initialised: valid to the end
struct Snapshot {
  uint64_t version = 0;
  Table table;
  ~Snapshot() { t_snapshot_gone = true; }
};
thread_local Snapshot t_snapshot;

// read(table) on the current table.
template <typename Read>
int ReadTable(Read read) {
  Store& store = GetStore();
  if (t_snapshot_gone) {
    base::MutexLock lock(&store.mutex);
    return read(store.table);
  }
  if (t_snapshot.version != store.version.load(std::memory_order_acquire)) {
    base::MutexLock lock(&store.mutex);
    t_snapshot.table = store.table;
    t_snapshot.version = store.version.load(std::memory_order_relaxed);
  }
  return read(t_snapshot.table);
}

// read(entry) on the entry of `key`: a key that is unknown or of another type
// is an invalid parameter, one that cannot be read an I/O error.
template <typename Read>
int ReadEntry(const char* key, Entry::Type type, Read read) {
  return ReadTable([&](const Table& table) -> int {
    auto it = table.find(std::string_view(key));
    if (it == table.end() || it->second.type != type) return SYSTEM_INFO_ERROR_INVALID_PARAMETER;
    if (!it->second.readable) return SYSTEM_INFO_ERROR_IO_ERROR;
    return read(it->second);
  });
}

}  // namespace

extern "C" {

int system_info_get_custom_bool(const char* key, bool* value) {
  if (key == nullptr || value == nullptr) return SYSTEM_INFO_ERROR_INVALID_PARAMETER;
  return ReadEntry(key, Entry::Type::kBool, [&](const Entry& entry) {
    *value = entry.bool_value;
    return SYSTEM_INFO_ERROR_NONE;
  });
}

int system_info_get_custom_string(const char* key, char** value) {
  if (key == nullptr || value == nullptr) return SYSTEM_INFO_ERROR_INVALID_PARAMETER;
  return ReadEntry(key, Entry::Type::kString, [&](const Entry& entry) {
    char* copy = strdup(entry.string_value.c_str());
    if (copy == nullptr) return SYSTEM_INFO_ERROR_OUT_OF_MEMORY;
    *value = copy;
    return SYSTEM_INFO_ERROR_NONE;
  });
}

void PlatformSim_SetSystemInfoBool(const char* key, int32_t readable, int32_t value) {
  if (key == nullptr) return;
  Store& store = GetStore();
  base::MutexLock lock(&store.mutex);
  store.table[key] = Entry{Entry::Type::kBool, readable != 0, value != 0, ""};
  store.version.fetch_add(1, std::memory_order_release);
}

void PlatformSim_SetSystemInfoString(const char* key, const char* value) {
  if (key == nullptr) return;
  Store& store = GetStore();
  base::MutexLock lock(&store.mutex);
  store.table[key] = Entry{Entry::Type::kString, value != nullptr, false, value ? value : ""};
  store.version.fetch_add(1, std::memory_order_release);
}

void PlatformSim_ResetSystemInfo(void) {
  Store& store = GetStore();
  Table fresh = DefaultTable();
  base::MutexLock lock(&store.mutex);
  store.table.swap(fresh);
  store.version.fetch_add(1, std::memory_order_release);
}

}  // extern "C"
