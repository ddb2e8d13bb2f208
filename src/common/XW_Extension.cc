// Entry glue: the one exported symbol and the three lifecycle callbacks the
// common library calls on the runtime's behalf.
#include <common/extension.h>
#include <xwalk/XW_Extension.h>

#include <cstdlib>
#include <exception>

#include "common/logger.h"

namespace {
// The extension, owned through this pointer. Touched only by the lifecycle
// callbacks, which the runtime calls one at a time on its calling thread.
common::Extension* g_extension = nullptr;
}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t XW_Initialize(
    XW_Extension extension, XW_GetInterface get_interface) {
  return common::Extension::XW_Initialize(
      extension, get_interface, common::Extension::Detail::XW_Initialize,
      common::Extension::Detail::OnInstanceCreated, common::Extension::Detail::OnShutdown);
}

namespace common {

int32_t Extension::Detail::XW_Initialize(XW_Extension /*extension*/,
                                         XW_GetInterface /*get_interface*/) {
  SCOPE_LOGGER();
  // A second initialise replaces the extension instead of leaking it.
  delete g_extension;
  g_extension = nullptr;
  // Nothing may unwind into the runtime: a failed construction is a failed load.
  try {
    g_extension = CreateExtension();
  } catch (const std::exception& e) {
    PluginsLoggerE("CreateExtension() failed: %s", e.what());
  } catch (...) {
    PluginsLoggerE("CreateExtension() failed");
  }
  if (!g_extension) {
    PluginsLoggerE("Can't initialize extension: CreateExtension() returned NULL.");
    return -1;
  }
  PluginsLoggerE("Extension::Detail::XW_Initialize Created Extension - %p",
                 static_cast<void*>(g_extension));
  return 0;
}

void Extension::Detail::OnInstanceCreated(XW_Instance xw_instance) {
  SCOPE_LOGGER();
  if (!g_extension) return;
  try {
    Instance* instance = g_extension->CreateInstance();
    // CreateInstance throws rather than return NULL; the check costs nothing.
    if (instance) Extension::OnInstanceCreated(xw_instance, instance);
  } catch (const std::exception& e) {
    PluginsLoggerE("CreateInstance() failed: %s", e.what());
  } catch (...) {
    PluginsLoggerE("CreateInstance() failed");
  }
}

void Extension::Detail::OnShutdown(XW_Extension /*extension*/) {
  SCOPE_LOGGER();
  PluginsLoggerE("Extension::Detail::OnShutdown Delete extension - %p",
                 static_cast<void*>(g_extension));
  delete g_extension;
  g_extension = nullptr;
}

Extension* GetCurrentExtension() {
  // Only instances ask, and none exists before a successful initialise.
  if (!g_extension) {
    PluginsLoggerE("assert(%s)%s", "g_extension", "");
    std::abort();
  }
  return g_extension;
}

}  // namespace common
