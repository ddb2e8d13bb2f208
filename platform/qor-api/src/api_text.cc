// Error names, narrow and wide text objects, and object vectors.
#include <qor_api.h>

#include "api_util.h"

using namespace qorsim;

const char* QORM_EError_ToString(QORM_EError code) {
  // When the recorder injects a fault, no name is looked up and null is returned instead of a
  // string.
  if (Enter(Fn::EError_ToString, Signed(code))) return nullptr;
  switch (code) {
    case QORM_ERROR_NONE:
      return "QORM_ERROR_NONE";
    case QORM_ERROR_NOT_PERMITTED:
      return "QORM_ERROR_NOT_PERMITTED";
    case QORM_ERROR_OUT_OF_MEMORY:
      return "QORM_ERROR_OUT_OF_MEMORY";
    case QORM_ERROR_INVALID_PARAMETER:
      return "QORM_ERROR_INVALID_PARAMETER";
    case QORM_ERROR_NO_DATA_AVAILABLE:
      return "QORM_ERROR_NO_DATA_AVAILABLE";
    case QORM_ERROR_NO_DATA:
      return "QORM_ERROR_NO_DATA";
    case QORM_ERROR_NOT_SUPPORTED:
      return "QORM_ERROR_NOT_SUPPORTED";
    case QORM_ERROR_API_FAILED:
      return "QORM_ERROR_API_FAILED";
    case QORM_ERROR_IPC_FAILED:
      return "QORM_ERROR_IPC_FAILED";
    // Any value not listed maps to this fallback name rather than to null.
    default:
      return "QORM_ERROR_UNKNOWN";
  }
}

QORM_HString QORM_HString_Create(void) {
  return CreateObject<QORM_HString_>(Enter(Fn::HString_Create));
}

QORM_EError QORM_HString_Destroy(QORM_HString str) {
  return DestroyObject(Fn::HString_Destroy, str);
}

QORM_EError QORM_HString_Set(QORM_HString str, const char* text) {
  auto s = Live(str);
  if (auto fault = Enter(Fn::HString_Set, Obj(str, s), TextArg(text))) return *fault;
  if (!s || text == nullptr) return QORM_ERROR_INVALID_PARAMETER;
  base::MutexLock lock(&s->mutex);
  // The characters are copied into the object's own string, so the caller's buffer may be reused
  // once Set returns; an empty text counts as set.
  s->text = text;
  return QORM_ERROR_NONE;
}

// The text stays valid until the next Set or the destroy of the object.
const char* QORM_HString_Get(QORM_HString str) {
  auto s = Live(str);
  if (Enter(Fn::HString_Get, Obj(str, s))) return nullptr;
  if (!s) return nullptr;
  base::MutexLock lock(&s->mutex);
  // Null means the object was never set; a set empty text returns a pointer to an empty string
  // instead.
  return s->text ? s->text->c_str() : nullptr;
}

uint32_t QORM_HString_Size(QORM_HString str) {
  auto s = Live(str);
  if (Enter(Fn::HString_Size, Obj(str, s))) return 0;
  if (!s) return 0;
  base::MutexLock lock(&s->mutex);
  // The length excludes the terminator; an unset object and an empty one both give 0.
  return s->text ? static_cast<uint32_t>(s->text->size()) : 0;
}

QORM_HWString QORM_HWString_Create(void) {
  return CreateObject<QORM_HWString_>(Enter(Fn::HWString_Create));
}

QORM_EError QORM_HWString_Destroy(QORM_HWString str) {
  return DestroyObject(Fn::HWString_Destroy, str);
}

QORM_EError QORM_HWString_Set(QORM_HWString str, const uint16_t* units_be) {
  auto s = Live(str);
  if (auto fault = Enter(Fn::HWString_Set, Obj(str, s), WideArg(units_be))) return *fault;
  if (!s || units_be == nullptr) return QORM_ERROR_INVALID_PARAMETER;
  size_t n = 0;
  while (units_be[n] != 0) ++n;
  base::MutexLock lock(&s->mutex);
  s->units.assign(units_be, units_be + n + 1);  // with the terminating zero
  return QORM_ERROR_NONE;
}

// The units stay valid until the next Set or the destroy of the object.
const uint16_t* QORM_HWString_Get(QORM_HWString str) {
  auto s = Live(str);
  if (Enter(Fn::HWString_Get, Obj(str, s))) return nullptr;
  if (!s) return nullptr;
  base::MutexLock lock(&s->mutex);
  // Every Set stores at least the zero unit, so empty units mean no Set yet, and setting an empty
  // text makes this return a pointer to a single zero.
  return s->units.empty() ? nullptr : s->units.data();
}

uint32_t QORM_HWString_Size(QORM_HWString str) {
  auto s = Live(str);
  if (Enter(Fn::HWString_Size, Obj(str, s))) return 0;
  if (!s) return 0;
  base::MutexLock lock(&s->mutex);
  // The trailing zero unit is not counted, so the {0x48, 0x69, 0} example gives 2.
  return s->units.empty() ? 0 : static_cast<uint32_t>(s->units.size() - 1);
}

QORM_HObjectVector QORM_HObjectVector_Create(void) {
  return CreateObject<QORM_HObjectVector_>(Enter(Fn::HObjectVector_Create));
}

// The service data objects handed out through the vector are not destroyed
// with it: they belong to whoever took them.
QORM_EError QORM_HObjectVector_Destroy(QORM_HObjectVector vector) {
  return DestroyObject(Fn::HObjectVector_Destroy, vector);
}

uint32_t QORM_HObjectVector_Size(QORM_HObjectVector vector) {
  auto v = Live(vector);
  if (Enter(Fn::HObjectVector_Size, Obj(vector, v))) return 0;
  if (!v) return 0;
  base::MutexLock lock(&v->mutex);
  return static_cast<uint32_t>(v->elements.size());
}

void* QORM_HObjectVector_Get(QORM_HObjectVector vector, uint32_t index) {
  auto v = Live(vector);
  if (Enter(Fn::HObjectVector_Get, Obj(vector, v), Unsigned(index))) return nullptr;
  if (!v) return nullptr;
  base::MutexLock lock(&v->mutex);
  // An index equal to or beyond the size gives null, as do a fault and a dead handle, so null
  // alone does not tell which happened.
  return index < v->elements.size() ? v->elements[index] : nullptr;
}
