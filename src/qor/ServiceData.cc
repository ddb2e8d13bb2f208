#include "qor/ServiceData.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/logger.h"
#include "qor/ArgsHelper.h"
#include "qor/WString.h"
#include "qor/task_helpers.h"

namespace extension {
namespace qor {

namespace {

// Guarded by its own mutex (see handle_registry.h). Reached from the calling
// thread (every command of this module) and from the worker (service lists
// register their elements, navigation tasks look objects up).
HandleRegistry<ServiceDataTraits>& serviceDataMap = ServiceData::Module::registry();

constexpr const char* kMissing = "Invalid serviceData object";

constexpr const char* kHandleArg = ServiceDataTraits::kHandleArg;

// Releases an array the client library allocated with malloc.
struct FreeDeleter {
  void operator()(unsigned long long* values) const { std::free(values); }
};

// The string getter shared by narrow and wide text: `read_text` gives the
// temporary's text as JSON, or null JSON when the object holds none.
template <typename Temp, typename CreateTemp, typename GetFromData, typename ReadText>
TaskResult GetText(const char* tag_text, int handle, QORM_EServiceDataTag tag,
                   const char* get_function, CreateTemp create_temp, GetFromData get_from_data,
                   ReadText read_text) {
  ServiceData::Ref data = ServiceData::Module::Lookup(handle);
  Temp temp(create_temp());
  ClientCall call(tag_text);
  call.Require(kMissing, data, temp).Call(get_function, [&] {
    return get_from_data(data.get(), tag, temp.get());
  });
  if (call.code() != 0) return call.Answer();
  picojson::value text = read_text(temp.get());
  // The destroy's code is the command's last client result and so its answer.
  QORM_EError destroyed = temp.Destroy();
  if (destroyed != 0) {
    LoggerE("%s temporary destroy res: %d", tag_text, destroyed);
    return EmptyResult(destroyed);
  }
  // No text after a successful read: success with an empty object.
  if (text.is<picojson::null>()) return SuccessResult(picojson::value(picojson::object()));
  return SuccessResult(std::move(text));
}

// The string setter shared by narrow and wide text: `fill` writes the UTF-8
// text into the temporary and returns its code.
template <typename Temp, typename CreateTemp, typename Fill, typename SetOnData>
TaskResult SetText(const char* tag_text, int handle, QORM_EServiceDataTag tag,
                   const char* fill_function, const char* set_function, CreateTemp create_temp,
                   Fill fill, SetOnData set_on_data) {
  ServiceData::Ref data = ServiceData::Module::Lookup(handle);
  Temp temp(create_temp());
  ClientCall call(tag_text);
  call.Require(kMissing, data, temp)
      .Call(fill_function, [&] { return fill(temp.get()); })
      .Call(set_function, [&] { return set_on_data(data.get(), tag, temp.get()); });
  QORM_EError destroyed = temp.Destroy();
  if (call.code() != 0) {
    // The first failure is the answer; the destroy's code is only logged.
    LoggerI("%s temporary destroy res: %d", tag_text, destroyed);
    return call.Answer();
  }
  if (destroyed != 0) return EmptyResult(destroyed);
  return SuccessResult(picojson::value(true));
}

}  // namespace

int ServiceData::RegisterServiceData(void* const* objects, size_t count) {
  std::vector<QORM_HServiceData> typed(count);
  for (size_t k = 0; k < count; ++k) typed[k] = static_cast<QORM_HServiceData>(objects[k]);
  return serviceDataMap.StoreAll(typed.data(), typed.size());
}

Task ServiceData::ServiceDataGetBool(const picojson::value& args, picojson::object&) {
  LoggerI("[ServiceDataGetBool]");
  ArgsHelper::TagArgs a = ArgsHelper(args).ReadTagArgs(kHandleArg);
  return [a] {
    Ref data = Module::Lookup(a.handle);
    bool value = false;
    return ClientCall("[ServiceDataGetBool]")
        .Require(kMissing, data)
        .Call("QORM_HServiceData_GetBool",
              [&] { return QORM_HServiceData_GetBool(data.get(), a.tag, &value); })
        .Answer([&] { return picojson::value(value); });
  };
}

Task ServiceData::ServiceDataSetBool(const picojson::value& args, picojson::object&) {
  LoggerI("[ServiceDataSetBool]");
  ArgsHelper helper(args);
  ArgsHelper::TagArgs a = helper.ReadTagArgs(kHandleArg);
  bool value = helper.GetArg<bool>("value");
  return [a, value] {
    Ref data = Module::Lookup(a.handle);
    return ClientCall("[ServiceDataSetBool]")
        .Require(kMissing, data)
        .Call("QORM_HServiceData_SetBool",
              [&] { return QORM_HServiceData_SetBool(data.get(), a.tag, value); })
        .Answer([&] { return picojson::value(value); });
  };
}

Task ServiceData::ServiceDataGetUShort(const picojson::value& args, picojson::object&) {
  LoggerI("[ServiceDataGetUShort]");
  ArgsHelper::TagArgs a = ArgsHelper(args).ReadTagArgs(kHandleArg);
  return [a] {
    Ref data = Module::Lookup(a.handle);
    uint16_t value = 0;
    return ClientCall("[ServiceDataGetUShort]")
        .Require(kMissing, data)
        .Call("QORM_HServiceData_GetUShort",
              [&] { return QORM_HServiceData_GetUShort(data.get(), a.tag, &value); })
        .Answer([&] { return picojson::value(static_cast<double>(value)); });
  };
}

Task ServiceData::ServiceDataSetUShort(const picojson::value& args, picojson::object&) {
  LoggerI("[ServiceDataSetUShort]");
  ArgsHelper helper(args);
  ArgsHelper::TagArgs a = helper.ReadTagArgs(kHandleArg);
  uint16_t value = helper.GetUShortArg("value");
  return [a, value] {
    Ref data = Module::Lookup(a.handle);
    return ClientCall("[ServiceDataSetUShort]")
        .Require(kMissing, data)
        .Call("QORM_HServiceData_SetUShort",
              [&] { return QORM_HServiceData_SetUShort(data.get(), a.tag, value); })
        .Answer();
  };
}

Task ServiceData::ServiceDataGetInt(const picojson::value& args, picojson::object&) {
  LoggerI("[ServiceDataGetInt]");
  ArgsHelper::TagArgs a = ArgsHelper(args).ReadTagArgs(kHandleArg);
  return [a] {
    Ref data = Module::Lookup(a.handle);
    int32_t value = 0;
    return ClientCall("[ServiceDataGetInt]")
        .Require(kMissing, data)
        .Call("QORM_HServiceData_GetInt",
              [&] { return QORM_HServiceData_GetInt(data.get(), a.tag, &value); })
        .Answer([&] { return picojson::value(static_cast<double>(value)); });
  };
}

Task ServiceData::ServiceDataSetInt(const picojson::value& args, picojson::object&) {
  LoggerI("[ServiceDataSetInt]");
  ArgsHelper helper(args);
  ArgsHelper::TagArgs a = helper.ReadTagArgs(kHandleArg);
  int32_t value = helper.GetArg<int>("value");
  return [a, value] {
    Ref data = Module::Lookup(a.handle);
    return ClientCall("[ServiceDataSetInt]")
        .Require(kMissing, data)
        .Call("QORM_HServiceData_SetInt",
              [&] { return QORM_HServiceData_SetInt(data.get(), a.tag, value); })
        .Answer();
  };
}

Task ServiceData::ServiceDataGetServiceId(const picojson::value& args, picojson::object&) {
  LoggerI("[ServiceDataGetServiceId]");
  int handle = ArgsHelper(args).GetArg<int>("serviceDataHandle");
  return [handle] {
    Ref data = Module::Lookup(handle);
    uint64_t id = 0;
    // Decimal text: service ids use all 64 bits, beyond what a JSON number holds.
    return ClientCall("[ServiceDataGetServiceId]")
        .Require(kMissing, data)
        .Call("QORM_HServiceData_GetServiceId",
              [&] { return QORM_HServiceData_GetServiceId(data.get(), &id); })
        .Answer([&] { return picojson::value(to_string<unsigned long long>(id)); });
  };
}

Task ServiceData::ServiceDataSetServiceId(const picojson::value& args, picojson::object&) {
  LoggerI("[ServiceDataSetServiceId]");
  ArgsHelper helper(args);
  int handle = helper.GetArg<int>("serviceDataHandle");
  uint64_t id = helper.GetArg<unsigned long long>("serviceId");
  return [handle, id] {
    LoggerI("[ServiceDataSetServiceId] serviceId: %llu", static_cast<unsigned long long>(id));
    Ref data = Module::Lookup(handle);
    return ClientCall("[ServiceDataSetServiceId]")
        .Require(kMissing, data)
        .Call("QORM_HServiceData_SetServiceId",
              [&] { return QORM_HServiceData_SetServiceId(data.get(), id); })
        .Answer();
  };
}

Task ServiceData::ServiceDataGetString(const picojson::value& args, picojson::object&) {
  LoggerI("[ServiceDataGetString]");
  ArgsHelper::TagArgs a = ArgsHelper(args).ReadTagArgs(kHandleArg);
  return [a] {
    return GetText<TempString>(
        "[ServiceDataGetString]", a.handle, a.tag, "QORM_HServiceData_GetString",
        QORM_HString_Create, QORM_HServiceData_GetString, [](QORM_HString temp) {
          const char* text = QORM_HString_Get(temp);
          return text != nullptr ? picojson::value(std::string(text)) : picojson::value();
        });
  };
}

Task ServiceData::ServiceDataSetString(const picojson::value& args, picojson::object&) {
  LoggerI("[ServiceDataSetString]");
  ArgsHelper helper(args);
  ArgsHelper::TagArgs a = helper.ReadTagArgs(kHandleArg);
  std::string text = helper.GetArg<std::string>("text");
  return [a, text] {
    return SetText<TempString>(
        "[ServiceDataSetString]", a.handle, a.tag, "QORM_HString_Set",
        "QORM_HServiceData_SetString", QORM_HString_Create,
        [&](QORM_HString temp) { return QORM_HString_Set(temp, text.c_str()); },
        QORM_HServiceData_SetString);
  };
}

Task ServiceData::ServiceDataGetWString(const picojson::value& args, picojson::object&) {
  LoggerI("[ServiceDataGetWString]");
  ArgsHelper::TagArgs a = ArgsHelper(args).ReadTagArgs(kHandleArg);
  return [a] {
    return GetText<TempWString>("[ServiceDataGetWString]", a.handle, a.tag,
                                "QORM_HServiceData_GetWString", QORM_HWString_Create,
                                QORM_HServiceData_GetWString, [](QORM_HWString temp) {
                                  const uint16_t* units = QORM_HWString_Get(temp);
                                  if (units == nullptr) return picojson::value();
                                  return WString::WCharToJson(units, QORM_HWString_Size(temp));
                                });
  };
}

Task ServiceData::ServiceDataSetWString(const picojson::value& args, picojson::object&) {
  LoggerI("[ServiceDataSetWString]");
  ArgsHelper helper(args);
  ArgsHelper::TagArgs a = helper.ReadTagArgs(kHandleArg);
  std::string text = helper.GetArg<std::string>("wstring");
  return [a, text] {
    return SetText<TempWString>(
        "[ServiceDataSetWString]", a.handle, a.tag, "WStringSet", "QORM_HServiceData_SetWString",
        QORM_HWString_Create, [&](QORM_HWString temp) { return WString::WStringSet(temp, text); },
        QORM_HServiceData_SetWString);
  };
}

Task ServiceData::ServiceDataGetULLongVector(const picojson::value& args, picojson::object&) {
  LoggerI("[ServiceDataGetULLongVector]");
  ArgsHelper::TagArgs a = ArgsHelper(args).ReadTagArgs(kHandleArg);
  return [a] {
    Ref data = Module::Lookup(a.handle);
    unsigned long long* raw = nullptr;
    uint32_t count = 0;
    ClientCall call("[ServiceDataGetULLongVector]");
    call.Require(kMissing, data).Call("QORM_HServiceData_GetULLongVector", [&] {
      return QORM_HServiceData_GetULLongVector(data.get(), a.tag, &raw, &count);
    });
    // Released on every path, also when the library returned an array with
    // a failure.
    std::unique_ptr<unsigned long long, FreeDeleter> values(raw);
    return call.Answer([&] {
      picojson::array list;
      if (values) {
        list.reserve(count);
        for (uint32_t k = 0; k < count; ++k) {
          list.emplace_back(to_string<unsigned long long>(values.get()[k]));
        }
      }
      return picojson::value(std::move(list));
    });
  };
}

Task ServiceData::ServiceDataSetULLongVector(const picojson::value& args, picojson::object&) {
  LoggerI("[ServiceDataSetULLongVector]");
  ArgsHelper helper(args);
  ArgsHelper::TagArgs a = helper.ReadTagArgs(kHandleArg);
  std::vector<unsigned long long> values = helper.GetArg<std::vector<unsigned long long>>("vector");
  return [a, values] {
    Ref data = Module::Lookup(a.handle);
    return ClientCall("[ServiceDataSetULLongVector]")
        .Require(kMissing, data)
        .Call("QORM_HServiceData_SetULLongVector",
              [&] {
                return QORM_HServiceData_SetULLongVector(data.get(), a.tag, values.data(),
                                                         static_cast<uint32_t>(values.size()));
              })
        .Answer();
  };
}

}  // namespace qor
}  // namespace extension
