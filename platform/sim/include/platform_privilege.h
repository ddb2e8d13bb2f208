// Privileges granted to the running application, as the platform's security
// service would answer. Used by the plugin common library's CheckAccess.
#ifndef PLATFORM_PRIVILEGE_H_
#define PLATFORM_PRIVILEGE_H_

#ifdef __cplusplus
extern "C" {
#endif

// 1 when the application holds the privilege, 0 otherwise (deny by default).
int platform_privilege_granted(const char* privilege);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // PLATFORM_PRIVILEGE_H_
