// Mutexes the compiler can check. Every lock of the product and of the
// platform stand-ins is one of these, so that Clang's thread-safety analysis
// (-Wthread-safety, the clang-tsa preset) proves at build time that each
// member marked QOR_GUARDED_BY is only touched with its lock held, that functions
// marked QOR_REQUIRES are only called with it, and that locks are taken in the
// documented order (QOR_ACQUIRED_BEFORE / QOR_ACQUIRED_AFTER).
//
// Thin wrappers over the standard types: no cost beyond them, and other
// compilers see plain classes (the attributes expand to nothing). No pthread
// call is made here, so there is no return code to lose.
//
// The macros carry the QOR_ prefix because base/ is installed beside the
// platform's headers, where other code defines GUARDED_BY and the like.
#ifndef BASE_MUTEX_H_
#define BASE_MUTEX_H_

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>

#if defined(__clang__)
#define QOR_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QOR_THREAD_ANNOTATION(x)
#endif

#define QOR_CAPABILITY(x) QOR_THREAD_ANNOTATION(capability(x))
#define QOR_SCOPED_CAPABILITY QOR_THREAD_ANNOTATION(scoped_lockable)
#define QOR_GUARDED_BY(x) QOR_THREAD_ANNOTATION(guarded_by(x))
#define QOR_PT_GUARDED_BY(x) QOR_THREAD_ANNOTATION(pt_guarded_by(x))
#define QOR_ACQUIRED_BEFORE(...) QOR_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define QOR_ACQUIRED_AFTER(...) QOR_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define QOR_REQUIRES(...) QOR_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define QOR_REQUIRES_SHARED(...) QOR_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define QOR_ACQUIRE(...) QOR_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define QOR_ACQUIRE_SHARED(...) QOR_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define QOR_RELEASE(...) QOR_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define QOR_RELEASE_SHARED(...) QOR_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define QOR_RELEASE_GENERIC(...) QOR_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
#define QOR_EXCLUDES(...) QOR_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define QOR_ASSERT_CAPABILITY(x) QOR_THREAD_ANNOTATION(assert_capability(x))
#define QOR_RETURN_CAPABILITY(x) QOR_THREAD_ANNOTATION(lock_returned(x))
#define QOR_NO_THREAD_SAFETY_ANALYSIS QOR_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace base {

class CondVar;

class QOR_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() QOR_ACQUIRE() { mutex_.lock(); }
  void Unlock() QOR_RELEASE() { mutex_.unlock(); }
  // Tells the analysis that the caller holds the lock where it cannot see it.
  void AssertHeld() const QOR_ASSERT_CAPABILITY(this) {}

 private:
  friend class CondVar;
  std::mutex mutex_;
};

// Many readers or one writer. Whether a waiting writer goes before new
// readers is left to the standard library (glibc lets readers in first), so a
// lock that readers hold without pause can keep a writer waiting, and a
// thread must never take it twice for reading: a writer waiting in between
// would deadlock it under a writer-preferring implementation. Code that needs
// a writer to get through counts its readers in and out under a Mutex instead.
class QOR_CAPABILITY("shared mutex") SharedMutex {
 public:
  SharedMutex() = default;
  SharedMutex(const SharedMutex&) = delete;
  SharedMutex& operator=(const SharedMutex&) = delete;

  void Lock() QOR_ACQUIRE() { mutex_.lock(); }
  void Unlock() QOR_RELEASE() { mutex_.unlock(); }
  void LockShared() QOR_ACQUIRE_SHARED() { mutex_.lock_shared(); }
  void UnlockShared() QOR_RELEASE_SHARED() { mutex_.unlock_shared(); }

 private:
  std::shared_mutex mutex_;
};

// Holds `mutex` for its scope; Unlock and Lock let go of it for a stretch
// inside the scope (the destructor releases it only when held).
class QOR_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex* mutex) QOR_ACQUIRE(mutex) : mutex_(mutex) { mutex_->Lock(); }
  ~MutexLock() QOR_RELEASE() {
    if (held_) mutex_->Unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void Unlock() QOR_RELEASE() {
    mutex_->Unlock();
    held_ = false;
  }
  void Lock() QOR_ACQUIRE() {
    mutex_->Lock();
    held_ = true;
  }

 private:
  Mutex* const mutex_;
  bool held_ = true;
};

// Holds a SharedMutex exclusively for its scope.
class QOR_SCOPED_CAPABILITY WriterLock {
 public:
  explicit WriterLock(SharedMutex* mutex) QOR_ACQUIRE(mutex) : mutex_(mutex) { mutex_->Lock(); }
  ~WriterLock() QOR_RELEASE() { mutex_->Unlock(); }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

 private:
  SharedMutex* const mutex_;
};

// Holds a SharedMutex shared for its scope.
class QOR_SCOPED_CAPABILITY ReaderLock {
 public:
  explicit ReaderLock(SharedMutex* mutex) QOR_ACQUIRE_SHARED(mutex) : mutex_(mutex) {
    mutex_->LockShared();
  }
  ~ReaderLock() QOR_RELEASE_GENERIC() { mutex_->UnlockShared(); }
  ReaderLock(const ReaderLock&) = delete;
  ReaderLock& operator=(const ReaderLock&) = delete;

 private:
  SharedMutex* const mutex_;
};

// A condition variable for Mutex. The waits take the mutex the caller holds,
// so the analysis sees it held before and after. Conditions are written as
// loops around Wait at the call site, where the analysis can check that the
// state they read is guarded.
class CondVar {
 public:
  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  void Wait(Mutex* mutex) QOR_REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex->mutex_, std::adopt_lock);
    cv_.wait(lock);
    lock.release();
  }
  // False when `deadline` passed first.
  template <typename Clock, typename Duration>
  bool WaitUntil(Mutex* mutex, const std::chrono::time_point<Clock, Duration>& deadline)
      QOR_REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex->mutex_, std::adopt_lock);
    const bool woken = cv_.wait_until(lock, deadline) == std::cv_status::no_timeout;
    lock.release();
    return woken;
  }
  void Signal() { cv_.notify_one(); }
  void SignalAll() { cv_.notify_all(); }

 private:
  std::condition_variable cv_;
};

}  // namespace base

#endif  // BASE_MUTEX_H_
