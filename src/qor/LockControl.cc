/*
 * Turns script commands on a pipeline's lock control into tasks. Each builder reads its arguments
 * from the JSON on the calling thread. It returns a closure that later looks the handle up in the
 * module's registry and makes one client call on the object found. The setters and the unmute
 * answer only the call's code, while the two getters also answer the status byte as a number.
 * OnLockControl, StatusSetter and StatusGetter hold the lookup, logging and missing-object check,
 * so each command supplies only its tag, the client function's name for the log and the function
 * itself.
 */
#include "qor/LockControl.h"

#include <cstdint>

#include "common/logger.h"
#include "qor/ArgsHelper.h"
#include "qor/task_helpers.h"

namespace extension {
namespace qor {

namespace {
// Bound once to the registry owned by LockControl::Module; every task in this file resolves its
// handle through this reference.
HandleRegistry<LockControlTraits>& LockControlMap = LockControl::Module::registry();

// A command with no argument besides the handle; `call` makes the client
// call on the pinned object and returns its code.
template <typename Call>
QORResult OnLockControl(int handle, const char* tag, const char* function, Call call) {
  LoggerI("%s LockControlHandle: %d", tag, handle);
  // The lookup runs inside the task, not in the builder, so a handle destroyed between building
  // and running is caught by the same missing-object check as an unknown handle.
  return CallOn(tag, "lockControl nullptr!", LockControlMap.Lookup(handle), function, call);
}

// A status setter: the JSON boolean travels as the byte 0 or 1.
Task StatusSetter(const picojson::value& args, const char* tag, const char* function,
                  QORM_EError (*client)(QORM_ILockControl, uint8_t)) {
  ArgsHelper helper(args);
  int handle = helper.GetArg<int>("lockControlHandle");
  // Any true becomes 1 and false becomes 0, the only two bytes a setter ever sends.
  uint8_t status = helper.GetArg<bool>("unlockStatus") ? 1 : 0;
  // Everything is captured by value because the task outlives args; tag and function point at
  // string literals, which live for the whole program.
  return [handle, status, tag, function, client] {
    return OnLockControl(handle, tag, function,
                         [&](QORM_ILockControl lock) { return client(lock, status); });
  };
}

// A status getter: the byte on success, and on failure an empty result, never
// a status the call did not give.
Task StatusGetter(const picojson::value& args, const char* tag, const char* function,
                  QORM_EError (*client)(QORM_ILockControl, uint8_t*)) {
  // Only the handle is needed here; the status comes back from the client call.
  int handle = ArgsHelper(args).GetArg<int>("lockControlHandle");
  return [handle, tag, function, client] {
    LoggerI("%s LockControlHandle: %d", tag, handle);
    LockControl::Ref lock = LockControlMap.Lookup(handle);
    // Starts at 0, so the log line below prints 0 when the client call fails without writing it.
    uint8_t status = 0;
    ClientCall call(tag);
    call.Require("lockControl nullptr!", lock).Call(function, [&] {
      return client(lock.get(), &status);
    });
    // With no object there is nothing to log, and the answer carries the failure that Require
    // recorded.
    if (!lock) return call.Answer();
    LoggerI("%s %s unlockStatus: %d, res: %d", tag, function, status, call.code());
    if (call.code() == 0) LoggerI("%s return success", tag);
    // A status byte of 1 is answered as the JSON number 1.
    return call.Answer([&] { return picojson::value(static_cast<double>(status)); });
  };
}

}  // namespace

// The client function takes only the lock, so it is passed directly as the call.
Task LockControl::TemporaryServiceUnmute(const picojson::value& args) {
  int handle = ArgsHelper(args).GetArg<int>("lockControlHandle");
  return [handle] {
    return OnLockControl(handle, "[TemporaryServiceUnmute]",
                         "QORM_ILockControl_TemporaryServiceUnmute",
                         QORM_ILockControl_TemporaryServiceUnmute);
  };
}

Task LockControl::SetTemporaryServiceChildUnlockStatus(const picojson::value& args) {
  return StatusSetter(args, "[SetTemporaryServiceChildUnlockStatus]",
                      "QORM_ILockControl_SetTemporaryServiceChildUnlockStatus",
                      QORM_ILockControl_SetTemporaryServiceChildUnlockStatus);
}

Task LockControl::GetTemporaryServiceChildUnlockStatus(const picojson::value& args) {
  return StatusGetter(args, "[GetTemporaryServiceChildUnlockStatus]",
                      "QORM_ILockControl_GetTemporaryServiceChildUnlockStatus",
                      QORM_ILockControl_GetTemporaryServiceChildUnlockStatus);
}

Task LockControl::SetTemporaryZEDariUnlockStatus(const picojson::value& args) {
  return StatusSetter(args, "[SetTemporaryZEDariUnlockStatus]",
                      "QORM_ILockControl_SetTemporaryZEDariUnlockStatus",
                      QORM_ILockControl_SetTemporaryZEDariUnlockStatus);
}

Task LockControl::GetTemporaryZEDariUnlockStatus(const picojson::value& args) {
  return StatusGetter(args, "[GetTemporaryZEDariUnlockStatus]",
                      "QORM_ILockControl_GetTemporaryZEDariUnlockStatus",
                      QORM_ILockControl_GetTemporaryZEDariUnlockStatus);
}

Task LockControl::SetTemporaryRatingUnlockLevel(const picojson::value& args) {
  ArgsHelper helper(args);
  int handle = helper.GetArg<int>("lockControlHandle");
  // The fraction is dropped: 3.7 is level 3.
  QORM_ERatingSystemInfo level = helper.GetArg<int>("ratingLevel");
  return [handle, level] {
    return OnLockControl(handle, "[SetTemporaryRatingUnlockLevel]",
                         "QORM_ILockControl_SetTemporaryRatingUnlockLevel",
                         [level](QORM_ILockControl lock) {
                           // level travels by value into the inner lambda, copied from the task's
                           // own capture.
                           return QORM_ILockControl_SetTemporaryRatingUnlockLevel(lock, level);
                         });
  };
}

}  // namespace qor
}  // namespace extension
