#include "qor/ServiceData.h"

#include "common/logger.h"
#include "qor/ArgsHelper.h"

namespace extension {
namespace qor {

namespace {
HandleRegistry<ServiceDataTraits> serviceDataMap;
}  // namespace

Task ServiceData::ServiceDataCreate(const picojson::value& args, picojson::object&) {
  (void)args;
  return [] { return serviceDataMap.Create(); };
}

Task ServiceData::ServiceDataDestroy(const picojson::value& args, picojson::object&) {
  int handle = ArgsHelper(args).GetArg<int>("serviceDataHandle");
  return [handle] { return serviceDataMap.Destroy(handle); };
}

ServiceData::Ref ServiceData::GetServiceData(int handle) { return serviceDataMap.Lookup(handle); }

void ServiceData::ServiceDataDispose() { serviceDataMap.Dispose(); }

int ServiceData::RegisterServiceData(void* object) {
  return serviceDataMap.Store(static_cast<QORM_HServiceData>(object));
}

Task ServiceData::ServiceDataGetBool(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task ServiceData::ServiceDataSetBool(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task ServiceData::ServiceDataGetUShort(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task ServiceData::ServiceDataSetUShort(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task ServiceData::ServiceDataGetInt(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task ServiceData::ServiceDataSetInt(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task ServiceData::ServiceDataGetServiceId(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task ServiceData::ServiceDataSetServiceId(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task ServiceData::ServiceDataGetString(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task ServiceData::ServiceDataSetString(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task ServiceData::ServiceDataGetWString(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task ServiceData::ServiceDataSetWString(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task ServiceData::ServiceDataGetULLongVector(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task ServiceData::ServiceDataSetULLongVector(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

}  // namespace qor
}  // namespace extension
