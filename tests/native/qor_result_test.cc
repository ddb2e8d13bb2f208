// QORResult: the message table, the error object and the name lookup.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <picojson.h>
#include <qor_api.h>

#include <atomic>
#include <string>

#include "qor/qor_common.h"

namespace {
// When set, the name lookup answers NULL, as a faulty client library might.
std::atomic<bool> g_null_names{false};
// Name lookups made through the function below.
std::atomic<int> g_name_lookups{0};
}  // namespace

// Stands in front of the client library's function for this test binary only
// (the product's objects are linked in statically, so they call this one).
extern "C" const char* QORM_EError_ToString(QORM_EError code) {
  ++g_name_lookups;
  if (g_null_names) return nullptr;
  using Fn = const char* (*)(QORM_EError);
  static Fn real = [] {
    void* found = dlsym(RTLD_NEXT, "QORM_EError_ToString");
    // The linker may have left the client library out, as only this function
    // of it is called here.
    if (found == nullptr) {
      void* library = dlopen("libqor-api.so", RTLD_NOW);
      if (library != nullptr) found = dlsym(library, "QORM_EError_ToString");
    }
    return reinterpret_cast<Fn>(found);
  }();
  return real != nullptr ? real(code) : nullptr;
}

namespace extension {
namespace qor {
namespace {

const picojson::object& ErrorObject(const QORResult& result, picojson::value& holder) {
  holder = result.ToJSON();
  EXPECT_TRUE(holder.is<picojson::object>());
  return holder.get<picojson::object>();
}

TEST(QORResultTest, MessageTable) {
  const struct {
    QORM_EError code;
    const char* message;
  } cases[] = {
      {0, "Call success"},
      {-1, "Operation not permitted - check caller privileges"},
      {-12, "System out of memory"},
      {-22, "Invalid or missing parameter or type mismatch"},
      {-61, "Requested data not available"},
      {-1073741822, "Operation not supported"},
      {-51314688,
       "API executed, but failed on QOR process side - possibly wrong QOR state at API call time"},
      {-51314687, "Connection with QOR process failed"},
      {5, "Unknown error occurred..."},
      {-120, "Unknown error occurred..."},
      {-2, "Unknown error occurred..."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QORResult::GetErrorMessage(c.code), c.message) << c.code;
    QORResult result(c.code);
    EXPECT_EQ(result.code(), c.code);
    EXPECT_EQ(result.message(), c.message) << c.code;
    EXPECT_EQ(result.IsSuccess(), c.code == 0) << c.code;
    EXPECT_EQ(result.IsError(), c.code != 0) << c.code;
  }
}

TEST(QORResultTest, ErrorObjectHasExactlyCodeNameAndMessage) {
  const struct {
    QORResult result;
    double code;
    const char* message;
  } cases[] = {
      {QORResult(), 0, "Call success"},
      {QORResult(-22), -22, "Invalid or missing parameter or type mismatch"},
      {QORResult(-22, ""), -22, "MISSING_DESC"},
      {QORResult(-22, "pipeline is required argument!"), -22, "pipeline is required argument!"},
      {QORResult(static_cast<QORM_EError>(0xC0000002), "Device Type not supported"), -1073741822,
       "Device Type not supported"},
      {QORResult(static_cast<QORM_EError>(0xFCF10001)), -51314687,
       "Connection with QOR process failed"},
      {QORResult(5), 5, "Unknown error occurred..."},
  };
  for (const auto& c : cases) {
    picojson::value holder;
    const picojson::object& error = ErrorObject(c.result, holder);
    EXPECT_EQ(error.size(), 3u);
    ASSERT_TRUE(error.at("code").is<double>());
    EXPECT_EQ(error.at("code").get<double>(), c.code);
    ASSERT_TRUE(error.at("name").is<std::string>());
    const char* library_name = QORM_EError_ToString(c.result.code());
    ASSERT_NE(library_name, nullptr);
    EXPECT_EQ(error.at("name").get<std::string>(), library_name);
    EXPECT_EQ(error.at("name").get<std::string>().rfind("QORM_ERROR", 0), 0u);
    EXPECT_EQ(error.at("message").get<std::string>(), c.message);
  }
}

TEST(QORResultTest, CopiesKeepCodeNameAndMessage) {
  QORResult success;
  EXPECT_EQ(success.name(), QORM_EError_ToString(0));
  QORResult copy = QORResult(-61);
  QORResult assigned;
  assigned = copy;
  EXPECT_EQ(assigned.code(), -61);
  EXPECT_EQ(assigned.name(), QORM_EError_ToString(-61));
  EXPECT_EQ(assigned.message(), "Requested data not available");
  EXPECT_NE(success.name(), assigned.name());
}

TEST(QORResultTest, MissingNameFromTheLibraryIsReportedNotFatal) {
  QORResult made_default;
  QORResult made_code(-22);
  QORResult made_message(-1, "x");
  g_null_names = true;
  for (const QORResult* result : {&made_default, &made_code, &made_message}) {
    EXPECT_EQ(result->name(), "");
    picojson::value holder;
    EXPECT_EQ(ErrorObject(*result, holder).at("name").get<std::string>(), "MISSING_NAME");
  }
  g_null_names = false;
  EXPECT_EQ(made_code.message(), "Invalid or missing parameter or type mismatch");
}

// Nearly every call ends in a success: making, copying and testing one asks
// the client library nothing. The name is asked for when a reply needs it.
TEST(QORResultTest, NameIsLookedUpOnlyWhenRead) {
  g_name_lookups = 0;
  QORResult success;
  QORResult failure(-61);
  QORResult with_message(-22, "tag is required argument!");
  QORResult copy = success;
  EXPECT_TRUE(copy.IsSuccess());
  EXPECT_TRUE(failure.IsError());
  EXPECT_EQ(with_message.code(), -22);
  EXPECT_EQ(g_name_lookups, 0);

  picojson::value holder;
  std::string name = ErrorObject(failure, holder).at("name").get<std::string>();
  EXPECT_EQ(g_name_lookups, 1);
  EXPECT_EQ(name, QORM_EError_ToString(-61));
}

}  // namespace
}  // namespace qor
}  // namespace extension
