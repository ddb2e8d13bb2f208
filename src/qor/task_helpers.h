// Building blocks of module tasks, so that a module's file reads as a list of
// its commands:
//  - ClientCall: the shape shared by most commands. Every handle the command
//    takes is looked up first (a missing object answers -22 without any call
//    into the client library), then one client call is made and logged, and
//    its code is the answer: an empty object, or a value built on success.
//    CallOn is its commonest use: one object, one call, an empty answer.
//  - Temporary: a client text or vector object made for the length of one
//    task and destroyed on every path, also when something throws.
#ifndef QOR_TASK_HELPERS_H_
#define QOR_TASK_HELPERS_H_

#include <picojson.h>
#include <qor_api.h>

#include <cstdint>
#include <string>
#include <utility>

#include "common/logger.h"
#include "qor/ArgsHelper.h"
#include "qor/task.h"

namespace extension {
namespace qor {

// One command's client call. `tag` names the command in every log line, for
// example "[GetServiceList]". Not shared between threads: each task run makes
// its own.
class ClientCall {
 public:
  explicit ClientCall(const char* tag) : tag_(tag) {}

  // Fails the command with -22 unless every pinned object (any type with an
  // explicit bool conversion: a registry Ref, a Temporary) holds an object;
  // `missing` completes the error line ("arg nullptr!").
  template <typename... Objects>
  ClientCall& Require(const char* missing, const Objects&... objects) {
    if (code_ == 0 && !(static_cast<bool>(objects) && ...)) {
      LoggerE("%s %s", tag_, missing);
      code_ = QORM_ERROR_INVALID_PARAMETER;
    }
    return *this;
  }

  // Makes the client call `call` (returning QORM_EError) unless the command
  // has already failed; `function` is the client function's name for the log.
  template <typename Fn>
  ClientCall& Call(const char* function, Fn&& call) {
    if (code_ != 0) return *this;
    LoggerI("%s call %s", tag_, function);
    code_ = std::forward<Fn>(call)();
    LoggerI("%s %s res: %d", tag_, function, code_);
    return *this;
  }

  QORM_EError code() const { return code_; }

  // An empty object with the command's code.
  QORResult Answer() const { return EmptyResult(code_); }

  // On success the value `make_value()` returns; on failure an empty object
  // with the code. `make_value` runs only on success, so it may read the
  // client's out-values.
  template <typename MakeValue>
  QORResult Answer(MakeValue&& make_value) const {
    if (code_ != 0) return EmptyResult(code_);
    return SuccessResult(std::forward<MakeValue>(make_value)());
  }

 private:
  const char* tag_;
  QORM_EError code_ = 0;
};

// The commonest command: one client call on one looked-up object (a
// registry Ref), answered with an empty object and the call's code. `call`
// takes the client object; `missing` completes the error line when the
// handle named none.
template <typename Ref, typename Fn>
QORResult CallOn(const char* tag, const char* missing, const Ref& object, const char* function,
                 Fn&& call) {
  return ClientCall(tag)
      .Require(missing, object)
      .Call(function, [&] { return call(object.get()); })
      .Answer();
}

// A client object owned for the length of one task. The destructor releases
// it when the task has not done so itself with Destroy(), whose code the
// task may then report.
template <typename Object, QORM_EError (*DestroyObject)(Object)>
class Temporary {
 public:
  explicit Temporary(Object object) : object_(object) {}
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() { Destroy(); }

  Object get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

  // Releases the object now; 0 when there was none.
  QORM_EError Destroy() {
    Object object = std::exchange(object_, nullptr);
    return object != nullptr ? DestroyObject(object) : 0;
  }

 private:
  Object object_;
};

using TempString = Temporary<QORM_HString, QORM_HString_Destroy>;
using TempWString = Temporary<QORM_HWString, QORM_HWString_Destroy>;
using TempObjectVector = Temporary<QORM_HObjectVector, QORM_HObjectVector_Destroy>;

}  // namespace qor
}  // namespace extension

#endif  // QOR_TASK_HELPERS_H_
