// Typed extraction of one named command argument from the call's JSON
// argument object. Missing and mistyped arguments throw ArgNotFoundException,
// which the execution core answers with -22 and the exception's text.
#ifndef QOR_ARGSHELPER_H_
#define QOR_ARGSHELPER_H_

#include <picojson.h>
#include <qor_api.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace extension {
namespace qor {

class ArgNotFoundException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  ~ArgNotFoundException() override;
};

// A JSON number truncated toward zero to the integer type I. The script
// sends only values in range; anything outside saturates instead of invoking
// an undefined conversion, and NaN (which JSON cannot carry) gives 0.
template <typename I>
I TruncateSaturating(double number) {
  if (std::isnan(number)) return 0;
  double truncated = std::trunc(number);
  // Both bounds are exactly representable as doubles for 32-bit types; for
  // 64-bit ones the upper bound rounds up to 2^63, hence >=.
  if (truncated <= static_cast<double>(std::numeric_limits<I>::min())) {
    return std::numeric_limits<I>::min();
  }
  if (truncated >= static_cast<double>(std::numeric_limits<I>::max())) {
    return std::numeric_limits<I>::max();
  }
  return static_cast<I>(truncated);
}

// Reads from a borrowed argument value; lives only inside a task builder.
class ArgsHelper {
 public:
  explicit ArgsHelper(const picojson::value& args) : args_(args) {}

  // Specialised for int, bool, double, unsigned long long, std::string,
  // std::vector<unsigned long long>, QORM_STvMode and QORM_SPipeline.
  template <typename T>
  T GetArg(const std::string& name) const;

  // Integers are read two ways, and callers can tell: an enumeration number
  // wraps (its low 32 bits are what the client library's enum receives), while
  // GetArg<int> saturates, so an out-of-range handle can never wrap onto a
  // live one.
  //
  // An enumeration number of the client library (a tag, a mode, a sort
  // order): the argument truncated toward zero to 64 bits, of which the low
  // 32 give the value.
  uint32_t GetEnumArg(const std::string& name) const;
  // A 16-bit unsigned argument: the number truncated to 32 bits signed, then
  // its low 16 bits (70000 gives 4464, -1 gives 65535).
  uint16_t GetUShortArg(const std::string& name) const;

  // The arguments a tag command starts with: the handle of the object it
  // works on (the argument `handle_arg`), then the service-data tag.
  struct TagArgs {
    int handle;
    QORM_EServiceDataTag tag;
  };
  TagArgs ReadTagArgs(const char* handle_arg) const;

  // Only the presence and number tests of GetArg<double>, for the tests that
  // check them alone.
  template <typename T>
  void RequireArgForTesting(const std::string& name) const;

  static QORM_STvMode m_makeTvMode(const picojson::object& obj);
  static QORM_SPipeline m_makePipeline(const picojson::object& obj);

 private:
  // The member `name`, present and of JSON kind V, or a throw.
  template <typename V>
  const V& Require(const std::string& name) const;

  const picojson::value& args_;
};

// The specialisations live in ArgsHelper.cc; declared here so that every
// caller refers to them rather than to the undefined primary template.
template <>
int ArgsHelper::GetArg<int>(const std::string& name) const;
template <>
bool ArgsHelper::GetArg<bool>(const std::string& name) const;
template <>
double ArgsHelper::GetArg<double>(const std::string& name) const;
template <>
unsigned long long ArgsHelper::GetArg<unsigned long long>(const std::string& name) const;
template <>
std::string ArgsHelper::GetArg<std::string>(const std::string& name) const;
template <>
std::vector<unsigned long long> ArgsHelper::GetArg<std::vector<unsigned long long>>(
    const std::string& name) const;
template <>
QORM_STvMode ArgsHelper::GetArg<QORM_STvMode>(const std::string& name) const;
template <>
QORM_SPipeline ArgsHelper::GetArg<QORM_SPipeline>(const std::string& name) const;
template <>
void ArgsHelper::RequireArgForTesting<double>(const std::string& name) const;

inline uint32_t ArgsHelper::GetEnumArg(const std::string& name) const {
  return static_cast<uint32_t>(TruncateSaturating<int64_t>(GetArg<double>(name)));
}

inline uint16_t ArgsHelper::GetUShortArg(const std::string& name) const {
  return static_cast<uint16_t>(GetArg<int>(name));
}

inline ArgsHelper::TagArgs ArgsHelper::ReadTagArgs(const char* handle_arg) const {
  TagArgs read;
  read.handle = GetArg<int>(handle_arg);
  read.tag = GetEnumArg("tag");
  return read;
}

// Standard stream extraction: leading blanks skipped, an optional sign, digits
// up to the first non-digit; overflow gives the largest value; no number gives 0.
// Only the unsigned long long forms exist (ArgsHelper.cc).
template <typename T>
T from_string(const std::string& text);

template <typename T>
std::string to_string(const T& value);

template <>
unsigned long long from_string<unsigned long long>(const std::string& text);
template <>
std::string to_string<unsigned long long>(const unsigned long long& value);

}  // namespace qor
}  // namespace extension

#endif  // QOR_ARGSHELPER_H_
