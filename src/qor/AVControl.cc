#include "qor/AVControl.h"

#include "common/logger.h"
#include "qor/ArgsHelper.h"

namespace extension {
namespace qor {

namespace {
HandleRegistry<AVControlTraits> avControlMap;
}  // namespace

Task AVControl::AVControlCreate(const picojson::value& args, picojson::object&) {
  (void)args;
  QORM_SPipeline pipeline = ArgsHelper(args).GetArg<QORM_SPipeline>("pipeline");
  return [pipeline] { return avControlMap.Create(pipeline); };
}

Task AVControl::AVControlDestroy(const picojson::value& args, picojson::object&) {
  int handle = ArgsHelper(args).GetArg<int>("avControlHandle");
  return [handle] { return avControlMap.Destroy(handle); };
}

AVControl::Ref AVControl::GetAVControl(int handle) { return avControlMap.Lookup(handle); }

void AVControl::AVControlDispose() { avControlMap.Dispose(); }

Task AVControl::StartExclusiveAVSession(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task AVControl::MuteVideo(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task AVControl::MuteAudio(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task AVControl::EndExclusiveAVSession(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

}  // namespace qor
}  // namespace extension
