#include "qor/WString.h"

#include <iconv.h>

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

// Closes the converter on every path.
class IconvHandle {
 public:
  IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~IconvHandle() {
    if (ok()) iconv_close(cd_);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

void WString::Ucs2utf8(char* out, size_t out_capacity, const char* in, size_t in_length) {
  // Each call has its own converter: a converter keeps shift state and may
  // not be shared between the worker and the calling thread.
  IconvHandle converter("UTF-8", "UCS-2BE");
  if (!converter.ok()) {
    PluginsLoggerI("Failed to open iconv");
    return;
  }
  char* in_cursor = const_cast<char*>(in);
  size_t in_left = in_length;
  char* out_cursor = out;
  size_t out_left = out_capacity;
  size_t r = iconv(converter.get(), &in_cursor, &in_left, &out_cursor, &out_left);
  PluginsLoggerI("[Ucs2utf8] r: %zu", r);
  if (r == static_cast<size_t>(-1)) PluginsLoggerI("Failed convert string to utf8");
}

std::string WString::WCharToString(const uint16_t* wstr, size_t len) {
  if (wstr == nullptr || len == 0) return std::string();
  // Every UCS-2 unit takes at most 3 UTF-8 bytes; the spare bytes keep a zero
  // after the output whatever the converter writes.
  std::vector<char> buffer(4 * len + 4, '\0');
  Ucs2utf8(buffer.data(), buffer.size() - 1, reinterpret_cast<const char*>(wstr), 2 * len);
  // A zero unit inside the text, or a unit the converter rejected, ends it.
  return std::string(buffer.data());
}

picojson::value WString::WCharToJson(const uint16_t* wstr, size_t len) {
  return picojson::value(WCharToString(wstr, len));
}

std::u16string WString::Utf8utf16(const std::string& text) {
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
    utf16 = Utf8utf16(text);
  } catch (const std::range_error&) {
    PluginsLoggerI("[WStringSet] malformed UTF-8, nothing written");
    return QORM_ERROR_INVALID_PARAMETER;
  }
  std::unique_ptr<uint16_t[]> units = Utf16Ucs2BeArr(utf16);
  return QORM_HWString_Set(wStringObj, units.get());
}

}  // namespace qor
}  // namespace extension
