// Loading service databases into the simulated TV service: the default
// line-up, files that are missing or malformed, and QORSim_LoadServices.
#include <gtest/gtest.h>
#include <platform_sim.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "support/sim_support.h"

namespace simtest {
namespace {

// Lists every service of a TV mode on the main pipeline, using empty criteria and list type 2,
// which also includes hidden services. A failed call is recorded by EXPECT_EQ, and whatever ids
// the vector holds are still returned.
std::vector<uint64_t> AllIds(QORM_STvMode mode) {
  Navigation nav(QORM_IServiceNavigation_Create(kMain));
  Criteria c(QORM_HCriteriaHelper_Create());
  Vector out(QORM_HObjectVector_Create());
  EXPECT_EQ(0,
            QORM_IServiceNavigation_GetServiceList(nav.get(), c.get(), mode, 2, false, out.get()));
  return TakeIds(out.get());
}

// Concatenates the lists for antenna modes 0, 1 and 2, each asked with service mode -1. An id that
// appears under two antennas is kept twice, which lets the uniqueness check in
// DefaultLineUpIsRealistic catch it.
std::vector<uint64_t> Everything() {
  std::vector<uint64_t> ids;
  for (int32_t antenna : {0, 1, 2}) {
    auto some = AllIds(QORM_STvMode{antenna, -1});
    ids.insert(ids.end(), some.begin(), some.end());
  }
  return ids;
}

// Error lines of the log while it lives.
class LogCapture {
 public:
  // Only one sink is installed at a time. The destructor clears it so the platform no longer calls
  // into a LogCapture that is gone.
  LogCapture() { PlatformSim_SetLogSink(&Sink, this); }
  ~LogCapture() { PlatformSim_SetLogSink(nullptr, nullptr); }
  std::vector<std::string> errors;

 private:
  // Only messages with priority 6 or higher and the tag QOR_SIM are kept; every other message is
  // dropped.
  static void Sink(int32_t priority, const char* tag, const char* text, void* user) {
    if (priority >= 6 && std::string(tag) == "QOR_SIM") {
      static_cast<LogCapture*>(user)->errors.push_back(text);
    }
  }
};

class DatabaseTest : public ::testing::Test {
 protected:
  // Each test ends with the environment variable removed and the simulator reset, so a database
  // loaded by one test never reaches the next.
  void TearDown() override {
    unsetenv("QOR_SIM_SERVICES");
    QORSim_Reset();
  }
};

TEST_F(DatabaseTest, DefaultLineUpIsRealistic) {
  // The variable is cleared here as well, in case it was set before the test binary started.
  unsetenv("QOR_SIM_SERVICES");
  QORSim_Reset();
  size_t total = 0;
  for (int32_t antenna : {0, 1, 2}) {
    SCOPED_TRACE(antenna);
    EXPECT_GE(AllIds(QORM_STvMode{antenna, -1}).size(), 8u);
    total += AllIds(QORM_STvMode{antenna, -1}).size();
  }
  EXPECT_GE(total, 40u);
  const auto ids = Everything();
  // Ids are unique when collecting them into a set loses nothing.
  EXPECT_EQ(ids.size(), std::set<uint64_t>(ids.begin(), ids.end()).size());
  // At least one id exceeds 2^53, above which a JSON number stored as a double can no longer hold
  // every integer. This makes sure ids written as text are exercised.
  EXPECT_TRUE(std::any_of(ids.begin(), ids.end(), [](uint64_t id) { return id > (1ull << 53); }));

  // Every kind the navigation modes select is present on air.
  for (int32_t mode : {1, 2, 3, 5, 6, 7, 11, 12, 13, 16}) {
    SCOPED_TRACE(mode);
    Criteria c(QORM_HCriteriaHelper_Create());
    ASSERT_EQ(0, QORM_NavigationCriteria_GetDefaultCriteria(mode, 0, c.get()));
    Navigation nav(QORM_IServiceNavigation_Create(kMain));
    Vector out(QORM_HObjectVector_Create());
    ASSERT_EQ(0, QORM_IServiceNavigation_GetServiceList(nav.get(), c.get(), kAirDvb, 2, false,
                                                        out.get()));
    EXPECT_FALSE(TakeIds(out.get()).empty());
  }
  // Hidden services exist: the displayable list is shorter.
  Navigation nav(QORM_IServiceNavigation_Create(kMain));
  Criteria c(QORM_HCriteriaHelper_Create());
  Vector out(QORM_HObjectVector_Create());
  ASSERT_EQ(
      0, QORM_IServiceNavigation_GetServiceList(nav.get(), c.get(), kAirDvb, 0, false, out.get()));
  // List type 0 leaves hidden services out, so it must be shorter than the list of type 2 that
  // AllIds returns.
  EXPECT_LT(TakeIds(out.get()).size(), AllIds(kAirDvb).size());
}

// A database file that cannot be loaded logs exactly one error line, naming both the path and the
// reason. It then leaves no services at all, neither the fixture loaded before nor a default
// line-up.
TEST_F(DatabaseTest, MissingOrMalformedFileGivesOneErrorLineAndNoServices) {
  const std::string malformed = testing::TempDir() + "sim_malformed_services.json";
  {
    FILE* f = std::fopen(malformed.c_str(), "w");
    ASSERT_NE(nullptr, f);
    // The file is valid JSON, but SDTAG_LCN holds the text "one" where an integer is required.
    std::fputs(R"({"services":[{"serviceId":"1","tags":{"SDTAG_LCN":"one"}}]})", f);
    std::fclose(f);
  }
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {testing::TempDir() + "sim_no_such_file.json", "cannot read"},
      {malformed, "SDTAG_LCN must be an integer from 0 to 65535"},
      {testing::TempDir(), "malformed"},  // a directory
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The fixture is loaded before each reset, so an empty result proves the reset dropped it
    // rather than that nothing had been loaded.
    QORSim_LoadServices(kFixture);
    setenv("QOR_SIM_SERVICES", c.path.c_str(), 1);
    // The capture is created before QORSim_Reset, so the reset's error line is caught. It is
    // destroyed at the end of each iteration, which uninstalls the sink.
    LogCapture log;
    QORSim_Reset();
    ASSERT_EQ(1u, log.errors.size());
    EXPECT_NE(std::string::npos, log.errors[0].find(c.path)) << log.errors[0];
    EXPECT_NE(std::string::npos, log.errors[0].find(c.reason)) << log.errors[0];
    EXPECT_TRUE(Everything().empty());
  }
  std::remove(malformed.c_str());
}

TEST_F(DatabaseTest, LoadServicesRefusesBadTextAndKeepsTheDatabase) {
  // Among the refusals: trailing text, a top-level array, a services member that is not an array,
  // and unknown members. Also refused: a service without serviceId, ids that are negative,
  // fractional or equal to 2^64, and the same id given twice. So are antennaMode 3, unknown tags,
  // a value of the wrong kind for a tag, and SDTAG_LCN 70000.
  const char* bad[] = {
      nullptr,
      "",
      "not json",
      R"({"services":[]} trailing)",
      R"([])",
      R"({"services":{}})",
      R"({"services":[], "extra":1})",
      R"({"services":[7]})",
      R"({"services":[{"tags":{}}]})",
      R"({"services":[{"serviceId":"-1"}]})",
      R"({"services":[{"serviceId":"18446744073709551616"}]})",
      R"({"services":[{"serviceId":1.5}]})",
      R"({"services":[{"serviceId":"1"},{"serviceId":1}]})",
      R"({"services":[{"serviceId":"1","antennaMode":3}]})",
      R"({"services":[{"serviceId":"1","colour":"red"}]})",
      R"({"services":[{"serviceId":"1","tags":{"SDTAG_NOPE":1}}]})",
      R"({"services":[{"serviceId":"1","tags":{"SDTAG_HIDDEN":1}}]})",
      R"({"services":[{"serviceId":"1","tags":{"SDTAG_LCN":70000}}]})",
      R"({"services":[{"serviceId":"1","tags":{"SDTAG_FAVORITE_ID":2.5}}]})",
      R"({"services":[{"serviceId":"1","tags":{"SDTAG_PROVIDER_ID":7}}]})",
      R"({"services":[{"serviceId":"1","tags":{"SDTAG_SERVICE_NAME":"😀"}}]})",
      R"({"services":[{"serviceId":"1","tags":{"SDTAG_SERVICE_NAME":"\udc00"}}]})",
      R"({"services":[{"serviceId":"1","tags":{"SDTAG_BOUQUET_ID":["x"]}}]})",
      R"({"services":[{"serviceId":"1","tags":{"SDTAG_SERVICE_ID":"1"}}]})",
      R"({"services":[{"serviceId":"1","tags":{"SDTAG_FAVORITE_ORDER_MAP":1}}]})",
      R"({"services":[{"serviceId":"1","tags":{"SDTAG_MULTILANG_SERVICE_NAME_LANG":"EN"}}]})",
  };
  QORSim_Reset();
  // The fixture is the database that every refused load must leave in place.
  ASSERT_EQ(0, QORSim_LoadServices(kFixture));
  const auto before = Everything();
  for (const char* json : bad) {
    SCOPED_TRACE(json ? json : "(null)");
    EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER, QORSim_LoadServices(json));
  }
  EXPECT_EQ(before, Everything());
}

// Accepted value forms: ids written as text up to 2^64-1 or as numbers such as 2^53, a vector
// mixing text and numbers, a negative integer, a non-ASCII name, and "comment" members at any
// level.
TEST_F(DatabaseTest, LoadServicesReadsEveryValueForm) {
  ASSERT_EQ(0, QORSim_LoadServices(R"({"comment":"two", "services":[
      {"serviceId":"18446744073709551615","antennaMode":1,"serviceMode":-1,"comment":"max",
       "tags":{"SDTAG_MULTILANG_SERVICE_NAME_LANG":"deu","SDTAG_BOUQUET_ID":["18446744073709551615",3],
               "SDTAG_FREQUENCY":-5,"SDTAG_SERVICE_NAME":"Zürich"}},
      {"serviceId":9007199254740992}]})"));
  // The service that names neither mode is listed under kAirDvb. The service with antennaMode 1
  // and serviceMode -1 is listed under cable.
  EXPECT_EQ((std::vector<uint64_t>{9007199254740992ull}), AllIds(kAirDvb));
  const auto cable = AllIds(QORM_STvMode{1, -1});
  ASSERT_EQ(1u, cable.size());
  EXPECT_EQ(18446744073709551615ull, cable[0]);

  Criteria c(QORM_HCriteriaHelper_Create());
  QORM_HCriteriaHelper_Add_WhereServiceId(c.get(), 18446744073709551615ull);
  Storage storage(QORM_IService_Create());
  Data sd(QORM_HServiceData_Create());
  ASSERT_EQ(0, QORM_IService_FindService(storage.get(), c.get(), sd.get()));
  int32_t lang = 0, frequency = 0;
  ASSERT_EQ(0, QORM_HServiceData_GetInt(sd.get(), tag::kMultilangLang, &lang));
  // The three-letter language code is packed one byte per letter. For "deu" that is 0x64<<16 |
  // 0x65<<8 | 0x75 = 6579573.
  EXPECT_EQ(('d' << 16) | ('e' << 8) | 'u', lang);
  ASSERT_EQ(0, QORM_HServiceData_GetInt(sd.get(), 4, &frequency));
  EXPECT_EQ(-5, frequency);
  EXPECT_EQ(u"Zürich", WideTag(sd.get(), tag::kServiceName));
  // The two vector elements were written as text and as a number, and both are read back as the
  // same integer type.
  EXPECT_EQ((std::vector<unsigned long long>{18446744073709551615ull, 3}),
            VectorTag(sd.get(), tag::kBouquetId));
}

}  // namespace
}  // namespace simtest
