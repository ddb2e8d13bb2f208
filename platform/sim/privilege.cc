// The privilege stand-in: the set of privilege URIs granted to the running
// application. It is asked on every command, so a question takes one mutex
// and compares a handful of short texts, with no allocation.

#include <platform_privilege.h>
#include <platform_sim.h>
#include <stdlib.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char kWhitespace[] = " \t\r\n\f\v";

std::vector<std::string> ParseList(const char* list) {
  std::vector<std::string> granted;
  if (list == nullptr) return granted;
  std::string_view rest(list);
  while (true) {
    size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    size_t first = item.find_first_not_of(kWhitespace);
    if (first != std::string_view::npos) {
      size_t last = item.find_last_not_of(kWhitespace);
      granted.emplace_back(item.substr(first, last - first + 1));
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return granted;
}

std::vector<std::string> FromEnvironment() { return ParseList(getenv("QOR_APP_PRIVILEGES")); }

struct Grants {
  std::mutex mutex;
  std::vector<std::string> granted = FromEnvironment();  // guarded by mutex
};

Grants& GetGrants() {
  // Never destroyed: the worker may still check access while the process exits.
  static Grants* grants = new Grants();
  return *grants;
}

}  // namespace

extern "C" {

int platform_privilege_granted(const char* privilege) {
  if (privilege == nullptr) return 0;
  const std::string_view wanted(privilege);
  Grants& grants = GetGrants();
  std::lock_guard<std::mutex> lock(grants.mutex);
  for (const std::string& granted : grants.granted) {
    if (granted == wanted) return 1;
  }
  return 0;
}

void PlatformSim_SetPrivileges(const char* list) {
  // Parsed (and the environment read) outside the lock.
  std::vector<std::string> granted = list != nullptr ? ParseList(list) : FromEnvironment();
  Grants& grants = GetGrants();
  std::lock_guard<std::mutex> lock(grants.mutex);
  grants.granted.swap(granted);
}

}  // extern "C"
