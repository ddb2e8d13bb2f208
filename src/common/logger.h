// Log macros of the product. Every line goes to the platform log as
// "<file>: <function>(<line>) > <message>" with the module's tag.
//
// A line that the platform's level filter would drop costs one call and
// nothing more: the macros test the level before the arguments are evaluated,
// so expensive arguments (serialised JSON, say) are never built for it.
#ifndef COMMON_LOGGER_H_
#define COMMON_LOGGER_H_

#include <dlog.h>

#include <string>

namespace common {
namespace logging {

constexpr const char* BaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/') base = p + 1;
  }
  return base;
}

}  // namespace logging
}  // namespace common

#define QOR_LOG_TAG "QOR_WEBAPI"
#define PLUGINS_LOG_TAG "WEBAPI_PLUGINS"

#define QOR_LOG_LINE(tag, prio, fmt, ...)                                                        \
  do {                                                                                           \
    if (dlog_is_log_level_allowed(prio)) {                                                       \
      static constexpr const char* kQorLogFile = ::common::logging::BaseName(__FILE__);          \
      __dlog_print(LOG_ID_MAIN, prio, tag, "%s: %s(%d) > " fmt, kQorLogFile, __func__, __LINE__, \
                   ##__VA_ARGS__);                                                               \
    }                                                                                            \
  } while (0)

// The product's own code.
#define LoggerD(fmt, ...) QOR_LOG_LINE(QOR_LOG_TAG, DLOG_DEBUG, fmt, ##__VA_ARGS__)
#define LoggerI(fmt, ...) QOR_LOG_LINE(QOR_LOG_TAG, DLOG_INFO, fmt, ##__VA_ARGS__)
#define LoggerE(fmt, ...) QOR_LOG_LINE(QOR_LOG_TAG, DLOG_ERROR, fmt, ##__VA_ARGS__)

// Entry glue, scope logger, text conversion.
#define PluginsLoggerD(fmt, ...) QOR_LOG_LINE(PLUGINS_LOG_TAG, DLOG_DEBUG, fmt, ##__VA_ARGS__)
#define PluginsLoggerI(fmt, ...) QOR_LOG_LINE(PLUGINS_LOG_TAG, DLOG_INFO, fmt, ##__VA_ARGS__)
#define PluginsLoggerE(fmt, ...) QOR_LOG_LINE(PLUGINS_LOG_TAG, DLOG_ERROR, fmt, ##__VA_ARGS__)

namespace common {

// Logs at debug priority when a scope opens and when it closes.
class ScopeLogger {
 public:
  ScopeLogger(const char* file, const char* function, int line);
  ~ScopeLogger();
  ScopeLogger(const ScopeLogger&) = delete;
  ScopeLogger& operator=(const ScopeLogger&) = delete;

 private:
  const char* file_;
  const char* function_;
};

}  // namespace common

#define SCOPE_LOGGER() \
  ::common::ScopeLogger qor_scope_logger_(::common::logging::BaseName(__FILE__), __func__, __LINE__)

#endif  // COMMON_LOGGER_H_
