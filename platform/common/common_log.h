// Log lines of the plugin common library, in the platform log's usual shape
// "<file>: <function>(<line)> > <message>" under the plugins tag.
#ifndef COMMON_COMMON_LOG_H_
#define COMMON_COMMON_LOG_H_

#include <dlog.h>
#include <string.h>

#define COMMON_LOG_LINE(prio, fmt, ...)                                                  \
  do {                                                                                   \
    if (dlog_is_log_level_allowed(prio)) {                                               \
      const char* common_log_file = strrchr(__FILE__, '/');                              \
      __dlog_print(LOG_ID_MAIN, prio, "WEBAPI_PLUGINS", "%s: %s(%d) > " fmt,             \
                   common_log_file ? common_log_file + 1 : __FILE__, __func__, __LINE__, \
                   ##__VA_ARGS__);                                                       \
    }                                                                                    \
  } while (0)

#define CommonLoggerD(fmt, ...) COMMON_LOG_LINE(DLOG_DEBUG, fmt, ##__VA_ARGS__)
#define CommonLoggerE(fmt, ...) COMMON_LOG_LINE(DLOG_ERROR, fmt, ##__VA_ARGS__)

#endif  // COMMON_COMMON_LOG_H_
