// Outcome of a platform operation: an error code and a message.
#ifndef COMMON_PLATFORM_RESULT_H_
#define COMMON_PLATFORM_RESULT_H_

#include <string>

namespace common {

// Holds the outcome of a platform operation as an error code and a message. Only NO_ERROR counts
// as success, so every other code is an error, including UNKNOWN_ERR.
enum class ErrorCode : int {
  NO_ERROR = 0,
  UNKNOWN_ERR = 0x7fffffff,
  NOT_FOUND_ERR = 8,
  NOT_SUPPORTED_ERR = 9,
  INVALID_VALUES_ERR = 16,
  TYPE_MISMATCH_ERR = 17,
  SECURITY_ERR = 18,
};

class PlatformResult {
 public:
  // With no arguments this is a success with an empty message.
  explicit PlatformResult(ErrorCode code = ErrorCode::NO_ERROR, std::string message = "")
      : code_(code), message_(std::move(message)) {}

  ErrorCode error_code() const { return code_; }
  const std::string& message() const { return message_; }
  bool IsSuccess() const { return code_ == ErrorCode::NO_ERROR; }
  bool IsError() const { return !IsSuccess(); }

 private:
  ErrorCode code_;
  std::string message_;
};

}  // namespace common

#endif  // COMMON_PLATFORM_RESULT_H_
