/*
 * Builds the per-page instance. The constructor walks the command list, turns each builder into a
 * TaskBuilder through one of the Bind overloads, and registers it under its command name. Every
 * command goes through the page's manager, on the sync or the async path.
 */
#include "qor/qor_instance.h"

#include "common/logger.h"
#include "qor/AVControl.h"
#include "qor/CriteriaHelper.h"
#include "qor/LockControl.h"
#include "qor/NavigationCriteria.h"
#include "qor/ServiceData.h"
#include "qor/ServiceNavigation.h"
#include "qor/ServiceStorage.h"
#include "qor/ServiceUtility.h"
#include "qor/SignalSubscriber.h"
#include "qor/SourceControl.h"
#include "qor/VideoControl.h"
#include "qor/qor_commands.h"

namespace extension {
namespace qor {

// manager_ gets this instance's pointer before any handler is registered, so each handler's
// captured manager already exists.
QORInstance::QORInstance() : common::ParsedInstance(QOR_VERSION), manager_(this) {
  LoggerI("Entered %s, Params: None", "QORInstance");
// Pastes the path into the call: an entry (name, Async, builder) becomes RegisterAsync(name,
// Bind(builder)). Overload resolution on the builder's type picks the Bind.
#define QOR_REGISTER_COMMAND(name, path, builder) Register##path(name, Bind(builder));
  QOR_COMMANDS(QOR_REGISTER_COMMAND)
#undef QOR_REGISTER_COMMAND
  LoggerI("end : %p", static_cast<void*>(this));
}

QORInstance::~QORInstance() { LoggerI("~QORInstance"); }

TaskBuilder QORInstance::Bind(ModuleBuilder builder) { return builder; }

TaskBuilder QORInstance::Bind(ListenerBuilder builder) {
  // manager_ is passed as the signal listener, which QORManager is by inheritance.
  return [this, builder](const picojson::value& args) { return builder(args, &manager_); };
}

TaskBuilder QORInstance::Bind(InstanceBuilder builder) {
  return [this, builder](const picojson::value& args) { return (this->*builder)(args); };
}

void QORInstance::RegisterSync(const char* name, TaskBuilder builder) {
  RegisterSyncHandler(name, [this, builder = std::move(builder)](const picojson::value& args,
                                                                 picojson::object& out) {
    manager_.ExecuteSync(args, out, builder);
  });
}

void QORInstance::RegisterAsync(const char* name, TaskBuilder builder) {
  // Both paths register a sync handler. Here the handler only fills the immediate reply, and the
  // task's answer is posted later by the manager.
  RegisterSyncHandler(name, [this, builder = std::move(builder)](const picojson::value& args,
                                                                 picojson::object& out) {
    manager_.ExecuteAsync(args, out, builder);
  });
}

Task QORInstance::GetVersion(const picojson::value&) {
  const std::string& version = this->version();
  return [&version]() {
    LoggerI("Version of plugin: %s", version.c_str());
    return SuccessResult(picojson::value(version));
  };
}

}  // namespace qor
}  // namespace extension
