/*
 * Writes the status of a reply object, and its result on success, and turns the platform's
 * privilege answer into a PlatformResult.
 */
#include "common/tools.h"

#include <platform_privilege.h>

#include <utility>

namespace common {
namespace tools {

void ReportSuccess(picojson::object& out) { out["status"] = picojson::value("success"); }

void ReportSuccess(const picojson::value& result, picojson::object& out) {
  // Copies the result once, then hands the copy to the moving overload, so both overloads write
  // status and result the same way.
  ReportSuccess(picojson::value(result), out);
}

void ReportSuccess(picojson::value&& result, picojson::object& out) {
  out["status"] = picojson::value("success");
  out["result"] = std::move(result);
}

void ReportError(picojson::object& out) { out["status"] = picojson::value("error"); }

PlatformResult CheckAccess(const std::string& privilege) {
  if (platform_privilege_granted(privilege.c_str())) return PlatformResult(ErrorCode::NO_ERROR);
  return PlatformResult(ErrorCode::SECURITY_ERR, "Permission denied");
}

}  // namespace tools
}  // namespace common
