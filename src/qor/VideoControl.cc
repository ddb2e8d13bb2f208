/*
 * Answers a video control's three window commands. Each builder reads its arguments from the
 * script's message at once. The task it returns, run on the worker, pins the object by handle and
 * makes one client call through ClientCall. The task then answers with that call's result. An
 * unknown handle gives an empty Ref, which each task passes to Require.
 */
#include "qor/VideoControl.h"

#include <cstdint>

#include "common/logger.h"
#include "qor/ArgsHelper.h"
#include "qor/task_helpers.h"

namespace extension {
namespace qor {

namespace {
HandleRegistry<VideoControlTraits>& videoControlMap = VideoControl::Module::registry();
}  // namespace

Task VideoControl::GetWindowId(const picojson::value& args) {
  int handle = ArgsHelper(args).GetArg<int>("videoControlHandle");
  return [handle] {
    LoggerI("[GetWindowId] id: %d", handle);
    Ref video = videoControlMap.Lookup(handle);
    uint32_t window_id = 0;
    ClientCall call("[GetWindowId]");
    call.Require("videoControl nullptr!", video).Call("QORM_IVideoControl_GetWindowId", [&] {
      return QORM_IVideoControl_GetWindowId(video.get(), &window_id);
    });
    // Only logged when the handle was found, since an empty Ref means no library call was made.
    if (video) {
      LoggerI("[GetWindowId] QORM_IVideoControl_GetWindowId res: %d, windowId: %u", call.code(),
              window_id);
    }
    // Unsigned all the way: an id with the top bit set reads back positive.
    return call.Answer([&] { return picojson::value(static_cast<double>(window_id)); });
  };
}

Task VideoControl::SetWindowId(const picojson::value& args) {
  ArgsHelper helper(args);
  int handle = helper.GetArg<int>("videoControlHandle");
  // The low 32 bits of the number: -1 is the id with every bit set.
  uint32_t window_id = helper.GetEnumArg("windowId");
  // The id is captured by value, so the task uses the number as read when the command arrived.
  return [handle, window_id] {
    LoggerI("[SetWindowId] id: %d windowId: %u", handle, window_id);
    Ref video = videoControlMap.Lookup(handle);
    return ClientCall("[SetWindowId]")
        .Require("videoControl nullptr!", video)
        .Call("QORM_IVideoControl_SetWindowId",
              [&] { return QORM_IVideoControl_SetWindowId(video.get(), window_id); })
        .Answer();
  };
}

Task VideoControl::SetDefaultSize(const picojson::value& args) {
  int handle = ArgsHelper(args).GetArg<int>("videoControlHandle");
  return [handle] {
    LoggerI("[SetDefaultSize] id: %d", handle);
    // The Ref lives until Answer returns, so the object stays pinned through the library call.
    Ref video = videoControlMap.Lookup(handle);
    return ClientCall("[SetDefaultSize]")
        .Require("videoControl nullptr!", video)
        .Call("QORM_IVideoControl_SetDefaultSize",
              [&] { return QORM_IVideoControl_SetDefaultSize(video.get()); })
        .Answer();
  };
}

}  // namespace qor
}  // namespace extension
