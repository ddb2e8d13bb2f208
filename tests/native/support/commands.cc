/*
 * Expands the library's QOR_COMMANDS table into a list of command names with their async flag,
 * built once on first call and never freed.
 */
#include "support/commands.h"

#include "qor/qor_commands.h"

namespace qortest {

const std::vector<CommandInfo>& Commands() {
  using extension::qor::CommandPath;
#define QOR_TEST_COMMAND(name, path, builder) {name, CommandPath::path == CommandPath::Async},
  static const std::vector<CommandInfo>* const commands =
      new std::vector<CommandInfo>{QOR_COMMANDS(QOR_TEST_COMMAND)};
#undef QOR_TEST_COMMAND
  return *commands;
}

}  // namespace qortest
