/*
 * Evaluates criteria held as data. Each tag gets one TagCondition that collects its equals,
 * not-equals and present forms. Run filters the database in file order, then stable-sorts by the
 * order-by keys and keeps the first service of each group-by combination. ResultTags shapes what a
 * result carries. The Fill functions build the ready-made criteria of a navigation mode in a fresh
 * Query and overwrite the caller's query only on success.
 */
#include "query.h"

#include <algorithm>
#include <numeric>
#include <set>
#include <string>

namespace qorsim {
namespace {

bool Equal(const Value& value, const Number& n) {
  // A boolean counts as 0 or 1, so Unsigned(1) matches true.
  if (auto b = std::get_if<bool>(&value)) return n == Number::Unsigned(*b ? 1 : 0);
  if (auto i = std::get_if<int32_t>(&value)) return n == Number::Signed(*i);
  if (auto u = std::get_if<uint16_t>(&value)) return n == Number::Unsigned(*u);
  if (auto s = std::get_if<std::string>(&value)) {
    // Compares against the number's exact decimal text: "-5" matches Signed(-5), but "05" and "+5"
    // never match 5.
    return *s == (n.negative ? "-" : "") + std::to_string(n.magnitude);
  }
  if (auto v = std::get_if<ULLVector>(&value)) {
    // A negative number never matches a vector of unsigned values.
    return !n.negative && std::find(v->begin(), v->end(), n.magnitude) != v->end();
  }
  return false;  // wide text never equals a number
}

bool Present(const Value& value) {
  if (auto b = std::get_if<bool>(&value)) return *b;
  if (auto i = std::get_if<int32_t>(&value)) return *i != 0;
  if (auto u = std::get_if<uint16_t>(&value)) return *u != 0;
  if (auto s = std::get_if<std::string>(&value)) return !s->empty();
  if (auto w = std::get_if<WideText>(&value)) return !w->empty();
  // Any value that is not one of the kinds above is read as a ULLVector; std::get throws if it is
  // not one.
  return !std::get<ULLVector>(value).empty();
}

// The value of a tag for a service; the service id is read as a one-element
// vector so that every condition form applies to it.
const Value* ValueOf(const Service& service, uint32_t tag, Value* id_storage) {
  // The caller's storage keeps the returned pointer valid; Matches reuses one storage for every
  // condition because each Passes finishes before the next lookup.
  if (tag == tag::kServiceId) {
    *id_storage = ULLVector{service.id};
    return id_storage;
  }
  return service.tags->Find(tag);
}

// Missing values (nullptr) order after every value.
int CompareKeys(const Value* a, const Value* b) {
  // Both missing gives 0, only a missing gives 1 and only b missing gives -1, so a missing value
  // sorts after any present one.
  if (a == nullptr || b == nullptr) return (a == nullptr) - (b == nullptr);
  return CompareValues(*a, *b);
}

}  // namespace

bool TagCondition::Passes(const Value* value) const {
  // present rejects a missing value as well as zero, false or an empty text or vector.
  if (present && (value == nullptr || !Present(*value))) return false;
  if (!equals.empty()) {
    if (value == nullptr) return false;
    // The equals entries are alternatives: with equals {1, 2}, a value of 2 passes this step.
    if (std::none_of(equals.begin(), equals.end(),
                     [&](const Number& n) { return Equal(*value, n); })) {
      return false;
    }
  }
  // A missing value passes every exclusion; a present one must equal none of them, so equals {1,
  // 2} with not_equals {2} lets only 1 through.
  return value == nullptr || std::none_of(not_equals.begin(), not_equals.end(),
                                          [&](const Number& n) { return Equal(*value, n); });
}

// A linear search keeps exactly one condition per tag, which is what makes repeated AddEquals on a
// tag alternatives.
TagCondition& Query::Condition(uint32_t tag) {
  for (TagCondition& condition : conditions_) {
    if (condition.tag == tag) return condition;
  }
  conditions_.emplace_back();
  conditions_.back().tag = tag;
  return conditions_.back();
}

// Drops every form of condition on the tag: equals, not-equals and present.
void Query::ResetWhere(uint32_t tag) {
  conditions_.erase(std::remove_if(conditions_.begin(), conditions_.end(),
                                   [tag](const TagCondition& c) { return c.tag == tag; }),
                    conditions_.end());
}

void Query::AddFetch(uint32_t tag) {
  // Duplicates are ignored and the first-call order is kept.
  if (std::find(fetch_.begin(), fetch_.end(), tag) == fetch_.end()) fetch_.push_back(tag);
}

bool Query::Matches(const Service& service) const {
  Value id_storage;
  for (const TagCondition& condition : conditions_) {
    if (!condition.Passes(ValueOf(service, condition.tag, &id_storage))) return false;
  }
  return true;
}

std::vector<const Service*> Query::Run(const Database& database,
                                       const std::function<bool(const Service&)>& admit,
                                       const Service* forced) const {
  std::vector<const Service*> found;
  for (const Service& service : database.services()) {
    // forced is matched by address, so it has to point into this database's own vector; it is
    // taken even when admit rejects it, and it appears once because each service is visited once.
    if (&service == forced || (admit(service) && Matches(service))) found.push_back(&service);
  }
  // Without order or grouping the result stays in file order.
  if (order_.empty() && group_.empty()) return found;

  // Keys are read once per service, not once per comparison. Service ids
  // used as keys need storage of their own.
  const size_t n = found.size();
  std::vector<Value> ids;
  const bool id_keys = std::any_of(order_.begin(), order_.end(),
                                   [](auto& o) { return o.first == tag::kServiceId; }) ||
                       std::find(group_.begin(), group_.end(), tag::kServiceId) != group_.end();
  // Ids are kept in a vector indexed like found, so key can hand out a stable pointer for the id
  // of the k-th service.
  if (id_keys) {
    ids.reserve(n);
    for (const Service* s : found) ids.emplace_back(ULLVector{s->id});
  }
  auto key = [&](size_t k, uint32_t tag) -> const Value* {
    return tag == tag::kServiceId ? &ids[k] : found[k]->tags->Find(tag);
  };

  // rank holds the positions 0..n-1 in found; sorting rank instead of found keeps each position's
  // precomputed keys.
  std::vector<size_t> rank(n);
  std::iota(rank.begin(), rank.end(), 0);
  if (!order_.empty()) {
    const size_t width = order_.size();
    // Keys are laid out row by row: the key for order column j of service k sits at k * width + j.
    std::vector<const Value*> keys(n * width);
    for (size_t k = 0; k < n; ++k) {
      for (size_t j = 0; j < width; ++j) keys[k * width + j] = key(k, order_[j].first);
    }
    // stable_sort on ranks that start in file order leaves equal services in the database's order.
    std::stable_sort(rank.begin(), rank.end(), [&](size_t a, size_t b) {
      for (size_t j = 0; j < width; ++j) {
        const Value* ka = keys[a * width + j];
        const Value* kb = keys[b * width + j];
        int c = CompareKeys(ka, kb);
        // Descending flips the order only when both keys are present, so missing values still sort
        // last: descending over 3, missing and 5 gives 5, 3, missing.
        if (c != 0) return (order_[j].second && ka && kb) ? c > 0 : c < 0;
      }
      return false;
    });
  }

  std::vector<const Service*> result;
  result.reserve(n);
  if (group_.empty()) {
    for (size_t k : rank) result.push_back(found[k]);
    return result;
  }
  // Lexicographic over the group columns; two missing values compare equal, so services that lack
  // a tag form one group.
  auto less = [](const std::vector<const Value*>& a, const std::vector<const Value*>& b) {
    for (size_t j = 0; j < a.size(); ++j) {
      int c = CompareKeys(a[j], b[j]);
      if (c != 0) return c < 0;
    }
    return false;
  };
  std::set<std::vector<const Value*>, decltype(less)> seen(less);
  for (size_t k : rank) {
    std::vector<const Value*> group_key;
    group_key.reserve(group_.size());
    for (uint32_t tag : group_) group_key.push_back(key(k, tag));
    // Grouping walks the sorted ranks, so the service that survives is the first of its group in
    // the requested order.
    if (seen.insert(std::move(group_key)).second) result.push_back(found[k]);
  }
  return result;
}

std::shared_ptr<const TagMap> Query::ResultTags(const Service& service) const {
  // With no fetch list the service's own map is shared, so no values are copied.
  if (fetch_.empty()) return service.tags;
  auto tags = std::make_shared<TagMap>();
  for (uint32_t tag : fetch_) {
    // Fetched tags the service has no value for are left out instead of being stored empty.
    if (const Value* value = service.tags->Find(tag)) tags->Set(tag, *value);
  }
  return tags;
}

namespace {

// Navigation modes of the client interface.
enum Mode : int32_t {
  kAll = 0,
  kDigital = 1,
  kAnalog = 2,
  kFavorites = 3,
  kSatellite = 4,
  kProvider = 5,
  kScramble = 6,
  kFree = 7,
  kBouquets = 8,
  kThemes = 9,
  kGenres = 10,
  kTv = 11,
  kRadio = 12,
  kOther = 13,
  kFull = 14,
  // There is no mode 15; it falls to the default case and is refused.
  kVirtual = 16,
  kHotel = 17,
  kAllWithoutVirtual = 18,
};

// Service types (SDTAG_SERVICE_TYPE) of television and of radio services.
constexpr uint16_t kTvServiceTypes[] = {0x01, 0x11, 0x16, 0x19, 0x1f};
constexpr uint16_t kRadioServiceTypes[] = {0x02, 0x0a};
constexpr int32_t kChannelTypeVirtual = 9;
constexpr int32_t kChannelTypeHotelIptv = 10;
constexpr int32_t kChannelTypeHotelExt = 11;

// The conditions of a mode; false for a value that is not a mode.
bool AddModeConditions(Query* q, int32_t mode) {
  switch (mode) {
    case kAll:
    // Neither mode adds a condition, so every admitted service is listed.
    case kFull:
      return true;
    case kDigital:
      q->AddEquals(tag::kDigital, Number::Unsigned(1));
      return true;
    case kAnalog:
      // A where-not condition, so a service with no digital tag counts as analog.
      q->AddNotEquals(tag::kDigital, Number::Unsigned(1));
      return true;
    case kFavorites:
      q->AddPresent(tag::kFavoriteId);
      return true;
    case kSatellite:
      q->AddPresent(tag::kSatelliteId);
      return true;
    case kProvider:
      q->AddPresent(tag::kProviderId);
      return true;
    case kScramble:
      q->AddEquals(tag::kScrambled, Number::Unsigned(1));
      return true;
    case kFree:
      q->AddNotEquals(tag::kScrambled, Number::Unsigned(1));
      return true;
    case kBouquets:
      q->AddPresent(tag::kBouquetId);
      return true;
    case kThemes:
      q->AddPresent(tag::kDpServiceTheme);
      return true;
    case kGenres:
      q->AddPresent(tag::kAirtelGenre);
      return true;
    case kTv:
      // Several equals on one tag are alternatives: any listed service type passes.
      for (uint16_t t : kTvServiceTypes) q->AddEquals(tag::kServiceType, Number::Unsigned(t));
      return true;
    case kRadio:
      for (uint16_t t : kRadioServiceTypes) q->AddEquals(tag::kServiceType, Number::Unsigned(t));
      return true;
    case kOther:
      // Exclusions only, so a service without a service type also passes.
      for (uint16_t t : kTvServiceTypes) q->AddNotEquals(tag::kServiceType, Number::Unsigned(t));
      for (uint16_t t : kRadioServiceTypes) q->AddNotEquals(tag::kServiceType, Number::Unsigned(t));
      return true;
    case kVirtual:
      q->AddEquals(tag::kChannelType, Number::Signed(kChannelTypeVirtual));
      return true;
    case kHotel:
      // Both channel types are alternatives on the same tag.
      q->AddEquals(tag::kChannelType, Number::Signed(kChannelTypeHotelIptv));
      q->AddEquals(tag::kChannelType, Number::Signed(kChannelTypeHotelExt));
      return true;
    case kAllWithoutVirtual:
      q->AddNotEquals(tag::kChannelType, Number::Signed(kChannelTypeVirtual));
      return true;
    default:
      return false;
  }
}

// Sort modes: by channel number, by name, by the operator's order.
bool AddSortOrder(Query* q, int32_t sort_mode) {
  switch (sort_mode) {
    // Channel number first, with minor breaking ties, both ascending.
    case 0:
      q->AddOrder(tag::kChannelNumber, false);
      q->AddOrder(tag::kMinor, false);
      return true;
    case 1:
      q->AddOrder(tag::kServiceName, false);
      return true;
    case 2:
      q->AddOrder(tag::kImclOrder, false);
      return true;
    default:
      return false;
  }
}

}  // namespace

QORM_EError FillDefaultCriteria(Query* query, int32_t mode, int32_t sort_mode) {
  // Built in a local so that an invalid mode or sort mode leaves the caller's query untouched.
  Query filled;
  if (!AddModeConditions(&filled, mode) || !AddSortOrder(&filled, sort_mode)) {
    return QORM_ERROR_INVALID_PARAMETER;
  }
  *query = std::move(filled);
  return QORM_ERROR_NONE;
}

QORM_EError FillSubCriteria(Query* query, int32_t mode, uint64_t sub_id) {
  uint32_t tag;
  switch (mode) {
    case kFavorites:
      tag = tag::kFavoriteId;
      break;
    case kSatellite:
      tag = tag::kSatelliteId;
      break;
    case kProvider:
      tag = tag::kProviderId;
      break;
    case kBouquets:
      tag = tag::kBouquetId;
      break;
    case kThemes:
      tag = tag::kDpServiceTheme;
      break;
    case kGenres:
      tag = tag::kAirtelGenre;
      break;
    // The probe tells a known mode that has no sub-lists (e.g. 1, giving NOT_SUPPORTED) apart from
    // a value that is no mode (e.g. 15, giving INVALID_PARAMETER).
    default: {
      // A mode without sub-lists, or no mode at all.
      Query probe;
      return AddModeConditions(&probe, mode) ? QORM_ERROR_NOT_SUPPORTED
                                             : QORM_ERROR_INVALID_PARAMETER;
    }
  }
  Query filled;
  // Against a vector tag this passes when the vector contains sub_id.
  filled.AddEquals(tag, Number::Unsigned(sub_id));
  // Sort mode 0 is always accepted, so its result needs no check.
  AddSortOrder(&filled, 0);
  *query = std::move(filled);
  return QORM_ERROR_NONE;
}

QORM_EError FillDirectTuningCriteria(Query* query, int32_t mode, uint16_t major, uint16_t minor) {
  Query filled;
  if (!AddModeConditions(&filled, mode)) return QORM_ERROR_INVALID_PARAMETER;
  // Added alongside the mode's conditions, which must all hold together with these.
  filled.AddEquals(tag::kMajor, Number::Unsigned(major));
  filled.AddEquals(tag::kMinor, Number::Unsigned(minor));
  AddSortOrder(&filled, 0);
  *query = std::move(filled);
  return QORM_ERROR_NONE;
}

}  // namespace qorsim
