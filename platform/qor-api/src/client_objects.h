// The objects behind the client interface's opaque pointers. Each guards its
// own state; the registry (objects.h) decides which of them are alive.
#ifndef QOR_SIM_CLIENT_OBJECTS_H_
#define QOR_SIM_CLIENT_OBJECTS_H_

#include <qor_api.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "objects.h"
#include "query.h"
#include "values.h"

struct QORM_HString_ final : qorsim::Object {
  static constexpr qorsim::Family kFamily = qorsim::Family::kHString;
  QORM_HString_() : Object(kFamily) {}

  base::Mutex mutex;
  std::optional<std::string> text QOR_GUARDED_BY(mutex);  // unset until the first Set
};

struct QORM_HWString_ final : qorsim::Object {
  static constexpr qorsim::Family kFamily = qorsim::Family::kHWString;
  QORM_HWString_() : Object(kFamily) {}

  base::Mutex mutex;
  // The stored units followed by a zero unit; empty until the first Set.
  std::vector<uint16_t> units QOR_GUARDED_BY(mutex);
};

struct QORM_HObjectVector_ final : qorsim::Object {
  static constexpr qorsim::Family kFamily = qorsim::Family::kHObjectVector;
  QORM_HObjectVector_() : Object(kFamily) {}

  base::Mutex mutex;
  // Service data objects handed out through the vector; it owns none of them.
  std::vector<void*> elements QOR_GUARDED_BY(mutex);
};

struct QORM_HServiceData_ final : qorsim::Object {
  static constexpr qorsim::Family kFamily = qorsim::Family::kHServiceData;
  QORM_HServiceData_() : Object(kFamily) {}
  QORM_HServiceData_(uint64_t id, std::shared_ptr<const qorsim::TagMap> values)
      : Object(kFamily), service_id(id), tags(std::move(values)), own_tags(false) {}

  base::Mutex mutex;
  // The tags may be shared with the database and other objects: a write
  // replaces the pointer, never a map someone else holds. Every map is made
  // non-const, so a write may change one nobody shares.
  std::optional<uint64_t> service_id QOR_GUARDED_BY(mutex);
  std::shared_ptr<const qorsim::TagMap> tags QOR_GUARDED_BY(mutex) =
      std::make_shared<qorsim::TagMap>();
  // The tags were made for this object alone (never the database's), so every
  // other holder of the pointer takes and drops it under mutex: with the mutex
  // held, tags.use_count() == 1 means nobody else can be reading them.
  bool own_tags QOR_GUARDED_BY(mutex) = true;
};

struct QORM_HCriteriaHelper_ final : qorsim::Object {
  static constexpr qorsim::Family kFamily = qorsim::Family::kHCriteriaHelper;
  QORM_HCriteriaHelper_() : Object(kFamily) {}

  base::Mutex mutex;
  qorsim::Query query QOR_GUARDED_BY(mutex);  // evaluated on a copy
};

// Objects bound to one pipeline; the pipeline's state lives in the TV state.
template <qorsim::Family F>
struct PipelineObject : qorsim::Object {
  static constexpr qorsim::Family kFamily = F;
  explicit PipelineObject(QORM_SPipeline p) : Object(F), pipeline(p) {}
  const QORM_SPipeline pipeline;
};

struct QORM_IServiceNavigation_ final : PipelineObject<qorsim::Family::kIServiceNavigation> {
  using PipelineObject::PipelineObject;
};
struct QORM_IAVControl_ final : PipelineObject<qorsim::Family::kIAVControl> {
  using PipelineObject::PipelineObject;
};
struct QORM_IVideoControl_ final : PipelineObject<qorsim::Family::kIVideoControl> {
  using PipelineObject::PipelineObject;
};
struct QORM_ILockControl_ final : PipelineObject<qorsim::Family::kILockControl> {
  using PipelineObject::PipelineObject;
};
struct QORM_ISourceControl_ final : PipelineObject<qorsim::Family::kISourceControl> {
  using PipelineObject::PipelineObject;
};

struct QORM_IService_ final : qorsim::Object {
  static constexpr qorsim::Family kFamily = qorsim::Family::kIService;
  QORM_IService_() : Object(kFamily) {}
};

// Its registrations live in the signal hub, keyed by the subscriber's serial.
struct QORM_ISignalSubscriber_ final : qorsim::Object {
  static constexpr qorsim::Family kFamily = qorsim::Family::kISignalSubscriber;
  QORM_ISignalSubscriber_() : Object(kFamily) {}

  base::Mutex mutex;
  bool destroyed QOR_GUARDED_BY(mutex) = false;  // no registration is added after it is set
};

#endif  // QOR_SIM_CLIENT_OBJECTS_H_
