// Helpers of the simulator's own tests (sim_*_test.cc): owned client
// objects, wide text, a small fixture line-up and a signal log.
#ifndef QOR_TESTS_SUPPORT_SIM_SUPPORT_H_
#define QOR_TESTS_SUPPORT_SIM_SUPPORT_H_

#include <gtest/gtest.h>
#include <qor_api.h>
#include <qor_sim.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace simtest {

// Client objects released with their family's destroy when they go.
template <typename T, QORM_EError (*Destroy)(T)>
struct Destroyer {
  void operator()(T object) const { EXPECT_EQ(0, Destroy(object)); }
};
template <typename T, QORM_EError (*Destroy)(T)>
using Owned = std::unique_ptr<std::remove_pointer_t<T>, Destroyer<T, Destroy>>;

using String = Owned<QORM_HString, QORM_HString_Destroy>;
using WString = Owned<QORM_HWString, QORM_HWString_Destroy>;
using Vector = Owned<QORM_HObjectVector, QORM_HObjectVector_Destroy>;
using Data = Owned<QORM_HServiceData, QORM_HServiceData_Destroy>;
using Criteria = Owned<QORM_HCriteriaHelper, QORM_HCriteriaHelper_Destroy>;
using Navigation = Owned<QORM_IServiceNavigation, QORM_IServiceNavigation_Destroy>;
using Storage = Owned<QORM_IService, QORM_IService_Destroy>;
using AV = Owned<QORM_IAVControl, QORM_IAVControl_Destroy>;
using Video = Owned<QORM_IVideoControl, QORM_IVideoControl_Destroy>;
using Lock = Owned<QORM_ILockControl, QORM_ILockControl_Destroy>;
using Source = Owned<QORM_ISourceControl, QORM_ISourceControl_Destroy>;
using Subscriber = Owned<QORM_ISignalSubscriber, QORM_ISignalSubscriber_Destroy>;

constexpr QORM_SPipeline kMain{1, 0};
constexpr QORM_SPipeline kPip{101, 0};
constexpr QORM_STvMode kAirDvb{0, 1};
constexpr QORM_STvMode kAirAny{0, -1};  // every broadcast standard
constexpr QORM_STvMode kAuto{-2, -2};   // whatever the TV is set to

// Tags by number, as the client interface takes them.
namespace tag {
constexpr uint32_t kChannelType = 1, kChannelNumber = 2, kDigital = 9, kServiceId = 12, kMajor = 13,
                   kMinor = 14, kServiceName = 16, kServiceType = 17, kEliminated = 25,
                   kHidden = 27, kScrambled = 29, kLcn = 42, kFavoriteId = 63, kFavoriteOrder = 64,
                   kBouquetId = 65, kProviderId = 68, kSatelliteId = 71, kMultilangLang = 86,
                   kMultilangName = 87, kShortName = 88, kImclOrder = 172;
}  // namespace tag

// Stored UCS-2 (high byte first) of basic-plane text, zero-terminated.
inline std::vector<uint16_t> Wide(const std::u16string& text) {
  std::vector<uint16_t> units;
  for (char16_t c : text) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c & 0xff)};
    uint16_t stored;
    std::memcpy(&stored, bytes, 2);
    units.push_back(stored);
  }
  units.push_back(0);
  return units;
}

inline std::u16string Narrow16(const uint16_t* units, uint32_t size) {
  std::u16string text;
  for (uint32_t k = 0; k < size; ++k) {
    uint8_t bytes[2];
    std::memcpy(bytes, &units[k], 2);
    text.push_back(static_cast<char16_t>(bytes[0] << 8 | bytes[1]));
  }
  return text;
}

inline std::u16string Text(QORM_HWString w) {
  const uint16_t* units = QORM_HWString_Get(w);
  return units ? Narrow16(units, QORM_HWString_Size(w)) : u"<null>";
}

// The wide-text value of a tag, or "<code>" when it cannot be read.
inline std::u16string WideTag(QORM_HServiceData sd, uint32_t t) {
  WString w(QORM_HWString_Create());
  QORM_EError code = QORM_HServiceData_GetWString(sd, t, w.get());
  if (code != 0) {
    std::string n = "<" + std::to_string(code) + ">";
    return std::u16string(n.begin(), n.end());
  }
  return Text(w.get());
}

// The values of a 64-bit vector tag; the client's array is freed. A failed
// read fails the test and gives no values.
inline std::vector<unsigned long long> VectorTag(QORM_HServiceData sd, uint32_t t) {
  unsigned long long* values = nullptr;
  uint32_t count = 0;
  EXPECT_EQ(0, QORM_HServiceData_GetULLongVector(sd, t, &values, &count));
  if (values == nullptr) return {};
  std::vector<unsigned long long> read(values, values + count);
  std::free(values);
  return read;
}

inline uint64_t IdOf(QORM_HServiceData sd) {
  uint64_t id = 0;
  EXPECT_EQ(0, QORM_HServiceData_GetServiceId(sd, &id));
  return id;
}

// The service ids of a filled vector; its elements are destroyed.
inline std::vector<uint64_t> TakeIds(QORM_HObjectVector vector) {
  std::vector<uint64_t> ids;
  const uint32_t size = QORM_HObjectVector_Size(vector);
  for (uint32_t k = 0; k < size; ++k) {
    auto sd = static_cast<QORM_HServiceData>(QORM_HObjectVector_Get(vector, k));
    ids.push_back(IdOf(sd));
    EXPECT_EQ(0, QORM_HServiceData_Destroy(sd));
  }
  return ids;
}

// A small line-up. Air DVB: 1-6 (6 analog, no signal), air ATSC: 7, 8;
// satellite: 2^60+1 (number 2), 2^60+2 (number 1); cable: 2^53+1.
constexpr uint64_t kSat1 = (1ull << 60) + 1;
constexpr uint64_t kSat2 = (1ull << 60) + 2;
constexpr uint64_t kCable1 = (1ull << 53) + 1;
inline const char* kFixture = R"({"services": [
  {"serviceId": "1", "tags": {"SDTAG_SERVICE_NAME": "Alpha", "SDTAG_CHANNEL_NUMBER": 1,
   "SDTAG_MAJOR": 1, "SDTAG_MINOR": 0, "SDTAG_SERVICE_TYPE": 25, "SDTAG_DIGITAL": true,
   "SDTAG_FAVORITE_ID": 1, "SDTAG_BOUQUET_ID": ["10"], "SDTAG_PROVIDER_ID": "7",
   "SDTAG_IMCL_ORDER": 3, "SDTAG_MULTILANG_SERVICE_NAME": "Alfa", "SDTAG_MULTILANG_SERVICE_NAME_LANG": "ita"}},
  {"serviceId": "2", "tags": {"SDTAG_SERVICE_NAME": "Bravo", "SDTAG_CHANNEL_NUMBER": 2,
   "SDTAG_MAJOR": 2, "SDTAG_MINOR": 0, "SDTAG_SERVICE_TYPE": 22, "SDTAG_DIGITAL": true,
   "SDTAG_SCRAMBLED": true, "SDTAG_FAVORITE_ID": 0, "SDTAG_BOUQUET_ID": ["10", "11"],
   "SDTAG_PROVIDER_ID": "7", "SDTAG_IMCL_ORDER": 1}},
  {"serviceId": "3", "tags": {"SDTAG_SERVICE_NAME": "Charlie", "SDTAG_CHANNEL_NUMBER": 3,
   "SDTAG_MAJOR": 3, "SDTAG_MINOR": 0, "SDTAG_SERVICE_TYPE": 2, "SDTAG_DIGITAL": true,
   "SDTAG_FAVORITE_ID": 2, "SDTAG_BOUQUET_ID": ["11"], "SDTAG_IMCL_ORDER": 2}},
  {"serviceId": "4", "tags": {"SDTAG_SERVICE_NAME": "Delta", "SDTAG_CHANNEL_NUMBER": 4,
   "SDTAG_MAJOR": 4, "SDTAG_MINOR": 0, "SDTAG_SERVICE_TYPE": 22, "SDTAG_DIGITAL": true,
   "SDTAG_HIDDEN": true}},
  {"serviceId": "5", "tags": {"SDTAG_SERVICE_NAME": "Echo", "SDTAG_CHANNEL_NUMBER": 5,
   "SDTAG_MAJOR": 5, "SDTAG_MINOR": 0, "SDTAG_SERVICE_TYPE": 12, "SDTAG_DIGITAL": true,
   "SDTAG_ELIMINATED": true, "SDTAG_PROVIDER_ID": "8"}},
  {"serviceId": "6", "noSignal": true, "tags": {"SDTAG_SERVICE_NAME": "Foxtrot",
   "SDTAG_CHANNEL_NUMBER": 6, "SDTAG_MAJOR": 6, "SDTAG_MINOR": 0, "SDTAG_SERVICE_TYPE": 1,
   "SDTAG_DIGITAL": false}},
  {"serviceId": "7", "serviceMode": 0, "tags": {"SDTAG_SERVICE_NAME": "Golf",
   "SDTAG_CHANNEL_NUMBER": 7, "SDTAG_MAJOR": 7, "SDTAG_MINOR": 1, "SDTAG_SERVICE_TYPE": 25,
   "SDTAG_DIGITAL": true}},
  {"serviceId": "8", "serviceMode": 0, "tags": {"SDTAG_SERVICE_NAME": "Hotel",
   "SDTAG_CHANNEL_NUMBER": 7, "SDTAG_MAJOR": 7, "SDTAG_MINOR": 2, "SDTAG_SERVICE_TYPE": 22,
   "SDTAG_DIGITAL": true}},
  {"serviceId": "1152921504606846977", "antennaMode": 2, "tags": {"SDTAG_SERVICE_NAME": "Índia",
   "SDTAG_CHANNEL_NUMBER": 2, "SDTAG_SERVICE_TYPE": 25, "SDTAG_DIGITAL": true,
   "SDTAG_SATELLITE_ID": 192, "SDTAG_BOUQUET_ID": ["12"]}},
  {"serviceId": "1152921504606846978", "antennaMode": 2, "tags": {"SDTAG_SERVICE_NAME": "Юлия",
   "SDTAG_CHANNEL_NUMBER": 1, "SDTAG_SERVICE_TYPE": 2, "SDTAG_DIGITAL": true,
   "SDTAG_SATELLITE_ID": 130}},
  {"serviceId": "9007199254740993", "antennaMode": 1, "tags": {"SDTAG_SERVICE_NAME": "Kilo",
   "SDTAG_CHANNEL_NUMBER": 1, "SDTAG_SERVICE_TYPE": 25, "SDTAG_DIGITAL": true}}
]})";

// Every test starts from a reset simulator with the fixture line-up.
// A signal no test subscribes to: emitting it waits for the queue ahead of it.
constexpr int32_t kDrainSignal = 9999;

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QORSim_Reset();
    // A reset keeps signals an earlier test's tunes queued; deliver them now,
    // before this test subscribes, or they arrive as this test's own.
    QORSim_EmitSignal(kDrainSignal, 0, 0, nullptr);
    ASSERT_EQ(0, QORSim_LoadServices(kFixture));
  }
  void TearDown() override { QORSim_Reset(); }
};

// Signals as a callback saw them.
struct Received {
  QORM_ESignal signal;
  QORM_SPipeline pipeline;
  bool has_payload;
  uint64_t payload;  // little-endian
};

class SignalLog {
 public:
  static void Callback(QORM_ESignal signal, QORM_SPipeline pipeline, void* payload, void* user) {
    auto* log = static_cast<SignalLog*>(user);
    uint64_t value = 0;
    if (payload != nullptr) {
      const auto* bytes = static_cast<const uint8_t*>(payload);
      for (int k = 7; k >= 0; --k) value = value << 8 | bytes[k];
    }
    std::lock_guard<std::mutex> lock(log->mutex_);
    log->received_.push_back(Received{signal, pipeline, payload != nullptr, value});
  }
  std::vector<Received> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(received_);
  }

 private:
  std::mutex mutex_;
  std::vector<Received> received_;  // guarded by mutex_
};

// Returns once every signal emitted before has been delivered: deliveries
// keep emission order.
inline void Flush() { QORSim_EmitSignal(kDrainSignal, 0, 0, nullptr); }

}  // namespace simtest

#endif  // QOR_TESTS_SUPPORT_SIM_SUPPORT_H_
