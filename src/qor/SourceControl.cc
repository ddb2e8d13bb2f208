#include "qor/SourceControl.h"

#include "common/logger.h"
#include "qor/ArgsHelper.h"

namespace extension {
namespace qor {

namespace {
HandleRegistry<SourceControlTraits> sourceControlMap;
}  // namespace

Task SourceControl::SourceControlCreate(const picojson::value& args, picojson::object&) {
  (void)args;
  QORM_SPipeline pipeline = ArgsHelper(args).GetArg<QORM_SPipeline>("pipeline");
  return [pipeline] { return sourceControlMap.Create(pipeline); };
}

Task SourceControl::SourceControlDestroy(const picojson::value& args, picojson::object&) {
  int handle = ArgsHelper(args).GetArg<int>("sourceControlHandle");
  return [handle] { return sourceControlMap.Destroy(handle); };
}

SourceControl::Ref SourceControl::GetSourceControl(int handle) { return sourceControlMap.Lookup(handle); }

void SourceControl::SourceControlDispose() { sourceControlMap.Dispose(); }

Task SourceControl::GetSourceState(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

}  // namespace qor
}  // namespace extension
