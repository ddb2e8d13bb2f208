// Small helpers over the Node-API C interface: argument reading that throws
// a JS TypeError on bad input, and a guard that turns C++ exceptions into JS
// errors so that no exception crosses into Node.
#ifndef QOR_HOST_NAPI_UTIL_H_
#define QOR_HOST_NAPI_UTIL_H_

#define NAPI_VERSION 8
#include <node_api.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qorhost {

// Thrown by the readers below; becomes a JS TypeError.
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown when Node-API itself fails; becomes a JS Error.
class NapiError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline void Check(napi_status status, const char* what) {
  if (status != napi_ok) throw NapiError(std::string("Node-API call failed: ") + what);
}

// The call's arguments, padded with undefined up to `count`.
inline std::vector<napi_value> Args(napi_env env, napi_callback_info info, size_t count) {
  std::vector<napi_value> args(count);
  size_t argc = count;
  Check(napi_get_cb_info(env, info, &argc, args.data(), nullptr, nullptr), "get_cb_info");
  napi_value undefined;
  Check(napi_get_undefined(env, &undefined), "get_undefined");
  for (size_t i = argc; i < count; ++i) args[i] = undefined;
  return args;
}

inline napi_valuetype TypeOf(napi_env env, napi_value value) {
  napi_valuetype type;
  Check(napi_typeof(env, value, &type), "typeof");
  return type;
}

inline bool IsNullish(napi_env env, napi_value value) {
  napi_valuetype type = TypeOf(env, value);
  return type == napi_undefined || type == napi_null;
}

inline std::string GetString(napi_env env, napi_value value, const char* name) {
  if (TypeOf(env, value) != napi_string)
    throw ArgumentError(std::string(name) + " must be a string");
  size_t length = 0;
  Check(napi_get_value_string_utf8(env, value, nullptr, 0, &length), "string length");
  std::string text(length, '\0');
  Check(napi_get_value_string_utf8(env, value, text.data(), length + 1, &length), "string");
  text.resize(length);
  return text;
}

inline double GetNumber(napi_env env, napi_value value, const char* name) {
  if (TypeOf(env, value) != napi_number)
    throw ArgumentError(std::string(name) + " must be a number");
  double number;
  Check(napi_get_value_double(env, value, &number), "double");
  return number;
}

// An integral number within [min, max].
inline int64_t GetInteger(napi_env env, napi_value value, const char* name, int64_t min,
                          int64_t max) {
  double number = GetNumber(env, value, name);
  if (!(number >= static_cast<double>(min) && number <= static_cast<double>(max)) ||
      number != static_cast<double>(static_cast<int64_t>(number))) {
    throw ArgumentError(std::string(name) + " must be an integer from " + std::to_string(min) +
                        " to " + std::to_string(max));
  }
  return static_cast<int64_t>(number);
}

inline bool GetFlag(napi_env env, napi_value value, const char* name) {
  napi_valuetype type = TypeOf(env, value);
  if (type == napi_boolean) {
    bool flag;
    Check(napi_get_value_bool(env, value, &flag), "bool");
    return flag;
  }
  if (type == napi_number) return GetNumber(env, value, name) != 0;
  throw ArgumentError(std::string(name) + " must be a boolean or a number");
}

inline napi_value Undefined(napi_env env) {
  napi_value value;
  Check(napi_get_undefined(env, &value), "get_undefined");
  return value;
}

inline napi_value Number(napi_env env, double number) {
  napi_value value;
  Check(napi_create_double(env, number, &value), "create_double");
  return value;
}

inline napi_value String(napi_env env, const std::string& text) {
  napi_value value;
  Check(napi_create_string_utf8(env, text.data(), text.size(), &value), "create_string");
  return value;
}

// Runs `body`; a C++ exception becomes the matching JS exception and the
// binding returns undefined.
inline napi_value Guard(napi_env env, const std::function<napi_value()>& body) {
  try {
    return body();
  } catch (const ArgumentError& e) {
    napi_throw_type_error(env, nullptr, e.what());
  } catch (const std::exception& e) {
    napi_throw_error(env, nullptr, e.what());
  } catch (...) {
    napi_throw_error(env, nullptr, "unknown native exception");
  }
  return nullptr;
}

inline void SetFunction(napi_env env, napi_value target, const char* name, napi_callback callback) {
  napi_value function;
  Check(napi_create_function(env, name, NAPI_AUTO_LENGTH, callback, nullptr, &function),
        "create_function");
  Check(napi_set_named_property(env, target, name, function), "set_named_property");
}

}  // namespace qorhost

#endif  // QOR_HOST_NAPI_UTIL_H_
