// The unit of work of every command: a task builder reads the call's
// arguments on the calling thread and returns a task; the task does the work
// later (at once for sync commands, on the worker for async ones) and answers
// a JSON value with a QORResult.
#ifndef QOR_TASK_H_
#define QOR_TASK_H_

#include <picojson.h>

#include <functional>
#include <utility>

#include "qor/qor_common.h"

namespace extension {
namespace qor {

// What a task answers: the reply's value on success, and the outcome that
// decides between a success and an error reply.
struct TaskResult {
  picojson::value value;
  QORResult status;
};

using Task = std::function<TaskResult()>;
// A builder sees only the call's arguments, never the reply: the manager
// alone writes the reply, so whatever a builder did before it failed cannot
// leave a trace in it.
using TaskBuilder = std::function<Task(const picojson::value& args)>;

// An empty JSON object with the result of `code` (success on 0).
inline TaskResult EmptyResult(QORM_EError code) {
  return {picojson::value(picojson::object()), QORResult(code)};
}

inline TaskResult SuccessResult(picojson::value value) { return {std::move(value), QORResult()}; }

}  // namespace qor
}  // namespace extension

#endif  // QOR_TASK_H_
