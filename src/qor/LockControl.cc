#include "qor/LockControl.h"

#include "common/logger.h"
#include "qor/ArgsHelper.h"

namespace extension {
namespace qor {

namespace {
HandleRegistry<LockControlTraits> LockControlMap;
}  // namespace

Task LockControl::LockControlCreate(const picojson::value& args, picojson::object&) {
  (void)args;
  QORM_SPipeline pipeline = ArgsHelper(args).GetArg<QORM_SPipeline>("pipeline");
  return [pipeline] { return LockControlMap.Create(pipeline); };
}

Task LockControl::LockControlDestroy(const picojson::value& args, picojson::object&) {
  int handle = ArgsHelper(args).GetArg<int>("lockControlHandle");
  return [handle] { return LockControlMap.Destroy(handle); };
}

LockControl::Ref LockControl::GetLockControl(int handle) { return LockControlMap.Lookup(handle); }

void LockControl::LockControlDispose() { LockControlMap.Dispose(); }

Task LockControl::TemporaryServiceUnmute(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task LockControl::SetTemporaryServiceChildUnlockStatus(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task LockControl::GetTemporaryServiceChildUnlockStatus(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task LockControl::SetTemporaryZEDariUnlockStatus(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task LockControl::GetTemporaryZEDariUnlockStatus(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task LockControl::SetTemporaryRatingUnlockLevel(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

}  // namespace qor
}  // namespace extension
