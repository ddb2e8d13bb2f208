#include "qor/CriteriaHelper.h"

#include "common/logger.h"
#include "qor/ArgsHelper.h"

namespace extension {
namespace qor {

namespace {
HandleRegistry<CriteriaHelperTraits> criteriaHelperMap;
}  // namespace

Task CriteriaHelper::CriteriaHelperCreate(const picojson::value& args, picojson::object&) {
  (void)args;
  return [] { return criteriaHelperMap.Create(); };
}

Task CriteriaHelper::CriteriaHelperDestroy(const picojson::value& args, picojson::object&) {
  int handle = ArgsHelper(args).GetArg<int>("criteriaHelperHandle");
  return [handle] { return criteriaHelperMap.Destroy(handle); };
}

CriteriaHelper::Ref CriteriaHelper::GetCriteriaHelper(int handle) { return criteriaHelperMap.Lookup(handle); }

void CriteriaHelper::CriteriaHelperDispose() { criteriaHelperMap.Dispose(); }

Task CriteriaHelper::AddWhereUShort(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task CriteriaHelper::AddWhereInt(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task CriteriaHelper::AddWhereULongLong(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task CriteriaHelper::AddWhereServiceId(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task CriteriaHelper::AddWhereNotInt(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task CriteriaHelper::ResetWhere(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task CriteriaHelper::Fetch(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task CriteriaHelper::OrderBy(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

Task CriteriaHelper::GroupBy(const picojson::value&, picojson::object&) {
  // TODO(module): not built yet.
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

}  // namespace qor
}  // namespace extension
