// What the threaded worker and the event-loop one share.
#include <exception>

#include "common/task_queue.h"
#include "common_log.h"

namespace common {

void Worker::RunJob(Job& job) {
  // A throwing job must not take the worker (and the process) with it.
  try {
    if (job) job();
  } catch (const std::exception& e) {
    CommonLoggerE("Job failed: %s", e.what());
  } catch (...) {
    CommonLoggerE("Job failed with an unknown exception");
  }
}

TaskQueue& TaskQueue::GetInstance() {
  // Destroyed at exit, which runs what is still queued (and joins the worker
  // thread where there is one).
  static TaskQueue queue;
  return queue;
}

}  // namespace common
