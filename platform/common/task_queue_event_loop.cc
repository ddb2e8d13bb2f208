// The worker of a build without threads (WebAssembly): jobs run on the
// JavaScript event loop, in the order they were queued, each completion right
// after its job. A job queued while none is waiting asks the event loop for
// one turn, and that turn runs every job queued until the queue is empty.
//
// Nothing can wait for a job here: whoever would wait (a page's close waits
// for the page's jobs) runs them first through PlatformSim_RunQueuedJobs.
#include <emscripten.h>
#include <event_loop.h>

#include "common/task_queue.h"
#include "common_log.h"

namespace common {

namespace {

Worker* g_worker = nullptr;

void RunQueuedJobs(void*) { PlatformSim_RunQueuedJobs(); }

}  // namespace

Worker::Worker() { g_worker = this; }

Worker::~Worker() {
  // What is still queued runs before the process image goes.
  Run();
  g_worker = nullptr;
}

void Worker::add_job(std::function<void()> job) {
  bool first;
  {
    base::MutexLock lock(&mutex_);
    if (stop_) {
      CommonLoggerE("Worker is stopping; job dropped");
      return;
    }
    first = queue_.empty();
    queue_.push_back(std::move(job));
  }
  if (first) PlatformSim_RequestEventLoopTurn(RunQueuedJobs, nullptr);
}

void Worker::Run() {
  while (true) {
    Job next;
    {
      base::MutexLock lock(&mutex_);
      if (queue_.empty()) return;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    RunJob(next);
  }
}

}  // namespace common

EMSCRIPTEN_KEEPALIVE void PlatformSim_RunQueuedJobs() {
  common::TaskQueue::GetInstance();  // the worker exists from here on
  if (common::g_worker != nullptr) common::g_worker->RunQueued();
}
