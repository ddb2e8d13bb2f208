// Criteria as data: conditions on tags and service ids, the tags to fetch,
// the order and the grouping; and their evaluation over a database.
//
// Semantics (README.md has the user's view):
//  - where conditions on one tag are alternatives (the value must equal one
//    of them); where-not conditions on a tag exclude each value they name;
//    conditions on different tags must all hold;
//  - a service without a value for a tag fails that tag's where conditions
//    and passes its where-not conditions;
//  - a value matches a number when it equals it (booleans as 0 and 1), a
//    text when it is the number's decimal text, a vector when it contains it;
//  - conditions on SDTAG_SERVICE_ID apply to the service id;
//  - order-by tags sort in call order, services without a value last; equal
//    services keep the database's order; group-by keeps the first service of
//    each combination of values.
#ifndef QOR_SIM_QUERY_H_
#define QOR_SIM_QUERY_H_

#include <qor_api.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "database.h"
#include "values.h"

namespace qorsim {

// Exact for every 32-bit signed and 64-bit unsigned number.
struct Number {
  bool negative = false;
  uint64_t magnitude = 0;

  static Number Signed(int64_t v) {
    return v < 0 ? Number{true, 0 - static_cast<uint64_t>(v)}
                 : Number{false, static_cast<uint64_t>(v)};
  }
  static Number Unsigned(uint64_t v) { return Number{false, v}; }
  bool operator==(const Number& o) const {
    return negative == o.negative && magnitude == o.magnitude;
  }
};

struct TagCondition {
  uint32_t tag = 0;
  std::vector<Number> equals;      // alternatives
  std::vector<Number> not_equals;  // exclusions
  bool present = false;            // set, and neither zero nor empty

  bool Passes(const Value* value) const;
};

class Query {
 public:
  void AddEquals(uint32_t tag, Number value) { Condition(tag).equals.push_back(value); }
  void AddNotEquals(uint32_t tag, Number value) { Condition(tag).not_equals.push_back(value); }
  void AddPresent(uint32_t tag) { Condition(tag).present = true; }
  void ResetWhere(uint32_t tag);
  void AddFetch(uint32_t tag);
  void AddOrder(uint32_t tag, bool descending) { order_.emplace_back(tag, descending); }
  void AddGroup(uint32_t tag) { group_.push_back(tag); }
  void Clear() { *this = Query(); }

  bool Matches(const Service& service) const;

  // The services of the database that pass `admit` and match, plus `forced`
  // (which need not match), in the query's order and grouping.
  std::vector<const Service*> Run(const Database& database,
                                  const std::function<bool(const Service&)>& admit,
                                  const Service* forced = nullptr) const;

  // The tags a result carries: every tag, or the fetched ones.
  std::shared_ptr<const TagMap> ResultTags(const Service& service) const;

 private:
  TagCondition& Condition(uint32_t tag);

  std::vector<TagCondition> conditions_;
  std::vector<uint32_t> fetch_;
  std::vector<std::pair<uint32_t, bool>> order_;  // tag, descending
  std::vector<uint32_t> group_;
};

// The ready-made criteria of a navigation mode; each replaces the whole
// query. They answer 0, or an error code for an unknown mode or sort mode.
QORM_EError FillDefaultCriteria(Query* query, int32_t mode, int32_t sort_mode);
QORM_EError FillSubCriteria(Query* query, int32_t mode, uint64_t sub_id);
QORM_EError FillDirectTuningCriteria(Query* query, int32_t mode, uint16_t major, uint16_t minor);

}  // namespace qorsim

#endif  // QOR_SIM_QUERY_H_
