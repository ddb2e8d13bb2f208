/*
 * Before each end-to-end test, resets the simulator and device, then grants kPrivilege; afterwards
 * clears faults and returns the privileges and device to the environment's.
 */
#include "support/loaded_library.h"

#include "qor/qor_privilege.h"

namespace qortest {

const char kPrivilege[] = QOR_PRIVILEGE;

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
