/*
 * Looks tags up by name or number in a static table sorted by number, converts UTF-8 into UCS-2
 * units stored high byte first, and keeps a service's tag values in a vector sorted by tag.
 * StoreUnit and UnitValue fix each unit's byte order in memory whatever the host, so Utf8ToWide
 * produces units that CompareValues can order with a plain byte comparison. TagMap's three methods
 * share one binary search on the tag, and the vector stays sorted because every change goes
 * through Set and Erase.
 */
#include "values.h"

#include <algorithm>
#include <cstring>

namespace qorsim {
namespace {

// Every tag name with its number and the value type in effect for that
// number. Four numbers carry two names each; both names map to the type the
// client library uses for the number.
constexpr TagInfo kTags[] = {
    {"SDTAG_CHANNEL_TYPE", 1, TagType::kInt},
    {"SDTAG_CHANNEL_NUMBER", 2, TagType::kUShort},
    {"SDTAG_SERVICE_PROFILE", 3, TagType::kInt},
    {"SDTAG_FREQUENCY", 4, TagType::kInt},
    {"SDTAG_BANDWIDTH", 5, TagType::kInt},
    {"SDTAG_MODULATION", 6, TagType::kInt},
    {"SDTAG_SYMBOL_RATE", 7, TagType::kUShort},
    {"SDTAG_LNA", 8, TagType::kBool},
    {"SDTAG_DIGITAL", 9, TagType::kBool},
    {"SDTAG_GROUP_ID", 10, TagType::kUShort},
    {"SDTAG_SYNC_SERVICE", 11, TagType::kBool},
    {"SDTAG_SERVICE_ID", 12, TagType::kServiceId},
    {"SDTAG_MAJOR", 13, TagType::kUShort},
    {"SDTAG_MINOR", 14, TagType::kUShort},
    {"SDTAG_PROGRAM_NUMBER", 15, TagType::kUShort},
    {"SDTAG_SERVICE_NAME", 16, TagType::kWString},
    {"SDTAG_SERVICE_TYPE", 17, TagType::kUShort},
    {"SDTAG_TRANSPORT_STREAM_ID", 18, TagType::kUShort},
    {"SDTAG_LUMO_STREAM_TYPE", 18, TagType::kUShort},
    {"SDTAG_VIDEO_ENCODE_TYPE", 19, TagType::kInt},
    {"SDTAG_VIDEO_PID", 20, TagType::kUShort},
    {"SDTAG_PROGRAM_CLOCK_REFERENCE_PID", 21, TagType::kUShort},
    {"SDTAG_LOCKED_MODE", 22, TagType::kInt},
    {"SDTAG_REMEMBERED", 23, TagType::kBool},
    {"SDTAG_REMEMBERED_BY_SI", 24, TagType::kBool},
    {"SDTAG_ELIMINATED", 25, TagType::kBool},
    {"SDTAG_HIDE_GUIDE", 26, TagType::kBool},
    {"SDTAG_HIDDEN", 27, TagType::kBool},
    {"SDTAG_SERVICE_3D", 28, TagType::kBool},
    {"SDTAG_SCRAMBLED", 29, TagType::kBool},
    {"SDTAG_DEFAULT_SERVICE", 30, TagType::kBool},
    {"SDTAG_MFT_TYPE", 31, TagType::kInt},
    {"SDTAG_MFT_FREQUENCY", 32, TagType::kInt},
    {"SDTAG_AUTO_COLOR", 33, TagType::kBool},
    {"SDTAG_COLOR_SYSTEM", 34, TagType::kInt},
    {"SDTAG_SOUND_SYSTEM", 35, TagType::kInt},
    {"SDTAG_CROSS_TALK_NR", 36, TagType::kBool},
    {"SDTAG_SOURCE_ID", 37, TagType::kUShort},
    {"SDTAG_SUB_VIDEO_PID_3D", 38, TagType::kUShort},
    {"SDTAG_SUB_VIDEO_ENCODE_TYPE_3D", 39, TagType::kInt},
    {"SDTAG_NETWORK_ID", 40, TagType::kInt},
    {"SDTAG_ORIGINAL_NETWORK_ID", 41, TagType::kUShort},
    {"SDTAG_LCN", 42, TagType::kUShort},
    {"SDTAG_HD_LCN", 43, TagType::kUShort},
    {"SDTAG_HD_SIMULCAST", 44, TagType::kBool},
    {"SDTAG_SERVICE_STATE", 45, TagType::kInt},
    {"SDTAG_GUIDANCE", 46, TagType::kWString},
    {"SDTAG_HIERARCHY_PRIORITY", 47, TagType::kInt},
    {"SDTAG_PLP_ID", 48, TagType::kUShort},
    {"SDTAG_LOCKED_TIME_START", 49, TagType::kUShort},
    {"SDTAG_LOCKED_TIME_END", 50, TagType::kUShort},
    {"SDTAG_FREESAT_ID", 51, TagType::kInt},
    {"SDTAG_FREESAT_ADULT_SERVICE", 52, TagType::kBool},
    {"SDTAG_FREESAT_REGION", 53, TagType::kInt},
    {"SDTAG_DP_SERVICE_ID", 54, TagType::kInt},
    {"SDTAG_DP_TRANSPORT_STREAM_ID", 55, TagType::kInt},
    {"SDTAG_DP_SERVICE_THEME", 56, TagType::kInt},
    {"SDTAG_HD_VIRTUAL_SERVICE_ID", 57, TagType::kInt},
    {"SDTAG_NC_SERVICE_LOOKED_BY_SI", 61, TagType::kBool},
    {"SDTAG_SERVICE_FAV", 63, TagType::kInt},
    {"SDTAG_FAVORITE_ID", 63, TagType::kInt},
    {"SDTAG_FAVORITE_ORDER", 64, TagType::kNotAccessible},
    {"SDTAG_FAVORITE_ORDER_MAP", 64, TagType::kNotAccessible},
    {"SDTAG_BOUQUET_ID", 65, TagType::kULLVector},
    {"SDTAG_BOUQUET_ID_MAP", 65, TagType::kULLVector},
    {"SDTAG_PROVIDER_ID", 68, TagType::kString},
    {"SDTAG_PROVIDER_NAME", 69, TagType::kWString},
    {"SDTAG_SATELLITE_ID", 71, TagType::kInt},
    {"SDTAG_TRANSPONDER_ID", 75, TagType::kUShort},
    {"SDTAG_TUNE_TIME", 85, TagType::kInt},
    {"SDTAG_MULTILANG_SERVICE_NAME_LANG", 86, TagType::kInt},
    {"SDTAG_MULTILANG_SERVICE_NAME", 87, TagType::kWString},
    {"SDTAG_SHORT_SERVICE_NAME", 88, TagType::kWString},
    {"SDTAG_DEFAULT_AUTHORITY_ID", 89, TagType::kString},
    {"SDTAG_DEFAULT_AUTHORITY", 90, TagType::kString},
    {"SDTAG_NUMERIC_SELECT", 91, TagType::kBool},
    {"SDTAG_DATA_STREAM", 92, TagType::kBool},
    {"SDTAG_POLARISATION", 93, TagType::kInt},
    {"SDTAG_RUNNING_STATUS", 94, TagType::kInt},
    {"SDTAG_EIT_PF_FLAG", 95, TagType::kInt},
    {"SDTAG_RCT_PID", 98, TagType::kUShort},
    {"SDTAG_SIGNAL_STRENGTH", 99, TagType::kInt},
    {"SDTAG_SIGNAL_QUALITY", 100, TagType::kInt},
    {"SDTAG_SCRAMBLED_IN_PMT", 101, TagType::kBool},
    {"SDTAG_BIT_ERROR_RATE", 102, TagType::kInt},
    {"SDTAG_LOGO_ID", 103, TagType::kInt},
    {"SDTAG_LOGO_VERSION", 104, TagType::kInt},
    {"SDTAG_CAROUSEL_ID", 106, TagType::kInt},
    {"SDTAG_FIRST_SGNL_LOSS_TIME", 109, TagType::kInt},
    {"SDTAG_KALVO_JSON_META", 110, TagType::kWString},
    {"SDTAG_STREAM_COUNT", 111, TagType::kUShort},
    {"SDTAG_META_DATA_FORMAT", 112, TagType::kUShort},
    {"SDTAG_AIRTEL_GENRE", 114, TagType::kInt},
    {"SDTAG_RELATED_ANTENNA_MODE", 115, TagType::kInt},
    {"SDTAG_RESOLUTION_INFO_TYPE", 117, TagType::kInt},
    {"SDTAG_RESOLUTION_INFO_WIDTH", 118, TagType::kInt},
    {"SDTAG_RESOLUTION_INFO_HEIGHT", 119, TagType::kInt},
    {"SDTAG_RESOLUTION_INFO_FR_NUM", 120, TagType::kInt},
    {"SDTAG_RESOLUTION_INFO_FR_DENOM", 121, TagType::kBool},
    {"SDTAG_HOTEL_PROGRAM_TYPE", 122, TagType::kInt},
    {"SDTAG_BANK_ID", 123, TagType::kUShort},
    {"SDTAG_HOTEL_LANGUAGE", 124, TagType::kUShort},
    {"SDTAG_HOTEL_GENRE_ID", 127, TagType::kUShort},
    {"SDTAG_MODIFIED_BY_USER", 129, TagType::kBool},
    {"SDTAG_CA_DEVICE_ID", 130, TagType::kWString},
    {"SDTAG_CA_SERVICE_TYPE", 131, TagType::kInt},
    {"SDTAG_CA_DEVICE_TYPE", 132, TagType::kInt},
    {"SDTAG_IPG", 133, TagType::kBool},
    {"SDTAG_SOURCE_TYPE", 134, TagType::kInt},
    {"SDTAG_HOTEL_IPTV_URL", 135, TagType::kString},
    {"SDTAG_HOTEL_IPTV_EXTRA", 136, TagType::kString},
    {"SDTAG_GLOBAL_SERVICE_ID", 150, TagType::kWString},
    {"SDTAG_SLT_SERVICE_VERSION", 151, TagType::kInt},
    {"SDTAG_PROTECTED_INFO_INDICATE", 152, TagType::kBool},
    {"SDTAG_SERVICE_CATEGORY_3_0", 153, TagType::kInt},
    {"SDTAG_BROADBAND_ACCESS_REQUIRED", 154, TagType::kBool},
    {"SDTAG_SERVICE_CAPABILITIES", 155, TagType::kString},
    {"SDTAG_FLAG_ATSC3_0", 156, TagType::kBool},
    {"SDTAG_ATSC3_0_VIDEO_ID", 157, TagType::kInt},
    {"SDTAG_SLS_PROTOCOL", 158, TagType::kInt},
    {"SDTAG_SLS_MAJOR_PROTOCAL_VERSION", 159, TagType::kInt},
    {"SDTAG_SLS_MINOR_PROTOCAL_VERSION", 160, TagType::kInt},
    {"SDTAG_SLS_DESTINATION_UDP_PORT", 161, TagType::kUShort},
    {"SDTAG_SLS_SOURCE_IP_ADDR", 162, TagType::kInt},
    {"SDTAG_SLS_DESTINATION_IP_ADDR", 163, TagType::kInt},
    {"SDTAG_INET_URL", 164, TagType::kString},
    {"SDTAG_URL_TYPE", 165, TagType::kInt},
    {"SDTAG_ICON_ROUTE", 166, TagType::kString},
    {"SDTAG_VIDEO_DESTINATION_IP_ADDR", 167, TagType::kString},
    {"SDTAG_VIDEO_DESTINATION_PORT", 168, TagType::kUShort},
    {"SDTAG_LLS_GROUP_ID", 170, TagType::kUShort},
    {"SDTAG_DELIVERY_SYSTEM", 171, TagType::kInt},
    {"SDTAG_IMCL_ORDER", 172, TagType::kUShort},
    {"SDTAG_HFR", 173, TagType::kBool},
    {"SDTAG_SUBSET_VIDEO_PID", 174, TagType::kUShort},
    {"SDTAG_UHD", 175, TagType::kBool},
    {"SDTAG_COMPONENT_TYPE", 176, TagType::kInt},
    {"SDTAG_MRP", 177, TagType::kInt},
    {"SDTAG_TKGS_SERVICE_LOCATOR", 178, TagType::kInt},
    {"SDTAG_PACKAGE_ID", 179, TagType::kString},
    {"SDTAG_EXTRA_DATA", 180, TagType::kString},
    {"SDTAG_REMOTE_CONTROL_KEY_ID", 181, TagType::kInt},
    {"SDTAG_BROADCASTER_ID", 182, TagType::kUShort},
    {"SDTAG_ONE_TOUCH_BUTTON_ID", 183, TagType::kInt},
    {"SDTAG_IS_INTERNAL", 185, TagType::kBool},
    {"SDTAG_ATSC30_CERT_VALIDATOR", 186, TagType::kInt},
    {"SDTAG_VS_PROVIDER_NAME", 187, TagType::kString},
    {"SDTAG_VS_PROVIDER_PRIORITY", 188, TagType::kUShort},
};

}  // namespace

// A linear scan, since the table is ordered by number, not by name. Matching is exact and
// case-sensitive, so "sdtag_lcn" answers nullptr. Each of the two names of a shared number finds
// its own entry, and both carry the same type.
const TagInfo* FindTagByName(std::string_view name) {
  for (const TagInfo& info : kTags) {
    if (name == info.name) return &info;
  }
  return nullptr;
}

const TagInfo* FindTag(uint32_t tag) {
  // The table is sorted by number, so the first name of a shared number wins.
  auto it = std::lower_bound(std::begin(kTags), std::end(kTags), tag,
                             [](const TagInfo& info, uint32_t t) { return info.tag < t; });
  // A number missing from the table, such as 58, leaves `it` on the next entry (61), whose number
  // differs, so the answer is nullptr. A number above 188 leaves `it` at the end.
  if (it == std::end(kTags) || it->tag != tag) return nullptr;
  // The pointer refers into static storage and stays valid for the whole program.
  return it;
}

// Reads the two bytes in memory order, taking the first as the high byte, so the result is the
// same on any host. A unit stored from 0x00E9 holds the bytes 00 E9 and reads back as 0x00E9, even
// though a little-endian host sees the raw uint16_t as 0xE900.
uint16_t UnitValue(uint16_t stored) {
  uint8_t bytes[2];
  std::memcpy(bytes, &stored, sizeof(bytes));
  return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

// The inverse of UnitValue. It places the high byte first in memory and answers whatever integer
// those bytes make on this host. The result must only be read back through UnitValue or compared
// byte by byte, never used directly as a number.
uint16_t StoreUnit(uint16_t value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xff)};
  uint16_t stored;
  std::memcpy(&stored, bytes, sizeof(stored));
  return stored;
}

// Decodes one-, two- and three-byte sequences only. Each code point is built from the lead byte's
// payload bits plus six bits from each continuation byte. `out` is written only on success, so a
// failed call leaves it untouched; empty text gives an empty vector and true.
bool Utf8ToWide(std::string_view text, WideText* out) {
  WideText units;
  // One unit per input byte is an upper bound, since every character takes at least one byte and
  // yields exactly one unit.
  units.reserve(text.size());
  size_t k = 0;
  while (k < text.size()) {
    const auto lead = static_cast<unsigned char>(text[k]);
    uint32_t code;
    size_t extra;
    // A lead of the form 110xxxxx keeps five payload bits and 1110xxxx keeps four. A continuation
    // byte (10xxxxxx) in lead position, or any byte from 0xF0 up, falls to the else branch.
    if (lead < 0x80) {
      code = lead;
      extra = 0;
    } else if ((lead & 0xe0) == 0xc0) {
      code = lead & 0x1f;
      extra = 1;
    } else if ((lead & 0xf0) == 0xe0) {
      code = lead & 0x0f;
      extra = 2;
    } else {
      return false;  // four-byte sequences lie outside the basic plane
    }
    // The last continuation byte sits at k + extra, which must be below the size. For "\xC3"
    // alone, k is 0, extra is 1 and the size is 1, so the sequence counts as cut short.
    if (k + extra >= text.size() && extra > 0) return false;  // cut short
    for (size_t j = 1; j <= extra; ++j) {
      const auto next = static_cast<unsigned char>(text[k + j]);
      if ((next & 0xc0) != 0x80) return false;
      // Example: C3 A9 starts with code 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
      code = (code << 6) | (next & 0x3f);
    }
    // Overlong forms and surrogate code points are not characters.
    if ((extra == 1 && code < 0x80) || (extra == 2 && code < 0x800) ||
        (code >= 0xd800 && code <= 0xdfff)) {
      // Example: C0 80 decodes to 0 with extra 1 and is rejected as overlong; ED A0 80 decodes to
      // 0xD800 and is rejected as a surrogate.
      return false;
    }
    // Three bytes carry at most 4 + 6 + 6 = 16 bits, so the cast loses nothing.
    units.push_back(StoreUnit(static_cast<uint16_t>(code)));
    k += extra + 1;
  }
  *out = std::move(units);
  return true;
}

// Binary search over the sorted entries. The pointer refers into the vector and becomes invalid
// after any Set that inserts or any Erase, since both may move elements.
const Value* TagMap::Find(uint32_t tag) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), tag,
                             [](const auto& entry, uint32_t t) { return entry.first < t; });
  if (it == entries_.end() || it->first != tag) return nullptr;
  return &it->second;
}

// An existing tag's value is replaced in place and the size stays the same. Otherwise the entry is
// inserted where lower_bound landed, which keeps the vector sorted without a later sort; the
// insertion shifts every later entry.
void TagMap::Set(uint32_t tag, Value value) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), tag,
                             [](const auto& entry, uint32_t t) { return entry.first < t; });
  if (it != entries_.end() && it->first == tag) {
    it->second = std::move(value);
  } else {
    entries_.emplace(it, tag, std::move(value));
  }
}

// For an absent tag nothing happens.
void TagMap::Erase(uint32_t tag) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), tag,
                             [](const auto& entry, uint32_t t) { return entry.first < t; });
  if (it != entries_.end() && it->first == tag) entries_.erase(it);
}

namespace {

// Gives a three-way result from operator< alone, so any type with a strict weak order works:
// Order(2, 5) is -1 and Order(5, 5) is 0.
template <typename T>
int Order(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// These three alternatives compare by numeric value, even across types.
bool IsNumber(const Value& v) {
  return std::holds_alternative<bool>(v) || std::holds_alternative<int32_t>(v) ||
         std::holds_alternative<uint16_t>(v);
}

// Widens to int64_t, which holds every int32_t and uint16_t; bool counts as 0 or 1. Callers must
// check IsNumber first, because std::get throws std::bad_variant_access for any other alternative.
int64_t NumberOf(const Value& v) {
  if (auto b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  if (auto i = std::get_if<int32_t>(&v)) return *i;
  return std::get<uint16_t>(v);
}

}  // namespace

// Values of the same alternative compare first: strings, wide texts and vectors within their own
// kind. Numbers of the same or different alternatives fall through to a numeric comparison.
// Anything else orders by variant index (bool, int32_t, uint16_t, string, WideText, ULLVector), so
// every number sorts before any text.
int CompareValues(const Value& a, const Value& b) {
  if (a.index() == b.index()) {
    if (auto s = std::get_if<std::string>(&a)) {
      const int c = s->compare(std::get<std::string>(b));
      // std::string::compare may answer any magnitude; this folds it to -1, 0 or 1.
      return (c > 0) - (c < 0);
    }
    if (auto w = std::get_if<WideText>(&a)) {
      // Units stored high byte first order as their bytes do.
      const WideText& other = std::get<WideText>(b);
      const size_t n = std::min(w->size(), other.size());
      // memcmp runs only when both texts have units, since data() of an empty vector may be null.
      // Example: {0x0041} against {0x0041, 0x0042} is equal over one unit, so the size decides and
      // the shorter sorts first.
      const int c = n ? std::memcmp(w->data(), other.data(), n * sizeof(uint16_t)) : 0;
      return c != 0 ? (c > 0) - (c < 0) : Order(w->size(), other.size());
    }
    // std::vector's operator< compares lexicographically.
    if (auto v = std::get_if<ULLVector>(&a)) return Order(*v, std::get<ULLVector>(b));
  }
  // Example: true against int32_t 1 gives 0, and uint16_t 65535 against int32_t -1 gives 1,
  // because both sides widen to int64_t first.
  if (IsNumber(a) && IsNumber(b)) return Order(NumberOf(a), NumberOf(b));
  // Example: a string against a WideText answers -1, since index 3 is below 4.
  return Order(a.index(), b.index());
}

}  // namespace qorsim
