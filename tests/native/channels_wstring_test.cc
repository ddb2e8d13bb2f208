// Wide text of the TV service (UTF-16, high byte first) to and from UTF-8.
#include <gtest/gtest.h>
#include <qor_api.h>
#include <qor_sim.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "qor/WString.h"

namespace {

using extension::qor::WString;

// Units whose memory bytes are exactly `bytes` (high byte first), as the
// client library hands them out.
std::vector<uint16_t> UnitsFromBytes(const std::vector<uint8_t>& bytes) {
  // Allocates one zero unit more than the bytes fill, so for an even byte count the units always
  // end in a zero unit even when a case's length would let a reader go further; for an odd count
  // the last unit is only half overwritten.
  std::vector<uint16_t> units(bytes.size() / 2 + 1, 0);
  // Copying raw bytes rather than building values keeps the memory order as given, so {0x00, 0x61}
  // lies in memory as 00 61 on any host, and on a little-endian host the unit read as a number has
  // its bytes swapped.
  std::memcpy(units.data(), bytes.data(), bytes.size());
  return units;
}

// The reverse of UnitsFromBytes: returns the first count units as they lie in memory, two bytes
// each, so comparisons state byte order rather than numbers that depend on the host.
std::vector<uint8_t> BytesOf(const uint16_t* units, size_t count) {
  std::vector<uint8_t> bytes(count * 2);
  std::memcpy(bytes.data(), units, bytes.size());
  return bytes;
}

// One conversion case: bytes is the memory image of the units, len is the unit count handed to the
// converter and may be smaller than the bytes hold, and utf8 is the expected result.
struct WideCase {
  const char* name;
  std::vector<uint8_t> bytes;
  size_t len;
  std::string utf8;
};

// Each case runs through both WCharToString and WCharToJson, which must give the same text; per
// the cases, reading stops at len or at the first zero unit, a valid pair becomes one code point,
// and every unpaired surrogate, including one whose partner lies past len, becomes one replacement
// character.
TEST(WStringToUtf8, ConvertsBigEndianUnits) {
  const std::vector<WideCase> cases = {
      {"ascii", {0x00, 0x61, 0x00, 0x62, 0x00, 0x63}, 3, "abc"},
      {"empty", {0x00, 0x61}, 0, ""},
      {"latin", {0x00, 0xE9}, 1, "\xC3\xA9"},
      {"three byte forms",
       {0x20, 0xAC, 0x65, 0xE5, 0xFF, 0xFD},
       3,
       "\xE2\x82\xAC\xE6\x97\xA5\xEF\xBF\xBD"},
      {"zero unit ends the text", {0x00, 0x61, 0x00, 0x00, 0x00, 0x62}, 3, "a"},
      {"length limits the read", {0x00, 0x61, 0x00, 0x62, 0x00, 0x63}, 2, "ab"},
      {"pair becomes one code point", {0xD8, 0x3D, 0xDE, 0x00}, 2, "\xF0\x9F\x98\x80"},
      {"first pair", {0xD8, 0x00, 0xDC, 0x00}, 2, "\xF0\x90\x80\x80"},
      {"last pair", {0xDB, 0xFF, 0xDF, 0xFF}, 2, "\xF4\x8F\xBF\xBF"},
      {"text around a pair",
       {0x00, 0x61, 0xD8, 0x3D, 0xDE, 0x00, 0x00, 0x62},
       4,
       "a\xF0\x9F\x98\x80"
       "b"},
      {"lone low surrogate",
       {0x00, 0x61, 0xDC, 0x00, 0x00, 0x62},
       3,
       "a\xEF\xBF\xBD"
       "b"},
      {"lone high surrogate",
       {0x00, 0x61, 0xD8, 0x3D, 0x00, 0x62},
       3,
       "a\xEF\xBF\xBD"
       "b"},
      {"high surrogate at the end", {0x00, 0x61, 0xD8, 0x3D}, 2, "a\xEF\xBF\xBD"},
      {"pair cut by the length", {0xD8, 0x3D, 0xDE, 0x00}, 1, "\xEF\xBF\xBD"},
      {"two high surrogates",
       {0xD8, 0x3D, 0xD8, 0x3D, 0xDE, 0x00},
       3,
       "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {"pair in the wrong order", {0xDE, 0x00, 0xD8, 0x3D}, 2, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"zero unit after a high surrogate", {0xD8, 0x3D, 0x00, 0x00, 0x00, 0x62}, 3, "\xEF\xBF\xBD"},
  };
  for (const WideCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> units = UnitsFromBytes(c.bytes);
    EXPECT_EQ(c.utf8, WString::WCharToString(units.data(), c.len));
    picojson::value json = WString::WCharToJson(units.data(), c.len);
    // ASSERT ends this case before get<std::string> runs on a value of another type.
    ASSERT_TRUE(json.is<std::string>());
    EXPECT_EQ(c.utf8, json.get<std::string>());
  }
}

// A null pointer yields empty text even with a nonzero length.
TEST(WStringToUtf8, NullTextIsEmpty) { EXPECT_EQ("", WString::WCharToString(nullptr, 4)); }

// Four threads each convert the same three units 500 times; interference between concurrent
// conversions would show as a wrong result.
TEST(WStringToUtf8, ConvertersAreNotShared) {
  // Every call opens its own converter, so threads may convert at once.
  const std::vector<uint16_t> units = UnitsFromBytes({0x00, 0x41, 0x00, 0xE9, 0x20, 0xAC});
  const std::string expected = "A\xC3\xA9\xE2\x82\xAC";
  std::vector<std::thread> threads;
  // One counter per thread, so no two threads write the same element and no lock is needed.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop variable changes before the thread reads it;
    // everything else is by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int k = 0; k < 500; ++k) {
        if (WString::WCharToString(units.data(), 3) != expected) ++mismatches[t];
      }
    });
  }
  // Joining before the comparison makes every thread's counter writes visible here.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(std::vector<int>(4, 0), mismatches);
}

// utf16 is the exact expected sequence of UTF-16 code units, so a pair counts as two.
struct Utf8Case {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

// Per these cases, an incomplete sequence at the very end is dropped without error and the text
// before it kept, while an embedded zero byte is converted rather than taken as the end.
TEST(Utf8ToUtf16, DecodesWellFormedText) {
  const std::vector<Utf8Case> cases = {
      {"empty", "", u""},
      {"ascii", "abc", u"abc"},
      {"two bytes", "\xC3\xA9", u"\u00E9"},
      {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
      {"last before surrogates", "\xED\x9F\xBF", u"\uD7FF"},
      {"first after surrogates", "\xEE\x80\x80", u"\uE000"},
      {"byte-order mark is a character", "\xEF\xBB\xBFx", u"\uFEFFx"},
      {"four bytes become a pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"embedded zero", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"cut two-byte sequence dropped", "ab\xC3", u"ab"},
      {"cut three-byte sequence dropped", "ab\xE2\x82", u"ab"},
      {"cut four-byte sequence dropped", "\xF0\x9F\x98", u""},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.utf16, WString::Utf8ToUtf16(c.utf8));
  }
}

// Each input must throw std::range_error with exactly this message; another exception type escapes
// the loop and fails the test, and no exception at all is reported by ADD_FAILURE. A cut sequence
// fails when text follows it, or when its bytes so far are already invalid.
TEST(Utf8ToUtf16, RefusesMalformedText) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"lone continuation", "a\x80"},
      {"overlong two bytes", "\xC0\xAF"},
      {"overlong two bytes C1", "\xC1\xBF"},
      {"overlong three bytes", "\xE0\x80\xAF"},
      {"overlong four bytes", "\xF0\x80\x80\xAF"},
      {"surrogate encoded", "\xED\xA0\x80"},
      {"low surrogate encoded", "\xED\xBF\xBF"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
      {"lead F5", "\xF5\x80\x80\x80"},
      {"lead FF", "\xFF"},
      {"bad continuation", "\xC3\x41"},
      {"bad third byte", "\xE2\x82\x41"},
      {"cut sequence inside the text", "\xC3z"},
      {"cut overlong prefix at the end", "\xE0\x80"},
      {"cut surrogate prefix at the end", "\xED\xA0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    try {
      WString::Utf8ToUtf16(c.second);
      ADD_FAILURE() << "no range error";
    } catch (const std::range_error& error) {
      EXPECT_STREQ("wstring_convert::from_bytes", error.what());
    }
  }
}

TEST(Utf16ToUcs2Be, StoresHighByteFirstWithTerminator) {
  // Three characters give four units because the last needs a pair; the fifth unit read is the
  // terminator.
  std::unique_ptr<uint16_t[]> units = WString::Utf16Ucs2BeArr(u"\u00E9\u20AC\U0001F600");
  EXPECT_EQ((std::vector<uint8_t>{0x00, 0xE9, 0x20, 0xAC, 0xD8, 0x3D, 0xDE, 0x00, 0x00, 0x00}),
            BytesOf(units.get(), 5));
  std::unique_ptr<uint16_t[]> empty = WString::Utf16Ucs2BeArr(u"");
  // Empty input still yields an array whose first unit is the terminator.
  EXPECT_EQ(0, empty[0]);
}

// WStringSet against the simulated client library.
class WStringSetTest : public ::testing::Test {
 protected:
  // Each test starts from a reset simulator and a fresh string object; ASSERT leaves the test at
  // once if creation fails.
  void SetUp() override {
    QORSim_Reset();
    object_ = QORM_HWString_Create();
    ASSERT_NE(nullptr, object_);
  }
  void TearDown() override {
    // Faults are cleared first so an injected failure cannot also hit the destroy call checked
    // next.
    QORSim_ClearFaults();
    EXPECT_EQ(0, QORM_HWString_Destroy(object_));
  }
  // The units the library last received, as it records them.
  static std::string LastUnits() {
    // The simulator records calls as JSON text; null means the call never happened.
    const char* text = QORSim_LastCall("QORM_HWString_Set");
    if (text == nullptr) return "not called";
    picojson::value call;
    std::string error = picojson::parse(call, std::string(text));
    // Any record that is not a two-element array comes back as readable text, so the comparison
    // fails with it shown; element 1 holds the units.
    if (!error.empty() || !call.is<picojson::array>() || call.get<picojson::array>().size() != 2) {
      return "unexpected record: " + std::string(text);
    }
    return call.get<picojson::array>()[1].serialize();
  }
  QORM_HWString object_ = nullptr;
};

TEST_F(WStringSetTest, NullObjectIsInvalid) {
  QORM_HWString none = nullptr;
  // A null handle is refused before the library is called at all.
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER, WString::WStringSet(none, "abc"));
  EXPECT_EQ(0u, QORSim_CallCount("QORM_HWString_Set"));
}

TEST_F(WStringSetTest, WritesUnitsTheLibraryReadsBack) {
  const std::string text = "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80";
  ASSERT_EQ(0, WString::WStringSet(object_, text));
  // The library receives one number per UTF-16 code unit, ten in all.
  EXPECT_EQ("[67,97,102,233,32,26085,26412,32,55357,56832]", LastUnits());
  ASSERT_EQ(10u, QORM_HWString_Size(object_));
  const uint16_t* units = QORM_HWString_Get(object_);
  ASSERT_NE(nullptr, units);
  // Reading back through the library shows the stored bytes high byte first, and converting all
  // ten units returns the original UTF-8.
  EXPECT_EQ((std::vector<uint8_t>{0x00, 0x43, 0x00, 0x61}), BytesOf(units, 2));
  EXPECT_EQ(text, WString::WCharToString(units, 10));
}

TEST_F(WStringSetTest, EmptyTextIsASingleZeroUnit) {
  // Empty text reaches the library as no units, yet Get still returns a buffer holding a zero
  // terminator.
  ASSERT_EQ(0, WString::WStringSet(object_, ""));
  EXPECT_EQ("[]", LastUnits());
  EXPECT_EQ(0u, QORM_HWString_Size(object_));
  ASSERT_NE(nullptr, QORM_HWString_Get(object_));
  EXPECT_EQ(0, QORM_HWString_Get(object_)[0]);
}

TEST_F(WStringSetTest, MalformedTextWritesNothing) {
  // Malformed UTF-8 fails in conversion and is reported as invalid parameter before the library is
  // touched.
  EXPECT_EQ(QORM_ERROR_INVALID_PARAMETER, WString::WStringSet(object_, "ok\xC0\xAF"));
  EXPECT_EQ(0u, QORSim_CallCount("QORM_HWString_Set"));
}

TEST_F(WStringSetTest, LibraryCodePassesThrough) {
  // The library's failure code is returned as is, not mapped to another code.
  QORSim_InjectFault("QORM_HWString_Set", QORM_ERROR_API_FAILED, 0, 1);
  EXPECT_EQ(QORM_ERROR_API_FAILED, WString::WStringSet(object_, "x"));
}

}  // namespace
