// QORResult: the outcome of every native task.
#ifndef QOR_QOR_COMMON_H_
#define QOR_QOR_COMMON_H_

#include <picojson.h>
#include <qor_api.h>

#include <string>

namespace extension {
namespace qor {

// Which failure type is used where:
//  - a raw QORM_EError only at the client-library boundary (ClientCall, the
//    registry traits' Destroy); it becomes a QORResult at once;
//  - QORResult for the outcome of a command, carried to the reply inside the
//    task's TaskResult (its value and its QORResult);
//  - ArgNotFoundException (ArgsHelper.h) for a bad argument, thrown by a
//    builder or a task and answered by the manager with -22 and its message;
//  - common::PlatformResult belongs to the platform's common library (the
//    dispatch's own errors) and is not used by the library.
//
// A TV-service error code with the library's name for it and a readable
// message. Copied freely; 0 is success.
//
// Every call makes one and nearly every call succeeds, so only the code is
// kept: the name and the standard message are looked up when someone reads
// them (an error reply, a log line that is on). Only a message of the
// caller's own is stored.
class QORResult {
 public:
  QORResult();
  explicit QORResult(const QORM_EError& code);
  QORResult(const QORM_EError& code, const std::string& message);

  bool IsSuccess() const { return code_ == 0; }
  bool IsError() const { return code_ != 0; }
  QORM_EError code() const { return code_; }
  // The client library's name for the code; empty when it has none.
  std::string name() const;
  std::string message() const;

  static std::string GetErrorMessage(const QORM_EError& code);
  // The same text, for writers that must not allocate.
  static const char* StandardMessage(QORM_EError code);

  // {"code": n, "name": "...", "message": "..."}; empty texts become
  // "MISSING_NAME" / "MISSING_DESC".
  picojson::value ToJSON() const;

 private:
  QORM_EError code_;
  bool has_own_message_;
  std::string own_message_;
};

}  // namespace qor
}  // namespace extension

#endif  // QOR_QOR_COMMON_H_
