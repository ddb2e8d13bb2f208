// The unit of work of every command: a task builder reads the call's
// arguments on the calling thread and returns a task; the task does the work
// later (at once for sync commands, on the worker for async ones) and answers
// a QORResult (qor_common.h).
#ifndef QOR_TASK_H_
#define QOR_TASK_H_

#include <picojson.h>

#include <functional>
#include <utility>

#include "qor/qor_common.h"

namespace extension {
namespace qor {

using Task = std::function<QORResult()>;
// A builder sees only the call's arguments, never the reply: the manager
// alone writes the reply, so whatever a builder did before it failed cannot
// leave a trace in it. Every module command is a static function of this
// type, so a module's class declares its commands as one list:
// `static Builder MuteVideo, MuteAudio;`.
using Builder = Task(const picojson::value& args);
using TaskBuilder = std::function<Builder>;

// The answer of `code` with an empty JSON object (success on 0).
inline QORResult EmptyResult(QORM_EError code) { return QORResult(code); }

// A success that answers `value`.
inline QORResult SuccessResult(picojson::value value) {
  QORResult result;
  result.value = std::move(value);
  return result;
}

}  // namespace qor
}  // namespace extension

#endif  // QOR_TASK_H_
