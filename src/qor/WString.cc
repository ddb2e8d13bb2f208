#include "qor/WString.h"

#include <cstring>
#include <stdexcept>
#include <vector>

#include "common/logger.h"

namespace extension {
namespace qor {

namespace {

// The text of the range error a malformed UTF-8 input raises.
constexpr const char* kMalformedUtf8 = "wstring_convert::from_bytes";

// Number of continuation bytes after a lead byte and the bounds of the first
// of them, which rule out overlong forms, surrogates and values above
// U+10FFFF in one test. Lead bytes that start no valid sequence (80-C1, F5-FF)
// have no entry.
struct Utf8Lead {
  int continuation_bytes;
  unsigned char second_min;
  unsigned char second_max;
  uint32_t payload_mask;
};

bool ClassifyLead(unsigned char lead, Utf8Lead* out) {
  if (lead >= 0xC2 && lead <= 0xDF) {
    *out = {1, 0x80, 0xBF, 0x1F};
  } else if (lead == 0xE0) {
    *out = {2, 0xA0, 0xBF, 0x0F};  // below A0: overlong
  } else if (lead == 0xED) {
    *out = {2, 0x80, 0x9F, 0x0F};  // above 9F: a surrogate
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    *out = {2, 0x80, 0xBF, 0x0F};
  } else if (lead == 0xF0) {
    *out = {3, 0x90, 0xBF, 0x07};  // below 90: overlong
  } else if (lead == 0xF4) {
    *out = {3, 0x80, 0x8F, 0x07};  // above 8F: beyond U+10FFFF
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    *out = {3, 0x80, 0xBF, 0x07};
  } else {
    return false;
  }
  return true;
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The unit at `index`, read high byte first whatever the host's byte order.
uint32_t UnitAt(const unsigned char* bytes, size_t index) {
  return (static_cast<uint32_t>(bytes[2 * index]) << 8) | bytes[2 * index + 1];
}

// Appends one code point (at most U+10FFFF, never a surrogate) as UTF-8.
void AppendUtf8(std::string& out, uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

constexpr uint32_t kReplacementCharacter = 0xFFFD;

}  // namespace

size_t WString::Utf16BeToUtf8(const unsigned char* in, size_t units, std::string* out) {
  size_t replaced = 0;
  for (size_t k = 0; k < units; ++k) {
    const uint32_t unit = UnitAt(in, k);
    if (unit == 0) break;
    if (IsHighSurrogate(unit) && k + 1 < units && IsLowSurrogate(UnitAt(in, k + 1))) {
      const uint32_t low = UnitAt(in, ++k);
      AppendUtf8(*out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      // Half a pair says nothing about the character that was meant; the
      // rest of the text is still good, so only this unit is lost.
      AppendUtf8(*out, kReplacementCharacter);
      ++replaced;
    } else {
      AppendUtf8(*out, unit);
    }
  }
  return replaced;
}

std::string WString::WCharToString(const uint16_t* wstr, size_t len) {
  if (wstr == nullptr || len == 0) return std::string();
  std::string text;
  // Every unit takes at most 3 UTF-8 bytes; a pair (two units) takes 4.
  text.reserve(3 * len);
  size_t replaced = Utf16BeToUtf8(reinterpret_cast<const unsigned char*>(wstr), len, &text);
  PluginsLoggerI("[Ucs2utf8] r: %zu", replaced);
  if (replaced != 0) PluginsLoggerI("Failed convert string to utf8");
  return text;
}

picojson::value WString::WCharToJson(const uint16_t* wstr, size_t len) {
  return picojson::value(WCharToString(wstr, len));
}

std::u16string WString::Utf8ToUtf16(const std::string& text) {
  std::u16string result;
  result.reserve(text.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t i = 0;
  while (i < size) {
    unsigned char lead = bytes[i];
    if (lead < 0x80) {
      result.push_back(static_cast<char16_t>(lead));
      ++i;
      continue;
    }
    Utf8Lead form;
    if (!ClassifyLead(lead, &form)) throw std::range_error(kMalformedUtf8);
    uint32_t code_point = lead & form.payload_mask;
    size_t available = size - i - 1;
    size_t present = available < static_cast<size_t>(form.continuation_bytes)
                         ? available
                         : static_cast<size_t>(form.continuation_bytes);
    // The bytes that are there must be right even when the sequence is cut
    // short, so a cut sequence is only ever a prefix of a valid one.
    for (size_t k = 1; k <= present; ++k) {
      unsigned char byte = bytes[i + k];
      bool valid =
          k == 1 ? (byte >= form.second_min && byte <= form.second_max) : IsContinuation(byte);
      if (!valid) throw std::range_error(kMalformedUtf8);
      code_point = (code_point << 6) | (byte & 0x3F);
    }
    // A sequence cut short by the end of the input is dropped.
    if (present < static_cast<size_t>(form.continuation_bytes)) break;
    i += 1 + present;
    if (code_point >= 0x10000) {
      code_point -= 0x10000;
      result.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
      result.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
    } else {
      result.push_back(static_cast<char16_t>(code_point));
    }
  }
  return result;
}

std::unique_ptr<uint16_t[]> WString::Utf16Ucs2BeArr(const std::u16string& text) {
  const size_t n = text.size();
  std::unique_ptr<uint16_t[]> units(new uint16_t[n + 1]());
  for (size_t k = 0; k < n; ++k) {
    // High byte first in memory, whatever the host's byte order.
    const unsigned char be[2] = {static_cast<unsigned char>(text[k] >> 8),
                                 static_cast<unsigned char>(text[k] & 0xFF)};
    std::memcpy(&units[k], be, sizeof be);
  }
  units[n] = 0;
  return units;
}

QORM_EError WString::WStringSet(QORM_HWString& wStringObj, const std::string& text) {
  if (wStringObj == nullptr) return QORM_ERROR_INVALID_PARAMETER;
  PluginsLoggerI("[WStringSet] wStringObj is not null");
  std::u16string utf16;
  try {
    utf16 = Utf8ToUtf16(text);
  } catch (const std::range_error&) {
    PluginsLoggerI("[WStringSet] malformed UTF-8, nothing written");
    return QORM_ERROR_INVALID_PARAMETER;
  }
  std::unique_ptr<uint16_t[]> units = Utf16Ucs2BeArr(utf16);
  return QORM_HWString_Set(wStringObj, units.get());
}

}  // namespace qor
}  // namespace extension
