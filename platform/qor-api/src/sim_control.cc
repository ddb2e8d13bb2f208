// The QORSim_ control interface: what tests, the host and the emulator use to
// drive the simulated television.
#include <qor_sim.h>

#include <cstring>
#include <string>

#include "api_util.h"
#include "sim_log.h"

using namespace qorsim;

namespace {

// The text QORSim_LastCall and QORSim_State hand out: valid until the next
// QORSim_ call of the same thread.
const char* Hold(std::string text) {
  // One string per thread: the next Hold on the same thread overwrites it and invalidates the
  // pointer returned before.
  thread_local std::string held;
  held = std::move(text);
  return held.c_str();
}

}  // namespace

void QORSim_Reset(void) { Sim().Reset(); }

int32_t QORSim_LoadServices(const char* json) {
  // A null text is rejected without logging.
  if (json == nullptr) return QORM_ERROR_INVALID_PARAMETER;
  std::string error;
  auto database = Database::Parse(json, &error);
  // On a parse failure the loaded database is left unchanged.
  if (!database) {
    SimLogE("qor-sim: services not loaded: %s", error.c_str());
    return QORM_ERROR_INVALID_PARAMETER;
  }
  Sim().database().Set(std::move(database));
  return QORM_ERROR_NONE;
}

void QORSim_InjectFault(const char* function, int32_t code, int32_t skip, int32_t times) {
  Fn fn;
  // An unknown name is only logged; no fault is recorded.
  if (function == nullptr || !FunctionByName(function, &fn)) {
    SimLogE("qor-sim: no fault injected: %s is not a client function",
            function ? function : "(null)");
    return;
  }
  Sim().recorder().InjectFault(fn, code, skip, times);
}

void QORSim_ClearFaults(void) { Sim().recorder().ClearFaults(); }

uint64_t QORSim_CallCount(const char* function) {
  Fn fn;
  // An unknown name gives 0, the same as a function never called.
  if (function == nullptr || !FunctionByName(function, &fn)) return 0;
  return Sim().recorder().CallCount(fn);
}

const char* QORSim_LastCall(const char* function) {
  Fn fn;
  std::string json;
  if (function == nullptr || !FunctionByName(function, &fn) ||
      !Sim().recorder().LastCall(fn, &json)) {
    // Null both for an unknown name and when no call of it was recorded.
    return nullptr;
  }
  return Hold(std::move(json));
}

// -1 for a name that is not a family.
int64_t QORSim_LiveObjects(const char* family) {
  Family f;
  if (family == nullptr || !FamilyByName(family, &f)) return -1;
  return Sim().objects().Live(f);
}

int32_t QORSim_EmitSignal(int32_t signal, uint32_t profileType, uint16_t screenId,
                          const uint8_t* payload) {
  // A non-null payload must point to at least 8 readable bytes, all of which are copied.
  Emission emission{static_cast<QORM_ESignal>(signal),
                    QORM_SPipeline{profileType, screenId},
                    payload != nullptr,
                    {}};
  if (payload != nullptr) std::memcpy(emission.payload, payload, sizeof(emission.payload));
  // Returns the number of callbacks called, which is 0 after the hub is shut down.
  return Sim().signals().Emit(emission);
}

const char* QORSim_State(void) { return Hold(Sim().tv().ToJson()); }

int32_t QORSim_SetState(const char* json) {
  if (json == nullptr) return QORM_ERROR_INVALID_PARAMETER;
  // Invalid JSON or a wrong shape returns -22 and leaves the state as it was.
  return Sim().tv().Apply(json);
}
