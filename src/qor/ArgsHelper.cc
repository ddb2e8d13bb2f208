/*
 * Implements the typed readers declared with ArgsHelper. Every GetArg form goes through Require,
 * which checks that the arguments form an object, that the member is present and that it has the
 * expected JSON kind, and throws ArgNotFoundException naming the member otherwise. Numbers arrive
 * as doubles and are narrowed by TruncateSaturating. 64-bit values arrive as decimal strings and
 * go through from_string. Record arguments are checked member by member before the m_make builders
 * read them, so those builders can use at() and get without further tests.
 */
#include "qor/ArgsHelper.h"

#include <climits>
#include <cstdint>

#include "common/logger.h"

namespace extension {
namespace qor {

ArgNotFoundException::~ArgNotFoundException() = default;

namespace {

[[noreturn]] void ThrowMissing(const std::string& name) {
  throw ArgNotFoundException(name + " is required argument!");
}

[[noreturn]] void ThrowUnexpectedType(const std::string& name) {
  throw ArgNotFoundException(name + " is unexpected type!");
}

// Checks that each member of a nested record object is present and a number.
void RequireNumberMembers(const picojson::object& obj, const char* const* keys, size_t count,
                          const char* record) {
  // The first missing key throws before later keys are looked at; a present member that is not a
  // number throws the unexpected-type message naming only that member, not the record.
  for (size_t i = 0; i < count; ++i) {
    auto it = obj.find(keys[i]);
    if (it == obj.end()) {
      throw ArgNotFoundException(std::string(keys[i]) + " is required in " + record + " object!");
    }
    if (!it->second.is<double>()) ThrowUnexpectedType(keys[i]);
  }
}

// The same six characters the C locale's isspace accepts, so leading blanks are skipped as stream
// extraction would skip them.
bool IsStreamSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

template <typename V>
const V& ArgsHelper::Require(const std::string& name) const {
  // The script always sends an object; anything else is refused the same way
  // a mistyped member is.
  if (!args_.is<picojson::object>()) ThrowUnexpectedType(name);
  const picojson::object& obj = args_.get<picojson::object>();
  auto it = obj.find(name);
  if (it == obj.end()) ThrowMissing(name);
  if (!it->second.is<V>()) ThrowUnexpectedType(name);
  // The reference points into the borrowed argument value, so it is valid only while that value
  // lives.
  return it->second.get<V>();
}

template <>
int ArgsHelper::GetArg<int>(const std::string& name) const {
  // Out-of-range numbers saturate: 3e9 gives 2147483647, and -7.8 truncates to -7.
  return TruncateSaturating<int32_t>(Require<double>(name));
}

template <>
bool ArgsHelper::GetArg<bool>(const std::string& name) const {
  return Require<bool>(name);
}

template <>
double ArgsHelper::GetArg<double>(const std::string& name) const {
  return Require<double>(name);
}

template <>
unsigned long long ArgsHelper::GetArg<unsigned long long>(const std::string& name) const {
  // Read from a string because a double holds integers exactly only up to 2^53; text with no
  // leading number, such as "abc", gives 0 without throwing.
  return from_string<unsigned long long>(Require<std::string>(name));
}

template <>
std::string ArgsHelper::GetArg<std::string>(const std::string& name) const {
  return Require<std::string>(name);
}

template <>
std::vector<unsigned long long> ArgsHelper::GetArg<std::vector<unsigned long long>>(
    const std::string& name) const {
  const picojson::array& array = Require<picojson::array>(name);
  std::vector<unsigned long long> values;
  values.reserve(array.size());
  for (const picojson::value& element : array) {
    // A single non-string element fails the whole array, and the message names the array argument,
    // not the element.
    if (!element.is<std::string>()) ThrowUnexpectedType(name);
    values.push_back(from_string<unsigned long long>(element.get<std::string>()));
  }
  return values;
}

template <>
QORM_STvMode ArgsHelper::GetArg<QORM_STvMode>(const std::string& name) const {
  static const char* const kKeys[] = {"antennaMode", "serviceMode"};
  const picojson::object& obj = Require<picojson::object>(name);
  // The count matches the two entries of kKeys; a key added to the array needs the count raised
  // with it.
  RequireNumberMembers(obj, kKeys, 2, "TvMode");
  return m_makeTvMode(obj);
}

template <>
QORM_SPipeline ArgsHelper::GetArg<QORM_SPipeline>(const std::string& name) const {
  static const char* const kKeys[] = {"profileType", "screenId"};
  const picojson::object& obj = Require<picojson::object>(name);
  RequireNumberMembers(obj, kKeys, 2, "Pipeline");
  return m_makePipeline(obj);
}

template <>
void ArgsHelper::RequireArgForTesting<double>(const std::string& name) const {
  Require<double>(name);
}

QORM_STvMode ArgsHelper::m_makeTvMode(const picojson::object& obj) {
  QORM_STvMode mode;
  mode.antennaMode = TruncateSaturating<int32_t>(obj.at("antennaMode").get<double>());
  mode.serviceMode = TruncateSaturating<int32_t>(obj.at("serviceMode").get<double>());
  LoggerI("antennaMode: %d", mode.antennaMode);
  LoggerI("serviceMode: %d", mode.serviceMode);
  return mode;
}

QORM_SPipeline ArgsHelper::m_makePipeline(const picojson::object& obj) {
  QORM_SPipeline pipeline;
  // The low bits of the signed value: -1 becomes the largest value of the field.
  pipeline.profileType = static_cast<uint32_t>(
      static_cast<uint64_t>(TruncateSaturating<int64_t>(obj.at("profileType").get<double>())));
  // The same wrapping for the 16-bit field: 65537 truncates to int32 65537, whose low 16 bits give
  // 1.
  pipeline.screenId = static_cast<uint16_t>(
      static_cast<uint32_t>(TruncateSaturating<int32_t>(obj.at("screenId").get<double>())));
  LoggerI("profileType: %d", static_cast<int>(pipeline.profileType));
  LoggerI("screenId: %d", static_cast<int>(pipeline.screenId));
  return pipeline;
}

// Decimal stream extraction, without the cost of a stream: blanks, an
// optional sign (minus negates modulo 2^64), then digits up to the first
// non-digit. Too many digits give the largest value, no digits give 0.
template <>
unsigned long long from_string<unsigned long long>(const std::string& text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p != end && IsStreamSpace(*p)) ++p;
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  // A sign with no digit after it, as in "-" or " +x", gives 0 like text with no number at all.
  if (p == end || !IsDigit(*p)) return 0;
  unsigned long long value = 0;
  bool overflow = false;
  for (; p != end && IsDigit(*p); ++p) {
    unsigned digit = static_cast<unsigned>(*p - '0');
    // value * 10 + digit stays within range exactly when value <= (ULLONG_MAX - digit) / 10; once
    // it overflows, the remaining digits are still consumed but ignored.
    if (value > (ULLONG_MAX - digit) / 10) {
      overflow = true;
    } else {
      value = value * 10 + digit;
    }
  }
  // Overflow wins over the sign: "-99999999999999999999" gives ULLONG_MAX, not its negation.
  if (overflow) return ULLONG_MAX;
  // Trailing text is ignored ("12ab" gives 12), and "-1" gives 18446744073709551615.
  return negative ? 0ULL - value : value;
}

template <>
std::string to_string<unsigned long long>(const unsigned long long& value) {
  char digits[20];  // ULLONG_MAX has 20 decimal digits
  char* begin = digits + sizeof(digits);
  unsigned long long rest = value;
  // Digits are written from the right end backwards, and the do-while loop ensures 0 still yields
  // "0"; 305 writes '5', '0', '3' and returns "305".
  do {
    *--begin = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  return std::string(begin, digits + sizeof(digits));
}

}  // namespace qor
}  // namespace extension
