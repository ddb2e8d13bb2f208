/*
 * Answers the script's getSourceState command. The builder reads the handle at once, and the task
 * it returns, run later on the worker, pins the registered object and asks the client library for
 * its state.
 */
#include "qor/SourceControl.h"

#include "common/logger.h"
#include "qor/ArgsHelper.h"
#include "qor/task_helpers.h"

namespace extension {
namespace qor {

namespace {
HandleRegistry<SourceControlTraits>& sourceControlMap = SourceControl::Module::registry();
}  // namespace

Task SourceControl::GetSourceState(const picojson::value& args) {
  int handle = ArgsHelper(args).GetArg<int>("sourceControlHandle");
  return [handle] {
    LoggerI("[GetSourceState] SourceControlHandle: %d", handle);
    // The pin taken by Lookup keeps a destroy from releasing the object until `source` is dropped
    // at the task's end.
    Ref source = sourceControlMap.Lookup(handle);
    // -1 is SOURCE_STATE_NONE; it is answered only when the call gave it.
    QORM_ESourceState state = -1;
    ClientCall call("[GetSourceState]");
    call.Require("sourceControl nullptr!", source).Call("QORM_ISourceControl_GetSourceState", [&] {
      return QORM_ISourceControl_GetSourceState(source.get(), &state);
    });
    if (call.code() == 0) LoggerI("[GetSourceState] return success");
    return call.Answer([&] { return picojson::value(static_cast<double>(state)); });
  };
}

}  // namespace qor
}  // namespace extension
