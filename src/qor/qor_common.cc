/*
 * Implements QORResult, which stores only its code and, when given, a message of the caller's own;
 * the client library's name and the standard message are looked up only when read. message()
 * prefers the caller's text and otherwise goes through GetErrorMessage to StandardMessage. ToJSON
 * gathers code, name and message into the error object and writes placeholders for any text that
 * comes back empty.
 */
#include "qor/qor_common.h"

#include <utility>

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

QORResult::QORResult() : code_(QORM_ERROR_NONE), has_own_message_(false) {}

QORResult::QORResult(const QORM_EError& code)
    : value(picojson::object()), code_(code), has_own_message_(false) {}

// An empty caller message still counts as the call's own: message() then returns "" and ToJSON
// writes "MISSING_DESC" rather than the standard text for the code.
QORResult::QORResult(const QORM_EError& code, const std::string& message)
    : value(picojson::object()), code_(code), has_own_message_(true), own_message_(message) {}

std::string QORResult::name() const { return NameOf(code_); }

std::string QORResult::message() const {
  return has_own_message_ ? own_message_ : GetErrorMessage(code_);
}

std::string QORResult::GetErrorMessage(const QORM_EError& code) { return StandardMessage(code); }

// Each case returns a string literal with static storage, so the pointer stays valid and nothing
// is allocated; this is why the fixed-buffer writers can use it.
const char* QORResult::StandardMessage(QORM_EError code) {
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
    // Any code not listed above, including values the client library does not define, gets this
    // generic text.
    default:
      return "Unknown error occurred...";
  }
}

picojson::value QORResult::ToJSON() const {
  picojson::object error;
  // JSON numbers are doubles, so the code is widened; -22, for example, is stored as -22.0 and
  // printed as -22.
  error["code"] = picojson::value(static_cast<double>(code_));
  std::string name = this->name();
  std::string message = this->message();
  // A NULL from the library has already become an empty string in NameOf, so it also ends up as
  // "MISSING_NAME".
  error["name"] = picojson::value(name.empty() ? std::string("MISSING_NAME") : std::move(name));
  error["message"] =
      picojson::value(message.empty() ? std::string("MISSING_DESC") : std::move(message));
  return picojson::value(std::move(error));
}

}  // namespace qor
}  // namespace extension
