// Service data: one service's typed values by tag, kept behind handles.
#ifndef QOR_SERVICEDATA_H_
#define QOR_SERVICEDATA_H_

#include <picojson.h>
#include <qor_api.h>

#include "qor/handle_module.h"
#include "qor/task.h"

namespace extension {
namespace qor {

// Registry traits: the library's create and destroy of this module.
struct ServiceDataTraits {
  using Object = QORM_HServiceData;
  static constexpr const char* kModule = "ServiceData";
  static constexpr const char* kCreateTag = "[ServiceDataCreate]";
  static constexpr const char* kDestroyTag = "[ServiceDataDestroy]";
  static constexpr const char* kCreateFunction = "QORM_HServiceData_Create";
  static constexpr const char* kHandleArg = "serviceDataHandle";
  static constexpr bool kLogBuilders = true;
  static constexpr bool kEraseOnFailedDestroy = false;
  static Object Create() { return QORM_HServiceData_Create(); }
  static QORM_EError Destroy(Object object) { return QORM_HServiceData_Destroy(object); }
};

// The kinds of value a tag holds, one row each: X(Kind, Path). A row gives
// the commands ServiceData_serviceDataGet<Kind> and ..Set<Kind>, which call
// the client's QORM_HServiceData_Get<Kind> and _Set<Kind>. `Path` is the one
// way every kind of its sort takes (ServiceData.cc): Number, a value carried
// in the call itself; Text, through a temporary text object of the library;
// Vector, an array the library allocates; ServiceId, the record's own id,
// which takes no tag.
// clang-format off
#define QOR_SERVICE_DATA_KINDS(X) \
  X(Bool, Number)                 \
  X(UShort, Number)               \
  X(Int, Number)                  \
  X(ServiceId, ServiceId)         \
  X(String, Text)                 \
  X(WString, Text)                \
  X(ULLongVector, Vector)
// clang-format on

class ServiceData : public HandleModule<ServiceDataTraits> {
 public:
  // Two builders a row of the kinds table: ServiceDataGet<Kind> and
  // ServiceDataSet<Kind>, named in the command list.
#define QOR_SERVICE_DATA_DECLARE(kind, path) \
  static Builder ServiceDataGet##kind, ServiceDataSet##kind;
  QOR_SERVICE_DATA_KINDS(QOR_SERVICE_DATA_DECLARE)
#undef QOR_SERVICE_DATA_DECLARE

  // Takes ownership of objects the TV service handed out (service list
  // elements) under consecutive handles of the shared counter, all or none;
  // returns the first handle, or 0 when the handles are used up (the objects
  // stay the caller's then).
  static int RegisterServiceData(void* const* objects, size_t count);
  static int RegisterServiceDataForTesting(void* object) { return RegisterServiceData(&object, 1); }
};

}  // namespace qor
}  // namespace extension

#endif  // QOR_SERVICEDATA_H_
