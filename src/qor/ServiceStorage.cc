#include "qor/ServiceStorage.h"

#include "common/logger.h"
#include "qor/ArgsHelper.h"

namespace extension {
namespace qor {

namespace {
HandleRegistry<ServiceStorageTraits> serviceStorageMap;
}  // namespace

Task ServiceStorage::ServiceStorageCreate(const picojson::value& args, picojson::object&) {
  (void)args;
  return [] { return serviceStorageMap.Create(); };
}

Task ServiceStorage::ServiceStorageDestroy(const picojson::value& args, picojson::object&) {
  int handle = ArgsHelper(args).GetArg<int>("serviceStorageHandle");
  return [handle] { return serviceStorageMap.Destroy(handle); };
}

ServiceStorage::Ref ServiceStorage::GetServiceStorage(int handle) { return serviceStorageMap.Lookup(handle); }

void ServiceStorage::ServiceStorageDispose() { serviceStorageMap.Dispose(); }

Task ServiceStorage::FindService(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

}  // namespace qor
}  // namespace extension
