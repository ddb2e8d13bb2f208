// The entry glue: XW_Initialize, the three lifecycle callbacks, the scope
// logger and the current-extension accessor, with the log lines they write.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/extension.h"
#include "support/fake_runtime.h"
#include "xwalk/XW_Extension.h"

namespace {

// The priorities that the log capture records for debug and error lines.
const int32_t kDebug = 3;
const int32_t kError = 6;

// The lines of `log` with the entry glue's tag, in order.
std::vector<qortest::LogCapture::Line> PluginLines(const qortest::LogCapture& log) {
  std::vector<qortest::LogCapture::Line> lines;
  for (const auto& line : log.lines()) {
    if (line.tag == "WEBAPI_PLUGINS") lines.push_back(line);
  }
  return lines;
}

// A line matches when its priority is equal, its text starts with the prefix and ends with the
// suffix. The size check stops the suffix compare from starting before the text when the text is
// shorter than both. An empty suffix matches any ending.
bool HasLine(const std::vector<qortest::LogCapture::Line>& lines, int32_t priority,
             const std::string& prefix, const std::string& suffix = "") {
  for (const auto& line : lines) {
    if (line.priority == priority && line.text.rfind(prefix, 0) == 0 &&
        line.text.size() >= prefix.size() + suffix.size() &&
        line.text.compare(line.text.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return true;
    }
  }
  return false;
}

TEST(ExtensionEntryTest, LifecycleBeforeInitialiseDoesNothingHarmful) {
  qortest::LogCapture log;
  // Called before any XW_Initialize. OnShutdown then logs "(nil)" for the extension that does not
  // exist.
  common::Extension::Detail::OnInstanceCreated(7);
  common::Extension::Detail::OnShutdown(1);
  std::vector<qortest::LogCapture::Line> lines = PluginLines(log);
  EXPECT_TRUE(HasLine(lines, kError, "XW_Extension.cc: OnShutdown(",
                      "> Extension::Detail::OnShutdown Delete extension - (nil)"));
  // Each callback opens one scope for its whole body.
  for (const char* function : {"OnInstanceCreated", "OnShutdown"}) {
    // The prefix ends at "(", so whatever follows the parenthesis is not matched.
    EXPECT_TRUE(HasLine(lines, kDebug,
                        std::string("logger.h: ScopeLogger > XW_Extension.cc: ") + function + "(",
                        "> Enter "))
        << function;
    EXPECT_TRUE(HasLine(
        lines, kDebug,
        std::string("logger.h: ~ScopeLogger(288) > XW_Extension.cc: ") + function + " > Exit"))
        << function;
  }
}

TEST(ExtensionEntryTest, InitialiseCreatesTheExtensionAndShutdownDeletesIt) {
  qortest::FakeRuntime runtime;
  qortest::LogCapture log;
  ASSERT_EQ(runtime.Initialize(XW_Initialize), 0);
  EXPECT_EQ(runtime.extension_name(), "kelmiro.qor");
  common::Extension* current = common::GetCurrentExtension();
  ASSERT_NE(current, nullptr);
  char address[32];
  // Formats the pointer with %p, as the log line does, so the text compares directly.
  snprintf(address, sizeof(address), "%p", static_cast<void*>(current));
  EXPECT_TRUE(
      HasLine(PluginLines(log), kError, "XW_Extension.cc: XW_Initialize(",
              std::string("> Extension::Detail::XW_Initialize Created Extension - ") + address));

  XW_Instance page = runtime.CreateInstance();
  EXPECT_NE(runtime.instance_data(page), nullptr);
  runtime.DestroyInstance(page);

  // Cleared so that the Delete line found below comes from this shutdown.
  log.Clear();
  runtime.Shutdown();
  EXPECT_TRUE(
      HasLine(PluginLines(log), kError, "XW_Extension.cc: OnShutdown(",
              std::string("> Extension::Detail::OnShutdown Delete extension - ") + address));
}

TEST(ExtensionEntryTest, InitialisingAgainReplacesTheExtension) {
  qortest::FakeRuntime runtime;
  ASSERT_EQ(runtime.Initialize(XW_Initialize), 0);
  // A second initialise on the same runtime succeeds, and the page created afterwards still gets
  // its instance data.
  ASSERT_EQ(runtime.Initialize(XW_Initialize), 0);
  XW_Instance page = runtime.CreateInstance();
  EXPECT_NE(runtime.instance_data(page), nullptr);
}

// Sends every log line to stderr, where EXPECT_DEATH's regular expression can match the assert
// message.
void StderrSink(int32_t, const char*, const char* text, void*) { fprintf(stderr, "%s\n", text); }

TEST(ExtensionEntryDeathTest, CurrentExtensionWithoutOneAborts) {
  // The threadsafe style runs the death statement in a freshly started copy of the test binary.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        qortest::platform::SetLogSink(&StderrSink, nullptr);
        common::GetCurrentExtension();
      },
      R"(XW_Extension\.cc: GetCurrentExtension\([0-9]+\) > assert\(g_extension\))");
}

}  // namespace
