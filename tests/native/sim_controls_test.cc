// AV, video, lock and source control of the simulated TV service, and the
// television's state as QORSim_State shows it and QORSim_SetState sets it.
#include <gtest/gtest.h>
#include <picojson.h>

#include <string>
#include <vector>

#include "sim_test_support.h"

namespace simtest {
namespace {

picojson::value State() {
  picojson::value state;
  EXPECT_TRUE(picojson::parse(state, QORSim_State()).empty());
  return state;
}

picojson::value Pipeline(const char* key) { return State().get("pipelines").get(key); }

class ControlsTest : public SimTest {};

// Checks the state a fresh television starts with. tvMode is antenna 0 and service 0. Pipeline
// "1/0" has no current service, and every mute of modes "0" to "3" is off. serialize gives exact
// JSON text, so member order and any extra member would also fail these comparisons.
TEST_F(ControlsTest, StateHasTheDocumentedShape) {
  const picojson::value state = State();
  EXPECT_EQ(R"({"antennaMode":0,"serviceMode":1})", state.get("tvMode").serialize());
  const picojson::value main = state.get("pipelines").get("1/0");
  ASSERT_TRUE(main.is<picojson::object>());
  // The member is present but null; it is not left out while nothing has been tuned on the
  // pipeline.
  EXPECT_TRUE(main.get("currentServiceId").is<picojson::null>());
  const char* mutes = R"({"0":false,"1":false,"2":false,"3":false})";
  EXPECT_EQ(mutes, main.get("videoMute").serialize());
  EXPECT_EQ(mutes, main.get("audioMute").serialize());
  EXPECT_EQ("false", main.get("exclusiveSession").serialize());
  EXPECT_EQ("0", main.get("windowId").serialize());
  EXPECT_EQ("1", main.get("sourceState").serialize());
  EXPECT_EQ("0", main.get("childUnlockStatus").serialize());
  EXPECT_EQ("0", main.get("zedariUnlockStatus").serialize());
  EXPECT_EQ("0", main.get("ratingUnlockLevel").serialize());
  // A pipeline shows up once something is created for it.
  EXPECT_FALSE(state.get("pipelines").contains("101/0"));
  // Creating a control for kPip is enough to add its pipeline to the state, and it appears under
  // the key "101/0". The earlier snapshot in state was taken before this line, so the next line
  // parses a new one.
  Video video(QORM_IVideoControl_Create(kPip));
  EXPECT_TRUE(State().get("pipelines").contains("101/0"));
}

// A pipeline has at most one exclusive session. Only the control that opened it may end it, and
// the same control cannot open it a second time. Another pipeline keeps its own session.
TEST_F(ControlsTest, OneExclusiveSessionPerPipeline) {
  AV first(QORM_IAVControl_Create(kMain));
  AV second(QORM_IAVControl_Create(kMain));
  AV pip(QORM_IAVControl_Create(kPip));
  ASSERT_EQ(0, QORM_IAVControl_StartExclusiveAVSession(first.get()));
  EXPECT_EQ("true", Pipeline("1/0").get("exclusiveSession").serialize());
  EXPECT_EQ(QORM_ERROR_NOT_PERMITTED, QORM_IAVControl_StartExclusiveAVSession(second.get()));
  // The holder is refused as well, so a start does not nest and a second end is never needed.
  EXPECT_EQ(QORM_ERROR_NOT_PERMITTED, QORM_IAVControl_StartExclusiveAVSession(first.get()));
  EXPECT_EQ(0, QORM_IAVControl_StartExclusiveAVSession(pip.get()));
  // A control that does not hold the session cannot end it, and the session stays open for first.
  EXPECT_EQ(QORM_ERROR_NOT_PERMITTED, QORM_IAVControl_EndExclusiveAVSession(second.get()));
  EXPECT_EQ(0, QORM_IAVControl_EndExclusiveAVSession(first.get()));
  // Once ended, a second end by the same control is refused.
  EXPECT_EQ(QORM_ERROR_NOT_PERMITTED, QORM_IAVControl_EndExclusiveAVSession(first.get()));
  EXPECT_EQ("false", Pipeline("1/0").get("exclusiveSession").serialize());

  // A control destroyed with its session open gives the pipeline back.
  ASSERT_EQ(0, QORM_IAVControl_StartExclusiveAVSession(second.get()));
  second.reset();
  EXPECT_EQ(0, QORM_IAVControl_StartExclusiveAVSession(first.get()));
  // Destroying the holder releases the session again, so the only open session below is the one
  // SetState creates.
  first.reset();

  // A session opened from outside refuses a start; anyone may end it.
  ASSERT_EQ(0, QORSim_SetState(R"({"pipelines":{"1/0":{"exclusiveSession":true}}})"));
  // third is created after SetState, so it holds no session. Its start is refused only because the
  // state already marks the pipeline as taken.
  AV third(QORM_IAVControl_Create(kMain));
  EXPECT_EQ(QORM_ERROR_NOT_PERMITTED, QORM_IAVControl_StartExclusiveAVSession(third.get()));
  EXPECT_EQ(0, QORM_IAVControl_EndExclusiveAVSession(third.get()));
}

// Video and audio mutes are kept apart for each of the modes 0 to 3. Every accepted mute call
// sends a signal: 130 after MuteVideo and 131 after MuteAudio. Each call is signalled even when a
// later call undoes it.
TEST_F(ControlsTest, MutesArePerModeAndSignalled) {
  SignalLog log;
  Subscriber sub(QORM_ISignalSubscriber_Create());
  // Both signals are subscribed on the main pipeline only, and each is recorded into log.
  for (QORM_ESignal s : {130u, 131u}) {
    ASSERT_EQ(0, QORM_ISignalSubscriber_Add_ReceivedSignal_Cb(sub.get(), s, kMain,
                                                              &SignalLog::Callback, &log));
  }
  AV av(QORM_IAVControl_Create(kMain));
  ASSERT_EQ(0, QORM_IAVControl_MuteVideo(av.get(), 1, true));
  ASSERT_EQ(0, QORM_IAVControl_MuteAudio(av.get(), 3, true));
  ASSERT_EQ(0, QORM_IAVControl_MuteAudio(av.get(), 3, false));
  // Mode 4 lies outside the keys "0" to "3" and is refused. It sends no signal, which is why
  // exactly three signals arrive below.
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER, QORM_IAVControl_MuteVideo(av.get(), 4, true));
  EXPECT_EQ(R"({"0":false,"1":true,"2":false,"3":false})",
            Pipeline("1/0").get("videoMute").serialize());
  // Audio mode 3 was switched on and then off, so the state shows it off. Both switches still
  // appear in the signal log.
  EXPECT_EQ(R"({"0":false,"1":false,"2":false,"3":false})",
            Pipeline("1/0").get("audioMute").serialize());
  // The signals are read only after Flush, so the test does not assume they are delivered during
  // the mute call.
  Flush();
  const auto received = log.Take();
  ASSERT_EQ(3u, received.size());
  EXPECT_EQ(130u, received[0].signal);
  // The payload holds the mode in the low 32 bits and the flag in bit 32. For example, video mode
  // 1 switched on gives 1 | 1<<32 = 0x100000001.
  EXPECT_EQ(1u | (1ull << 32), received[0].payload);  // mode, then the flag
  EXPECT_EQ(131u, received[1].signal);
  EXPECT_EQ(3u | (1ull << 32), received[1].payload);
  // Audio mode 3 switched off has bit 32 clear, so the payload is the mode alone: 3.
  EXPECT_EQ(3u, received[2].payload);
}

TEST_F(ControlsTest, VideoWindowLockAndSourceStatePerPipeline) {
  Video video(QORM_IVideoControl_Create(kMain));
  Video pip_video(QORM_IVideoControl_Create(kPip));
  // The output is preset to 7 so that a call which wrote nothing could not pass as 0.
  uint32_t window = 7;
  ASSERT_EQ(0, QORM_IVideoControl_GetWindowId(video.get(), &window));
  EXPECT_EQ(0u, window);
  // The largest uint32_t is accepted and read back, so the whole range of window ids is stored.
  ASSERT_EQ(0, QORM_IVideoControl_SetWindowId(video.get(), 0xffffffffu));
  ASSERT_EQ(0, QORM_IVideoControl_GetWindowId(video.get(), &window));
  EXPECT_EQ(0xffffffffu, window);
  // The PiP pipeline keeps its own window id, which is still 0 after main's was changed.
  ASSERT_EQ(0, QORM_IVideoControl_GetWindowId(pip_video.get(), &window));
  EXPECT_EQ(0u, window);
  // defaultSize is first forced to false through SetState, so the true read below can only come
  // from SetDefaultSize.
  ASSERT_EQ(0, QORSim_SetState(R"({"pipelines":{"1/0":{"defaultSize":false}}})"));
  ASSERT_EQ(0, QORM_IVideoControl_SetDefaultSize(video.get()));
  EXPECT_EQ("true", Pipeline("1/0").get("defaultSize").serialize());

  Lock lock(QORM_ILockControl_Create(kMain));
  // The output is preset to 9, a value the getter does not return here, so the read of 0 must be a
  // write.
  uint8_t status = 9;
  ASSERT_EQ(0, QORM_ILockControl_GetTemporaryServiceChildUnlockStatus(lock.get(), &status));
  EXPECT_EQ(0, status);
  ASSERT_EQ(0, QORM_ILockControl_SetTemporaryServiceChildUnlockStatus(lock.get(), 1));
  ASSERT_EQ(0, QORM_ILockControl_SetTemporaryZEDariUnlockStatus(lock.get(), 1));
  ASSERT_EQ(0, QORM_ILockControl_GetTemporaryZEDariUnlockStatus(lock.get(), &status));
  EXPECT_EQ(1, status);
  ASSERT_EQ(0, QORM_ILockControl_SetTemporaryRatingUnlockLevel(lock.get(), 0x0f));
  // 256 is refused, while 0x0f is accepted and later shows as 15 in the state.
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER,
            QORM_ILockControl_SetTemporaryRatingUnlockLevel(lock.get(), 256));
  ASSERT_EQ(0, QORM_ILockControl_TemporaryServiceUnmute(lock.get()));
  // A single snapshot taken after every lock call shows that each setter wrote into the pipeline
  // state.
  const picojson::value main = Pipeline("1/0");
  EXPECT_EQ("1", main.get("childUnlockStatus").serialize());
  EXPECT_EQ("1", main.get("zedariUnlockStatus").serialize());
  EXPECT_EQ("15", main.get("ratingUnlockLevel").serialize());
  EXPECT_EQ("true", main.get("temporaryUnmute").serialize());

  Source source(QORM_ISourceControl_Create(kMain));
  // The output is preset to -7 to catch a getter that does not write; the default source state is
  // 1.
  QORM_ESourceState state = -7;
  ASSERT_EQ(0, QORM_ISourceControl_GetSourceState(source.get(), &state));
  EXPECT_EQ(1, state);
  // The getter reads the value set through QORSim_SetState, so the control does not keep a copy
  // taken at creation.
  ASSERT_EQ(0, QORSim_SetState(R"({"pipelines":{"1/0":{"sourceState":4}}})"));
  ASSERT_EQ(0, QORM_ISourceControl_GetSourceState(source.get(), &state));
  EXPECT_EQ(4, state);
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER,
            QORM_ISourceControl_GetSourceState(source.get(), nullptr));
}

// QORSim_SetState changes only the members it names, and naming an unknown pipeline such as
// "202/3" creates it with defaults. A request that breaks any rule is refused as a whole and
// changes nothing.
TEST_F(ControlsTest, SetStateChangesWhatItNamesOrNothing) {
  // currentServiceId is given as decimal text because 18446744073709551615 (2^64-1) cannot be held
  // exactly by a JSON number read as a double.
  ASSERT_EQ(0, QORSim_SetState(R"({"tvMode":{"serviceMode":0},
      "pipelines":{"202/3":{"currentServiceId":"18446744073709551615","videoMute":{"2":true},
                            "windowId":4294967295,"childUnlockStatus":255}}})"));
  const picojson::value state = State();
  EXPECT_EQ(R"({"antennaMode":0,"serviceMode":0})", state.get("tvMode").serialize());
  const picojson::value p = state.get("pipelines").get("202/3");
  EXPECT_EQ(R"("18446744073709551615")", p.get("currentServiceId").serialize());
  // A partial videoMute object changes only mode "2"; the other three modes keep their default
  // false.
  EXPECT_EQ(R"({"0":false,"1":false,"2":true,"3":false})", p.get("videoMute").serialize());
  EXPECT_EQ("4294967295", p.get("windowId").serialize());
  EXPECT_EQ("255", p.get("childUnlockStatus").serialize());
  EXPECT_EQ("1", p.get("sourceState").serialize());  // not named: default

  // The text of the state is kept so that any change made by a refused request would show in the
  // comparison after the loop.
  const std::string before = QORSim_State();
  // Among the refusals: a null or empty request, a top-level array, trailing text, and int32 modes
  // out of range (2^31 and -2^31-1). Also refused: a fraction, text in place of a number, and
  // unknown members. Pipeline keys are refused without a "/" part or with 70000 after it. So are a
  // numeric or negative currentServiceId, mute key "4", a non-boolean mute, a negative windowId,
  // and childUnlockStatus 256.
  const char* bad[] = {
      nullptr,
      "",
      "[]",
      "{} {}",
      R"({"tvMode":{"antennaMode":2147483648}})",
      R"({"tvMode":{"serviceMode":-2147483649}})",
      R"({"tvMode":{"serviceMode":1.5}})",
      R"({"tvMode":{"antennaMode":"0"}})",
      R"({"tvMode":{"band":1}})",
      R"({"radio":true})",
      R"({"preferredLanguage":"English"})",
      R"({"pipelines":{"1":{}}})",
      R"({"pipelines":{"1/70000":{}}})",
      R"({"pipelines":{"1/0":{"currentServiceId":5}}})",
      R"({"pipelines":{"1/0":{"currentServiceId":"-5"}}})",
      R"({"pipelines":{"1/0":{"videoMute":{"4":true}}}})",
      R"({"pipelines":{"1/0":{"videoMute":{"0":1}}}})",
      R"({"pipelines":{"1/0":{"windowId":-1}}})",
      R"({"pipelines":{"1/0":{"sourceState":2147483648}}})",
      R"({"pipelines":{"1/0":{"childUnlockStatus":256}}})",
      R"({"pipelines":{"1/0":{"exclusiveSession":1}}})",
      R"({"pipelines":{"1/0":{"volume":3}}})",
      // One bad member spoils the whole request.
      R"({"tvMode":{"antennaMode":1},"pipelines":{"1/0":{"windowId":1.5}}})",
  };
  for (const char* json : bad) {
    // SCOPED_TRACE is given "(null)" for the null entry, because a null pointer cannot be used as
    // its text.
    SCOPED_TRACE(json ? json : "(null)");
    EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER, QORSim_SetState(json));
  }
  EXPECT_EQ(before, QORSim_State());
  // The state round-trips through the setter.
  EXPECT_EQ(0, QORSim_SetState(before.c_str()));
  EXPECT_EQ(before, QORSim_State());
}

// A television may report modes and states no table names: every value
// the client types can carry is taken.
TEST_F(ControlsTest, SetStateTakesValuesBeyondTheEnumerations) {
  // Each case gives a request, the tvMode text it should produce, and the source state expected on
  // "1/0" afterwards.
  const struct {
    const char* json;
    const char* tv_mode;
    const char* source_state;
  } cases[] = {
      {R"({"tvMode":{"antennaMode":3,"serviceMode":53}})", R"({"antennaMode":3,"serviceMode":53})",
       "1"},
      {R"({"tvMode":{"antennaMode":-3,"serviceMode":-7}})",
       R"({"antennaMode":-3,"serviceMode":-7})", "1"},
      {R"({"tvMode":{"antennaMode":2147483647,"serviceMode":-2147483648},
           "pipelines":{"1/0":{"sourceState":5}}})",
       R"({"antennaMode":2147483647,"serviceMode":-2147483648})", "5"},
      {R"({"pipelines":{"1/0":{"sourceState":-2147483648}}})",
       R"({"antennaMode":2147483647,"serviceMode":-2147483648})", "-2147483648"},
  };
  // The cases build on each other because the state is not reset between them. The fourth case
  // names no tvMode, so it keeps the extremes set by the third.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    ASSERT_EQ(0, QORSim_SetState(c.json));
    const picojson::value state = State();
    EXPECT_EQ(c.tv_mode, state.get("tvMode").serialize());
    EXPECT_EQ(c.source_state, state.get("pipelines").get("1/0").get("sourceState").serialize());
  }
}

// Every control call on a destroyed handle returns INVALID_PARAMETER and leaves its output
// untouched. That is why the outputs are preset to 3 and checked afterwards.
TEST_F(ControlsTest, ControlsOnDestroyedObjectsAreRefused) {
  QORM_IAVControl av = QORM_IAVControl_Create(kMain);
  QORM_IVideoControl video = QORM_IVideoControl_Create(kMain);
  QORM_ILockControl lock = QORM_ILockControl_Create(kMain);
  QORM_ISourceControl source = QORM_ISourceControl_Create(kMain);
  ASSERT_EQ(0, QORM_IAVControl_Destroy(av));
  ASSERT_EQ(0, QORM_IVideoControl_Destroy(video));
  ASSERT_EQ(0, QORM_ILockControl_Destroy(lock));
  ASSERT_EQ(0, QORM_ISourceControl_Destroy(source));
  uint32_t window = 3;
  uint8_t status = 3;
  QORM_ESourceState state = 3;
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER, QORM_IAVControl_StartExclusiveAVSession(av));
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER, QORM_IAVControl_MuteAudio(av, 0, true));
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER, QORM_IVideoControl_GetWindowId(video, &window));
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER,
            QORM_ILockControl_GetTemporaryZEDariUnlockStatus(lock, &status));
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER, QORM_ILockControl_SetTemporaryRatingUnlockLevel(lock, 1));
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER, QORM_ISourceControl_GetSourceState(source, &state));
  EXPECT_EQ(3u, window);
  EXPECT_EQ(3, status);
  EXPECT_EQ(3, state);
  // A second Destroy of the same handle is refused as well.
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER, QORM_IAVControl_Destroy(av));
  // The start on the destroyed av was refused, so it left no session open on the main pipeline.
  EXPECT_EQ("false", Pipeline("1/0").get("exclusiveSession").serialize());
}

}  // namespace
}  // namespace simtest
