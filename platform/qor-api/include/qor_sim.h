// Control interface of the simulated TV service (libqor-api.so). Tests, the
// Node host and the browser emulator drive the simulation through it. Not part
// of the client interface: the product never includes this header.
#ifndef QOR_SIM_H_
#define QOR_SIM_H_

#include <stdint.h>

// Every family of client objects QORSim_LiveObjects counts, as an initialiser
// list of names.
#define QOR_SIM_FAMILIES                                                                           \
  "HString", "HWString", "HObjectVector", "HServiceData", "HCriteriaHelper", "IServiceNavigation", \
      "IService", "IAVControl", "IVideoControl", "ILockControl", "ISourceControl",                 \
      "ISignalSubscriber"

#ifdef __cplusplus
extern "C" {
#endif

void QORSim_Reset(void);
int32_t QORSim_LoadServices(const char* json);
void QORSim_InjectFault(const char* function, int32_t code, int32_t skip, int32_t times);
void QORSim_ClearFaults(void);
uint64_t QORSim_CallCount(const char* function);
const char* QORSim_LastCall(const char* function);
int64_t QORSim_LiveObjects(const char* family);
int32_t QORSim_EmitSignal(int32_t signal, uint32_t profileType, uint16_t screenId,
                          const uint8_t* payload);
const char* QORSim_State(void);
int32_t QORSim_SetState(const char* json);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // QOR_SIM_H_
