// Criteria, navigation criteria, service navigation, storage and service
// names through the loaded product: the values that reach the TV service,
// service lists and the shared service data handles, unknown handles, and
// the temporary objects of every command on every path.
#include <qor_api.h>

#include <set>
#include <string>
#include <vector>

#include "channels_e2e.h"

namespace channels {
namespace {

using qortest::sim::CallCount;
using qortest::sim::InjectFault;
using qortest::sim::LastCall;
using qortest::sim::LiveObjects;

// Antenna and service mode numbers for every list and info call in this file. They match the
// antennaMode 0 and serviceMode 1 given to each loaded service.
constexpr double kAir = 0;
constexpr double kDvb = 1;

// Three services on air/DVB, the second with an id above 2^53.
constexpr const char* kThreeServices = R"({"services": [
  {"serviceId": "101", "antennaMode": 0, "serviceMode": 1,
   "tags": {"SDTAG_SERVICE_NAME": "Eins", "SDTAG_CHANNEL_NUMBER": 1, "SDTAG_SERVICE_TYPE": 1}},
  {"serviceId": "9007199254740993", "antennaMode": 0, "serviceMode": 1,
   "tags": {"SDTAG_SERVICE_NAME": "Zw\u00f6lf", "SDTAG_CHANNEL_NUMBER": 2, "SDTAG_SERVICE_TYPE": 1}},
  {"serviceId": "103", "antennaMode": 0, "serviceMode": 1,
   "tags": {"SDTAG_SERVICE_NAME": "\u0394rei", "SDTAG_CHANNEL_NUMBER": 3, "SDTAG_SERVICE_TYPE": 1}}
]})";

// The recorded arguments of the last call of a client function.
picojson::array LastArgs(const std::string& function) {
  // LastCall gives the recorded arguments as JSON text.
  picojson::value call = qortest::ParseJson(LastCall(function));
  // Anything other than an array (no recorded call, for example) becomes an empty array, so
  // callers' size checks fail an assertion instead of reading a wrong JSON kind.
  return call.is<picojson::array>() ? call.get<picojson::array>() : picojson::array();
}

// Adds to the shared fixture the argument builders and the service-data reads that several
// navigation tests repeat.
class NavigationTest : public ChannelsTest {
 protected:
  picojson::value CriteriaArgs(
      int criteria,
      std::initializer_list<std::pair<const std::string, picojson::value>> more = {}) {
    // The handle is written after copying `more`, so it overrides any criteriaHelperHandle given
    // there.
    picojson::object args(more);
    args["criteriaHelperHandle"] = Num(criteria);
    return picojson::value(args);
  }

  // getServiceList on air/DVB; the handles it answers.
  std::vector<int> ServiceList(int navigation, int criteria, double list_type = 0) {
    Reply reply =
        Async("ServiceNavigation_getServiceList", Obj({{"serviceNavigationHandle", Num(navigation)},
                                                       {"criteriaHelperHandle", Num(criteria)},
                                                       {"tvMode", TvMode(kAir, kDvb)},
                                                       {"serviceListType", Num(list_type)},
                                                       {"includeDefaultCurrent", Bool(false)}}));
    EXPECT_TRUE(reply.ok()) << reply.message;
    std::vector<int> handles;
    // On a failed or malformed reply the list is empty. The test has already been failed at the
    // ok() check above.
    if (!reply.result.is<picojson::array>()) return handles;
    for (const picojson::value& handle : reply.result.get<picojson::array>()) {
      EXPECT_TRUE(handle.is<double>());
      // Handles travel as JSON numbers and are cast back to int for later commands.
      handles.push_back(static_cast<int>(handle.get<double>()));
    }
    return handles;
  }

  std::string ServiceId(int data) {
    Reply reply =
        Sync("ServiceData_serviceDataGetServiceId", Obj({{"serviceDataHandle", Num(data)}}));
    EXPECT_TRUE(reply.ok()) << reply.message;
    // An empty id on failure keeps comparisons running; the ok() check above already reports the
    // error.
    return reply.result.is<std::string>() ? reply.result.get<std::string>() : "";
  }

  Reply ServiceName(int data) {
    return Sync("ServiceUtility_getServiceName", Obj({{"serviceDataHandle", Num(data)}}));
  }

  void DestroyServiceData(int data) {
    EXPECT_TRUE(
        Sync("ServiceData_serviceDataDestroy", Obj({{"serviceDataHandle", Num(data)}})).ok());
  }
};

// --- criteria ---

struct CriteriaStep {
  const char* command;
  std::vector<std::pair<std::string, picojson::value>> args;
  const char* client_function;
  std::string recorded;  // the recorded arguments after the criteria object
};

// Each step runs twice. On a live criteria object, the library must record the criteria object and
// then the converted arguments: a ushort 65537 arrives as 1 and -1 as 65535, and 64-bit values
// arrive as exact decimal text. On a destroyed one, the reply must be -22 and the library's call
// count must stay unchanged.
TEST_F(NavigationTest, CriteriaStepsReachTheLibrary) {
  const std::vector<CriteriaStep> steps = {
      {"addWhereInt",
       {{"tag", Num(4)}, {"tagValue", Num(-5)}},
       "QORM_HCriteriaHelper_Add_WhereInt",
       "[4,-5]"},
      {"addWhereUShort",
       {{"tag", Num(2)}, {"tagValue", Num(65537)}},
       "QORM_HCriteriaHelper_Add_WhereUShort",
       "[2,1]"},
      {"addWhereUShort",
       {{"tag", Num(2)}, {"tagValue", Num(-1)}},
       "QORM_HCriteriaHelper_Add_WhereUShort",
       "[2,65535]"},
      {"addWhereULongLong",
       {{"tag", Num(65)}, {"tagValue", Str("18446744073709551615")}},
       "QORM_HCriteriaHelper_Add_WhereULongLong",
       "[65,\"18446744073709551615\"]"},
      {"addWhereServiceId",
       {{"serviceId", Str("9007199254740993")}},
       "QORM_HCriteriaHelper_Add_WhereServiceId",
       "[\"9007199254740993\"]"},
      {"addWhereNotInt",
       {{"tag", Num(27)}, {"tagValue", Num(1)}},
       "QORM_HCriteriaHelper_Add_WhereNotInt",
       "[27,1]"},
      {"resetWhere", {{"tag", Num(27)}}, "QORM_HCriteriaHelper_Reset_Where", "[27]"},
      {"fetch", {{"tag", Num(16)}}, "QORM_HCriteriaHelper_Fetch", "[16]"},
      {"orderBy",
       {{"tag", Num(2)}, {"sortOrder", Num(1)}},
       "QORM_HCriteriaHelper_OrderBy",
       "[2,1]"},
      {"groupBy", {{"tag", Num(17)}}, "QORM_HCriteriaHelper_GroupBy", "[17]"},
  };
  int criteria = CreateCriteria();
  // Created and then destroyed, so the stale handle names an object that really existed, not just
  // a number never handed out.
  int stale = CreateCriteria();
  ASSERT_TRUE(
      Sync("CriteriaHelper_criteriaHelperDestroy", Obj({{"criteriaHelperHandle", Num(stale)}}))
          .ok());
  for (const CriteriaStep& step : steps) {
    SCOPED_TRACE(step.command);
    picojson::object args(step.args.begin(), step.args.end());
    args["criteriaHelperHandle"] = Num(criteria);
    Reply reply = Sync(std::string("CriteriaHelper_") + step.command, picojson::value(args));
    ASSERT_TRUE(reply.ok()) << reply.message;
    EXPECT_EQ("{}", reply.result.serialize());
    picojson::array recorded = LastArgs(step.client_function);
    ASSERT_FALSE(recorded.empty());
    // The first recorded argument is the criteria object, recorded as a text beginning
    // "HCriteriaHelper#"; rfind at position 0 is a prefix test.
    EXPECT_TRUE(recorded[0].is<std::string>() &&
                recorded[0].get<std::string>().rfind("HCriteriaHelper#", 0) == 0)
        << recorded[0].serialize();
    // Dropped so that only the converted command arguments are left to compare with `recorded`.
    recorded.erase(recorded.begin());
    EXPECT_EQ(step.recorded, picojson::value(recorded).serialize());

    // The same step on a destroyed criteria object calls nothing.
    uint64_t calls = CallCount(step.client_function);
    args["criteriaHelperHandle"] = Num(stale);
    EXPECT_EQ(kInvalidParameter,
              Sync(std::string("CriteriaHelper_") + step.command, picojson::value(args)).code);
    EXPECT_EQ(calls, CallCount(step.client_function));
  }
}

TEST_F(NavigationTest, CriteriaArgumentErrorsAreNamed) {
  int criteria = CreateCriteria();
  // A numeric tag value sent as text is refused by the argument reader with the key named in the
  // message.
  Reply reply = Sync("CriteriaHelper_addWhereInt",
                     CriteriaArgs(criteria, {{"tag", Num(4)}, {"tagValue", Str("5")}}));
  EXPECT_EQ(kInvalidParameter, reply.code);
  EXPECT_EQ("tagValue is unexpected type!", reply.message);
  // The native side keeps requiring the sort order.
  reply = Sync("CriteriaHelper_orderBy", CriteriaArgs(criteria, {{"tag", Num(2)}}));
  EXPECT_EQ(kInvalidParameter, reply.code);
  EXPECT_EQ("sortOrder is required argument!", reply.message);
  // The missing sort order never reached the library.
  EXPECT_EQ(0u, CallCount("QORM_HCriteriaHelper_OrderBy"));
}

TEST_F(NavigationTest, LibraryFailuresPassThrough) {
  int criteria = CreateCriteria();
  // The library code injected into the call comes back unchanged as the reply's code.
  InjectFault("QORM_HCriteriaHelper_Fetch", kApiFailed, 0, 1);
  EXPECT_EQ(kApiFailed,
            Sync("CriteriaHelper_fetch", CriteriaArgs(criteria, {{"tag", Num(2)}})).code);
}

// --- navigation criteria ---

TEST_F(NavigationTest, NavigationCriteriaPassModeFirstAndCutChannelNumbers) {
  int criteria = CreateCriteria();
  ASSERT_TRUE(
      Sync("NavigationCriteria_getDirectTuningCriteria",
           CriteriaArgs(criteria, {{"major", Num(70000)}, {"minor", Num(-1)}, {"mode", Num(0)}}))
          .ok());
  // The fourth recorded argument is the criteria object, so only the first three are compared.
  picojson::array recorded = LastArgs("QORM_NavigationCriteria_GetDirectTuningCriteria");
  ASSERT_EQ(4u, recorded.size());
  // The mode comes first, then major and minor cut to 16 bits: 70000 minus 65536 is 4464, and -1
  // becomes 65535.
  EXPECT_EQ("[0,4464,65535]",
            picojson::value(picojson::array(recorded.begin(), recorded.begin() + 3)).serialize());

  ASSERT_TRUE(Sync("NavigationCriteria_getNavigationCriteria",
                   CriteriaArgs(criteria, {{"sortmode", Num(1)}, {"mode", Num(11)}}))
                  .ok());
  // getNavigationCriteria reaches GetDefaultCriteria with the mode (11) before the sort mode (1).
  recorded = LastArgs("QORM_NavigationCriteria_GetDefaultCriteria");
  ASSERT_EQ(3u, recorded.size());
  EXPECT_EQ(11, recorded[0].get<double>());
  EXPECT_EQ(1, recorded[1].get<double>());

  ASSERT_TRUE(
      Sync("NavigationCriteria_getNavigationSubCriteria",
           CriteriaArgs(criteria, {{"subId", Str("18446744073709551615")}, {"mode", Num(3)}}))
          .ok());
  recorded = LastArgs("QORM_NavigationCriteria_GetDefaultSubCriteria");
  ASSERT_EQ(3u, recorded.size());
  // The 64-bit subId reaches the library as exact decimal text.
  EXPECT_EQ("\"18446744073709551615\"", recorded[1].serialize());

  // A subId sent as a JSON number is refused before any library call.
  Reply reply = Sync("NavigationCriteria_getNavigationSubCriteria",
                     CriteriaArgs(criteria, {{"subId", Num(1)}, {"mode", Num(3)}}));
  EXPECT_EQ(kInvalidParameter, reply.code);
  EXPECT_EQ("subId is unexpected type!", reply.message);
}

// All three navigation-criteria commands look up the criteria handle first, so with a destroyed
// handle none of their library functions is called even once.
TEST_F(NavigationTest, NavigationCriteriaOnAStaleHandleCallNothing) {
  int criteria = CreateCriteria();
  ASSERT_TRUE(Sync("CriteriaHelper_criteriaHelperDestroy", CriteriaArgs(criteria)).ok());
  const std::vector<std::pair<const char*, picojson::value>> calls = {
      {"getNavigationCriteria", CriteriaArgs(criteria, {{"sortmode", Num(0)}, {"mode", Num(0)}})},
      {"getNavigationSubCriteria", CriteriaArgs(criteria, {{"subId", Str("1")}, {"mode", Num(3)}})},
      {"getDirectTuningCriteria",
       CriteriaArgs(criteria, {{"major", Num(1)}, {"minor", Num(0)}, {"mode", Num(0)}})},
  };
  for (const auto& call : calls) {
    EXPECT_EQ(kInvalidParameter,
              Sync(std::string("NavigationCriteria_") + call.first, call.second).code)
        << call.first;
  }
  EXPECT_EQ(0u, CallCount("QORM_NavigationCriteria_GetDefaultCriteria"));
  EXPECT_EQ(0u, CallCount("QORM_NavigationCriteria_GetDefaultSubCriteria"));
  EXPECT_EQ(0u, CallCount("QORM_NavigationCriteria_GetDirectTuningCriteria"));
}

// --- service navigation ---

TEST_F(NavigationTest, TvModeAnswersNames) {
  int navigation = CreateNavigation();
  picojson::value args = Obj({{"serviceNavigationHandle", Num(navigation)}});
  Reply reply = Async("ServiceNavigation_getTvMode", args);
  ASSERT_TRUE(reply.ok()) << reply.message;
  // The library's numeric modes come back as enumeration key names, not as numbers.
  EXPECT_EQ(R"({"antennaMode":"ANTENNA_MODE_AIR","serviceMode":"SERVICE_MODE_DVB"})",
            reply.result.serialize());

  // Changes the mode the television reports, so the same command now answers other names.
  ASSERT_EQ(0, qortest::sim::SetState(R"({"tvMode":{"antennaMode":2,"serviceMode":13}})"));
  reply = Async("ServiceNavigation_getTvMode", args);
  EXPECT_EQ(R"({"antennaMode":"ANTENNA_MODE_SATELLITE","serviceMode":"SERVICE_MODE_NC_PLUS"})",
            reply.result.serialize());

  // Modes the television reports but no table names.
  const struct {
    const char* state;
    const char* names;
  } unknown[] = {
      {R"({"tvMode":{"antennaMode":3,"serviceMode":53}})",
       R"({"antennaMode":"ANTENNA_MODE_UNDEFINED","serviceMode":"SERVICE_MODE_UNKNOWN"})"},
      {R"({"tvMode":{"antennaMode":-2147483648,"serviceMode":2147483647}})",
       R"({"antennaMode":"ANTENNA_MODE_UNDEFINED","serviceMode":"SERVICE_MODE_UNKNOWN"})"},
      {R"({"tvMode":{"antennaMode":1,"serviceMode":-3}})",
       R"({"antennaMode":"ANTENNA_MODE_CABLE","serviceMode":"SERVICE_MODE_UNKNOWN"})"},
  };
  for (const auto& c : unknown) {
    SCOPED_TRACE(c.state);
    ASSERT_EQ(0, qortest::sim::SetState(c.state));
    reply = Async("ServiceNavigation_getTvMode", args);
    ASSERT_TRUE(reply.ok()) << reply.message;
    EXPECT_EQ(c.names, reply.result.serialize());
  }

  // A failing GetTvMode answers its own code in place of names.
  InjectFault("QORM_IServiceNavigation_GetTvMode", kApiFailed, 0, 1);
  reply = Async("ServiceNavigation_getTvMode", args);
  EXPECT_EQ(kApiFailed, reply.code);
}

// Handles from a service list and from serviceDataCreate share one counter. Creating one, listing
// three and creating one more gives before+1 to before+3, then before+4, with five new live
// objects.
TEST_F(NavigationTest, ServiceListHandlesShareTheServiceDataCounter) {
  ASSERT_EQ(0, qortest::sim::LoadServices(kThreeServices));
  int navigation = CreateNavigation();
  int criteria = CreateCriteria();
  int64_t live_before = LiveObjects("HServiceData");
  int64_t vectors_before = LiveObjects("HObjectVector");
  int before = CreateServiceData();
  std::vector<int> handles = ServiceList(navigation, criteria);
  EXPECT_EQ((std::vector<int>{before + 1, before + 2, before + 3}), handles);
  EXPECT_EQ(before + 4, CreateServiceData());
  EXPECT_EQ(live_before + 5, LiveObjects("HServiceData"));

  // Each listed object is registered and readable; the 64-bit id is exact.
  std::vector<std::string> ids;
  // Reading the ids back proves each listed handle is registered.
  for (int handle : handles) ids.push_back(ServiceId(handle));
  // 9007199254740993 is 2^53+1 and no double can hold it, so an exact match shows the id never
  // went through a JSON number.
  EXPECT_EQ((std::vector<std::string>{"101", "9007199254740993", "103"}), ids);
  Reply name = ServiceName(handles[1]);
  ASSERT_TRUE(name.ok()) << name.message;
  // The UTF-8 bytes of "Zwölf": the wide service name comes back as UTF-8 text.
  EXPECT_EQ("Zw\xC3\xB6lf", name.result.get<std::string>());

  // Releasing a listed object leaves the navigation object alone.
  DestroyServiceData(handles[0]);
  EXPECT_EQ(3u, ServiceList(navigation, criteria).size());
  // Back to the starting count: the vector object each list call makes is released once its
  // elements are taken.
  EXPECT_EQ(vectors_before, LiveObjects("HObjectVector"));
}

TEST_F(NavigationTest, NullListElementIsSkipped) {
  ASSERT_EQ(0, qortest::sim::LoadServices(kThreeServices));
  int navigation = CreateNavigation();
  int criteria = CreateCriteria();
  int before = CreateServiceData();
  // The second element comes back null.
  InjectFault("QORM_HObjectVector_Get", 0, 1, 1);
  std::vector<int> handles = ServiceList(navigation, criteria);
  ASSERT_EQ((std::vector<int>{before + 1, before + 2}), handles);
  EXPECT_EQ("101", ServiceId(handles[0]));
  EXPECT_EQ("103", ServiceId(handles[1]));
}

TEST_F(NavigationTest, EmptyListIsAnEmptyArray) {
  // An empty list answers an empty array and still releases its vector.
  ASSERT_EQ(0, qortest::sim::LoadServices(R"({"services": []})"));
  int navigation = CreateNavigation();
  int criteria = CreateCriteria();
  int64_t vectors_before = LiveObjects("HObjectVector");
  EXPECT_TRUE(ServiceList(navigation, criteria).empty());
  EXPECT_EQ(vectors_before, LiveObjects("HObjectVector"));
}

// Each vector or list function fails in turn. A failed create answers -22. A failed GetServiceList
// passes its code through. A failed Size or Get answers success with an empty array. A refused
// Destroy still answers all three services and leaves one vector alive in the library.
TEST_F(NavigationTest, ListVectorIsReleasedOnEveryPath) {
  ASSERT_EQ(0, qortest::sim::LoadServices(kThreeServices));
  int navigation = CreateNavigation();
  int criteria = CreateCriteria();
  const picojson::value args = Obj({{"serviceNavigationHandle", Num(navigation)},
                                    {"criteriaHelperHandle", Num(criteria)},
                                    {"tvMode", TvMode(kAir, kDvb)},
                                    {"serviceListType", Num(0)},
                                    {"includeDefaultCurrent", Bool(true)}});
  const std::vector<const char*> calls = {
      "QORM_HObjectVector_Create", "QORM_IServiceNavigation_GetServiceList",
      "QORM_HObjectVector_Size", "QORM_HObjectVector_Get", "QORM_HObjectVector_Destroy"};
  for (const char* failing : calls) {
    SCOPED_TRACE(failing);
    int64_t vectors_before = LiveObjects("HObjectVector");
    InjectFault(failing, kApiFailed, 0, -1);
    Reply reply = Async("ServiceNavigation_getServiceList", args);
    // Cleared straight after the call so the next iteration's bookkeeping is not hit by the fault.
    qortest::sim::ClearFaults();
    std::string f = failing;
    if (f == "QORM_HObjectVector_Create") {
      EXPECT_EQ(kInvalidParameter, reply.code);
    } else if (f == "QORM_IServiceNavigation_GetServiceList") {
      EXPECT_EQ(kApiFailed, reply.code);
    } else {
      // A vector that reads empty or null, or one the library will not
      // release, still answers the services taken from it.
      ASSERT_TRUE(reply.ok()) << reply.message;
      size_t expected = f == "QORM_HObjectVector_Destroy" ? 3 : 0;
      EXPECT_EQ(expected, reply.result.get<picojson::array>().size());
    }
    // The vector the library refused to destroy stays counted as live. In every other case the
    // count returns to its starting value.
    int64_t kept_by_library = f == "QORM_HObjectVector_Destroy" ? 1 : 0;
    EXPECT_EQ(vectors_before + kept_by_library, LiveObjects("HObjectVector"));
  }
}

// The navigation commands with one of their handles unknown: -22 and no
// client call.
struct NavigationCommand {
  // One navigation command: its name, the library function it calls, the handle keys it looks up,
  // and the other arguments it needs.
  const char* command;
  const char* client_function;
  std::vector<std::string> handles;  // the handle arguments it takes
  std::vector<std::pair<std::string, picojson::value>> more;
};

// For each command, every handle it takes is made unknown in turn, with the rest live. So each
// lookup is shown to refuse on its own, with the generic message and no library call.
TEST_F(NavigationTest, UnregisteredHandlesCallNothing) {
  const picojson::value tv_mode = TvMode(kAir, kDvb);
  const std::vector<NavigationCommand> commands = {
      {"getTvMode", "QORM_IServiceNavigation_GetTvMode", {"serviceNavigationHandle"}, {}},
      {"getServiceList",
       "QORM_IServiceNavigation_GetServiceList",
       {"serviceNavigationHandle", "criteriaHelperHandle"},
       {{"tvMode", tv_mode}, {"serviceListType", Num(0)}, {"includeDefaultCurrent", Bool(false)}}},
      {"getCurrentServiceInfo",
       "QORM_IServiceNavigation_GetCurrentServiceInfo",
       {"serviceNavigationHandle", "criteriaHelperHandle", "serviceDataHandle"},
       {{"tvMode", tv_mode}}},
      {"getCurrentLumoServiceInfo",
       "QORM_IServiceNavigation_GetCurrentLumoServiceInfo",
       {"serviceNavigationHandle", "criteriaHelperHandle", "serviceDataHandle"},
       {{"tvMode", tv_mode}}},
      {"getOptimumService",
       "QORM_IServiceNavigation_GetOptimumService",
       {"serviceNavigationHandle", "criteriaHelperHandle", "serviceDataHandle"},
       {{"tvMode", tv_mode}}},
      {"getNextServiceInfo",
       "QORM_IServiceNavigation_GetNextServiceInfo",
       {"serviceNavigationHandle", "criteriaHelperHandle", "serviceDataHandle"},
       {{"tvMode", tv_mode}, {"referenceServiceId", Str("101")}}},
      {"getPreviousServiceInfo",
       "QORM_IServiceNavigation_GetPreviousServiceInfo",
       {"serviceNavigationHandle", "criteriaHelperHandle", "serviceDataHandle"},
       {{"tvMode", tv_mode}, {"referenceServiceId", Str("101")}}},
      {"setService",
       "QORM_IServiceNavigation_SetService",
       {"serviceNavigationHandle"},
       {{"serviceId", Str("101")},
        {"changeDirection", Num(1)},
        {"cacheOnly", Bool(false)},
        {"appId", Str("app")}}},
      {"setNextService",
       "QORM_IServiceNavigation_SetNextService",
       {"serviceNavigationHandle", "criteriaHelperHandle", "serviceDataHandle"},
       {}},
      {"setPreviousService",
       "QORM_IServiceNavigation_SetPreviousService",
       {"serviceNavigationHandle", "criteriaHelperHandle", "serviceDataHandle"},
       {}},
  };
  picojson::object live;
  live["serviceNavigationHandle"] = Num(CreateNavigation());
  live["criteriaHelperHandle"] = Num(CreateCriteria());
  live["serviceDataHandle"] = Num(CreateServiceData());
  int64_t strings_before = LiveObjects("HString");
  int64_t vectors_before = LiveObjects("HObjectVector");
  for (const NavigationCommand& command : commands) {
    for (const std::string& unknown : command.handles) {
      SCOPED_TRACE(std::string(command.command) + " with unknown " + unknown);
      picojson::object args(command.more.begin(), command.more.end());
      for (const std::string& handle : command.handles) args[handle] = live[handle];
      // Overrides only the handle under test; the others keep the live values copied just above.
      args[unknown] = Num(-7);
      uint64_t calls = CallCount(command.client_function);
      Reply reply =
          Async(std::string("ServiceNavigation_") + command.command, picojson::value(args));
      EXPECT_EQ(kInvalidParameter, reply.code);
      EXPECT_EQ("Invalid or missing parameter or type mismatch", reply.message);
      EXPECT_EQ(calls, CallCount(command.client_function));
    }
  }
  // Text and vector counts are unchanged after all refusals, so no temporary object outlives a
  // refused command.
  EXPECT_EQ(strings_before, LiveObjects("HString"));
  EXPECT_EQ(vectors_before, LiveObjects("HObjectVector"));
}

// Sent with Sync and a hand-written callbackId, because Async would add its own. The argument
// error is the immediate reply, and no message posted within 100 ms shows that no task was queued.
TEST_F(NavigationTest, ServiceIdAsNumberFailsBeforeQueuing) {
  int navigation = CreateNavigation();
  Reply reply =
      Sync("ServiceNavigation_setService", Obj({{"serviceNavigationHandle", Num(navigation)},
                                                {"serviceId", Num(101)},
                                                {"changeDirection", Num(1)},
                                                {"cacheOnly", Bool(false)},
                                                {"appId", Str("")},
                                                {"callbackId", Num(1)}}));
  EXPECT_EQ(kInvalidParameter, reply.code);
  EXPECT_EQ("serviceId is unexpected type!", reply.message);
  EXPECT_FALSE(Runtime().WaitForMessages(page_, 1, std::chrono::milliseconds(100)));
}

TEST_F(NavigationTest, TuningAndNeighbours) {
  ASSERT_EQ(0, qortest::sim::LoadServices(kThreeServices));
  int navigation = CreateNavigation();
  int criteria = CreateCriteria();
  int data = CreateServiceData();
  const picojson::value tv_mode = TvMode(kAir, kDvb);
  auto set_service = [&](const char* id, const char* app) {
    return Async("ServiceNavigation_setService", Obj({{"serviceNavigationHandle", Num(navigation)},
                                                      {"serviceId", Str(id)},
                                                      {"changeDirection", Num(1)},
                                                      {"cacheOnly", Bool(false)},
                                                      {"appId", Str(app)}}));
  };
  auto info = [&](const char* command, const char* reference) {
    picojson::object args{{"serviceNavigationHandle", Num(navigation)},
                          {"criteriaHelperHandle", Num(criteria)},
                          {"serviceDataHandle", Num(data)},
                          {"tvMode", tv_mode}};
    if (reference != nullptr) args["referenceServiceId"] = Str(reference);
    Reply reply = Async(std::string("ServiceNavigation_") + command, picojson::value(args));
    EXPECT_TRUE(reply.ok()) << command << ": " << reply.message;
    EXPECT_EQ("{}", reply.result.serialize());
    return ServiceId(data);
  };
  auto step = [&](const char* command) {
    Reply reply = Async(std::string("ServiceNavigation_") + command,
                        Obj({{"serviceNavigationHandle", Num(navigation)},
                             {"criteriaHelperHandle", Num(criteria)},
                             {"serviceDataHandle", Num(data)}}));
    EXPECT_TRUE(reply.ok()) << command << ": " << reply.message;
    return ServiceId(data);
  };

  // An empty application id is accepted.
  Reply tuned = set_service("103", "");
  ASSERT_TRUE(tuned.ok()) << tuned.message;
  EXPECT_EQ("{}", tuned.result.serialize());
  // An empty application id still reaches the library as a text object.
  picojson::array text_set = LastArgs("QORM_HString_Set");
  ASSERT_EQ(2u, text_set.size());
  EXPECT_EQ("\"\"", text_set[1].serialize());
  EXPECT_EQ("103", info("getCurrentServiceInfo", nullptr));
  EXPECT_EQ("103", info("getOptimumService", nullptr));
  // Around the end of the list and back.
  EXPECT_EQ("101", step("setNextService"));
  EXPECT_EQ("101", info("getCurrentServiceInfo", nullptr));
  EXPECT_EQ("103", step("setPreviousService"));
  // Neighbours are read relative to the reference id, not to the tuned service: previous of 103 is
  // the 2^53+1 service.
  EXPECT_EQ("9007199254740993", info("getPreviousServiceInfo", "103"));
  EXPECT_EQ("103", info("getNextServiceInfo", "9007199254740993"));
  // The reference id reaches the library exactly.
  picojson::array recorded = LastArgs("QORM_IServiceNavigation_GetNextServiceInfo");
  // The reference id is the fourth of five recorded arguments.
  ASSERT_EQ(5u, recorded.size());
  EXPECT_EQ("\"9007199254740993\"", recorded[3].serialize());
  // Reading neighbours tunes nothing.
  EXPECT_EQ("103", info("getCurrentServiceInfo", nullptr));
}

// The text for appId is created in every case, even with an unknown navigation handle (-3), and
// destroyed whenever creation succeeded. A refused destroy leaves one text alive, and its code
// becomes the reply although SetService itself succeeded.
TEST_F(NavigationTest, SetServiceReleasesItsTextOnEveryPath) {
  ASSERT_EQ(0, qortest::sim::LoadServices(kThreeServices));
  int navigation = CreateNavigation();
  struct Case {
    const char* failing;  // nullptr: no fault
    int navigation;
    double code;
  };
  const std::vector<Case> cases = {
      {nullptr, navigation, 0},
      {nullptr, -3, kInvalidParameter},
      {"QORM_HString_Create", navigation, kInvalidParameter},
      {"QORM_HString_Set", navigation, kApiFailed},
      {"QORM_IServiceNavigation_SetService", navigation, kApiFailed},
      {"QORM_HString_Destroy", navigation, kApiFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing ? c.failing : "no fault");
    int64_t live_before = LiveObjects("HString");
    uint64_t creates_before = CallCount("QORM_HString_Create");
    uint64_t destroys_before = CallCount("QORM_HString_Destroy");
    if (c.failing) InjectFault(c.failing, kApiFailed, 0, 1);
    Reply reply =
        Async("ServiceNavigation_setService", Obj({{"serviceNavigationHandle", Num(c.navigation)},
                                                   {"serviceId", Str("101")},
                                                   {"changeDirection", Num(1)},
                                                   {"cacheOnly", Bool(true)},
                                                   {"appId", Str("org.example.tv")}}));
    qortest::sim::ClearFaults();
    EXPECT_EQ(c.code, reply.ok() ? 0 : reply.code);
    // Creation is counted even when it fails; only a failed create means there is nothing to
    // destroy.
    bool created = c.failing == nullptr || std::string(c.failing) != "QORM_HString_Create";
    EXPECT_EQ(creates_before + 1, CallCount("QORM_HString_Create"));
    EXPECT_EQ(destroys_before + (created ? 1 : 0), CallCount("QORM_HString_Destroy"));
    bool refused = c.failing != nullptr && std::string(c.failing) == "QORM_HString_Destroy";
    EXPECT_EQ(live_before + (refused ? 1 : 0), LiveObjects("HString"));
  }
}

// --- service names and storage ---

TEST_F(NavigationTest, ServiceNameReleasesItsTextOnEveryPath) {
  ASSERT_EQ(0, qortest::sim::LoadServices(kThreeServices));
  std::vector<int> handles = ServiceList(CreateNavigation(), CreateCriteria());
  ASSERT_EQ(3u, handles.size());
  Reply name = ServiceName(handles[2]);
  ASSERT_TRUE(name.ok()) << name.message;
  // The UTF-8 bytes of "Δrei": a non-Latin wide name comes back as UTF-8 text.
  EXPECT_EQ("\xCE\x94rei", name.result.get<std::string>());

  struct Case {
    const char* failing;
    double code;  // 0: success with `text`
    const char* text;
  };
  const std::vector<Case> cases = {
      {"QORM_HWString_Create", kInvalidParameter, nullptr},
      {"QORM_IServiceUtility_GetServiceNameByPreferredLanguage", kApiFailed, nullptr},
      {"QORM_HWString_Get", kInvalidParameter, nullptr},
      {"QORM_HWString_Size", 0, ""},
      {"QORM_HWString_Destroy", kApiFailed, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    int64_t live_before = LiveObjects("HWString");
    InjectFault(c.failing, kApiFailed, 0, 1);
    Reply reply = ServiceName(handles[2]);
    qortest::sim::ClearFaults();
    if (c.code == 0) {
      ASSERT_TRUE(reply.ok()) << reply.message;
      EXPECT_EQ(c.text, reply.result.get<std::string>());
    } else {
      EXPECT_EQ(c.code, reply.code);
    }
    bool refused = std::string(c.failing) == "QORM_HWString_Destroy";
    EXPECT_EQ(live_before + (refused ? 1 : 0), LiveObjects("HWString"));
  }
  uint64_t calls = CallCount("QORM_IServiceUtility_GetServiceNameByPreferredLanguage");
  // An unknown service data handle answers -22 before GetServiceNameByPreferredLanguage is called.
  EXPECT_EQ(kInvalidParameter, ServiceName(-1).code);
  EXPECT_EQ(calls, CallCount("QORM_IServiceUtility_GetServiceNameByPreferredLanguage"));
}

TEST_F(NavigationTest, StorageFindsByCriteria) {
  ASSERT_EQ(0, qortest::sim::LoadServices(kThreeServices));
  int storage = Create("ServiceStorage_serviceStorageCreate");
  int criteria = CreateCriteria();
  int data = CreateServiceData();
  // The criteria select the service whose id is above 2^53; finding it fills the service data
  // object with that exact id.
  ASSERT_TRUE(Sync("CriteriaHelper_addWhereServiceId",
                   CriteriaArgs(criteria, {{"serviceId", Str("9007199254740993")}}))
                  .ok());
  auto find = [&](int storage_handle, int criteria_handle, int data_handle) {
    return Sync("ServiceStorage_serviceStorageFindService",
                Obj({{"serviceStorageHandle", Num(storage_handle)},
                     {"criteriaHelperHandle", Num(criteria_handle)},
                     {"serviceDataHandle", Num(data_handle)}}));
  };
  Reply found = find(storage, criteria, data);
  ASSERT_TRUE(found.ok()) << found.message;
  EXPECT_EQ("{}", found.result.serialize());
  EXPECT_EQ("9007199254740993", ServiceId(data));

  // Only the storage is required: unknown criteria or service data reach the
  // library as null, and its answer is the reply.
  uint64_t calls = CallCount("QORM_IService_FindService");
  EXPECT_EQ(kInvalidParameter, find(storage, -5, data).code);
  EXPECT_EQ("null", LastArgs("QORM_IService_FindService")[1].serialize());
  EXPECT_EQ(kInvalidParameter, find(storage, criteria, -5).code);
  EXPECT_EQ("null", LastArgs("QORM_IService_FindService")[2].serialize());
  EXPECT_EQ(calls + 2, CallCount("QORM_IService_FindService"));
  EXPECT_EQ(kInvalidParameter, find(-5, criteria, data).code);
  EXPECT_EQ(calls + 2, CallCount("QORM_IService_FindService"));

  InjectFault("QORM_IService_FindService", kApiFailed, 0, 1);
  EXPECT_EQ(kApiFailed, find(storage, criteria, data).code);

  picojson::value destroy = Obj({{"serviceStorageHandle", Num(storage)}});
  EXPECT_TRUE(Sync("ServiceStorage_serviceStorageDestroy", destroy).ok());
  // The first destroy removes the handle, so the second finds nothing and answers -22.
  EXPECT_EQ(kInvalidParameter, Sync("ServiceStorage_serviceStorageDestroy", destroy).code);
}

// Async tasks still queued when their objects are destroyed on the calling
// thread: each answers success or -22, never works on a released object.
TEST_F(NavigationTest, DestroyWhileTasksAreQueued) {
  ASSERT_EQ(0, qortest::sim::LoadServices(kThreeServices));
  int navigation = CreateNavigation();
  int criteria = CreateCriteria();
  int data = CreateServiceData();
  // Even k queue setNextService and odd k queue getServiceList, all on the same criteria and
  // service data objects.
  constexpr int kTasks = 40;
  for (int k = 0; k < kTasks; ++k) {
    picojson::object args{{"serviceNavigationHandle", Num(navigation)},
                          {"criteriaHelperHandle", Num(criteria)},
                          {"serviceDataHandle", Num(data)},
                          {"callbackId", Num(1000 + k)}};
    std::string command = "ServiceNavigation_setNextService";
    if (k % 2 == 1) {
      command = "ServiceNavigation_getServiceList";
      // getServiceList takes no service data handle but needs a TV mode, list type and
      // includeDefaultCurrent.
      args.erase("serviceDataHandle");
      args["tvMode"] = TvMode(kAir, kDvb);
      args["serviceListType"] = Num(0);
      args["includeDefaultCurrent"] = Bool(false);
    }
    picojson::object message{{"cmd", Str(command)}, {"args", picojson::value(args)}};
    // Sent with SendSync instead of Async so the test does not wait for each answer; "{}" is the
    // immediate reply of a queued task.
    ASSERT_EQ("{}", Runtime().SendSync(page_, picojson::value(message).serialize()));
    // Halfway through, both objects are destroyed on the calling thread while earlier tasks may
    // still be queued or running. Later tasks find the handles unknown.
    if (k == kTasks / 2) {
      EXPECT_TRUE(Sync("CriteriaHelper_criteriaHelperDestroy", CriteriaArgs(criteria)).ok());
      EXPECT_TRUE(
          Sync("ServiceData_serviceDataDestroy", Obj({{"serviceDataHandle", Num(data)}})).ok());
    }
  }
  // Waits for all forty posts before reading them.
  ASSERT_TRUE(Runtime().WaitForMessages(page_, kTasks));
  std::set<double> ids;
  for (const std::string& text : Runtime().TakeMessages(page_)) {
    Reply reply = ToReply(qortest::ParseObject(text));
    // Every answer is either success or -22, never another library code.
    EXPECT_TRUE(reply.ok() || reply.code == kInvalidParameter) << text;
    ids.insert(qortest::ParseObject(text)["callbackId"].get<double>());
  }
  // Forty distinct callback ids over forty messages: each queued task answered exactly once.
  EXPECT_EQ(static_cast<size_t>(kTasks), ids.size());
}

}  // namespace
}  // namespace channels
