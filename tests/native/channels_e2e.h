// Shared fixture of the channel tests that drive the loaded product the way
// the runtime does: one page per test, commands as JSON messages, async
// answers collected from the page's posted messages.
#ifndef QOR_TESTS_CHANNELS_E2E_H_
#define QOR_TESTS_CHANNELS_E2E_H_

#include <gtest/gtest.h>
#include <picojson.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_runtime.h"
#include "support/test_paths.h"

namespace channels {

constexpr const char* kPrivilege = "http://tizen.org/privilege/internal/default/platform";
constexpr double kInvalidParameter = -22;
constexpr double kApiFailed = -51314688;  // 0xFCF10000

// Tags by number, as the script sends them.
constexpr double kTagChannelNumber = 2;  // unsigned short
constexpr double kTagFrequency = 4;      // long
constexpr double kTagDigital = 9;        // boolean
constexpr double kTagServiceName = 16;   // wide text
constexpr double kTagBouquetId = 65;     // vector
constexpr double kTagProviderId = 68;    // text

inline picojson::value Num(double number) { return picojson::value(number); }
inline picojson::value Str(const std::string& text) { return picojson::value(text); }
inline picojson::value Bool(bool flag) { return picojson::value(flag); }
inline picojson::value Obj(
    std::initializer_list<std::pair<const std::string, picojson::value>> members) {
  return picojson::value(picojson::object(members));
}
inline picojson::value StrArray(std::initializer_list<const char*> texts) {
  picojson::array array;
  for (const char* text : texts) array.emplace_back(std::string(text));
  return picojson::value(array);
}
inline picojson::value MainPipeline() {
  return Obj({{"profileType", Num(1)}, {"screenId", Num(0)}});
}
inline picojson::value TvMode(double antenna, double service) {
  return Obj({{"antennaMode", Num(antenna)}, {"serviceMode", Num(service)}});
}
inline picojson::value EmptyObject() { return picojson::value(picojson::object()); }

// A command's outcome: the sync reply, or the message posted for an async one.
struct Reply {
  std::string status;
  picojson::value result;
  double code = 0;
  std::string message;
  bool ok() const { return status == "success"; }
};

inline Reply ToReply(const picojson::object& message) {
  Reply reply;
  reply.status = qortest::ReplyStatus(message);
  auto result = message.find("result");
  if (result != message.end()) reply.result = result->second;
  if (!reply.ok()) {
    reply.code = qortest::ReplyErrorCode(message);
    reply.message = qortest::ReplyErrorMessage(message);
  }
  return reply;
}

// The runtime is loaded once per test program and kept: a library the
// runtime loaded stays loaded, and one runtime may exist at a time.
inline qortest::FakeRuntime& Runtime() {
  static qortest::FakeRuntime* runtime = [] {
    auto* loaded = new qortest::FakeRuntime();
    EXPECT_EQ(0, loaded->Load(qortest::LibraryPath()));
    return loaded;
  }();
  return *runtime;
}

class ChannelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Runtime();
    qortest::platform::SetPrivileges(kPrivilege);
    qortest::platform::ResetSystemInfo();
    qortest::sim::Reset();
    page_ = Runtime().CreateInstance();
  }

  void TearDown() override {
    qortest::sim::ClearFaults();
    // Empties every registry, as a page going away does.
    Runtime().DestroyInstance(page_);
  }

  Reply Sync(const std::string& command, const picojson::value& args = EmptyObject()) {
    std::string text = Runtime().SendSync(page_, Message(command, args));
    return ToReply(qortest::ParseObject(text));
  }

  // Sends an async command and waits for its answer; the immediate reply
  // must be the empty object of a queued call.
  Reply Async(const std::string& command, const picojson::value& args) {
    picojson::object with_id = args.get<picojson::object>();
    double id = ++next_callback_id_;
    with_id["callbackId"] = Num(id);
    std::string immediate = Runtime().SendSync(page_, Message(command, picojson::value(with_id)));
    if (immediate != "{}") return ToReply(qortest::ParseObject(immediate));
    EXPECT_TRUE(Runtime().WaitForMessages(page_, 1)) << command << " posted nothing";
    std::vector<std::string> posted = Runtime().TakeMessages(page_);
    EXPECT_EQ(1u, posted.size());
    if (posted.empty()) return Reply();
    picojson::object message = qortest::ParseObject(posted.front());
    EXPECT_EQ(id, message["callbackId"].is<double>() ? message["callbackId"].get<double>() : -1);
    return ToReply(message);
  }

  // A create command's handle; fails the test on an error.
  int Create(const std::string& command, const picojson::value& args = EmptyObject()) {
    Reply reply = Sync(command, args);
    EXPECT_TRUE(reply.ok()) << command << ": " << reply.message;
    EXPECT_TRUE(reply.result.is<double>());
    return reply.result.is<double>() ? static_cast<int>(reply.result.get<double>()) : 0;
  }

  int CreateServiceData() { return Create("ServiceData_serviceDataCreate"); }
  int CreateCriteria() { return Create("CriteriaHelper_createCriteriaHelper"); }
  int CreateNavigation() {
    return Create("ServiceNavigation_serviceNavigationCreate", Obj({{"pipeline", MainPipeline()}}));
  }

  XW_Instance page_ = 0;

 private:
  static std::string Message(const std::string& command, const picojson::value& args) {
    picojson::object message;
    message["cmd"] = Str(command);
    message["args"] = args;
    return picojson::value(message).serialize();
  }

  double next_callback_id_ = 0;
};

}  // namespace channels

#endif  // QOR_TESTS_CHANNELS_E2E_H_
