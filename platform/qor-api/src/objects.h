// The objects the library hands out, by family, and the registry that knows
// which of them are alive.
//
// Every handed-out pointer is registered here until its destroy. A call looks
// its objects up first: a pointer that is not alive (never handed out, or
// destroyed) is refused instead of being dereferenced, and the shared
// ownership taken by the lookup keeps the object valid for the rest of the
// call even if another thread destroys it meanwhile.
#ifndef QOR_SIM_OBJECTS_H_
#define QOR_SIM_OBJECTS_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/mutex.h"

namespace qorsim {

enum class Family : uint8_t {
  kHString,
  kHWString,
  kHObjectVector,
  kHServiceData,
  kHCriteriaHelper,
  kIServiceNavigation,
  kIService,
  kIAVControl,
  kIVideoControl,
  kILockControl,
  kISourceControl,
  kISignalSubscriber,
};
constexpr size_t kFamilyCount = 12;

const char* FamilyName(Family family);
bool FamilyByName(std::string_view name, Family* family);

// Sets `*value` to the enumerator whose name is `name` in `names`, a table of
// one name per enumerator in order; false when no name matches.
template <typename Enum, size_t N>
bool EnumeratorByName(const char* const (&names)[N], std::string_view name, Enum* value) {
  for (size_t k = 0; k < N; ++k) {
    if (name == names[k]) {
      *value = static_cast<Enum>(k);
      return true;
    }
  }
  return false;
}

class Object {
 public:
  explicit Object(Family family) : family_(family) {}
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  Family family() const { return family_; }
  // Numbered per family from 1 since the process started; set once, before
  // the object is published.
  uint64_t serial() const { return serial_; }

 private:
  friend class ObjectTable;
  const Family family_;
  uint64_t serial_ = 0;
};

class ObjectTable {
 public:
  // Makes, numbers and registers a new object of type T (T::kFamily).
  template <typename T, typename... Args>
  std::shared_ptr<T> Create(Args&&... args) {
    auto object = std::make_shared<T>(std::forward<Args>(args)...);
    Shard& shard = shards_[Index(T::kFamily)];
    base::MutexLock lock(&shard.mutex);
    object->serial_ = shard.next_serial++;
    shard.objects.emplace(object.get(), object);
    return object;
  }

  // The live object behind a pointer of T's family, or null.
  template <typename T>
  std::shared_ptr<T> Find(const void* pointer) const {
    if (pointer == nullptr) return nullptr;
    const Shard& shard = shards_[Index(T::kFamily)];
    base::MutexLock lock(&shard.mutex);
    auto it = shard.objects.find(pointer);
    if (it == shard.objects.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  // Unregisters a live object and hands it back (null when it was not
  // alive). The object itself goes when the last user lets it go.
  template <typename T>
  std::shared_ptr<T> Remove(const void* pointer) {
    if (pointer == nullptr) return nullptr;
    Shard& shard = shards_[Index(T::kFamily)];
    base::MutexLock lock(&shard.mutex);
    auto it = shard.objects.find(pointer);
    if (it == shard.objects.end()) return nullptr;
    auto object = std::static_pointer_cast<T>(std::move(it->second));
    shard.objects.erase(it);
    return object;
  }

  int64_t Live(Family family) const;

 private:
  static size_t Index(Family family) { return static_cast<size_t>(family); }

  struct Shard {
    mutable base::Mutex mutex;
    std::unordered_map<const void*, std::shared_ptr<Object>> objects QOR_GUARDED_BY(mutex);
    uint64_t next_serial QOR_GUARDED_BY(mutex) = 1;
  };
  std::array<Shard, kFamilyCount> shards_;
};

}  // namespace qorsim

#endif  // QOR_SIM_OBJECTS_H_
