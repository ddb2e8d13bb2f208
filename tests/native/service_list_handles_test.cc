// A service list when the service data handles run out: the list takes a
// handle for every element or none, and what it cannot hand over goes back
// to the client library. Its own binary: it uses up the process-wide service
// data counter for good.
#include <gtest/gtest.h>
#include <picojson.h>
#include <qor_api.h>

#include <limits>
#include <string>

#include "qor/CriteriaHelper.h"
#include "qor/ServiceData.h"
#include "qor/ServiceNavigation.h"
#include "qor/handle_registry.h"
#include "support/fake_runtime.h"

namespace extension {
namespace qor {
namespace {

constexpr int kLast = std::numeric_limits<int>::max();

QORResult RunBuilt(const TaskBuilder& builder, const std::string& args) {
  return builder(qortest::ParseJson(args))();
}

int HandleOf(const QORResult& result) {
  EXPECT_TRUE(result.IsSuccess()) << result.message();
  return result.value.is<double>() ? static_cast<int>(result.value.get<double>()) : -1;
}

std::string ServicesText(int count) {
  std::string text = R"({"services": [)";
  for (int k = 1; k <= count; ++k) {
    if (k > 1) text += ",";
    text += R"({"serviceId": ")" + std::to_string(100 + k) +
            R"(", "antennaMode": 0, "serviceMode": 1, "tags": {"SDTAG_CHANNEL_NUMBER": )" +
            std::to_string(k) + "}}";
  }
  return text + "]}";
}

class ServiceListHandlesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qortest::sim::Reset();
    navigation_ = HandleOf(RunBuilt(ServiceNavigation::Module::CreateBuilder,
                                    R"({"pipeline":{"profileType":1,"screenId":0}})"));
    criteria_ = HandleOf(RunBuilt(CriteriaHelper::Module::CreateBuilder, "{}"));
  }
  void TearDown() override {
    ServiceData::Module::Dispose();
    CriteriaHelper::Module::Dispose();
    ServiceNavigation::Module::Dispose();
    for (const char* family : {"HServiceData", "HObjectVector", "HCriteriaHelper"}) {
      EXPECT_EQ(0, qortest::sim::LiveObjects(family)) << family;
    }
  }

  QORResult List(int services) {
    EXPECT_EQ(0, qortest::sim::LoadServices(ServicesText(services)));
    return RunBuilt(ServiceNavigation::GetServiceList,
                    "{\"serviceNavigationHandle\":" + std::to_string(navigation_) +
                        ",\"criteriaHelperHandle\":" + std::to_string(criteria_) +
                        R"(,"tvMode":{"antennaMode":0,"serviceMode":1},"serviceListType":2,)"
                        R"("includeDefaultCurrent":false})");
  }

  int navigation_ = 0;
  int criteria_ = 0;
};

TEST_F(ServiceListHandlesTest, ListsTakeEveryHandleOrNoneAndReleaseWhatTheyCannotKeep) {
  ServiceData::Module::Registry& registry = ServiceData::Module::registry();
  // An object made before the counter runs low stays usable throughout.
  int earlier = HandleOf(RunBuilt(ServiceData::Module::CreateBuilder, "{}"));
  registry.SkipHandlesForTesting(kLast - 1);  // two handles left
  const int64_t live = qortest::sim::LiveObjects("HServiceData");
  const int64_t vectors = qortest::sim::LiveObjects("HObjectVector");

  struct Step {
    int services;
    bool fits;
  };
  // Three do not fit into two handles; two take them exactly; after that
  // not even one fits, while an empty list needs none.
  const Step steps[] = {{3, false}, {2, true}, {1, false}, {0, true}};
  int64_t listed = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.services) + " services");
    const size_t registered = registry.size();
    QORResult result = List(step.services);
    if (step.fits) {
      ASSERT_TRUE(result.IsSuccess()) << result.message();
      ASSERT_TRUE(result.value.is<picojson::array>());
      const picojson::array& handles = result.value.get<picojson::array>();
      ASSERT_EQ(static_cast<size_t>(step.services), handles.size());
      for (int k = 0; k < step.services; ++k) {
        EXPECT_EQ(kLast - 1 + k, handles[k].get<double>());
        QORResult id = RunBuilt(ServiceData::ServiceDataGetServiceId,
                                "{\"serviceDataHandle\":" + std::to_string(kLast - 1 + k) + "}");
        EXPECT_EQ(std::to_string(101 + k),
                  id.value.is<std::string>() ? id.value.get<std::string>() : id.value.serialize());
      }
      listed += step.services;
    } else {
      EXPECT_EQ(QORM_ERROR_OUT_OF_MEMORY, result.code());
      EXPECT_EQ(kNoHandlesLeftMessage, result.message());
      EXPECT_EQ("{}", result.value.serialize());
    }
    EXPECT_EQ(registered + (step.fits ? step.services : 0), registry.size());
    // Every element the list could not hand over was released; the vector
    // always is.
    EXPECT_EQ(live + listed, qortest::sim::LiveObjects("HServiceData"));
    EXPECT_EQ(vectors, qortest::sim::LiveObjects("HObjectVector"));
  }

  // A create is refused the same way, its object released, nothing wrapped.
  QORResult created = RunBuilt(ServiceData::Module::CreateBuilder, "{}");
  EXPECT_EQ(QORM_ERROR_OUT_OF_MEMORY, created.code());
  EXPECT_EQ(live + listed, qortest::sim::LiveObjects("HServiceData"));
  for (int wrapped : {std::numeric_limits<int>::min(), 0}) {
    EXPECT_FALSE(ServiceData::Module::Lookup(wrapped)) << wrapped;
  }
  EXPECT_TRUE(ServiceData::Module::Lookup(earlier));
  EXPECT_EQ(0, RunBuilt(ServiceData::Module::DestroyBuilder,
                        "{\"serviceDataHandle\":" + std::to_string(kLast) + "}")
                   .code());
  EXPECT_EQ(live + listed - 1, qortest::sim::LiveObjects("HServiceData"));
}

}  // namespace
}  // namespace qor
}  // namespace extension
