/*
 * Builders for criteria-helper commands. Each reads and validates its arguments at once, logs
 * them, and returns a task that copies those values and, when run, looks the handle up in the
 * CriteriaHelper registry and makes one client call on the object found. Argument errors therefore
 * surface while the task is built, and an unknown or destroyed handle only when it runs, through
 * CallOn with the message "Invalid criteriaHelper object". Most builders read the handle and tag
 * through ReadTagArgs; AddWhereServiceId reads its handle directly and takes no tag.
 */
#include "qor/CriteriaHelper.h"

#include "common/logger.h"
#include "qor/ArgsHelper.h"
#include "qor/task_helpers.h"

namespace extension {
namespace qor {

namespace {

// Every building step: one client call on the looked-up criteria object,
// answered with an empty object and the call's code.
template <typename Fn>
QORResult OnCriteria(const char* tag, const char* function, int handle, Fn call) {
  // The lookup is repeated every time a task runs; nothing resolved at build time is kept.
  return CallOn(tag, "Invalid criteriaHelper object", CriteriaHelper::Module::Lookup(handle),
                function, call);
}

// The handle argument name shared by every builder that uses ReadTagArgs.
constexpr const char* kHandleArg = CriteriaHelperTraits::kHandleArg;

}  // namespace

Task CriteriaHelper::AddWhereUShort(const picojson::value& args) {
  ArgsHelper helper(args);
  // ReadTagArgs reads the handle before the tag, so a call missing both reports the handle.
  ArgsHelper::TagArgs a = helper.ReadTagArgs(kHandleArg);
  // Wraps rather than saturates: a tagValue of 65536 gives 0, and -1 gives 65535.
  uint16_t value = helper.GetUShortArg("tagValue");
  LoggerI("[AddWhereUShort] handle: %d, tag: %u, value: %u", a.handle, a.tag, value);
  // The closure copies the tag arguments and value, so the task stays usable after the argument
  // object is gone; the inner lambda refers to those copies.
  return [a, value] {
    return OnCriteria("[QORM_HCriteriaHelper_Add_WhereUShort]",
                      "QORM_HCriteriaHelper_Add_WhereUShort", a.handle,
                      [&](QORM_HCriteriaHelper criteria) {
                        return QORM_HCriteriaHelper_Add_WhereUShort(criteria, a.tag, value);
                      });
  };
}

Task CriteriaHelper::AddWhereInt(const picojson::value& args) {
  ArgsHelper helper(args);
  ArgsHelper::TagArgs a = helper.ReadTagArgs(kHandleArg);
  // Saturates: a tagValue of 1e10 gives 2147483647, not a wrapped value.
  int32_t value = helper.GetArg<int>("tagValue");
  LoggerI("[AddWhereInt] handle: %d, tag: %u, value: %d", a.handle, a.tag, value);
  return [a, value] {
    return OnCriteria("[QORM_HCriteriaHelper_Add_WhereInt]", "QORM_HCriteriaHelper_Add_WhereInt",
                      a.handle, [&](QORM_HCriteriaHelper criteria) {
                        return QORM_HCriteriaHelper_Add_WhereInt(criteria, a.tag, value);
                      });
  };
}

Task CriteriaHelper::AddWhereULongLong(const picojson::value& args) {
  ArgsHelper helper(args);
  ArgsHelper::TagArgs a = helper.ReadTagArgs(kHandleArg);
  // tagValue must be a JSON string such as "18446744073709551615"; a JSON number here throws the
  // unexpected-type error.
  unsigned long long value = helper.GetArg<unsigned long long>("tagValue");
  LoggerI("[AddWhereULongLong] handle: %d, tag: %u, value: %llu", a.handle, a.tag, value);
  return [a, value] {
    return OnCriteria("[QORM_HCriteriaHelper_Add_WhereULongLong]",
                      "QORM_HCriteriaHelper_Add_WhereULongLong", a.handle,
                      [&](QORM_HCriteriaHelper criteria) {
                        return QORM_HCriteriaHelper_Add_WhereULongLong(criteria, a.tag, value);
                      });
  };
}

Task CriteriaHelper::AddWhereServiceId(const picojson::value& args) {
  ArgsHelper helper(args);
  int handle = helper.GetArg<int>("criteriaHelperHandle");
  // Also a decimal string, read through from_string, so trailing text is ignored and overflow
  // gives the largest value.
  uint64_t id = helper.GetArg<unsigned long long>("serviceId");
  LoggerI("[AddWhereServiceId] handle: %d, serviceId: %llu", handle,
          static_cast<unsigned long long>(id));
  return [handle, id] {
    return OnCriteria("[QORM_HCriteriaHelper_Add_WhereServiceId]",
                      "QORM_HCriteriaHelper_Add_WhereServiceId", handle,
                      [&](QORM_HCriteriaHelper criteria) {
                        return QORM_HCriteriaHelper_Add_WhereServiceId(criteria, id);
                      });
  };
}

Task CriteriaHelper::AddWhereNotInt(const picojson::value& args) {
  ArgsHelper helper(args);
  ArgsHelper::TagArgs a = helper.ReadTagArgs(kHandleArg);
  // Read with the same saturation as AddWhereInt, so out-of-range numbers clamp to the int32
  // bounds.
  int32_t value = helper.GetArg<int>("tagValue");
  LoggerI("[AddWhereNotInt] handle: %d, tag: %u, value: %d", a.handle, a.tag, value);
  return [a, value] {
    return OnCriteria("[QORM_HCriteriaHelper_Add_WhereNotInt]",
                      "QORM_HCriteriaHelper_Add_WhereNotInt", a.handle,
                      [&](QORM_HCriteriaHelper criteria) {
                        return QORM_HCriteriaHelper_Add_WhereNotInt(criteria, a.tag, value);
                      });
  };
}

Task CriteriaHelper::ResetWhere(const picojson::value& args) {
  // Only the handle and tag are needed; no value argument is read.
  ArgsHelper::TagArgs a = ArgsHelper(args).ReadTagArgs(kHandleArg);
  LoggerI("[ResetWhere] handle: %d, tag: %u", a.handle, a.tag);
  return [a] {
    return OnCriteria("[ResetWhere]", "QORM_HCriteriaHelper_Reset_Where", a.handle,
                      [&](QORM_HCriteriaHelper criteria) {
                        return QORM_HCriteriaHelper_Reset_Where(criteria, a.tag);
                      });
  };
}

Task CriteriaHelper::Fetch(const picojson::value& args) {
  // Like ResetWhere, reads only the handle and tag.
  ArgsHelper::TagArgs a = ArgsHelper(args).ReadTagArgs(kHandleArg);
  LoggerI("[Fetch] handle: %d, tag: %u", a.handle, a.tag);
  return [a] {
    return OnCriteria(
        "[Fetch]", "QORM_HCriteriaHelper_Fetch", a.handle,
        [&](QORM_HCriteriaHelper criteria) { return QORM_HCriteriaHelper_Fetch(criteria, a.tag); });
  };
}

Task CriteriaHelper::OrderBy(const picojson::value& args) {
  ArgsHelper helper(args);
  ArgsHelper::TagArgs a = helper.ReadTagArgs(kHandleArg);
  // The sort order wraps to its low 32 bits before the cast, so -1 becomes 4294967295.
  QORM_ESortOrder order = static_cast<QORM_ESortOrder>(helper.GetEnumArg("sortOrder"));
  LoggerI("[OrderBy] handle: %d, tag: %u, sortOrder: %d", a.handle, a.tag, order);
  return [a, order] {
    return OnCriteria("[OrderBy]", "QORM_HCriteriaHelper_OrderBy", a.handle,
                      [&](QORM_HCriteriaHelper criteria) {
                        return QORM_HCriteriaHelper_OrderBy(criteria, a.tag, order);
                      });
  };
}

Task CriteriaHelper::GroupBy(const picojson::value& args) {
  // Reads only the handle and tag, as ResetWhere and Fetch do.
  ArgsHelper::TagArgs a = ArgsHelper(args).ReadTagArgs(kHandleArg);
  LoggerI("[GroupBy] handle: %d, tag: %u", a.handle, a.tag);
  return [a] {
    return OnCriteria("[GroupBy]", "QORM_HCriteriaHelper_GroupBy", a.handle,
                      [&](QORM_HCriteriaHelper criteria) {
                        return QORM_HCriteriaHelper_GroupBy(criteria, a.tag);
                      });
  };
}

}  // namespace qor
}  // namespace extension
