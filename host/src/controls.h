// The simulator's and the platform stand-ins' control functions, found by
// name in the process once the extension library (and the libraries it
// depends on) are loaded with RTLD_GLOBAL. The host links none of them.
#ifndef QOR_HOST_CONTROLS_H_
#define QOR_HOST_CONTROLS_H_

#include "napi_util.h"

namespace qorhost {

// Adds `sim` and `platform` objects to `exports`.
void DefineControls(napi_env env, napi_value exports);

// Returns the platform log to its default sink and drops the JS one.
void DetachLogSink();

}  // namespace qorhost

#endif  // QOR_HOST_CONTROLS_H_
