/*
 * Supports the recorder: the function-name table, conversion of raw parameters into recorded
 * arguments, the countdown of an injected fault, and the JSON rendering of the last recorded call.
 * Every Recorder method works on the slot of one function under that slot's mutex, except
 * CallCount, which reads the atomic count.
 */
#include "recorder.h"

#include <picojson.h>

#include "values.h"

namespace qorsim {
namespace {

// Built from the same list as the Fn enum, so each name's index equals its enumerator.
constexpr const char* kFunctionNames[kFunctionCount] = {
#define QOR_SIM_NAME(name) "QORM_" #name,
    QOR_SIM_FUNCTIONS(QOR_SIM_NAME)
#undef QOR_SIM_NAME
};

void AppendQuoted(std::string* out, const std::string& text) {
  *out += picojson::value(text).serialize();
}

struct Writer {
  std::string* out;

  void operator()(const arg::Null&) const { *out += "null"; }
  void operator()(int64_t v) const { *out += std::to_string(v); }
  // Unsigned numbers are written as plain JSON numbers, while the id and vector kinds below are
  // written as quoted decimal text.
  void operator()(uint64_t v) const { *out += std::to_string(v); }
  void operator()(bool v) const { *out += v ? "true" : "false"; }
  void operator()(const std::string& text) const { AppendQuoted(out, text); }
  void operator()(const arg::Wide& wide) const {
    *out += '[';
    for (size_t k = 0; k < wide.units.size(); ++k) {
      if (k) *out += ',';
      *out += std::to_string(wide.units[k]);
    }
    *out += ']';
  }
  // Written as quoted decimal text so that values above 2^53 are not rounded by JSON readers.
  void operator()(const std::vector<unsigned long long>& values) const {
    *out += '[';
    for (size_t k = 0; k < values.size(); ++k) {
      if (k) *out += ',';
      *out += '"' + std::to_string(values[k]) + '"';
    }
    *out += ']';
  }
  // Written as family name and serial, e.g. "kHString#3", with serial 0 for a pointer that was not
  // a live object.
  void operator()(const arg::Object& object) const {
    *out += '"';
    *out += FamilyName(object.family);
    *out += '#' + std::to_string(object.serial) + '"';
  }
  void operator()(const arg::Id& id) const { *out += '"' + std::to_string(id.value) + '"'; }
  void operator()(const QORM_SPipeline& p) const {
    *out += "{\"profileType\":" + std::to_string(p.profileType) +
            ",\"screenId\":" + std::to_string(p.screenId) + '}';
  }
  void operator()(const QORM_STvMode& m) const {
    *out += "{\"antennaMode\":" + std::to_string(m.antennaMode) +
            ",\"serviceMode\":" + std::to_string(m.serviceMode) + '}';
  }
  // Callbacks and user data are recorded only as present, never by address.
  void operator()(const arg::Callback&) const { *out += "\"callback\""; }
  void operator()(const arg::UserData&) const { *out += "\"userdata\""; }
};

}  // namespace

const char* FunctionName(Fn fn) { return kFunctionNames[static_cast<size_t>(fn)]; }

bool FunctionByName(std::string_view name, Fn* fn) {
  return EnumeratorByName(kFunctionNames, name, fn);
}

Arg TextArg(const char* text) {
  if (text == nullptr) return arg::Null{};
  return std::string(text);
}

Arg WideArg(const uint16_t* units_be) {
  if (units_be == nullptr) return arg::Null{};
  arg::Wide wide;
  // Reads units until the first zero unit, which is not recorded.
  for (const uint16_t* p = units_be; *p != 0; ++p) wide.units.push_back(UnitValue(*p));
  return wide;
}

Arg VectorArg(const unsigned long long* values, uint32_t count) {
  // A null array with count 0 is recorded as an empty vector; with a nonzero count it is recorded
  // as null.
  if (values == nullptr) return count == 0 ? Arg(std::vector<unsigned long long>()) : arg::Null{};
  return std::vector<unsigned long long>(values, values + count);
}

std::optional<int32_t> Recorder::Fault::Take() {
  // A times of 0 means no fault is active.
  if (times == 0) return std::nullopt;
  if (skip > 0) {
    --skip;
    return std::nullopt;
  }
  // A times of -1 is never decremented, so the fault answers every call; with skip 2 and times 1,
  // calls 1 and 2 pass, call 3 fails and later calls pass again.
  if (times > 0) --times;
  return code;
}

void Recorder::InjectFault(Fn fn, int32_t code, int32_t skip, int32_t times) {
  Slot& slot = slots_[static_cast<size_t>(fn)];
  base::MutexLock lock(&slot.mutex);
  // Any negative count means "until cleared"; a negative skip skips nothing.
  slot.fault = Fault{code, skip < 0 ? 0 : skip, times < 0 ? -1 : times};
}

void Recorder::ClearFaults() {
  for (Slot& slot : slots_) {
    base::MutexLock lock(&slot.mutex);
    slot.fault = Fault();
  }
}

uint64_t Recorder::CallCount(Fn fn) const {
  return slots_[static_cast<size_t>(fn)].count.load(std::memory_order_relaxed);
}

bool Recorder::LastCall(Fn fn, std::string* json) const {
  const Slot& slot = slots_[static_cast<size_t>(fn)];
  base::MutexLock lock(&slot.mutex);
  if (!slot.has_last) return false;
  // Overwrites whatever the caller's string held.
  json->assign(1, '[');
  for (size_t k = 0; k < slot.last.size(); ++k) {
    if (k) *json += ',';
    std::visit(Writer{json}, slot.last[k]);
  }
  *json += ']';
  return true;
}

void Recorder::Reset() {
  for (Slot& slot : slots_) {
    base::MutexLock lock(&slot.mutex);
    // Also clears the fault, so a Reset ends injected faults as well as the counts.
    slot.count.store(0, std::memory_order_relaxed);
    slot.has_last = false;
    slot.last.clear();
    slot.fault = Fault();
  }
}

}  // namespace qorsim
