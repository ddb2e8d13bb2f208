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

class ServiceData {
 public:
  using Module = HandleModule<ServiceDataTraits>;
  using Ref = Module::Ref;

  static Task ServiceDataGetBool(const picojson::value& args, picojson::object& out);
  static Task ServiceDataSetBool(const picojson::value& args, picojson::object& out);
  static Task ServiceDataGetUShort(const picojson::value& args, picojson::object& out);
  static Task ServiceDataSetUShort(const picojson::value& args, picojson::object& out);
  static Task ServiceDataGetInt(const picojson::value& args, picojson::object& out);
  static Task ServiceDataSetInt(const picojson::value& args, picojson::object& out);
  static Task ServiceDataGetServiceId(const picojson::value& args, picojson::object& out);
  static Task ServiceDataSetServiceId(const picojson::value& args, picojson::object& out);
  static Task ServiceDataGetString(const picojson::value& args, picojson::object& out);
  static Task ServiceDataSetString(const picojson::value& args, picojson::object& out);
  static Task ServiceDataGetWString(const picojson::value& args, picojson::object& out);
  static Task ServiceDataSetWString(const picojson::value& args, picojson::object& out);
  static Task ServiceDataGetULLongVector(const picojson::value& args, picojson::object& out);
  static Task ServiceDataSetULLongVector(const picojson::value& args, picojson::object& out);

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
