#include "qor/qor_manager.h"

#include <common/extension.h>
#include <common/task_queue.h>
#include <common/tools.h>
#include <system_info.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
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

// The error answer of an async call, written into a fixed buffer: it is
// needed when the regular answer could not be written, out of memory most
// likely. The text is what the JSON library makes of the same object.
class UnansweredCallText {
 public:
  UnansweredCallText(double callback_id, QORM_EError code, const char* message) {
    Put("{\"callbackId\":");
    PutNumber(callback_id);
    Put(",\"error\":{\"code\":");
    PutNumber(code);
    Put(",\"message\":\"");
    PutEscaped(message);
    Put("\",\"name\":\"");
    const char* name = QORM_EError_ToString(code);
    PutEscaped(name != nullptr && *name != '\0' ? name : "MISSING_NAME");
    Put("\"},\"status\":\"error\"}");
    text_[size_] = '\0';
  }
  UnansweredCallText(const UnansweredCallText&) = delete;
  UnansweredCallText& operator=(const UnansweredCallText&) = delete;

  // False when the text did not fit (a library's name for the code longer
  // than the room left); nothing is posted then.
  bool fits() const { return fits_; }
  const char* c_str() const { return text_; }

 private:
  void Put(const char* text) { PutBytes(text, std::strlen(text)); }
  void PutBytes(const char* bytes, size_t size) {
    if (!fits_ || size > kCapacity - 1 - size_) {
      fits_ = false;
      return;
    }
    std::memcpy(text_ + size_, bytes, size);
    size_ += size;
  }
  void PutEscaped(const char* text) {
    char escaped[6];
    for (; *text != '\0'; ++text) {
      PutBytes(escaped, base::EscapeJsonByte(static_cast<unsigned char>(*text), escaped));
    }
  }
  // Numbers as the JSON library prints them: integral ones below 2^53 in
  // plain decimal, others with 17 significant digits. A callback id came
  // from parsed JSON, so it is finite.
  void PutNumber(double number) {
    char digits[32];
    int size = 0;
    if (std::fabs(number) < 9007199254740992.0 && std::trunc(number) == number) {
      size = std::snprintf(digits, sizeof(digits), "%.f", number);
    } else {
      size = std::snprintf(digits, sizeof(digits), "%.17g", number);
    }
    if (size > 0) PutBytes(digits, static_cast<size_t>(size));
  }

  static constexpr size_t kCapacity = 512;
  char text_[kCapacity];
  size_t size_ = 0;
  bool fits_ = true;
};

const char kDroppedCallMessage[] = "The call was dropped before it ran";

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

void QORManager::FinishQueueTasksForTesting() {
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
    Task task = builder(args);
    m_PostSyncResult(task(), out);
  } catch (...) {
    ReplyFailure(ResultOfCurrentException(), out);
  }
}

void QORManager::ExecuteAsync(const picojson::value& args, picojson::object& out,
                              const TaskBuilder& builder) {
  LoggerD("Entered %s, Params: args[%s]", "ExecuteAsync", args.serialize().c_str());
  if (!CallAllowed(*this, out)) return;

  std::shared_ptr<AsyncCall> call;
  try {
    double callback_id = ArgsHelper(args).GetArg<double>("callbackId");
    call = m_CreateDataObject(callback_id, builder(args));
    m_QueueTask(call);
  } catch (...) {
    // The queue takes a job whole or throws before taking it: a call that
    // got this far has no job, and this reply is its answer.
    if (call) call->answered = true;
    ReplyFailure(ResultOfCurrentException(), out);
  }
}

std::shared_ptr<QORManager::AsyncCall> QORManager::m_CreateDataObject(double callback_id,
                                                                      Task task) {
  return std::make_shared<AsyncCall>(this, callback_id, std::move(task), async_operation_->Begin());
}

QORManager::AsyncCall::~AsyncCall() {
  if (!answered) manager->m_PostUnanswered(*this);
}

void QORManager::m_PostSyncResult(QORResult result, picojson::object& out) {
  if (result.IsError()) {
    LoggerD("m_PostSyncResult IsError");
    ReplyError(result, out);
  } else {
    LoggerD("m_PostSyncResult Success");
    common::tools::ReportSuccess(std::move(result.value), out);
  }
}

void QORManager::m_QueueTask(const std::shared_ptr<AsyncCall>& call) {
  // The job owns the call's state, and with it the call's place in the
  // pending count: it falls when the job is destroyed, after the post when
  // all goes well, and also when a step throws or the queue drops the job
  // unrun. Until then the manager and its instance outlive every post.
  // Neither step captures more than fits in the function object itself.
  if (job_queue_for_testing_) {
    job_queue_for_testing_([this, call] { m_HandleSend(*call); },
                           [this, call] { m_HandleSendResponse(*call); });
    return;
  }
  common::TaskQueue::GetInstance().Queue<AsyncCall>(
      [this](const std::shared_ptr<AsyncCall>& data) { m_HandleSend(*data); },
      [this](const std::shared_ptr<AsyncCall>& data) { m_HandleSendResponse(*data); }, call);
}

void QORManager::m_HandleSend(AsyncCall& call) {
  call.ran = true;
  picojson::object& out = call.response.get<picojson::object>();
  try {
    m_PostSyncResult(call.task(), out);
  } catch (...) {
    ReplyFailure(ResultOfCurrentException(), out);
  }
}

void QORManager::m_HandleSendResponse(AsyncCall& call) {
  try {
    picojson::object& out = call.response.get<picojson::object>();
    out.insert(std::make_pair("callbackId", picojson::value(call.callback_id)));
    std::string text;
    base::AppendJsonText(call.response, text);
    common::Instance::PostMessage(instance_, text.c_str());
    call.answered = true;
  } catch (const std::exception& e) {
    // Answered all the same, when the job lets go of the call.
    LoggerE("response for callback %f not written: %s", call.callback_id, e.what());
  }
}

void QORManager::m_PostUnanswered(const AsyncCall& call) noexcept {
  // A job that ran and has no answer failed to write one, for want of
  // memory: every other failure of the task is written as its answer.
  // One that never ran was dropped by the queue (a stopping worker).
  const QORM_EError code = call.ran ? QORM_ERROR_OUT_OF_MEMORY : kUnexpectedFailureCode;
  const char* message = call.ran ? QORResult::StandardMessage(code) : kDroppedCallMessage;
  LoggerE("callback %f answered with error %d: %s", call.callback_id, static_cast<int>(code),
          message);
  UnansweredCallText text(call.callback_id, code, message);
  if (!text.fits()) {
    // Only a client library with an absurdly long name for the code gets
    // here; nothing shorter is true to the page, so it hears nothing.
    LoggerE("callback %f: the error answer does not fit its buffer", call.callback_id);
    return;
  }
  // Still the instance's answer: the call's place in the pending count,
  // given back after this, keeps the manager and its instance alive. A
  // post the runtime itself fails to deliver is beyond the library's reach.
  try {
    common::Instance::PostMessage(instance_, text.c_str());
  } catch (...) {
    LoggerE("callback %f: the error answer could not be posted", call.callback_id);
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
