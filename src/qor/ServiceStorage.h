// Service storage: finds a service by criteria.
#ifndef QOR_SERVICESTORAGE_H_
#define QOR_SERVICESTORAGE_H_

#include <picojson.h>
#include <qor_api.h>

#include "qor/handle_module.h"
#include "qor/task.h"

namespace extension {
namespace qor {

// Registry traits: the library's create and destroy of this module.
struct ServiceStorageTraits {
  using Object = QORM_IService;
  static constexpr const char* kModule = "ServiceStorage";
  static constexpr const char* kCreateTag = "[ServiceStorageCreate]";
  static constexpr const char* kDestroyTag = "[ServiceStorageDestroy]";
  static constexpr const char* kCreateFunction = "QORM_IService_Create";
  static constexpr const char* kHandleArg = "serviceStorageHandle";
  static constexpr bool kLogBuilders = true;
  static constexpr bool kEraseOnFailedDestroy = false;
  static Object Create() { return QORM_IService_Create(); }
  static QORM_EError Destroy(Object object) { return QORM_IService_Destroy(object); }
};

class ServiceStorage : public HandleModule<ServiceStorageTraits> {
 public:
  static Builder FindService;
};

}  // namespace qor
}  // namespace extension

#endif  // QOR_SERVICESTORAGE_H_
