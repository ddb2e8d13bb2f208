#include "qor/ServiceNavigation.h"

#include "common/logger.h"
#include "qor/ArgsHelper.h"

namespace extension {
namespace qor {

namespace {
HandleRegistry<ServiceNavigationTraits> serviceNavigationMap;
}  // namespace

Task ServiceNavigation::ServiceNavigationCreate(const picojson::value& args, picojson::object&) {
  (void)args;
  QORM_SPipeline pipeline = ArgsHelper(args).GetArg<QORM_SPipeline>("pipeline");
  return [pipeline] { return serviceNavigationMap.Create(pipeline); };
}

Task ServiceNavigation::ServiceNavigationDestroy(const picojson::value& args, picojson::object&) {
  int handle = ArgsHelper(args).GetArg<int>("serviceNavigationHandle");
  return [handle] { return serviceNavigationMap.Destroy(handle); };
}

ServiceNavigation::Ref ServiceNavigation::GetServiceNavigation(int handle) { return serviceNavigationMap.Lookup(handle); }

void ServiceNavigation::ServiceNavigationDispose() { serviceNavigationMap.Dispose(); }

Task ServiceNavigation::GetTvMode(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task ServiceNavigation::GetServiceList(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task ServiceNavigation::GetCurrentServiceInfo(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task ServiceNavigation::GetCurrentLumoServiceInfo(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task ServiceNavigation::GetOptimumService(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task ServiceNavigation::GetNextServiceInfo(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task ServiceNavigation::GetPreviousServiceInfo(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task ServiceNavigation::SetService(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task ServiceNavigation::SetNextService(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task ServiceNavigation::SetPreviousService(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

}  // namespace qor
}  // namespace extension
