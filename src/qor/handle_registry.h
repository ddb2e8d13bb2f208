// HandleRegistry: the one registry shape behind every module that keeps
// TV-service objects behind integer handles (nine of them).
//
// Handles are issued from 1 upwards per registry and never reused, also after
// a teardown; once INT_MAX has been issued, new objects are refused. The registry owns every stored
// object and releases it with the module's destroy function.
//
// Threads and guard: the calling thread (creates, destroys, sync tasks), the
// worker (async tasks, RegisterServiceData from service lists) and the
// teardown reach a registry at once. `mutex_` guards the map and the counter.
// A lookup *pins* its entry; the pin is released when the returned Ref goes
// away. Destroy and Dispose wait, on `unpinned_`, until an entry has no pins
// before they hand it to the client library, and hold `mutex_` across that
// client call, so an object in use by a task on one thread is never released
// by another, and no new lookup can pin an object while it is being
// destroyed. Tasks hold pins only while they run; they never wait for
// anything while holding one, so a destroy never waits for ever. Because the
// library's destroy runs under `mutex_`, nothing the library calls back into
// (signal callbacks) may use the registry, and `on_refused` of Dispose must
// not either.
#ifndef QOR_HANDLE_REGISTRY_H_
#define QOR_HANDLE_REGISTRY_H_

#include <qor_api.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>

#include "base/mutex.h"
#include "common/logger.h"
#include "qor/task.h"

namespace extension {
namespace qor {

// Traits of one module:
//   using Object = QORM_I...;                     the library's object type
//   static constexpr const char* kCreateTag;      "[AVControlCreate]"
//   static constexpr const char* kDestroyTag;     "[AVControlDestroy]"
//   static constexpr const char* kCreateFunction; "QORM_IAVControl_Create"
//   static Object Create(Args...);                the library's create
//   static QORM_EError Destroy(Object);           the library's destroy
//   static constexpr bool kEraseOnFailedDestroy;  true only for signal subscribers
// The message of the answer when a registry has issued its last handle.
constexpr const char kNoHandlesLeftMessage[] = "No handles left for new objects";

template <typename Traits>
class HandleRegistry {
 public:
  using Object = typename Traits::Object;

  // A pinned object, or empty when the handle was not registered.
  class Ref {
   public:
    Ref() = default;
    Ref(Ref&& other) noexcept
        : registry_(std::exchange(other.registry_, nullptr)),
          handle_(other.handle_),
          object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
      if (this != &other) {
        Release();
        registry_ = std::exchange(other.registry_, nullptr);
        handle_ = other.handle_;
        object_ = std::exchange(other.object_, nullptr);
      }
      return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { Release(); }

    Object get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

   private:
    friend class HandleRegistry;
    Ref(HandleRegistry* registry, int handle, Object object)
        : registry_(registry), handle_(handle), object_(object) {}
    void Release() {
      if (registry_) registry_->Unpin(handle_);
      registry_ = nullptr;
      object_ = nullptr;
    }

    HandleRegistry* registry_ = nullptr;
    int handle_ = 0;
    // Kept alive by the pin, not by holding mutex_: the analysis knows locks,
    // not pins, so this is read without one.
    Object object_ = nullptr;
  };

  HandleRegistry() = default;
  // Tests start a registry near the end of the handle range.
  explicit HandleRegistry(int first_handle) : next_handle_(first_handle) {}
  HandleRegistry(const HandleRegistry&) = delete;
  HandleRegistry& operator=(const HandleRegistry&) = delete;
  // Objects still registered when the library is unloaded are not destroyed:
  // the client library may already be gone by then.
  ~HandleRegistry() = default;

  // Registers an object under the next handle and returns the handle, or 0
  // when every handle has been issued (the object is not registered then).
  int Store(Object object) { return StoreAll(&object, 1); }

  // Registers `count` objects under consecutive new handles, all or none, and
  // returns the first handle; 0 when fewer than `count` handles are left, and
  // for no objects at all.
  // Handles are never reused, so a registry that has issued INT_MAX of them
  // refuses from then on rather than wrap onto handles pages still hold.
  // Should the map fail to grow, nothing changes: the counter moves only once
  // every object is stored.
  int StoreAll(const Object* objects, size_t count) {
    if (count == 0) return 0;
    base::MutexLock lock(&mutex_);
    if (count > static_cast<uint64_t>(kLastHandle - next_handle_ + 1)) {
      LoggerE("%s no handles left (%zu asked)", Traits::kCreateTag, count);
      return 0;
    }
    const int first = static_cast<int>(next_handle_);
    try {
      for (size_t k = 0; k < count; ++k) {
        map_.emplace(first + static_cast<int>(k), Entry{objects[k], 0});
      }
    } catch (...) {
      for (size_t k = 0; k < count; ++k) map_.erase(first + static_cast<int>(k));
      throw;
    }
    next_handle_ += static_cast<int64_t>(count);
    return first;
  }

  Ref Lookup(int handle) {
    base::MutexLock lock(&mutex_);
    auto it = map_.find(handle);
    if (it == map_.end()) return Ref();
    ++it->second.pins;
    return Ref(this, handle, it->second.object);
  }

  // The create task: the library's create, then a new handle on success.
  template <typename... Args>
  QORResult Create(Args... args) {
    LoggerI("%s before call %s", Traits::kCreateTag, Traits::kCreateFunction);
    Object object = Traits::Create(args...);
    LoggerI("%s after call %s", Traits::kCreateTag, Traits::kCreateFunction);
    if (object == nullptr) {
      LoggerE("%s create failed", Traits::kCreateTag);
      return EmptyResult(QORM_ERROR_INVALID_PARAMETER);
    }
    int handle = 0;
    try {
      handle = Store(object);
    } catch (...) {
      Traits::Destroy(object);  // not registered, so nobody else would release it
      throw;
    }
    if (handle == 0) {
      Traits::Destroy(object);
      return QORResult(QORM_ERROR_OUT_OF_MEMORY, kNoHandlesLeftMessage);
    }
    LoggerI("%s id = %d", Traits::kCreateTag, handle);
    return SuccessResult(picojson::value(static_cast<double>(handle)));
  }

  // The destroy task. `erased` tells whether the handle left the registry.
  QORResult Destroy(int handle, bool* erased = nullptr) {
    LoggerI("%s id: %d", Traits::kDestroyTag, handle);
    if (erased) *erased = false;
    base::MutexLock lock(&mutex_);
    auto it = WaitUnpinned(handle);
    if (it == map_.end()) {
      LoggerE("%s error", Traits::kDestroyTag);
      return EmptyResult(QORM_ERROR_INVALID_PARAMETER);
    }
    LoggerI("%s handle %d found", Traits::kDestroyTag, handle);
    QORM_EError code = Traits::Destroy(it->second.object);
    if (code == 0) LoggerI("%s no error", Traits::kDestroyTag);
    if (code == 0 || Traits::kEraseOnFailedDestroy) {
      map_.erase(it);
      if (erased) *erased = true;
    }
    return EmptyResult(code);
  }

  // Teardown: destroys every object (a refused destroy is logged and the
  // entry dropped all the same); the counter keeps its value. `on_refused`
  // is told of each object whose destroy the library refused.
  template <typename OnRefused>
  void Dispose(OnRefused on_refused) {
    base::MutexLock lock(&mutex_);
    while (!map_.empty()) {
      int handle = map_.begin()->first;
      auto it = WaitUnpinned(handle);
      if (it == map_.end()) continue;
      if (it->second.object != nullptr) {
        LoggerI("Dispose object for handle %d", handle);
        QORM_EError code = Traits::Destroy(it->second.object);
        if (code != 0) {
          LoggerE("Can't destroy object for handle %d", handle);
          on_refused(handle, it->second.object);
        }
      }
      map_.erase(it);
    }
  }
  void Dispose() {
    Dispose([](int, Object) {});
  }

  // The registry's lock, only for naming it in the lock-order annotations
  // (QOR_ACQUIRED_BEFORE/AFTER) of code that holds a lock of its own around
  // registry calls. Never taken through this.
  const base::Mutex& LockForOrdering() const QOR_RETURN_CAPABILITY(mutex_) { return mutex_; }

  // Tests move a module's counter near the end of the range: its registry
  // lives for the whole process and cannot be made anew. Never moves back.
  void SkipHandlesForTesting(int next_handle) {
    base::MutexLock lock(&mutex_);
    if (next_handle > next_handle_) next_handle_ = next_handle;
  }

  // For tests and diagnostics.
  size_t size() {
    base::MutexLock lock(&mutex_);
    return map_.size();
  }

 private:
  struct Entry {
    Object object = nullptr;
    int pins = 0;
  };
  using Map = std::unordered_map<int, Entry>;

  // Waits until `handle` is absent or has no pins; returns its position.
  typename Map::iterator WaitUnpinned(int handle) QOR_REQUIRES(mutex_) {
    for (;;) {
      auto it = map_.find(handle);
      if (it == map_.end() || it->second.pins == 0) return it;
      unpinned_.Wait(&mutex_);
    }
  }

  void Unpin(int handle) {
    base::MutexLock lock(&mutex_);
    auto it = map_.find(handle);
    if (it != map_.end() && --it->second.pins == 0) unpinned_.SignalAll();
  }

  static constexpr int64_t kLastHandle = std::numeric_limits<int>::max();

  base::Mutex mutex_;
  base::CondVar unpinned_;
  Map map_ QOR_GUARDED_BY(mutex_);
  int64_t next_handle_ QOR_GUARDED_BY(mutex_) = 1;  // kLastHandle + 1 once used up
};

}  // namespace qor
}  // namespace extension

#endif  // QOR_HANDLE_REGISTRY_H_
