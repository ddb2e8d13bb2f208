// QORInstance: one per page. Owns the page's QORManager and binds every
// command name to its path (sync or async) and its module's task builder.
#ifndef QOR_QOR_INSTANCE_H_
#define QOR_QOR_INSTANCE_H_

#include <common/extension.h>

#include "qor/qor_manager.h"
#include "qor/task.h"

namespace extension {
namespace qor {

class QORInstance : public common::ParsedInstance {
 public:
  QORInstance();
  ~QORInstance() override;

  // Row 1: answers the version text the base keeps.
  Task GetVersion(const picojson::value& args);

 private:
  // The builders of the command list (qor_commands.h) come in three kinds:
  // a module's, one that reports to the page's signal listener, and the
  // instance's own.
  using ModuleBuilder = Builder*;
  using ListenerBuilder = Task (*)(const picojson::value& args,
                                   SignalSubscriber::QorSignalListener* listener);
  using InstanceBuilder = Task (QORInstance::*)(const picojson::value& args);
  TaskBuilder Bind(ModuleBuilder builder);
  TaskBuilder Bind(ListenerBuilder builder);
  TaskBuilder Bind(InstanceBuilder builder);

  void RegisterSync(const char* name, TaskBuilder builder);
  void RegisterAsync(const char* name, TaskBuilder builder);

  QORManager manager_;
};

}  // namespace qor
}  // namespace extension

#endif  // QOR_QOR_INSTANCE_H_
