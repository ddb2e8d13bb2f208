#include "qor/qor_common.h"

namespace extension {
namespace qor {

namespace {

// The client library promises a name for every code; a NULL is still taken as
// "no name" (shown as MISSING_NAME) rather than trusted, so a faulty library
// build cannot take the process down with it.
std::string NameOf(QORM_EError code) {
  const char* name = QORM_EError_ToString(code);
  return name ? std::string(name) : std::string();
}

}  // namespace

QORResult::QORResult()
    : code_(QORM_ERROR_NONE), name_(NameOf(QORM_ERROR_NONE)), message_("Call success") {}

QORResult::QORResult(const QORM_EError& code)
    : code_(code), name_(NameOf(code)), message_(GetErrorMessage(code)) {}

QORResult::QORResult(const QORM_EError& code, const std::string& message)
    : code_(code), name_(NameOf(code)), message_(message) {}

std::string QORResult::GetErrorMessage(const QORM_EError& code) {
  switch (code) {
    case QORM_ERROR_NONE:
      return "Call success";
    case QORM_ERROR_NOT_PERMITTED:
      return "Operation not permitted - check caller privileges";
    case QORM_ERROR_OUT_OF_MEMORY:
      return "System out of memory";
    case QORM_ERROR_INVALID_PARAMETER:
      return "Invalid or missing parameter or type mismatch";
    case QORM_ERROR_NO_DATA_AVAILABLE:
      return "Requested data not available";
    case QORM_ERROR_NOT_SUPPORTED:
      return "Operation not supported";
    case QORM_ERROR_API_FAILED:
      return "API executed, but failed on QOR process side - possibly wrong QOR state at API call "
             "time";
    case QORM_ERROR_IPC_FAILED:
      return "Connection with QOR process failed";
    default:
      return "Unknown error occurred...";
  }
}

picojson::value QORResult::ToJSON() const {
  picojson::object error;
  error["code"] = picojson::value(static_cast<double>(code_));
  error["name"] = picojson::value(name_.empty() ? std::string("MISSING_NAME") : name_);
  error["message"] = picojson::value(message_.empty() ? std::string("MISSING_DESC") : message_);
  return picojson::value(std::move(error));
}

}  // namespace qor
}  // namespace extension
