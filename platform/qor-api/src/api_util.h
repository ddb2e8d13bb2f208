// Shared steps of the QORM_ entry points.
//
// Every entry point first looks up its object parameters, then enters the
// recorder (count, arguments, fault) and returns the fault's failure value
// when the call is one that fails; only then does it do its work. A failing
// call therefore writes no out-parameter and changes nothing.
#ifndef QOR_SIM_API_UTIL_H_
#define QOR_SIM_API_UTIL_H_

#include <qor_api.h>

#include <memory>
#include <optional>
#include <utility>

#include "client_objects.h"
#include "recorder.h"
#include "simulator.h"

namespace qorsim {

inline Simulator& Sim() { return Simulator::Get(); }

// The live object behind a client pointer, or null.
template <typename T>
std::shared_ptr<T> Live(const T* pointer) {
  return Sim().objects().Find<T>(pointer);
}

template <typename... Args>
std::optional<int32_t> Enter(Fn fn, Args&&... args) {
  return Sim().recorder().Enter(fn, std::forward<Args>(args)...);
}

template <typename T>
Arg Obj(const T* pointer, const std::shared_ptr<T>& live) {
  return Obj<T>(static_cast<const void*>(pointer), live.get());
}

// The common create: count and record, then a new registered object.
template <typename T, typename... Args>
T* CreateObject(std::optional<int32_t> fault, Args&&... args) {
  if (fault) return nullptr;
  return Sim().objects().Create<T>(std::forward<Args>(args)...).get();
}

// The common destroy: a pointer that is not a live object of its family is
// refused with -22 and nothing else happens.
template <typename T>
QORM_EError DestroyObject(Fn fn, T* pointer) {
  auto live = Live(pointer);
  if (auto fault = Enter(fn, Obj(pointer, live))) return *fault;
  return Sim().objects().Remove<T>(pointer) ? QORM_ERROR_NONE : QORM_ERROR_INVALID_PARAMETER;
}

}  // namespace qorsim

#endif  // QOR_SIM_API_UTIL_H_
