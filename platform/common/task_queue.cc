#include "common/task_queue.h"
#include "common_log.h"

namespace common {

Worker::Worker() : thread_(&Worker::Run, this) {}

Worker::~Worker() {
  {
    base::MutexLock lock(&mutex_);
    stop_ = true;
  }
  cv_.SignalAll();
  if (thread_.get_id() == std::this_thread::get_id()) {
    // Destroyed by one of its own jobs (the process exiting from a job): the
    // thread cannot join itself.
    thread_.detach();
  } else if (thread_.joinable()) {
    thread_.join();
  }
}

void Worker::add_job(std::function<void()> job) {
  {
    base::MutexLock lock(&mutex_);
    if (stop_) {
      CommonLoggerE("Worker is stopping; job dropped");
      return;
    }
    queue_.push_back(std::move(job));
  }
  cv_.Signal();
}

void Worker::Run() {
  while (true) {
    Job next;
    {
      base::MutexLock lock(&mutex_);
      while (!stop_ && queue_.empty()) cv_.Wait(&mutex_);
      // Stopping still drains what was queued before.
      if (queue_.empty()) return;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    RunJob(next);
  }
}

}  // namespace common
