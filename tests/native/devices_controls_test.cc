// AV, video, lock and source control against the simulated TV service: what
// each command hands to the client library and what it answers.
#include <gtest/gtest.h>
#include <picojson.h>
#include <qor_api.h>
#include <qor_sim.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "qor/AVControl.h"
#include "qor/ArgsHelper.h"
#include "qor/LockControl.h"
#include "qor/SourceControl.h"
#include "qor/VideoControl.h"
#include "support/fake_runtime.h"

namespace {

using namespace extension::qor;  // NOLINT(build/namespaces): the modules under test

// The code the injected faults make a client function return, so the tests can tell a code passed
// through unchanged from one the command makes up itself.
constexpr int32_t kApiFailed = QORM_ERROR_API_FAILED;
using Builder = Task (*)(const picojson::value&);

using qortest::ParseJson;

// Parses the argument text and lets the builder check it and bind a Task, then runs that task at
// once. An argument error thrown by the builder leaves RunTask without any QORResult.
QORResult RunTask(Builder builder, const std::string& args) { return builder(ParseJson(args))(); }

// The arguments of the last call of a client function.
picojson::array LastCall(const char* function) {
  // The simulator returns the recorded arguments as JSON text, or nullptr when the function was
  // never called. That case becomes an empty array, so callers can assert on emptiness instead of
  // parsing a null pointer.
  const char* text = QORSim_LastCall(function);
  if (text == nullptr) return {};
  return ParseJson(text).get<picojson::array>();
}

// The simulated state of the main pipeline (profile 1, screen 0).
picojson::object MainPipelineState() {
  picojson::value state = ParseJson(QORSim_State());
  // Pipelines are keyed "profile/screen", so "1/0" is the state seeded and changed through
  // kMainPipeline (profileType 1, screenId 0).
  return state.get("pipelines").get("1/0").get<picojson::object>();
}

// Every object the tests create uses this pipeline, so all modules share the one simulated state
// under "1/0" that QORSim_SetState seeds.
const char kMainPipeline[] = R"({"pipeline":{"profileType":1,"screenId":0}})";

// One command of a module: how to make its object, and the command with the
// arguments it needs besides the handle.
struct Command {
  const char* name;
  Builder create;
  // The name of the JSON member that carries the handle. Call and the destroy test build
  // {"<handle_arg>":<n>...} from it.
  const char* handle_arg;
  Builder command;
  const char* extra_args;  // JSON members, each with a leading comma
  const char* function;    // the one client function it calls
  // The prefix the object's recorded first argument must start with, followed by '#', for example
  // "IAVControl#...".
  const char* family;
};

// The order matters. kCommands[0] opens the exclusive session that EndExclusiveAVSession needs,
// and the destroy test takes kCommands[0], [4], [7] and [13] as one command each for AV, video,
// lock and source. Each client function appears once, so its call count belongs to one entry.
const Command kCommands[] = {
    {"StartExclusiveAVSession", AVControl::Module::CreateBuilder, "avControlHandle",
     AVControl::StartExclusiveAVSession, "", "QORM_IAVControl_StartExclusiveAVSession",
     "IAVControl"},
    {"EndExclusiveAVSession", AVControl::Module::CreateBuilder, "avControlHandle",
     AVControl::EndExclusiveAVSession, "", "QORM_IAVControl_EndExclusiveAVSession", "IAVControl"},
    {"MuteVideo", AVControl::Module::CreateBuilder, "avControlHandle", AVControl::MuteVideo,
     R"(,"mode":1,"modeKey":"MUTE_MODE_MASTER","onoff":true)", "QORM_IAVControl_MuteVideo",
     "IAVControl"},
    {"MuteAudio", AVControl::Module::CreateBuilder, "avControlHandle", AVControl::MuteAudio,
     R"(,"mode":2,"onoff":false)", "QORM_IAVControl_MuteAudio", "IAVControl"},
    {"GetWindowId", VideoControl::Module::CreateBuilder, "videoControlHandle",
     VideoControl::GetWindowId, "", "QORM_IVideoControl_GetWindowId", "IVideoControl"},
    {"SetWindowId", VideoControl::Module::CreateBuilder, "videoControlHandle",
     VideoControl::SetWindowId, R"(,"windowId":5)", "QORM_IVideoControl_SetWindowId",
     "IVideoControl"},
    {"SetDefaultSize", VideoControl::Module::CreateBuilder, "videoControlHandle",
     VideoControl::SetDefaultSize, "", "QORM_IVideoControl_SetDefaultSize", "IVideoControl"},
    {"TemporaryServiceUnmute", LockControl::Module::CreateBuilder, "lockControlHandle",
     LockControl::TemporaryServiceUnmute, "", "QORM_ILockControl_TemporaryServiceUnmute",
     "ILockControl"},
    {"SetTemporaryServiceChildUnlockStatus", LockControl::Module::CreateBuilder,
     "lockControlHandle", LockControl::SetTemporaryServiceChildUnlockStatus,
     R"(,"unlockStatus":true)", "QORM_ILockControl_SetTemporaryServiceChildUnlockStatus",
     "ILockControl"},
    {"GetTemporaryServiceChildUnlockStatus", LockControl::Module::CreateBuilder,
     "lockControlHandle", LockControl::GetTemporaryServiceChildUnlockStatus, "",
     "QORM_ILockControl_GetTemporaryServiceChildUnlockStatus", "ILockControl"},
    {"SetTemporaryZEDariUnlockStatus", LockControl::Module::CreateBuilder, "lockControlHandle",
     LockControl::SetTemporaryZEDariUnlockStatus, R"(,"unlockStatus":false)",
     "QORM_ILockControl_SetTemporaryZEDariUnlockStatus", "ILockControl"},
    {"GetTemporaryZEDariUnlockStatus", LockControl::Module::CreateBuilder, "lockControlHandle",
     LockControl::GetTemporaryZEDariUnlockStatus, "",
     "QORM_ILockControl_GetTemporaryZEDariUnlockStatus", "ILockControl"},
    {"SetTemporaryRatingUnlockLevel", LockControl::Module::CreateBuilder, "lockControlHandle",
     LockControl::SetTemporaryRatingUnlockLevel, R"(,"ratingLevel":4,"ratingLevelKey":"X")",
     "QORM_ILockControl_SetTemporaryRatingUnlockLevel", "ILockControl"},
    {"GetSourceState", SourceControl::Module::CreateBuilder, "sourceControlHandle",
     SourceControl::GetSourceState, "", "QORM_ISourceControl_GetSourceState", "ISourceControl"},
};

// Each test starts from a reset simulator and leaves no registered objects or pending faults
// behind for the next test.
class DeviceControlsTest : public ::testing::Test {
 protected:
  // Clears call counts, last calls and the simulated state, so a count of 1 in a test comes only
  // from that test's own calls.
  void SetUp() override { QORSim_Reset(); }
  // Faults are cleared and every module disposed so that neither an unused fault nor a handle from
  // this test reaches the next one.
  void TearDown() override {
    QORSim_ClearFaults();
    AVControl::Module::Dispose();
    VideoControl::Module::Dispose();
    LockControl::Module::Dispose();
    SourceControl::Module::Dispose();
  }

  // The handle comes back as a JSON number (a double) and is cast to int. Any other value gives 0,
  // which the commands reject as an unregistered handle. EXPECT is used instead of ASSERT because
  // this helper returns a value.
  static int Create(Builder create) {
    QORResult result = RunTask(create, kMainPipeline);
    EXPECT_EQ(0, result.code());
    return result.value.is<double>() ? static_cast<int>(result.value.get<double>()) : 0;
  }

  // Builds an argument object such as {"videoControlHandle":3,"windowId":5}. The extra text must
  // be empty or start with a comma, because it is placed between the handle member and the closing
  // brace.
  static QORResult Call(const Command& c, int handle, const std::string& extra) {
    return RunTask(c.command, "{\"" + std::string(c.handle_arg) + "\":" + std::to_string(handle) +
                                  extra + "}");
  }
  // Uses the table's own extra arguments.
  static QORResult Call(const Command& c, int handle) { return Call(c, handle, c.extra_args); }
};

TEST_F(DeviceControlsTest, EveryCommandMakesOneClientCallOnItsObject) {
  // Each command gets a fresh object, so one command's failure does not leave a changed handle for
  // the next.
  for (const Command& c : kCommands) {
    SCOPED_TRACE(c.name);
    int handle = Create(c.create);
    // Compares function pointers, so only the table entry for EndExclusiveAVSession takes this
    // branch.
    if (c.command == AVControl::EndExclusiveAVSession) {
      // The service ends only a session that this object opened.
      ASSERT_EQ(0, QORSim_SetState(R"({"pipelines":{"1/0":{"exclusiveSession":false}}})"));
      ASSERT_EQ(0, Call(kCommands[0], handle).code());
    }
    QORResult result = Call(c, handle);
    EXPECT_EQ(0, result.code());
    // Create never calls the command functions, so a count of exactly 1 means the command made one
    // client call, no more and no retry.
    EXPECT_EQ(1u, QORSim_CallCount(c.function));
    picojson::array args = LastCall(c.function);
    ASSERT_FALSE(args.empty());
    // Calling rfind with position 0 is a starts-with test: "IVideoControl#..." passes for
    // GetWindowId, and any other family's prefix fails.
    EXPECT_EQ(0u, args[0].to_str().rfind(std::string(c.family) + "#", 0)) << args[0].to_str();
  }
}

TEST_F(DeviceControlsTest, UnregisteredHandleAnswersInvalidParameterWithoutClientCall) {
  for (const Command& c : kCommands) {
    SCOPED_TRACE(c.name);
    int live = Create(c.create);
    // Zero, a negative number, and one far past the live handle (1003 when live is 3) are each
    // expected to be refused before any client work.
    for (int handle : {0, -1, live + 1000}) {
      QORResult result = Call(c, handle);
      EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER, result.code());
      // A refusal carries an empty object rather than a partial value.
      EXPECT_EQ("{}", result.value.serialize());
    }
    // Checked after all three handles, so none of them reached the client function.
    EXPECT_EQ(0u, QORSim_CallCount(c.function));
  }
}

// A failing client call answers its own code and an empty object: a getter
// never reports a value the call did not give (no stale status, no -1 state).
TEST_F(DeviceControlsTest, ClientFailurePassesItsCodeWithAnEmptyResult) {
  // Non-default values are seeded so that a getter that fell back to this state, or to any stored
  // value, on failure would show up as a non-empty result.
  ASSERT_EQ(0, QORSim_SetState(R"({"pipelines":{"1/0":{"childUnlockStatus":1,
      "zedariUnlockStatus":1,"sourceState":2,"windowId":9}}})"));
  for (const Command& c : kCommands) {
    SCOPED_TRACE(c.name);
    int handle = Create(c.create);
    QORSim_InjectFault(c.function, kApiFailed, 0, 1);
    QORResult result = Call(c, handle);
    // The injected code comes back as it is, not turned into a code of the command's own.
    EXPECT_EQ(kApiFailed, result.code());
    EXPECT_EQ("{}", result.value.serialize());
  }
}

TEST_F(DeviceControlsTest, GettersAnswerTheValueTheServiceGives) {
  // 3000000000 is above the int32 maximum 2147483647, so the window id tests that the full
  // unsigned 32-bit range survives.
  ASSERT_EQ(0, QORSim_SetState(R"({"pipelines":{"1/0":{"childUnlockStatus":1,
      "zedariUnlockStatus":0,"sourceState":2,"windowId":3000000000}}})"));
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {
      {"GetTemporaryServiceChildUnlockStatus", "1"},
      {"GetTemporaryZEDariUnlockStatus", "0"},
      {"GetSourceState", "2"},
      // The top bit set reads back positive.
      {"GetWindowId", "3000000000"},
  };
  // Looks up each case by name in kCommands, so a getter reaches the client exactly as in the
  // table.
  for (const Case& expected : cases) {
    SCOPED_TRACE(expected.name);
    for (const Command& c : kCommands) {
      if (std::string(c.name) != expected.name) continue;
      QORResult result = Call(c, Create(c.create));
      EXPECT_EQ(0, result.code());
      // A getter answers a bare number, not an object. For example the seeded sourceState 2
      // serializes as "2".
      EXPECT_EQ(expected.expected, result.value.serialize());
    }
  }
}

TEST_F(DeviceControlsTest, UnlockStatusRoundTripsAndFailureIsNeverStale) {
  int lock = Create(LockControl::Module::CreateBuilder);
  std::string handle = "{\"lockControlHandle\":" + std::to_string(lock);
  // The boolean true is sent to the client as 1, which the next read gives back.
  ASSERT_EQ(0, RunTask(LockControl::SetTemporaryServiceChildUnlockStatus,
                       handle + ",\"unlockStatus\":true}")
                   .code());
  QORResult read = RunTask(LockControl::GetTemporaryServiceChildUnlockStatus, handle + "}");
  EXPECT_EQ("1", read.value.serialize());

  // Fails the next read with -61 after a successful set, so a stale 1 would show if the command
  // reused the earlier answer.
  QORSim_InjectFault("QORM_ILockControl_GetTemporaryServiceChildUnlockStatus", -61, 0, 1);
  QORResult failed = RunTask(LockControl::GetTemporaryServiceChildUnlockStatus, handle + "}");
  EXPECT_EQ(-61, failed.code());
  // The empty object, not the "1" just read, shows that no earlier value leaks into a failed
  // answer.
  EXPECT_EQ("{}", failed.value.serialize());
}

// Shows the JSON-to-client conversions: fractions are truncated toward zero (3.9 becomes 3), -1
// wraps to 4294967295 (2^32-1), booleans become 1 or 0, and 2147483648 passes unchanged.
TEST_F(DeviceControlsTest, ArgumentsReachTheClientConverted) {
  int av = Create(AVControl::Module::CreateBuilder);
  int video = Create(VideoControl::Module::CreateBuilder);
  int lock = Create(LockControl::Module::CreateBuilder);
  struct Case {
    const char* name;
    Builder command;
    std::string args;
    const char* function;
    const char* expected_after_object;  // the recorded arguments after the object
  } cases[] = {
      {"mute video master on", AVControl::MuteVideo,
       "{\"avControlHandle\":" + std::to_string(av) + ",\"mode\":1,\"onoff\":true}",
       "QORM_IAVControl_MuteVideo", "[1,true]"},
      {"mute audio fraction dropped", AVControl::MuteAudio,
       "{\"avControlHandle\":" + std::to_string(av) + ",\"mode\":3.9,\"onoff\":false}",
       "QORM_IAVControl_MuteAudio", "[3,false]"},
      {"window id -1 is all bits", VideoControl::SetWindowId,
       "{\"videoControlHandle\":" + std::to_string(video) + ",\"windowId\":-1}",
       "QORM_IVideoControl_SetWindowId", "[4294967295]"},
      {"window id top bit", VideoControl::SetWindowId,
       "{\"videoControlHandle\":" + std::to_string(video) + ",\"windowId\":2147483648}",
       "QORM_IVideoControl_SetWindowId", "[2147483648]"},
      {"rating 3.7 is 3", LockControl::SetTemporaryRatingUnlockLevel,
       "{\"lockControlHandle\":" + std::to_string(lock) + ",\"ratingLevel\":3.7}",
       "QORM_ILockControl_SetTemporaryRatingUnlockLevel", "[3]"},
      {"zedari status false is 0", LockControl::SetTemporaryZEDariUnlockStatus,
       "{\"lockControlHandle\":" + std::to_string(lock) + ",\"unlockStatus\":false}",
       "QORM_ILockControl_SetTemporaryZEDariUnlockStatus", "[0]"},
      {"child status true is 1", LockControl::SetTemporaryServiceChildUnlockStatus,
       "{\"lockControlHandle\":" + std::to_string(lock) + ",\"unlockStatus\":true}",
       "QORM_ILockControl_SetTemporaryServiceChildUnlockStatus", "[1]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QORResult result = RunTask(c.command, c.args);
    EXPECT_EQ(0, result.code());
    // Setters answer an empty object on success.
    EXPECT_EQ("{}", result.value.serialize());
    picojson::array args = LastCall(c.function);
    ASSERT_FALSE(args.empty());
    // Drops args[0], the object identifier, and serializes the rest, for example [3,false] for
    // mode 3.9 and onoff false.
    EXPECT_EQ(c.expected_after_object,
              picojson::value(picojson::array(args.begin() + 1, args.end())).serialize());
  }
}

TEST_F(DeviceControlsTest, CommandsChangeTheSimulatedTelevision) {
  int av = Create(AVControl::Module::CreateBuilder);
  int video = Create(VideoControl::Module::CreateBuilder);
  int lock = Create(LockControl::Module::CreateBuilder);
  std::string av_arg = "{\"avControlHandle\":" + std::to_string(av);
  std::string video_arg = "{\"videoControlHandle\":" + std::to_string(video);

  // Nothing is seeded here, so the session starts from the reset state and Start succeeds on it.
  ASSERT_EQ(0, RunTask(AVControl::StartExclusiveAVSession, av_arg + "}").code());
  EXPECT_TRUE(MainPipelineState()["exclusiveSession"].get<bool>());
  ASSERT_EQ(0, RunTask(AVControl::MuteVideo, av_arg + ",\"mode\":1,\"onoff\":true}").code());
  // The mute flag is stored per mode, keyed by the mode number as a string ("1").
  EXPECT_TRUE(MainPipelineState()["videoMute"].get("1").get<bool>());
  // End succeeds only because Start above opened the session on the same handle.
  ASSERT_EQ(0, RunTask(AVControl::EndExclusiveAVSession, av_arg + "}").code());
  EXPECT_FALSE(MainPipelineState()["exclusiveSession"].get<bool>());

  ASSERT_EQ(0, RunTask(VideoControl::SetWindowId, video_arg + ",\"windowId\":-1}").code());
  QORResult window = RunTask(VideoControl::GetWindowId, video_arg + "}");
  // The -1 set above reads back as 4294967295, because the window id travels as an unsigned 32-bit
  // value both ways.
  EXPECT_EQ("4294967295", window.value.serialize());

  ASSERT_EQ(0, RunTask(LockControl::SetTemporaryRatingUnlockLevel,
                       "{\"lockControlHandle\":" + std::to_string(lock) + ",\"ratingLevel\":3.7}")
                   .code());
  // The stored rating is the truncated 3, not 3.7.
  EXPECT_EQ(3.0, MainPipelineState()["ratingUnlockLevel"].get<double>());
}

// Builders check arguments before any client work and throw ArgNotFoundException naming the first
// bad one. The case with a missing handle and a bad ratingLevel shows the handle is checked first.
TEST_F(DeviceControlsTest, ArgumentErrorsNameTheFirstBadArgument) {
  struct Case {
    Builder command;
    const char* args;
    const char* message;
  } cases[] = {
      {LockControl::SetTemporaryServiceChildUnlockStatus,
       R"({"lockControlHandle":1,"unlockStatus":1})", "unlockStatus is unexpected type!"},
      {LockControl::SetTemporaryRatingUnlockLevel, R"({"lockControlHandle":1})",
       "ratingLevel is required argument!"},
      {LockControl::SetTemporaryRatingUnlockLevel, R"({"lockControlHandle":1,"ratingLevel":"3"})",
       "ratingLevel is unexpected type!"},
      {LockControl::SetTemporaryRatingUnlockLevel, R"({"ratingLevel":"3"})",
       "lockControlHandle is required argument!"},
      {AVControl::MuteVideo, R"({"avControlHandle":1,"onoff":true})", "mode is required argument!"},
      {AVControl::MuteAudio, R"({"avControlHandle":1,"mode":1,"onoff":"yes"})",
       "onoff is unexpected type!"},
      {VideoControl::SetWindowId, R"({"videoControlHandle":1,"windowId":"5"})",
       "windowId is unexpected type!"},
      {SourceControl::GetSourceState, R"({"sourceControlHandle":"1"})",
       "sourceControlHandle is unexpected type!"},
      {SourceControl::Module::CreateBuilder, R"({"pipeline":{"profileType":1}})",
       "screenId is required in Pipeline object!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    try {
      // The builder is called directly, without running the task, because the check throws while
      // the task is being built.
      c.command(ParseJson(c.args));
      // Reached only when the builder accepts arguments it should refuse.
      ADD_FAILURE() << "no exception";
    } catch (const ArgNotFoundException& e) {
      EXPECT_STREQ(c.message, e.what());
    }
  }
  // The create builder refused for a missing screenId left no ISourceControl object alive.
  EXPECT_EQ(0, QORSim_LiveObjects("ISourceControl"));
}

TEST_F(DeviceControlsTest, RefusedDestroyKeepsTheHandleUsableAcceptedDestroyEndsIt) {
  struct Module {
    const char* name;
    Builder create;
    Builder destroy;
    // A reference into kCommands, giving both the handle's member name and one command to probe
    // the handle with.
    const Command& command;
    const char* destroy_function;
  } modules[] = {
      {"av", AVControl::Module::CreateBuilder, AVControl::Module::DestroyBuilder, kCommands[0],
       "QORM_IAVControl_Destroy"},
      {"video", VideoControl::Module::CreateBuilder, VideoControl::Module::DestroyBuilder,
       kCommands[4], "QORM_IVideoControl_Destroy"},
      {"lock", LockControl::Module::CreateBuilder, LockControl::Module::DestroyBuilder,
       kCommands[7], "QORM_ILockControl_Destroy"},
      {"source", SourceControl::Module::CreateBuilder, SourceControl::Module::DestroyBuilder,
       kCommands[13], "QORM_ISourceControl_Destroy"},
  };
  for (const Module& m : modules) {
    SCOPED_TRACE(m.name);
    int handle = Create(m.create);
    std::string arg =
        "{\"" + std::string(m.command.handle_arg) + "\":" + std::to_string(handle) + "}";
    QORSim_InjectFault(m.destroy_function, kApiFailed, 0, 1);
    // A refused destroy passes on the client's code.
    EXPECT_EQ(kApiFailed, RunTask(m.destroy, arg).code());
    // After the refused destroy the handle still works, so it was not unregistered.
    EXPECT_EQ(0, Call(m.command, handle).code());

    // This destroy answers 0, so the injected fault covered only the first destroy.
    EXPECT_EQ(0, RunTask(m.destroy, arg).code());
    // After an accepted destroy the handle is unregistered: commands refuse it, and so does a
    // second destroy.
    EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER, Call(m.command, handle).code());
    EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER, RunTask(m.destroy, arg).code());
  }
}

// The log tells what each command did, in the lines the platform log shows.
TEST_F(DeviceControlsTest, LogLinesOfEachPath) {
  constexpr int32_t kInfo = 4;
  constexpr int32_t kError = 6;
  qortest::LogCapture log;
  int source = Create(SourceControl::Module::CreateBuilder);
  int lock = Create(LockControl::Module::CreateBuilder);
  int video = Create(VideoControl::Module::CreateBuilder);
  std::string s = std::to_string(source);
  std::string l = std::to_string(lock);
  RunTask(SourceControl::GetSourceState, "{\"sourceControlHandle\":" + s + "}");
  // Handle 0 takes the lookup-failure path, which writes the "sourceControl nullptr!" error line.
  RunTask(SourceControl::GetSourceState, "{\"sourceControlHandle\":0}");
  RunTask(LockControl::GetTemporaryZEDariUnlockStatus, "{\"lockControlHandle\":" + l + "}");
  RunTask(LockControl::TemporaryServiceUnmute, "{\"lockControlHandle\":0}");
  RunTask(VideoControl::SetWindowId,
          "{\"videoControlHandle\":" + std::to_string(video) + ",\"windowId\":-1}");
  // Reads back the -1 set just before, giving the windowId 4294967295 expected in the log.
  RunTask(VideoControl::GetWindowId, "{\"videoControlHandle\":" + std::to_string(video) + "}");
  RunTask(AVControl::MuteVideo, R"({"avControlHandle":0,"mode":1,"onoff":true})");
  RunTask(LockControl::Module::DestroyBuilder, "{\"lockControlHandle\":" + l + "}");
  // The injected fault on QORM_ISourceControl_Create makes this last create take the path that
  // logs "create failed".
  QORSim_InjectFault("QORM_ISourceControl_Create", 0, 0, 1);
  RunTask(SourceControl::Module::CreateBuilder, kMainPipeline);

  const struct {
    std::string text;
    int32_t priority;
  } lines[] = {
      {"> [SourceControlCreate] before call QORM_ISourceControl_Create", kInfo},
      {"> [SourceControlCreate] after call QORM_ISourceControl_Create", kInfo},
      {"> [SourceControlCreate] id = " + s, kInfo},
      {"> [SourceControlCreate] create failed", kError},
      {"> [GetSourceState] SourceControlHandle: " + s, kInfo},
      {"> [GetSourceState] call QORM_ISourceControl_GetSourceState", kInfo},
      {"> [GetSourceState] QORM_ISourceControl_GetSourceState res: 0", kInfo},
      {"> [GetSourceState] return success", kInfo},
      {"> [GetSourceState] sourceControl nullptr!", kError},
      {"> [GetTemporaryZEDariUnlockStatus] QORM_ILockControl_GetTemporaryZEDariUnlockStatus "
       "unlockStatus: 0, res: 0",
       kInfo},
      {"> [GetTemporaryZEDariUnlockStatus] return success", kInfo},
      {"> [TemporaryServiceUnmute] LockControlHandle: 0", kInfo},
      {"> [TemporaryServiceUnmute] lockControl nullptr!", kError},
      {"> [GetWindowId] QORM_IVideoControl_GetWindowId res: 0, windowId: 4294967295", kInfo},
      {"> [MuteVideo] avControl nullptr!", kError},
      {"> [LockControlDestroy] id: " + l, kInfo},
      {"> [LockControlDestroy] no error", kInfo},
  };
  // Each line is checked for presence at its priority, not for its position among the others.
  for (const auto& line : lines) {
    EXPECT_TRUE(log.Contains(line.text, line.priority)) << line.text;
  }
}

// Commands of the worker thread and destroys of the calling thread on the same
// objects: a command either finds its object alive for the whole client call
// or answers -22 (ASan and TSan check the rest).
TEST_F(DeviceControlsTest, CommandsRaceDestroysSafely) {
  // The worker reads whichever handle is current, so it may load one that the main thread is about
  // to destroy, or has just destroyed.
  std::atomic<int> handle{Create(SourceControl::Module::CreateBuilder)};
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::thread worker([&] {
    while (!stop.load()) {
      QORResult result = RunTask(SourceControl::GetSourceState,
                                 "{\"sourceControlHandle\":" + std::to_string(handle.load()) + "}");
      int code = result.code();
      // Either the object was alive for the call, or the handle was already gone and is answered
      // as invalid.
      EXPECT_TRUE(code == 0 || code == QORM_ERROR_INVALID_PARAMETER) << code;
      ++answered;
    }
  });
  // On a busy machine the worker thread may not get a turn in 300 rounds: go
  // on (for a bounded time) until it has answered at least once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Runs at least 300 rounds, then keeps going until the worker has answered at least once or 30
  // seconds have passed.
  for (int i = 0; i < 300 || (answered.load() == 0 && std::chrono::steady_clock::now() < deadline);
       ++i) {
    int old = handle.load();
    // The new handle is published before the old one is destroyed, so the worker can still catch
    // the old one in the middle of its destroy.
    handle = Create(SourceControl::Module::CreateBuilder);
    EXPECT_EQ(0, RunTask(SourceControl::Module::DestroyBuilder,
                         "{\"sourceControlHandle\":" + std::to_string(old) + "}")
                     .code());
  }
  // Stop is set and the worker joined before the count is read, so every answer the worker gave is
  // counted.
  stop = true;
  worker.join();
  EXPECT_GT(answered.load(), 0);
}

}  // namespace
