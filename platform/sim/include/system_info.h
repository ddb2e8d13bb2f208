// System information (device keys). Written for this project.
#ifndef SYSTEM_INFO_H_
#define SYSTEM_INFO_H_

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  SYSTEM_INFO_ERROR_NONE = 0,
  SYSTEM_INFO_ERROR_INVALID_PARAMETER = -22,
  SYSTEM_INFO_ERROR_OUT_OF_MEMORY = -12,
  SYSTEM_INFO_ERROR_IO_ERROR = -5,
  SYSTEM_INFO_ERROR_PERMISSION_DENIED = -13,
  SYSTEM_INFO_ERROR_NOT_SUPPORTED = -1073741822,
} system_info_error_e;

int system_info_get_custom_bool(const char* key, bool* value);
// On success *value is a copy the caller releases with free().
int system_info_get_custom_string(const char* key, char** value);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // SYSTEM_INFO_H_
