// Strict JSON reading shared by the service file and the state setter.
#ifndef QOR_SIM_JSON_UTIL_H_
#define QOR_SIM_JSON_UTIL_H_

#include <picojson.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace qorsim {

// One JSON value and nothing after it but white space.
bool ParseJson(std::string_view text, picojson::value* out, std::string* error);
// A number without fraction within [low, high].
bool IntegralNumber(const picojson::value& v, double low, double high, int64_t* out);
// Decimal text of an unsigned 64-bit number: digits only, no sign, no
// overflow.
bool ParseDecimal(std::string_view text, uint64_t* value);

}  // namespace qorsim

#endif  // QOR_SIM_JSON_UTIL_H_
