// Criteria semantics of the simulated TV service: conditions, order, group
// and fetch, and the ready-made navigation criteria, over a small line-up.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/sim_support.h"

namespace simtest {
namespace {

using Build = std::function<void(QORM_HCriteriaHelper)>;

// Lists the services that the given criteria select on the main pipeline, in the given TV mode and
// list type, and returns their ids.
std::vector<uint64_t> List(QORM_HCriteriaHelper criteria, QORM_STvMode mode, int32_t list_type) {
  Navigation nav(QORM_IServiceNavigation_Create(kMain));
  Vector out(QORM_HObjectVector_Create());
  EXPECT_EQ(0, QORM_IServiceNavigation_GetServiceList(nav.get(), criteria, mode, list_type, false,
                                                      out.get()));
  return TakeIds(out.get());
}

class QueryTest : public SimTest {};

// Every case lists the eight air services with list type 2, so hidden services are included. Where
// more than one condition is added on the same tag, the conditions are alternatives; conditions on
// different tags must all hold. An order reorders the result, and a group keeps the first service
// of each value.
TEST_F(QueryTest, CriteriaSelectOrderAndGroupServices) {
  struct Case {
    const char* what;
    Build build;
    std::vector<uint64_t> ids;
  };
  const Case cases[] = {
      {"no conditions: every service in file order", [](auto) {}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"a boolean tag equals 1",
       [](auto c) { QORM_HCriteriaHelper_Add_WhereInt(c, tag::kDigital, 1); },
       {1, 2, 3, 4, 5, 7, 8}},
      {"a boolean tag equals 0",
       [](auto c) { QORM_HCriteriaHelper_Add_WhereInt(c, tag::kDigital, 0); },
       {6}},
      {"conditions on one tag are alternatives",
       [](auto c) {
         QORM_HCriteriaHelper_Add_WhereUShort(c, tag::kServiceType, 25);
         QORM_HCriteriaHelper_Add_WhereUShort(c, tag::kServiceType, 2);
       },
       {1, 3, 7}},
      {"conditions on different tags must all hold",
       [](auto c) {
         QORM_HCriteriaHelper_Add_WhereUShort(c, tag::kServiceType, 22);
         QORM_HCriteriaHelper_Add_WhereInt(c, tag::kScrambled, 1);
       },
       {2}},
      {"where-not excludes, and a service without the tag passes",
       [](auto c) { QORM_HCriteriaHelper_Add_WhereNotInt(c, tag::kScrambled, 1); },
       {1, 3, 4, 5, 6, 7, 8}},
      {"every where-not value is excluded",
       [](auto c) {
         QORM_HCriteriaHelper_Add_WhereNotInt(c, tag::kServiceType, 22);
         QORM_HCriteriaHelper_Add_WhereNotInt(c, tag::kServiceType, 25);
       },
       {3, 5, 6}},
      {"where and where-not on one tag",
       [](auto c) {
         QORM_HCriteriaHelper_Add_WhereUShort(c, tag::kServiceType, 22);
         QORM_HCriteriaHelper_Add_WhereUShort(c, tag::kServiceType, 25);
         QORM_HCriteriaHelper_Add_WhereNotInt(c, tag::kServiceType, 25);
       },
       {2, 4, 8}},
      {"a service without the tag fails where (only Bravo has favourite 0)",
       [](auto c) { QORM_HCriteriaHelper_Add_WhereInt(c, tag::kFavoriteId, 0); },
       {2}},
      {"an unsigned condition on a signed tag compares values",
       [](auto c) { QORM_HCriteriaHelper_Add_WhereUShort(c, tag::kFavoriteId, 2); },
       {3}},
      {"a vector matches a value it contains",
       [](auto c) { QORM_HCriteriaHelper_Add_WhereULongLong(c, tag::kBouquetId, 11); },
       {2, 3}},
      {"a text matches the decimal text of the value",
       [](auto c) { QORM_HCriteriaHelper_Add_WhereULongLong(c, tag::kProviderId, 7); },
       {1, 2}},
      {"service ids are alternatives, in file order",
       [](auto c) {
         QORM_HCriteriaHelper_Add_WhereServiceId(c, 5);
         QORM_HCriteriaHelper_Add_WhereServiceId(c, 3);
       },
       {3, 5}},
      {"the service id tag is the service id",
       [](auto c) { QORM_HCriteriaHelper_Add_WhereULongLong(c, tag::kServiceId, 8); },
       {8}},
      {"reset drops the conditions of its tag only",
       [](auto c) {
         QORM_HCriteriaHelper_Add_WhereInt(c, tag::kDigital, 1);
         QORM_HCriteriaHelper_Add_WhereNotInt(c, tag::kScrambled, 1);
         QORM_HCriteriaHelper_Reset_Where(c, tag::kDigital);
       },
       {1, 3, 4, 5, 6, 7, 8}},
      {"reset of the service id tag drops service id conditions",
       [](auto c) {
         QORM_HCriteriaHelper_Add_WhereServiceId(c, 3);
         QORM_HCriteriaHelper_Reset_Where(c, tag::kServiceId);
       },
       {1, 2, 3, 4, 5, 6, 7, 8}},
      {"a condition on a tag no air service has",
       [](auto c) { QORM_HCriteriaHelper_Add_WhereInt(c, tag::kSatelliteId, 192); },
       {}},
      {"order by name, descending",
       [](auto c) { QORM_HCriteriaHelper_OrderBy(c, tag::kServiceName, 1); },
       {8, 7, 6, 5, 4, 3, 2, 1}},
      {"orders apply in call order",
       [](auto c) {
         QORM_HCriteriaHelper_OrderBy(c, tag::kChannelNumber, 0);
         QORM_HCriteriaHelper_OrderBy(c, tag::kMinor, 1);
       },
       {1, 2, 3, 4, 5, 6, 8, 7}},
      {"services without the value come last, ties keep file order",
       [](auto c) { QORM_HCriteriaHelper_OrderBy(c, tag::kImclOrder, 1); },
       {1, 3, 2, 4, 5, 6, 7, 8}},
      {"group keeps the first service of each value",
       [](auto c) { QORM_HCriteriaHelper_GroupBy(c, tag::kChannelNumber); },
       {1, 2, 3, 4, 5, 6, 7}},
      {"group applies after order",
       [](auto c) {
         QORM_HCriteriaHelper_OrderBy(c, tag::kMinor, 1);
         QORM_HCriteriaHelper_GroupBy(c, tag::kChannelNumber);
       },
       {8, 1, 2, 3, 4, 5, 6}},
      {"services without the group value form one group",
       [](auto c) { QORM_HCriteriaHelper_GroupBy(c, tag::kBouquetId); },
       {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Criteria criteria(QORM_HCriteriaHelper_Create());
    c.build(criteria.get());
    EXPECT_EQ(c.ids, List(criteria.get(), kAirAny, 2));
  }
}

TEST_F(QueryTest, BuildingStepsRefuseBadTagsAndOrders) {
  Criteria c(QORM_HCriteriaHelper_Create());
  // Tag 58 is refused. So are a fetch of tag 0 and an order direction other than 0 or 1. Grouping
  // by kFavoriteOrder is NOT_PERMITTED rather than invalid.
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER, QORM_HCriteriaHelper_Add_WhereInt(c.get(), 58, 1));
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER, QORM_HCriteriaHelper_Fetch(c.get(), 0));
  EXPECT_EQ(QORM_ERROR_NOT_PERMITTED, QORM_HCriteriaHelper_GroupBy(c.get(), tag::kFavoriteOrder));
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER,
            QORM_HCriteriaHelper_OrderBy(c.get(), tag::kServiceName, 2));
  // Refused steps changed nothing.
  EXPECT_EQ((std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7, 8}), List(c.get(), kAirAny, 2));

  QORM_HCriteriaHelper dead = QORM_HCriteriaHelper_Create();
  ASSERT_EQ(0, QORM_HCriteriaHelper_Destroy(dead));
  // Destroyed and null criteria handles are refused by both the builders and the navigation
  // criteria.
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER, QORM_HCriteriaHelper_Add_WhereInt(dead, 1, 1));
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER, QORM_NavigationCriteria_GetDefaultCriteria(0, 0, dead));
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER, QORM_HCriteriaHelper_Add_WhereInt(nullptr, 1, 1));
}

TEST_F(QueryTest, TwoCriteriaObjectsAreIndependent) {
  Criteria radio(QORM_HCriteriaHelper_Create());
  Criteria tv(QORM_HCriteriaHelper_Create());
  QORM_HCriteriaHelper_Add_WhereUShort(radio.get(), tag::kServiceType, 2);
  QORM_HCriteriaHelper_Add_WhereUShort(tv.get(), tag::kServiceType, 25);
  EXPECT_EQ((std::vector<uint64_t>{3}), List(radio.get(), kAirAny, 2));
  EXPECT_EQ((std::vector<uint64_t>{1, 7}), List(tv.get(), kAirAny, 2));
}

// Each case fills the criteria through one of the three navigation calls and lists the result in
// the case's TV mode with list type 2.
TEST_F(QueryTest, NavigationCriteriaFillTheQueryOfAMode) {
  enum Kind { kDefault, kSub, kDirect };
  struct Case {
    const char* what;
    Kind kind;
    int32_t mode;
    uint64_t arg1;  // sort mode, sub-list id or major
    uint16_t minor;
    QORM_STvMode tv;
    std::vector<uint64_t> ids;
  };
  const Case cases[] = {
      {"all, by number", kDefault, 0, 0, 0, kAirDvb, {1, 2, 3, 4, 5, 6}},
      {"digital", kDefault, 1, 0, 0, kAirDvb, {1, 2, 3, 4, 5}},
      {"analog", kDefault, 2, 0, 0, kAirDvb, {6}},
      {"favourites: a favourite id other than 0", kDefault, 3, 0, 0, kAirDvb, {1, 3}},
      {"satellite, by number", kDefault, 4, 0, 0, QORM_STvMode{2, 1}, {kSat2, kSat1}},
      {"provider", kDefault, 5, 0, 0, kAirDvb, {1, 2, 5}},
      {"scrambled", kDefault, 6, 0, 0, kAirDvb, {2}},
      {"free", kDefault, 7, 0, 0, kAirDvb, {1, 3, 4, 5, 6}},
      {"bouquets", kDefault, 8, 0, 0, kAirDvb, {1, 2, 3}},
      {"television", kDefault, 11, 0, 0, kAirDvb, {1, 2, 4, 6}},
      {"radio", kDefault, 12, 0, 0, kAirDvb, {3}},
      {"other", kDefault, 13, 0, 0, kAirDvb, {5}},
      {"all, by operator order", kDefault, 0, 2, 0, kAirDvb, {2, 3, 1, 4, 5, 6}},
      {"all, by name", kDefault, 0, 1, 0, QORM_STvMode{2, 1}, {kSat1, kSat2}},
      {"favourite list 2", kSub, 3, 2, 0, kAirDvb, {3}},
      {"bouquet 11", kSub, 8, 11, 0, kAirDvb, {2, 3}},
      {"provider 8", kSub, 5, 8, 0, kAirDvb, {5}},
      {"satellite 130", kSub, 4, 130, 0, QORM_STvMode{2, 1}, {kSat2}},
      {"direct tuning 7-2", kDirect, 0, 7, 2, kAirAny, {8}},
      {"direct tuning 3 (minor 0)", kDirect, 0, 3, 0, kAirDvb, {3}},
      {"direct tuning among radio services", kDirect, 12, 1, 0, kAirDvb, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Criteria criteria(QORM_HCriteriaHelper_Create());
    // A condition set before is replaced, not combined.
    QORM_HCriteriaHelper_Add_WhereServiceId(criteria.get(), 999);
    // kDefault passes arg1 as the sort mode, kSub as the sub-list id, and kDirect as the major
    // number narrowed to 16 bits.
    QORM_EError code =
        c.kind == kDefault ? QORM_NavigationCriteria_GetDefaultCriteria(
                                 c.mode, static_cast<int32_t>(c.arg1), criteria.get())
        : c.kind == kSub
            ? QORM_NavigationCriteria_GetDefaultSubCriteria(c.mode, c.arg1, criteria.get())
            : QORM_NavigationCriteria_GetDirectTuningCriteria(c.mode, static_cast<uint16_t>(c.arg1),
                                                              c.minor, criteria.get());
    ASSERT_EQ(0, code);
    EXPECT_EQ(c.ids, List(criteria.get(), c.tv, 2));
  }
}

// Unknown modes and sort modes are refused as invalid. Television mode 11, which is valid but has
// no sub-lists, answers NOT_SUPPORTED instead.
TEST_F(QueryTest, NavigationCriteriaRefuseUnknownModes) {
  Criteria c(QORM_HCriteriaHelper_Create());
  QORM_HCriteriaHelper_Add_WhereServiceId(c.get(), 3);
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER,
            QORM_NavigationCriteria_GetDefaultCriteria(15, 0, c.get()));
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER,
            QORM_NavigationCriteria_GetDefaultCriteria(0, 3, c.get()));
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER,
            QORM_NavigationCriteria_GetDirectTuningCriteria(19, 1, 0, c.get()));
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER,
            QORM_NavigationCriteria_GetDefaultSubCriteria(99, 1, c.get()));
  // A mode that has no sub-lists.
  EXPECT_EQ(QORM_ERROR_NOT_SUPPORTED,
            QORM_NavigationCriteria_GetDefaultSubCriteria(11, 1, c.get()));
  // A refused fill leaves the query as it was.
  EXPECT_EQ((std::vector<uint64_t>{3}), List(c.get(), kAirAny, 2));
}

// With Fetch, a result carries only the fetched tags. A tag that is not fetched answers NO_DATA
// and leaves the output as it was.
TEST_F(QueryTest, FetchNamesTheTagsAResultCarries) {
  Criteria c(QORM_HCriteriaHelper_Create());
  QORM_HCriteriaHelper_Add_WhereServiceId(c.get(), 1);
  QORM_HCriteriaHelper_Fetch(c.get(), tag::kServiceName);
  QORM_HCriteriaHelper_Fetch(c.get(), tag::kFavoriteId);
  Storage storage(QORM_IService_Create());
  Data sd(QORM_HServiceData_Create());
  ASSERT_EQ(0, QORM_IService_FindService(storage.get(), c.get(), sd.get()));
  EXPECT_EQ(1u, IdOf(sd.get()));
  EXPECT_EQ(u"Alpha", WideTag(sd.get(), tag::kServiceName));
  int32_t fav = 0;
  EXPECT_EQ(0, QORM_HServiceData_GetInt(sd.get(), tag::kFavoriteId, &fav));
  EXPECT_EQ(1, fav);
  uint16_t number = 77;
  EXPECT_EQ(QORM_ERROR_NO_DATA,
            QORM_HServiceData_GetUShort(sd.get(), tag::kChannelNumber, &number));
  EXPECT_EQ(77, number);

  // Without fetch a result carries every tag of its service.
  Criteria all(QORM_HCriteriaHelper_Create());
  QORM_HCriteriaHelper_Add_WhereServiceId(all.get(), 1);
  // The same data object is filled again; this time without a fetch list, so the channel number is
  // now present.
  ASSERT_EQ(0, QORM_IService_FindService(storage.get(), all.get(), sd.get()));
  EXPECT_EQ(0, QORM_HServiceData_GetUShort(sd.get(), tag::kChannelNumber, &number));
  EXPECT_EQ(1, number);
}

// FindService searches every antenna and returns the first match in the criteria's order. Service
// type 2 matches 3 and kSat2, and descending name puts kSat2 first.
TEST_F(QueryTest, FindServiceAnswersTheFirstMatchOfAnyAntenna) {
  Storage storage(QORM_IService_Create());
  Data sd(QORM_HServiceData_Create());
  Criteria c(QORM_HCriteriaHelper_Create());
  QORM_HCriteriaHelper_Add_WhereUShort(c.get(), tag::kServiceType, 2);
  QORM_HCriteriaHelper_OrderBy(c.get(), tag::kServiceName, 1);
  ASSERT_EQ(0, QORM_IService_FindService(storage.get(), c.get(), sd.get()));
  EXPECT_EQ(kSat2, IdOf(sd.get()));  // "Юлия" sorts after "Charlie"

  Criteria none(QORM_HCriteriaHelper_Create());
  QORM_HCriteriaHelper_Add_WhereServiceId(none.get(), 12345);
  EXPECT_EQ(QORM_ERROR_NO_DATA, QORM_IService_FindService(storage.get(), none.get(), sd.get()));
  EXPECT_EQ(kSat2, IdOf(sd.get()));  // untouched
  // A null criteria or a null output is refused.
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER,
            QORM_IService_FindService(storage.get(), nullptr, sd.get()));
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER,
            QORM_IService_FindService(storage.get(), c.get(), nullptr));
}

// A large line-up filters and sorts correctly (its speed is measured by the
// benchmarks).
TEST_F(QueryTest, TenThousandServicesSortByNameAndFilter) {
  std::string json = R"({"services":[)";
  const int kCount = 10000;
  for (int k = 0; k < kCount; ++k) {
    // 7919 shares no factor with 10000, so k maps to 7919k mod 10000 one-to-one. For example, k=2
    // gives 15838 mod 10000 = 5838. Names therefore do not follow file order.
    const int key = (k * 7919) % kCount;  // a permutation of 0..9999
    char name[32];
    // Five zero-padded digits make text order equal to numeric order.
    std::snprintf(name, sizeof(name), "Service %05d", key);
    // Ids start at 100000. Odd keys are scrambled, which leaves exactly 5000 unscrambled services.
    json += (k ? "," : "") + std::string(R"({"serviceId":")") + std::to_string(100000 + k) +
            R"(","tags":{"SDTAG_SERVICE_NAME":")" + name + R"(","SDTAG_SCRAMBLED":)" +
            (key % 2 ? "true" : "false") + "}}";
  }
  json += "]}";
  // The load replaces the fixture: exactly 5000 services come back, so none of the fixture's air
  // services remain.
  ASSERT_EQ(0, QORSim_LoadServices(json.c_str()));
  Criteria c(QORM_HCriteriaHelper_Create());
  QORM_HCriteriaHelper_Add_WhereNotInt(c.get(), tag::kScrambled, 1);
  QORM_HCriteriaHelper_OrderBy(c.get(), tag::kServiceName, 0);
  QORM_HCriteriaHelper_Fetch(c.get(), tag::kServiceName);
  Navigation nav(QORM_IServiceNavigation_Create(kMain));
  Vector out(QORM_HObjectVector_Create());
  // The time is only printed, never asserted, so a slow machine does not fail the test.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(
      0, QORM_IServiceNavigation_GetServiceList(nav.get(), c.get(), kAirDvb, 0, false, out.get()));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(static_cast<uint32_t>(kCount / 2), QORM_HObjectVector_Size(out.get()));
  std::u16string previous;
  for (uint32_t k = 0; k < QORM_HObjectVector_Size(out.get()); ++k) {
    auto sd = static_cast<QORM_HServiceData>(QORM_HObjectVector_Get(out.get(), k));
    std::u16string name = WideTag(sd, tag::kServiceName);
    // Strictly increasing names also prove that no service appears twice.
    EXPECT_LT(previous, name);
    previous = name;
    // Each service data object taken from the vector is destroyed here by the test, one at a time.
    ASSERT_EQ(0, QORM_HServiceData_Destroy(sd));
  }
  std::printf(
      "10,000 services: list of 5,000 sorted by name in %lld us\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
}

}  // namespace
}  // namespace simtest
