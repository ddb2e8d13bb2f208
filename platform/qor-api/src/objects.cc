#include "objects.h"

namespace qorsim {
namespace {

constexpr const char* kFamilyNames[kFamilyCount] = {
    "HString",         "HWString",           "HObjectVector",  "HServiceData",
    "HCriteriaHelper", "IServiceNavigation", "IService",       "IAVControl",
    "IVideoControl",   "ILockControl",       "ISourceControl", "ISignalSubscriber",
};

}  // namespace

const char* FamilyName(Family family) { return kFamilyNames[static_cast<size_t>(family)]; }

bool FamilyByName(std::string_view name, Family* family) {
  for (size_t k = 0; k < kFamilyCount; ++k) {
    if (name == kFamilyNames[k]) {
      *family = static_cast<Family>(k);
      return true;
    }
  }
  return false;
}

int64_t ObjectTable::Live(Family family) const {
  const Shard& shard = shards_[Index(family)];
  base::MutexLock lock(&shard.mutex);
  return static_cast<int64_t>(shard.objects.size());
}

}  // namespace qorsim
