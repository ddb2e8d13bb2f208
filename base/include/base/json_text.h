// Compact JSON text of picojson values, written without the JSON library's
// serialiser and byte for byte what its compact serialise() gives.
//
// Shared by the product (the responses it posts) and the stand-in common
// library (the replies of its dispatch). The library's serialiser writes one
// character at a time through an iterator and formats every number with
// snprintf; for the short messages of most calls that costs about as much as
// parsing them.
#ifndef BASE_JSON_TEXT_H_
#define BASE_JSON_TEXT_H_

#include <picojson.h>

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace base {

namespace json_text_internal {

// What the JSON library writes for each byte of a string: the byte itself
// (0), a two-character escape (its letter) or \u00XX (1).
struct EscapeTable {
  char kind[256];
  constexpr EscapeTable() : kind() {
    for (int c = 0; c < 0x20; ++c) kind[c] = 1;
    kind[0x7f] = 1;
    // Indexed by the byte's value (a char subscript is signed on some targets).
    kind[0x22] = '"';   // "
    kind[0x5c] = '\\';  // backslash
    kind[0x2f] = '/';
    kind[0x08] = 'b';
    kind[0x0c] = 'f';
    kind[0x0a] = 'n';
    kind[0x0d] = 'r';
    kind[0x09] = 't';
  }
};

inline constexpr EscapeTable kEscapes;

}  // namespace json_text_internal

// Writes the JSON library's form of byte `c` inside a string to `out` (room
// for 6): the byte itself, a two-character escape or \u00XX. Answers the
// number of characters written.
inline size_t EscapeJsonByte(unsigned char c, char* out) {
  static const char kHex[] = "0123456789abcdef";
  const char kind = json_text_internal::kEscapes.kind[c];
  if (kind == 0) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  out[0] = '\\';
  if (kind != 1) {
    out[1] = kind;
    return 2;
  }
  out[1] = 'u';
  out[2] = '0';
  out[3] = '0';
  out[4] = kHex[c >> 4];
  out[5] = kHex[c & 0xf];
  return 6;
}

namespace json_text_internal {

// Collects the text in a buffer on the stack and hands it to the string in
// large pieces: a reply is written with one or two appends instead of one per
// token (each a call into the string library with its own checks).
class Writer {
 public:
  explicit Writer(std::string& text) : text_(text) {}
  ~Writer() { Flush(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void Put(char c) {
    if (used_ == sizeof(buffer_)) Flush();
    buffer_[used_++] = c;
  }

  void Put(const char* bytes, size_t size) {
    if (size > sizeof(buffer_) - used_) {
      Flush();
      if (size > sizeof(buffer_)) {
        text_.append(bytes, size);
        return;
      }
    }
    std::memcpy(buffer_ + used_, bytes, size);
    used_ += size;
  }

  void Put(const std::string& text) { Put(text.data(), text.size()); }

 private:
  void Flush() {
    text_.append(buffer_, used_);
    used_ = 0;
  }

  std::string& text_;
  char buffer_[256];
  size_t used_ = 0;
};

inline void WriteString(const std::string& value, Writer& out) {
  out.Put('"');
  for (char byte : value) {
    if (kEscapes.kind[static_cast<unsigned char>(byte)] == 0) {
      out.Put(byte);
    } else {
      char escaped[6];
      out.Put(escaped, EscapeJsonByte(static_cast<unsigned char>(byte), escaped));
    }
  }
  out.Put('"');
}

// The library prints a number that is integral and below 2^53 in magnitude
// as plain decimal ("%.f", so minus zero is "-0"); any other number goes to
// the library itself.
inline void WriteNumber(const picojson::value& value, Writer& out) {
  const double number = value.get<double>();
  constexpr double kTwoTo53 = 9007199254740992.0;
  if (!(std::fabs(number) < kTwoTo53) || std::trunc(number) != number) {
    out.Put(value.to_str());
    return;
  }
  if (number == 0 && std::signbit(number)) {
    out.Put("-0", 2);
    return;
  }
  char digits[24];
  std::to_chars_result end =
      std::to_chars(digits, digits + sizeof(digits), static_cast<int64_t>(number));
  out.Put(digits, static_cast<size_t>(end.ptr - digits));
}

inline void WriteValue(const picojson::value& value, Writer& out);

inline void WriteObject(const picojson::object& object, Writer& out) {
  out.Put('{');
  bool first = true;
  for (const auto& member : object) {
    if (!first) out.Put(',');
    first = false;
    WriteString(member.first, out);
    out.Put(':');
    WriteValue(member.second, out);
  }
  out.Put('}');
}

inline void WriteValue(const picojson::value& value, Writer& out) {
  if (value.is<std::string>()) {
    WriteString(value.get<std::string>(), out);
  } else if (value.is<double>()) {
    WriteNumber(value, out);
  } else if (value.is<picojson::object>()) {
    WriteObject(value.get<picojson::object>(), out);
  } else if (value.is<picojson::array>()) {
    out.Put('[');
    bool first = true;
    for (const picojson::value& element : value.get<picojson::array>()) {
      if (!first) out.Put(',');
      first = false;
      WriteValue(element, out);
    }
    out.Put(']');
  } else if (value.is<bool>()) {
    if (value.get<bool>()) {
      out.Put("true", 4);
    } else {
      out.Put("false", 5);
    }
  } else {
    out.Put("null", 4);
  }
}

}  // namespace json_text_internal

// Appends the compact text of `value` to `text`.
inline void AppendJsonText(const picojson::value& value, std::string& text) {
  json_text_internal::Writer out(text);
  json_text_internal::WriteValue(value, out);
}

// The compact text of an object, such as a reply.
inline std::string JsonText(const picojson::object& object) {
  std::string text;
  {
    json_text_internal::Writer out(text);
    json_text_internal::WriteObject(object, out);
  }
  return text;
}

}  // namespace base

#endif  // BASE_JSON_TEXT_H_
