// Platform log. Written for this project: the stand-in formats each line and
// hands it to a sink (stderr by default, filtered by the level in the
// environment variable QOR_LOG_LEVEL: "debug", "info", "error" (default),
// "silent", or the numbers 3, 4, 6).
#ifndef DLOG_H_
#define DLOG_H_

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  DLOG_UNKNOWN = 0,
  DLOG_DEFAULT,
  DLOG_VERBOSE,
  DLOG_DEBUG,
  DLOG_INFO,
  DLOG_WARN,
  DLOG_ERROR,
  DLOG_FATAL,
  DLOG_SILENT,
} log_priority;

typedef enum {
  LOG_ID_MAIN = 0,
  LOG_ID_RADIO,
  LOG_ID_SYSTEM,
  LOG_ID_APPS,
} log_id_t;

int __dlog_print(log_id_t log_id, int prio, const char* tag, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
int __dlog_vprint(log_id_t log_id, int prio, const char* tag, const char* fmt, va_list ap);

// Non-zero when a line of this priority would be written anywhere. Callers
// test it first so that a filtered line costs neither formatting nor the
// preparation of its arguments.
int dlog_is_log_level_allowed(int prio);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // DLOG_H_
