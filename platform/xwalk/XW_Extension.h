// Runtime ABI between the web runtime and an extension library. The runtime
// loads the library, calls XW_Initialize once and hands out the interface
// structs below by name. Written for this project from the contract the
// product relies on; on a television the runtime's own declarations are used.
#ifndef XWALK_XW_EXTENSION_H_
#define XWALK_XW_EXTENSION_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t XW_Extension;
typedef int32_t XW_Instance;

typedef const void* (*XW_GetInterface)(const char* interface_name);

typedef void (*XW_CreatedInstanceCallback)(XW_Instance instance);
typedef void (*XW_DestroyedInstanceCallback)(XW_Instance instance);
typedef void (*XW_ShutdownCallback)(XW_Extension extension);
typedef void (*XW_HandleMessageCallback)(XW_Instance instance, const char* message);
typedef void (*XW_HandleSyncMessageCallback)(XW_Instance instance, const char* message);

#define XW_CORE_INTERFACE_1 "XW_CoreInterface_1"
#define XW_MESSAGING_INTERFACE_1 "XW_MessagingInterface_1"
#define XW_INTERNAL_SYNC_MESSAGING_INTERFACE_1 "XW_Internal_SyncMessagingInterface_1"

struct XW_CoreInterface_1 {
  void (*SetExtensionName)(XW_Extension extension, const char* name);
  void (*SetJavaScriptAPI)(XW_Extension extension, const char* api);
  void (*RegisterInstanceCallbacks)(XW_Extension extension, XW_CreatedInstanceCallback created,
                                    XW_DestroyedInstanceCallback destroyed);
  void (*RegisterShutdownCallback)(XW_Extension extension, XW_ShutdownCallback shutdown);
  void (*SetInstanceData)(XW_Instance instance, void* data);
  void* (*GetInstanceData)(XW_Instance instance);
};

struct XW_MessagingInterface_1 {
  void (*Register)(XW_Extension extension, XW_HandleMessageCallback handle_message);
  void (*PostMessage)(XW_Instance instance, const char* message);
};

struct XW_Internal_SyncMessagingInterface_1 {
  void (*Register)(XW_Extension extension, XW_HandleSyncMessageCallback handle_sync_message);
  void (*SetSyncReply)(XW_Instance instance, const char* reply);
};

// The one symbol an extension library exports.
int32_t XW_Initialize(XW_Extension extension, XW_GetInterface get_interface);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // XWALK_XW_EXTENSION_H_
