// The handle registry template, with a fake client library, and the nine
// module entry points built on it.
#include <gtest/gtest.h>
#include <picojson.h>
#include <qor_api.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qor/AVControl.h"
#include "qor/CriteriaHelper.h"
#include "qor/LockControl.h"
#include "qor/ServiceData.h"
#include "qor/ServiceNavigation.h"
#include "qor/ServiceStorage.h"
#include "qor/SignalSubscriber.h"
#include "qor/SourceControl.h"
#include "qor/VideoControl.h"
#include "qor/handle_registry.h"
#include "support/fake_runtime.h"

namespace extension {
namespace qor {
namespace {

// Stands for one client-library object: `serial` is the argument given to `Create`, and
// `destroyed` turns true only when `Destroy` returns 0.
struct FakeObject {
  int serial;
  bool destroyed = false;
};

// A client library whose create and destroy the test steers.
struct FakeLibrary {
  std::mutex mutex;
  // `push_back` on a deque leaves earlier elements where they are, so the pointers `Create` hands
  // to a registry stay valid as more objects are made.
  std::deque<FakeObject> objects;  // guarded by mutex; stable addresses
  // When true, `Create` returns nullptr and records no object.
  bool fail_create = false;
  // Returned by every `Destroy`; any nonzero value leaves the object counted as live.
  QORM_EError destroy_code = 0;
  // Every `Destroy` call is recorded, refused ones too, so a test can prove that no call was made
  // for an unknown handle.
  std::vector<int> destroy_calls;  // serials, guarded by mutex

  // Called from `SetUp`, so each `RegistryTest` starts with no objects, creates that succeed and
  // destroys that return 0.
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex);
    objects.clear();
    fail_create = false;
    destroy_code = 0;
    destroy_calls.clear();
  }
  // Counts objects whose destroy has not succeeded. Objects refused by the library and objects a
  // registry gave up on both stay in this count.
  int live() {
    std::lock_guard<std::mutex> lock(mutex);
    int count = 0;
    for (const FakeObject& object : objects) count += object.destroyed ? 0 : 1;
    return count;
  }
};
// Global because the traits below are static functions with no instance to carry the library.
FakeLibrary g_library;

// The traits `HandleRegistry` is instantiated with. The tags prefix its log lines (one test looks
// for "[FakeCreate] no handles left"). With `kEraseOnFailedDestroy` false, a handle whose destroy
// the library refuses stays registered.
struct FakeTraits {
  using Object = FakeObject*;
  static constexpr const char* kCreateTag = "[FakeCreate]";
  static constexpr const char* kDestroyTag = "[FakeDestroy]";
  static constexpr const char* kCreateFunction = "Fake_Create";
  static constexpr bool kEraseOnFailedDestroy = false;
  // A nullptr return is what the registry answers with `QORM_ERROR_INVALID_PARAMETER`, as the
  // failed-create test expects.
  static Object Create(int serial) {
    std::lock_guard<std::mutex> lock(g_library.mutex);
    if (g_library.fail_create) return nullptr;
    g_library.objects.push_back(FakeObject{serial});
    return &g_library.objects.back();
  }
  // The serial is recorded before the outcome is decided; the object is marked destroyed only for
  // code 0.
  static QORM_EError Destroy(Object object) {
    std::lock_guard<std::mutex> lock(g_library.mutex);
    g_library.destroy_calls.push_back(object->serial);
    if (g_library.destroy_code == 0) object->destroyed = true;
    return g_library.destroy_code;
  }
};

// Differs from `FakeTraits` only in the flag: a refused destroy still drops the handle.
struct EraseAlwaysTraits : FakeTraits {
  static constexpr bool kEraseOnFailedDestroy = true;
};

// Handles arrive as JSON numbers, which picojson keeps as double. Answering -1 for a non-number
// lets the test go on after recording the failure.
int HandleOf(const QORResult& result) {
  EXPECT_TRUE(result.IsSuccess()) << result.message();
  EXPECT_TRUE(result.value.is<double>());
  return result.value.is<double>() ? static_cast<int>(result.value.get<double>()) : -1;
}

// Failed and valueless results carry an empty object, not null, in `value`.
bool IsEmptyObject(const picojson::value& value) {
  return value.is<picojson::object>() && value.get<picojson::object>().empty();
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { g_library.Reset(); }
};

// Handles count on past destroyed and disposed ones: 1 and 2 are made, 2 is destroyed, 3 follows,
// and after `Dispose` the next is 4, not 1.
TEST_F(RegistryTest, HandlesStartAtOneAndAreNeverReused) {
  HandleRegistry<FakeTraits> registry;
  EXPECT_EQ(HandleOf(registry.Create(10)), 1);
  EXPECT_EQ(HandleOf(registry.Create(11)), 2);
  EXPECT_EQ(registry.Destroy(2).code(), 0);
  EXPECT_EQ(HandleOf(registry.Create(12)), 3);
  registry.Dispose();
  EXPECT_EQ(registry.size(), 0u);
  EXPECT_FALSE(registry.Lookup(1));
  EXPECT_FALSE(registry.Lookup(3));
  EXPECT_EQ(HandleOf(registry.Create(13)), 4);
  EXPECT_EQ(registry.Lookup(4).get()->serial, 13);

  // Registries count independently.
  HandleRegistry<FakeTraits> other;
  // A fresh registry starts its own count at 1. Handle 1 of the first registry was disposed, so
  // its lookup gives nullptr.
  EXPECT_EQ(HandleOf(other.Create(20)), 1);
  EXPECT_EQ(registry.Lookup(1).get(), nullptr);
  EXPECT_EQ(other.Lookup(1).get()->serial, 20);
  other.Dispose();
  registry.Dispose();
}

// A failed create uses up no handle: the next success after handle 1 is still 2.
TEST_F(RegistryTest, FailedCreateAnswersInvalidParameterAndKeepsTheCounter) {
  HandleRegistry<FakeTraits> registry;
  EXPECT_EQ(HandleOf(registry.Create(1)), 1);
  g_library.fail_create = true;
  QORResult failed = registry.Create(2);
  EXPECT_EQ(failed.code(), QORM_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(failed.message(), "Invalid or missing parameter or type mismatch");
  EXPECT_TRUE(IsEmptyObject(failed.value));
  EXPECT_EQ(registry.size(), 1u);
  g_library.fail_create = false;
  EXPECT_EQ(HandleOf(registry.Create(3)), 2);
  registry.Dispose();
}

// The constructor argument sets the first handle, so only `kLast - 1` and `kLast` exist.
// Destroying `kLast - 1` does not make it available again.
TEST_F(RegistryTest, UsedUpHandlesRefuseNewObjectsAndNeverWrap) {
  constexpr int kLast = std::numeric_limits<int>::max();
  HandleRegistry<FakeTraits> registry(kLast - 1);
  EXPECT_EQ(HandleOf(registry.Create(1)), kLast - 1);
  EXPECT_EQ(HandleOf(registry.Create(2)), kLast);
  EXPECT_EQ(registry.Destroy(kLast - 1).code(), 0);

  qortest::LogCapture log;
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    QORResult refused = registry.Create(3 + attempt);
    // Each refused create answers out-of-memory with `kNoHandlesLeftMessage`, and each attempt is
    // refused the same way.
    EXPECT_EQ(refused.code(), QORM_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(refused.message(), kNoHandlesLeftMessage);
    EXPECT_TRUE(IsEmptyObject(refused.value));
  }
  EXPECT_TRUE(log.Contains("[FakeCreate] no handles left", DLOG_ERROR));
  // The refused objects went back to the library; the live one is untouched.
  EXPECT_EQ(g_library.live(), 1);
  EXPECT_EQ(registry.size(), 1u);
  EXPECT_EQ(registry.Lookup(kLast).get()->serial, 2);
  // After `INT_MAX` the count does not wrap to the minimum, to 0 or to 1, so none of these handles
  // is registered.
  for (int wrapped : {std::numeric_limits<int>::min(), 0, 1})
    EXPECT_FALSE(registry.Lookup(wrapped));
  FakeObject foreign{9};
  // `Store` answers 0 when no handle is left and keeps nothing.
  EXPECT_EQ(registry.Store(&foreign), 0);
  EXPECT_EQ(registry.size(), 1u);
  registry.Dispose();
}

// Starting at `kLast - 2` leaves exactly three handles, so the test can probe the limit.
TEST_F(RegistryTest, StoringSeveralTakesAllOrNone) {
  constexpr int kLast = std::numeric_limits<int>::max();
  HandleRegistry<FakeTraits> registry(kLast - 2);
  FakeObject objects[4] = {{1}, {2}, {3}, {4}};
  FakeObject* pointers[4] = {&objects[0], &objects[1], &objects[2], &objects[3]};
  // Four objects need four handles: `StoreAll` returns 0 and stores none of them rather than
  // three.
  EXPECT_EQ(registry.StoreAll(pointers, 4), 0);  // three handles left
  EXPECT_EQ(registry.size(), 0u);
  EXPECT_EQ(registry.StoreAll(pointers, 0), 0);  // nothing asked, nothing taken
  // It returns the first handle used; the three objects take `kLast - 2`, `kLast - 1` and `kLast`
  // in order, so serial 3 lands on `kLast`.
  EXPECT_EQ(registry.StoreAll(pointers, 3), kLast - 2);
  EXPECT_EQ(registry.Lookup(kLast).get()->serial, 3);
  EXPECT_EQ(registry.StoreAll(pointers + 3, 1), 0);
  EXPECT_EQ(registry.size(), 3u);
  for (int handle : {kLast - 2, kLast - 1, kLast}) {
    EXPECT_EQ(registry.Destroy(handle).code(), 0);
  }
}

// Only a registered handle reaches the library. The handle that was just destroyed, 0, negatives
// and never-issued values all answer invalid-parameter, and only serial 1 shows up in
// `destroy_calls`.
TEST_F(RegistryTest, DestroyOfAnUnregisteredHandleCallsNothing) {
  HandleRegistry<FakeTraits> registry;
  int handle = HandleOf(registry.Create(1));
  QORResult first = registry.Destroy(handle);
  EXPECT_EQ(first.code(), 0);
  EXPECT_TRUE(IsEmptyObject(first.value));
  for (int unknown : {handle, 0, -1, 2, 1000}) {
    QORResult again = registry.Destroy(unknown);
    EXPECT_EQ(again.code(), QORM_ERROR_INVALID_PARAMETER) << unknown;
    EXPECT_TRUE(IsEmptyObject(again.value));
  }
  EXPECT_EQ(g_library.destroy_calls, std::vector<int>{1});
}

// The out-parameter tells whether the handle left the registry when the library refuses the
// destroy.
TEST_F(RegistryTest, RefusedDestroyKeepsOrDropsTheHandleByModule) {
  HandleRegistry<FakeTraits> keeping;
  HandleRegistry<EraseAlwaysTraits> erasing;
  int kept = HandleOf(keeping.Create(1));
  int erased = HandleOf(erasing.Create(2));
  g_library.destroy_code = QORM_ERROR_API_FAILED;

  bool left = true;
  EXPECT_EQ(keeping.Destroy(kept, &left).code(), QORM_ERROR_API_FAILED);
  EXPECT_FALSE(left);
  EXPECT_TRUE(keeping.Lookup(kept));
  EXPECT_EQ(erasing.Destroy(erased, &left).code(), QORM_ERROR_API_FAILED);
  EXPECT_TRUE(left);
  EXPECT_FALSE(erasing.Lookup(erased));

  g_library.destroy_code = 0;
  // A kept handle can be destroyed again once the library agrees. The erased handle is simply
  // unknown, and its object stays live, as `live() == 1` shows.
  EXPECT_EQ(keeping.Destroy(kept).code(), 0);  // a later destroy tries again
  EXPECT_EQ(erasing.Destroy(erased).code(), QORM_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(g_library.live(), 1);  // the one the erasing registry gave up
}

// Serials equal handles here because object i is made as handle i. The callback gets each object
// whose destroy is refused during `Dispose`: 1, 3, 4 and 5, since 2 was already destroyed.
TEST_F(RegistryTest, DisposeReleasesEverythingAndReportsRefusals) {
  HandleRegistry<FakeTraits> registry;
  for (int i = 1; i <= 5; ++i) HandleOf(registry.Create(i));
  registry.Destroy(2);
  g_library.destroy_code = -1;
  std::vector<int> refused;
  registry.Dispose([&](int handle, FakeObject* object) {
    EXPECT_EQ(object->serial, handle);
    refused.push_back(handle);
  });
  // Sorted because the test does not rely on the order in which `Dispose` walks its handles.
  std::sort(refused.begin(), refused.end());
  EXPECT_EQ(refused, (std::vector<int>{1, 3, 4, 5}));
  EXPECT_EQ(registry.size(), 0u);  // cleared whatever the library said
  g_library.destroy_code = 0;
  // `Dispose` clears entries but not the counter, so the next handle is 6.
  EXPECT_EQ(HandleOf(registry.Create(6)), 6);
  registry.Dispose();
  EXPECT_EQ(registry.size(), 0u);
}

// A `Ref` from `Lookup` pins its object, so a `Destroy` on another thread blocks until every pin
// is gone.
TEST_F(RegistryTest, DestroyWaitsWhileATaskHoldsTheObject) {
  HandleRegistry<FakeTraits> registry;
  int handle = HandleOf(registry.Create(1));
  HandleRegistry<FakeTraits>::Ref in_use = registry.Lookup(handle);
  ASSERT_TRUE(in_use);

  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    EXPECT_EQ(registry.Destroy(handle).code(), 0);
    destroyed = true;
  });
  // The checks here rest on timing: 100 ms gives the destroyer time to run if it were not blocked.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(destroyed);
  EXPECT_FALSE(in_use.get()->destroyed);  // still usable by the task
  // Moving the pin keeps it.
  HandleRegistry<FakeTraits>::Ref moved = std::move(in_use);
  // A moved-from `Ref` is empty, and the pin passes to `moved` rather than being released.
  EXPECT_FALSE(in_use);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(destroyed);
  // Assigning an empty `Ref` drops the pin, which lets the blocked `Destroy` finish.
  moved = HandleRegistry<FakeTraits>::Ref();  // the task ends
  destroyer.join();
  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(registry.Lookup(handle));
}

// `Dispose` waits on a pinned object in the same way, and destroys both objects once the pin is
// dropped.
TEST_F(RegistryTest, DisposeWaitsForPinnedObjects) {
  HandleRegistry<FakeTraits> registry;
  HandleOf(registry.Create(1));
  HandleOf(registry.Create(2));
  auto pin = registry.Lookup(2);
  std::atomic<bool> disposed{false};
  std::thread disposer([&] {
    registry.Dispose();
    disposed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(disposed);
  EXPECT_FALSE(pin.get()->destroyed);
  pin = HandleRegistry<FakeTraits>::Ref();
  disposer.join();
  EXPECT_EQ(g_library.live(), 0);
}

// The modules' entry points over the simulated client library.
struct Module {
  const char* name;
  // Each builder takes parsed JSON arguments and returns a task that `RunBuilt` runs at once.
  TaskBuilder create;
  TaskBuilder destroy;
  // JSON key under which the destroy builder reads the handle.
  const char* handle_argument;
  // Wraps the module's `Lookup`, so all nine modules can be checked through one signature.
  std::function<bool(int)> registered;
  void (*dispose)();
  // Object family whose live count the simulated library reports.
  const char* family;
};

// Create arguments shared by every module.
const char kPipeline[] = R"({"pipeline":{"profileType":0,"screenId":0}})";

// SignalSubscriber supplies `SignalSubscriberDestroy` in place of a `Module::DestroyBuilder`.
std::vector<Module> Modules() {
  return {
      {"AVControl", AVControl::Module::CreateBuilder, AVControl::Module::DestroyBuilder,
       "avControlHandle", [](int h) { return static_cast<bool>(AVControl::Module::Lookup(h)); },
       AVControl::Module::Dispose, "IAVControl"},
      {"CriteriaHelper", CriteriaHelper::Module::CreateBuilder,
       CriteriaHelper::Module::DestroyBuilder, "criteriaHelperHandle",
       [](int h) { return static_cast<bool>(CriteriaHelper::Module::Lookup(h)); },
       CriteriaHelper::Module::Dispose, "HCriteriaHelper"},
      {"LockControl", LockControl::Module::CreateBuilder, LockControl::Module::DestroyBuilder,
       "lockControlHandle", [](int h) { return static_cast<bool>(LockControl::Module::Lookup(h)); },
       LockControl::Module::Dispose, "ILockControl"},
      {"ServiceData", ServiceData::Module::CreateBuilder, ServiceData::Module::DestroyBuilder,
       "serviceDataHandle", [](int h) { return static_cast<bool>(ServiceData::Module::Lookup(h)); },
       ServiceData::Module::Dispose, "HServiceData"},
      {"ServiceNavigation", ServiceNavigation::Module::CreateBuilder,
       ServiceNavigation::Module::DestroyBuilder, "serviceNavigationHandle",
       [](int h) { return static_cast<bool>(ServiceNavigation::Module::Lookup(h)); },
       ServiceNavigation::Module::Dispose, "IServiceNavigation"},
      {"ServiceStorage", ServiceStorage::Module::CreateBuilder,
       ServiceStorage::Module::DestroyBuilder, "serviceStorageHandle",
       [](int h) { return static_cast<bool>(ServiceStorage::Module::Lookup(h)); },
       ServiceStorage::Module::Dispose, "IService"},
      {"SignalSubscriber", SignalSubscriber::Module::CreateBuilder,
       SignalSubscriber::SignalSubscriberDestroy, "subscriberHandle",
       [](int h) { return static_cast<bool>(SignalSubscriber::Module::Lookup(h)); },
       SignalSubscriber::Module::Dispose, "ISignalSubscriber"},
      {"SourceControl", SourceControl::Module::CreateBuilder, SourceControl::Module::DestroyBuilder,
       "sourceControlHandle",
       [](int h) { return static_cast<bool>(SourceControl::Module::Lookup(h)); },
       SourceControl::Module::Dispose, "ISourceControl"},
      {"VideoControl", VideoControl::Module::CreateBuilder, VideoControl::Module::DestroyBuilder,
       "videoControlHandle",
       [](int h) { return static_cast<bool>(VideoControl::Module::Lookup(h)); },
       VideoControl::Module::Dispose, "IVideoControl"},
  };
}

// Builds the task from parsed arguments and calls it immediately on this thread.
QORResult RunBuilt(const TaskBuilder& builder, const std::string& args) {
  return builder(qortest::ParseJson(args))();
}

TEST(ModuleRegistryTest, LookupsFollowCreateAndDestroy) {
  // Resets the simulated library so the live counts below start from zero.
  qortest::sim::Reset();
  for (const Module& module : Modules()) {
    SCOPED_TRACE(module.name);
    // Every module takes its pipeline; the ones that need none ignore it.
    int first = HandleOf(RunBuilt(module.create, kPipeline));
    int second = HandleOf(RunBuilt(module.create, kPipeline));
    EXPECT_EQ(second, first + 1);
    EXPECT_TRUE(module.registered(first));
    EXPECT_TRUE(module.registered(second));
    EXPECT_FALSE(module.registered(second + 1));
    EXPECT_EQ(qortest::sim::LiveObjects(module.family), 2);

    // Builds arguments such as {"avControlHandle":1}.
    std::string destroy_first =
        std::string("{\"") + module.handle_argument + "\":" + std::to_string(first) + "}";
    EXPECT_EQ(RunBuilt(module.destroy, destroy_first).code(), 0);
    EXPECT_FALSE(module.registered(first));
    EXPECT_TRUE(module.registered(second));
    // A second destroy of the same handle is refused and does not reach the library, so the live
    // count stays at 1.
    EXPECT_EQ(RunBuilt(module.destroy, destroy_first).code(), QORM_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(qortest::sim::LiveObjects(module.family), 1);
  }
  // Disposal comes in a separate loop, after every module has run, and each disposal must leave no
  // object of its family live.
  for (const Module& module : Modules()) {
    module.dispose();
    EXPECT_EQ(qortest::sim::LiveObjects(module.family), 0) << module.name;
  }
}

// `RegisterServiceDataForTesting` stores an object made directly by the library. Its handle comes
// from the same counter as `CreateBuilder`, so created, registered and next-created handles are
// consecutive.
TEST(ModuleRegistryTest, ServiceDataTakesForeignObjectsUnderTheSharedCounter) {
  qortest::sim::Reset();
  int created = HandleOf(RunBuilt(ServiceData::Module::CreateBuilder, "{}"));
  int registered = ServiceData::RegisterServiceDataForTesting(QORM_HServiceData_Create());
  EXPECT_EQ(registered, created + 1);
  EXPECT_TRUE(ServiceData::Module::Lookup(registered));
  EXPECT_EQ(HandleOf(RunBuilt(ServiceData::Module::CreateBuilder, "{}")), registered + 1);
  ServiceData::Module::Dispose();
  EXPECT_EQ(qortest::sim::LiveObjects("HServiceData"), 0);
}

}  // namespace
}  // namespace qor
}  // namespace extension
