// QORResult: the answer of every native command.
#ifndef QOR_QOR_COMMON_H_
#define QOR_QOR_COMMON_H_

#include <picojson.h>
#include <qor_api.h>

#include <string>

namespace extension {
namespace qor {

// Which type carries a failure where, and why; the one place that says so.
//
//  - QORResult: a command's answer. Every task returns one, and every reply
//    is written from one: on success its value, on failure its code, the
//    library's name for the code and a message (ToJSON). The steps before a
//    task (the privilege and device checks, the mapping of exceptions) make
//    one too, so there is one way to answer, and one type for it: the
//    value belongs to the answer, not to a wrapper around it.
//  - A raw QORM_EError: only where the client library answers in codes
//    (ClientCall, the registry traits' Destroy, WString's fill). It becomes
//    a QORResult when the command answers, so no code reaches a reply
//    without its name and message.
//  - ArgNotFoundException (ArgsHelper.h): a missing or mistyped argument.
//    The argument readers sit deep inside builders and tasks; throwing lets
//    them return plain values. The manager answers it with -22 and its
//    text; std::bad_alloc with -12; any other exception with
//    kUnexpectedFailureCode (qor_manager.h), the plugin's own fault.
//  - common::PlatformResult: the platform's common library's own type. The
//    library reads one only at the privilege check (tools::CheckAccess) and
//    answers a refusal as a QORResult (-1).
//
// Copied freely; code 0 is success. Every call makes one and nearly every
// call succeeds, so only the code is kept: the name and the standard message
// are looked up when someone reads them (an error reply, a log line that is
// on). Only a message of the caller's own is stored.
class QORResult {
 public:
  // A success with a null value: for the checks before a task, which answer
  // only when they fail, and for SuccessResult (task.h) to fill.
  QORResult();
  // The answer of `code` with an empty object as its value.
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

  // What a success reply carries as its result; not sent on failure. Free
  // to take: the manager moves it into the reply.
  picojson::value value;

 private:
  QORM_EError code_;
  bool has_own_message_;
  std::string own_message_;
};

}  // namespace qor
}  // namespace extension

#endif  // QOR_QOR_COMMON_H_
