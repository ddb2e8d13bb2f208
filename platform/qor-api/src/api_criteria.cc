// Criteria objects and the ready-made navigation criteria.
#include <qor_api.h>

#include "api_util.h"

using namespace qorsim;

namespace {

// 0 for a tag that conditions, fetch, order and group may name.
QORM_EError CheckTag(uint32_t tag) {
  // An unknown tag gives -22, and a known tag marked kNotAccessible gives NOT_PERMITTED. Callers
  // can therefore tell a bad tag from a forbidden one.
  const TagInfo* info = FindTag(tag);
  if (info == nullptr) return QORM_ERROR_INVALID_PARAMETER;
  return info->type == TagType::kNotAccessible ? QORM_ERROR_NOT_PERMITTED : QORM_ERROR_NONE;
}

// Runs one building step on a live criteria object.
template <typename Step>
QORM_EError Build(const std::shared_ptr<QORM_HCriteriaHelper_>& c, uint32_t tag, Step step) {
  // The handle is checked before the tag, so a dead handle with a bad tag reports -22 and not
  // NOT_PERMITTED.
  if (!c) return QORM_ERROR_INVALID_PARAMETER;
  // The tag is checked before the lock and before the step, so a refused tag leaves the query
  // exactly as it was.
  if (QORM_EError code = CheckTag(tag)) return code;
  // The lock covers only the step. The query is guarded against concurrent building calls and
  // against QueryOf copying it in the navigation code.
  base::MutexLock lock(&c->mutex);
  step(c->query);
  return QORM_ERROR_NONE;
}

}  // namespace

QORM_HCriteriaHelper QORM_HCriteriaHelper_Create(void) {
  // Enter takes no arguments here, and its fault decides inside CreateObject whether an object is
  // made.
  return CreateObject<QORM_HCriteriaHelper_>(Enter(Fn::HCriteriaHelper_Create));
}

QORM_EError QORM_HCriteriaHelper_Destroy(QORM_HCriteriaHelper criteria) {
  return DestroyObject(Fn::HCriteriaHelper_Destroy, criteria);
}

QORM_EError QORM_HCriteriaHelper_Add_WhereInt(QORM_HCriteriaHelper criteria,
                                              QORM_EServiceDataTag tag, int32_t value) {
  auto c = Live(criteria);
  if (auto fault =
          Enter(Fn::HCriteriaHelper_Add_WhereInt, Obj(criteria, c), Unsigned(tag), Signed(value))) {
    return *fault;
  }
  // The value is wrapped as a signed Number. WhereUShort and WhereULongLong wrap theirs with
  // Number::Unsigned, so these three differ only in that wrapping.
  return Build(c, tag, [&](Query& q) { q.AddEquals(tag, Number::Signed(value)); });
}

QORM_EError QORM_HCriteriaHelper_Add_WhereUShort(QORM_HCriteriaHelper criteria,
                                                 QORM_EServiceDataTag tag, uint16_t value) {
  auto c = Live(criteria);
  if (auto fault = Enter(Fn::HCriteriaHelper_Add_WhereUShort, Obj(criteria, c), Unsigned(tag),
                         Unsigned(value))) {
    return *fault;
  }
  return Build(c, tag, [&](Query& q) { q.AddEquals(tag, Number::Unsigned(value)); });
}

QORM_EError QORM_HCriteriaHelper_Add_WhereULongLong(QORM_HCriteriaHelper criteria,
                                                    QORM_EServiceDataTag tag,
                                                    unsigned long long value) {
  auto c = Live(criteria);
  if (auto fault = Enter(Fn::HCriteriaHelper_Add_WhereULongLong, Obj(criteria, c), Unsigned(tag),
                         Id(value))) {
    return *fault;
  }
  return Build(c, tag, [&](Query& q) { q.AddEquals(tag, Number::Unsigned(value)); });
}

QORM_EError QORM_HCriteriaHelper_Add_WhereServiceId(QORM_HCriteriaHelper criteria,
                                                    uint64_t service_id) {
  auto c = Live(criteria);
  if (auto fault =
          Enter(Fn::HCriteriaHelper_Add_WhereServiceId, Obj(criteria, c), Id(service_id))) {
    return *fault;
  }
  // The tag is fixed, but it still goes through CheckTag inside Build, so a kServiceId entry not
  // listed as accessible would refuse the call.
  return Build(c, tag::kServiceId,
               [&](Query& q) { q.AddEquals(tag::kServiceId, Number::Unsigned(service_id)); });
}

QORM_EError QORM_HCriteriaHelper_Add_WhereNotInt(QORM_HCriteriaHelper criteria,
                                                 QORM_EServiceDataTag tag, int32_t value) {
  auto c = Live(criteria);
  if (auto fault = Enter(Fn::HCriteriaHelper_Add_WhereNotInt, Obj(criteria, c), Unsigned(tag),
                         Signed(value))) {
    return *fault;
  }
  // This adds a not-equals condition instead of an equals one. Otherwise it follows the same
  // checks as WhereInt.
  return Build(c, tag, [&](Query& q) { q.AddNotEquals(tag, Number::Signed(value)); });
}

QORM_EError QORM_HCriteriaHelper_Reset_Where(QORM_HCriteriaHelper criteria,
                                             QORM_EServiceDataTag tag) {
  auto c = Live(criteria);
  if (auto fault = Enter(Fn::HCriteriaHelper_Reset_Where, Obj(criteria, c), Unsigned(tag))) {
    return *fault;
  }
  // Only the conditions on this tag are reset. The tag must still pass CheckTag, so an unknown tag
  // cannot be reset.
  return Build(c, tag, [&](Query& q) { q.ResetWhere(tag); });
}

QORM_EError QORM_HCriteriaHelper_Fetch(QORM_HCriteriaHelper criteria, QORM_EServiceDataTag tag) {
  auto c = Live(criteria);
  if (auto fault = Enter(Fn::HCriteriaHelper_Fetch, Obj(criteria, c), Unsigned(tag))) {
    return *fault;
  }
  return Build(c, tag, [&](Query& q) { q.AddFetch(tag); });
}

QORM_EError QORM_HCriteriaHelper_OrderBy(QORM_HCriteriaHelper criteria, QORM_EServiceDataTag tag,
                                         QORM_ESortOrder order) {
  auto c = Live(criteria);
  if (auto fault =
          Enter(Fn::HCriteriaHelper_OrderBy, Obj(criteria, c), Unsigned(tag), Signed(order))) {
    return *fault;
  }
  // The order is checked before Build, so an out-of-range order on a dead handle also gives -22.
  // AddOrder receives true only for 1, descending.
  if (order != 0 && order != 1) return QORM_ERROR_INVALID_PARAMETER;  // ascending, descending
  return Build(c, tag, [&](Query& q) { q.AddOrder(tag, order == 1); });
}

QORM_EError QORM_HCriteriaHelper_GroupBy(QORM_HCriteriaHelper criteria, QORM_EServiceDataTag tag) {
  auto c = Live(criteria);
  if (auto fault = Enter(Fn::HCriteriaHelper_GroupBy, Obj(criteria, c), Unsigned(tag))) {
    return *fault;
  }
  return Build(c, tag, [&](Query& q) { q.AddGroup(tag); });
}

QORM_EError QORM_NavigationCriteria_GetDefaultCriteria(QORM_ENavigationMode mode,
                                                       QORM_ENavigationSortMode sort_mode,
                                                       QORM_HCriteriaHelper criteria) {
  auto c = Live(criteria);
  if (auto fault = Enter(Fn::NavigationCriteria_GetDefaultCriteria, Signed(mode), Signed(sort_mode),
                         Obj(criteria, c))) {
    return *fault;
  }
  // Build is not used because no tag needs checking, so the handle test and the lock are done by
  // hand. FillDefaultCriteria's result code is returned unchanged.
  if (!c) return QORM_ERROR_INVALID_PARAMETER;
  base::MutexLock lock(&c->mutex);
  return FillDefaultCriteria(&c->query, mode, sort_mode);
}

QORM_EError QORM_NavigationCriteria_GetDefaultSubCriteria(QORM_ENavigationMode mode,
                                                          uint64_t sub_id,
                                                          QORM_HCriteriaHelper criteria) {
  auto c = Live(criteria);
  if (auto fault = Enter(Fn::NavigationCriteria_GetDefaultSubCriteria, Signed(mode), Id(sub_id),
                         Obj(criteria, c))) {
    return *fault;
  }
  if (!c) return QORM_ERROR_INVALID_PARAMETER;
  base::MutexLock lock(&c->mutex);
  // As with the default criteria, the whole fill runs under the criteria lock, so no concurrent
  // building step can interleave with it.
  return FillSubCriteria(&c->query, mode, sub_id);
}

QORM_EError QORM_NavigationCriteria_GetDirectTuningCriteria(QORM_ENavigationMode mode,
                                                            uint16_t major, uint16_t minor,
                                                            QORM_HCriteriaHelper criteria) {
  auto c = Live(criteria);
  if (auto fault = Enter(Fn::NavigationCriteria_GetDirectTuningCriteria, Signed(mode),
                         Unsigned(major), Unsigned(minor), Obj(criteria, c))) {
    return *fault;
  }
  if (!c) return QORM_ERROR_INVALID_PARAMETER;
  base::MutexLock lock(&c->mutex);
  // The major and minor numbers go straight to FillDirectTuningCriteria. Any range rule on them
  // lives there, and its result code is passed through.
  return FillDirectTuningCriteria(&c->query, mode, major, minor);
}
