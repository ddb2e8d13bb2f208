// The command list (qor/qor_commands.h) is the one source of the library's
// vocabulary; these checks fail when a command is added in one place only:
// the script text or the fuzz dictionary. The fuzz table's rows are optional,
// but each must name a listed command on its path (a compile-time check,
// included here so every build makes it). That the library registers
// every listed command on its path is checked through the loaded library
// (foundation_e2e_test).
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "../../fuzz/command_table.h"
#include "qor/qor_api_js.h"
#include "support/commands.h"
#include "support/test_paths.h"

namespace {

// Reached by no method of the script; the library answers it all the same.
const std::set<std::string> kNativeOnly = {"CriteriaHelper_addWhereULongLong"};

std::set<std::string> Listed() {
  std::set<std::string> names;
  for (const qortest::CommandInfo& command : qortest::Commands()) names.insert(command.name);
  return names;
}

// Every quoted 'Module_command' text: a class name (capitalised, with a small
// letter somewhere, so enumeration members such as 'SDTAG_LCN' are no match),
// one underscore, a command. A module the list does not know counts too, so a
// command of a new script class fails the check until the list has it.
std::set<std::string> NamedIn(const std::string& text, const std::string& quote) {
  std::set<std::string> names;
  std::regex literal(quote + "([A-Z][A-Za-z]*[a-z][A-Za-z]*_[A-Za-z]+)" + quote);
  for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it) {
    names.insert((*it)[1].str());
  }
  return names;
}

// No count is kept here, so that a new module touches only its own places; a
// command dropped from the list still fails the script check below.
TEST(CommandList, HasEveryCommandOnce) {
  EXPECT_FALSE(qortest::Commands().empty());
  EXPECT_EQ(qortest::Commands().size(), Listed().size());
}

TEST(CommandList, ScriptCallsExactlyTheListedCommands) {
  std::set<std::string> expected = Listed();
  for (const std::string& name : kNativeOnly) expected.erase(name);
  EXPECT_EQ(expected, NamedIn(extension::qor::kSource_qor_api, "'"));
}

// The build writes it from the list and the hand-kept words.
TEST(CommandList, FuzzDictionaryNamesEveryCommand) {
  std::ifstream file(qortest::DataPath("dict"));
  ASSERT_TRUE(file.good());
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(Listed(), NamedIn(text.str(), "\""));
}

}  // namespace
