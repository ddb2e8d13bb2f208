#include "qor/qor_manager.h"

#include <common/extension.h>
#include <common/task_queue.h>
#include <common/tools.h>
#include <system_info.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "base/json_text.h"
#include "common/logger.h"
#include "qor/ArgsHelper.h"
#include "qor/SignalSubscriber.h"
#include "qor/handle_module.h"
#include "qor/qor_instance.h"
#include "qor/qor_privilege.h"

// Custom system-information keys of the device vendor.
#define QOR_FMS_VENDOR_PREFIX "com.kelmiro/"

namespace extension {
namespace qor {

namespace {

const char kPrivilegeQor[] = QOR_PRIVILEGE;
const char FMS_KWY_HTV_SUPPORT[] = QOR_FMS_VENDOR_PREFIX "featureconf/hospitality_tv_supported";
const char FMS_KWY_PRODUCT_TYPE[] =
    QOR_FMS_VENDOR_PREFIX "featureconf/product_type_for_model_binding";

// Puts the error object into `out` (unless one is there already) and marks
// the reply as a failure.
void ReplyError(const QORResult& result, picojson::object& out) {
  out.insert(std::make_pair("error", result.ToJSON()));
  common::tools::ReportError(out);
}

// Asked on every call. The text is built once: the common library takes it
// as a std::string, and building one per call would cost an allocation.
bool PrivilegeGranted() {
  static const std::string* const privilege = new std::string(kPrivilegeQor);
  return !common::tools::CheckAccess(*privilege).IsError();
}

// The two checks every command passes before its builder runs; false after
// replying with the error.
bool CallAllowed(QORManager& manager, picojson::object& out) {
  if (!PrivilegeGranted()) {
    ReplyError(QORResult(QORM_ERROR_NOT_PERMITTED), out);
    return false;
  }
  QORResult device = manager.CheckDeviceSupported();
  if (device.IsError()) {
    ReplyError(device, out);
    return false;
  }
  return true;
}

// The one mapping of exceptions to answers, for both paths: an argument
// error blames the caller (-22 with its text), an allocation failure is -12,
// anything else the plugin's own failure. Called only inside a catch block.
QORResult ResultOfCurrentException() {
  try {
    throw;
  } catch (const ArgNotFoundException& e) {
    return QORResult(QORM_ERROR_INVALID_PARAMETER, e.what());
  } catch (const std::bad_alloc&) {
    LoggerE("task failed: out of memory");
    return QORResult(QORM_ERROR_OUT_OF_MEMORY);
  } catch (const std::exception& e) {
    LoggerE("task failed: %s", e.what());
  } catch (...) {
    LoggerE("task failed");
  }
  return QORResult(kUnexpectedFailureCode, kUnexpectedFailureMessage);
}

// Replaces whatever a failed step left in `out` with the error answer.
void ReplyFailure(const QORResult& result, picojson::object& out) {
  out.clear();
  ReplyError(result, out);
}

}  // namespace

AsynchronousOperation::AsynchronousOperation() { LoggerI("AsynchronousOperation"); }

AsynchronousOperation::~AsynchronousOperation() {
  LoggerI("~AsynchronousOperation");
  base::MutexLock lock(&mutex_);
  while (pending_.load(std::memory_order_acquire) != 0) cv_.Wait(&mutex_);
}

AsynchronousOperation::Token AsynchronousOperation::Begin() {
  pending_.fetch_add(1, std::memory_order_relaxed);
  return Token(this);
}

void AsynchronousOperation::End() {
  // Above 1 the count cannot reach 0 here, so nobody waits for this step.
  uint32_t count = pending_.load(std::memory_order_relaxed);
  while (count > 1) {
    if (pending_.compare_exchange_weak(count, count - 1, std::memory_order_release,
                                       std::memory_order_relaxed)) {
      return;
    }
  }
  // Perhaps the last: fall to 0 under the mutex and signal while holding
  // it, so the waiter returns (and frees both) only after this step let go.
  base::MutexLock lock(&mutex_);
  if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) cv_.Signal();
}

QORManager::QORManager(QORInstance* instance)
    : instance_(instance), async_operation_(new AsynchronousOperation()) {
  SignalSubscriber::RegisterListener(this);
  LoggerI("Entered %s", "QORManager");
}

QORManager::~QORManager() {
  LoggerI("~QORManager");
  // No signal reaches this manager once it has left, even while it waits.
  SignalSubscriber::UnregisterListener(this);
  // Deleting the tracker waits until every job this manager queued has
  // posted its response; the jobs keep their own pointer to it.
  async_operation_.reset();
  DisposeRegistries();
}

void QORManager::m_FinishQueueTasks() {
  // Swapping in a fresh tracker first keeps the manager usable afterwards;
  // the old one waits for its jobs as it goes.
  async_operation_.reset(new AsynchronousOperation());
  DisposeRegistries();
}

void QORManager::DisposeRegistries() { ModuleTeardowns::RunAll(); }

QORResult QORManager::CheckDeviceSupported() {
  bool hospitality = false;
  bool value = false;
  if (system_info_get_custom_bool(FMS_KWY_HTV_SUPPORT, &value) == SYSTEM_INFO_ERROR_NONE) {
    hospitality = value;
    LoggerD("FMS Key [%s : %d] ", FMS_KWY_HTV_SUPPORT, value ? 1 : 0);
  }

  bool product_tv = false;
  char* raw = nullptr;
  if (system_info_get_custom_string(FMS_KWY_PRODUCT_TYPE, &raw) == SYSTEM_INFO_ERROR_NONE) {
    std::unique_ptr<char, decltype(&std::free)> text(raw, &std::free);
    if (text) {
      LoggerD("FMS Key [%s : %s] ", FMS_KWY_PRODUCT_TYPE, text.get());
      product_tv = std::strcmp(text.get(), "TV") == 0;
    }
  }

  if (product_tv && !hospitality) {
    LoggerD("Product Type TV");
    return QORResult();
  }
  return QORResult(QORM_ERROR_NOT_SUPPORTED, "Device Type not supported");
}

void QORManager::ExecuteSync(const picojson::value& args, picojson::object& out,
                             const TaskBuilder& builder) {
  if (!CallAllowed(*this, out)) return;

  LoggerD("Entered %s, Params: args[%s]", "ExecuteSync", args.serialize().c_str());
  try {
    Task task = builder(args, out);
    m_PostSyncResult(task(), out);
  } catch (...) {
    ReplyFailure(ResultOfCurrentException(), out);
  }
}

void QORManager::ExecuteAsync(const picojson::value& args, picojson::object& out,
                              const TaskBuilder& builder) {
  LoggerD("Entered %s, Params: args[%s]", "ExecuteAsync", args.serialize().c_str());
  if (!CallAllowed(*this, out)) return;

  try {
    double callback_id = ArgsHelper(args).GetArg<double>("callbackId");
    std::shared_ptr<AsyncCall> call = m_CreateDataObject(builder(args, out));
    // The job holds the call through its response. The task lives in the
    // call, which `data` keeps alive while the work runs, so the work
    // captures no more than fits in the function object itself.
    std::shared_ptr<picojson::value> response(call, &call->response);
    const Task* task = &call->task;
    m_QueueTask(
        callback_id,
        [this, task](const std::shared_ptr<picojson::value>& data) { m_HandleSend(data, *task); },
        response);
  } catch (...) {
    ReplyFailure(ResultOfCurrentException(), out);
  }
}

std::shared_ptr<QORManager::AsyncCall> QORManager::m_CreateDataObject(Task task) const {
  return std::make_shared<AsyncCall>(std::move(task), async_operation_->Begin());
}

void QORManager::m_PostSyncResult(TaskResult result, picojson::object& out) {
  if (result.status.IsError()) {
    LoggerD("m_PostSyncResult IsError");
    ReplyError(result.status, out);
  } else {
    LoggerD("m_PostSyncResult Success");
    common::tools::ReportSuccess(std::move(result.value), out);
  }
}

void QORManager::m_QueueTask(double callback_id,
                             std::function<void(const std::shared_ptr<picojson::value>&)> work,
                             const std::shared_ptr<picojson::value>& response) {
  // The count is held by the response's call state (m_CreateDataObject),
  // which the job owns: it falls when the job is destroyed, after the post
  // when all goes well, and also when a step throws or the queue drops the
  // job unrun. Until then the manager and its instance outlive every post.
  // Neither step captures more than fits in the function object itself.
  auto post = [this, callback_id](const std::shared_ptr<picojson::value>& data) {
    m_HandleSendResponse(callback_id, data);
  };
  if (job_queue_for_testing_) {
    job_queue_for_testing_([work = std::move(work), response] { work(response); },
                           [post = std::move(post), response] { post(response); });
    return;
  }
  common::TaskQueue::GetInstance().Queue<picojson::value>(std::move(work), std::move(post),
                                                          response);
}

void QORManager::m_HandleSend(const std::shared_ptr<picojson::value>& response, const Task& task) {
  picojson::object& out = response->get<picojson::object>();
  try {
    m_PostSyncResult(task(), out);
  } catch (...) {
    ReplyFailure(ResultOfCurrentException(), out);
  }
}

void QORManager::m_HandleSendResponse(double callback_id,
                                      const std::shared_ptr<picojson::value>& response) {
  try {
    picojson::object& out = response->get<picojson::object>();
    out.insert(std::make_pair("callbackId", picojson::value(callback_id)));
    std::string text;
    base::AppendJsonText(*response, text);
    common::Instance::PostMessage(instance_, text.c_str());
  } catch (const std::exception& e) {
    LoggerE("response for callback %f not posted: %s", callback_id, e.what());
  }
}

void QORManager::OnSignal(QORM_ESignal signal, QORM_SPipeline /*pipeline*/, void* payload,
                          SignalSubscriber::SignalUserData* user_data) {
  if (!user_data) return;
  LoggerD("[OnSignal] Got signal %d watchId: %d", static_cast<int>(signal), user_data->watchId);
  // Runs on the client library's thread: nothing may unwind into it.
  try {
    SignalSubscriber::EventMessage event(signal, user_data->watchId, payload);
    common::Instance::PostMessage(instance_, event.c_str());
  } catch (const std::exception& e) {
    LoggerE("[OnSignal] signal %d not posted: %s", static_cast<int>(signal), e.what());
  }
}

}  // namespace qor
}  // namespace extension
