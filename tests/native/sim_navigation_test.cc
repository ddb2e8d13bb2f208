// Navigation on a pipeline of the simulated TV service: lists by TV mode and
// list type, current, next, previous and optimum services, and tuning with
// its signals.
#include <gtest/gtest.h>
#include <picojson.h>

#include <string>
#include <vector>

#include "support/sim_support.h"

namespace simtest {
namespace {

// Every test uses one navigation object on the main pipeline and criteria filled with the defaults
// of mode 0, sort 0. Both are created again in each SetUp.
class NavigationTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    nav_.reset(QORM_IServiceNavigation_Create(kMain));
    all_.reset(QORM_HCriteriaHelper_Create());
    ASSERT_EQ(0, QORM_NavigationCriteria_GetDefaultCriteria(0, 0, all_.get()));
  }

  // The expected code lets a case assert a refusal. The ids are collected even then, so a refused
  // call can also be checked to return nothing.
  std::vector<uint64_t> List(QORM_STvMode mode, int32_t list_type, bool include_current = false,
                             QORM_EError expected = 0) {
    Vector out(QORM_HObjectVector_Create());
    EXPECT_EQ(expected, QORM_IServiceNavigation_GetServiceList(
                            nav_.get(), all_.get(), mode, list_type, include_current, out.get()));
    return TakeIds(out.get());
  }

  // The id an info call fills in, or the call's code as a negative number.
  template <typename Call>
  int64_t Info(Call call) {
    Data sd(QORM_HServiceData_Create());
    QORM_EError code = call(sd.get());
    // IdOf is read only when the call succeeded. Otherwise the error code itself is returned, so
    // one int64_t can be compared with either outcome.
    return code == 0 ? static_cast<int64_t>(IdOf(sd.get())) : code;
  }
  // Next and Previous always ask in kAirDvb. A null criteria argument means the default criteria
  // built in SetUp.
  int64_t Next(uint64_t reference, QORM_HCriteriaHelper c = nullptr) {
    return Info([&](QORM_HServiceData sd) {
      return QORM_IServiceNavigation_GetNextServiceInfo(nav_.get(), c ? c : all_.get(), kAirDvb,
                                                        reference, sd);
    });
  }
  int64_t Previous(uint64_t reference, QORM_HCriteriaHelper c = nullptr) {
    return Info([&](QORM_HServiceData sd) {
      return QORM_IServiceNavigation_GetPreviousServiceInfo(nav_.get(), c ? c : all_.get(), kAirDvb,
                                                            reference, sd);
    });
  }
  int64_t Current() {
    return Info([&](QORM_HServiceData sd) {
      return QORM_IServiceNavigation_GetCurrentServiceInfo(nav_.get(), all_.get(), kAuto, sd);
    });
  }
  int64_t Optimum() {
    return Info([&](QORM_HServiceData sd) {
      return QORM_IServiceNavigation_GetOptimumService(nav_.get(), all_.get(), kAuto, sd);
    });
  }
  // cache_only true only records the current service without tuning, so TuneTest sees no signals
  // for it.
  QORM_EError Set(uint64_t id, bool cache_only = false) {
    return QORM_IServiceNavigation_SetService(nav_.get(), id, 1, cache_only, nullptr);
  }
  // The state is parsed again on each call, and the member is read from the main pipeline "1/0".
  std::string PipelineState(const char* member) {
    picojson::value state;
    EXPECT_TRUE(picojson::parse(state, QORSim_State()).empty());
    return state.get("pipelines").get("1/0").get(member).serialize();
  }

  Navigation nav_;
  Criteria all_;
};

TEST_F(NavigationTest, ListsFollowTvModeAndListType) {
  struct Case {
    const char* what;
    QORM_STvMode mode;
    int32_t list_type;
    std::vector<uint64_t> ids;
  };
  const Case cases[] = {
      {"displayable leaves hidden services out", kAirDvb, 0, {1, 2, 3, 5, 6}},
      {"navigable also leaves eliminated services out", kAirDvb, 1, {1, 2, 3, 6}},
      {"with hidden lists every service", kAirDvb, 2, {1, 2, 3, 4, 5, 6}},
      {"auto is the TV's own mode", kAuto, 0, {1, 2, 3, 5, 6}},
      {"another broadcast standard", QORM_STvMode{0, 0}, 0, {7, 8}},
      {"satellite", QORM_STvMode{2, -2}, 0, {kSat2, kSat1}},
      {"cable", QORM_STvMode{1, 1}, 0, {kCable1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.ids, List(c.mode, c.list_type));
  }
  // List type 3, antenna mode -1 and service mode 53 are all refused for listing, even though
  // QORSim_SetState accepts service mode 53 as the TV's mode.
  EXPECT_TRUE(List(kAirDvb, 3, false, QORM_ERROR_INVALID_PARAMETER).empty());
  EXPECT_TRUE(List(QORM_STvMode{-1, 1}, 0, false, QORM_ERROR_INVALID_PARAMETER).empty());
  EXPECT_TRUE(List(QORM_STvMode{0, 53}, 0, false, QORM_ERROR_INVALID_PARAMETER).empty());
}

TEST_F(NavigationTest, TvModeIsAirDvbAndSettable) {
  QORM_STvMode mode{9, 9};
  ASSERT_EQ(0, QORM_IServiceNavigation_GetTvMode(nav_.get(), &mode));
  EXPECT_EQ(0, mode.antennaMode);
  EXPECT_EQ(1, mode.serviceMode);
  ASSERT_EQ(0, QORSim_SetState(R"({"tvMode":{"antennaMode":2}})"));
  ASSERT_EQ(0, QORM_IServiceNavigation_GetTvMode(nav_.get(), &mode));
  EXPECT_EQ(2, mode.antennaMode);
  EXPECT_EQ(1, mode.serviceMode);
  // kAuto follows the TV mode just set, so it now lists the satellite services.
  EXPECT_EQ((std::vector<uint64_t>{kSat2, kSat1}), List(kAuto, 0));
}

TEST_F(NavigationTest, IncludeCurrentAddsTheCurrentServiceOfTheTvMode) {
  ASSERT_EQ(0, Set(4, true));  // hidden
  EXPECT_EQ((std::vector<uint64_t>{1, 2, 3, 5, 6}), List(kAirDvb, 0, false));
  // The current service 4 is hidden, but with include_current it is added in its place in the
  // order, between 3 and 5.
  EXPECT_EQ((std::vector<uint64_t>{1, 2, 3, 4, 5, 6}), List(kAirDvb, 0, true));
  ASSERT_EQ(0, Set(kSat1, true));  // another antenna: not added to the air list
  EXPECT_EQ((std::vector<uint64_t>{1, 2, 3, 5, 6}), List(kAirDvb, 0, true));
}

// Next and previous walk the navigable list and wrap at its ends; 6 is followed by 1 and 1 is
// preceded by 6.
TEST_F(NavigationTest, NextAndPreviousWrapAroundTheNavigableList) {
  // Navigable, by number: 1, 2, 3, 6 (4 is hidden, 5 eliminated).
  EXPECT_EQ(2, Next(1));
  EXPECT_EQ(6, Next(3));
  EXPECT_EQ(1, Next(6));
  EXPECT_EQ(6, Previous(1));
  EXPECT_EQ(3, Previous(6));
  // A reference outside the list keeps its place in the list's order.
  EXPECT_EQ(6, Next(4));
  EXPECT_EQ(3, Previous(4));
  EXPECT_EQ(6, Next(5));
  // An unknown reference starts from the ends.
  EXPECT_EQ(1, Next(999));
  EXPECT_EQ(6, Previous(999));

  Criteria only3(QORM_HCriteriaHelper_Create());
  QORM_HCriteriaHelper_Add_WhereServiceId(only3.get(), 3);
  EXPECT_EQ(3, Next(3, only3.get()));  // alone: it follows itself
  EXPECT_EQ(3, Next(1, only3.get()));
  EXPECT_EQ(3, Previous(1, only3.get()));
  Criteria none(QORM_HCriteriaHelper_Create());
  QORM_HCriteriaHelper_Add_WhereServiceId(none.get(), 999);
  // When the criteria match no service, both directions answer NO_DATA instead of wrapping.
  EXPECT_EQ(QORM_ERROR_NO_DATA, Next(1, none.get()));
  EXPECT_EQ(QORM_ERROR_NO_DATA, Previous(999, none.get()));
}

TEST_F(NavigationTest, CurrentLumoAndOptimumServices) {
  EXPECT_EQ(QORM_ERROR_NO_DATA, Current());
  // With nothing current yet, the optimum is the first navigable service.
  EXPECT_EQ(1, Optimum());  // nothing watched yet: the first
  ASSERT_EQ(0, Set(3));
  EXPECT_EQ(3, Current());
  EXPECT_EQ(3, Optimum());
  // The pipeline state stores the current id as quoted decimal text.
  EXPECT_EQ("\"3\"", PipelineState("currentServiceId"));
  auto lumo = [&] {
    return Info([&](QORM_HServiceData sd) {
      return QORM_IServiceNavigation_GetCurrentLumoServiceInfo(nav_.get(), all_.get(), kAuto, sd);
    });
  };
  EXPECT_EQ(3, lumo());  // streams what is current unless told otherwise
  ASSERT_EQ(0, QORSim_SetState(R"({"pipelines":{"1/0":{"lumoServiceId":"2"}}})"));
  EXPECT_EQ(2, lumo());
  ASSERT_EQ(0, Set(4));  // hidden: not in the navigable list
  // The current service 4 is hidden and therefore not navigable, so the optimum falls back to the
  // first navigable service.
  EXPECT_EQ(1, Optimum());

  // Each pipeline has its own current service.
  Navigation pip(QORM_IServiceNavigation_Create(kPip));
  Data sd(QORM_HServiceData_Create());
  // The PiP pipeline has had nothing set, so it has no current service while main has one.
  EXPECT_EQ(QORM_ERROR_NO_DATA,
            QORM_IServiceNavigation_GetCurrentServiceInfo(pip.get(), all_.get(), kAuto, sd.get()));
}

TEST_F(NavigationTest, SetServiceRefusesWhatItCannotTune) {
  ASSERT_EQ(0, Set(2));
  // Service 999 is not in the line-up and is refused.
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER, Set(999));
  // The same id 3 is refused when the third argument is 4, while 1 and 2 are accepted in this
  // test.
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER,
            QORM_IServiceNavigation_SetService(nav_.get(), 3, 4, false, nullptr));
  // A handle to a string that is already destroyed is refused rather than read.
  QORM_HString dead = QORM_HString_Create();
  ASSERT_EQ(0, QORM_HString_Destroy(dead));
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER,
            QORM_IServiceNavigation_SetService(nav_.get(), 3, 1, false, dead));
  // None of the three refused calls changed the current service.
  EXPECT_EQ(2, Current());
  String app(QORM_HString_Create());
  // An empty but live string is accepted together with 2 as the third argument.
  ASSERT_EQ(0, QORM_HString_Set(app.get(), ""));
  EXPECT_EQ(0, QORM_IServiceNavigation_SetService(nav_.get(), 3, 2, false, app.get()));
  EXPECT_EQ(3, Current());
}

// SetUp subscribes to signals 59, 60 and 61 on the main pipeline. The tests show 59 when tuning
// starts, then 60 on success or 61 on lock failure, each carrying the service id.
class TuneTest : public NavigationTest {
 protected:
  void SetUp() override {
    NavigationTest::SetUp();
    subscriber_.reset(QORM_ISignalSubscriber_Create());
    for (QORM_ESignal s : {59u, 60u, 61u}) {
      ASSERT_EQ(0, QORM_ISignalSubscriber_Add_ReceivedSignal_Cb(subscriber_.get(), s, kMain,
                                                                &SignalLog::Callback, &log_));
    }
  }
  // The (signal, payload) pairs delivered since the last call.
  std::vector<std::pair<QORM_ESignal, uint64_t>> Signals() {
    // Flush runs before the log is taken, so the signals of every earlier call are included. Each
    // signal must carry a payload.
    Flush();
    std::vector<std::pair<QORM_ESignal, uint64_t>> out;
    for (const Received& r : log_.Take()) {
      EXPECT_TRUE(r.has_payload);
      out.emplace_back(r.signal, r.payload);
    }
    return out;
  }
  using Signals_ = std::vector<std::pair<QORM_ESignal, uint64_t>>;

  SignalLog log_;
  Subscriber subscriber_;
};

TEST_F(TuneTest, TuningEmitsStartThenSuccessOrLockFailure) {
  ASSERT_EQ(0, Set(kSat1));
  EXPECT_EQ((Signals_{{59, kSat1}, {60, kSat1}}), Signals());
  // A successful tune leaves sourceState at 1, and a lock failure leaves it at 2.
  EXPECT_EQ("1", PipelineState("sourceState"));
  ASSERT_EQ(0, Set(6));  // no signal
  EXPECT_EQ((Signals_{{59, 6}, {61, 6}}), Signals());
  EXPECT_EQ("2", PipelineState("sourceState"));
  EXPECT_EQ(6, Current());     // tuned, without picture
  ASSERT_EQ(0, Set(1, true));  // only the cache: no tuning
  EXPECT_TRUE(Signals().empty());
  EXPECT_EQ(1, Current());
  // A refused SetService sends no signal at all, not even the start signal 59.
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER, Set(999));
  EXPECT_TRUE(Signals().empty());

  // Another pipeline's tuning is not this pipeline's signal.
  Navigation pip(QORM_IServiceNavigation_Create(kPip));
  ASSERT_EQ(0, QORM_IServiceNavigation_SetService(pip.get(), 2, 1, false, nullptr));
  EXPECT_TRUE(Signals().empty());
}

TEST_F(TuneTest, SetNextAndPreviousTuneAndFillTheService) {
  // From 3, the next navigable service is 6, because 4 is hidden and 5 eliminated. Tuning 6 fails
  // to lock, so 61 follows 59.
  ASSERT_EQ(0, Set(3, true));
  Data sd(QORM_HServiceData_Create());
  ASSERT_EQ(0, QORM_IServiceNavigation_SetNextService(nav_.get(), all_.get(), sd.get()));
  EXPECT_EQ(6u, IdOf(sd.get()));
  EXPECT_EQ((Signals_{{59, 6}, {61, 6}}), Signals());
  ASSERT_EQ(0, QORM_IServiceNavigation_SetNextService(nav_.get(), all_.get(), sd.get()));
  // From 6 the list wraps to 1, which locks; the previous service of 1 is 6 again.
  EXPECT_EQ(1u, IdOf(sd.get()));  // wrapped
  ASSERT_EQ(0, QORM_IServiceNavigation_SetPreviousService(nav_.get(), all_.get(), sd.get()));
  EXPECT_EQ(6u, IdOf(sd.get()));
  EXPECT_EQ((Signals_{{59, 1}, {60, 1}, {59, 6}, {61, 6}}), Signals());
  EXPECT_EQ(6, Current());
  // The filled data holds the whole service, including its name.
  EXPECT_EQ(u"Foxtrot", WideTag(sd.get(), tag::kServiceName));

  Criteria none(QORM_HCriteriaHelper_Create());
  QORM_HCriteriaHelper_Add_WhereServiceId(none.get(), 999);
  EXPECT_EQ(QORM_ERROR_NO_DATA,
            QORM_IServiceNavigation_SetNextService(nav_.get(), none.get(), sd.get()));
  // When no service matches, SetNextService answers NO_DATA, sends no signal and keeps 6 as the
  // current service.
  EXPECT_TRUE(Signals().empty());
  EXPECT_EQ(6, Current());
}

// Six tunes give twelve signals in the order of the calls, each start immediately followed by its
// own success.
TEST_F(TuneTest, SignalsOfManyTunesKeepTheirOrder) {
  const uint64_t order[] = {1, 2, 3, 2, 1, 3};
  Signals_ expected;
  for (uint64_t id : order) {
    ASSERT_EQ(0, Set(id));
    expected.emplace_back(59, id);
    expected.emplace_back(60, id);
  }
  EXPECT_EQ(expected, Signals());
}

}  // namespace
}  // namespace simtest
