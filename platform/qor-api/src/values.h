// Typed values of service data: what a tag can hold, the tag table with the
// value type of every tag, and the wide-text helpers.
#ifndef QOR_SIM_VALUES_H_
#define QOR_SIM_VALUES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qorsim {

enum class TagType : uint8_t {
  kBool,
  kInt,
  kUShort,
  kString,
  kWString,
  kULLVector,
  kServiceId,
  kNotAccessible,
};

struct TagInfo {
  const char* name;
  uint32_t tag;
  TagType type;  // the type in effect for the number (shared numbers share it)
};

// By name ("SDTAG_LCN") or by number; nullptr for an unknown tag.
const TagInfo* FindTagByName(std::string_view name);
const TagInfo* FindTag(uint32_t tag);

// Tags the simulation itself reads.
namespace tag {
constexpr uint32_t kChannelType = 1;
constexpr uint32_t kChannelNumber = 2;
constexpr uint32_t kDigital = 9;
constexpr uint32_t kServiceId = 12;
constexpr uint32_t kMajor = 13;
constexpr uint32_t kMinor = 14;
constexpr uint32_t kServiceName = 16;
constexpr uint32_t kServiceType = 17;
constexpr uint32_t kEliminated = 25;
constexpr uint32_t kHidden = 27;
constexpr uint32_t kScrambled = 29;
constexpr uint32_t kLcn = 42;
constexpr uint32_t kDpServiceTheme = 56;
constexpr uint32_t kFavoriteId = 63;
constexpr uint32_t kBouquetId = 65;
constexpr uint32_t kProviderId = 68;
constexpr uint32_t kSatelliteId = 71;
constexpr uint32_t kMultilangServiceNameLang = 86;
constexpr uint32_t kMultilangServiceName = 87;
constexpr uint32_t kShortServiceName = 88;
constexpr uint32_t kAirtelGenre = 114;
constexpr uint32_t kRelatedAntennaMode = 115;
constexpr uint32_t kImclOrder = 172;
}  // namespace tag

// Wide text as the client sees it: UCS-2 units stored high byte first, no
// terminating zero unit.
using WideText = std::vector<uint16_t>;
using ULLVector = std::vector<unsigned long long>;
using Value = std::variant<bool, int32_t, uint16_t, std::string, WideText, ULLVector>;

// The number a stored unit stands for, whatever the host's byte order.
uint16_t UnitValue(uint16_t stored);
// The stored form of a unit number.
uint16_t StoreUnit(uint16_t value);
// UTF-8 to stored UCS-2; false for malformed UTF-8 or a character outside
// the basic plane, which UCS-2 cannot carry.
bool Utf8ToWide(std::string_view text, WideText* out);

// A service's tag values, kept sorted by tag: small, cheap to copy, and fast
// to search.
class TagMap {
 public:
  const Value* Find(uint32_t tag) const;
  void Set(uint32_t tag, Value value);
  void Erase(uint32_t tag);
  size_t size() const { return entries_.size(); }
  const std::vector<std::pair<uint32_t, Value>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<uint32_t, Value>> entries_;
};

// Orders two values of one tag: numbers by value, texts by unit, vectors
// lexicographically; values of different types by their type. <0, 0, >0.
int CompareValues(const Value& a, const Value& b);

}  // namespace qorsim

#endif  // QOR_SIM_VALUES_H_
