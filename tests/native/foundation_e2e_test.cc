// The product as the runtime sees it: libkelmiro_qor.so loaded through the
// runtime ABI, real JSON messages in, exact replies and posts out.
#include <gtest/gtest.h>
#include <picojson.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/commands.h"
#include "support/fake_runtime.h"
#include "support/loaded_library.h"

namespace {

using qortest::ParseJson;
using qortest::ParseObject;

// Keys that the unsupported-device test writes on the platform fake, both of them for each device
// profile, before it sends every command.
const char kHospitalityKey[] = "com.kelmiro/featureconf/hospitality_tv_supported";
const char kProductTypeKey[] = "com.kelmiro/featureconf/product_type_for_model_binding";
// These are doubles because every JSON number in a reply parses to a double. They are compared
// with reply "code" values and passed to Error, which casts them back to int32_t to look up the
// name.
const double kNotSupported = -1073741822;  // 0xC0000002
const double kApiFailed = -51314688;       // 0xFCF10000

// One row per handle-based module. It holds the command names for create and destroy, the args
// text that create needs, and the key under which destroy takes the handle. It also holds the
// family, which builds the simulator names QORM_<family>_Create and _Destroy and selects the
// live-object count.
struct Module {
  const char* name;
  const char* create;
  const char* create_args;
  const char* destroy;
  const char* handle_argument;
  const char* family;
  // When true, a destroy that the client refuses leaves the handle registered, so a repeat destroy
  // succeeds. When false, the handle is gone and a repeat destroy gets -22.
  bool keeps_handle_on_refused_destroy;
};

// Create args for the modules whose create takes a pipeline.
const char kPipeline[] = R"({"pipeline":{"profileType":0,"screenId":0}})";

// TeardownDestroysEveryLiveClientObjectOfEveryPage pairs its baseline counts with these rows by
// index. SignalSubscriber is the only row that drops its handle on a refused destroy.
const Module kModules[] = {
    {"SignalSubscriber", "SignalSubscriber_signalSubscriberCreate", "{}",
     "SignalSubscriber_signalSubscriberDestroy", "subscriberHandle", "ISignalSubscriber", false},
    {"ServiceNavigation", "ServiceNavigation_serviceNavigationCreate", kPipeline,
     "ServiceNavigation_serviceNavigationDestroy", "serviceNavigationHandle", "IServiceNavigation",
     true},
    {"AVControl", "AVControl_avControlCreate", kPipeline, "AVControl_avControlDestroy",
     "avControlHandle", "IAVControl", true},
    {"VideoControl", "VideoControl_videoControlCreate", kPipeline,
     "VideoControl_videoControlDestroy", "videoControlHandle", "IVideoControl", true},
    {"LockControl", "LockControl_lockControlCreate", kPipeline, "LockControl_lockControlDestroy",
     "lockControlHandle", "ILockControl", true},
    {"SourceControl", "SourceControl_sourceControlCreate", kPipeline,
     "SourceControl_sourceControlDestroy", "sourceControlHandle", "ISourceControl", true},
    {"CriteriaHelper", "CriteriaHelper_createCriteriaHelper", "{}",
     "CriteriaHelper_criteriaHelperDestroy", "criteriaHelperHandle", "HCriteriaHelper", true},
    {"ServiceData", "ServiceData_serviceDataCreate", "{}", "ServiceData_serviceDataDestroy",
     "serviceDataHandle", "HServiceData", true},
    {"ServiceStorage", "ServiceStorage_serviceStorageCreate", "{}",
     "ServiceStorage_serviceStorageDestroy", "serviceStorageHandle", "IService", true},
};

// A file that cannot be opened yields an empty string. Callers that pass no found flag cannot tell
// it from an empty file.
std::string ReadFile(const std::string& path, bool* found = nullptr) {
  std::ifstream file(path, std::ios::binary);
  if (found != nullptr) *found = static_cast<bool>(file);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

// "QORM_IAVControl_Create" from "QORM_IAVControl_Create(...)": every client
// function the header declares.
std::vector<std::string> ClientFunctions() {
  // The regex catches every QORM_ identifier directly followed by '('. The set removes repeats, so
  // each name comes back once, in ascending order.
  std::string header = ReadFile(qortest::DataPath("qor_api.h"));
  std::set<std::string> names;
  std::regex declaration(R"((QORM_[A-Za-z0-9_]+)\()");
  for (std::sregex_iterator it(header.begin(), header.end(), declaration), end; it != end; ++it) {
    names.insert((*it)[1]);
  }
  return std::vector<std::string>(names.begin(), names.end());
}

// Whether any TV-service operation ran since the last reset (the name lookup
// of error codes does not count: it is how replies are written).
std::string ClientCallsMade() {
  // Builds "name=count " for each function the simulator counted as called, for example
  // "QORM_IAVControl_Create=1 ". An empty string means no call, and a failing comparison with ""
  // prints what ran.
  std::string made;
  for (const std::string& name : ClientFunctions()) {
    if (name == "QORM_EError_ToString") continue;
    uint64_t calls = qortest::sim::CallCount(name);
    if (calls != 0) made += name + "=" + std::to_string(calls) + " ";
  }
  return made;
}

// For example, family "IAVControl" gives "QORM_IAVControl_Create", the name that InjectFault and
// CallCount take.
std::string CreateFunction(const Module& module) {
  return std::string("QORM_") + module.family + "_Create";
}

std::string DestroyFunction(const Module& module) {
  return std::string("QORM_") + module.family + "_Destroy";
}

// Set once any test has created a handle in this process.
bool g_handles_issued = false;

class FoundationTest : public qortest::OnePageTest {
 protected:
  // Sends to the fixture's page, which the OnePageTest base provides together with runtime_.
  picojson::object Send(const std::string& command, const std::string& args = "{}") {
    return SendTo(page_, command, args);
  }

  picojson::object SendTo(XW_Instance page, const std::string& command, const std::string& args) {
    // Matching "reate" covers both "Create" and "create" spellings, such as
    // CriteriaHelper_createCriteriaHelper. Any such command sent marks the process, so the
    // counting test can skip.
    if (command.find("reate") != std::string::npos) g_handles_issued = true;
    // args is spliced in as raw text, so non-object JSON such as "[]" or "5" reaches the library
    // unchanged.
    std::string message = R"({"cmd":")" + command + R"(","args":)" + args + "}";
    return ParseObject(runtime_.SendSync(page, message));
  }

  // The new handle, or -1 with a test failure.
  int Create(const Module& module, XW_Instance page = 0) {
    // Page 0 stands for the fixture's own page.
    picojson::object reply = SendTo(page ? page : page_, module.create, module.create_args);
    EXPECT_EQ(qortest::ReplyStatus(reply), "success")
        << module.name << " " << picojson::value(reply).serialize();
    // Returns -1 when the result is missing or is not a number.
    if (reply.count("result") == 0 || !reply["result"].is<double>()) return -1;
    return static_cast<int>(reply["result"].get<double>());
  }

  picojson::object Destroy(const Module& module, double handle, XW_Instance page = 0) {
    std::ostringstream args;
    // The handle goes through ostream formatting, so 1e6 is written as "1e+06" and -1 as "-1".
    // Both are valid JSON numbers.
    args << "{\"" << module.handle_argument << "\":" << handle << "}";
    return SendTo(page ? page : page_, module.destroy, args.str());
  }

  // Builds the exact expected error reply. The name comes from the library's own
  // QORM_EError_ToString, and comparing as picojson values makes key order irrelevant.
  static picojson::value Error(double code, const std::string& message) {
    auto name = qortest::Symbol<const char*(int32_t)>("QORM_EError_ToString");
    picojson::object error;
    error["code"] = picojson::value(code);
    error["name"] = picojson::value(name(static_cast<int32_t>(code)));
    error["message"] = picojson::value(message);
    picojson::object reply;
    reply["status"] = picojson::value("error");
    reply["error"] = picojson::value(error);
    return picojson::value(reply);
  }
};

// Must stay the first test of this file: handles are counted per process.
TEST_F(FoundationTest, HandlesStartAtOneCountPerModuleAndAreNeverReused) {
  // Handles count per module for the whole process. Any earlier create would shift every expected
  // number, so the test skips instead of failing.
  if (g_handles_issued) GTEST_SKIP() << "needs a process in which no handle was issued yet";
  for (int round = 1; round <= 2; ++round) {
    // Each module counts on its own: every first create gives 1 and every second create gives 2.
    for (const Module& module : kModules) EXPECT_EQ(Create(module), round) << module.name;
  }
  for (const Module& module : kModules) {
    // Handle 1 is destroyed once, then refused with -22 the second time. Handle 2 stays, which
    // leaves exactly one live object per family.
    EXPECT_EQ(picojson::value(Destroy(module, 1)), ParseJson(R"({"status":"success","result":{}})"))
        << module.name;
    EXPECT_EQ(picojson::value(Destroy(module, 1)),
              Error(-22, "Invalid or missing parameter or type mismatch"))
        << module.name;
    EXPECT_EQ(qortest::sim::LiveObjects(module.family), 1) << module.name;
  }

  // After teardown every family has zero live objects and handle 2 is unknown. The next create
  // still gives 3, not 1, so the counters outlive the page.
  runtime_.DestroyInstance(page_);  // the teardown empties every registry
  page_ = runtime_.CreateInstance();
  for (const Module& module : kModules) {
    EXPECT_EQ(qortest::sim::LiveObjects(module.family), 0) << module.name;
    EXPECT_EQ(qortest::ReplyErrorCode(Destroy(module, 2)), -22) << module.name;
    EXPECT_EQ(Create(module), 3) << module.name;
  }
}

TEST_F(FoundationTest, LoadsAsTheRuntimeExpects) {
  EXPECT_EQ(runtime_.extension_name(), "kelmiro.qor");
  EXPECT_TRUE(runtime_.has_instance_callbacks());
  EXPECT_TRUE(runtime_.has_shutdown_callback());

  // The script text is the core files joined in their fixed order, then
  // every other script file of the folder in name order, then the last ones.
  const std::string folder = qortest::DataPath("script/");
  // Each listed name is a .js file name found inside a "set(VARIABLE ...)" block. For example,
  // "set(QOR_SCRIPT_CORE_FILES a.js b.js)" yields a.js and b.js. A missing variable yields an
  // empty list, which is allowed for the last files but not for the core files.
  std::string order = ReadFile(folder + "order.cmake");
  auto listed = [&order](const std::string& variable) {
    std::vector<std::string> names;
    std::smatch block;
    // The body [^)]* stops at the first ')', so the block's contents cannot hold a parenthesis.
    if (!std::regex_search(order, block, std::regex("set\\(" + variable + "([^)]*)\\)"))) {
      return names;
    }
    std::string body = block[1].str();
    std::regex file_name(R"(([A-Za-z0-9_]+\.js))");
    for (std::sregex_iterator it(body.begin(), body.end(), file_name), end; it != end; ++it) {
      names.push_back((*it)[1].str());
    }
    return names;
  };
  std::vector<std::string> files = listed("QOR_SCRIPT_CORE_FILES");
  std::vector<std::string> last = listed("QOR_SCRIPT_LAST_FILES");
  ASSERT_FALSE(files.empty());
  // The set sorts the remaining files by name. A file listed as core or last is never repeated
  // here.
  std::set<std::string> others;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".js" &&
        std::find(files.begin(), files.end(), name) == files.end() &&
        std::find(last.begin(), last.end(), name) == last.end()) {
      others.insert(name);
    }
  }
  files.insert(files.end(), others.begin(), others.end());
  files.insert(files.end(), last.begin(), last.end());
  std::string expected;
  for (const std::string& name : files) {
    bool found = false;
    std::string content = ReadFile(folder + name, &found);
    EXPECT_TRUE(found) << name;
    // Every file, the last one included, is followed by one newline.
    expected += content + "\n";
  }
  EXPECT_EQ(runtime_.javascript_api(), expected);
}

TEST_F(FoundationTest, ExportsOnlyTheEntryPoint) {
  EXPECT_EQ(qortest::ExportedSymbols(qortest::LibraryPath()),
            std::vector<std::string>{"XW_Initialize"});
}

TEST_F(FoundationTest, GetVersionAnswersTheVersionWhateverTheArguments) {
  // Arguments of any JSON type, and a message with no args key at all, give the same text. Because
  // the comparison is on raw text, key order and number formatting must match exactly.
  for (const char* args : {"{}", R"({"x":[1,2]})", "[1]", "null"}) {
    std::string message = std::string(R"({"cmd":"QORManager_getVersion","args":)") + args + "}";
    EXPECT_EQ(runtime_.SendSync(page_, message), R"({"result":"1.2","status":"success"})") << args;
  }
  EXPECT_EQ(runtime_.SendSync(page_, R"({"cmd":"QORManager_getVersion"})"),
            R"({"result":"1.2","status":"success"})");
}

TEST_F(FoundationTest, EveryCommandIsRegisteredAndAsyncNeedsACallbackId) {
  // The count is fixed, so this fails whenever the registered command list grows or shrinks.
  ASSERT_EQ(qortest::Commands().size(), 73u);
  for (const qortest::CommandInfo& command : qortest::Commands()) {
    picojson::object reply = Send(command.name, "{}");
    std::string status = qortest::ReplyStatus(reply);
    // With empty args every command answers rather than failing silently. The prefix check (rfind
    // at 0) requires error names to start with "QORM_ERROR".
    EXPECT_TRUE(status == "success" || status == "error") << command.name;
    if (status == "error") {
      EXPECT_EQ(qortest::ReplyErrorName(reply).rfind("QORM_ERROR", 0), 0u)
          << command.name << " " << picojson::value(reply).serialize();
    }
    // Async commands refuse a missing callbackId before anything else, with exactly this reply.
    if (command.async) {
      EXPECT_EQ(picojson::value(reply), Error(-22, "callbackId is required argument!"))
          << command.name;
    }
  }
  // Arguments that are not an object are refused, not fatal.
  EXPECT_EQ(picojson::value(Send("AVControl_avControlCreate", "[]")),
            Error(-22, "pipeline is unexpected type!"));
  EXPECT_EQ(picojson::value(Send("SourceControl_getSourceState", "5")),
            Error(-22, "callbackId is unexpected type!"));

  runtime_.DestroyInstance(page_);  // waits for anything queued
  // No posted message after teardown means the refused async calls queued no response.
  EXPECT_EQ(runtime_.message_count(page_), 0u);
}

TEST_F(FoundationTest, DeniedPrivilegeRefusesEveryCommandWithoutAClientCall) {
  // An empty privilege list makes every command return the -1 error. The args satisfy the handle,
  // pipeline and callbackId checks, so the refusal does not come from argument checks.
  qortest::platform::SetPrivileges("");
  const std::string args =
      R"({"callbackId":1,"pipeline":{"profileType":0,"screenId":0},"serviceNavigationHandle":1})";
  const picojson::value denied = Error(-1, "Operation not permitted - check caller privileges");
  for (const qortest::CommandInfo& command : qortest::Commands()) {
    EXPECT_EQ(picojson::value(Send(command.name, args)), denied) << command.name;
  }
  // Besides the refusal, no TV-service function of the client may have run.
  EXPECT_EQ(ClientCallsMade(), "");
  runtime_.DestroyInstance(page_);
  EXPECT_EQ(runtime_.message_count(page_), 0u);
}

TEST_F(FoundationTest, UnsupportedDeviceRefusesEveryCommandWithoutAClientCall) {
  // Three profiles are all refused: a non-hospitality MONITOR, a hospitality TV, and a device
  // whose product type is unset (null).
  const struct {
    const char* description;
    bool hospitality;
    const char* product_type;
  } devices[] = {
      {"monitor", false, "MONITOR"},
      {"hospitality TV", true, "TV"},
      {"unreadable product type", false, nullptr},
  };
  const std::string args = R"({"callbackId":1,"pipeline":{"profileType":0,"screenId":0}})";
  const picojson::value unsupported = Error(kNotSupported, "Device Type not supported");
  for (const auto& device : devices) {
    SCOPED_TRACE(device.description);
    // Both keys are written for each profile, so one profile never inherits a value from the
    // previous one.
    qortest::platform::SetSystemInfoBool(kHospitalityKey, true, device.hospitality);
    qortest::platform::SetSystemInfoString(kProductTypeKey, device.product_type);
    for (const qortest::CommandInfo& command : qortest::Commands()) {
      EXPECT_EQ(picojson::value(Send(command.name, args)), unsupported) << command.name;
    }
    EXPECT_EQ(ClientCallsMade(), "");
  }
}

TEST_F(FoundationTest, AsyncResponsesArePostedAndClosingWaitsForThem) {
  // Each call uses the unknown handle 987654. The synchronous reply is "{}", and the error arrives
  // later as a post carrying the callbackId.
  const int kCalls = 20;
  for (int i = 0; i < kCalls; ++i) {
    std::string args =
        R"({"sourceControlHandle":987654,"callbackId":)" + std::to_string(1000 + i) + "}";
    EXPECT_EQ(runtime_.SendSync(
                  page_, qortest::Command("SourceControl_getSourceState", ParseObject(args))),
              "{}");
  }
  runtime_.DestroyInstance(page_);
  // Every response was posted while the page still existed.
  EXPECT_EQ(runtime_.late_posts(), 0u);
  // The i-th post carries callbackId 1000+i, so responses are expected in the order of the
  // requests.
  std::vector<std::string> posted = runtime_.TakeMessages(page_);
  ASSERT_EQ(posted.size(), static_cast<size_t>(kCalls));
  for (int i = 0; i < kCalls; ++i) {
    picojson::object message = ParseObject(posted[i]);
    EXPECT_EQ(message["callbackId"], picojson::value(1000.0 + i));
    EXPECT_EQ(qortest::ReplyStatus(message), "error");  // no such handle
  }
}

TEST_F(FoundationTest, FailedCreateAndRefusedDestroy) {
  for (const Module& module : kModules) {
    SCOPED_TRACE(module.name);
    int handle = Create(module);

    // The injected fault makes the simulated create fail. The command answers -22, and the handle
    // counter does not advance: after handle 4, the next successful create gives 5.
    qortest::sim::InjectFault(CreateFunction(module), 0, 0, 1);
    EXPECT_EQ(picojson::value(Send(module.create, module.create_args)),
              Error(-22, "Invalid or missing parameter or type mismatch"));
    EXPECT_EQ(Create(module), handle + 1);  // the counter did not move

    // A refused destroy passes the client's code and message through unchanged.
    qortest::sim::InjectFault(DestroyFunction(module), static_cast<int32_t>(kApiFailed), 0, 1);
    EXPECT_EQ(picojson::value(Destroy(module, handle)),
              Error(kApiFailed,
                    "API executed, but failed on QOR process side - possibly wrong QOR state at "
                    "API call time"));
    picojson::object again = Destroy(module, handle);
    if (module.keeps_handle_on_refused_destroy) {
      EXPECT_EQ(qortest::ReplyStatus(again), "success");
    } else {
      EXPECT_EQ(qortest::ReplyErrorCode(again), -22);
    }
    // Unknown handles all get the same -22 reply. Handle+2 was never issued because the counter
    // stands at handle+1.
    for (double unknown : {0.0, -1.0, 1e6, static_cast<double>(handle + 2)}) {
      EXPECT_EQ(picojson::value(Destroy(module, unknown)),
                Error(-22, "Invalid or missing parameter or type mismatch"))
          << unknown;
    }
    // A missing handle argument is named in the message, for example "avControlHandle is required
    // argument!".
    EXPECT_EQ(qortest::ReplyErrorMessage(Send(module.destroy, "{}")),
              std::string(module.handle_argument) + " is required argument!");
    // Clearing the faults keeps an unused fault from affecting the next module.
    qortest::sim::ClearFaults();
  }
}

TEST_F(FoundationTest, TeardownDestroysEveryLiveClientObjectOfEveryPage) {
  // Objects an earlier refused subscriber destroy left with the library.
  std::vector<int64_t> before;
  // Baselines are needed because SignalSubscriber's refused destroy in an earlier test left a live
  // object that no registry holds any more.
  for (const Module& module : kModules) before.push_back(qortest::sim::LiveObjects(module.family));
  XW_Instance other_page = runtime_.CreateInstance();
  // Each module gets one object on each page. Modules that keep refused handles also get a third
  // object whose destroy is refused, so their count rises by 3 and the others' by 2.
  for (const Module& module : kModules) {
    Create(module);
    Create(module, other_page);
    if (module.keeps_handle_on_refused_destroy) {
      // Still registered after the refusal, so the teardown releases it.
      int refused = Create(module);
      qortest::sim::InjectFault(DestroyFunction(module), static_cast<int32_t>(kApiFailed), 0, 1);
      EXPECT_EQ(qortest::ReplyErrorCode(Destroy(module, refused)), kApiFailed);
      qortest::sim::ClearFaults();
    }
  }
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(qortest::sim::LiveObjects(kModules[i].family) - before[i],
              kModules[i].keeps_handle_on_refused_destroy ? 3 : 2)
        << kModules[i].name;
  }
  // The registries are shared: closing one page releases the objects of all.
  runtime_.DestroyInstance(other_page);
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(qortest::sim::LiveObjects(kModules[i].family), before[i]) << kModules[i].name;
  }
}

}  // namespace
