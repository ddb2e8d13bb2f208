/*
 * Writes one of the client library's ready-made navigation queries into a criteria helper object
 * chosen by handle. Each builder reads the handle and the query's parameters on the calling
 * thread. The task it returns looks the handle up in the CriteriaHelper registry through
 * FillCriteria and hands the object to the client function as its last argument. The answer is
 * only the client call's result, with no data of its own.
 */
#include "qor/NavigationCriteria.h"

#include "common/logger.h"
#include "qor/ArgsHelper.h"
#include "qor/CriteriaHelper.h"
#include "qor/task_helpers.h"

namespace extension {
namespace qor {

namespace {

// Fills the looked-up criteria object with one of the library's ready-made
// queries; the library decides how they combine with what is there.
template <typename Fn>
QORResult FillCriteria(const char* tag, const char* function, int handle, Fn call) {
  CriteriaHelper::Ref criteria = CriteriaHelper::Module::Lookup(handle);
  // Logged only when the lookup found an object; a missing one is reported by CallOn with the
  // message passed below.
  if (criteria) LoggerI("%s criteria not null", tag);
  return CallOn(tag, "hCriteria nullptr!", criteria, function, call);
}

}  // namespace

Task NavigationCriteria::GetDefaultCriteria(const picojson::value& args) {
  ArgsHelper helper(args);
  int handle = helper.GetArg<int>("criteriaHelperHandle");
  // Read before mode, yet the client function takes the mode first and the sort mode second.
  auto sort_mode = static_cast<QORM_ENavigationSortMode>(helper.GetEnumArg("sortmode"));
  auto mode = static_cast<QORM_ENavigationMode>(helper.GetEnumArg("mode"));
  return [handle, sort_mode, mode] {
    LoggerI("[GetDefaultCriteria] handle: %d", handle);
    return FillCriteria("[GetDefaultCriteria]", "QORM_NavigationCriteria_GetDefaultCriteria",
                        handle, [&](QORM_HCriteriaHelper criteria) {
                          // The criteria object goes last, after the mode and the sort mode.
                          return QORM_NavigationCriteria_GetDefaultCriteria(mode, sort_mode,
                                                                            criteria);
                        });
  };
}

Task NavigationCriteria::GetDefaultSubCriteria(const picojson::value& args) {
  ArgsHelper helper(args);
  int handle = helper.GetArg<int>("criteriaHelperHandle");
  // Read as unsigned long long so the sub id keeps all 64 bits.
  uint64_t sub_id = helper.GetArg<unsigned long long>("subId");
  auto mode = static_cast<QORM_ENavigationMode>(helper.GetEnumArg("mode"));
  return [handle, sub_id, mode] {
    LoggerI("[GetDefaultSubCriteria] handle: %d, subId: %llu", handle,
            static_cast<unsigned long long>(sub_id));
    return FillCriteria("[GetDefaultSubCriteria]", "QORM_NavigationCriteria_GetDefaultSubCriteria",
                        handle, [&](QORM_HCriteriaHelper criteria) {
                          return QORM_NavigationCriteria_GetDefaultSubCriteria(mode, sub_id,
                                                                               criteria);
                        });
  };
}

Task NavigationCriteria::GetDirectTuningCriteria(const picojson::value& args) {
  ArgsHelper helper(args);
  int handle = helper.GetArg<int>("criteriaHelperHandle");
  // major and minor each arrive as a 16-bit unsigned value.
  uint16_t major = helper.GetUShortArg("major");
  uint16_t minor = helper.GetUShortArg("minor");
  auto mode = static_cast<QORM_ENavigationMode>(helper.GetEnumArg("mode"));
  return [handle, major, minor, mode] {
    LoggerI("[GetDirectTuningCriteria] handle: %d, major: %u, minor: %u", handle, major, minor);
    return FillCriteria(
        "[GetDirectTuningCriteria]", "QORM_NavigationCriteria_GetDirectTuningCriteria", handle,
        [&](QORM_HCriteriaHelper criteria) {
          return QORM_NavigationCriteria_GetDirectTuningCriteria(mode, major, minor, criteria);
        });
  };
}

}  // namespace qor
}  // namespace extension
