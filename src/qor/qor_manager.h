// QORManager: the call execution core of one page. It checks the privilege
// and the device, runs a command's task at once (sync) or on the common
// worker (async), and turns the outcome into the reply or the posted
// response. It is also the page's signal listener.
//
// Ownership: owned by its QORInstance; holds a pointer back to it.
// Threads: ExecuteSync/ExecuteAsync run on the calling thread; async jobs run
// and post on the worker; OnSignal runs on the client library's signal thread.
// Lifetime: the destructor waits until every job this manager queued has
// posted its response, then empties every handle registry.
#ifndef QOR_QOR_MANAGER_H_
#define QOR_QOR_MANAGER_H_

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/mutex.h"
#include "qor/SignalSubscriber.h"
#include "qor/qor_common.h"
#include "qor/task.h"

namespace extension {
namespace qor {

class QORInstance;

// The answer to a failure nobody planned for (an exception other than an
// argument error or an allocation failure), on the sync and the async path
// alike. Not a TV-service code and not -22: the caller did nothing wrong, and
// the page's script reports it as the plugin's own fault.
constexpr QORM_EError kUnexpectedFailureCode = 0x7fffffff;
constexpr const char kUnexpectedFailureMessage[] = "Unexpected failure inside the plugin";

// Counts the jobs a manager has queued and not yet ended; its destructor
// waits for the count to reach 0. The count is held as tokens: each job owns
// one and gives it back when the job is destroyed, so a job that finished,
// threw, or was dropped by the queue without running ends all the same.
//
// Threads: Begin on the calling thread, the end of a token on whichever
// thread destroys its job (the worker, mostly). The count is atomic so that
// the calling thread and the worker do not meet on the mutex for every job;
// only the step that may bring it to 0 takes the mutex, which the waiting
// destructor holds while it looks at the count, so it can neither miss that
// step's signal nor return (and free the mutex) while the step still uses it.
class AsynchronousOperation {
 public:
  // One job's place in the count, given back when the token is destroyed.
  // Move-only; it lives in the job's state (see QORManager::AsyncCall).
  class Token {
   public:
    Token(Token&& other) noexcept : operation_(other.operation_) { other.operation_ = nullptr; }
    Token& operator=(Token&&) = delete;
    Token(const Token&) = delete;
    ~Token() {
      if (operation_ != nullptr) operation_->End();
    }

   private:
    friend class AsynchronousOperation;
    explicit Token(AsynchronousOperation* operation) : operation_(operation) {}
    AsynchronousOperation* operation_;
  };

  AsynchronousOperation();
  ~AsynchronousOperation();
  Token Begin();

 private:
  void End();

  base::Mutex mutex_;
  base::CondVar cv_;
  // Falls to 0 only under mutex_ (see End).
  std::atomic<uint32_t> pending_{0};
};

class QORManager : public SignalSubscriber::QorSignalListener {
 public:
  explicit QORManager(QORInstance* instance);
  ~QORManager() override;
  QORManager(const QORManager&) = delete;
  QORManager& operator=(const QORManager&) = delete;

  void ExecuteSync(const picojson::value& args, picojson::object& out, const TaskBuilder& builder);
  void ExecuteAsync(const picojson::value& args, picojson::object& out, const TaskBuilder& builder);

  void OnSignal(QORM_ESignal signal, QORM_SPipeline pipeline, void* payload,
                SignalSubscriber::SignalUserData* user_data) override;

  QORResult CheckDeviceSupported();

  // Waits for pending jobs and empties every registry, as the destructor does.
  void FinishQueueTasksForTesting();

  // Where queued jobs go instead of the common worker; for tests that drop
  // or hold jobs. Empty restores the worker.
  using JobQueue = std::function<void(std::function<void()> work, std::function<void()> post)>;
  void SetJobQueueForTesting(JobQueue queue) { job_queue_for_testing_ = std::move(queue); }

 private:
  // What one async call keeps until its job ends, in one allocation (each
  // allocation made here is freed on the worker, which costs more than
  // most jobs): the response the job fills and posts, the task, and the
  // job's place in the pending count. The job holds it, so the count falls
  // when the job is destroyed, however it ends.
  //
  // Every call the calling thread answered `{}` gets exactly one posted
  // answer: a job that ends without having posted one (the queue dropped it
  // unrun, or the answer could not be written) is answered with an error
  // when its state goes, so that the page's error callback fires.
  struct AsyncCall {
    AsyncCall(QORManager* manager_in, double callback_id_in, Task task_in,
              AsynchronousOperation::Token token_in)
        : token(std::move(token_in)),
          manager(manager_in),
          callback_id(callback_id_in),
          response(picojson::object()),
          task(std::move(task_in)) {}
    ~AsyncCall();
    AsyncCall(const AsyncCall&) = delete;
    AsyncCall& operator=(const AsyncCall&) = delete;

    // First, so that it is given back last: nothing of the call outlives
    // the count that lets the manager go, the answer of the destructor
    // included.
    AsynchronousOperation::Token token;
    QORManager* const manager;
    const double callback_id;
    picojson::value response;
    Task task;
    // Written by the job's steps (one thread at a time) or by the calling
    // thread before the job exists; read when the last owner lets go.
    bool ran = false;
    bool answered = false;  // posted, or refused in the immediate reply
  };

  std::shared_ptr<AsyncCall> m_CreateDataObject(double callback_id, Task task);
  // Takes the result over: its value moves into the reply.
  void m_PostSyncResult(QORResult result, picojson::object& out);
  void m_QueueTask(const std::shared_ptr<AsyncCall>& call);
  void m_HandleSend(AsyncCall& call);
  void m_HandleSendResponse(AsyncCall& call);
  // The error answer of a call whose job ended without an answer.
  void m_PostUnanswered(const AsyncCall& call) noexcept;
  static void DisposeRegistries();

  QORInstance* instance_;
  std::unique_ptr<AsynchronousOperation> async_operation_;
  JobQueue job_queue_for_testing_;  // calling thread only
};

}  // namespace qor
}  // namespace extension

#endif  // QOR_QOR_MANAGER_H_
