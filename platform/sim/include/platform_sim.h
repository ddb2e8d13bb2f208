// Control interface of the platform stand-ins (log, system information,
// privileges). Tests and the Node host drive the platform through it.
#ifndef PLATFORM_SIM_H_
#define PLATFORM_SIM_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Comma-separated privilege URIs granted to the application ("" grants
// nothing). NULL returns to the default source: the environment variable
// QOR_APP_PRIVILEGES (unset: nothing granted).
void PlatformSim_SetPrivileges(const char* list);
// readable 0 makes the read fail.
void PlatformSim_SetSystemInfoBool(const char* key, int32_t readable, int32_t value);
// NULL makes the read fail.
void PlatformSim_SetSystemInfoString(const char* key, const char* value);
// Defaults: product type "TV", hospitality false.
void PlatformSim_ResetSystemInfo(void);
// Every log line (formatted, without tag) goes to the sink, whatever its
// priority; NULL restores the default stderr sink. The sink may be called from
// several threads at once. Once this returns, the previous sink is no longer
// running and is never called again. A sink must not call
// PlatformSim_SetLogSink; a line it logs itself goes to the default output.
typedef void (*PlatformSim_LogSink)(int32_t priority, const char* tag, const char* text,
                                    void* user);
void PlatformSim_SetLogSink(PlatformSim_LogSink sink, void* user);
// While a sink is installed, lines below `min_priority` reach nobody and cost
// nothing (dlog_is_log_level_allowed says no to them). 0, the start value:
// every line. Outlives sinks: it applies to the next one too.
void PlatformSim_SetLogSinkLevel(int32_t min_priority);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // PLATFORM_SIM_H_
