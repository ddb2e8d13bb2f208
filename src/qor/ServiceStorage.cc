#include "qor/ServiceStorage.h"

#include "common/logger.h"
#include "qor/ArgsHelper.h"
#include "qor/CriteriaHelper.h"
#include "qor/ServiceData.h"
#include "qor/task_helpers.h"

namespace extension {
namespace qor {

Task ServiceStorage::FindService(const picojson::value& args) {
  ArgsHelper helper(args);
  int storage_handle = helper.GetArg<int>("serviceStorageHandle");
  int criteria_handle = helper.GetArg<int>("criteriaHelperHandle");
  int data_handle = helper.GetArg<int>("serviceDataHandle");
  return [storage_handle, criteria_handle, data_handle] {
    LoggerI("[FindService] storage: %d, criteria: %d, serviceData: %d", storage_handle,
            criteria_handle, data_handle);
    Ref storage = Module::Lookup(storage_handle);
    CriteriaHelper::Ref criteria = CriteriaHelper::Module::Lookup(criteria_handle);
    ServiceData::Ref data = ServiceData::Module::Lookup(data_handle);
    // Only the storage is required: an unregistered criteria or service data
    // object reaches the library as null, and the library answers for it.
    return ClientCall("[FindService]")
        .Require("serviceStorage nullptr!", storage)
        .Call("QORM_IService_FindService",
              [&] { return QORM_IService_FindService(storage.get(), criteria.get(), data.get()); })
        .Answer();
  };
}

}  // namespace qor
}  // namespace extension
