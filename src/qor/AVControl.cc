/*
 * Builders for AV control commands: each reads its arguments from the JSON object at once and
 * returns a task that, when run, looks the handle up in the AVControl registry and makes one
 * client call on the object found. The two session commands share SessionCommand and the two mute
 * commands share MuteCommand; they differ only in log tag, function name and client function, so
 * an argument error throws while the task is built, before anything runs.
 */
#include "qor/AVControl.h"

#include "common/logger.h"
#include "qor/ArgsHelper.h"
#include "qor/task_helpers.h"

namespace extension {
namespace qor {

namespace {
// Bound once during static initialisation; tasks resolve their handle through it when they run, so
// a handle destroyed between build and run is found missing then, not at build time.
HandleRegistry<AVControlTraits>& avControlMap = AVControl::Module::registry();

// The session commands: one client call on the pinned object.
Task SessionCommand(const picojson::value& args, const char* tag, const char* function,
                    QORM_EError (*client)(QORM_IAVControl)) {
  int handle = ArgsHelper(args).GetArg<int>("avControlHandle");
  return [handle, tag, function, client] {
    LoggerI("%s AVControlHandle: %d", tag, handle);
    return CallOn(tag, "avControl nullptr!", avControlMap.Lookup(handle), function, client);
  };
}

// The mute commands: the mode (low 32 bits of the number) and the flag.
Task MuteCommand(const picojson::value& args, const char* tag, const char* function,
                 QORM_EError (*client)(QORM_IAVControl, QORM_EMuteMode, bool)) {
  ArgsHelper helper(args);
  int handle = helper.GetArg<int>("avControlHandle");
  // The mode wraps to its low 32 bits (-1 gives 4294967295), while the handle above saturates.
  QORM_EMuteMode mode = helper.GetEnumArg("mode");
  bool onoff = helper.GetArg<bool>("onoff");
  return [handle, mode, onoff, tag, function, client] {
    LoggerI("%s AVControlHandle: %d mode: %u onoff: %d", tag, handle, mode, onoff);
    // The inner lambda refers to the mode, flag and client copied into the outer closure, so it
    // needs nothing from the builder's frame.
    return CallOn(tag, "avControl nullptr!", avControlMap.Lookup(handle), function,
                  [&](QORM_IAVControl av) { return client(av, mode, onoff); });
  };
}

}  // namespace

Task AVControl::StartExclusiveAVSession(const picojson::value& args) {
  return SessionCommand(args, "[StartExclusiveAVSession]",
                        "QORM_IAVControl_StartExclusiveAVSession",
                        QORM_IAVControl_StartExclusiveAVSession);
}

Task AVControl::EndExclusiveAVSession(const picojson::value& args) {
  return SessionCommand(args, "[EndExclusiveAVSession]", "QORM_IAVControl_EndExclusiveAVSession",
                        QORM_IAVControl_EndExclusiveAVSession);
}

Task AVControl::MuteVideo(const picojson::value& args) {
  return MuteCommand(args, "[MuteVideo]", "QORM_IAVControl_MuteVideo", QORM_IAVControl_MuteVideo);
}

Task AVControl::MuteAudio(const picojson::value& args) {
  return MuteCommand(args, "[MuteAudio]", "QORM_IAVControl_MuteAudio", QORM_IAVControl_MuteAudio);
}

}  // namespace qor
}  // namespace extension
