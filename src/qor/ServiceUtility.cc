/*
 * Looks up the registered service data, asks the library for its name in the preferred language
 * into a temporary wide string, and answers that text as JSON, or the error code of whichever step
 * failed.
 */
#include "qor/ServiceUtility.h"

#include "common/logger.h"
#include "qor/ArgsHelper.h"
#include "qor/ServiceData.h"
#include "qor/WString.h"
#include "qor/task_helpers.h"

namespace extension {
namespace qor {

Task ServiceUtility::GetServiceName(const picojson::value& args) {
  int handle = ArgsHelper(args).GetArg<int>("serviceDataHandle");
  // The handle is read when the task is built, but looked up only when it runs, so data destroyed
  // in between reaches Require as null.
  return [handle] {
    LoggerI("[GetServiceName] serviceData: %d", handle);
    ServiceData::Ref data = ServiceData::Module::Lookup(handle);
    TempWString name(QORM_HWString_Create());
    ClientCall call("[GetServiceName]");
    call.Require("arg nullptr!", data, name)
        .Call("QORM_IServiceUtility_GetServiceNameByPreferredLanguage", [&] {
          // The library gives the second argument its meaning; 0 is what it expects here.
          return QORM_IServiceUtility_GetServiceNameByPreferredLanguage(data.get(), 0, name.get());
        });
    // A failed Require or library call answers its own code before the string is read.
    if (call.code() != 0) return call.Answer();

    const uint16_t* units = QORM_HWString_Get(name.get());
    uint32_t size = QORM_HWString_Size(name.get());
    if (units == nullptr) {
      LoggerE("[GetServiceName] no text");
      return EmptyResult(QORM_ERROR_INVALID_PARAMETER);
    }
    picojson::value text = WString::WCharToJson(units, size);
    LoggerI("[GetServiceName] strVal is %s", text.get<std::string>().c_str());
    // Released only after the units were copied into text; if the release fails, its code is
    // answered instead of the name.
    QORM_EError released = name.Destroy();
    if (released != 0) return EmptyResult(released);
    return SuccessResult(std::move(text));
  };
}

}  // namespace qor
}  // namespace extension
