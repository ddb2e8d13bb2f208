// The TV-mode names the navigation module answers must be the script's own
// enumeration keys, so that a mode read from the TV comes back to a page in
// the form the page passes modes in.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "qor/ServiceNavigation.h"
#include "support/test_paths.h"

namespace {

using extension::qor::ServiceNavigation;

// The members of `var <table> = Object.freeze({...})` in the script's
// enumeration file, in declaration order.
std::vector<std::pair<std::string, int>> ScriptEnumeration(const std::string& table) {
  std::ifstream file(qortest::DataPath("script/enums.js"));
  std::stringstream text;
  text << file.rdbuf();
  std::string source = text.str();
  std::vector<std::pair<std::string, int>> members;
  size_t start = source.find("var " + table + " = Object.freeze({");
  if (start == std::string::npos) return members;
  size_t end = source.find("});", start);
  std::string body = source.substr(start, end - start);
  std::regex member(R"(\n\s*([A-Z0-9_]+):\s*(-?\d+),)");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), member);
       it != std::sregex_iterator(); ++it) {
    members.emplace_back((*it)[1].str(), std::stoi((*it)[2].str()));
  }
  return members;
}

TEST(ModeNames, ServiceModesAreTheScriptKeys) {
  auto members = ScriptEnumeration("EServiceMode");
  ASSERT_EQ(55u, members.size());
  for (const auto& member : members) {
    EXPECT_EQ(member.first, ServiceNavigation::GetServiceMode(member.second)) << member.second;
  }
}

TEST(ModeNames, ServiceModesOutsideTheTableAreUnknown) {
  for (int mode : {-3, 53, 1000, INT_MIN, INT_MAX}) {
    EXPECT_EQ("SERVICE_MODE_UNKNOWN", ServiceNavigation::GetServiceMode(mode)) << mode;
  }
}

TEST(ModeNames, AntennaModesAreTheScriptKeysExceptAuto) {
  auto members = ScriptEnumeration("EAntennaMode");
  ASSERT_EQ(5u, members.size());
  for (const auto& member : members) {
    // The TV reports a resolved antenna; AUTO has no name of its own here.
    std::string expected = member.second == -2 ? "ANTENNA_MODE_UNDEFINED" : member.first;
    EXPECT_EQ(expected, ServiceNavigation::GetAntennaMode(member.second)) << member.second;
  }
  for (int mode : {3, INT_MIN, INT_MAX}) {
    EXPECT_EQ("ANTENNA_MODE_UNDEFINED", ServiceNavigation::GetAntennaMode(mode)) << mode;
  }
}

}  // namespace
