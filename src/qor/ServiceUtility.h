// Service utility: a service's name in the preferred language.
#ifndef QOR_SERVICEUTILITY_H_
#define QOR_SERVICEUTILITY_H_

#include <picojson.h>
#include <qor_api.h>

#include "qor/handle_registry.h"
#include "qor/task.h"

namespace extension {
namespace qor {

class ServiceUtility {
 public:
  static Builder GetServiceName;
};

}  // namespace qor
}  // namespace extension

#endif  // QOR_SERVICEUTILITY_H_
