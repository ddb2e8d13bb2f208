/*
 * Names the object families and counts the live objects of one family under that family's shard
 * lock.
 */
#include "objects.h"

#include "qor_sim.h"

namespace qorsim {
namespace {

constexpr const char* kFamilyNames[] = {QOR_SIM_FAMILIES};
// Names are indexed by enumerator value, so the table must hold exactly one name per family, in
// enum order.
static_assert(sizeof(kFamilyNames) / sizeof(kFamilyNames[0]) == kFamilyCount,
              "a name for every family");

}  // namespace

const char* FamilyName(Family family) { return kFamilyNames[static_cast<size_t>(family)]; }

bool FamilyByName(std::string_view name, Family* family) {
  return EnumeratorByName(kFamilyNames, name, family);
}

int64_t ObjectTable::Live(Family family) const {
  const Shard& shard = shards_[Index(family)];
  base::MutexLock lock(&shard.mutex);
  return static_cast<int64_t>(shard.objects.size());
}

}  // namespace qorsim
