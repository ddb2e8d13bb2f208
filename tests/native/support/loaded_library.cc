#include "support/loaded_library.h"

#include <stdlib.h>

#include "qor/qor_privilege.h"

namespace qortest {

const char kPrivilege[] = QOR_PRIVILEGE;

std::string LibraryPath() {
  const char* path = getenv("QOR_LIBRARY_PATH");
  return path != nullptr && *path != '\0' ? path : QOR_LIBRARY_PATH;
}

void PrepareStandIns() {
  sim::Reset();
  platform::ResetSystemInfo();
  platform::SetPrivileges(kPrivilege);
}

void RestoreStandIns() {
  sim::ClearFaults();
  platform::SetPrivileges(nullptr);
  platform::ResetSystemInfo();
}

}  // namespace qortest
