// Service data objects: typed values by tag, and the service id.
#include <qor_api.h>

#include <cstdlib>
#include <cstring>

#include "api_util.h"

using namespace qorsim;

namespace {

// 0 when values of `type` may be read or written under the tag.
QORM_EError CheckTag(uint32_t tag, TagType type) {
  // An unknown tag is a bad parameter, while a known tag marked not accessible is refused with
  // NOT_PERMITTED; only an exact type match passes, so reading a kUShort tag through GetInt fails
  // rather than converting.
  const TagInfo* info = FindTag(tag);
  if (info == nullptr) return QORM_ERROR_INVALID_PARAMETER;
  if (info->type == TagType::kNotAccessible) return QORM_ERROR_NOT_PERMITTED;
  return info->type == type ? QORM_ERROR_NONE : QORM_ERROR_INVALID_PARAMETER;
}

template <typename T>
QORM_EError Read(QORM_HServiceData_& sd, uint32_t tag, TagType type, T* out) {
  // The tag check runs before the object's mutex is taken, so a rejected tag never touches the
  // map; any nonzero code is passed through unchanged.
  if (QORM_EError code = CheckTag(tag, type)) return code;
  base::MutexLock lock(&sd.mutex);
  // The map pointer is read under the mutex; a tag never written answers NO_DATA and leaves *out
  // untouched.
  const Value* value = sd.tags->Find(tag);
  if (value == nullptr) return QORM_ERROR_NO_DATA;
  *out = std::get<T>(*value);  // written with the same type check
  return QORM_ERROR_NONE;
}

// The tags may be shared: a write installs a changed copy.
QORM_EError Write(QORM_HServiceData_& sd, uint32_t tag, TagType type, Value value) {
  if (QORM_EError code = CheckTag(tag, type)) return code;
  base::MutexLock lock(&sd.mutex);
  // Copying the whole map and swapping the pointer leaves every holder of the old pointer with an
  // unchanged snapshot; because the copy is made under the mutex, two concurrent writes each start
  // from the other's result and neither is lost.
  auto changed = std::make_shared<TagMap>(*sd.tags);
  changed->Set(tag, std::move(value));
  sd.tags = std::move(changed);
  return QORM_ERROR_NONE;
}

}  // namespace

QORM_HServiceData QORM_HServiceData_Create(void) {
  return CreateObject<QORM_HServiceData_>(Enter(Fn::HServiceData_Create));
}

QORM_EError QORM_HServiceData_Destroy(QORM_HServiceData sd) {
  return DestroyObject(Fn::HServiceData_Destroy, sd);
}

QORM_EError QORM_HServiceData_GetBool(QORM_HServiceData sd, QORM_EServiceDataTag tag, bool* value) {
  // The handle is looked up before Enter so the recorder learns whether it names a live object; a
  // fault from Enter wins over every parameter check that follows.
  auto d = Live(sd);
  if (auto fault = Enter(Fn::HServiceData_GetBool, Obj(sd, d), Unsigned(tag))) return *fault;
  // A null or dead handle and a null out-pointer both give INVALID_PARAMETER, and only after the
  // call has been recorded.
  if (!d || value == nullptr) return QORM_ERROR_INVALID_PARAMETER;
  return Read(*d, tag, TagType::kBool, value);
}

QORM_EError QORM_HServiceData_SetBool(QORM_HServiceData sd, QORM_EServiceDataTag tag, bool value) {
  auto d = Live(sd);
  if (auto fault = Enter(Fn::HServiceData_SetBool, Obj(sd, d), Unsigned(tag), Flag(value))) {
    return *fault;
  }
  if (!d) return QORM_ERROR_INVALID_PARAMETER;
  return Write(*d, tag, TagType::kBool, value);
}

QORM_EError QORM_HServiceData_GetInt(QORM_HServiceData sd, QORM_EServiceDataTag tag,
                                     int32_t* value) {
  auto d = Live(sd);
  if (auto fault = Enter(Fn::HServiceData_GetInt, Obj(sd, d), Unsigned(tag))) return *fault;
  if (!d || value == nullptr) return QORM_ERROR_INVALID_PARAMETER;
  return Read(*d, tag, TagType::kInt, value);
}

QORM_EError QORM_HServiceData_SetInt(QORM_HServiceData sd, QORM_EServiceDataTag tag,
                                     int32_t value) {
  auto d = Live(sd);
  if (auto fault = Enter(Fn::HServiceData_SetInt, Obj(sd, d), Unsigned(tag), Signed(value))) {
    return *fault;
  }
  if (!d) return QORM_ERROR_INVALID_PARAMETER;
  return Write(*d, tag, TagType::kInt, value);
}

QORM_EError QORM_HServiceData_GetUShort(QORM_HServiceData sd, QORM_EServiceDataTag tag,
                                        uint16_t* value) {
  auto d = Live(sd);
  if (auto fault = Enter(Fn::HServiceData_GetUShort, Obj(sd, d), Unsigned(tag))) return *fault;
  if (!d || value == nullptr) return QORM_ERROR_INVALID_PARAMETER;
  return Read(*d, tag, TagType::kUShort, value);
}

QORM_EError QORM_HServiceData_SetUShort(QORM_HServiceData sd, QORM_EServiceDataTag tag,
                                        uint16_t value) {
  auto d = Live(sd);
  if (auto fault = Enter(Fn::HServiceData_SetUShort, Obj(sd, d), Unsigned(tag), Unsigned(value))) {
    return *fault;
  }
  if (!d) return QORM_ERROR_INVALID_PARAMETER;
  return Write(*d, tag, TagType::kUShort, value);
}

QORM_EError QORM_HServiceData_GetString(QORM_HServiceData sd, QORM_EServiceDataTag tag,
                                        QORM_HString out) {
  auto d = Live(sd);
  auto o = Live(out);
  if (auto fault = Enter(Fn::HServiceData_GetString, Obj(sd, d), Unsigned(tag), Obj(out, o))) {
    return *fault;
  }
  if (!d || !o) return QORM_ERROR_INVALID_PARAMETER;
  // The text is copied out under the service data's mutex, which Read releases before the string
  // object's mutex is taken, so the two locks are never held together.
  std::string text;
  if (QORM_EError code = Read(*d, tag, TagType::kString, &text)) return code;
  base::MutexLock lock(&o->mutex);
  // The string object changes only after a successful read, so a missing or mistyped tag leaves
  // its previous text in place.
  o->text = std::move(text);
  return QORM_ERROR_NONE;
}

QORM_EError QORM_HServiceData_SetString(QORM_HServiceData sd, QORM_EServiceDataTag tag,
                                        QORM_HString value) {
  auto d = Live(sd);
  auto v = Live(value);
  if (auto fault = Enter(Fn::HServiceData_SetString, Obj(sd, d), Unsigned(tag), Obj(value, v))) {
    return *fault;
  }
  if (!d || !v) return QORM_ERROR_INVALID_PARAMETER;
  std::optional<std::string> text;
  {
    base::MutexLock lock(&v->mutex);
    // The text is copied under the string object's mutex and written only after that lock is
    // dropped, again keeping the two locks apart.
    text = v->text;
  }
  if (!text) return QORM_ERROR_INVALID_PARAMETER;  // a text object never set
  return Write(*d, tag, TagType::kString, std::move(*text));
}

QORM_EError QORM_HServiceData_GetWString(QORM_HServiceData sd, QORM_EServiceDataTag tag,
                                         QORM_HWString out) {
  auto d = Live(sd);
  auto o = Live(out);
  if (auto fault = Enter(Fn::HServiceData_GetWString, Obj(sd, d), Unsigned(tag), Obj(out, o))) {
    return *fault;
  }
  if (!d || !o) return QORM_ERROR_INVALID_PARAMETER;
  qorsim::WideText units;
  if (QORM_EError code = Read(*d, tag, TagType::kWString, &units)) return code;
  // Stored wide values carry no terminating zero; one is appended so the object takes the form
  // HWString_Set gives it, e.g. stored units {0x41, 0x42} become {0x41, 0x42, 0}.
  units.push_back(0);
  base::MutexLock lock(&o->mutex);
  o->units = std::move(units);
  return QORM_ERROR_NONE;
}

QORM_EError QORM_HServiceData_SetWString(QORM_HServiceData sd, QORM_EServiceDataTag tag,
                                         QORM_HWString value) {
  auto d = Live(sd);
  auto v = Live(value);
  if (auto fault = Enter(Fn::HServiceData_SetWString, Obj(sd, d), Unsigned(tag), Obj(value, v))) {
    return *fault;
  }
  if (!d || !v) return QORM_ERROR_INVALID_PARAMETER;
  qorsim::WideText units;
  {
    base::MutexLock lock(&v->mutex);
    if (v->units.empty()) return QORM_ERROR_INVALID_PARAMETER;  // never set
    // Every set object ends in a zero unit, so end() - 1 drops exactly that terminator: {0x41,
    // 0x42, 0} is stored as {0x41, 0x42}.
    units.assign(v->units.begin(), v->units.end() - 1);
  }
  return Write(*d, tag, TagType::kWString, std::move(units));
}

// An empty vector is answered with count 0 and a NULL array.
QORM_EError QORM_HServiceData_GetULLongVector(QORM_HServiceData sd, QORM_EServiceDataTag tag,
                                              unsigned long long** values, uint32_t* count) {
  auto d = Live(sd);
  if (auto fault = Enter(Fn::HServiceData_GetULLongVector, Obj(sd, d), Unsigned(tag))) {
    return *fault;
  }
  if (!d || values == nullptr || count == nullptr) return QORM_ERROR_INVALID_PARAMETER;
  ULLVector vector;
  if (QORM_EError code = Read(*d, tag, TagType::kULLVector, &vector)) return code;
  unsigned long long* array = nullptr;
  if (!vector.empty()) {
    // The array is a malloc'd copy, independent of the stored map, so later writes to the tag do
    // not change what the caller received.
    array = static_cast<unsigned long long*>(std::malloc(vector.size() * sizeof(*array)));
    if (array == nullptr) return QORM_ERROR_OUT_OF_MEMORY;
    std::memcpy(array, vector.data(), vector.size() * sizeof(*array));
  }
  *values = array;
  *count = static_cast<uint32_t>(vector.size());
  return QORM_ERROR_NONE;
}

QORM_EError QORM_HServiceData_SetULLongVector(QORM_HServiceData sd, QORM_EServiceDataTag tag,
                                              const unsigned long long* values, uint32_t count) {
  auto d = Live(sd);
  if (auto fault = Enter(Fn::HServiceData_SetULLongVector, Obj(sd, d), Unsigned(tag),
                         VectorArg(values, count), Unsigned(count))) {
    return *fault;
  }
  // A null array is accepted only with a count of 0; with count 0 the pointer is not read at all
  // and an empty vector is stored.
  if (!d || (values == nullptr && count > 0)) return QORM_ERROR_INVALID_PARAMETER;
  ULLVector vector;
  // Exactly count elements are copied from the caller's array, so it must hold at least that many.
  if (count > 0) vector.assign(values, values + count);
  return Write(*d, tag, TagType::kULLVector, std::move(vector));
}

QORM_EError QORM_HServiceData_GetServiceId(QORM_HServiceData sd, uint64_t* service_id) {
  auto d = Live(sd);
  if (auto fault = Enter(Fn::HServiceData_GetServiceId, Obj(sd, d))) return *fault;
  if (!d || service_id == nullptr) return QORM_ERROR_INVALID_PARAMETER;
  base::MutexLock lock(&d->mutex);
  // The service id is kept apart from the tag map and is unset on a freshly created object, which
  // then answers NO_DATA.
  if (!d->service_id) return QORM_ERROR_NO_DATA;
  *service_id = *d->service_id;
  return QORM_ERROR_NONE;
}

QORM_EError QORM_HServiceData_SetServiceId(QORM_HServiceData sd, uint64_t service_id) {
  auto d = Live(sd);
  if (auto fault = Enter(Fn::HServiceData_SetServiceId, Obj(sd, d), Id(service_id))) {
    return *fault;
  }
  if (!d) return QORM_ERROR_INVALID_PARAMETER;
  base::MutexLock lock(&d->mutex);
  // Any 64-bit value, including 0, replaces the previous id; the tags are left as they are.
  d->service_id = service_id;
  return QORM_ERROR_NONE;
}
