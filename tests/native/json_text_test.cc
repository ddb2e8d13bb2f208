// Replies of the dispatch and the responses the library posts are written
// without the JSON library's serialiser; the text must still be exactly what
// that serialiser gives, for every byte of a string (keys included), every
// kind of number and any nesting.
#include "base/json_text.h"

#include <gtest/gtest.h>
#include <picojson.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace {

// picojson's own serialiser gives the reference text.
std::string Library(const picojson::value& value) { return value.serialize(); }

// AppendJsonText appends to the given string. Starting from empty leaves only the value's text.
std::string Written(const picojson::value& value) {
  std::string text;
  base::AppendJsonText(value, text);
  return text;
}

TEST(JsonTextTest, EveryByteInStringsAndKeys) {
  for (int byte = 0; byte < 256; ++byte) {
    // Each byte is tried alone and between neighbours that need escaping, as both key and value.
    // Both the value entry point and the object entry point are checked.
    const std::string alone(1, static_cast<char>(byte));
    const std::string inside = "a" + alone + "/\"\\z" + alone;
    for (const std::string& text : {alone, inside}) {
      picojson::object object;
      object[text] = picojson::value(text);
      const picojson::value value(object);
      ASSERT_EQ(Written(value), Library(value)) << "byte " << byte;
      ASSERT_EQ(base::JsonText(object), Library(value)) << "byte " << byte;
    }
  }
}

TEST(JsonTextTest, Numbers) {
  // Integers stay exact only up to 2^53. The list probes that boundary, both zeros, the int32 and
  // uint32 limits, fractions, large exponents and the double extremes, because number formatting
  // changes at these points.
  const double kTwoTo53 = 9007199254740992.0;
  const double numbers[] = {0.0,
                            -0.0,
                            1,
                            -1,
                            7,
                            42,
                            65535,
                            2147483647,
                            -2147483648.0,
                            4294967295.0,
                            -1073741822,
                            123456789012.0,
                            kTwoTo53 - 1,
                            -(kTwoTo53 - 1),
                            kTwoTo53,
                            -kTwoTo53,
                            kTwoTo53 + 2,
                            1e21,
                            -1e300,
                            0.5,
                            -0.5,
                            0.1,
                            1.5,
                            1e-7,
                            123.456,
                            std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::lowest()};
  for (double number : numbers) {
    const picojson::value value(number);
    EXPECT_EQ(Written(value), Library(value)) << number;
  }
}

TEST(JsonTextTest, ReplyShapes) {
  picojson::object error;
  error["code"] = picojson::value(-22.0);
  error["name"] = picojson::value("QORM_ERROR_INVALID_PARAMETER");
  error["message"] = picojson::value("tag is required argument!");
  picojson::array list;
  list.push_back(picojson::value(true));
  list.push_back(picojson::value(false));
  list.push_back(picojson::value());
  list.push_back(picojson::value(picojson::array()));
  list.push_back(picojson::value(picojson::object()));
  list.push_back(picojson::value(error));

  // Every kind of result is checked in a success reply, first without and then with a callbackId.
  const picojson::value results[] = {picojson::value(12.0),
                                     picojson::value("1.2"),
                                     picojson::value(true),
                                     picojson::value(),
                                     picojson::value(picojson::object()),
                                     picojson::value(picojson::array()),
                                     picojson::value(list)};
  for (const picojson::value& result : results) {
    picojson::object reply;
    reply["status"] = picojson::value("success");
    reply["result"] = result;
    EXPECT_EQ(base::JsonText(reply), Library(picojson::value(reply)));
    reply["callbackId"] = picojson::value(3.0);
    EXPECT_EQ(base::JsonText(reply), Library(picojson::value(reply)));
  }
  picojson::object failure;
  failure["status"] = picojson::value("error");
  failure["error"] = picojson::value(error);
  EXPECT_EQ(base::JsonText(failure), Library(picojson::value(failure)));
  // An empty object must be written as exactly "{}".
  EXPECT_EQ(base::JsonText(picojson::object()), "{}");
}

// Values of random shape, depth and content, from a fixed seed.
picojson::value RandomValue(std::mt19937& random, int depth) {
  // From depth 4 on, only kinds 0 to 4 (scalars and strings) are drawn, so containers appear only
  // at depths 0 to 3 and nesting ends by depth 4.
  std::uniform_int_distribution<int> kind(0, depth > 3 ? 4 : 6);
  switch (kind(random)) {
    case 0:
      return picojson::value();
    case 1:
      return picojson::value(random() % 2 == 0);
    case 2: {
      // The range ±2^54 goes past 2^53, so some drawn integers round when they become doubles.
      // Large whole numbers in both ranges get exercised.
      std::uniform_int_distribution<int64_t> integer(-(int64_t{1} << 54), int64_t{1} << 54);
      return picojson::value(static_cast<double>(integer(random)));
    }
    case 3: {
      std::uniform_real_distribution<double> real(-1e6, 1e6);
      return picojson::value(real(random));
    }
    case 4: {
      // Strings are 0 to 11 bytes long, each byte any of the 256 values.
      std::string text(random() % 12, ' ');
      for (char& c : text) c = static_cast<char>(random() % 256);
      return picojson::value(text);
    }
    case 5: {
      picojson::array array(random() % 5);
      for (picojson::value& element : array) element = RandomValue(random, depth + 1);
      return picojson::value(array);
    }
    default: {
      picojson::object object;
      // Keys are numbers 0 to 99 in text form. A repeated key overwrites the earlier entry, so an
      // object may hold fewer entries than were drawn.
      for (int i = random() % 5; i > 0; --i) {
        object[std::to_string(random() % 100)] = RandomValue(random, depth + 1);
      }
      return picojson::value(object);
    }
  }
}

TEST(JsonTextTest, RandomValues) {
  // The fixed seed makes every run draw the same values. ASSERT stops at the first mismatch, and
  // the index in the message names the value.
  std::mt19937 random(20261213);
  for (int i = 0; i < 5000; ++i) {
    const picojson::value value = RandomValue(random, 0);
    ASSERT_EQ(Written(value), Library(value)) << "value " << i;
  }
}

}  // namespace
