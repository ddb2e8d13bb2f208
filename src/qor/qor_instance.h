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
  Task GetVersion(const picojson::value& args, picojson::object& out);

 private:
  void RegisterSync(const char* name, TaskBuilder builder);
  void RegisterAsync(const char* name, TaskBuilder builder);

  QORManager manager_;
};

}  // namespace qor
}  // namespace extension

#endif  // QOR_QOR_INSTANCE_H_
