// Source control: the state of the input source on a pipeline.
#ifndef QOR_SOURCECONTROL_H_
#define QOR_SOURCECONTROL_H_

#include <picojson.h>
#include <qor_api.h>

#include "qor/handle_module.h"
#include "qor/task.h"

namespace extension {
namespace qor {

// Registry traits: the library's create and destroy of this module.
struct SourceControlTraits {
  using Object = QORM_ISourceControl;
  static constexpr const char* kModule = "SourceControl";
  static constexpr const char* kCreateTag = "[SourceControlCreate]";
  static constexpr const char* kDestroyTag = "[SourceControlDestroy]";
  static constexpr const char* kCreateFunction = "QORM_ISourceControl_Create";
  static constexpr const char* kHandleArg = "sourceControlHandle";
  static constexpr bool kLogBuilders = false;
  static constexpr bool kEraseOnFailedDestroy = false;
  static Object Create(QORM_SPipeline pipeline) { return QORM_ISourceControl_Create(pipeline); }
  static QORM_EError Destroy(Object object) { return QORM_ISourceControl_Destroy(object); }
};

class SourceControl : public HandleModule<SourceControlTraits> {
 public:
  static Builder GetSourceState;
};

}  // namespace qor
}  // namespace extension

#endif  // QOR_SOURCECONTROL_H_
