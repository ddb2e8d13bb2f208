// Signal subscribers.
#include <qor_api.h>

#include "api_util.h"

using namespace qorsim;

QORM_ISignalSubscriber QORM_ISignalSubscriber_Create(void) {
  return CreateObject<QORM_ISignalSubscriber_>(Enter(Fn::ISignalSubscriber_Create));
}

// Returns when no callback of the subscriber runs or will run again (a
// callback may destroy its own subscriber; it then simply returns).
QORM_EError QORM_ISignalSubscriber_Destroy(QORM_ISignalSubscriber subscriber) {
  auto s = Live(subscriber);
  if (auto fault = Enter(Fn::ISignalSubscriber_Destroy, Obj(subscriber, s))) return *fault;
  auto removed = Sim().objects().Remove<QORM_ISignalSubscriber_>(subscriber);
  if (!removed) return QORM_ERROR_INVALID_PARAMETER;
  {
    // An add that found the subscriber alive either registered before this
    // point (and RemoveAll takes it back) or sees it destroyed.
    base::MutexLock lock(&removed->mutex);
    removed->destroyed = true;
  }
  Sim().signals().RemoveAll(removed->serial());
  return QORM_ERROR_NONE;
}

QORM_EError QORM_ISignalSubscriber_Add_ReceivedSignal_Cb(QORM_ISignalSubscriber subscriber,
                                                         QORM_ESignal signal,
                                                         QORM_SPipeline pipeline,
                                                         QORM_SignalCallback callback,
                                                         void* user_data) {
  auto s = Live(subscriber);
  if (auto fault =
          Enter(Fn::ISignalSubscriber_Add_ReceivedSignal_Cb, Obj(subscriber, s), Unsigned(signal),
                pipeline, CallbackArg(callback), UserDataArg(user_data))) {
    return *fault;
  }
  if (!s || callback == nullptr) return QORM_ERROR_INVALID_PARAMETER;
  base::MutexLock lock(&s->mutex);
  if (s->destroyed) return QORM_ERROR_INVALID_PARAMETER;
  Sim().signals().Add(s->serial(), signal, pipeline, callback, user_data);
  return QORM_ERROR_NONE;
}

// Removes every registration of the callback for the signal and pipeline;
// none is not an error. Returns when none of them runs or will run again.
QORM_EError QORM_ISignalSubscriber_Remove_ReceivedSignal_Cb(QORM_ISignalSubscriber subscriber,
                                                            QORM_ESignal signal,
                                                            QORM_SPipeline pipeline,
                                                            QORM_SignalCallback callback) {
  auto s = Live(subscriber);
  if (auto fault = Enter(Fn::ISignalSubscriber_Remove_ReceivedSignal_Cb, Obj(subscriber, s),
                         Unsigned(signal), pipeline, CallbackArg(callback))) {
    return *fault;
  }
  if (!s || callback == nullptr) return QORM_ERROR_INVALID_PARAMETER;
  Sim().signals().Remove(s->serial(), signal, pipeline, callback);
  return QORM_ERROR_NONE;
}
