// Criteria helper: queries over the service database, built step by step.
#ifndef QOR_CRITERIAHELPER_H_
#define QOR_CRITERIAHELPER_H_

#include <picojson.h>
#include <qor_api.h>

#include "qor/handle_module.h"
#include "qor/task.h"

namespace extension {
namespace qor {

// Registry traits: the library's create and destroy of this module.
struct CriteriaHelperTraits {
  using Object = QORM_HCriteriaHelper;
  static constexpr const char* kModule = "CriteriaHelper";
  static constexpr const char* kCreateTag = "[CriteriaHelperCreate]";
  static constexpr const char* kDestroyTag = "[CriteriaHelperDestroy]";
  static constexpr const char* kCreateFunction = "QORM_HCriteriaHelper_Create";
  static constexpr const char* kHandleArg = "criteriaHelperHandle";
  static constexpr bool kLogBuilders = true;
  static constexpr bool kEraseOnFailedDestroy = false;
  static Object Create() { return QORM_HCriteriaHelper_Create(); }
  static QORM_EError Destroy(Object object) { return QORM_HCriteriaHelper_Destroy(object); }
};

class CriteriaHelper : public HandleModule<CriteriaHelperTraits> {
 public:
  static Builder AddWhereUShort, AddWhereInt, AddWhereULongLong, AddWhereServiceId, AddWhereNotInt,
      ResetWhere, Fetch, OrderBy, GroupBy;
};

}  // namespace qor
}  // namespace extension

#endif  // QOR_CRITERIAHELPER_H_
