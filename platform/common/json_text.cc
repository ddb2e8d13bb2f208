#include "common/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace common {

namespace {

void AppendObject(const picojson::object& object, std::string& text);

// What the JSON library writes for each byte of a string: nothing special
// (0), a two-character escape (its letter) or \u00XX (1).
struct EscapeTable {
  char kind[256];
  constexpr EscapeTable() : kind() {
    for (int c = 0; c < 0x20; ++c) kind[c] = 1;
    kind[0x7f] = 1;
    kind['"'] = '"';
    kind['\\'] = '\\';
    kind['/'] = '/';
    kind['\b'] = 'b';
    kind['\f'] = 'f';
    kind['\n'] = 'n';
    kind['\r'] = 'r';
    kind['\t'] = 't';
  }
};

constexpr EscapeTable kEscapes;

void AppendString(const std::string& value, std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  text += '"';
  const char* run = value.data();
  const char* const end = run + value.size();
  for (const char* p = run; p != end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    const char kind = kEscapes.kind[c];
    if (kind == 0) continue;
    text.append(run, p);
    run = p + 1;
    if (kind == 1) {
      const char escaped[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xf]};
      text.append(escaped, sizeof(escaped));
    } else {
      const char escaped[2] = {'\\', kind};
      text.append(escaped, sizeof(escaped));
    }
  }
  text.append(run, end);
  text += '"';
}

// The library prints a number that is integral and below 2^53 in magnitude
// as plain decimal ("%.f", so minus zero is "-0"); any other number goes to
// the library itself.
void AppendNumber(const picojson::value& value, std::string& text) {
  const double number = value.get<double>();
  constexpr double kTwoTo53 = 9007199254740992.0;
  if (!(std::fabs(number) < kTwoTo53) || std::trunc(number) != number) {
    text += value.to_str();
    return;
  }
  if (number == 0 && std::signbit(number)) {
    text += "-0";
    return;
  }
  char digits[24];
  std::to_chars_result end =
      std::to_chars(digits, digits + sizeof(digits), static_cast<int64_t>(number));
  text.append(digits, end.ptr);
}

void AppendObject(const picojson::object& object, std::string& text) {
  text += '{';
  bool first = true;
  for (const auto& member : object) {
    if (!first) text += ',';
    first = false;
    AppendString(member.first, text);
    text += ':';
    AppendJsonText(member.second, text);
  }
  text += '}';
}

}  // namespace

void AppendJsonText(const picojson::value& value, std::string& text) {
  if (value.is<std::string>()) {
    AppendString(value.get<std::string>(), text);
  } else if (value.is<double>()) {
    AppendNumber(value, text);
  } else if (value.is<picojson::object>()) {
    AppendObject(value.get<picojson::object>(), text);
  } else if (value.is<picojson::array>()) {
    text += '[';
    bool first = true;
    for (const picojson::value& element : value.get<picojson::array>()) {
      if (!first) text += ',';
      first = false;
      AppendJsonText(element, text);
    }
    text += ']';
  } else if (value.is<bool>()) {
    text += value.get<bool>() ? "true" : "false";
  } else {
    text += "null";
  }
}

std::string JsonText(const picojson::object& object) {
  // Room for the common replies ({"result":…,"status":"success"}) without
  // growing the text on the way.
  constexpr size_t kShortReply = 64;
  std::string text;
  text.reserve(kShortReply);
  AppendObject(object, text);
  return text;
}

}  // namespace common
