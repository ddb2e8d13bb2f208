#include "qor/SignalSubscriber.h"

#include "common/logger.h"
#include "qor/ArgsHelper.h"

namespace extension {
namespace qor {

namespace {
HandleRegistry<SignalSubscriberTraits> signalSubscriberMap;
}  // namespace

SignalSubscriber::QorSignalListener::~QorSignalListener() = default;

Task SignalSubscriber::SignalSubscriberCreate(const picojson::value&, picojson::object&) {
  return [] { return signalSubscriberMap.Create(); };
}

// TODO(module): the signal registrations are not built yet.
Task SignalSubscriber::SignalSubscriberDestroy(const picojson::value& args, picojson::object&) {
  int handle = ArgsHelper(args).GetArg<int>("subscriberHandle");
  return [handle] { return signalSubscriberMap.Destroy(handle); };
}

Task SignalSubscriber::AddReceivedSignalCallback(const picojson::value&, picojson::object&,
                                                 QorSignalListener*) {
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task SignalSubscriber::RemoveReceivedSignalCallback(const picojson::value&, picojson::object&) {
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

SignalSubscriber::Ref SignalSubscriber::m_GetSignalSubscriber(int handle) {
  return signalSubscriberMap.Lookup(handle);
}

void SignalSubscriber::SignalSubscriberDispose() { signalSubscriberMap.Dispose(); }

picojson::value SignalSubscriber::ConvertTSSiganlDataToJson(const void*) {
  return picojson::value(picojson::object());
}

void SignalSubscriber::RegisterListener(QorSignalListener*) {}
void SignalSubscriber::UnregisterListener(QorSignalListener*) {}

void SignalSubscriber::m_signalReceived_Cb(QORM_ESignal, QORM_SPipeline, void*, void*) {}

}  // namespace qor
}  // namespace extension
