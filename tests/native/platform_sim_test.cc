// The platform stand-ins: the log with its level filter and sink, the
// privilege list, and the system-information keys.

#include <dlog.h>
#include <gtest/gtest.h>
#include <platform_privilege.h>
#include <platform_sim.h>
#include <stdlib.h>
#include <system_info.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_runtime.h"

namespace {

// Both keys are reset by PlatformSim_ResetSystemInfo to a readable false for hospitality and "TV"
// for the product type, as DefaultsAreATelevisionWithoutHospitality checks.
constexpr char kHospitality[] = "com.kelmiro/featureconf/hospitality_tv_supported";
constexpr char kProductType[] = "com.kelmiro/featureconf/product_type_for_model_binding";

// --- Log ---------------------------------------------------------------------

// Logs one line at each priority from verbose to fatal and exits with the
// mask of priorities dlog_is_log_level_allowed admitted (bit prio - 2), or 99
// when installing a sink did not admit every priority. Runs in a fresh process,
// so the level is read from the environment set for it.
[[noreturn]] void LogEveryPriorityAndExit() {
  // Each admitted priority sets bit prio - DLOG_VERBOSE. With the level at error, only error (6)
  // and fatal (7) pass, giving bits 4 and 5, so the exit code is 0x30.
  int allowed = 0;
  for (int prio = DLOG_VERBOSE; prio <= DLOG_FATAL; ++prio) {
    if (dlog_is_log_level_allowed(prio)) allowed |= 1 << (prio - DLOG_VERBOSE);
    __dlog_print(LOG_ID_MAIN, prio, "LVL", "line %d", prio);
  }
  // Installing a sink must admit every priority whatever the environment's level. Any priority
  // still refused ends the child with 99, which no case expects.
  PlatformSim_SetLogSink([](int32_t, const char*, const char*, void*) {}, nullptr);
  for (int prio = DLOG_VERBOSE; prio <= DLOG_FATAL; ++prio) {
    if (!dlog_is_log_level_allowed(prio)) _exit(99);
  }
  // The sink is removed before leaving. _exit ends the child without running the test framework's
  // teardown or exit handlers, which belong to the parent.
  PlatformSim_SetLogSink(nullptr, nullptr);
  _exit(allowed);
}

TEST(PlatformLogDeathTest, LevelFromTheEnvironmentFiltersTheDefaultOutput) {
  // The threadsafe style re-executes the test binary for each death test, so the child reads
  // QOR_LOG_LEVEL afresh as set just before EXPECT_EXIT.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* level;  // nullptr: unset
    int allowed;        // mask of verbose..fatal
    const char* output;
  } cases[] = {
      {nullptr, 0x30, "^E/LVL: line 6\nF/LVL: line 7\n$"},
      {"error", 0x30, "^E/LVL: line 6\nF/LVL: line 7\n$"},
      {"6", 0x30, "^E/LVL: line 6\nF/LVL: line 7\n$"},
      {"bogus", 0x30, "^E/LVL: line 6\nF/LVL: line 7\n$"},
      {"info", 0x3c, "^I/LVL: line 4\nW/LVL: line 5\nE/LVL: line 6\nF/LVL: line 7\n$"},
      {"4", 0x3c, "^I/LVL: line 4\nW/LVL: line 5\nE/LVL: line 6\nF/LVL: line 7\n$"},
      {"debug", 0x3e,
       "^D/LVL: line 3\nI/LVL: line 4\nW/LVL: line 5\nE/LVL: line 6\nF/LVL: line 7\n$"},
      {"3", 0x3e, "^D/LVL: line 3\nI/LVL: line 4\nW/LVL: line 5\nE/LVL: line 6\nF/LVL: line 7\n$"},
      {"silent", 0x00, "^$"},
  };
  // Copied by value, because a later setenv may invalidate the pointer getenv returned.
  const char* saved = getenv("QOR_LOG_LEVEL");
  std::string saved_value = saved != nullptr ? saved : "";
  // Unset, "bogus", "error" and "6" all admit only error and fatal. Names and numbers are read
  // alike, and an unknown name falls back to error. "silent" admits nothing and prints an empty
  // output.
  for (const Case& c : cases) {
    if (c.level != nullptr) {
      setenv("QOR_LOG_LEVEL", c.level, 1);
    } else {
      unsetenv("QOR_LOG_LEVEL");
    }
    // The regex is matched against the child's error output, so each case also checks the exact
    // lines and their order.
    EXPECT_EXIT(LogEveryPriorityAndExit(), ::testing::ExitedWithCode(c.allowed), c.output)
        << (c.level != nullptr ? c.level : "(unset)");
  }
  // Puts the caller's level back so later tests in this process see it unchanged.
  if (saved != nullptr) {
    setenv("QOR_LOG_LEVEL", saved_value.c_str(), 1);
  } else {
    unsetenv("QOR_LOG_LEVEL");
  }
}

TEST(PlatformLog, SinkReceivesEveryPriorityFormattedAndWhole) {
  // With the capture in place every priority is admitted, as the loop below checks.
  qortest::LogCapture capture;
  for (int prio = DLOG_VERBOSE; prio <= DLOG_FATAL; ++prio) {
    EXPECT_TRUE(dlog_is_log_level_allowed(prio));
    // The return is the formatted text's length: "prio " is 5 characters and "%03d" gives 3, so 8.
    EXPECT_EQ(8, __dlog_print(LOG_ID_MAIN, prio, "TAG", "%s %03d", "prio", prio));
  }
  // A 20003-character line checks that a sink receives long text whole, with no truncation, and
  // that the returned length matches it.
  std::string long_text(20000, 'x');
  long_text += "end";
  EXPECT_EQ(static_cast<int>(long_text.size()),
            __dlog_print(LOG_ID_MAIN, DLOG_DEBUG, "LONG", "%s", long_text.c_str()));

  std::vector<qortest::LogCapture::Line> lines = capture.lines();
  // Six priorities, verbose through fatal, plus the long debug line make 7.
  ASSERT_EQ(7u, lines.size());
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(DLOG_VERBOSE + i, lines[i].priority);
    EXPECT_EQ("TAG", lines[i].tag);
    EXPECT_EQ("prio 00" + std::to_string(DLOG_VERBOSE + i), lines[i].text);
  }
  EXPECT_EQ("LONG", lines[6].tag);
  EXPECT_EQ(long_text, lines[6].text);
}

// A sink that wants only the higher priorities: the lower ones are refused
// before they are formatted, whatever the environment's level, and the next
// sink keeps the level until it is set back.
TEST(PlatformLog, SinkLevelKeepsLowerLinesFromTheSink) {
  // level 0 admits everything, and DLOG_SILENT lies above fatal, so it admits nothing.
  struct Case {
    int32_t level;
    int first_allowed;
  } cases[] = {{0, DLOG_VERBOSE},
               {DLOG_INFO, DLOG_INFO},
               {DLOG_ERROR, DLOG_ERROR},
               {DLOG_SILENT, DLOG_SILENT}};
  for (const Case& c : cases) {
    PlatformSim_SetLogSinkLevel(c.level);
    qortest::LogCapture capture;
    std::vector<int> expected;
    for (int prio = DLOG_VERBOSE; prio <= DLOG_FATAL; ++prio) {
      bool allowed = prio >= c.first_allowed;
      EXPECT_EQ(allowed, dlog_is_log_level_allowed(prio) != 0) << c.level << " " << prio;
      // A refused line returns 0 and never reaches the sink. An admitted "line N" is 6 characters.
      EXPECT_EQ(allowed ? 6 : 0, __dlog_print(LOG_ID_MAIN, prio, "TAG", "line %d", prio))
          << c.level;
      if (allowed) expected.push_back(prio);
    }
    std::vector<int> got;
    for (const auto& line : capture.lines()) got.push_back(line.priority);
    EXPECT_EQ(expected, got) << c.level;
  }
  // Back to 0 so later tests see every priority admitted.
  PlatformSim_SetLogSinkLevel(0);
}

TEST(PlatformLog, BadArgumentsAreRefusedOrTolerated) {
  qortest::LogCapture capture;
  // A null format is refused with a negative result and logs nothing. A null tag is accepted and
  // arrives as an empty tag.
  EXPECT_LT(__dlog_print(LOG_ID_MAIN, DLOG_ERROR, "TAG", nullptr), 0);
  EXPECT_EQ(4, __dlog_print(LOG_ID_MAIN, DLOG_ERROR, nullptr, "text"));
  std::vector<qortest::LogCapture::Line> lines = capture.lines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("", lines[0].tag);
  EXPECT_EQ("text", lines[0].text);
}

// A sink that logs itself does not recurse into itself.
TEST(PlatformLog, LineLoggedFromASinkDoesNotReenterIt) {
  // Static, because the sink must be a lambda without captures to convert to the function pointer
  // the sink setter takes.
  static std::atomic<int> calls{0};
  calls = 0;
  PlatformSim_SetLogSink(
      [](int32_t, const char*, const char*, void*) {
        ++calls;
        // This inner line must not call the sink again. Two outer lines therefore count exactly
        // two calls.
        __dlog_print(LOG_ID_MAIN, DLOG_VERBOSE, "INNER", "from the sink");
      },
      nullptr);
  __dlog_print(LOG_ID_MAIN, DLOG_VERBOSE, "OUTER", "one");
  __dlog_print(LOG_ID_MAIN, DLOG_VERBOSE, "OUTER", "two");
  PlatformSim_SetLogSink(nullptr, nullptr);
  EXPECT_EQ(2, calls);
}

// Threads log while the sink is swapped; a sink is never entered after the
// call that replaced it returned.
TEST(PlatformLog, SwappingTheSinkWhileThreadsLogIsSafe) {
  // removed is raised once the sink using this slot has been replaced. Any call that arrives while
  // it is raised counts as late.
  struct Slot {
    std::atomic<bool> removed{true};
    std::atomic<int> calls{0};
    std::atomic<int> late_calls{0};
  };
  static Slot slots[2];
  auto sink = [](int32_t, const char*, const char* text, void* user) {
    auto* slot = static_cast<Slot*>(user);
    if (slot->removed.load()) ++slot->late_calls;
    ++slot->calls;
    // Long enough that a swap often lands while a thread is inside.
    volatile size_t n = 0;
    // volatile keeps the loop from being optimised away, so each call stays inside the sink for a
    // time that grows with the text.
    for (const char* p = text; *p; ++p) n = n + 1;
  };
  for (Slot& slot : slots) {
    slot.removed = true;
    slot.calls = 0;
    slot.late_calls = 0;
  }

  std::atomic<bool> stop{false};
  std::vector<std::thread> loggers;
  for (int t = 0; t < 4; ++t) {
    loggers.emplace_back([&stop, t] {
      while (!stop.load()) __dlog_print(LOG_ID_MAIN, DLOG_VERBOSE, "SWAP", "thread %d", t);
    });
  }
  // At least 60 swaps, and on until each sink has been entered often (a
  // loaded machine may start the loggers late); bounded in time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Runs at least 60 rounds and until each slot has 100 calls, but stops at the deadline. The
  // final checks then fail rather than hang.
  for (int round = 0; (round < 60 || slots[0].calls < 100 || slots[1].calls < 100) &&
                      std::chrono::steady_clock::now() < deadline;
       ++round) {
    // The installed sink cycles through slot 0, slot 1 and none, one step per round.
    Slot& next = slots[round % 2];
    Slot& previous = slots[(round + 1) % 2];
    // Lowered before the swap so that calls into the new sink never count as late.
    next.removed = false;
    if (round % 3 == 2) {
      PlatformSim_SetLogSink(nullptr, nullptr);
    } else {
      PlatformSim_SetLogSink(sink, &next);
    }
    // Raised only after the swap returned. A call into the old sink from here on means the setter
    // did not wait for threads already inside it.
    previous.removed = true;
    // On a round that installs no sink, neither slot may be entered afterwards.
    if (round % 3 == 2) next.removed = true;
    std::this_thread::yield();
  }
  // The sink is removed before the loggers stop, so the last swap is also checked for late calls.
  PlatformSim_SetLogSink(nullptr, nullptr);
  for (Slot& slot : slots) slot.removed = true;
  stop = true;
  for (std::thread& logger : loggers) logger.join();

  EXPECT_GE(slots[0].calls, 100);
  EXPECT_GE(slots[1].calls, 100);
  EXPECT_EQ(0, slots[0].late_calls);
  EXPECT_EQ(0, slots[1].late_calls);
}

// --- Privileges --------------------------------------------------------------

class PlatformPrivilegeTest : public ::testing::Test {
 protected:
  // The environment is saved because PlatformSim_SetPrivileges(nullptr) in TearDown reads it
  // again.
  void SetUp() override {
    const char* saved = getenv("QOR_APP_PRIVILEGES");
    had_env_ = saved != nullptr;
    if (had_env_) saved_env_ = saved;
  }
  void TearDown() override {
    if (had_env_) {
      setenv("QOR_APP_PRIVILEGES", saved_env_.c_str(), 1);
    } else {
      unsetenv("QOR_APP_PRIVILEGES");
    }
    PlatformSim_SetPrivileges(nullptr);
  }

 private:
  bool had_env_ = false;
  std::string saved_env_;
};

TEST_F(PlatformPrivilegeTest, ListIsSplitOnCommasTrimmedAndMatchedExactly) {
  const char* kUri = "http://tizen.org/privilege/internal/default/platform";
  struct Case {
    const char* list;
    std::vector<const char*> granted;
    std::vector<const char*> denied;
  } cases[] = {
      {"a,b", {"a", "b"}, {"c", "a,b", "", " a"}},
      {" a ,\tb \n", {"a", "b"}, {" a ", "\tb", "a ,"}},
      {"a,,b,", {"a", "b"}, {"", ","}},
      {"", {}, {"", "a"}},
      {" ,  , ", {}, {"", " ", ","}},
      {"with inner space", {"with inner space"}, {"with", "space"}},
      {kUri,
       {kUri},
       {"http://tizen.org/privilege/internal/default/Platform",
        "http://tizen.org/privilege/internal/default/platform/",
        "http://tizen.org/privilege/internal/default", "platform"}},
  };
  for (const Case& c : cases) {
    PlatformSim_SetPrivileges(c.list);
    for (const char* uri : c.granted) {
      EXPECT_EQ(1, platform_privilege_granted(uri))
          << "list '" << c.list << "' uri '" << uri << "'";
    }
    for (const char* uri : c.denied) {
      EXPECT_EQ(0, platform_privilege_granted(uri))
          << "list '" << c.list << "' uri '" << uri << "'";
    }
    // A null URI is never granted, whatever the list.
    EXPECT_EQ(0, platform_privilege_granted(nullptr));
  }
}

// A null list takes a snapshot of QOR_APP_PRIVILEGES at that call, replacing any explicit list.
TEST_F(PlatformPrivilegeTest, NullReturnsToTheEnvironmentReadAtThatMoment) {
  setenv("QOR_APP_PRIVILEGES", "p1, p2", 1);
  PlatformSim_SetPrivileges("explicit");
  EXPECT_EQ(0, platform_privilege_granted("p1"));
  PlatformSim_SetPrivileges(nullptr);
  EXPECT_EQ(1, platform_privilege_granted("p1"));
  EXPECT_EQ(1, platform_privilege_granted("p2"));
  EXPECT_EQ(0, platform_privilege_granted("explicit"));

  // Changing the environment alone changes nothing until the next NULL.
  setenv("QOR_APP_PRIVILEGES", "p3", 1);
  EXPECT_EQ(1, platform_privilege_granted("p1"));
  EXPECT_EQ(0, platform_privilege_granted("p3"));
  PlatformSim_SetPrivileges(nullptr);
  EXPECT_EQ(0, platform_privilege_granted("p1"));
  EXPECT_EQ(1, platform_privilege_granted("p3"));

  // With the variable unset, a null list grants nothing, not even the empty string.
  unsetenv("QOR_APP_PRIVILEGES");
  PlatformSim_SetPrivileges(nullptr);
  EXPECT_EQ(0, platform_privilege_granted("p3"));
  EXPECT_EQ(0, platform_privilege_granted(""));
}

TEST_F(PlatformPrivilegeTest, ChecksWhileTheListChangesSeeOneListOrTheOther) {
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  // Both alternating lists hold "common", with the whitespace in different places. A reader that
  // saw a half-replaced list could miss it.
  PlatformSim_SetPrivileges("common ,b");
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        // Both lists grant "common": a check never sees a half-built list.
        if (!platform_privilege_granted("common")) ++torn;
      }
    });
  }
  for (int i = 0; i < 2000; ++i) PlatformSim_SetPrivileges(i % 2 ? "a, common" : "common ,b");
  stop = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(0, torn);
}

// --- System information ------------------------------------------------------

class PlatformSystemInfoTest : public ::testing::Test {
 protected:
  // Resets after every test so an override cannot leak into the next one.
  void TearDown() override { PlatformSim_ResetSystemInfo(); }

  // On success the text is a heap copy owned by the caller, so it is copied out and then freed. On
  // failure the out pointer must stay null.
  static int ReadString(const char* key, std::string* value) {
    char* text = nullptr;
    int result = system_info_get_custom_string(key, &text);
    if (result == SYSTEM_INFO_ERROR_NONE) {
      EXPECT_NE(nullptr, text);
      if (text != nullptr) *value = text;
      free(text);
    } else {
      EXPECT_EQ(nullptr, text) << "a failed read must not hand out text";
    }
    return result;
  }
};

TEST_F(PlatformSystemInfoTest, DefaultsAreATelevisionWithoutHospitality) {
  PlatformSim_ResetSystemInfo();
  bool hospitality = true;
  // hospitality starts true so that a read leaving it untouched fails the check.
  EXPECT_EQ(SYSTEM_INFO_ERROR_NONE, system_info_get_custom_bool(kHospitality, &hospitality));
  EXPECT_FALSE(hospitality);
  std::string product;
  EXPECT_EQ(SYSTEM_INFO_ERROR_NONE, ReadString(kProductType, &product));
  EXPECT_EQ("TV", product);
}

TEST_F(PlatformSystemInfoTest, OverridesAndResetApply) {
  PlatformSim_SetSystemInfoBool(kHospitality, 1, 1);
  PlatformSim_SetSystemInfoString(kProductType, "MONITOR");
  bool hospitality = false;
  EXPECT_EQ(SYSTEM_INFO_ERROR_NONE, system_info_get_custom_bool(kHospitality, &hospitality));
  EXPECT_TRUE(hospitality);
  std::string product;
  EXPECT_EQ(SYSTEM_INFO_ERROR_NONE, ReadString(kProductType, &product));
  EXPECT_EQ("MONITOR", product);

  PlatformSim_SetSystemInfoString(kProductType, "");
  EXPECT_EQ(SYSTEM_INFO_ERROR_NONE, ReadString(kProductType, &product));
  EXPECT_EQ("", product);

  PlatformSim_ResetSystemInfo();
  EXPECT_EQ(SYSTEM_INFO_ERROR_NONE, system_info_get_custom_bool(kHospitality, &hospitality));
  EXPECT_FALSE(hospitality);
  EXPECT_EQ(SYSTEM_INFO_ERROR_NONE, ReadString(kProductType, &product));
  EXPECT_EQ("TV", product);
}

TEST_F(PlatformSystemInfoTest, UnreadableUnknownAndMistypedKeysFail) {
  PlatformSim_SetSystemInfoBool(kHospitality, 0, 1);
  PlatformSim_SetSystemInfoString(kProductType, nullptr);
  bool flag = false;
  std::string text;
  EXPECT_NE(SYSTEM_INFO_ERROR_NONE, system_info_get_custom_bool(kHospitality, &flag));
  EXPECT_NE(SYSTEM_INFO_ERROR_NONE, ReadString(kProductType, &text));
  PlatformSim_ResetSystemInfo();

  struct Case {
    const char* key;
    bool as_bool;
  } cases[] = {
      {"com.kelmiro/featureconf/unknown", true},
      {"com.kelmiro/featureconf/unknown", false},
      {"", true},
      {kProductType, true},   // a string key read as a bool
      {kHospitality, false},  // a bool key read as a string
  };
  // Unknown keys, the empty key and a key read as the wrong type all fail.
  for (const Case& c : cases) {
    if (c.as_bool) {
      EXPECT_NE(SYSTEM_INFO_ERROR_NONE, system_info_get_custom_bool(c.key, &flag)) << c.key;
    } else {
      EXPECT_NE(SYSTEM_INFO_ERROR_NONE, ReadString(c.key, &text)) << c.key;
    }
  }
  // A null key or a null output pointer fails specifically with
  // SYSTEM_INFO_ERROR_INVALID_PARAMETER.
  EXPECT_EQ(SYSTEM_INFO_ERROR_INVALID_PARAMETER, system_info_get_custom_bool(nullptr, &flag));
  EXPECT_EQ(SYSTEM_INFO_ERROR_INVALID_PARAMETER,
            system_info_get_custom_bool(kHospitality, nullptr));
  char* out = nullptr;
  EXPECT_EQ(SYSTEM_INFO_ERROR_INVALID_PARAMETER, system_info_get_custom_string(nullptr, &out));
  EXPECT_EQ(SYSTEM_INFO_ERROR_INVALID_PARAMETER,
            system_info_get_custom_string(kProductType, nullptr));
}

TEST_F(PlatformSystemInfoTest, ReadsWhileOverridingAreSafe) {
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop.load()) {
      std::string product;
      // Only one of the two whole values is accepted. A failed read, or text mixed from the short
      // and long value, counts as bad.
      if (ReadString(kProductType, &product) != SYSTEM_INFO_ERROR_NONE ||
          (product != "TV" && product != "A LONGER PRODUCT TYPE TEXT")) {
        ++bad;
      }
    }
  });
  for (int i = 0; i < 2000; ++i) {
    PlatformSim_SetSystemInfoString(kProductType, i % 2 ? "A LONGER PRODUCT TYPE TEXT" : "TV");
  }
  stop = true;
  reader.join();
  EXPECT_EQ(0, bad);
}

}  // namespace
