/*
 * Gives JS a `sim` object and a `platform` object whose methods check their JS arguments and then
 * call C control functions. Those functions are looked up by name in the process's global symbols
 * each time they are called, so any method throws a JS Error until a library exporting them is
 * loaded. Every binding runs inside Guard, which turns ArgumentError into a TypeError and other
 * exceptions into an Error. The JS log sink is a Channel kept in a mutex-guarded global. The C
 * thunk sends each line through that channel. Setting or detaching a sink swaps the global first,
 * then updates the library, then closes the old channel.
 */
#include "controls.h"

#include <dlfcn.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "delivery.h"
#include "platform_sim.h"
#include "qor_sim.h"

namespace qorhost {

namespace {

// The declarations give the types only; each function is looked up by name,
// so that the host works with whatever library was loaded.
template <typename Function>
Function Resolve(const char* name) {
  // RTLD_DEFAULT searches every library opened with RTLD_GLOBAL. The result is not cached, so each
  // call sees whatever is loaded at that moment.
  void* symbol = dlsym(RTLD_DEFAULT, name);
  if (symbol == nullptr) {
    throw NapiError(std::string(name) +
                    " is not available: load the extension library (loadExtension) first");
  }
  return reinterpret_cast<Function>(symbol);
}
// decltype(&name) takes the pointer type from the header declaration and #name gives the symbol
// text. For example, QOR_RESOLVE(QORSim_Reset) looks up "QORSim_Reset" and casts it to the
// declared signature.
#define QOR_RESOLVE(name) Resolve<decltype(&name)>(#name)

// Text owned by the simulator, copied at once: it stays valid only until the
// next control call.
napi_value TextOrNull(napi_env env, const char* text) {
  // A null from the library becomes JS null rather than "", so callers can tell a missing value
  // from an empty one.
  if (text == nullptr) {
    napi_value null_value;
    Check(napi_get_null(env, &null_value), "get_null");
    return null_value;
  }
  return String(env, text);
}

// A C string argument that may be null/undefined (passed on as NULL).
struct OptionalText {
  bool present = false;
  std::string text;
  // Returns NULL when the argument was absent. Otherwise it returns a pointer into `text`, which
  // stays valid only while this OptionalText lives, so keep it alive across the C call.
  const char* get() const { return present ? text.c_str() : nullptr; }
};
OptionalText GetOptionalString(napi_env env, napi_value value, const char* name) {
  OptionalText result;
  // Only undefined and null count as absent. Any other non-string still throws "must be a string"
  // in GetString.
  if (IsNullish(env, value)) return result;
  result.present = true;
  result.text = GetString(env, value, name);
  return result;
}

// --- sim ---

napi_value SimReset(napi_env env, napi_callback_info) {
  return Guard(env, [&] {
    // The symbol is resolved inside Guard, so calling this before the library is loaded becomes a
    // JS Error rather than a crash.
    QOR_RESOLVE(QORSim_Reset)();
    return Undefined(env);
  });
}

napi_value SimLoadServices(napi_env env, napi_callback_info info) {
  return Guard(env, [&] {
    auto args = Args(env, info, 1);
    auto json = GetString(env, args[0], "json");
    return Number(env, QOR_RESOLVE(QORSim_LoadServices)(json.c_str()));
  });
}

// The client library exports every function of the TV service by name, so
// the loaded symbols tell which names a fault can be injected into.
bool IsServiceFunction(const std::string& name) {
  // rfind(prefix, 0) == 0 is a prefix test. Both conditions must hold: "QORSim_Reset" fails on the
  // prefix, and a "QORM_" name that no loaded library exports fails the dlsym check.
  return name.rfind("QORM_", 0) == 0 && dlsym(RTLD_DEFAULT, name.c_str()) != nullptr;
}

napi_value SimHasFunction(napi_env env, napi_callback_info info) {
  return Guard(env, [&] {
    auto args = Args(env, info, 1);
    napi_value result;
    Check(napi_get_boolean(env, IsServiceFunction(GetString(env, args[0], "function")), &result),
          "get_boolean");
    return result;
  });
}

napi_value SimInjectFault(napi_env env, napi_callback_info info) {
  return Guard(env, [&] {
    auto args = Args(env, info, 4);
    auto function = GetString(env, args[0], "function");
    // The simulator itself ignores an unknown name; a typo must not pass as
    // an injected fault.
    if (!IsServiceFunction(function)) {
      throw NapiError(function + " is not a function of the TV service (QORM_...)");
    }
    // `code` accepts the whole int32 range, `skip` must be 0 or more, and `times` may go down to
    // -1. Any non-integer throws a TypeError before the library is called.
    auto code = static_cast<int32_t>(GetInteger(env, args[1], "code", INT32_MIN, INT32_MAX));
    auto skip = static_cast<int32_t>(GetInteger(env, args[2], "skip", 0, INT32_MAX));
    auto times = static_cast<int32_t>(GetInteger(env, args[3], "times", -1, INT32_MAX));
    QOR_RESOLVE(QORSim_InjectFault)(function.c_str(), code, skip, times);
    return Undefined(env);
  });
}

napi_value SimClearFaults(napi_env env, napi_callback_info) {
  return Guard(env, [&] {
    QOR_RESOLVE(QORSim_ClearFaults)();
    return Undefined(env);
  });
}

napi_value SimCallCount(napi_env env, napi_callback_info info) {
  return Guard(env, [&] {
    auto args = Args(env, info, 1);
    auto function = GetString(env, args[0], "function");
    // The count is turned into a JS number, which is exact up to 2^53.
    return Number(env, static_cast<double>(QOR_RESOLVE(QORSim_CallCount)(function.c_str())));
  });
}

napi_value SimLastCall(napi_env env, napi_callback_info info) {
  return Guard(env, [&] {
    auto args = Args(env, info, 1);
    auto function = GetString(env, args[0], "function");
    // The library's text is copied by TextOrNull before anything else can call into the library.
    return TextOrNull(env, QOR_RESOLVE(QORSim_LastCall)(function.c_str()));
  });
}

napi_value SimLiveObjects(napi_env env, napi_callback_info info) {
  return Guard(env, [&] {
    auto args = Args(env, info, 1);
    auto family = GetString(env, args[0], "family");
    return Number(env, static_cast<double>(QOR_RESOLVE(QORSim_LiveObjects)(family.c_str())));
  });
}

// The 8 payload bytes from an array of numbers, a Buffer or any typed array
// of 8 bytes; null/undefined gives no payload.
bool GetPayload(napi_env env, napi_value value, uint8_t (&bytes)[8]) {
  // On null or undefined, `bytes` is left untouched; the caller zero-fills it first.
  if (IsNullish(env, value)) return false;
  bool is_array = false;
  Check(napi_is_array(env, value, &is_array), "is_array");
  // Each element of a plain array must be an integer from 0 to 255. For example,
  // [0,0,0,0,0,0,0,256] throws on the last element, and a 7-element array throws before any
  // element is read.
  if (is_array) {
    uint32_t length = 0;
    Check(napi_get_array_length(env, value, &length), "array length");
    if (length != 8) throw ArgumentError("payload must hold 8 bytes");
    for (uint32_t i = 0; i < 8; ++i) {
      napi_value element;
      Check(napi_get_element(env, value, i, &element), "get_element");
      bytes[i] = static_cast<uint8_t>(GetInteger(env, element, "payload byte", 0, 255));
    }
    return true;
  }
  // A Node Buffer is a Uint8Array, so it normally takes the typed-array branch. The buffer branch
  // covers a value for which only napi_is_buffer holds.
  bool is_typed = false;
  Check(napi_is_typedarray(env, value, &is_typed), "is_typedarray");
  bool is_buffer = false;
  Check(napi_is_buffer(env, value, &is_buffer), "is_buffer");
  void* data = nullptr;
  size_t byte_length = 0;
  if (is_typed) {
    napi_typedarray_type type;
    size_t length = 0;
    napi_value array_buffer;
    size_t offset = 0;
    Check(napi_get_typedarray_info(env, value, &type, &length, &data, &array_buffer, &offset),
          "typedarray_info");
    // Only one-byte element types are allowed, so the element count in `length` equals the byte
    // count checked below. Int8 values are copied bit for bit, so -1 becomes 255.
    if (type != napi_uint8_array && type != napi_uint8_clamped_array && type != napi_int8_array) {
      throw ArgumentError("payload must be a byte array");
    }
    byte_length = length;
  } else if (is_buffer) {
    Check(napi_get_buffer_info(env, value, &data, &byte_length), "buffer_info");
  } else {
    throw ArgumentError("payload must be an array, a Buffer or a Uint8Array of 8 bytes, or null");
  }
  if (byte_length != 8) throw ArgumentError("payload must hold 8 bytes");
  // `data` already points at the view's first byte, with its offset into the ArrayBuffer applied,
  // so reading indices 0 to 7 stays inside the 8 checked bytes.
  for (size_t i = 0; i < 8; ++i) bytes[i] = static_cast<const uint8_t*>(data)[i];
  return true;
}

napi_value SimEmitSignal(napi_env env, napi_callback_info info) {
  return Guard(env, [&] {
    auto args = Args(env, info, 4);
    // Each argument is range-checked before narrowing: `profileType` from 0 to UINT32_MAX and
    // `screenId` from 0 to 65535. So the casts never wrap.
    auto signal = static_cast<int32_t>(GetInteger(env, args[0], "signal", INT32_MIN, INT32_MAX));
    auto profile = static_cast<uint32_t>(GetInteger(env, args[1], "profileType", 0, UINT32_MAX));
    auto screen = static_cast<uint16_t>(GetInteger(env, args[2], "screenId", 0, UINT16_MAX));
    uint8_t bytes[8] = {};
    bool has_payload = GetPayload(env, args[3], bytes);
    // Returns after every delivery returned; posts they make reach pages on
    // the event loop later.
    int32_t deliveries =
        QOR_RESOLVE(QORSim_EmitSignal)(signal, profile, screen, has_payload ? bytes : nullptr);
    // The library's delivery count is returned to JS as a number.
    return Number(env, deliveries);
  });
}

napi_value SimState(napi_env env, napi_callback_info) {
  // The state text is copied at once, because the library keeps it only until the next control
  // call.
  return Guard(env, [&] { return TextOrNull(env, QOR_RESOLVE(QORSim_State)()); });
}

napi_value SimSetState(napi_env env, napi_callback_info info) {
  return Guard(env, [&] {
    auto args = Args(env, info, 1);
    auto json = GetString(env, args[0], "json");
    return Number(env, QOR_RESOLVE(QORSim_SetState)(json.c_str()));
  });
}

// --- platform ---

napi_value PlatformSetPrivileges(napi_env env, napi_callback_info info) {
  return Guard(env, [&] {
    auto args = Args(env, info, 1);
    OptionalText list = GetOptionalString(env, args[0], "list");
    // Passing null or undefined from JS hands NULL to the library; an empty string hands "".
    QOR_RESOLVE(PlatformSim_SetPrivileges)(list.get());
    return Undefined(env);
  });
}

napi_value PlatformSetSystemInfoBool(napi_env env, napi_callback_info info) {
  return Guard(env, [&] {
    auto args = Args(env, info, 3);
    auto key = GetString(env, args[0], "key");
    bool readable = GetFlag(env, args[1], "readable");
    bool value = GetFlag(env, args[2], "value");
    // GetFlag accepts a boolean or a number (any nonzero number is true). Both flags reach C as 1
    // or 0.
    QOR_RESOLVE(PlatformSim_SetSystemInfoBool)(key.c_str(), readable ? 1 : 0, value ? 1 : 0);
    return Undefined(env);
  });
}

napi_value PlatformSetSystemInfoString(napi_env env, napi_callback_info info) {
  return Guard(env, [&] {
    auto args = Args(env, info, 2);
    auto key = GetString(env, args[0], "key");
    OptionalText value = GetOptionalString(env, args[1], "value");
    // A null or undefined `value` is passed on as NULL, which is distinct from "".
    QOR_RESOLVE(PlatformSim_SetSystemInfoString)(key.c_str(), value.get());
    return Undefined(env);
  });
}

napi_value PlatformResetSystemInfo(napi_env env, napi_callback_info) {
  return Guard(env, [&] {
    QOR_RESOLVE(PlatformSim_ResetSystemInfo)();
    return Undefined(env);
  });
}

// The JS log sink. Lines come from any thread (the worker, the signal
// thread), so all of them travel the channel and reach the sink on the
// event loop, in the order they were logged.
struct LogLine : Channel::Item {
  // The tag and text are copied, because the C pointers are only known to be valid during the log
  // call. A null pointer becomes "".
  LogLine(int32_t priority, const char* tag, const char* text)
      : priority(priority), tag(tag ? tag : ""), text(text ? text : "") {}
  std::vector<napi_value> Arguments(napi_env env) override {
    // The JS sink is called on the event loop as sink(priority, tag, text).
    return {Number(env, priority), String(env, tag), String(env, text)};
  }
  int32_t priority;
  std::string tag;
  std::string text;
};

std::mutex g_log_mutex;
// Shared, so that a thunk running on another thread keeps the channel alive while it sends, even
// if the sink is swapped at the same moment.
std::shared_ptr<Channel> g_log_channel;  // guarded by g_log_mutex

// Copies the pointer under the lock and sends outside it, so the lock is held only briefly. A line
// logged after the sink is detached finds null and is dropped. The user-data pointer is ignored;
// it is registered as nullptr.
void LogSinkThunk(int32_t priority, const char* tag, const char* text, void*) {
  std::shared_ptr<Channel> channel;
  {
    std::lock_guard<std::mutex> lock(g_log_mutex);
    channel = g_log_channel;
  }
  if (channel) channel->Send(std::make_unique<LogLine>(priority, tag, text));
}

napi_value PlatformSetLogSink(napi_env env, napi_callback_info info) {
  return Guard(env, [&] {
    auto args = Args(env, info, 2);
    // Resolved before any state changes, so a missing library throws while the old sink is still
    // fully in place.
    auto set_sink = QOR_RESOLVE(PlatformSim_SetLogSink);
    // Lines below the level are not even formatted: a sink that drops the
    // library's debug lines would otherwise pay for each on every call.
    int32_t level = 0;
    // `minPriority` may be 0 to 8; null or undefined gives 0.
    if (!IsNullish(env, args[1]))
      level = static_cast<int32_t>(GetInteger(env, args[1], "minPriority", 0, 8));
    std::shared_ptr<Channel> channel;
    if (!IsNullish(env, args[0])) {
      if (TypeOf(env, args[0]) != napi_function) throw ArgumentError("sink must be a function");
      // Channel::Create leaves the function unreferenced, so an installed sink alone does not keep
      // Node running.
      channel = Channel::Create(env, args[0], "qor-log-sink");
    }
    std::shared_ptr<Channel> previous;
    {
      std::lock_guard<std::mutex> lock(g_log_mutex);
      previous = g_log_channel;
      g_log_channel = channel;
    }
    // The level is set before the sink is installed. A null callback returns the library to its
    // own sink.
    QOR_RESOLVE(PlatformSim_SetLogSinkLevel)(level);
    set_sink(channel ? &LogSinkThunk : nullptr, nullptr);
    // The old channel is closed only after the library has the new callback. Lines already queued
    // on it still reach the old JS function, because LogLine keeps the default Accept.
    if (previous) previous->Close();
    return Undefined(env);
  });
}

}  // namespace

// Uses dlsym directly rather than Resolve, so it never throws when no library is loaded. With no
// JS sink installed, it leaves the library untouched.
void DetachLogSink() {
  std::shared_ptr<Channel> previous;
  {
    std::lock_guard<std::mutex> lock(g_log_mutex);
    previous = g_log_channel;
    g_log_channel.reset();
  }
  if (!previous) return;
  if (void* symbol = dlsym(RTLD_DEFAULT, "PlatformSim_SetLogSink")) {
    reinterpret_cast<decltype(&PlatformSim_SetLogSink)>(symbol)(nullptr, nullptr);
  }
  previous->Close();
}

// Only binds the callbacks. Their symbols are resolved on each call, so defining the objects works
// before any library is loaded.
void DefineControls(napi_env env, napi_value exports) {
  napi_value sim;
  Check(napi_create_object(env, &sim), "create_object");
  SetFunction(env, sim, "reset", SimReset);
  SetFunction(env, sim, "loadServices", SimLoadServices);
  SetFunction(env, sim, "injectFault", SimInjectFault);
  SetFunction(env, sim, "hasFunction", SimHasFunction);
  SetFunction(env, sim, "clearFaults", SimClearFaults);
  SetFunction(env, sim, "callCount", SimCallCount);
  SetFunction(env, sim, "lastCall", SimLastCall);
  SetFunction(env, sim, "liveObjects", SimLiveObjects);
  SetFunction(env, sim, "emitSignal", SimEmitSignal);
  SetFunction(env, sim, "state", SimState);
  SetFunction(env, sim, "setState", SimSetState);
  Check(napi_set_named_property(env, exports, "sim", sim), "set sim");

  napi_value platform;
  Check(napi_create_object(env, &platform), "create_object");
  SetFunction(env, platform, "setPrivileges", PlatformSetPrivileges);
  SetFunction(env, platform, "setSystemInfoBool", PlatformSetSystemInfoBool);
  SetFunction(env, platform, "setSystemInfoString", PlatformSetSystemInfoString);
  SetFunction(env, platform, "resetSystemInfo", PlatformResetSystemInfo);
  SetFunction(env, platform, "setLogSink", PlatformSetLogSink);
  Check(napi_set_named_property(env, exports, "platform", platform), "set platform");
}

}  // namespace qorhost
