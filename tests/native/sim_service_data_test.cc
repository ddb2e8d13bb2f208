// Service data objects, text objects and service names of the simulated TV
// service.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/sim_support.h"

namespace simtest {
namespace {

class ServiceDataTest : public SimTest {};

// Writes one value of each supported kind under its own tag, then reads each back with the getter
// for that kind. The refusal test shows that each tag accepts only its own kind.
TEST_F(ServiceDataTest, TypedValuesRoundTripUnderTheirTags) {
  Data sd(QORM_HServiceData_Create());
  ASSERT_EQ(0, QORM_HServiceData_SetBool(sd.get(), tag::kHidden, true));
  ASSERT_EQ(0, QORM_HServiceData_SetInt(sd.get(), tag::kFavoriteId, -7));
  // 65535 is the largest uint16_t, so the value shows the unsigned short keeps its full range
  // without narrowing or a sign change.
  ASSERT_EQ(0, QORM_HServiceData_SetUShort(sd.get(), tag::kLcn, 65535));
  String text(QORM_HString_Create());
  // "ü" takes two bytes in UTF-8, so these six characters make seven bytes, which the later size
  // check expects.
  ASSERT_EQ(0, QORM_HString_Set(text.get(), "1001 ü"));
  ASSERT_EQ(0, QORM_HServiceData_SetString(sd.get(), tag::kProviderId, text.get()));
  WString wide(QORM_HWString_Create());
  const auto units = Wide(u"Ελλάδα ✓");
  ASSERT_EQ(0, QORM_HWString_Set(wide.get(), units.data()));
  ASSERT_EQ(0, QORM_HServiceData_SetWString(sd.get(), tag::kServiceName, wide.get()));
  // The second element is 2^64−1, the largest unsigned long long, so the check proves the vector
  // keeps full 64-bit values. The count 2 must match the array length.
  const unsigned long long bouquets[] = {1, 18446744073709551615ull};
  ASSERT_EQ(0, QORM_HServiceData_SetULLongVector(sd.get(), tag::kBouquetId, bouquets, 2));
  // The service id goes through its own setter, not a tag; writing it under tag::kServiceId is
  // refused in the refusal test.
  ASSERT_EQ(0, QORM_HServiceData_SetServiceId(sd.get(), kSat1));

  bool hidden = false;
  EXPECT_EQ(0, QORM_HServiceData_GetBool(sd.get(), tag::kHidden, &hidden));
  EXPECT_TRUE(hidden);
  int32_t fav = 0;
  EXPECT_EQ(0, QORM_HServiceData_GetInt(sd.get(), tag::kFavoriteId, &fav));
  EXPECT_EQ(-7, fav);
  uint16_t lcn = 0;
  EXPECT_EQ(0, QORM_HServiceData_GetUShort(sd.get(), tag::kLcn, &lcn));
  EXPECT_EQ(65535, lcn);
  String read(QORM_HString_Create());
  EXPECT_EQ(0, QORM_HServiceData_GetString(sd.get(), tag::kProviderId, read.get()));
  EXPECT_STREQ("1001 ü", QORM_HString_Get(read.get()));
  // Size counts bytes, not characters: seven for the six-character text above.
  EXPECT_EQ(7u, QORM_HString_Size(read.get()));
  EXPECT_EQ(u"Ελλάδα ✓", WideTag(sd.get(), tag::kServiceName));
  EXPECT_EQ((std::vector<unsigned long long>{1, 18446744073709551615ull}),
            VectorTag(sd.get(), tag::kBouquetId));
  EXPECT_EQ(kSat1, IdOf(sd.get()));
}

TEST_F(ServiceDataTest, WideTextIsStoredHighByteFirst) {
  WString wide(QORM_HWString_Create());
  // A new wide text object has no buffer at all: Get returns null and Size returns 0, which
  // differs from an empty text.
  EXPECT_EQ(nullptr, QORM_HWString_Get(wide.get()));  // never set
  EXPECT_EQ(0u, QORM_HWString_Size(wide.get()));
  const uint8_t bytes[] = {0x00, 0x41, 0x04, 0x2e, 0x00, 0x00};  // "AЮ"
  uint16_t units[3];
  // memcpy moves the bytes into units unchanged, so whatever the host byte order, Set receives
  // exactly this byte sequence.
  std::memcpy(units, bytes, sizeof(bytes));
  ASSERT_EQ(0, QORM_HWString_Set(wide.get(), units));
  // Size counts the 16-bit units before the terminating zero pair: two here.
  ASSERT_EQ(2u, QORM_HWString_Size(wide.get()));
  // Get returns the same bytes that were given, so the object keeps the units as they are, without
  // swapping them.
  EXPECT_EQ(0, std::memcmp(bytes, QORM_HWString_Get(wide.get()), sizeof(bytes)));
  EXPECT_EQ(u"AЮ", Text(wide.get()));
}

// Every case runs against the same object, which holds LCN 12. After all the refusals that value
// must still read 12, which shows no failed call changed it.
TEST_F(ServiceDataTest, ReadsAndWritesThatCannotWorkAreRefused) {
  Data sd(QORM_HServiceData_Create());
  ASSERT_EQ(0, QORM_HServiceData_SetUShort(sd.get(), tag::kLcn, 12));
  // One refused call: a label for the failure trace, the expected error, and a lambda without
  // captures, so it converts to a plain function pointer.
  struct Case {
    const char* what;
    QORM_EError expected;
    QORM_EError (*call)(QORM_HServiceData);
  };
  const Case cases[] = {
      {"a tag without a value", QORM_ERROR_NO_DATA,
       [](QORM_HServiceData d) {
         // Preset to 5 so the check below shows that a failing getter leaves its out-parameter
         // untouched.
         int32_t v = 5;
         QORM_EError code = QORM_HServiceData_GetInt(d, tag::kFavoriteId, &v);
         EXPECT_EQ(5, v);
         return code;
       }},
      {"the wrong type for the tag", QORM_ERROR_INVALID_PARAMETER,
       [](QORM_HServiceData d) {
         int32_t v = 5;
         // kLcn holds an unsigned short, so reading it as an int is refused rather than converted.
         QORM_EError code = QORM_HServiceData_GetInt(d, tag::kLcn, &v);
         EXPECT_EQ(5, v);
         return code;
       }},
      {"writing the wrong type", QORM_ERROR_INVALID_PARAMETER,
       [](QORM_HServiceData d) { return QORM_HServiceData_SetBool(d, tag::kLcn, true); }},
      {"a tag number with no tag", QORM_ERROR_INVALID_PARAMETER,
       [](QORM_HServiceData d) { return QORM_HServiceData_SetInt(d, 58, 1); }},
      {"a tag that is not accessible", QORM_ERROR_NOT_PERMITTED,
       [](QORM_HServiceData d) { return QORM_HServiceData_SetInt(d, tag::kFavoriteOrder, 1); }},
      {"the service id under its tag", QORM_ERROR_INVALID_PARAMETER,
       [](QORM_HServiceData d) { return QORM_HServiceData_SetInt(d, tag::kServiceId, 1); }},
      {"no service id yet", QORM_ERROR_NO_DATA,
       [](QORM_HServiceData d) {
         uint64_t id = 9;
         QORM_EError code = QORM_HServiceData_GetServiceId(d, &id);
         EXPECT_EQ(9u, id);
         return code;
       }},
      {"no out-parameter", QORM_ERROR_INVALID_PARAMETER,
       [](QORM_HServiceData d) { return QORM_HServiceData_GetUShort(d, tag::kLcn, nullptr); }},
      {"a vector pointer without values", QORM_ERROR_INVALID_PARAMETER,
       [](QORM_HServiceData d) {
         // A null array with a nonzero count is refused. With a count of 0 it is accepted, as the
         // empty-vector test shows.
         return QORM_HServiceData_SetULLongVector(d, tag::kBouquetId, nullptr, 3);
       }},
      {"a text object never set", QORM_ERROR_INVALID_PARAMETER,
       [](QORM_HServiceData d) {
         // A text object that was never set is refused as a value.
         String unset(QORM_HString_Create());
         return QORM_HServiceData_SetString(d, tag::kProviderId, unset.get());
       }},
      {"a null object", QORM_ERROR_INVALID_PARAMETER,
       [](QORM_HServiceData) { return QORM_HServiceData_SetUShort(nullptr, tag::kLcn, 1); }},
  };
  // SCOPED_TRACE labels any failure inside the call with the case's name, including failures of
  // the EXPECTs inside the lambdas.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, c.call(sd.get()));
  }
  uint16_t lcn = 0;
  EXPECT_EQ(0, QORM_HServiceData_GetUShort(sd.get(), tag::kLcn, &lcn));
  EXPECT_EQ(12, lcn);
}

TEST_F(ServiceDataTest, AnEmptyVectorIsCountZeroAndNoArray) {
  Data sd(QORM_HServiceData_Create());
  ASSERT_EQ(0, QORM_HServiceData_SetULLongVector(sd.get(), tag::kBouquetId, nullptr, 0));
  // Both out-parameters start non-null and nonzero (values points at itself). The checks therefore
  // prove the getter wrote null and 0 rather than leaving them as they were.
  unsigned long long* values = reinterpret_cast<unsigned long long*>(&values);
  uint32_t count = 7;
  ASSERT_EQ(0, QORM_HServiceData_GetULLongVector(sd.get(), tag::kBouquetId, &values, &count));
  EXPECT_EQ(0u, count);
  EXPECT_EQ(nullptr, values);
}

// Two FindService results for the same criteria are separate objects. A write to one must reach
// neither the other nor the stored service.
TEST_F(ServiceDataTest, ChangingAListedServiceChangesNeitherTheDatabaseNorOtherLists) {
  Criteria c(QORM_HCriteriaHelper_Create());
  QORM_HCriteriaHelper_Add_WhereServiceId(c.get(), 2);
  Storage storage(QORM_IService_Create());
  Data first(QORM_HServiceData_Create());
  Data second(QORM_HServiceData_Create());
  ASSERT_EQ(0, QORM_IService_FindService(storage.get(), c.get(), first.get()));
  ASSERT_EQ(0, QORM_IService_FindService(storage.get(), c.get(), second.get()));
  ASSERT_EQ(0, QORM_HServiceData_SetUShort(first.get(), tag::kChannelNumber, 99));
  uint16_t number = 0;
  ASSERT_EQ(0, QORM_HServiceData_GetUShort(second.get(), tag::kChannelNumber, &number));
  // In the simulated database, service 2 has channel number 2, and second still reads that after
  // first was changed to 99.
  EXPECT_EQ(2, number);
  Data again(QORM_HServiceData_Create());
  // A fresh lookup also returns 2, so the write stayed in the object and never reached the stored
  // service.
  ASSERT_EQ(0, QORM_IService_FindService(storage.get(), c.get(), again.get()));
  ASSERT_EQ(0, QORM_HServiceData_GetUShort(again.get(), tag::kChannelNumber, &number));
  EXPECT_EQ(2, number);

  // The first write gave `first` tags of its own; later writes change those
  // and still nothing else.
  ASSERT_EQ(0, QORM_HServiceData_SetUShort(first.get(), tag::kChannelNumber, 77));
  ASSERT_EQ(0, QORM_HServiceData_GetUShort(first.get(), tag::kChannelNumber, &number));
  EXPECT_EQ(77, number);
  // Both the earlier copy and the later lookup keep 2 after the second write to first.
  for (QORM_HServiceData other : {second.get(), again.get()}) {
    ASSERT_EQ(0, QORM_HServiceData_GetUShort(other, tag::kChannelNumber, &number));
    EXPECT_EQ(2, number);
  }
  Data fresh(QORM_HServiceData_Create());
  // A lookup made after both writes still sees the stored value.
  ASSERT_EQ(0, QORM_IService_FindService(storage.get(), c.get(), fresh.get()));
  ASSERT_EQ(0, QORM_HServiceData_GetUShort(fresh.get(), tag::kChannelNumber, &number));
  EXPECT_EQ(2, number);
}

TEST_F(ServiceDataTest, ServiceNameFollowsThePreferredLanguage) {
  Criteria c(QORM_HCriteriaHelper_Create());
  QORM_HCriteriaHelper_Add_WhereServiceId(c.get(), 1);
  Storage storage(QORM_IService_Create());
  Data sd(QORM_HServiceData_Create());
  ASSERT_EQ(0, QORM_IService_FindService(storage.get(), c.get(), sd.get()));
  WString name(QORM_HWString_Create());
  // Under the default preferred language, service 1 yields "Alpha".
  ASSERT_EQ(0, QORM_IServiceUtility_GetServiceNameByPreferredLanguage(sd.get(), 0, name.get()));
  EXPECT_EQ(u"Alpha", Text(name.get()));
  // Setting the simulator's preferred language to "ita" changes the name that the same, unchanged
  // object yields. The name is therefore chosen at each call, not when the object was fetched.
  ASSERT_EQ(0, QORSim_SetState(R"({"preferredLanguage":"ita"})"));
  ASSERT_EQ(0, QORM_IServiceUtility_GetServiceNameByPreferredLanguage(sd.get(), 0, name.get()));
  EXPECT_EQ(u"Alfa", Text(name.get()));

  // A result fetched without names reads them from its service.
  Criteria bare(QORM_HCriteriaHelper_Create());
  QORM_HCriteriaHelper_Add_WhereServiceId(bare.get(), kSat2);
  // Only kLcn is fetched, so sd carries no name tags, yet the call still yields kSat2's name.
  QORM_HCriteriaHelper_Fetch(bare.get(), tag::kLcn);
  ASSERT_EQ(0, QORM_IService_FindService(storage.get(), bare.get(), sd.get()));
  ASSERT_EQ(0, QORM_IServiceUtility_GetServiceNameByPreferredLanguage(sd.get(), 0, name.get()));
  EXPECT_EQ(u"Юлия", Text(name.get()));

  // A short name stands in for a missing name; nothing at all is no data.
  Data own(QORM_HServiceData_Create());
  // own was never fetched and has neither an id nor any name tags, so there is nothing to fall
  // back to, and the out-parameter keeps its previous text.
  EXPECT_EQ(QORM_ERROR_NO_DATA,
            QORM_IServiceUtility_GetServiceNameByPreferredLanguage(own.get(), 0, name.get()));
  EXPECT_EQ(u"Юлия", Text(name.get()));  // untouched
  WString short_name(QORM_HWString_Create());
  const auto units = Wide(u"K1");
  QORM_HWString_Set(short_name.get(), units.data());
  // With only a short name present, that text is returned as the name.
  ASSERT_EQ(0, QORM_HServiceData_SetWString(own.get(), tag::kShortName, short_name.get()));
  ASSERT_EQ(0, QORM_IServiceUtility_GetServiceNameByPreferredLanguage(own.get(), 0, name.get()));
  EXPECT_EQ(u"K1", Text(name.get()));
}

// The name is read from the tags outside the object's lock while another
// thread writes them: every read sees one whole name or the other.
TEST_F(ServiceDataTest, NameReadsAndTagWritesMayRunAtOnce) {
  Data own(QORM_HServiceData_Create());
  WString first(QORM_HWString_Create());
  WString second(QORM_HWString_Create());
  const auto first_units = Wide(u"K1");
  const auto second_units = Wide(u"K22");
  QORM_HWString_Set(first.get(), first_units.data());
  QORM_HWString_Set(second.get(), second_units.data());
  ASSERT_EQ(0, QORM_HServiceData_SetWString(own.get(), tag::kShortName, first.get()));

  // In every round the writer swaps the short name and also writes the channel number, so the tags
  // keep changing while the reader resolves names.
  constexpr int kRounds = 2000;
  std::thread writer([&] {
    for (int k = 0; k < kRounds; ++k) {
      // Even rounds write "K22" and odd rounds write "K1", so the last round, 1999, leaves "K1".
      QORM_HServiceData_SetWString(own.get(), tag::kShortName, (k % 2 ? first : second).get());
      QORM_HServiceData_SetUShort(own.get(), tag::kChannelNumber, static_cast<uint16_t>(k));
    }
  });
  WString name(QORM_HWString_Create());
  for (int k = 0; k < kRounds; ++k) {
    ASSERT_EQ(0, QORM_IServiceUtility_GetServiceNameByPreferredLanguage(own.get(), 0, name.get()));
    const std::u16string text = Text(name.get());
    // A torn read, mixing or partly copying the two texts, fails here; k names the round that
    // failed.
    ASSERT_TRUE(text == u"K1" || text == u"K22") << k;
  }
  writer.join();
  uint16_t number = 0;
  ASSERT_EQ(0, QORM_HServiceData_GetUShort(own.get(), tag::kChannelNumber, &number));
  // The writer's last round wrote k = 1999, which is kRounds − 1, so no write was lost.
  EXPECT_EQ(kRounds - 1, number);
}

TEST_F(ServiceDataTest, TextObjectsKeepTheirBytes) {
  String s(QORM_HString_Create());
  // As with wide text, a never-set object gives null and size 0.
  EXPECT_EQ(nullptr, QORM_HString_Get(s.get()));
  EXPECT_EQ(0u, QORM_HString_Size(s.get()));
  ASSERT_EQ(0, QORM_HString_Set(s.get(), ""));
  // Setting "" gives a non-null empty text, unlike the never-set state.
  ASSERT_NE(nullptr, QORM_HString_Get(s.get()));
  EXPECT_STREQ("", QORM_HString_Get(s.get()));
  // Bytes that are not valid UTF-8 are kept as given; the object does not check the encoding.
  ASSERT_EQ(0, QORM_HString_Set(s.get(), "\xff\xfe bytes"));
  EXPECT_STREQ("\xff\xfe bytes", QORM_HString_Get(s.get()));
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER, QORM_HString_Set(s.get(), nullptr));
  // The refused null Set left the previous text in place: two bytes, a space and "bytes" make 8.
  EXPECT_EQ(8u, QORM_HString_Size(s.get()));
}

TEST_F(ServiceDataTest, ObjectVectorGetOutOfRangeIsNull) {
  Navigation nav(QORM_IServiceNavigation_Create(kMain));
  Criteria c(QORM_HCriteriaHelper_Create());
  QORM_HCriteriaHelper_Add_WhereServiceId(c.get(), 3);
  Vector v(QORM_HObjectVector_Create());
  ASSERT_EQ(0,
            QORM_IServiceNavigation_GetServiceList(nav.get(), c.get(), kAirDvb, 0, false, v.get()));
  // The criteria select only service 3, so the list has exactly one element, at index 0.
  ASSERT_EQ(1u, QORM_HObjectVector_Size(v.get()));
  // Index 1 equals the size, so it lies past the end and yields null instead of an error.
  EXPECT_EQ(nullptr, QORM_HObjectVector_Get(v.get(), 1));
  // A null vector reads as empty: a null element and size 0.
  EXPECT_EQ(nullptr, QORM_HObjectVector_Get(nullptr, 0));
  EXPECT_EQ(0u, QORM_HObjectVector_Size(nullptr));
  // The element at index 0 is accepted by the service data Destroy, which returns 0.
  EXPECT_EQ(0, QORM_HServiceData_Destroy(
                   static_cast<QORM_HServiceData>(QORM_HObjectVector_Get(v.get(), 0))));
}

}  // namespace
}  // namespace simtest
