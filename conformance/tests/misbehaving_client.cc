// A client library that misbehaves, for the conformance runner's own tests:
// preloaded in front of the simulated TV service, it replaces a few QORM_
// functions with wrong ones, chosen by QOR_MISBEHAVE:
//
//   window-noop          SetWindowId reports success and changes nothing
//   lock-noop            SetTemporaryServiceChildUnlockStatus reports success, changes nothing
//   tune-wrong-service   SetService tunes the current service again, whatever was asked
//   next-is-previous     GetNextServiceInfo answers the previous service
//   name-wrong           GetServiceNameByPreferredLanguage answers a name the service lacks
//   error-name-null      EError_ToString answers NULL for codes it does not know
//   interrupt-on-window  SetWindowId works, then the process gets a SIGINT
//   slow-list            GetServiceList works, after 1.2 s
//
// With QOR_STATE_FILE set it makes the simulated set play its first service
// on the pipelines 1/0 and 1/1, and writes the simulated television's state,
// and how many calls changed it, to <file>.before at load and <file>.after at
// exit, so a test can see that the runner left the set as it found it.
#include <dlfcn.h>
#include <qor_api.h>
#include <qor_sim.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

bool Misbehaves(const char* behaviour) {
  const char* chosen = getenv("QOR_MISBEHAVE");
  return chosen != nullptr && strcmp(chosen, behaviour) == 0;
}

template <class Fn>
Fn Real(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (symbol == nullptr) {
    fprintf(stderr, "misbehaving client: %s not found\n", name);
    abort();
  }
  return reinterpret_cast<Fn>(symbol);
}

#define REAL(name) Real<decltype(&name)>(#name)

// The functions that change the television, whose calls a read-only run must
// not make.
const char* const kChanging[] = {"QORM_IServiceNavigation_SetService",
                                 "QORM_IServiceNavigation_SetNextService",
                                 "QORM_IServiceNavigation_SetPreviousService",
                                 "QORM_IAVControl_StartExclusiveAVSession",
                                 "QORM_IAVControl_MuteVideo",
                                 "QORM_IAVControl_MuteAudio",
                                 "QORM_IVideoControl_SetWindowId",
                                 "QORM_IVideoControl_SetDefaultSize",
                                 "QORM_ILockControl_SetTemporaryServiceChildUnlockStatus",
                                 "QORM_ILockControl_SetTemporaryZEDariUnlockStatus",
                                 "QORM_ILockControl_SetTemporaryRatingUnlockLevel",
                                 "QORM_ILockControl_TemporaryServiceUnmute"};

void WriteState(const char* suffix) {
  const char* base = getenv("QOR_STATE_FILE");
  if (base == nullptr) return;
  std::string path = std::string(base) + suffix;
  FILE* file = fopen(path.c_str(), "w");
  if (file == nullptr) return;
  fprintf(file, "%s\n", QORSim_State());
  unsigned long long changes = 0;
  for (const char* function : kChanging) changes += QORSim_CallCount(function);
  fprintf(file, "changing calls %llu\n", changes);
  fclose(file);
}

// A set always plays something: both pipelines the tests use get the first
// service as their current one, so that the runner has a service to return to.
void PlayFirstService() {
  QORM_IService storage = REAL(QORM_IService_Create)();
  QORM_HCriteriaHelper criteria = REAL(QORM_HCriteriaHelper_Create)();
  QORM_HServiceData first = REAL(QORM_HServiceData_Create)();
  uint64_t id = 0;
  if (REAL(QORM_IService_FindService)(storage, criteria, first) == 0 &&
      REAL(QORM_HServiceData_GetServiceId)(first, &id) == 0) {
    std::string state = "{\"pipelines\":{\"1/0\":{\"currentServiceId\":\"" + std::to_string(id) +
                        "\"},\"1/1\":{\"currentServiceId\":\"" + std::to_string(id) + "\"}}}";
    QORSim_SetState(state.c_str());
  }
  REAL(QORM_HServiceData_Destroy)(first);
  REAL(QORM_HCriteriaHelper_Destroy)(criteria);
  REAL(QORM_IService_Destroy)(storage);
}

__attribute__((constructor)) void AtLoad() {
  if (getenv("QOR_STATE_FILE") == nullptr) return;
  PlayFirstService();
  WriteState(".before");
  // Registered after the simulator made its own state, so this runs before
  // that state is destroyed at exit.
  // The simulator keeps its answer per thread, and the exiting thread's
  // storage is already gone: a fresh thread asks.
  atexit([] { std::thread([] { WriteState(".after"); }).join(); });
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) QORM_EError QORM_IVideoControl_SetWindowId(
    QORM_IVideoControl video, uint32_t window_id) {
  if (Misbehaves("window-noop")) return QORM_ERROR_NONE;
  QORM_EError code = REAL(QORM_IVideoControl_SetWindowId)(video, window_id);
  if (Misbehaves("interrupt-on-window")) raise(SIGINT);
  return code;
}

__attribute__((visibility("default"))) QORM_EError
QORM_ILockControl_SetTemporaryServiceChildUnlockStatus(QORM_ILockControl lock, uint8_t status) {
  if (Misbehaves("lock-noop")) return QORM_ERROR_NONE;
  return REAL(QORM_ILockControl_SetTemporaryServiceChildUnlockStatus)(lock, status);
}

__attribute__((visibility("default"))) QORM_EError QORM_IServiceNavigation_SetService(
    QORM_IServiceNavigation navigation, uint64_t service_id, QORM_EServiceChangeDirection direction,
    bool cache_only, QORM_HString app_id) {
  if (Misbehaves("tune-wrong-service")) {
    QORM_HCriteriaHelper criteria = REAL(QORM_HCriteriaHelper_Create)();
    QORM_HServiceData current = REAL(QORM_HServiceData_Create)();
    const QORM_STvMode own = {-2, -2};
    if (REAL(QORM_IServiceNavigation_GetCurrentServiceInfo)(navigation, criteria, own, current) ==
        0) {
      REAL(QORM_HServiceData_GetServiceId)(current, &service_id);
    }
    REAL(QORM_HServiceData_Destroy)(current);
    REAL(QORM_HCriteriaHelper_Destroy)(criteria);
  }
  return REAL(QORM_IServiceNavigation_SetService)(navigation, service_id, direction, cache_only,
                                                  app_id);
}

__attribute__((visibility("default"))) QORM_EError QORM_IServiceNavigation_GetServiceList(
    QORM_IServiceNavigation navigation, QORM_HCriteriaHelper criteria, QORM_STvMode tv_mode,
    QORM_EServiceListType list_type, bool include_default_current, QORM_HObjectVector out) {
  if (Misbehaves("slow-list")) std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  return REAL(QORM_IServiceNavigation_GetServiceList)(navigation, criteria, tv_mode, list_type,
                                                      include_default_current, out);
}

__attribute__((visibility("default"))) QORM_EError QORM_IServiceNavigation_GetNextServiceInfo(
    QORM_IServiceNavigation navigation, QORM_HCriteriaHelper criteria, QORM_STvMode tv_mode,
    uint64_t reference_service_id, QORM_HServiceData out) {
  if (Misbehaves("next-is-previous")) {
    return REAL(QORM_IServiceNavigation_GetPreviousServiceInfo)(navigation, criteria, tv_mode,
                                                                reference_service_id, out);
  }
  return REAL(QORM_IServiceNavigation_GetNextServiceInfo)(navigation, criteria, tv_mode,
                                                          reference_service_id, out);
}

__attribute__((visibility("default"))) QORM_EError
QORM_IServiceUtility_GetServiceNameByPreferredLanguage(QORM_HServiceData sd, int32_t flags,
                                                       QORM_HWString out) {
  if (Misbehaves("name-wrong")) {
    // Wide text is stored high byte first, whatever the machine's order.
    const char ascii[] = "Wrong";
    uint16_t units[sizeof(ascii)] = {};
    for (size_t i = 0; i + 1 < sizeof(ascii); ++i) {
      const unsigned char bytes[2] = {0, static_cast<unsigned char>(ascii[i])};
      memcpy(&units[i], bytes, sizeof(units[i]));
    }
    return REAL(QORM_HWString_Set)(out, units);
  }
  return REAL(QORM_IServiceUtility_GetServiceNameByPreferredLanguage)(sd, flags, out);
}

__attribute__((visibility("default"))) const char* QORM_EError_ToString(QORM_EError code) {
  const char* name = REAL(QORM_EError_ToString)(code);
  if (Misbehaves("error-name-null") && name != nullptr && strstr(name, "UNKNOWN") != nullptr) {
    return nullptr;
  }
  return name;
}

}  // extern "C"
