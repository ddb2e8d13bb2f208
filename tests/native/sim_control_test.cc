// The control interface of the simulated TV service: injected faults, call
// counts, last-call records, live objects, error names and reset.
#include <gtest/gtest.h>
#include <picojson.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/sim_support.h"

namespace simtest {
namespace {

// Tests the simulator's control interface by driving ordinary client calls and then reading back
// what the simulator recorded. Faults are armed per function name with a code, a number of calls
// to let pass and a number of calls to fail (-1 meaning every call). The simulator also keeps a
// call count and a JSON record of the last call's arguments for each function. It counts live
// objects per family, maps error codes to static names, and resets through QORSim_Reset. Several
// tests compare against a baseline taken first, because the fixture may already hold objects.
class ControlTest : public SimTest {};

TEST_F(ControlTest, FaultsLetSkipCallsPassThenFailTimesCalls) {
  String s(QORM_HString_Create());
  // Skip 2, fail 2: calls k=0 and k=1 succeed, k=2 and k=3 return -5, and k=4 succeeds again,
  // because the fault is spent after its two failures.
  QORSim_InjectFault("QORM_HString_Set", -5, 2, 2);
  std::vector<QORM_EError> codes;
  for (int k = 0; k < 5; ++k) codes.push_back(QORM_HString_Set(s.get(), std::to_string(k).c_str()));
  EXPECT_EQ((std::vector<QORM_EError>{0, 0, -5, -5, 0}), codes);
  // k=4 was the last call to succeed, so its "4" is the stored text.
  EXPECT_STREQ("4", QORM_HString_Get(s.get()));  // the failed calls changed nothing

  // A count of -1 fails every call until the faults are cleared, as the 20 calls below show.
  QORSim_InjectFault("QORM_HString_Set", QORM_ERROR_IPC_FAILED, 0, -1);
  for (int k = 0; k < 20; ++k) EXPECT_EQ(QORM_ERROR_IPC_FAILED, QORM_HString_Set(s.get(), "x"));
  QORSim_ClearFaults();
  EXPECT_EQ(0, QORM_HString_Set(s.get(), "y"));
  // A failure count of 0 arms nothing, so the call after it succeeds.
  QORSim_InjectFault("QORM_HString_Set", -5, 0, 0);  // no failing call at all
  EXPECT_EQ(0, QORM_HString_Set(s.get(), "z"));
  // Faults of one function leave the others alone.
  QORSim_InjectFault("QORM_HString_Size", 0, 0, -1);
  EXPECT_EQ(0, QORM_HString_Set(s.get(), "ok"));
  // The Size fault carries code 0, yet the call still fails; a failing call that returns a size
  // answers 0 even though the string holds "ok".
  EXPECT_EQ(0u, QORM_HString_Size(s.get()));
  EXPECT_STREQ("ok", QORM_HString_Get(s.get()));
}

TEST_F(ControlTest, AFailingCallAnswersByItsReturnTypeAndWritesNothing) {
  Data sd(QORM_HServiceData_Create());
  ASSERT_EQ(0, QORM_HServiceData_SetInt(sd.get(), tag::kFavoriteId, 4));
  // Baseline for checking that a failed Create allocates no object.
  const int64_t data_before = QORSim_LiveObjects("HServiceData");
  const char* functions[] = {"QORM_HServiceData_Create", "QORM_HServiceData_GetInt",
                             "QORM_HString_Get",         "QORM_HObjectVector_Size",
                             "QORM_EError_ToString",     "QORM_HServiceData_Destroy"};
  // Each fault skips nothing and fails once, so only the first call of each function below fails.
  for (const char* fn : functions) QORSim_InjectFault(fn, QORM_ERROR_API_FAILED, 0, 1);

  EXPECT_EQ(nullptr, QORM_HServiceData_Create());
  // The count is unchanged, so the failed Create allocated no object.
  EXPECT_EQ(data_before, QORSim_LiveObjects("HServiceData"));
  int32_t value = -1;
  EXPECT_EQ(QORM_ERROR_API_FAILED, QORM_HServiceData_GetInt(sd.get(), tag::kFavoriteId, &value));
  // The failing Get left its out-parameter untouched.
  EXPECT_EQ(-1, value);
  String s(QORM_HString_Create());
  ASSERT_EQ(0, QORM_HString_Set(s.get(), "text"));
  EXPECT_EQ(nullptr, QORM_HString_Get(s.get()));
  Vector v(QORM_HObjectVector_Create());
  // The new vector would report 0 anyway, so this only shows that the failing Size call returns 0
  // rather than an error code.
  EXPECT_EQ(0u, QORM_HObjectVector_Size(v.get()));
  EXPECT_EQ(nullptr, QORM_EError_ToString(0));
  QORM_HServiceData kept = sd.get();
  // A failing Destroy returns the injected code and leaves the object in place, as the next read
  // proves.
  EXPECT_EQ(QORM_ERROR_API_FAILED, QORM_HServiceData_Destroy(kept));  // refused: still alive
  EXPECT_EQ(0, QORM_HServiceData_GetInt(kept, tag::kFavoriteId, &value));
  EXPECT_EQ(4, value);
  // Each fault was for one call.
  EXPECT_STREQ("text", QORM_HString_Get(s.get()));
  EXPECT_STREQ("QORM_ERROR_NONE", QORM_EError_ToString(0));
}

TEST_F(ControlTest, UnknownFunctionNamesAreHarmless) {
  // Faults on unknown or null names are ignored without error.
  QORSim_InjectFault("QORM_NoSuchFunction", -1, 0, -1);
  QORSim_InjectFault(nullptr, -1, 0, -1);
  EXPECT_EQ(0u, QORSim_CallCount("QORM_NoSuchFunction"));
  EXPECT_EQ(0u, QORSim_CallCount(nullptr));
  // Records are kept under full function names, so a name without the QORM_ prefix finds nothing.
  EXPECT_EQ(nullptr, QORSim_LastCall("HString_Set"));
  // An unknown or null family answers -1 rather than 0, which keeps it apart from a known family
  // with no live objects.
  EXPECT_EQ(-1, QORSim_LiveObjects("Nothing"));
  EXPECT_EQ(-1, QORSim_LiveObjects(nullptr));
}

TEST_F(ControlTest, CallsAreCountedFromEveryThread) {
  EXPECT_EQ(0u, QORSim_CallCount("QORM_HString_Set"));
  EXPECT_EQ(nullptr, QORSim_LastCall("QORM_HString_Set"));
  // 4 threads × 500 calls = 2000 calls; the first 100 pass and the next 50 fail. Exactly 50
  // failures follow only if the pass and fail counters are shared by all threads.
  QORSim_InjectFault("QORM_HString_Set", -5, 100, 50);
  const int kThreads = 4, kCalls = 500;
  std::vector<std::thread> threads;
  std::atomic<int> failed{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      String s(QORM_HString_Create());
      for (int k = 0; k < kCalls; ++k) {
        if (QORM_HString_Set(s.get(), "t") != 0) ++failed;
      }
    });
  }
  for (auto& t : threads) t.join();
  // Every thread's calls reach the same per-function count: 4 × 500 = 2000.
  EXPECT_EQ(static_cast<uint64_t>(kThreads * kCalls), QORSim_CallCount("QORM_HString_Set"));
  EXPECT_EQ(50, failed.load());  // failed calls are counted too
  QORSim_Reset();
  // Reset zeroes the counts and drops the last-call records.
  EXPECT_EQ(0u, QORSim_CallCount("QORM_HString_Set"));
  EXPECT_EQ(nullptr, QORSim_LastCall("QORM_HString_Set"));
}

// The name under which the recorder shows an object: the first argument of
// a call that takes only the object.
std::string Name(const char* function) {
  picojson::value call;
  // Parse errors come back as a non-empty string, so an empty result means the record was valid
  // JSON.
  EXPECT_TRUE(picojson::parse(call, QORSim_LastCall(function)).empty());
  // Takes element 0 of the argument array, where the object handle sits for the calls used here.
  return call.get<picojson::array>().at(0).get<std::string>();
}

// One client object of every family, released together.
struct OneOfEach {
  String s{QORM_HString_Create()};
  WString w{QORM_HWString_Create()};
  Vector v{QORM_HObjectVector_Create()};
  Data d{QORM_HServiceData_Create()};
  Criteria c{QORM_HCriteriaHelper_Create()};
  Navigation n{QORM_IServiceNavigation_Create(kMain)};
  Storage st{QORM_IService_Create()};
  AV av{QORM_IAVControl_Create(kMain)};
  Video vc{QORM_IVideoControl_Create(kMain)};
  Lock lc{QORM_ILockControl_Create(kMain)};
  Source sc{QORM_ISourceControl_Create(kMain)};
  Subscriber sub{QORM_ISignalSubscriber_Create()};
};

TEST_F(ControlTest, LastCallsRecordArgumentsInTheirDocumentedShapes) {
  OneOfEach all;
  QORM_HString_Size(all.s.get());
  QORM_HWString_Size(all.w.get());
  QORM_HObjectVector_Size(all.v.get());
  QORM_HServiceData_GetServiceId(all.d.get(), nullptr);
  QORM_HCriteriaHelper_GroupBy(all.c.get(), 0);
  QORM_IServiceNavigation_GetTvMode(all.n.get(), nullptr);
  QORM_IService_FindService(all.st.get(), nullptr, nullptr);
  QORM_IAVControl_StartExclusiveAVSession(all.av.get());
  QORM_IVideoControl_SetDefaultSize(all.vc.get());
  QORM_ILockControl_TemporaryServiceUnmute(all.lc.get());
  QORM_ISignalSubscriber_Destroy(nullptr);
  const std::map<std::string, std::string> names = {
      {"{s}", Name("QORM_HString_Size")},
      {"{w}", Name("QORM_HWString_Size")},
      {"{v}", Name("QORM_HObjectVector_Size")},
      {"{d}", Name("QORM_HServiceData_GetServiceId")},
      {"{c}", Name("QORM_HCriteriaHelper_GroupBy")},
      {"{n}", Name("QORM_IServiceNavigation_GetTvMode")},
      {"{st}", Name("QORM_IService_FindService")},
      {"{av}", Name("QORM_IAVControl_StartExclusiveAVSession")},
      {"{vc}", Name("QORM_IVideoControl_SetDefaultSize")},
      {"{lc}", Name("QORM_ILockControl_TemporaryServiceUnmute")},
  };
  // rfind with position 0 tests for a prefix: the name must start with the family name and "#".
  EXPECT_EQ(0u, names.at("{s}").rfind("HString#", 0));
  EXPECT_EQ(0u, names.at("{lc}").rfind("ILockControl#", 0));
  {
    // Serials count per family.
    String next(QORM_HString_Create());
    QORM_HString_Size(next.get());
    // substr(8) skips "HString#"; if mine is "HString#12", the next string must show as
    // "HString#13".
    const std::string mine = names.at("{s}");
    EXPECT_EQ("HString#" + std::to_string(std::stoull(mine.substr(8)) + 1),
              Name("QORM_HString_Size"));
  }
  // A destroyed handle, used below to show how the recorder names an object that no longer exists:
  // "HServiceData#0".
  QORM_HServiceData dead = QORM_HServiceData_Create();
  ASSERT_EQ(0, QORM_HServiceData_Destroy(dead));
  SignalLog log;
  // Adding, removing and adding again leaves the latest argument records for both functions. The
  // cases below with empty calls only read those records: the removal's callback shows as
  // "callback", and the second add's null callback and context show as null.
  QORM_ISignalSubscriber_Add_ReceivedSignal_Cb(all.sub.get(), 60, kMain, &SignalLog::Callback,
                                               &log);
  QORM_ISignalSubscriber_Remove_ReceivedSignal_Cb(all.sub.get(), 60, kMain, &SignalLog::Callback);
  QORM_ISignalSubscriber_Add_ReceivedSignal_Cb(all.sub.get(), 61, kPip, nullptr, nullptr);
  const std::string sub_name = Name("QORM_ISignalSubscriber_Add_ReceivedSignal_Cb");

  struct Case {
    const char* function;
    std::function<void()> call;
    std::string expected;
  };
  // Wide strings are recorded as arrays of code units: A, é and ✓ become 65, 233 and 10003.
  const auto units = Wide(u"Aé✓");
  // The largest unsigned 64-bit value. In the expectations, 64-bit values appear as decimal
  // strings, even 1, while 32-bit and narrower values such as 65535 and 4294967295 stay plain
  // numbers.
  const unsigned long long values[] = {1, 18446744073709551615ull};
  // Each case makes one call, then compares the function's last-call record with the expected JSON
  // after the placeholders are filled in. Null pointers show as null, and screens show as objects
  // with profileType and screenId.
  const Case cases[] = {
      {"QORM_HString_Set", [&] { QORM_HString_Set(all.s.get(), "h\xc3\xa9 \"q\""); },
       R"(["{s}","hé \"q\""])"},
      {"QORM_HString_Set", [&] { QORM_HString_Set(all.s.get(), nullptr); }, R"(["{s}",null])"},
      {"QORM_HWString_Set", [&] { QORM_HWString_Set(all.w.get(), units.data()); },
       R"(["{w}",[65,233,10003]])"},
      {"QORM_HObjectVector_Get", [&] { QORM_HObjectVector_Get(all.v.get(), 3); }, R"(["{v}",3])"},
      {"QORM_HServiceData_SetULLongVector",
       [&] { QORM_HServiceData_SetULLongVector(all.d.get(), 65, values, 2); },
       R"(["{d}",65,["1","18446744073709551615"],2])"},
      {"QORM_HServiceData_SetServiceId",
       [&] { QORM_HServiceData_SetServiceId(all.d.get(), kSat1); },
       R"(["{d}","1152921504606846977"])"},
      {"QORM_HServiceData_SetInt", [&] { QORM_HServiceData_SetInt(all.d.get(), 1, -5); },
       R"(["{d}",1,-5])"},
      {"QORM_HServiceData_SetBool", [&] { QORM_HServiceData_SetBool(all.d.get(), 9, true); },
       R"(["{d}",9,true])"},
      {"QORM_HServiceData_SetUShort", [&] { QORM_HServiceData_SetUShort(all.d.get(), 2, 65535); },
       R"(["{d}",2,65535])"},
      {"QORM_HServiceData_GetString",
       [&] { QORM_HServiceData_GetString(nullptr, 68, all.s.get()); }, R"([null,68,"{s}"])"},
      {"QORM_HServiceData_Destroy", [&] { QORM_HServiceData_Destroy(dead); },
       R"(["HServiceData#0"])"},
      {"QORM_HCriteriaHelper_Add_WhereInt",
       [&] { QORM_HCriteriaHelper_Add_WhereInt(all.c.get(), 1, -7); }, R"(["{c}",1,-7])"},
      {"QORM_HCriteriaHelper_Add_WhereULongLong",
       [&] { QORM_HCriteriaHelper_Add_WhereULongLong(all.c.get(), 65, 18446744073709551615ull); },
       R"(["{c}",65,"18446744073709551615"])"},
      {"QORM_HCriteriaHelper_Add_WhereServiceId",
       [&] { QORM_HCriteriaHelper_Add_WhereServiceId(all.c.get(), kCable1); },
       R"(["{c}","9007199254740993"])"},
      {"QORM_HCriteriaHelper_OrderBy", [&] { QORM_HCriteriaHelper_OrderBy(all.c.get(), 16, 1); },
       R"(["{c}",16,1])"},
      {"QORM_NavigationCriteria_GetDirectTuningCriteria",
       [&] { QORM_NavigationCriteria_GetDirectTuningCriteria(0, 7, 65535, all.c.get()); },
       R"([0,7,65535,"{c}"])"},
      {"QORM_NavigationCriteria_GetDefaultSubCriteria",
       [&] { QORM_NavigationCriteria_GetDefaultSubCriteria(8, 1ull << 60, all.c.get()); },
       R"([8,"1152921504606846976","{c}"])"},
      {"QORM_IServiceNavigation_Create",
       [&] { QORM_IServiceNavigation_Destroy(QORM_IServiceNavigation_Create(kPip)); },
       R"([{"profileType":101,"screenId":0}])"},
      {"QORM_IServiceNavigation_GetServiceList",
       [&] {
         QORM_IServiceNavigation_GetServiceList(all.n.get(), all.c.get(), kAirDvb, 1, true,
                                                all.v.get());
         TakeIds(all.v.get());
       },
       R"(["{n}","{c}",{"antennaMode":0,"serviceMode":1},1,true,"{v}"])"},
      {"QORM_IServiceNavigation_GetNextServiceInfo",
       [&] {
         // 1ull << 63 is recorded as "9223372036854775808", above the signed 64-bit range.
         QORM_IServiceNavigation_GetNextServiceInfo(all.n.get(), all.c.get(), kAuto, 1ull << 63,
                                                    all.d.get());
       },
       R"(["{n}","{c}",{"antennaMode":-2,"serviceMode":-2},"9223372036854775808","{d}"])"},
      {"QORM_IServiceNavigation_SetService",
       [&] { QORM_IServiceNavigation_SetService(all.n.get(), 3, 1, false, all.s.get()); },
       R"(["{n}","3",1,false,"{s}"])"},
      {"QORM_IServiceNavigation_SetService",
       [&] { QORM_IServiceNavigation_SetService(all.n.get(), 3, 2, true, nullptr); },
       R"(["{n}","3",2,true,null])"},
      {"QORM_IService_FindService",
       [&] { QORM_IService_FindService(all.st.get(), all.c.get(), all.d.get()); },
       R"(["{st}","{c}","{d}"])"},
      {"QORM_IServiceUtility_GetServiceNameByPreferredLanguage",
       [&] { QORM_IServiceUtility_GetServiceNameByPreferredLanguage(all.d.get(), 0, all.w.get()); },
       R"(["{d}",0,"{w}"])"},
      {"QORM_IAVControl_MuteVideo", [&] { QORM_IAVControl_MuteVideo(all.av.get(), 3, true); },
       R"(["{av}",3,true])"},
      {"QORM_IVideoControl_SetWindowId",
       [&] { QORM_IVideoControl_SetWindowId(all.vc.get(), 4294967295u); },
       R"(["{vc}",4294967295])"},
      {"QORM_ILockControl_SetTemporaryServiceChildUnlockStatus",
       [&] { QORM_ILockControl_SetTemporaryServiceChildUnlockStatus(all.lc.get(), 1); },
       R"(["{lc}",1])"},
      {"QORM_ILockControl_SetTemporaryRatingUnlockLevel",
       [&] { QORM_ILockControl_SetTemporaryRatingUnlockLevel(all.lc.get(), 18); },
       R"(["{lc}",18])"},
      {"QORM_ISignalSubscriber_Remove_ReceivedSignal_Cb", [] {},
       "[\"" + sub_name + R"(",60,{"profileType":1,"screenId":0},"callback"])"},
      {"QORM_ISignalSubscriber_Add_ReceivedSignal_Cb", [] {},
       "[\"" + sub_name + R"(",61,{"profileType":101,"screenId":0},null,null])"},
      {"QORM_EError_ToString", [] { QORM_EError_ToString(-120); }, "[-120]"},
  };
  // The cases run in order, so two cases of one function each check their own call before the next
  // overwrites the record.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    c.call();
    std::string expected = c.expected;
    // The braces keep "{s}" from matching inside "{st}", so the placeholders never replace one
    // another's text.
    for (const auto& [placeholder, name] : names) {
      // Replaces every occurrence; this ends because no real name contains a braced placeholder.
      for (size_t at; (at = expected.find(placeholder)) != std::string::npos;) {
        expected.replace(at, placeholder.size(), name);
      }
    }
    const char* recorded = QORSim_LastCall(c.function);
    // ASSERT rather than EXPECT, so a missing record stops the test before a null pointer reaches
    // the string compare.
    ASSERT_NE(nullptr, recorded);
    EXPECT_EQ(expected, recorded);
  }
}

TEST_F(ControlTest, LiveObjectsCountEveryFamilyBackToZero) {
  // The family list comes from the QOR_SIM_FAMILIES macro, so a family added there is checked here
  // as well.
  const char* families[] = {QOR_SIM_FAMILIES};
  std::map<std::string, int64_t> before;
  for (const char* f : families) before[f] = QORSim_LiveObjects(f);
  {
    OneOfEach all;
    for (const char* f : families) {
      SCOPED_TRACE(f);
      // OneOfEach must raise each family in the list by exactly one.
      EXPECT_EQ(before[f] + 1, QORSim_LiveObjects(f));
    }
    // A list hands out one service data object per service; destroying the
    // vector leaves them to whoever took them.
    ASSERT_EQ(0, QORM_IServiceNavigation_GetServiceList(all.n.get(), all.c.get(), kAirDvb, 2, false,
                                                        all.v.get()));
    // The service data objects counted are d itself plus the six services that the list handed
    // out.
    const int64_t with_list = before["HServiceData"] + 1 + 6;  // d and six air DVB services
    EXPECT_EQ(with_list, QORSim_LiveObjects("HServiceData"));
    std::vector<QORM_HServiceData> elements;
    // The element handles are copied out first, because the vector is destroyed below and these
    // handles are then the only way to release the elements.
    for (uint32_t k = 0; k < QORM_HObjectVector_Size(all.v.get()); ++k) {
      elements.push_back(static_cast<QORM_HServiceData>(QORM_HObjectVector_Get(all.v.get(), k)));
    }
    // Resetting the wrapper destroys the vector, but the elements it held stay alive.
    all.v.reset();
    EXPECT_EQ(before["HObjectVector"], QORSim_LiveObjects("HObjectVector"));
    EXPECT_EQ(with_list, QORSim_LiveObjects("HServiceData"));
    for (QORM_HServiceData e : elements) EXPECT_EQ(0, QORM_HServiceData_Destroy(e));
    // Twice, or through another family's destroy, is refused without harm.
    EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER, QORM_HServiceData_Destroy(elements[0]));
    EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER,
              QORM_HServiceData_Destroy(reinterpret_cast<QORM_HServiceData>(all.s.get())));
    EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER, QORM_HString_Destroy(nullptr));
  }
  // Leaving the scope released all the wrappers, so each family is back at its baseline.
  for (const char* f : families) {
    SCOPED_TRACE(f);
    EXPECT_EQ(before[f], QORSim_LiveObjects(f));
  }
}

TEST_F(ControlTest, EveryErrorCodeHasAStaticName) {
  // Codes with no name of their own, such as 5 and INT32_MIN, map to "QORM_ERROR_UNKNOWN" and
  // never to null.
  const std::pair<QORM_EError, const char*> names[] = {
      {0, "QORM_ERROR_NONE"},
      {-1, "QORM_ERROR_NOT_PERMITTED"},
      {-12, "QORM_ERROR_OUT_OF_MEMORY"},
      {-22, "QORM_ERROR_INVALID_PARAMETER"},
      {-61, "QORM_ERROR_NO_DATA_AVAILABLE"},
      {-120, "QORM_ERROR_NO_DATA"},
      {static_cast<int32_t>(0xC0000002), "QORM_ERROR_NOT_SUPPORTED"},
      {static_cast<int32_t>(0xFCF10000), "QORM_ERROR_API_FAILED"},
      {static_cast<int32_t>(0xFCF10001), "QORM_ERROR_IPC_FAILED"},
      {5, "QORM_ERROR_UNKNOWN"},
      {INT32_MIN, "QORM_ERROR_UNKNOWN"},
  };
  for (const auto& [code, name] : names) {
    const char* text = QORM_EError_ToString(code);
    // ASSERT rather than EXPECT, so a null name stops the test before EXPECT_STREQ and the pointer
    // check run.
    ASSERT_NE(nullptr, text);
    EXPECT_STREQ(name, text);
    EXPECT_EQ(text, QORM_EError_ToString(code));  // static: the same text every time
  }
}

TEST_F(ControlTest, ResetRestoresDefaultsAndKeepsObjects) {
  Navigation n(QORM_IServiceNavigation_Create(kMain));
  Criteria c(QORM_HCriteriaHelper_Create());
  // This criteria filters on service 3, which SetService selects next and the default line-up does
  // not contain.
  QORM_HCriteriaHelper_Add_WhereServiceId(c.get(), 3);
  ASSERT_EQ(0, QORM_IServiceNavigation_SetService(n.get(), 3, 1, true, nullptr));
  // The state change alters tvMode and adds a pipeline "7/7", so the checks after Reset can see
  // both undone.
  ASSERT_EQ(0, QORSim_SetState(R"({"tvMode":{"antennaMode":1},"pipelines":{"7/7":{}}})"));
  QORSim_InjectFault("QORM_HCriteriaHelper_Fetch", -5, 0, -1);
  const int64_t live = QORSim_LiveObjects("HCriteriaHelper");

  QORSim_Reset();
  EXPECT_EQ(0u, QORSim_CallCount("QORM_IServiceNavigation_SetService"));
  EXPECT_EQ(nullptr, QORSim_LastCall("QORM_IServiceNavigation_SetService"));
  // The always-failing Fetch fault is gone, and the old criteria handle still works.
  EXPECT_EQ(0, QORM_HCriteriaHelper_Fetch(c.get(), tag::kLcn));  // fault cleared, object valid
  // Reset leaves the live objects alone, so the count is unchanged.
  EXPECT_EQ(live, QORSim_LiveObjects("HCriteriaHelper"));
  picojson::value state;
  ASSERT_TRUE(picojson::parse(state, QORSim_State()).empty());
  EXPECT_EQ(R"({"antennaMode":0,"serviceMode":1})", state.get("tvMode").serialize());
  EXPECT_FALSE(state.get("pipelines").contains("7/7"));
  // The service chosen by SetService before the reset is gone: the pipeline's currentServiceId is
  // null.
  EXPECT_TRUE(state.get("pipelines").get("1/0").get("currentServiceId").is<picojson::null>());
  // The default line-up is back: the fixture's service 3 is not in it.
  Storage st(QORM_IService_Create());
  Data d(QORM_HServiceData_Create());
  // The old criteria still asks for service 3, which the restored line-up lacks, so the lookup
  // answers QORM_ERROR_NO_DATA.
  EXPECT_EQ(QORM_ERROR_NO_DATA, QORM_IService_FindService(st.get(), c.get(), d.get()));
  Criteria any(QORM_HCriteriaHelper_Create());
  // An empty criteria matches, which shows the restored line-up is not empty.
  EXPECT_EQ(0, QORM_IService_FindService(st.get(), any.get(), d.get()));
}

}  // namespace
}  // namespace simtest
