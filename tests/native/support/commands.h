// The library's command list (src/qor/qor_commands.h) as data, for tests that
// go through every command.
#ifndef QOR_TESTS_SUPPORT_COMMANDS_H_
#define QOR_TESTS_SUPPORT_COMMANDS_H_

#include <vector>

namespace qortest {

struct CommandInfo {
  const char* name;
  bool async;
};

// In the order of the library's table.
const std::vector<CommandInfo>& Commands();

}  // namespace qortest

#endif  // QOR_TESTS_SUPPORT_COMMANDS_H_
