// One worker thread shared by every extension of the process. Jobs run in the
// order they were queued.
#ifndef COMMON_TASK_QUEUE_H_
#define COMMON_TASK_QUEUE_H_

#include <deque>
#include <functional>
#include <memory>
#include <thread>

#include "base/mutex.h"

#if defined(__EMSCRIPTEN__)
// Runs every job queued so far, and the jobs they queue, on the calling thread.
extern "C" void PlatformSim_RunQueuedJobs();
#endif

namespace common {

class Worker {
 public:
  Worker();
  ~Worker();  // runs what is queued, then joins
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void add_job(std::function<void()> job);

#if defined(__EMSCRIPTEN__)
  // A build without threads has no worker thread: the event loop runs the
  // queue, and so does whoever would otherwise wait for its jobs.
  void RunQueued() { Run(); }
#endif

 private:
  using Job = std::function<void()>;
  void Run();
  // Runs one job; a throwing job is logged, not passed on.
  static void RunJob(Job& job);

  base::Mutex mutex_;
  base::CondVar cv_;
  std::deque<Job> queue_ QOR_GUARDED_BY(mutex_);
  bool stop_ QOR_GUARDED_BY(mutex_) = false;
  std::thread thread_;
};

class TaskQueue {
 public:
  static TaskQueue& GetInstance();

  // One job: work(data), then after_work(data), both on the worker thread.
  template <class T>
  void Queue(std::function<void(const std::shared_ptr<T>&)> work,
             std::function<void(const std::shared_ptr<T>&)> after_work,
             const std::shared_ptr<T>& data) {
    worker_.add_job([work = std::move(work), after_work = std::move(after_work), data] {
      work(data);
      after_work(data);
    });
  }

  void Queue(std::function<void()> work) { worker_.add_job(std::move(work)); }

 private:
  TaskQueue() = default;
  Worker worker_;
};

}  // namespace common

#endif  // COMMON_TASK_QUEUE_H_
