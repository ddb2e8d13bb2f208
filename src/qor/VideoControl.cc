#include "qor/VideoControl.h"

#include "common/logger.h"
#include "qor/ArgsHelper.h"

namespace extension {
namespace qor {

namespace {
HandleRegistry<VideoControlTraits> videoControlMap;
}  // namespace

Task VideoControl::VideoControlCreate(const picojson::value& args, picojson::object&) {
  (void)args;
  QORM_SPipeline pipeline = ArgsHelper(args).GetArg<QORM_SPipeline>("pipeline");
  return [pipeline] { return videoControlMap.Create(pipeline); };
}

Task VideoControl::VideoControlDestroy(const picojson::value& args, picojson::object&) {
  int handle = ArgsHelper(args).GetArg<int>("videoControlHandle");
  return [handle] { return videoControlMap.Destroy(handle); };
}

VideoControl::Ref VideoControl::GetVideoControl(int handle) { return videoControlMap.Lookup(handle); }

void VideoControl::VideoControlDispose() { videoControlMap.Dispose(); }

Task VideoControl::GetWindowId(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task VideoControl::SetWindowId(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task VideoControl::SetDefaultSize(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

}  // namespace qor
}  // namespace extension
