// Service navigation: TV mode, service lists, current/next/previous service, tuning.
#ifndef QOR_SERVICENAVIGATION_H_
#define QOR_SERVICENAVIGATION_H_

#include <picojson.h>
#include <qor_api.h>

#include <string>

#include "qor/handle_module.h"
#include "qor/task.h"

namespace extension {
namespace qor {

// Registry traits: the library's create and destroy of this module.
struct ServiceNavigationTraits {
  using Object = QORM_IServiceNavigation;
  static constexpr const char* kModule = "ServiceNavigation";
  static constexpr const char* kCreateTag = "[ServiceNavigationCreate]";
  static constexpr const char* kDestroyTag = "[ServiceNavigationDestroy]";
  static constexpr const char* kCreateFunction = "QORM_IServiceNavigation_Create";
  static constexpr const char* kHandleArg = "serviceNavigationHandle";
  static constexpr bool kLogBuilders = true;
  static constexpr bool kEraseOnFailedDestroy = false;
  static Object Create(QORM_SPipeline pipeline) { return QORM_IServiceNavigation_Create(pipeline); }
  static QORM_EError Destroy(Object object) { return QORM_IServiceNavigation_Destroy(object); }
};

class ServiceNavigation : public HandleModule<ServiceNavigationTraits> {
 public:
  static Builder GetTvMode, GetServiceList, GetCurrentServiceInfo, GetCurrentLumoServiceInfo,
      GetOptimumService, GetNextServiceInfo, GetPreviousServiceInfo, SetService, SetNextService,
      SetPreviousService;

  // Names of the script's enumeration keys; unknown values read as
  // "ANTENNA_MODE_UNDEFINED" / "SERVICE_MODE_UNKNOWN".
  static std::string GetAntennaMode(const QORM_EAntennaMode& mode);
  static std::string GetServiceMode(const QORM_EServiceMode& mode);
};

}  // namespace qor
}  // namespace extension

#endif  // QOR_SERVICENAVIGATION_H_
