// The payload of a signal as the page receives it: four views of one 8-byte
// value, serialised with the JSON library's key order and escapes.
#include <gtest/gtest.h>
#include <picojson.h>

#include <array>
#include <cstdint>
#include <string>

#include "qor/SignalSubscriber.h"

namespace {

using extension::qor::SignalSubscriber;

struct PayloadCase {
  const char* name;
  std::array<uint8_t, 8> bytes;
  // The whole serialised object: key order, every view and the escapes of "c".
  const char* serialised;
};

const PayloadCase kCases[] = {
    {"two_small_longs",
     {0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00},
     R"({"c":"\u0001\u0000\u0000\u0000\u0002\u0000\u0000\u0000","l":[1,2],"ll":"8589934593","s":[1,0,2,0]})"},
    {"all_bits_set",
     {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
     "{\"c\":\"\xff\xff\xff\xff\xff\xff\xff\xff\",\"l\":[-1,-1],"
     "\"ll\":\"18446744073709551615\",\"s\":[-1,-1,-1,-1]}"},
    {"all_zero",
     {0, 0, 0, 0, 0, 0, 0, 0},
     R"({"c":"\u0000\u0000\u0000\u0000\u0000\u0000\u0000\u0000","l":[0,0],"ll":"0","s":[0,0,0,0]})"},
    {"sign_bits",
     {0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80},
     "{\"c\":\"\\u0000\x80\\u0000\\u0000\\u0000\\u0000\\u0000\x80\",\"l\":[32768,-2147483648],"
     "\"ll\":\"9223372036854808576\",\"s\":[-32768,0,0,-32768]}"},
    {"printable_and_escaped",
     {'A', 'B', 0x7f, 0x1f, '\n', '"', '\\', ' '},
     R"({"c":"AB\u007f\u001f\n\"\\ ","l":[528433729,542908938],"ll":"2331776133944525377","s":[16961,8063,8714,8284]})"},
    {"address_order",
     {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01},
     "{\"c\":\"\\b\\u0007\\u0006\\u0005\\u0004\\u0003\\u0002\\u0001\",\"l\":[84281096,16909060],"
     "\"ll\":\"72623859790382856\",\"s\":[1800,1286,772,258]}"},
    {"high_bytes",
     {0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0xff},
     "{\"c\":\"\xf8\xf9\xfa\xfb\xfc\xfd\xfe\xff\",\"l\":[-67438088,-66052],"
     "\"ll\":\"18446460386757245432\",\"s\":[-1544,-1030,-516,-2]}"},
};

class PayloadConversion : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(PayloadConversion, SerialisesAllFourViews) {
  const PayloadCase& c = GetParam();
  picojson::value data = SignalSubscriber::ConvertSignalDataToJson(c.bytes.data());
  ASSERT_TRUE(data.is<picojson::object>());
  EXPECT_EQ(c.serialised, data.serialize());

  // The views as values: "ll" is text, "c" keeps every byte, zeros included.
  const picojson::object& views = data.get<picojson::object>();
  EXPECT_EQ(4u, views.size());
  ASSERT_TRUE(views.at("ll").is<std::string>());
  ASSERT_TRUE(views.at("c").is<std::string>());
  const std::string& chars = views.at("c").get<std::string>();
  ASSERT_EQ(8u, chars.size());
  EXPECT_EQ(0, chars.compare(0, 8, reinterpret_cast<const char*>(c.bytes.data()), 8));
  EXPECT_EQ(2u, views.at("l").get<picojson::array>().size());
  EXPECT_EQ(4u, views.at("s").get<picojson::array>().size());
}

INSTANTIATE_TEST_SUITE_P(BytePatterns, PayloadConversion, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PayloadCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(PayloadConversionTest, NullPayloadGivesEmptyObject) {
  picojson::value data = SignalSubscriber::ConvertSignalDataToJson(nullptr);
  ASSERT_TRUE(data.is<picojson::object>());
  EXPECT_EQ("{}", data.serialize());
}

TEST(PayloadConversionTest, ReadsOnlyEightBytesAtAnyAlignment) {
  // An unaligned payload inside a larger buffer: the bytes around it do not
  // leak into any view.
  uint8_t buffer[11] = {0xee, 0xee, 0xee, 1, 0, 0, 0, 2, 0, 0, 0};
  picojson::value data = SignalSubscriber::ConvertSignalDataToJson(buffer + 3);
  EXPECT_EQ(kCases[0].serialised, data.serialize());
}

}  // namespace
