// AV control: exclusive AV sessions and audio/video mute on a pipeline.
#ifndef QOR_AVCONTROL_H_
#define QOR_AVCONTROL_H_

#include <picojson.h>
#include <qor_api.h>

#include "qor/handle_module.h"
#include "qor/task.h"

namespace extension {
namespace qor {

// Registry traits: the library's create and destroy of this module.
struct AVControlTraits {
  using Object = QORM_IAVControl;
  static constexpr const char* kModule = "AVControl";
  static constexpr const char* kCreateTag = "[AVControlCreate]";
  static constexpr const char* kDestroyTag = "[AVControlDestroy]";
  static constexpr const char* kCreateFunction = "QORM_IAVControl_Create";
  static constexpr const char* kHandleArg = "avControlHandle";
  static constexpr bool kLogBuilders = false;
  static constexpr bool kEraseOnFailedDestroy = false;
  static Object Create(QORM_SPipeline pipeline) { return QORM_IAVControl_Create(pipeline); }
  static QORM_EError Destroy(Object object) { return QORM_IAVControl_Destroy(object); }
};

class AVControl : public HandleModule<AVControlTraits> {
 public:
  static Builder StartExclusiveAVSession, MuteVideo, MuteAudio, EndExclusiveAVSession;
};

}  // namespace qor
}  // namespace extension

#endif  // QOR_AVCONTROL_H_
