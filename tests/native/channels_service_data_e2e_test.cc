// Service data through the loaded product: every getter and setter with the
// value it answers, 64-bit ids, 16-bit cuts, vectors, wide text, unknown
// handles, and the temporary text objects on every path.
#include <qor_api.h>

#include <string>
#include <vector>

#include "channels_e2e.h"

namespace channels {
namespace {

using qortest::sim::CallCount;
using qortest::sim::InjectFault;
using qortest::sim::LastCall;
using qortest::sim::LiveObjects;

// Fixture: each test gets a fresh service-data object from CreateServiceData in SetUp, so tests
// never share stored tags. handle_ holds the number that commands take as serviceDataHandle.
class ServiceDataTest : public ChannelsTest {
 protected:
  void SetUp() override {
    ChannelsTest::SetUp();
    handle_ = CreateServiceData();
  }

  // TagArgs builds the argument object every getter takes: the fixture handle plus a numeric tag.
  // SetArgs adds one value argument whose key varies by command ("value", "text", "wstring",
  // "vector"), which is why the key is a parameter.
  picojson::value TagArgs(double tag) {
    return Obj({{"serviceDataHandle", Num(handle_)}, {"tag", Num(tag)}});
  }
  picojson::value SetArgs(double tag, const std::string& name, picojson::value value) {
    picojson::value args = TagArgs(tag);
    // get<picojson::object>() returns a reference into args, so this assignment edits args in
    // place. That works because TagArgs always builds an object.
    args.get<picojson::object>()[name] = std::move(value);
    return args;
  }

  // Stays zero until SetUp runs; the unknown-handle test also uses 0 as an unregistered handle.
  int handle_ = 0;
};

// One setter/getter round: the value written, what the setter answers, and
// what the getter then reads back.
struct RoundTrip {
  const char* name;
  const char* setter;
  const char* getter;
  double tag;
  // The key under which SetArgs places the value for this setter.
  const char* value_name;
  picojson::value value;
  picojson::value set_answer;
  picojson::value read_back;
};

TEST_F(ServiceDataTest, SettersAnswerAndGettersReadBack) {
  // Setters answer differently by type: SetBool echoes the value written, SetString and SetWString
  // answer true, and the int, ushort and vector setters answer an empty object. For the ushort
  // cuts, 70000 - 65536 = 4464 and -1 wraps to 65535, so the getter reads back the cut value
  // rather than the one sent.
  const std::vector<RoundTrip> rounds = {
      {"bool true", "SetBool", "GetBool", kTagDigital, "value", Bool(true), Bool(true), Bool(true)},
      {"bool false", "SetBool", "GetBool", kTagDigital, "value", Bool(false), Bool(false),
       Bool(false)},
      {"int", "SetInt", "GetInt", kTagFrequency, "value", Num(-474000), EmptyObject(),
       Num(-474000)},
      {"ushort", "SetUShort", "GetUShort", kTagChannelNumber, "value", Num(65535), EmptyObject(),
       Num(65535)},
      {"ushort cut 70000", "SetUShort", "GetUShort", kTagChannelNumber, "value", Num(70000),
       EmptyObject(), Num(4464)},
      {"ushort cut -1", "SetUShort", "GetUShort", kTagChannelNumber, "value", Num(-1),
       EmptyObject(), Num(65535)},
      {"string", "SetString", "GetString", kTagProviderId, "text", Str("prov-\xC3\xA9"), Bool(true),
       Str("prov-\xC3\xA9")},
      {"empty string", "SetString", "GetString", kTagProviderId, "text", Str(""), Bool(true),
       Str("")},
      {"wide string", "SetWString", "GetWString", kTagServiceName, "wstring",
       Str("Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"), Bool(true),
       Str("Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC")},
      // Beyond the first plane the text travels as surrogate pairs and must
      // come back whole.
      {"wide string, emoji", "SetWString", "GetWString", kTagServiceName, "wstring",
       Str("a\xF0\x9F\x98\x80"
           "b"),
       Bool(true),
       Str("a\xF0\x9F\x98\x80"
           "b")},
      {"wide string, several planes", "SetWString", "GetWString", kTagServiceName, "wstring",
       Str("\xF0\x90\x80\x80|\xF0\xA0\x80\x8B|\xEF\xBF\xBD|\xF3\xA0\x80\x81|"
           "\xF4\x8F\xBF\xBF"),
       Bool(true),
       Str("\xF0\x90\x80\x80|\xF0\xA0\x80\x8B|\xEF\xBF\xBD|\xF3\xA0\x80\x81|"
           "\xF4\x8F\xBF\xBF")},
      {"vector", "SetULLongVector", "GetULLongVector", kTagBouquetId, "vector",
       StrArray({"1", "18446744073709551615", "9007199254740993"}), EmptyObject(),
       StrArray({"1", "18446744073709551615", "9007199254740993"})},
      {"empty vector", "SetULLongVector", "GetULLongVector", kTagBouquetId, "vector", StrArray({}),
       EmptyObject(), StrArray({})},
  };
  // Each round sets and then gets the same tag on the shared handle. Later rounds on a repeated
  // tag overwrite earlier ones; for example, "empty string" replaces "string".
  for (const RoundTrip& round : rounds) {
    SCOPED_TRACE(round.name);
    Reply set = Sync(std::string("ServiceData_serviceData") + round.setter,
                     SetArgs(round.tag, round.value_name, round.value));
    ASSERT_TRUE(set.ok()) << set.message;
    // Both sides are compared as serialized text, so a type difference such as true versus {}
    // shows as a mismatch.
    EXPECT_EQ(round.set_answer.serialize(), set.result.serialize());
    Reply get = Sync(std::string("ServiceData_serviceData") + round.getter, TagArgs(round.tag));
    ASSERT_TRUE(get.ok()) << get.message;
    EXPECT_EQ(round.read_back.serialize(), get.result.serialize());
  }
}

TEST_F(ServiceDataTest, UShortCutReachesTheLibrary) {
  ASSERT_TRUE(
      Sync("ServiceData_serviceDataSetUShort", SetArgs(kTagChannelNumber, "value", Num(70000)))
          .ok());
  // LastCall returns the arguments of the most recent library call as JSON text. Element 2 is the
  // value argument, which shows the cut to 4464 happens before the library sees the value and not
  // only in the reply.
  picojson::value call = qortest::ParseJson(LastCall("QORM_HServiceData_SetUShort"));
  ASSERT_TRUE(call.is<picojson::array>());
  ASSERT_EQ(3u, call.get<picojson::array>().size());
  EXPECT_EQ(4464, call.get<picojson::array>()[2].get<double>());
}

TEST_F(ServiceDataTest, ServiceIdsKeepAll64Bits) {
  // Ids travel as JSON strings and are compared as strings, so any loss from passing through a
  // double would show as a different digit string. 0 covers the lower end, and
  // 18446744073709551615 is the largest unsigned 64-bit value.
  for (const char* id : {"9007199254740993", "18446744073709551615", "0"}) {
    SCOPED_TRACE(id);
    Reply set = Sync("ServiceData_serviceDataSetServiceId",
                     Obj({{"serviceDataHandle", Num(handle_)}, {"serviceId", Str(id)}}));
    ASSERT_TRUE(set.ok()) << set.message;
    // SetServiceId answers an empty object, not the id it stored.
    EXPECT_EQ("{}", set.result.serialize());
    Reply get =
        Sync("ServiceData_serviceDataGetServiceId", Obj({{"serviceDataHandle", Num(handle_)}}));
    ASSERT_TRUE(get.ok()) << get.message;
    ASSERT_TRUE(get.result.is<std::string>());
    EXPECT_EQ(id, get.result.get<std::string>());
  }
}

// A number where a string id is expected is rejected during argument checking, before any library
// call; CallCount confirms this.
TEST_F(ServiceDataTest, ServiceIdAsNumberIsAnArgumentError) {
  Reply reply = Sync("ServiceData_serviceDataSetServiceId",
                     Obj({{"serviceDataHandle", Num(handle_)}, {"serviceId", Num(5)}}));
  EXPECT_EQ(kInvalidParameter, reply.code);
  EXPECT_EQ("serviceId is unexpected type!", reply.message);
  EXPECT_EQ(0u, CallCount("QORM_HServiceData_SetServiceId"));
}

TEST_F(ServiceDataTest, MalformedWideTextIsInvalidAndWritesNothing) {
  // Counts are taken before the call and compared afterwards, rather than expected to be zero,
  // because SetUp and earlier steps have already made calls and objects.
  uint64_t sets_before = CallCount("QORM_HServiceData_SetWString");
  int64_t live_before = LiveObjects("HWString");
  Reply reply = Sync("ServiceData_serviceDataSetWString",
                     SetArgs(kTagServiceName, "wstring", Str("bad \xED\xA0\x80 surrogate")));
  EXPECT_EQ(kInvalidParameter, reply.code);
  EXPECT_EQ(sets_before, CallCount("QORM_HServiceData_SetWString"));
  // Equal live counts show that no HWString temporary outlived the rejected command.
  EXPECT_EQ(live_before, LiveObjects("HWString"));
}

// The fresh object from SetUp has no service name set, so the getter fails. The test requires only
// some nonzero code, whatever the library returns, and that the temporary wide string is still
// released.
TEST_F(ServiceDataTest, ReadingAnUnsetTagPassesTheLibraryCodeThrough) {
  int64_t live_before = LiveObjects("HWString");
  Reply reply = Sync("ServiceData_serviceDataGetWString", TagArgs(kTagServiceName));
  EXPECT_FALSE(reply.ok());
  EXPECT_NE(0, reply.code);
  EXPECT_EQ(live_before, LiveObjects("HWString"));
}

// Every command on a handle that is not registered answers -22 without
// calling the library.
struct UnknownHandleCase {
  const char* command;
  const char* client_function;
  const char* value_name;  // nullptr: no value argument
  picojson::value value;
};

// Each command is tried on four unregistered handles: one just destroyed, 0, -1, and one far past
// the fixture's handle. On each, the command must answer kInvalidParameter without calling its
// client function.
TEST_F(ServiceDataTest, UnregisteredHandlesCallNothing) {
  const std::vector<UnknownHandleCase> cases = {
      {"GetBool", "QORM_HServiceData_GetBool", nullptr, {}},
      {"SetBool", "QORM_HServiceData_SetBool", "value", Bool(true)},
      {"GetInt", "QORM_HServiceData_GetInt", nullptr, {}},
      {"SetInt", "QORM_HServiceData_SetInt", "value", Num(1)},
      {"GetUShort", "QORM_HServiceData_GetUShort", nullptr, {}},
      {"SetUShort", "QORM_HServiceData_SetUShort", "value", Num(1)},
      {"GetString", "QORM_HServiceData_GetString", nullptr, {}},
      {"SetString", "QORM_HServiceData_SetString", "text", Str("x")},
      {"GetWString", "QORM_HServiceData_GetWString", nullptr, {}},
      {"SetWString", "QORM_HServiceData_SetWString", "wstring", Str("x")},
      {"GetULLongVector", "QORM_HServiceData_GetULLongVector", nullptr, {}},
      {"SetULLongVector", "QORM_HServiceData_SetULLongVector", "vector", StrArray({"1"})},
      {"GetServiceId", "QORM_HServiceData_GetServiceId", nullptr, {}},
      {"SetServiceId", "QORM_HServiceData_SetServiceId", "serviceId", Str("1")},
      {"Destroy", "QORM_HServiceData_Destroy", nullptr, {}},
  };
  // Snapshots of the live text objects are taken before the loop so that the end of the test can
  // prove none leaked.
  int64_t strings_before = LiveObjects("HString");
  int64_t wide_strings_before = LiveObjects("HWString");
  // A second object is created and destroyed so that one case is a handle that was valid once.
  int destroyed = CreateServiceData();
  ASSERT_TRUE(
      Sync("ServiceData_serviceDataDestroy", Obj({{"serviceDataHandle", Num(destroyed)}})).ok());
  for (int handle : {destroyed, 0, -1, handle_ + 1000}) {
    for (const UnknownHandleCase& c : cases) {
      SCOPED_TRACE(std::string(c.command) + " on " + std::to_string(handle));
      uint64_t calls_before = CallCount(c.client_function);
      // tag is supplied for every command, so commands that need it fail on the handle rather than
      // on a missing argument.
      picojson::object args{{"serviceDataHandle", Num(handle)}, {"tag", Num(kTagDigital)}};
      if (c.value_name != nullptr) args[c.value_name] = c.value;
      Reply reply = Sync(std::string("ServiceData_serviceData") + c.command, picojson::value(args));
      EXPECT_EQ(kInvalidParameter, reply.code);
      EXPECT_EQ(calls_before, CallCount(c.client_function));
    }
  }
  // No temporary text object may leak from any of the 60 rejected calls (15 commands on 4
  // handles).
  EXPECT_EQ(strings_before, LiveObjects("HString"));
  EXPECT_EQ(wide_strings_before, LiveObjects("HWString"));
}

TEST_F(ServiceDataTest, RefusedDestroyKeepsTheHandleUsable) {
  // The first Destroy is made to fail, and the handle must stay registered. A later setter still
  // works, a second Destroy succeeds, and a third Destroy finds the handle gone.
  InjectFault("QORM_HServiceData_Destroy", kApiFailed, 0, 1);
  Reply refused =
      Sync("ServiceData_serviceDataDestroy", Obj({{"serviceDataHandle", Num(handle_)}}));
  EXPECT_EQ(kApiFailed, refused.code);
  EXPECT_TRUE(
      Sync("ServiceData_serviceDataSetBool", SetArgs(kTagDigital, "value", Bool(true))).ok());
  EXPECT_TRUE(
      Sync("ServiceData_serviceDataDestroy", Obj({{"serviceDataHandle", Num(handle_)}})).ok());
  EXPECT_EQ(
      kInvalidParameter,
      Sync("ServiceData_serviceDataDestroy", Obj({{"serviceDataHandle", Num(handle_)}})).code);
}

// The text commands with a fault injected on each client call in turn: the
// answer is the failing call's code (or success where the command tolerates
// the failure) and no temporary text object outlives the command, unless the
// library refused to destroy it.
struct TextFaultCase {
  const char* command;
  const char* value_name;  // nullptr for getters
  const char* family;      // "HString" or "HWString"
  double tag;
  // The client functions the command is expected to use; each one is made to fail in its own run.
  std::vector<const char*> client_calls;
};

// For each text command, each client call in its list is made to fail in turn. The test then
// checks the reply code and the live count of HString or HWString objects against what that
// failure should cause.
TEST_F(ServiceDataTest, TextTemporariesAreReleasedOnEveryPath) {
  const std::vector<TextFaultCase> cases = {
      {"GetString",
       nullptr,
       "HString",
       kTagProviderId,
       {"QORM_HString_Create", "QORM_HServiceData_GetString", "QORM_HString_Get",
        "QORM_HString_Destroy"}},
      {"SetString",
       "text",
       "HString",
       kTagProviderId,
       {"QORM_HString_Create", "QORM_HString_Set", "QORM_HServiceData_SetString",
        "QORM_HString_Destroy"}},
      {"GetWString",
       nullptr,
       "HWString",
       kTagServiceName,
       {"QORM_HWString_Create", "QORM_HServiceData_GetWString", "QORM_HWString_Get",
        "QORM_HWString_Size", "QORM_HWString_Destroy"}},
      {"SetWString",
       "wstring",
       "HWString",
       kTagServiceName,
       {"QORM_HWString_Create", "QORM_HWString_Set", "QORM_HServiceData_SetWString",
        "QORM_HWString_Destroy"}},
  };
  // Values for the getters to read.
  ASSERT_TRUE(
      Sync("ServiceData_serviceDataSetString", SetArgs(kTagProviderId, "text", Str("p"))).ok());
  // Both getters need stored values; otherwise their reads would fail for lack of a value rather
  // than because of the injected fault.
  ASSERT_TRUE(
      Sync("ServiceData_serviceDataSetWString", SetArgs(kTagServiceName, "wstring", Str("w")))
          .ok());
  for (const TextFaultCase& c : cases) {
    for (const char* failing : c.client_calls) {
      SCOPED_TRACE(std::string(c.command) + " with " + failing + " failing");
      // Counts are taken per run, so leftovers from an earlier run, such as the object kept after
      // a refused Destroy, do not disturb later expectations.
      int64_t live_before = LiveObjects(c.family);
      // The Destroy count for the command's own family lets the test tell a temporary that was
      // released from one that was never created.
      uint64_t destroys_before = CallCount(std::string("QORM_") + c.family + "_Destroy");
      InjectFault(failing, kApiFailed, 0, 1);
      picojson::value args = c.value_name ? SetArgs(c.tag, c.value_name, Str("v")) : TagArgs(c.tag);
      Reply reply = Sync(std::string("ServiceData_serviceData") + c.command, args);
      // Faults are cleared right after the command, so the counting calls below and the next
      // iteration run without them.
      qortest::sim::ClearFaults();

      std::string f = failing;
      // The failing call is classified by name. A failed Create leaves no temporary and answers
      // kInvalidParameter. A failed Get or Size still succeeds with an empty result. Any other
      // failure, including a failed Destroy, answers kApiFailed.
      bool create_failed = f.find("_Create") != std::string::npos;
      bool destroy_failed = f.find("_Destroy") != std::string::npos;
      bool read_failed = f == "QORM_HString_Get" || f == "QORM_HWString_Get";
      if (create_failed) {
        EXPECT_EQ(kInvalidParameter, reply.code);
      } else if (read_failed) {
        // No text after a successful read: success with an empty object.
        ASSERT_TRUE(reply.ok()) << reply.message;
        EXPECT_EQ("{}", reply.result.serialize());
      } else if (f == "QORM_HWString_Size") {
        // A count of 0 units reads as the empty text.
        ASSERT_TRUE(reply.ok()) << reply.message;
        EXPECT_EQ("\"\"", reply.result.serialize());
      } else {
        EXPECT_EQ(kApiFailed, reply.code);
      }
      if (destroy_failed) {
        // The library kept the object it refused to destroy.
        EXPECT_EQ(live_before + 1, LiveObjects(c.family));
      } else {
        EXPECT_EQ(live_before, LiveObjects(c.family));
        // When Create failed there was nothing to destroy, so the Destroy count is checked only in
        // the other cases.
        if (!create_failed) {
          EXPECT_EQ(destroys_before + 1, CallCount(std::string("QORM_") + c.family + "_Destroy"));
        }
      }
    }
  }
}

// A failing vector read answers the library's code unchanged.
TEST_F(ServiceDataTest, VectorFailureAnswersTheCode) {
  InjectFault("QORM_HServiceData_GetULLongVector", kApiFailed, 0, 1);
  Reply reply = Sync("ServiceData_serviceDataGetULLongVector", TagArgs(kTagBouquetId));
  EXPECT_EQ(kApiFailed, reply.code);
}

// Argument errors name the offending key: a missing tag gives "tag is required argument!", and an
// object where an array of strings is expected gives "vector is unexpected type!".
TEST_F(ServiceDataTest, MissingArgumentsAreNamed) {
  Reply reply = Sync("ServiceData_serviceDataGetBool", Obj({{"serviceDataHandle", Num(handle_)}}));
  EXPECT_EQ(kInvalidParameter, reply.code);
  EXPECT_EQ("tag is required argument!", reply.message);
  reply = Sync("ServiceData_serviceDataSetULLongVector",
               SetArgs(kTagBouquetId, "vector", Obj({{"0", Str("1")}})));
  EXPECT_EQ(kInvalidParameter, reply.code);
  EXPECT_EQ("vector is unexpected type!", reply.message);
}

}  // namespace
}  // namespace channels
