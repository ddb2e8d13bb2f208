// Fault sweep through the loaded library: for every command, each client call
// it makes is made to fail in turn (the simulator's injected faults: a code
// from calls returning one, NULL from creates and text getters, 0 from
// counts). Each time the reply must carry the injected code (or what a NULL
// stands for), the temporaries the command made must be released, nothing
// may be left behind once the page closes, and the same call must work again
// once the fault is gone.
//
// The client-call list of each command is the one its contract names; a run
// without faults first checks, with the simulator's call counts, that the
// command makes exactly those calls.
#include <gtest/gtest.h>
#include <picojson.h>
#include <qor_sim.h>

#include <functional>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/commands.h"
#include "support/fake_runtime.h"
#include "support/loaded_library.h"

namespace {

using qortest::Command;
using qortest::FakeRuntime;
using qortest::ParseObject;

// QOR_ERROR_API_FAILED: distinct from every code the library makes itself.
constexpr int32_t kInjected = static_cast<int32_t>(0xFCF10000);
// Kept as a double so it compares directly against the error codes read from replies and against
// Case::retry_code; used both for a NULL object or text and for a retry on a handle that has
// already left its registry.
constexpr double kInvalidParameter = -22;

// Every object family the simulator counts: the live counts of all of them must be back at their
// baseline once a page closes.
const char* const kFamilies[] = {QOR_SIM_FAMILIES};
// Families a command creates and releases within one call, so their live counts are checked right
// after the failed command, before the retry and before the page closes.
const char* const kTemporaries[] = {"HString", "HWString", "HObjectVector"};

// Tags of the default line-up's value types.
constexpr double kTagDigital = 9;       // boolean
// Each tag is paired with the setter and getter of its own value type in the table, so a command
// is never given a tag of another type.
constexpr double kTagChannelType = 1;   // long
constexpr double kTagLcn = 42;          // unsigned short
constexpr double kTagProviderId = 68;   // string
constexpr double kTagServiceName = 16;  // wide string
constexpr double kTagBouquetId = 65;    // vector
// Passed as a JSON string, never as a number, and it reaches the client library as the same digits
// (see the expected argument texts).
const char kServiceId[] = "36369850236929";

// Short builders for the JSON argument objects in the table.
picojson::value Num(double n) { return picojson::value(n); }
picojson::value Str(const std::string& s) { return picojson::value(s); }

// A picture-in-picture pipeline on a screen other than the first.
picojson::value Pipeline() {
  // The recorded arguments of the create and callback commands must show exactly
  // {"profileType":101,"screenId":3}, which proves the pipeline object is passed through field by
  // field.
  return picojson::value(picojson::object{{"profileType", Num(101)}, {"screenId", Num(3)}});
}

// Satellite, DVB: neither the TV's default nor the "any" values.
picojson::value SatelliteDvb() {
  // Expected unchanged in the recorded arguments as {"antennaMode":2,"serviceMode":1}.
  return picojson::value(picojson::object{{"antennaMode", Num(2)}, {"serviceMode", Num(1)}});
}

// A recorded call with its live objects by family: which object of a family
// a call got depends on what ran before, its family does not.
std::string ByFamily(const std::string& recorded) {
  // Matches only a quoted family name made of letters, followed by '#' and a number without a
  // leading zero. For example, "HServiceData#12" becomes "HServiceData", while unquoted text and
  // plain strings such as "36369850236929" are left alone.
  static const std::regex live_object("\"([A-Za-z]+)#[1-9][0-9]*\"");
  return std::regex_replace(recorded, live_object, "\"$1\"");
}

// A snapshot of the live-object count of every family. The sweep compares snapshots taken before
// the page, after the fixture and after the command.
std::map<std::string, int64_t> LiveObjects() {
  std::map<std::string, int64_t> live;
  for (const char* family : kFamilies) live[family] = qortest::sim::LiveObjects(family);
  return live;
}

// One page of the fake runtime, closed when it goes out of scope.
class Page {
 public:
  // Each Page opens its own instance, so handles and registries never carry over from one sweep
  // step to the next.
  explicit Page(FakeRuntime& runtime) : runtime_(runtime), id_(runtime.CreateInstance()) {}
  ~Page() { runtime_.DestroyInstance(id_); }
  // Copying is deleted because two copies would both destroy the same instance.
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  // A command's outcome: the sync reply, or the response posted for an
  // async call (which must first be answered {}).
  picojson::object Run(const std::string& command, bool async, picojson::object args) {
    // A sync command's reply is the outcome as it stands.
    if (!async) return ParseObject(runtime_.SendSync(id_, Command(command, args)));
    // Callback ids start at 1 and grow per page, so a leftover response from an earlier async call
    // on this page cannot be taken for this one.
    double callback_id = ++next_callback_;
    args["callbackId"] = Num(callback_id);
    picojson::object reply = ParseObject(runtime_.SendSync(id_, Command(command, args)));
    // An async command must only queue its work. Any non-empty immediate reply, such as an early
    // error, is returned as the outcome instead of waiting.
    EXPECT_TRUE(reply.empty()) << command << " not queued: " << picojson::value(reply).serialize();
    if (!reply.empty()) return reply;
    for (;;) {
      // If WaitForMessages reports nothing, the command counts as unanswered: the test fails and
      // the outcome is an empty object, which has no "success" status.
      if (!runtime_.WaitForMessages(id_, 1)) {
        ADD_FAILURE() << command << " was never answered";
        return picojson::object();
      }
      // TakeMessages drains the queue, so posts carrying other callback ids are dropped here and
      // never seen again.
      for (const std::string& text : runtime_.TakeMessages(id_)) {
        picojson::object post = ParseObject(text);
        auto id = post.find("callbackId");
        // Only a numeric callbackId equal to this call's id counts. Strings or missing ids are
        // skipped.
        if (id != post.end() && id->second.is<double>() &&
            id->second.get<double>() == callback_id) {
          // Removing the id leaves the post shaped like a sync reply (status and result), so
          // callers treat both paths the same.
          post.erase(id);
          return post;
        }
      }
    }
  }

  // A successful command's result.
  picojson::value Ok(const std::string& command, const picojson::object& args = {},
                     bool async = false) {
    // Any status other than "success" is only reported. The caller still receives whatever
    // "result" is present, or a null value when there is none.
    picojson::object reply = Run(command, async, args);
    EXPECT_EQ("success", qortest::ReplyStatus(reply))
        << command << ": " << picojson::value(reply).serialize();
    auto result = reply.find("result");
    return result != reply.end() ? result->second : picojson::value();
  }

  // Create commands answer a numeric handle, which later commands take as their handle argument.
  picojson::value Handle(const std::string& create, const picojson::object& args = {}) {
    picojson::value handle = Ok(create, args);
    EXPECT_TRUE(handle.is<double>()) << create << " gave no handle";
    return handle;
  }

  // Fixtures.
  picojson::value Criteria() { return Handle("CriteriaHelper_createCriteriaHelper"); }
  // Every navigation object is made for the non-default pipeline, so a dropped pipeline argument
  // would show in the recorded create call.
  picojson::value Navigation() {
    return Handle("ServiceNavigation_serviceNavigationCreate", {{"pipeline", Pipeline()}});
  }
  picojson::value Data() { return Handle("ServiceData_serviceDataCreate"); }
  picojson::value Storage() { return Handle("ServiceStorage_serviceStorageCreate"); }
  picojson::value Subscriber() { return Handle("SignalSubscriber_signalSubscriberCreate"); }
  // Any module name other than the first three falls through to SourceControl.
  picojson::value Control(const std::string& module) {
    std::string create = module == "AVControl"      ? "AVControl_avControlCreate"
                         : module == "VideoControl" ? "VideoControl_videoControlCreate"
                         : module == "LockControl"  ? "LockControl_lockControlCreate"
                                                    : "SourceControl_sourceControlCreate";
    // Controls are made on the same non-default pipeline as navigation.
    return Handle(create, {{"pipeline", Pipeline()}});
  }
  // A service data object holding `value` under `tag`, written with `setter`.
  picojson::value DataWith(const std::string& setter, double tag, const std::string& member,
                           const picojson::value& value) {
    // The setter name is appended to the command prefix. For example, "SetWString" gives
    // "ServiceData_serviceDataSetWString". The write must succeed, so the object really holds the
    // value before the command under test runs.
    picojson::value data = Data();
    Ok("ServiceData_serviceData" + setter,
       {{"serviceDataHandle", data}, {"tag", Num(tag)}, {member, value}});
    return data;
  }

 private:
  // A reference: the runtime owned by the test fixture must outlive the page.
  FakeRuntime& runtime_;
  // Identifies this page in every runtime call, and is destroyed with the page.
  XW_Instance id_;
  // Last callback id used on this page; see Run.
  double next_callback_ = 0;
};

// What a failure of one client call does to the command's answer.
enum class Effect {
  kCode,     // the reply carries the injected code
  kInvalid,  // a NULL object or text: -22
  kSuccess,  // the command answers success all the same
};

// One client call the sweep makes fail. A function may be listed more than once; the n-th entry of
// a function fails that function's n-th call in the command.
struct ClientCall {
  // The client function name as the simulator counts, records and fails it.
  const char* function;
  Effect effect;
  // kSuccess: the result expected, as JSON text (nullptr: not checked).
  const char* result = nullptr;
  // A family whose objects this failure leaves alive by design (a refused
  // destroy of an object no registry keeps, list elements never handed
  // over), or nullptr.
  const char* leaves = nullptr;
  // Calls made in a run without faults; -1: at least one; 0: a call the
  // command must not make (there is nothing to fail).
  int clean_count = 1;
  // The arguments of the last such call in a run without faults, as the
  // simulator recorded them, with each live object written as its family
  // alone ("HCriteriaHelper" for "HCriteriaHelper#7"); nullptr: not checked.
  const char* sent = nullptr;
};

using Fixture = std::function<picojson::object(Page&)>;

// One command: how to set it up, the client calls it makes, and how each of their failures must
// show.
struct Case {
  const char* command;
  // Must match the path the library's command list gives the command, which CoversEveryCommandOnce
  // checks. When true, Run adds a callbackId and waits for the posted response.
  bool async;
  // Runs again on each fresh page, so every sweep step gets its own new objects.
  Fixture fixture;
  // Drives both tests: the clean run counts these calls and checks their arguments, and the sweep
  // fails each of them in turn.
  std::vector<ClientCall> calls;
  // The answer of the same call once the fault is gone: 0 success, else the
  // code.
  double retry_code = 0;
};

// Lets gtest print a case by its command name in failure messages.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.command; }

Fixture NoArgs() {
  return [](Page&) { return picojson::object(); };
}

// Only the pipeline: the create commands need nothing else.
Fixture WithPipeline() {
  return [](Page&) { return picojson::object{{"pipeline", Pipeline()}}; };
}

// The control is made inside the fixture, on the page in use. module, handle_name and extra are
// captured by value, so the returned fixture does not depend on the caller's temporaries.
Fixture OnControl(const std::string& module, const std::string& handle_name,
                  picojson::object extra = {}) {
  return [=](Page& page) {
    picojson::object args = extra;
    args[handle_name] = page.Control(module);
    return args;
  };
}

// A new criteria helper per page, added to the command's own arguments.
Fixture OnCriteria(picojson::object extra) {
  return [=](Page& page) {
    picojson::object args = extra;
    args["criteriaHelperHandle"] = page.Criteria();
    return args;
  };
}

// A new, empty service data object per page, for setters and for reads that need no stored value.
Fixture OnData(picojson::object extra) {
  return [=](Page& page) {
    picojson::object args = extra;
    args["serviceDataHandle"] = page.Data();
    return args;
  };
}

// The value is written under the tag first, and only the handle and tag are passed, so the getter
// under test reads back what the fixture stored.
Fixture OnDataWith(const std::string& setter, double tag, const std::string& member,
                   picojson::value value) {
  return [=](Page& page) {
    return picojson::object{{"serviceDataHandle", page.DataWith(setter, tag, member, value)},
                            {"tag", Num(tag)}};
  };
}

// The navigation commands that read into a service data object, with a
// current service on the pipeline.
Fixture NavigationInfo(bool with_reference) {
  // The navigation object is shared by the setService call and the returned arguments, so the info
  // command runs on the pipeline whose current service was just set.
  return [=](Page& page) {
    picojson::value navigation = page.Navigation();
    // Sent async and must succeed, otherwise the info commands would have no current service to
    // read.
    page.Ok("ServiceNavigation_setService",
            {{"serviceNavigationHandle", navigation},
             {"serviceId", Str(kServiceId)},
             {"changeDirection", Num(0)},
             {"cacheOnly", picojson::value(true)},
             {"appId", Str("")}},
            true);
    // The keys hold the navigation, criteria helper, tvMode and service data, and the recorded
    // argument texts expect them in that order. The reference id, when present, appears between
    // tvMode and the data object.
    picojson::object args{{"serviceNavigationHandle", navigation},
                          {"criteriaHelperHandle", page.Criteria()},
                          {"serviceDataHandle", page.Data()},
                          {"tvMode", SatelliteDvb()}};
    // Only the previous and next info commands take a reference service.
    if (with_reference) args["referenceServiceId"] = Str(kServiceId);
    return args;
  };
}

// Unlike NavigationInfo, no current service is set before the step commands.
Fixture NavigationStep() {
  return [](Page& page) {
    return picojson::object{{"serviceNavigationHandle", page.Navigation()},
                            {"criteriaHelperHandle", page.Criteria()},
                            {"serviceDataHandle", page.Data()}};
  };
}

// A failure whose code is the reply's code, made exactly once in a clean run.
ClientCall Code(const char* function, const char* sent = nullptr) {
  return {function, Effect::kCode, nullptr, nullptr, 1, sent};
}
// A failure that makes a create or text getter yield NULL, answered with kInvalidParameter, made
// exactly once in a clean run.
ClientCall Invalid(const char* function, const char* sent = nullptr) {
  return {function, Effect::kInvalid, nullptr, nullptr, 1, sent};
}
// A refused destroy of a temporary: its code is the answer, and the object
// stays alive in the client library (nobody can release it any more).
ClientCall TempDestroy(const char* function, const char* family) {
  // The arguments are left unchecked: sent stays nullptr.
  return {function, Effect::kCode, nullptr, family};
}

// Built fresh on each call, both for the coverage check and for the test instantiation.
std::vector<Case> Cases() {
  const picojson::object no_args;
  // What the navigation fixtures send besides their objects.
  static const char kInfoSent[] =
      R"(["IServiceNavigation","HCriteriaHelper",{"antennaMode":2,"serviceMode":1},)"
      R"("HServiceData"])";
  static const char kNeighbourSent[] =
      R"(["IServiceNavigation","HCriteriaHelper",{"antennaMode":2,"serviceMode":1},)"
      R"("36369850236929","HServiceData"])";
  // The entry order within a command matters only where a function repeats: its entries are
  // matched to that function's calls in turn. Recorded arguments show what the library converts.
  // For example, SetUShort with 70000 reaches the client as 4464, which is 70000 − 65536, the wrap
  // into 16 bits.
  return {
      // A success asks the client library for nothing, not even its code's
      // name (the name is looked up for error replies only).
      {"QORManager_getVersion",
       false,
       NoArgs(),
       {{"QORM_EError_ToString", Effect::kSuccess, "\"1.2\"", nullptr, 0}}},
      {"SignalSubscriber_signalSubscriberCreate",
       false,
       NoArgs(),
       {Invalid("QORM_ISignalSubscriber_Create")}},
      // The handle leaves the registry even when the library refuses: the
      // subscriber stays alive in the library, and the retry finds no handle.
      {"SignalSubscriber_signalSubscriberDestroy",
       false,
       [](Page& page) {
         // After the refused destroy, the retry sends the same handle, which the registry no
         // longer holds, so retry_code expects kInvalidParameter.
         return picojson::object{{"subscriberHandle", page.Subscriber()}};
       },
       {{"QORM_ISignalSubscriber_Destroy", Effect::kCode, nullptr, "ISignalSubscriber"}},
       kInvalidParameter},
      {"SignalSubscriber_addReceivedSignalCallback",
       false,
       [](Page& page) {
         // Signal 60 and watch 1 go out with the non-default pipeline. The recorded call shows the
         // signal and pipeline passed unchanged, followed by the library's own callback and user
         // data.
         return picojson::object{{"subscriberHandle", page.Subscriber()},
                                 {"signal", Num(60)},
                                 {"pipeline", Pipeline()},
                                 {"watchId", Num(1)}};
       },
       {Code(
           "QORM_ISignalSubscriber_Add_ReceivedSignal_Cb",
           R"(["ISignalSubscriber",60,{"profileType":101,"screenId":3},"callback","userdata"])")}},
      {"SignalSubscriber_removeReceivedSignalCallback",
       false,
       [](Page& page) {
         picojson::value subscriber = page.Subscriber();
         // A callback is registered first, so the remove command has a registration to take away,
         // and a clean run succeeds.
         page.Ok("SignalSubscriber_addReceivedSignalCallback", {{"subscriberHandle", subscriber},
                                                                {"signal", Num(60)},
                                                                {"pipeline", Pipeline()},
                                                                {"watchId", Num(1)}});
         // Signal and pipeline are the same as in the registration; watchId is not sent to remove.
         return picojson::object{
             {"subscriberHandle", subscriber}, {"signal", Num(60)}, {"pipeline", Pipeline()}};
       },
       {Code("QORM_ISignalSubscriber_Remove_ReceivedSignal_Cb",
             R"(["ISignalSubscriber",60,{"profileType":101,"screenId":3},"callback"])")}},
      {"ServiceNavigation_serviceNavigationCreate",
       false,
       WithPipeline(),
       {Invalid("QORM_IServiceNavigation_Create", R"([{"profileType":101,"screenId":3}])")}},
      {"ServiceNavigation_serviceNavigationDestroy",
       false,
       [](Page& page) {
         // One fresh navigation object per step: a failed destroy must not leave its handle in the
         // way of the retry.
         return picojson::object{{"serviceNavigationHandle", page.Navigation()}};
       },
       {Code("QORM_IServiceNavigation_Destroy")}},
      {"ServiceUtility_getServiceName",
       false,
       [](Page& page) {
         // The data object holds a wide name under the service-name tag, so the read gets a real
         // name in a clean run.
         return picojson::object{{"serviceDataHandle", page.DataWith("SetWString", kTagServiceName,
                                                                     "wstring", Str("Nordwelle"))}};
       },
       {Invalid("QORM_HWString_Create"),
        Code("QORM_IServiceUtility_GetServiceNameByPreferredLanguage",
             R"(["HServiceData",0,"HWString"])"),
        Invalid("QORM_HWString_Get"),
        {"QORM_HWString_Size", Effect::kSuccess, "\"\""},
        TempDestroy("QORM_HWString_Destroy", "HWString")}},
      {"AVControl_avControlCreate",
       false,
       WithPipeline(),
       {Invalid("QORM_IAVControl_Create", R"([{"profileType":101,"screenId":3}])")}},
      {"AVControl_avControlDestroy",
       false,
       OnControl("AVControl", "avControlHandle"),
       {Code("QORM_IAVControl_Destroy")}},
      {"VideoControl_videoControlCreate",
       false,
       WithPipeline(),
       {Invalid("QORM_IVideoControl_Create", R"([{"profileType":101,"screenId":3}])")}},
      {"VideoControl_videoControlDestroy",
       false,
       OnControl("VideoControl", "videoControlHandle"),
       {Code("QORM_IVideoControl_Destroy")}},
      {"LockControl_lockControlCreate",
       false,
       WithPipeline(),
       {Invalid("QORM_ILockControl_Create", R"([{"profileType":101,"screenId":3}])")}},
      {"LockControl_lockControlDestroy",
       false,
       OnControl("LockControl", "lockControlHandle"),
       {Code("QORM_ILockControl_Destroy")}},
      {"SourceControl_sourceControlCreate",
       false,
       WithPipeline(),
       {Invalid("QORM_ISourceControl_Create", R"([{"profileType":101,"screenId":3}])")}},
      {"SourceControl_sourceControlDestroy",
       false,
       OnControl("SourceControl", "sourceControlHandle"),
       {Code("QORM_ISourceControl_Destroy")}},
      {"CriteriaHelper_createCriteriaHelper",
       false,
       NoArgs(),
       {Invalid("QORM_HCriteriaHelper_Create")}},
      {"CriteriaHelper_criteriaHelperDestroy",
       false,
       OnCriteria(no_args),
       {Code("QORM_HCriteriaHelper_Destroy")}},
      {"CriteriaHelper_addWhereUShort",
       false,
       OnCriteria({{"tag", Num(kTagLcn)}, {"tagValue", Num(1)}}),
       {Code("QORM_HCriteriaHelper_Add_WhereUShort")}},
      {"CriteriaHelper_addWhereInt",
       false,
       OnCriteria({{"tag", Num(kTagChannelType)}, {"tagValue", Num(2)}}),
       {Code("QORM_HCriteriaHelper_Add_WhereInt")}},
      {"CriteriaHelper_addWhereULongLong",
       false,
       OnCriteria({{"tag", Num(kTagBouquetId)}, {"tagValue", Str("1")}}),
       {Code("QORM_HCriteriaHelper_Add_WhereULongLong")}},
      {"CriteriaHelper_addWhereServiceId",
       false,
       OnCriteria({{"serviceId", Str(kServiceId)}}),
       {Code("QORM_HCriteriaHelper_Add_WhereServiceId")}},
      {"CriteriaHelper_addWhereNotInt",
       false,
       OnCriteria({{"tag", Num(kTagChannelType)}, {"tagValue", Num(9)}}),
       {Code("QORM_HCriteriaHelper_Add_WhereNotInt")}},
      {"CriteriaHelper_resetWhere",
       false,
       OnCriteria({{"tag", Num(kTagLcn)}}),
       {Code("QORM_HCriteriaHelper_Reset_Where")}},
      {"CriteriaHelper_fetch",
       false,
       OnCriteria({{"tag", Num(kTagLcn)}}),
       {Code("QORM_HCriteriaHelper_Fetch")}},
      {"CriteriaHelper_orderBy",
       false,
       OnCriteria({{"tag", Num(kTagLcn)}, {"sortOrder", Num(1)}}),
       {Code("QORM_HCriteriaHelper_OrderBy")}},
      {"CriteriaHelper_groupBy",
       false,
       OnCriteria({{"tag", Num(kTagLcn)}}),
       {Code("QORM_HCriteriaHelper_GroupBy")}},
      {"NavigationCriteria_getDirectTuningCriteria",
       false,
       OnCriteria({{"major", Num(1)}, {"minor", Num(0)}, {"mode", Num(0)}}),
       {Code("QORM_NavigationCriteria_GetDirectTuningCriteria")}},
      {"NavigationCriteria_getNavigationCriteria",
       false,
       OnCriteria({{"sortmode", Num(0)}, {"mode", Num(1)}}),
       {Code("QORM_NavigationCriteria_GetDefaultCriteria")}},
      {"NavigationCriteria_getNavigationSubCriteria",
       false,
       OnCriteria({{"subId", Str("1")}, {"mode", Num(3)}}),
       {Code("QORM_NavigationCriteria_GetDefaultSubCriteria")}},
      {"ServiceData_serviceDataCreate", false, NoArgs(), {Invalid("QORM_HServiceData_Create")}},
      {"ServiceData_serviceDataDestroy",
       false,
       OnData(no_args),
       {Code("QORM_HServiceData_Destroy")}},
      {"ServiceData_serviceDataGetBool",
       false,
       OnDataWith("SetBool", kTagDigital, "value", picojson::value(true)),
       {Code("QORM_HServiceData_GetBool", R"(["HServiceData",9])")}},
      {"ServiceData_serviceDataSetBool",
       false,
       OnData({{"tag", Num(kTagDigital)}, {"value", picojson::value(false)}}),
       {Code("QORM_HServiceData_SetBool", R"(["HServiceData",9,false])")}},
      {"ServiceData_serviceDataGetUShort",
       false,
       OnDataWith("SetUShort", kTagLcn, "value", Num(7)),
       {Code("QORM_HServiceData_GetUShort", R"(["HServiceData",42])")}},
      {"ServiceData_serviceDataSetUShort",
       false,
       OnData({{"tag", Num(kTagLcn)}, {"value", Num(70000)}}),
       {Code("QORM_HServiceData_SetUShort", R"(["HServiceData",42,4464])")}},
      {"ServiceData_serviceDataGetInt",
       false,
       OnDataWith("SetInt", kTagChannelType, "value", Num(2)),
       {Code("QORM_HServiceData_GetInt", R"(["HServiceData",1])")}},
      {"ServiceData_serviceDataSetInt",
       false,
       OnData({{"tag", Num(kTagChannelType)}, {"value", Num(-70000)}}),
       {Code("QORM_HServiceData_SetInt", R"(["HServiceData",1,-70000])")}},
      {"ServiceData_serviceDataGetServiceId",
       false,
       [](Page& page) {
         // The id is stored first through the setter, so the getter has a value to read.
         picojson::value data = page.Data();
         page.Ok("ServiceData_serviceDataSetServiceId",
                 {{"serviceDataHandle", data}, {"serviceId", Str(kServiceId)}});
         return picojson::object{{"serviceDataHandle", data}};
       },
       {Code("QORM_HServiceData_GetServiceId")}},
      {"ServiceData_serviceDataSetServiceId",
       false,
       OnData({{"serviceId", Str("18446744073709551614")}}),
       {Code("QORM_HServiceData_SetServiceId", R"(["HServiceData","18446744073709551614"])")}},
      {"ServiceData_serviceDataGetString",
       false,
       OnDataWith("SetString", kTagProviderId, "text", Str("1002")),
       {Invalid("QORM_HString_Create"),
        Code("QORM_HServiceData_GetString", R"(["HServiceData",68,"HString"])"),
        // No text after a successful read: success with an empty object.
        {"QORM_HString_Get", Effect::kSuccess, "{}"},
        TempDestroy("QORM_HString_Destroy", "HString")}},
      {"ServiceData_serviceDataSetString",
       false,
       OnData({{"tag", Num(kTagProviderId)}, {"text", Str("1003")}}),
       {Invalid("QORM_HString_Create"), Code("QORM_HString_Set", R"(["HString","1003"])"),
        Code("QORM_HServiceData_SetString", R"(["HServiceData",68,"HString"])"),
        TempDestroy("QORM_HString_Destroy", "HString")}},
      {"ServiceData_serviceDataGetWString",
       false,
       OnDataWith("SetWString", kTagServiceName, "wstring", Str("T\xc3\xa9l\xc3\xa9")),
       {Invalid("QORM_HWString_Create"),
        Code("QORM_HServiceData_GetWString", R"(["HServiceData",16,"HWString"])"),
        {"QORM_HWString_Get", Effect::kSuccess, "{}"},
        {"QORM_HWString_Size", Effect::kSuccess, "\"\""},
        TempDestroy("QORM_HWString_Destroy", "HWString")}},
      {"ServiceData_serviceDataSetWString",
       false,
       OnData({{"tag", Num(kTagServiceName)}, {"wstring", Str("Nord \xc3\xa9")}}),
       {Invalid("QORM_HWString_Create"),
        Code("QORM_HWString_Set", R"(["HWString",[78,111,114,100,32,233]])"),
        Code("QORM_HServiceData_SetWString", R"(["HServiceData",16,"HWString"])"),
        TempDestroy("QORM_HWString_Destroy", "HWString")}},
      {"ServiceData_serviceDataGetULLongVector",
       false,
       OnDataWith("SetULLongVector", kTagBouquetId, "vector",
                  picojson::value(picojson::array{Str("1"), Str("2")})),
       {Code("QORM_HServiceData_GetULLongVector", R"(["HServiceData",65])")}},
      {"ServiceData_serviceDataSetULLongVector",
       false,
       OnData(
           {{"tag", Num(kTagBouquetId)},
            {"vector", picojson::value(picojson::array{Str("3"), Str("18446744073709551615")})}}),
       {Code("QORM_HServiceData_SetULLongVector",
             R"(["HServiceData",65,["3","18446744073709551615"],2])")}},
      {"ServiceStorage_serviceStorageCreate", false, NoArgs(), {Invalid("QORM_IService_Create")}},
      {"ServiceStorage_serviceStorageDestroy",
       false,
       [](Page& page) {
         // A fresh storage object per step; the destroy case expects the retry to succeed.
         return picojson::object{{"serviceStorageHandle", page.Storage()}};
       },
       {Code("QORM_IService_Destroy")}},
      {"ServiceStorage_serviceStorageFindService",
       false,
       [](Page& page) {
         // Storage, criteria and data arrive at the client in this order, as the recorded argument
         // text shows.
         return picojson::object{{"serviceStorageHandle", page.Storage()},
                                 {"criteriaHelperHandle", page.Criteria()},
                                 {"serviceDataHandle", page.Data()}};
       },
       {Code("QORM_IService_FindService", R"(["IService","HCriteriaHelper","HServiceData"])")}},
      {"ServiceNavigation_getOptimumService",
       true,
       NavigationInfo(false),
       {Code("QORM_IServiceNavigation_GetOptimumService", kInfoSent)}},
      {"ServiceNavigation_getCurrentServiceInfo",
       true,
       NavigationInfo(false),
       {Code("QORM_IServiceNavigation_GetCurrentServiceInfo", kInfoSent)}},
      {"ServiceNavigation_getPreviousServiceInfo",
       true,
       NavigationInfo(true),
       {Code("QORM_IServiceNavigation_GetPreviousServiceInfo", kNeighbourSent)}},
      {"ServiceNavigation_getCurrentLumoServiceInfo",
       true,
       NavigationInfo(false),
       {Code("QORM_IServiceNavigation_GetCurrentLumoServiceInfo", kInfoSent)}},
      {"ServiceNavigation_getNextServiceInfo",
       true,
       NavigationInfo(true),
       {Code("QORM_IServiceNavigation_GetNextServiceInfo", kNeighbourSent)}},
      {"ServiceNavigation_setService",
       true,
       [](Page& page) {
         // A non-default direction, and an app id, which is carried to the client in a temporary
         // HString and released afterwards (see the calls below).
         return picojson::object{{"serviceNavigationHandle", page.Navigation()},
                                 {"serviceId", Str(kServiceId)},
                                 {"changeDirection", Num(2)},
                                 {"cacheOnly", picojson::value(true)},
                                 {"appId", Str("org.example.app")}};
       },
       {Invalid("QORM_HString_Create"),
        Code("QORM_HString_Set", R"(["HString","org.example.app"])"),
        Code("QORM_IServiceNavigation_SetService",
             R"(["IServiceNavigation","36369850236929",2,true,"HString"])"),
        TempDestroy("QORM_HString_Destroy", "HString")}},
      {"ServiceNavigation_setNextService",
       true,
       NavigationStep(),
       {Code("QORM_IServiceNavigation_SetNextService")}},
      {"ServiceNavigation_setPreviousService",
       true,
       NavigationStep(),
       {Code("QORM_IServiceNavigation_SetPreviousService")}},
      {"ServiceNavigation_getServiceList",
       true,
       [](Page& page) {
         // List type 1 and includeDefaultCurrent true are checked in the recorded call, between
         // tvMode and the vector.
         return picojson::object{{"serviceNavigationHandle", page.Navigation()},
                                 {"criteriaHelperHandle", page.Criteria()},
                                 {"tvMode", SatelliteDvb()},
                                 {"serviceListType", Num(1)},
                                 {"includeDefaultCurrent", picojson::value(true)}};
       },
       {Invalid("QORM_HObjectVector_Create"),
        Code("QORM_IServiceNavigation_GetServiceList",
             R"(["IServiceNavigation","HCriteriaHelper",{"antennaMode":2,"serviceMode":1},1,true,)"
             R"("HObjectVector"])"),
        // A count of 0: an empty list, and the elements stay with nobody.
        {"QORM_HObjectVector_Size", Effect::kSuccess, "[]", "HServiceData"},
        // A NULL element is skipped (the first, then the second).
        {"QORM_HObjectVector_Get", Effect::kSuccess, nullptr, "HServiceData", -1},
        {"QORM_HObjectVector_Get", Effect::kSuccess, nullptr, "HServiceData", -1},
        // A refused release of the vector keeps the handles issued.
        {"QORM_HObjectVector_Destroy", Effect::kSuccess, nullptr, "HObjectVector"}}},
      {"ServiceNavigation_getTvMode",
       true,
       [](Page& page) {
         // Only the navigation handle: the reply's mode comes from the client call.
         return picojson::object{{"serviceNavigationHandle", page.Navigation()}};
       },
       {Code("QORM_IServiceNavigation_GetTvMode")}},
      {"AVControl_StartExclusiveAVSession",
       true,
       OnControl("AVControl", "avControlHandle"),
       {Code("QORM_IAVControl_StartExclusiveAVSession")}},
      {"AVControl_MuteVideo",
       true,
       OnControl("AVControl", "avControlHandle",
                 {{"mode", Num(3)}, {"onoff", picojson::value(false)}}),
       {Code("QORM_IAVControl_MuteVideo", R"(["IAVControl",3,false])")}},
      {"AVControl_MuteAudio",
       true,
       OnControl("AVControl", "avControlHandle",
                 {{"mode", Num(2)}, {"onoff", picojson::value(true)}}),
       {Code("QORM_IAVControl_MuteAudio", R"(["IAVControl",2,true])")}},
      {"AVControl_EndExclusiveAVSession",
       true,
       [](Page& page) {
         // The exclusive session is started first, async, so ending it succeeds in a clean run.
         picojson::value control = page.Control("AVControl");
         page.Ok("AVControl_StartExclusiveAVSession", {{"avControlHandle", control}}, true);
         // The same control handle as the started session.
         return picojson::object{{"avControlHandle", control}};
       },
       {Code("QORM_IAVControl_EndExclusiveAVSession")}},
      {"VideoControl_getWindowId",
       true,
       OnControl("VideoControl", "videoControlHandle"),
       {Code("QORM_IVideoControl_GetWindowId")}},
      {"VideoControl_setWindowId",
       true,
       OnControl("VideoControl", "videoControlHandle", {{"windowId", Num(3000000000.0)}}),
       {Code("QORM_IVideoControl_SetWindowId", R"(["IVideoControl",3000000000])")}},
      {"VideoControl_setDefaultSize",
       true,
       OnControl("VideoControl", "videoControlHandle"),
       {Code("QORM_IVideoControl_SetDefaultSize")}},
      {"LockControl_TemporaryServiceUnmute",
       true,
       OnControl("LockControl", "lockControlHandle"),
       {Code("QORM_ILockControl_TemporaryServiceUnmute")}},
      {"LockControl_SetTemporaryServiceChildUnlockStatus",
       true,
       OnControl("LockControl", "lockControlHandle", {{"unlockStatus", picojson::value(true)}}),
       {Code("QORM_ILockControl_SetTemporaryServiceChildUnlockStatus", R"(["ILockControl",1])")}},
      {"LockControl_GetTemporaryServiceChildUnlockStatus",
       true,
       OnControl("LockControl", "lockControlHandle"),
       {Code("QORM_ILockControl_GetTemporaryServiceChildUnlockStatus")}},
      {"LockControl_SetTemporaryZEDariUnlockStatus",
       true,
       OnControl("LockControl", "lockControlHandle", {{"unlockStatus", picojson::value(false)}}),
       {Code("QORM_ILockControl_SetTemporaryZEDariUnlockStatus", R"(["ILockControl",0])")}},
      {"LockControl_GetTemporaryZEDariUnlockStatus",
       true,
       OnControl("LockControl", "lockControlHandle"),
       {Code("QORM_ILockControl_GetTemporaryZEDariUnlockStatus")}},
      {"LockControl_SetTemporaryRatingUnlockLevel",
       true,
       OnControl("LockControl", "lockControlHandle", {{"ratingLevel", Num(200)}}),
       {Code("QORM_ILockControl_SetTemporaryRatingUnlockLevel", R"(["ILockControl",200])")}},
      {"SourceControl_getSourceState",
       true,
       OnControl("SourceControl", "sourceControlHandle"),
       {Code("QORM_ISourceControl_GetSourceState")}},
  };
}

// The parameterised fixture; LoadedLibrary supplies the runtime_ used to open pages.
class FaultSweepTest : public qortest::LoadedLibrary<::testing::TestWithParam<Case>> {};

TEST(FaultSweepTable, CoversEveryCommandOnce) {
  // Each command must appear once, and the same 73 commands must be in the library's list, each on
  // the same sync or async path.
  std::vector<Case> cases = Cases();
  std::map<std::string, int> seen;
  // Counting per name catches duplicates: a repeated command would leave seen smaller than cases.
  for (const Case& c : cases) ++seen[c.command];
  EXPECT_EQ(73u, cases.size());
  EXPECT_EQ(73u, seen.size());
  // The same commands as the library's list, on the same path.
  std::map<std::string, bool> listed;
  for (const qortest::CommandInfo& command : qortest::Commands()) {
    // Maps each listed command to whether the library runs it async.
    listed[command.name] = command.async;
  }
  for (const Case& c : cases) {
    auto it = listed.find(c.command);
    if (it == listed.end()) {
      ADD_FAILURE() << c.command << " is not in the library's command list";
    } else {
      EXPECT_EQ(it->second, c.async) << c.command;
    }
  }
  // Every case was already found in the list, and there are no duplicates, so equal sizes mean the
  // list has no command without a case.
  EXPECT_EQ(listed.size(), seen.size());
}

// Without faults the command succeeds and makes exactly the client calls its
// contract lists.
TEST_P(FaultSweepTest, CleanRunMakesTheListedCalls) {
  const Case& c = GetParam();
  Page page(runtime_);
  // The fixture runs before the counts are taken, so calls it makes (creates, setters, setService)
  // are not counted against the command.
  picojson::object args = c.fixture(page);
  std::map<std::string, uint64_t> before;
  for (const ClientCall& call : c.calls)
    before[call.function] = qortest::sim::CallCount(call.function);
  picojson::object reply = page.Run(c.command, c.async, args);
  EXPECT_EQ("success", qortest::ReplyStatus(reply)) << picojson::value(reply).serialize();
  // Expected count per function: exact, or at least as many as the sweep
  // makes fail (clean_count -1).
  std::map<std::string, int> exact;
  std::map<std::string, int> at_least;
  for (const ClientCall& call : c.calls) {
    if (call.clean_count < 0) {
      ++at_least[call.function];
    } else {
      // A clean_count of 0 demands no call at all, as for the error-name lookup that a successful
      // getVersion must not make.
      exact[call.function] = call.clean_count;
    }
  }
  for (const auto& entry : exact) {
    EXPECT_EQ(static_cast<uint64_t>(entry.second),
              qortest::sim::CallCount(entry.first) - before[entry.first])
        << entry.first;
  }
  for (const auto& entry : at_least) {
    EXPECT_GE(qortest::sim::CallCount(entry.first) - before[entry.first],
              static_cast<uint64_t>(entry.second))
        << entry.first;
  }
  // What reached the client library: the fixtures pass values no default
  // and no neighbouring argument has, so a dropped, swapped or fixed
  // argument shows here.
  for (const ClientCall& call : c.calls) {
    if (call.sent == nullptr) continue;
    // Only the last call of a function is recorded, so for a repeated function this checks the
    // last call's arguments.
    EXPECT_EQ(call.sent, ByFamily(qortest::sim::LastCall(call.function))) << call.function;
  }
}

TEST_P(FaultSweepTest, EachClientCallFailsInTurn) {
  const Case& c = GetParam();
  // Counts entries of the same function seen so far; the count gives which call of that function
  // this entry fails.
  std::map<std::string, int> earlier;  // calls of the same function before this one
  for (const ClientCall& call : c.calls) {
    // There is nothing to fail: the call is absent in a clean run.
    if (call.clean_count == 0) continue;
    SCOPED_TRACE(std::string("failing ") + call.function + " #" +
                 std::to_string(earlier[call.function] + 1));
    // For the first entry of a function, skip is 0. For the second HObjectVector_Get entry, skip
    // is 1, so the injected fault is aimed past the first call, at the second element fetch.
    const int skip = earlier[call.function]++;
    // Taken before the page opens, so objects left by earlier steps or other tests count as
    // baseline and only this step's leftovers show.
    std::map<std::string, int64_t> baseline = LiveObjects();
    {
      Page page(runtime_);
      picojson::object args = c.fixture(page);
      // Taken after the fixture, so its handles are included and only the command's own
      // temporaries are compared below.
      std::map<std::string, int64_t> temporaries = LiveObjects();
      uint64_t calls_before = qortest::sim::CallCount(call.function);

      // One fault only, with the distinct injected code. It is cleared straight after the command,
      // so neither the retry nor the page close meets it.
      qortest::sim::InjectFault(call.function, kInjected, skip, 1);
      picojson::object reply = page.Run(c.command, c.async, args);
      qortest::sim::ClearFaults();
      std::string text = picojson::value(reply).serialize();

      // Without this check, a command that stopped before reaching the target call would pass as
      // if it had handled the fault.
      EXPECT_GE(qortest::sim::CallCount(call.function) - calls_before,
                static_cast<uint64_t>(skip + 1))
          << "the failing call was never made";
      switch (call.effect) {
        case Effect::kCode:
          EXPECT_EQ("error", qortest::ReplyStatus(reply)) << text;
          // The code is checked only on an error reply, so a wrong status gives one failure, not
          // two.
          if (qortest::ReplyStatus(reply) == "error") {
            EXPECT_EQ(kInjected, qortest::ReplyErrorCode(reply)) << text;
          }
          break;
        case Effect::kInvalid:
          EXPECT_EQ("error", qortest::ReplyStatus(reply)) << text;
          if (qortest::ReplyStatus(reply) == "error") {
            EXPECT_EQ(kInvalidParameter, qortest::ReplyErrorCode(reply)) << text;
          }
          break;
        case Effect::kSuccess:
          EXPECT_EQ("success", qortest::ReplyStatus(reply)) << text;
          // A nullptr result means only the status is checked, as for the skipped list elements
          // whose exact list is not pinned here.
          if (call.result != nullptr && reply.count("result")) {
            EXPECT_EQ(call.result, reply["result"].serialize());
          }
          break;
      }

      // The command's temporaries are gone (except one whose release the
      // library refused).
      std::map<std::string, int64_t> after = LiveObjects();
      for (const char* family : kTemporaries) {
        // The one family this failure is expected to leave alive is excused; every other temporary
        // family must be back at its count from before the command.
        if (call.leaves != nullptr && std::string(call.leaves) == family) continue;
        EXPECT_EQ(temporaries[family], after[family]) << family << " temporaries left";
      }

      // The same call works again once the fault is gone.
      picojson::object retry = page.Run(c.command, c.async, args);
      std::string retry_text = picojson::value(retry).serialize();
      if (c.retry_code == 0) {
        EXPECT_EQ("success", qortest::ReplyStatus(retry)) << retry_text;
      } else {
        // Only the code is compared here; the destroy whose handle left the registry answers
        // kInvalidParameter.
        EXPECT_EQ(c.retry_code, qortest::ReplyErrorCode(retry)) << retry_text;
      }
    }  // the page closes: every registry is emptied

    // Closing the page empties every registry. What stays alive beyond the baseline is an object
    // no registry held.
    std::map<std::string, int64_t> closed = LiveObjects();
    for (const char* family : kFamilies) {
      // The excused family is skipped for the whole comparison, not only for the objects this
      // failure left.
      if (call.leaves != nullptr && std::string(call.leaves) == family) continue;
      EXPECT_EQ(baseline[family], closed[family])
          << family << " objects left after the page closed";
    }
  }
}

// Each command becomes its own test, named by its command string, so a failure names the command
// directly; names must be unique, which the table test checks.
INSTANTIATE_TEST_SUITE_P(AllCommands, FaultSweepTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.command);
                         });

}  // namespace
