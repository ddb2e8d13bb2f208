#include "qor/NavigationCriteria.h"

namespace extension {
namespace qor {

// TODO(module): not built yet.
Task NavigationCriteria::GetDefaultCriteria(const picojson::value&, picojson::object&) {
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}
Task NavigationCriteria::GetDefaultSubCriteria(const picojson::value&, picojson::object&) {
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}
Task NavigationCriteria::GetDirectTuningCriteria(const picojson::value&, picojson::object&) {
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

}  // namespace qor
}  // namespace extension
