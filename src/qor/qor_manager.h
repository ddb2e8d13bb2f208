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

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "qor/SignalSubscriber.h"
#include "qor/qor_common.h"
#include "qor/task.h"

namespace extension {
namespace qor {

class QORInstance;

// Counts the jobs a manager has queued and not yet finished; its destructor
// waits for the count to reach 0.
class AsynchronousOperation {
 public:
  AsynchronousOperation();
  ~AsynchronousOperation();
  void Increment();
  void Decrement();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  uint32_t pending_ = 0;  // guarded by mutex_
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
  void m_FinishQueueTasks();

 private:
  std::shared_ptr<picojson::value> m_CreateDataObject() const;
  // Takes the result over: its value moves into the reply.
  void m_PostSyncResult(TaskResult result, picojson::object& out);
  void m_QueueTask(double callback_id,
                   std::function<void(const std::shared_ptr<picojson::value>&)> work,
                   const std::shared_ptr<picojson::value>& response);
  void m_HandleSend(const std::shared_ptr<picojson::value>& response, const Task& task);
  void m_HandleSendResponse(double callback_id, const std::shared_ptr<picojson::value>& response);
  static void DisposeRegistries();

  QORInstance* instance_;
  std::unique_ptr<AsynchronousOperation> async_operation_;
};

}  // namespace qor
}  // namespace extension

#endif  // QOR_QOR_MANAGER_H_
