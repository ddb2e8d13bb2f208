// Video control: the window a pipeline's video is shown in.
#ifndef QOR_VIDEOCONTROL_H_
#define QOR_VIDEOCONTROL_H_

#include <picojson.h>
#include <qor_api.h>

#include "qor/handle_module.h"
#include "qor/task.h"

namespace extension {
namespace qor {

// Registry traits: the library's create and destroy of this module.
struct VideoControlTraits {
  using Object = QORM_IVideoControl;
  static constexpr const char* kModule = "VideoControl";
  static constexpr const char* kCreateTag = "[VideoControlCreate]";
  static constexpr const char* kDestroyTag = "[VideoControlDestroy]";
  static constexpr const char* kCreateFunction = "QORM_IVideoControl_Create";
  static constexpr const char* kHandleArg = "videoControlHandle";
  static constexpr bool kLogBuilders = false;
  static constexpr bool kEraseOnFailedDestroy = false;
  static Object Create(QORM_SPipeline pipeline) { return QORM_IVideoControl_Create(pipeline); }
  static QORM_EError Destroy(Object object) { return QORM_IVideoControl_Destroy(object); }
};

class VideoControl : public HandleModule<VideoControlTraits> {
 public:
  static Builder GetWindowId, SetWindowId, SetDefaultSize;
};

}  // namespace qor
}  // namespace extension

#endif  // QOR_VIDEOCONTROL_H_
