// Lock control: temporary unmute and unlocks on a pipeline.
#ifndef QOR_LOCKCONTROL_H_
#define QOR_LOCKCONTROL_H_

#include <picojson.h>
#include <qor_api.h>

#include "qor/handle_module.h"
#include "qor/task.h"

namespace extension {
namespace qor {

// Registry traits: the library's create and destroy of this module.
struct LockControlTraits {
  using Object = QORM_ILockControl;
  // Module name used by the shared handle machinery of HandleModule.
  static constexpr const char* kModule = "LockControl";
  static constexpr const char* kCreateTag = "[LockControlCreate]";
  static constexpr const char* kDestroyTag = "[LockControlDestroy]";
  static constexpr const char* kCreateFunction = "QORM_ILockControl_Create";
  // The JSON key under which the handle arrives, the same key LockControl.cc reads.
  static constexpr const char* kHandleArg = "lockControlHandle";
  // Flag read by HandleModule; CriteriaHelper and ServiceData set it true.
  static constexpr bool kLogBuilders = false;
  static constexpr bool kEraseOnFailedDestroy = false;
  // Unlike CriteriaHelper and ServiceData, whose Create takes nothing, a lock control is created
  // for a given pipeline.
  static Object Create(QORM_SPipeline pipeline) { return QORM_ILockControl_Create(pipeline); }
  static QORM_EError Destroy(Object object) { return QORM_ILockControl_Destroy(object); }
};

class LockControl : public HandleModule<LockControlTraits> {
 public:
  // One builder per script command, defined in LockControl.cc.
  static Builder TemporaryServiceUnmute, SetTemporaryServiceChildUnlockStatus,
      GetTemporaryServiceChildUnlockStatus, SetTemporaryZEDariUnlockStatus,
      GetTemporaryZEDariUnlockStatus, SetTemporaryRatingUnlockLevel;
};

}  // namespace qor
}  // namespace extension

#endif  // QOR_LOCKCONTROL_H_
