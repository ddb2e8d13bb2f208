/*
 * Strict JSON helpers: one JSON value with only white space after it, a JSON number narrowed to an
 * exact integer within a range, and unsigned decimal text read without overflow.
 */
#include "json_util.h"

#include <cmath>

namespace qorsim {

bool ParseJson(std::string_view text, picojson::value* out, std::string* error) {
  std::string reason;
  auto end = picojson::parse(*out, text.begin(), text.end(), &reason);
  if (!reason.empty()) {
    *error = reason.substr(0, reason.find('\n'));
    return false;
  }
  for (; end != text.end(); ++end) {
    if (*end != ' ' && *end != '\t' && *end != '\n' && *end != '\r') {
      *error = "text follows the JSON value";
      return false;
    }
  }
  return true;
}

bool IntegralNumber(const picojson::value& v, double low, double high, int64_t* out) {
  if (!v.is<double>()) return false;
  const double d = v.get<double>();
  if (!std::isfinite(d) || std::trunc(d) != d || d < low || d > high) return false;
  *out = static_cast<int64_t>(d);
  return true;
}

bool ParseDecimal(std::string_view text, uint64_t* value) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Checked before multiplying: for 18446744073709551616, n is 1844674407370955161 at the final
    // digit 6 but the limit is 1844674407370955160, so it is refused.
    if (n > (UINT64_MAX - digit) / 10) return false;
    n = n * 10 + digit;
  }
  *value = n;
  return true;
}

}  // namespace qorsim
