// Navigation criteria: ready-made conditions written into a criteria object.
#ifndef QOR_NAVIGATIONCRITERIA_H_
#define QOR_NAVIGATIONCRITERIA_H_

#include <picojson.h>
#include <qor_api.h>

#include "qor/handle_registry.h"
#include "qor/task.h"

namespace extension {
namespace qor {

class NavigationCriteria {
 public:
  static Builder GetDefaultCriteria, GetDefaultSubCriteria, GetDirectTuningCriteria;
};

}  // namespace qor
}  // namespace extension

#endif  // QOR_NAVIGATIONCRITERIA_H_
