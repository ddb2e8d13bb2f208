// Argument extraction: every JSON kind against every target type, the nested
// records, and the decimal conversions of 64-bit values.
#include <gtest/gtest.h>
#include <picojson.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "qor/ArgsHelper.h"
#include "support/fake_runtime.h"

namespace extension {
namespace qor {
namespace {

using qortest::ParseJson;

// The message of the ArgNotFoundException `read` throws, or "no exception".
std::string FailureOf(const std::function<void()>& read) {
  // Only ArgNotFoundException is caught here. Any other exception type escapes and fails the test
  // on its own, instead of being turned into a message text that might happen to compare equal.
  try {
    read();
  } catch (const ArgNotFoundException& e) {
    return e.what();
  }
  // A fixed text rather than an empty one, so a read that wrongly succeeds shows up as a plain
  // mismatch against the expected message.
  return "no exception";
}

// One refused read: the JSON text of the arguments, a lambda that makes the read on a helper built
// over them, and the exact message the exception must carry. `description` only labels a failing
// case.
struct FailureCase {
  const char* description;
  const char* args;
  std::function<void(const ArgsHelper&)> read;
  const char* message;
};

TEST(ArgsHelperTest, RefusesMissingAndMistypedArguments) {
  // The table pins these rules. A null counts as present and so gives a type error, not a missing
  // one. 64-bit values must come as text, never as JSON numbers. One wrongly typed vector element
  // fails the whole vector under the vector's own key. A record lacking both keys names
  // antennaMode, its first key.
  const FailureCase cases[] = {
      {"missing int", R"({})",
       [](const ArgsHelper& a) { a.GetArg<int>("serviceNavigationHandle"); },
       "serviceNavigationHandle is required argument!"},
      {"null counts as present", R"({"h":null})", [](const ArgsHelper& a) { a.GetArg<int>("h"); },
       "h is unexpected type!"},
      {"int from text", R"({"h":"3"})", [](const ArgsHelper& a) { a.GetArg<int>("h"); },
       "h is unexpected type!"},
      {"bool from number", R"({"b":1})", [](const ArgsHelper& a) { a.GetArg<bool>("b"); },
       "b is unexpected type!"},
      {"missing bool", R"({"x":true})", [](const ArgsHelper& a) { a.GetArg<bool>("b"); },
       "b is required argument!"},
      {"double from bool", R"({"d":true})", [](const ArgsHelper& a) { a.GetArg<double>("d"); },
       "d is unexpected type!"},
      {"64-bit from number", R"({"serviceId":5})",
       [](const ArgsHelper& a) { a.GetArg<unsigned long long>("serviceId"); },
       "serviceId is unexpected type!"},
      {"text from number", R"({"s":5})", [](const ArgsHelper& a) { a.GetArg<std::string>("s"); },
       "s is unexpected type!"},
      {"text from null", R"({"s":null})", [](const ArgsHelper& a) { a.GetArg<std::string>("s"); },
       "s is unexpected type!"},
      {"vector from text", R"({"v":"1"})",
       [](const ArgsHelper& a) { a.GetArg<std::vector<unsigned long long>>("v"); },
       "v is unexpected type!"},
      {"vector with a number element", R"({"v":["1",2]})",
       [](const ArgsHelper& a) { a.GetArg<std::vector<unsigned long long>>("v"); },
       "v is unexpected type!"},
      {"vector with a null element", R"({"v":[null]})",
       [](const ArgsHelper& a) { a.GetArg<std::vector<unsigned long long>>("v"); },
       "v is unexpected type!"},
      {"missing vector", R"({})",
       [](const ArgsHelper& a) { a.GetArg<std::vector<unsigned long long>>("v"); },
       "v is required argument!"},
      {"tv mode lacking serviceMode", R"({"tvMode":{"antennaMode":1}})",
       [](const ArgsHelper& a) { a.GetArg<QORM_STvMode>("tvMode"); },
       "serviceMode is required in TvMode object!"},
      {"tv mode lacking both: first key first", R"({"tvMode":{}})",
       [](const ArgsHelper& a) { a.GetArg<QORM_STvMode>("tvMode"); },
       "antennaMode is required in TvMode object!"},
      {"tv mode with text antennaMode", R"({"tvMode":{"antennaMode":"1","serviceMode":1}})",
       [](const ArgsHelper& a) { a.GetArg<QORM_STvMode>("tvMode"); },
       "antennaMode is unexpected type!"},
      {"tv mode with null serviceMode", R"({"tvMode":{"antennaMode":1,"serviceMode":null}})",
       [](const ArgsHelper& a) { a.GetArg<QORM_STvMode>("tvMode"); },
       "serviceMode is unexpected type!"},
      {"tv mode that is a number", R"({"tvMode":3})",
       [](const ArgsHelper& a) { a.GetArg<QORM_STvMode>("tvMode"); }, "tvMode is unexpected type!"},
      {"missing tv mode", R"({})", [](const ArgsHelper& a) { a.GetArg<QORM_STvMode>("tvMode"); },
       "tvMode is required argument!"},
      {"pipeline lacking profileType", R"({"pipeline":{"screenId":0}})",
       [](const ArgsHelper& a) { a.GetArg<QORM_SPipeline>("pipeline"); },
       "profileType is required in Pipeline object!"},
      {"pipeline lacking screenId", R"({"pipeline":{"profileType":0}})",
       [](const ArgsHelper& a) { a.GetArg<QORM_SPipeline>("pipeline"); },
       "screenId is required in Pipeline object!"},
      {"pipeline with bool screenId", R"({"pipeline":{"profileType":0,"screenId":false}})",
       [](const ArgsHelper& a) { a.GetArg<QORM_SPipeline>("pipeline"); },
       "screenId is unexpected type!"},
      {"pipeline that is an array", R"({"pipeline":[0,0]})",
       [](const ArgsHelper& a) { a.GetArg<QORM_SPipeline>("pipeline"); },
       "pipeline is unexpected type!"},
      {"require on text", R"({"h":"1"})",
       [](const ArgsHelper& a) { a.RequireArgForTesting<double>("h"); }, "h is unexpected type!"},
      {"require on missing", R"({})",
       [](const ArgsHelper& a) { a.RequireArgForTesting<double>("h"); }, "h is required argument!"},
  };
  for (const FailureCase& c : cases) {
    // Each case gets its own parsed value and a fresh helper, so nothing read in one case can
    // affect the next.
    picojson::value args = ParseJson(c.args);
    ArgsHelper helper(args);
    // The lambda captures the helper by reference and runs inside FailureOf's try block, which is
    // where the throw is caught.
    EXPECT_EQ(FailureOf([&] { c.read(helper); }), c.message) << c.description;
  }
}

// When the whole argument value is not a JSON object, every kind of lookup (plain, record or
// Require) reports the looked-up key as unexpected type rather than as missing.
TEST(ArgsHelperTest, ArgumentValueThatIsNotAnObjectIsUnexpectedType) {
  for (const char* text : {"null", "3", "\"text\"", "[1,2]", "true"}) {
    picojson::value args = ParseJson(text);
    ArgsHelper helper(args);
    EXPECT_EQ(FailureOf([&] { helper.GetArg<int>("handle"); }), "handle is unexpected type!")
        << text;
    EXPECT_EQ(FailureOf([&] { helper.GetArg<QORM_SPipeline>("pipeline"); }),
              "pipeline is unexpected type!")
        << text;
    EXPECT_EQ(FailureOf([&] { helper.RequireArgForTesting<double>("callbackId"); }),
              "callbackId is unexpected type!")
        << text;
  }
}

// Int conversion truncates toward zero, so -0.5 gives 0 and -3.9 gives -3. Values outside int's
// range clamp to INT_MIN or INT_MAX instead of wrapping.
TEST(ArgsHelperTest, IntTruncatesTowardZero) {
  const struct {
    const char* number;
    int expected;
  } cases[] = {
      {"3.9", 3},
      {"-0.5", 0},
      {"-3.9", -3},
      {"0", 0},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      // Beyond 32 bits the script never goes; such values saturate.
      {"1e12", INT_MAX},
      {"-1e12", INT_MIN},
  };
  for (const auto& c : cases) {
    // The number is pasted in as JSON text, so picojson does the parsing; "1e12" arrives as the
    // double 1000000000000 before the helper clamps it.
    picojson::value args = ParseJson(std::string(R"({"h":)") + c.number + "}");
    EXPECT_EQ(ArgsHelper(args).GetArg<int>("h"), c.expected) << c.number;
  }
}

TEST(ArgsHelperTest, ReadsPlainValues) {
  picojson::value args = ParseJson(
      R"({"b":false,"t":true,"d":-2.25,"s":"héllo","e":"","id":"18446744073709551615",
          "callbackId":7})");
  // A copy taken before any read, compared at the end to show that neither successful reads nor a
  // refused read change the parsed arguments.
  const picojson::value before = args;
  ArgsHelper helper(args);
  EXPECT_FALSE(helper.GetArg<bool>("b"));
  EXPECT_TRUE(helper.GetArg<bool>("t"));
  EXPECT_EQ(helper.GetArg<double>("d"), -2.25);
  // Non-ASCII text comes back byte for byte as UTF-8, with no re-encoding.
  EXPECT_EQ(helper.GetArg<std::string>("s"), "héllo");
  // An empty string is a present, correctly typed text, not a missing argument.
  EXPECT_EQ(helper.GetArg<std::string>("e"), "");
  // The largest 64-bit value survives because it travels as decimal text. The same value sent as a
  // JSON number is refused, as the "64-bit from number" case shows.
  EXPECT_EQ(helper.GetArg<unsigned long long>("id"), ULLONG_MAX);
  // Require checks only presence and JSON kind, and a number satisfies double.
  EXPECT_NO_THROW(helper.RequireArgForTesting<double>("callbackId"));
  EXPECT_EQ(FailureOf([&] { helper.GetArg<int>("s"); }), "s is unexpected type!");
  // Neither reading nor a refusal changes the arguments.
  EXPECT_TRUE(args == before);
}

// Each element goes through the decimal conversion in array order. So "x" gives 0, " 7" skips its
// leading space and gives 7, and "-1" wraps to ULLONG_MAX, matching stream extraction.
TEST(ArgsHelperTest, ReadsVectorsInOrder) {
  const struct {
    const char* array;
    std::vector<unsigned long long> expected;
  } cases[] = {
      {"[]", {}},
      {R"(["1","2"])", {1, 2}},
      {R"(["2","1","x"," 7"])", {2, 1, 0, 7}},
      {R"(["18446744073709551615","-1"])", {ULLONG_MAX, ULLONG_MAX}},
  };
  for (const auto& c : cases) {
    picojson::value args = ParseJson(std::string(R"({"v":)") + c.array + "}");
    EXPECT_EQ(ArgsHelper(args).GetArg<std::vector<unsigned long long>>("v"), c.expected) << c.array;
  }
}

TEST(ArgsHelperTest, BuildsTvModes) {
  const struct {
    const char* object;
    int antenna;
    int service;
  } cases[] = {
      {R"({"antennaMode":-2,"serviceMode":1})", -2, 1},
      {R"({"antennaMode":-1.7,"serviceMode":3.2,"other":"ignored"})", -1, 3},
      {R"({"serviceMode":0,"antennaMode":5})", 5, 0},
  };
  for (const auto& c : cases) {
    picojson::value args = ParseJson(std::string(R"({"tvMode":)") + c.object + "}");
    QORM_STvMode mode = ArgsHelper(args).GetArg<QORM_STvMode>("tvMode");
    EXPECT_EQ(mode.antennaMode, c.antenna) << c.object;
    EXPECT_EQ(mode.serviceMode, c.service) << c.object;
  }
}

// Fields keep only the low bits of the truncated integer. screenId 65537 keeps 1 in 16 bits. -1
// becomes 65535 and 4294967295. profileType 4294967297, which is 2^32+1, keeps 1. 2.9 truncates to
// 2.
TEST(ArgsHelperTest, BuildsPipelinesFromTheLowBits) {
  const struct {
    const char* object;
    uint32_t profile;
    uint16_t screen;
  } cases[] = {
      {R"({"profileType":1,"screenId":65537})", 1, 1},
      {R"({"profileType":-1,"screenId":-1})", 4294967295u, 65535},
      {R"({"profileType":201,"screenId":2.9})", 201, 2},
      {R"({"profileType":4294967297,"screenId":0})", 1, 0},
      {R"({"profileType":101.5,"screenId":65535,"extra":null})", 101, 65535},
  };
  for (const auto& c : cases) {
    picojson::value args = ParseJson(std::string(R"({"pipeline":)") + c.object + "}");
    QORM_SPipeline pipeline = ArgsHelper(args).GetArg<QORM_SPipeline>("pipeline");
    EXPECT_EQ(pipeline.profileType, c.profile) << c.object;
    EXPECT_EQ(pipeline.screenId, c.screen) << c.object;
  }
}

// What standard stream extraction gives: the behaviour from_string keeps.
unsigned long long StreamExtract(const std::string& text) {
  // The reference is standard extraction: 0 when no digits can be read, ULLONG_MAX when the
  // magnitude is out of range, and a leading minus negating modulo 2^64.
  std::istringstream stream(text);
  unsigned long long value = 0;
  stream >> value;
  return value;
}

// Worked cases. "-5" is 2^64-5, which is ULLONG_MAX-4. "-18446744073709551615" negates to 1, while
// one more in magnitude overflows to ULLONG_MAX. "3.9" and "1e5" stop at the first non-digit.
// "0x10" reads only the 0. "- 5" gives 0 because a digit must follow the sign directly.
TEST(DecimalTextTest, FromStringFollowsStreamExtraction) {
  const struct {
    const char* text;
    unsigned long long expected;
  } cases[] = {
      {"18446744073709551615", ULLONG_MAX},
      {"  42", 42},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {" ", 0},
      {"\t\n\v\f\r 9", 9},
      {"+7", 7},
      {"-1", ULLONG_MAX},
      {"-5", ULLONG_MAX - 4},
      {"-0", 0},
      {"+", 0},
      {"-", 0},
      {"- 5", 0},
      {"0x10", 0},
      {"007", 7},
      {"1 2", 1},
      {"18446744073709551616", ULLONG_MAX},
      {"99999999999999999999999", ULLONG_MAX},
      {"-18446744073709551616", ULLONG_MAX},
      {"-18446744073709551615", 1},
      {"1844674407370955161", 1844674407370955161ULL},
      {"3.9", 3},
      {"1e5", 1},
  };
  for (const auto& c : cases) {
    // Both the function and the reference are checked against the same table value, so a wrong
    // table entry also shows up on the reference line.
    EXPECT_EQ(from_string<unsigned long long>(c.text), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(StreamExtract(c.text), c.expected) << "reference, \"" << c.text << '"';
  }
}

TEST(DecimalTextTest, FromStringMatchesStreamOnGeneratedTexts) {
  // A fixed seed makes the 20000 texts the same on every run, so a failing text can be reproduced.
  std::mt19937_64 random(20240611);
  // Digits, signs, whitespace and 'x' mix into sign, spacing and stop cases. '9' is listed twice,
  // so digits weigh more.
  const std::string alphabet = "0123456789 +-x\t9";
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    // Lengths run from 0 to 25 characters, so empty texts and digit runs past twenty characters,
    // which overflow, both occur.
    size_t length = random() % 26;
    for (size_t j = 0; j < length; ++j) text += alphabet[random() % alphabet.size()];
    // ASSERT stops at the first mismatch, so only one offending text is printed.
    ASSERT_EQ(from_string<unsigned long long>(text), StreamExtract(text)) << '"' << text << '"';
  }
}

TEST(DecimalTextTest, ToStringWritesPlainDigits) {
  const struct {
    unsigned long long value;
    const char* text;
  } cases[] = {
      {0, "0"}, {7, "7"}, {10, "10"}, {1000000, "1000000"}, {ULLONG_MAX, "18446744073709551615"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_string<unsigned long long>(c.value), c.text);

  std::mt19937_64 random(7);
  for (int i = 0; i < 10000; ++i) {
    // Shifting right by a random 0 to 63 bits spreads values over every magnitude. Raw 64-bit
    // values would nearly all have 19 or 20 digits.
    unsigned long long value = random() >> (random() % 64);
    std::ostringstream reference;
    reference << value;
    ASSERT_EQ(to_string<unsigned long long>(value), reference.str());
    // A round trip through text must give the value back, tying to_string and from_string
    // together.
    ASSERT_EQ(from_string<unsigned long long>(to_string<unsigned long long>(value)), value);
  }
}

}  // namespace
}  // namespace qor
}  // namespace extension
