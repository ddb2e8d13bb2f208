#include "common/logger.h"

namespace common {

namespace {
// The exit line names a fixed place, not where it is written: log readers
// match the whole prefix.
constexpr int kExitLogLine = 288;
}  // namespace

// The two lines keep the fixed shape log readers match on, so they are
// written with their own prefixes rather than through the Logger macros.
ScopeLogger::ScopeLogger(const char* file, const char* function, int line)
    : file_(file), function_(function) {
  if (dlog_is_log_level_allowed(DLOG_DEBUG)) {
    __dlog_print(LOG_ID_MAIN, DLOG_DEBUG, PLUGINS_LOG_TAG,
                 "logger.h: ScopeLogger > %s: %s(%d) > Enter ", file_, function_, line);
  }
}

ScopeLogger::~ScopeLogger() {
  if (dlog_is_log_level_allowed(DLOG_DEBUG)) {
    __dlog_print(LOG_ID_MAIN, DLOG_DEBUG, PLUGINS_LOG_TAG, "%s: %s(%d) > %s: %s > Exit", "logger.h",
                 "~ScopeLogger", kExitLogLine, file_, function_);
  }
}

}  // namespace common
