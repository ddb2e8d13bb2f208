#include "qor/ServiceUtility.h"

namespace extension {
namespace qor {

// TODO(module): not built yet.
Task ServiceUtility::GetServiceName(const picojson::value&, picojson::object&) {
  return [] { return EmptyResult(QORM_ERROR_NOT_SUPPORTED); };
}

}  // namespace qor
}  // namespace extension
