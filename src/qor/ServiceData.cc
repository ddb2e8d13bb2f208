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

// What a command names in its log lines: its tag ("[ServiceDataGetBool]")
// and the client function it calls.
struct Names {
  const char* tag;
  const char* function;
};

// Releases an array the client library allocated with malloc.
struct FreeDeleter {
  void operator()(unsigned long long* values) const { std::free(values); }
};

// What each kind of the table (ServiceData.h) adds to its path: the
// argument a write takes its value from, and for Number the value's type,
// for Text the temporary text object.
struct BoolKind {
  static constexpr const char* kArg = "value";
  using Value = bool;
  static Value Read(const ArgsHelper& args) { return args.GetArg<bool>(kArg); }
  static picojson::value ToJson(Value value) { return picojson::value(value); }
  // A boolean write answers the value written; the others an empty object.
  static constexpr bool kWriteAnswersValue = true;
};

struct UShortKind {
  static constexpr const char* kArg = "value";
  using Value = uint16_t;
  static Value Read(const ArgsHelper& args) { return args.GetUShortArg(kArg); }
  static picojson::value ToJson(Value value) { return picojson::value(static_cast<double>(value)); }
  static constexpr bool kWriteAnswersValue = false;
};

struct IntKind {
  static constexpr const char* kArg = "value";
  using Value = int32_t;
  static Value Read(const ArgsHelper& args) { return args.GetArg<int>(kArg); }
  static picojson::value ToJson(Value value) { return picojson::value(static_cast<double>(value)); }
  static constexpr bool kWriteAnswersValue = false;
};

struct StringKind {
  static constexpr const char* kArg = "text";
  using Temp = TempString;
  static constexpr const char* kFillFunction = "QORM_HString_Set";
  static QORM_HString Create() { return QORM_HString_Create(); }
  static QORM_EError Fill(QORM_HString temp, const std::string& text) {
    return QORM_HString_Set(temp, text.c_str());
  }
  // Null JSON when the object holds no text.
  static picojson::value ReadText(QORM_HString temp) {
    const char* text = QORM_HString_Get(temp);
    return text != nullptr ? picojson::value(std::string(text)) : picojson::value();
  }
};

struct WStringKind {
  static constexpr const char* kArg = "wstring";
  using Temp = TempWString;
  static constexpr const char* kFillFunction = "WStringSet";
  static QORM_HWString Create() { return QORM_HWString_Create(); }
  static QORM_EError Fill(QORM_HWString temp, const std::string& text) {
    return WString::WStringSet(temp, text);
  }
  static picojson::value ReadText(QORM_HWString temp) {
    const uint16_t* units = QORM_HWString_Get(temp);
    if (units == nullptr) return picojson::value();
    return WString::WCharToJson(units, QORM_HWString_Size(temp));
  }
};

struct ULLongVectorKind {
  static constexpr const char* kArg = "vector";
};

struct ServiceIdKind {
  static constexpr const char* kArg = "serviceId";
};

// The paths, one per sort of kind. Each reads the arguments on the calling
// thread (the handle and the tag first, then the value) and returns the
// task; `get` and `set` are the client's functions of the kind.

struct NumberPath {
  template <typename Kind, typename Get>
  static Task Read(const picojson::value& args, Names names, Get get) {
    ArgsHelper::TagArgs a = ArgsHelper(args).ReadTagArgs(kHandleArg);
    return [a, names, get] {
      ServiceData::Ref data = ServiceData::Module::Lookup(a.handle);
      typename Kind::Value value{};
      return ClientCall(names.tag)
          .Require(kMissing, data)
          .Call(names.function, [&] { return get(data.get(), a.tag, &value); })
          .Answer([&] { return Kind::ToJson(value); });
    };
  }

  template <typename Kind, typename Set>
  static Task Write(const picojson::value& args, Names names, Set set) {
    ArgsHelper helper(args);
    ArgsHelper::TagArgs a = helper.ReadTagArgs(kHandleArg);
    typename Kind::Value value = Kind::Read(helper);
    return [a, value, names, set] {
      ServiceData::Ref data = ServiceData::Module::Lookup(a.handle);
      ClientCall call(names.tag);
      call.Require(kMissing, data).Call(names.function, [&] {
        return set(data.get(), a.tag, value);
      });
      if constexpr (Kind::kWriteAnswersValue)
        return call.Answer([&] { return Kind::ToJson(value); });
      return call.Answer();
    };
  }
};

struct TextPath {
  template <typename Kind, typename Get>
  static Task Read(const picojson::value& args, Names names, Get get) {
    ArgsHelper::TagArgs a = ArgsHelper(args).ReadTagArgs(kHandleArg);
    return [a, names, get]() -> QORResult {
      ServiceData::Ref data = ServiceData::Module::Lookup(a.handle);
      typename Kind::Temp temp(Kind::Create());
      ClientCall call(names.tag);
      call.Require(kMissing, data, temp).Call(names.function, [&] {
        return get(data.get(), a.tag, temp.get());
      });
      if (call.code() != 0) return call.Answer();
      picojson::value text = Kind::ReadText(temp.get());
      // The destroy's code is the command's last client result and so its answer.
      QORM_EError destroyed = temp.Destroy();
      if (destroyed != 0) {
        LoggerE("%s temporary destroy res: %d", names.tag, destroyed);
        return EmptyResult(destroyed);
      }
      // No text after a successful read: success with an empty object.
      if (text.is<picojson::null>()) return SuccessResult(picojson::value(picojson::object()));
      return SuccessResult(std::move(text));
    };
  }

  template <typename Kind, typename Set>
  static Task Write(const picojson::value& args, Names names, Set set) {
    ArgsHelper helper(args);
    ArgsHelper::TagArgs a = helper.ReadTagArgs(kHandleArg);
    std::string text = helper.GetArg<std::string>(Kind::kArg);
    return [a, text, names, set] {
      ServiceData::Ref data = ServiceData::Module::Lookup(a.handle);
      typename Kind::Temp temp(Kind::Create());
      ClientCall call(names.tag);
      call.Require(kMissing, data, temp)
          .Call(Kind::kFillFunction, [&] { return Kind::Fill(temp.get(), text); })
          .Call(names.function, [&] { return set(data.get(), a.tag, temp.get()); });
      QORM_EError destroyed = temp.Destroy();
      if (call.code() != 0) {
        // The first failure is the answer; the destroy's code is only logged.
        LoggerI("%s temporary destroy res: %d", names.tag, destroyed);
        return call.Answer();
      }
      if (destroyed != 0) return EmptyResult(destroyed);
      return SuccessResult(picojson::value(true));
    };
  }
};

struct VectorPath {
  template <typename Kind, typename Get>
  static Task Read(const picojson::value& args, Names names, Get get) {
    ArgsHelper::TagArgs a = ArgsHelper(args).ReadTagArgs(kHandleArg);
    return [a, names, get] {
      ServiceData::Ref data = ServiceData::Module::Lookup(a.handle);
      unsigned long long* raw = nullptr;
      uint32_t count = 0;
      ClientCall call(names.tag);
      call.Require(kMissing, data).Call(names.function, [&] {
        return get(data.get(), a.tag, &raw, &count);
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

  template <typename Kind, typename Set>
  static Task Write(const picojson::value& args, Names names, Set set) {
    ArgsHelper helper(args);
    ArgsHelper::TagArgs a = helper.ReadTagArgs(kHandleArg);
    std::vector<unsigned long long> values =
        helper.GetArg<std::vector<unsigned long long>>(Kind::kArg);
    return [a, values, names, set] {
      ServiceData::Ref data = ServiceData::Module::Lookup(a.handle);
      return ClientCall(names.tag)
          .Require(kMissing, data)
          .Call(names.function,
                [&] {
                  return set(data.get(), a.tag, values.data(),
                             static_cast<uint32_t>(values.size()));
                })
          .Answer();
    };
  }
};

struct ServiceIdPath {
  template <typename Kind, typename Get>
  static Task Read(const picojson::value& args, Names names, Get get) {
    int handle = ArgsHelper(args).GetArg<int>(kHandleArg);
    return [handle, names, get] {
      ServiceData::Ref data = ServiceData::Module::Lookup(handle);
      uint64_t id = 0;
      // Decimal text: service ids use all 64 bits, beyond what a JSON number holds.
      return ClientCall(names.tag)
          .Require(kMissing, data)
          .Call(names.function, [&] { return get(data.get(), &id); })
          .Answer([&] { return picojson::value(to_string<unsigned long long>(id)); });
    };
  }

  template <typename Kind, typename Set>
  static Task Write(const picojson::value& args, Names names, Set set) {
    ArgsHelper helper(args);
    int handle = helper.GetArg<int>(kHandleArg);
    uint64_t id = helper.GetArg<unsigned long long>(Kind::kArg);
    return [handle, id, names, set] {
      LoggerI("%s serviceId: %llu", names.tag, static_cast<unsigned long long>(id));
      ServiceData::Ref data = ServiceData::Module::Lookup(handle);
      return ClientCall(names.tag)
          .Require(kMissing, data)
          .Call(names.function, [&] { return set(data.get(), id); })
          .Answer();
    };
  }
};

}  // namespace

int ServiceData::RegisterServiceData(void* const* objects, size_t count) {
  std::vector<QORM_HServiceData> typed(count);
  for (size_t k = 0; k < count; ++k) typed[k] = static_cast<QORM_HServiceData>(objects[k]);
  return serviceDataMap.StoreAll(typed.data(), typed.size());
}

// Every builder of the table: its kind's path, with the names and the
// client function the row gives.
#define QOR_SERVICE_DATA_DEFINE(kind, path)                                 \
  Task ServiceData::ServiceDataGet##kind(const picojson::value& args) {     \
    LoggerI("[ServiceDataGet" #kind "]");                                   \
    return path##Path::Read<kind##Kind>(                                    \
        args, {"[ServiceDataGet" #kind "]", "QORM_HServiceData_Get" #kind}, \
        QORM_HServiceData_Get##kind);                                       \
  }                                                                         \
  Task ServiceData::ServiceDataSet##kind(const picojson::value& args) {     \
    LoggerI("[ServiceDataSet" #kind "]");                                   \
    return path##Path::Write<kind##Kind>(                                   \
        args, {"[ServiceDataSet" #kind "]", "QORM_HServiceData_Set" #kind}, \
        QORM_HServiceData_Set##kind);                                       \
  }
QOR_SERVICE_DATA_KINDS(QOR_SERVICE_DATA_DEFINE)
#undef QOR_SERVICE_DATA_DEFINE

}  // namespace qor
}  // namespace extension
