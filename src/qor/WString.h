// Conversion between UTF-8 and the client library's wide text: UTF-16 units
// stored high byte first, ended by a zero unit. Stateless; safe on any thread.
#ifndef QOR_WSTRING_H_
#define QOR_WSTRING_H_

#include <picojson.h>
#include <qor_api.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace extension {
namespace qor {

class WString {
 public:
  // Appends `units` units of big-endian UTF-16 at `in` to `out` as UTF-8,
  // stopping at a zero unit. A pair becomes one code point; a surrogate
  // without its other half becomes U+FFFD. Returns the number replaced.
  static size_t Utf16BeToUtf8(const unsigned char* in, size_t units, std::string* out);
  static std::string WCharToString(const uint16_t* wstr, size_t len);
  static picojson::value WCharToJson(const uint16_t* wstr, size_t len);
  // Throws std::range_error on malformed UTF-8.
  static std::u16string Utf8ToUtf16(const std::string& text);
  static std::unique_ptr<uint16_t[]> Utf16Ucs2BeArr(const std::u16string& text);
  // -22 for a NULL object or malformed UTF-8 (nothing is written then).
  static QORM_EError WStringSet(QORM_HWString& wStringObj, const std::string& text);
};

}  // namespace qor
}  // namespace extension

#endif  // QOR_WSTRING_H_
