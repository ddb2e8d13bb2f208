// A module made from registry traits alone: its builders read the right
// arguments, its objects are reachable by handle, and the page teardown finds
// it without being told, in the order of the module names.
#include <gtest/gtest.h>
#include <picojson.h>
#include <qor_api.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "common/task_queue.h"
#include "qor/ArgsHelper.h"
#include "qor/handle_module.h"

namespace {

using extension::qor::ArgNotFoundException;
using extension::qor::HandleModule;
using extension::qor::ModuleTeardowns;
using extension::qor::QORResult;
using extension::qor::Task;

struct FakeObject {
  std::string module;
  uint32_t profile_type = 0;
};

// Objects live for the whole test program; `destroyed` lists every destroy
// by module name, in call order.
std::deque<FakeObject> g_objects;
std::vector<std::string> g_destroyed;

// Traits of a module whose create takes a pipeline (kName decides the
// module's name) and of one whose create takes nothing.
template <const char* kName>
struct PipelineTraits {
  using Object = FakeObject*;
  static constexpr const char* kModule = kName;
  static constexpr const char* kCreateTag = "[FakeCreate]";
  static constexpr const char* kDestroyTag = "[FakeDestroy]";
  static constexpr const char* kCreateFunction = "Fake_Create";
  static constexpr const char* kHandleArg = "fakeHandle";
  static constexpr bool kLogBuilders = true;
  static constexpr bool kEraseOnFailedDestroy = false;
  static Object Create(QORM_SPipeline pipeline) {
    g_objects.push_back(FakeObject{kName, pipeline.profileType});
    return &g_objects.back();
  }
  static QORM_EError Destroy(Object object) {
    g_destroyed.push_back(object->module);
    return 0;
  }
};

template <const char* kName>
struct PlainTraits : PipelineTraits<kName> {
  static FakeObject* Create() {
    g_objects.push_back(FakeObject{kName, 0});
    return &g_objects.back();
  }
};

constexpr char kZulu[] = "ZuluFake";
constexpr char kAlpha[] = "AlphaFake";
constexpr char kMike[] = "MikeFake";
constexpr char kLate[] = "LateFake";
using Zulu = HandleModule<PipelineTraits<kZulu>>;
using Alpha = HandleModule<PlainTraits<kAlpha>>;
using Mike = HandleModule<PlainTraits<kMike>>;
using Late = HandleModule<PlainTraits<kLate>>;

picojson::value Json(const std::string& text) {
  picojson::value value;
  std::string error = picojson::parse(value, text);
  EXPECT_TRUE(error.empty()) << error;
  return value;
}

QORResult RunBuilt(Task (*builder)(const picojson::value&), const std::string& args) {
  return builder(Json(args))();
}

int HandleOf(const QORResult& result) {
  EXPECT_TRUE(result.IsSuccess()) << result.message();
  return result.value.is<double>() ? static_cast<int>(result.value.get<double>()) : -1;
}

TEST(HandleModule, BuildersReadTheirArgumentsFromTheTraits) {
  int zulu =
      HandleOf(RunBuilt(Zulu::CreateBuilder, R"({"pipeline":{"profileType":7,"screenId":0}})"));
  int alpha = HandleOf(RunBuilt(Alpha::CreateBuilder, "{}"));
  ASSERT_TRUE(Zulu::Lookup(zulu));
  EXPECT_EQ(Zulu::Lookup(zulu).get()->profile_type, 7u);
  EXPECT_EQ(Alpha::Lookup(alpha).get()->module, kAlpha);
  // Each module has a registry of its own.
  EXPECT_FALSE(Alpha::Lookup(alpha + 1));

  EXPECT_THROW(Zulu::CreateBuilder(Json("{}")), ArgNotFoundException);
  EXPECT_THROW(Zulu::DestroyBuilder(Json(R"({"otherHandle":1})")), ArgNotFoundException);

  EXPECT_TRUE(
      RunBuilt(Zulu::DestroyBuilder, "{\"fakeHandle\":" + std::to_string(zulu) + "}").IsSuccess());
  EXPECT_FALSE(Zulu::Lookup(zulu));
  EXPECT_EQ(RunBuilt(Zulu::DestroyBuilder, "{\"fakeHandle\":" + std::to_string(zulu) + "}").code(),
            QORM_ERROR_INVALID_PARAMETER);
}

TEST(HandleModule, TeardownReachesEveryUsedModuleInNameOrder) {
  // Used in the opposite order of their names.
  HandleOf(RunBuilt(Zulu::CreateBuilder, R"({"pipeline":{"profileType":1,"screenId":0}})"));
  HandleOf(RunBuilt(Mike::CreateBuilder, "{}"));
  HandleOf(RunBuilt(Alpha::CreateBuilder, "{}"));
  g_destroyed.clear();

  ModuleTeardowns::RunAll();

  std::vector<std::string> fakes;
  for (const std::string& module : g_destroyed) {
    if (module.find("Fake") != std::string::npos) fakes.push_back(module);
  }
  // Alpha also still holds the object of the first test when run together.
  fakes.erase(std::unique(fakes.begin(), fakes.end()), fakes.end());
  EXPECT_EQ(fakes, (std::vector<std::string>{kAlpha, kMike, kZulu}));
  EXPECT_EQ(Alpha::registry().size(), 0u);
  EXPECT_EQ(Mike::registry().size(), 0u);
  EXPECT_EQ(Zulu::registry().size(), 0u);
}

// Set when exit destroys what was made between the worker and the registry,
// that is after the registry, had it been destroyed at all.
std::atomic<bool> g_exit_reached_marker{false};
struct ExitMarker {
  ~ExitMarker() { g_exit_reached_marker = true; }
};

// The process exits with a job still queued on the common worker; the job
// runs while exit destroys statics, and finds its registry as it left it.
// A registry made after the worker, destroyed at exit like a plain static,
// would be gone (emptied) by then.
[[noreturn]] void ExitWhileAJobStillUsesALateRegistry() {
  common::TaskQueue::GetInstance();  // the worker first, as when a page opened earlier
  static ExitMarker marker;
  int handle = HandleOf(RunBuilt(Late::CreateBuilder, "{}"));
  common::TaskQueue::GetInstance().Queue([handle] {
    while (!g_exit_reached_marker) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::_Exit(Late::registry().size() == 1 && Late::Lookup(handle) ? 0 : 3);
  });
  std::exit(1);
}

TEST(HandleModuleDeathTest, ARegistryOutlivesTheWorkerAtExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExitWhileAJobStillUsesALateRegistry(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
