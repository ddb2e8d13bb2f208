// The one place every QORM_ call passes through: it counts the call, keeps
// its arguments for QORSim_LastCall and applies injected faults.
//
// Each function has a slot. The count is an atomic; the last arguments and
// the fault sit under the slot's own mutex, so calls of different functions
// never wait for each other. Arguments are kept as typed values; their JSON
// text is built only when QORSim_LastCall asks.
#ifndef QOR_SIM_RECORDER_H_
#define QOR_SIM_RECORDER_H_

#include <qor_api.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/mutex.h"
#include "objects.h"

namespace qorsim {

// Every function of the client interface, without the "QORM_" prefix.
// clang-format off
#define QOR_SIM_FUNCTIONS(X)                           \
  X(EError_ToString)                                   \
  X(HString_Create)                                    \
  X(HString_Destroy)                                   \
  X(HString_Set)                                       \
  X(HString_Get)                                       \
  X(HString_Size)                                      \
  X(HWString_Create)                                   \
  X(HWString_Destroy)                                  \
  X(HWString_Set)                                      \
  X(HWString_Get)                                      \
  X(HWString_Size)                                     \
  X(HObjectVector_Create)                              \
  X(HObjectVector_Destroy)                             \
  X(HObjectVector_Size)                                \
  X(HObjectVector_Get)                                 \
  X(HServiceData_Create)                               \
  X(HServiceData_Destroy)                              \
  X(HServiceData_GetBool)                              \
  X(HServiceData_SetBool)                              \
  X(HServiceData_GetInt)                               \
  X(HServiceData_SetInt)                               \
  X(HServiceData_GetUShort)                            \
  X(HServiceData_SetUShort)                            \
  X(HServiceData_GetString)                            \
  X(HServiceData_SetString)                            \
  X(HServiceData_GetWString)                           \
  X(HServiceData_SetWString)                           \
  X(HServiceData_GetULLongVector)                      \
  X(HServiceData_SetULLongVector)                      \
  X(HServiceData_GetServiceId)                         \
  X(HServiceData_SetServiceId)                         \
  X(HCriteriaHelper_Create)                            \
  X(HCriteriaHelper_Destroy)                           \
  X(HCriteriaHelper_Add_WhereInt)                      \
  X(HCriteriaHelper_Add_WhereUShort)                   \
  X(HCriteriaHelper_Add_WhereULongLong)                \
  X(HCriteriaHelper_Add_WhereServiceId)                \
  X(HCriteriaHelper_Add_WhereNotInt)                   \
  X(HCriteriaHelper_Reset_Where)                       \
  X(HCriteriaHelper_Fetch)                             \
  X(HCriteriaHelper_OrderBy)                           \
  X(HCriteriaHelper_GroupBy)                           \
  X(NavigationCriteria_GetDefaultCriteria)             \
  X(NavigationCriteria_GetDefaultSubCriteria)          \
  X(NavigationCriteria_GetDirectTuningCriteria)        \
  X(IServiceNavigation_Create)                         \
  X(IServiceNavigation_Destroy)                        \
  X(IServiceNavigation_GetTvMode)                      \
  X(IServiceNavigation_GetServiceList)                 \
  X(IServiceNavigation_GetCurrentServiceInfo)          \
  X(IServiceNavigation_GetCurrentLumoServiceInfo)      \
  X(IServiceNavigation_GetOptimumService)              \
  X(IServiceNavigation_GetNextServiceInfo)             \
  X(IServiceNavigation_GetPreviousServiceInfo)         \
  X(IServiceNavigation_SetService)                     \
  X(IServiceNavigation_SetNextService)                 \
  X(IServiceNavigation_SetPreviousService)             \
  X(IService_Create)                                   \
  X(IService_Destroy)                                  \
  X(IService_FindService)                              \
  X(IServiceUtility_GetServiceNameByPreferredLanguage) \
  X(IAVControl_Create)                                 \
  X(IAVControl_Destroy)                                \
  X(IAVControl_StartExclusiveAVSession)                \
  X(IAVControl_EndExclusiveAVSession)                  \
  X(IAVControl_MuteVideo)                              \
  X(IAVControl_MuteAudio)                              \
  X(IVideoControl_Create)                              \
  X(IVideoControl_Destroy)                             \
  X(IVideoControl_GetWindowId)                         \
  X(IVideoControl_SetWindowId)                         \
  X(IVideoControl_SetDefaultSize)                      \
  X(ILockControl_Create)                               \
  X(ILockControl_Destroy)                              \
  X(ILockControl_TemporaryServiceUnmute)               \
  X(ILockControl_SetTemporaryServiceChildUnlockStatus) \
  X(ILockControl_GetTemporaryServiceChildUnlockStatus) \
  X(ILockControl_SetTemporaryZEDariUnlockStatus)       \
  X(ILockControl_GetTemporaryZEDariUnlockStatus)       \
  X(ILockControl_SetTemporaryRatingUnlockLevel)        \
  X(ISourceControl_Create)                             \
  X(ISourceControl_Destroy)                            \
  X(ISourceControl_GetSourceState)                     \
  X(ISignalSubscriber_Create)                          \
  X(ISignalSubscriber_Destroy)                         \
  X(ISignalSubscriber_Add_ReceivedSignal_Cb)           \
  X(ISignalSubscriber_Remove_ReceivedSignal_Cb)
// clang-format on

enum class Fn : uint16_t {
#define QOR_SIM_ENUM(name) name,
  QOR_SIM_FUNCTIONS(QOR_SIM_ENUM)
#undef QOR_SIM_ENUM
};
#define QOR_SIM_COUNT(name) +1
constexpr size_t kFunctionCount = 0 QOR_SIM_FUNCTIONS(QOR_SIM_COUNT);
#undef QOR_SIM_COUNT

// "QORM_..." of a function; false for a name that is not one.
const char* FunctionName(Fn fn);
bool FunctionByName(std::string_view name, Fn* fn);

// Argument kinds of the last-call record.
namespace arg {
struct Null {};
struct Object {
  Family family;
  uint64_t serial;  // 0: a pointer that was not a live object
};
struct Id {
  uint64_t value;  // a 64-bit id, written as decimal text
};
struct Wide {
  std::vector<uint16_t> units;  // unit numbers, read high byte first
};
struct Callback {};
struct UserData {};
}  // namespace arg

using Arg = std::variant<arg::Null, int64_t, uint64_t, bool, std::string, arg::Wide,
                         std::vector<unsigned long long>, arg::Object, arg::Id, QORM_SPipeline,
                         QORM_STvMode, arg::Callback, arg::UserData>;

// Record helpers for the typed parameters of the client interface.
inline Arg Signed(int64_t v) { return v; }
inline Arg Unsigned(uint64_t v) { return v; }
inline Arg Flag(bool v) { return v; }
inline Arg Id(uint64_t v) { return arg::Id{v}; }
Arg TextArg(const char* text);
Arg WideArg(const uint16_t* units_be);
Arg VectorArg(const unsigned long long* values, uint32_t count);
inline Arg CallbackArg(QORM_SignalCallback cb) {
  return cb ? Arg(arg::Callback{}) : Arg(arg::Null{});
}
inline Arg UserDataArg(const void* data) { return data ? Arg(arg::UserData{}) : Arg(arg::Null{}); }
// An object parameter: null, a live object, or a pointer that is not one.
template <typename T>
Arg Obj(const void* pointer, const T* live) {
  if (pointer == nullptr) return arg::Null{};
  return arg::Object{T::kFamily, live ? live->serial() : 0};
}

class Recorder {
 public:
  // Counts a call, keeps its arguments and answers the injected fault's code
  // when this call is one the fault makes fail.
  template <typename... Args>
  std::optional<int32_t> Enter(Fn fn, Args&&... args) {
    Slot& slot = slots_[static_cast<size_t>(fn)];
    slot.count.fetch_add(1, std::memory_order_relaxed);
    base::MutexLock lock(&slot.mutex);
    slot.last.clear();
    (slot.last.emplace_back(std::forward<Args>(args)), ...);
    slot.has_last = true;
    return slot.fault.Take();
  }

  void InjectFault(Fn fn, int32_t code, int32_t skip, int32_t times);
  void ClearFaults();
  uint64_t CallCount(Fn fn) const;
  // The JSON array of the last call's arguments; false when there was none.
  bool LastCall(Fn fn, std::string* json) const;
  // Counts, last calls and faults.
  void Reset();

 private:
  struct Fault {
    int32_t code = 0;
    int32_t skip = 0;
    int32_t times = 0;  // -1: every call until cleared
    std::optional<int32_t> Take();
  };
  struct Slot {
    std::atomic<uint64_t> count{0};
    mutable base::Mutex mutex;
    bool has_last QOR_GUARDED_BY(mutex) = false;
    std::vector<Arg> last QOR_GUARDED_BY(mutex);
    Fault fault QOR_GUARDED_BY(mutex);
  };
  std::array<Slot, kFunctionCount> slots_;
};

}  // namespace qorsim

#endif  // QOR_SIM_RECORDER_H_
