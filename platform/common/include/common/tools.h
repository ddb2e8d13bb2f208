// Reply helpers and the privilege check of the plugin common library.
#ifndef COMMON_TOOLS_H_
#define COMMON_TOOLS_H_

#include <picojson.h>

#include <string>

#include "common/platform_result.h"

namespace common {
namespace tools {

// Mark `out` as a success: "status":"success", "result": result.
void ReportSuccess(picojson::object& out);
void ReportSuccess(const picojson::value& result, picojson::object& out);
// The same, taking the result over instead of copying it (a text or an
// object would be copied otherwise).
void ReportSuccess(picojson::value&& result, picojson::object& out);
// Mark `out` (which already holds "error") as a failure: "status":"error".
void ReportError(picojson::object& out);

// Whether the running application holds `privilege`. Denied (SECURITY_ERR)
// unless the platform grants it.
PlatformResult CheckAccess(const std::string& privilege);

}  // namespace tools
}  // namespace common

#endif  // COMMON_TOOLS_H_
