// The call execution core, white-box: a QORManager bound to a page of the
// fake runtime, driven with test-only task builders.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <picojson.h>
#include <qor_api.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/task_queue.h"
#include "qor/AVControl.h"
#include "qor/ArgsHelper.h"
#include "qor/CriteriaHelper.h"
#include "qor/LockControl.h"
#include "qor/ServiceData.h"
#include "qor/ServiceNavigation.h"
#include "qor/ServiceStorage.h"
#include "qor/SignalSubscriber.h"
#include "qor/SourceControl.h"
#include "qor/VideoControl.h"
#include "qor/qor_instance.h"
#include "qor/qor_manager.h"
#include "qor/qor_privilege.h"
#include "support/fake_runtime.h"
#include "xwalk/XW_Extension.h"

// Allocation failures on demand: a thread asks for its next few allocations
// to fail, as they would when the system runs out of memory.
// A thread may also refuse every allocation of its own code, the client
// library's excepted (see RECORDING_DESTROY).
namespace {
thread_local int t_failing_allocations = 0;
thread_local bool t_refusing_allocations = false;
}  // namespace

void* operator new(std::size_t size) {
  if (t_failing_allocations > 0 || t_refusing_allocations) {
    if (t_failing_allocations > 0) --t_failing_allocations;
    throw std::bad_alloc();
  }
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
// GCC 12 (32-bit ARM, optimised) pairs an allocation it inlined from the
// standard library with this free() and warns; the operator new above is the
// one every allocation of this program uses.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop

// Records the order in which the registries hand their objects back to the
// client library; every call is forwarded to the library unchanged, and may
// allocate even where the calling thread refuses allocations: the
// simulator's bookkeeping is not the library's.
namespace {
std::mutex g_destroy_mutex;
std::vector<std::string> g_destroyed;  // guarded by g_destroy_mutex

template <typename Fn>
Fn* Next(const char* name) {
  Fn* next = reinterpret_cast<Fn*>(dlsym(RTLD_NEXT, name));
  if (next == nullptr) abort();
  return next;
}
}  // namespace

#define RECORDING_DESTROY(Type, Family)                                      \
  extern "C" QORM_EError QORM_##Family##_Destroy(Type object) {              \
    const bool refusing = std::exchange(t_refusing_allocations, false);      \
    {                                                                        \
      std::lock_guard<std::mutex> lock(g_destroy_mutex);                     \
      g_destroyed.push_back(#Family);                                        \
    }                                                                        \
    static auto* next = Next<QORM_EError(Type)>("QORM_" #Family "_Destroy"); \
    QORM_EError code = next(object);                                         \
    t_refusing_allocations = refusing;                                       \
    return code;                                                             \
  }
RECORDING_DESTROY(QORM_IAVControl, IAVControl)
RECORDING_DESTROY(QORM_HCriteriaHelper, HCriteriaHelper)
RECORDING_DESTROY(QORM_ILockControl, ILockControl)
RECORDING_DESTROY(QORM_HServiceData, HServiceData)
RECORDING_DESTROY(QORM_IServiceNavigation, IServiceNavigation)
RECORDING_DESTROY(QORM_IService, IService)
RECORDING_DESTROY(QORM_ISignalSubscriber, ISignalSubscriber)
RECORDING_DESTROY(QORM_ISourceControl, ISourceControl)
RECORDING_DESTROY(QORM_IVideoControl, IVideoControl)

namespace extension {
namespace qor {
namespace {

const char kPrivilege[] = QOR_PRIVILEGE;
const char kHospitalityKey[] = "com.kelmiro/featureconf/hospitality_tv_supported";
const char kProductTypeKey[] = "com.kelmiro/featureconf/product_type_for_model_binding";

picojson::value ErrorReply(QORM_EError code, const std::string& message) {
  picojson::object error;
  error["code"] = picojson::value(static_cast<double>(code));
  error["name"] = picojson::value(QORM_EError_ToString(code));
  error["message"] = picojson::value(message);
  picojson::object reply;
  reply["status"] = picojson::value("error");
  reply["error"] = picojson::value(error);
  return picojson::value(reply);
}

// A posted answer: the reply with the call's "callbackId".
picojson::value WithCallbackId(const picojson::value& reply, double callback_id) {
  picojson::object answer = reply.get<picojson::object>();
  answer["callbackId"] = picojson::value(callback_id);
  return picojson::value(answer);
}

// A builder that counts its calls and answers `result`.
struct CountingBuilder {
  std::shared_ptr<std::atomic<int>> builds = std::make_shared<std::atomic<int>>(0);
  TaskBuilder Answering(QORResult result) const {
    auto counter = builds;
    return [counter, result](const picojson::value&) -> Task {
      ++*counter;
      return [result] { return result; };
    };
  }
};

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qortest::platform::SetPrivileges(kPrivilege);
    qortest::platform::ResetSystemInfo();
    qortest::sim::Reset();
    ASSERT_EQ(runtime_.Initialize(XW_Initialize), 0);
    page_ = runtime_.CreateInstance();
    instance_ =
        static_cast<QORInstance*>(static_cast<common::Instance*>(runtime_.instance_data(page_)));
    ASSERT_NE(instance_, nullptr);
    manager_.reset(new QORManager(instance_));
  }

  void TearDown() override {
    manager_.reset();
    qortest::platform::SetPrivileges(nullptr);
    qortest::platform::ResetSystemInfo();
  }

  // `out` is the reply as the runtime hands it over; a test may start it
  // with members that must not survive the call.
  picojson::value Sync(const std::string& args, const TaskBuilder& builder,
                       picojson::object out = {}) {
    manager_->ExecuteSync(qortest::ParseJson(args), out, builder);
    return picojson::value(out);
  }

  picojson::value Async(const std::string& args, const TaskBuilder& builder,
                        picojson::object out = {}) {
    manager_->ExecuteAsync(qortest::ParseJson(args), out, builder);
    return picojson::value(out);
  }

  std::vector<picojson::value> Posted() {
    std::vector<picojson::value> posted;
    for (const std::string& text : runtime_.TakeMessages(page_)) {
      posted.push_back(qortest::ParseJson(text));
    }
    return posted;
  }

  qortest::FakeRuntime runtime_;
  XW_Instance page_ = 0;
  QORInstance* instance_ = nullptr;
  std::unique_ptr<QORManager> manager_;
};

TEST_F(ManagerTest, DeviceCheckAcceptsOnlyAPlainTv) {
  const struct {
    bool hospitality_readable;
    bool hospitality;
    const char* product_type;  // nullptr: the read fails
    bool supported;
  } cases[] = {
      {true, false, "TV", true},       {false, false, "TV", true},
      {false, true, "TV", true},       {true, true, "TV", false},
      {true, false, nullptr, false},   {true, false, "", false},
      {true, false, "tv", false},      {true, false, "TV ", false},
      {true, false, "MONITOR", false}, {false, false, nullptr, false},
  };
  const picojson::value unsupported =
      ErrorReply(QORM_ERROR_NOT_SUPPORTED, "Device Type not supported");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("product ") + (c.product_type ? c.product_type : "(unreadable)") +
                 " hospitality " + (c.hospitality_readable ? "" : "unreadable ") +
                 (c.hospitality ? "true" : "false"));
    qortest::platform::SetSystemInfoBool(kHospitalityKey, c.hospitality_readable, c.hospitality);
    qortest::platform::SetSystemInfoString(kProductTypeKey, c.product_type);

    QORResult check = manager_->CheckDeviceSupported();
    EXPECT_EQ(check.IsSuccess(), c.supported);
    CountingBuilder builder;
    picojson::value sync = Sync("{}", builder.Answering(SuccessResult(picojson::value(1.0))));
    picojson::value async =
        Async(R"({"callbackId":1})", builder.Answering(SuccessResult(picojson::value(1.0))));
    if (c.supported) {
      EXPECT_EQ(sync, qortest::ParseJson(R"({"status":"success","result":1})"));
      EXPECT_EQ(async, qortest::ParseJson("{}"));
      EXPECT_EQ(*builder.builds, 2);
    } else {
      EXPECT_EQ(check.code(), QORM_ERROR_NOT_SUPPORTED);
      EXPECT_EQ(check.message(), "Device Type not supported");
      EXPECT_EQ(sync, unsupported);
      EXPECT_EQ(async, unsupported);
      EXPECT_EQ(*builder.builds, 0);
    }
  }
}

TEST_F(ManagerTest, PrivilegeIsRequiredOnBothPaths) {
  const struct {
    const char* granted;  // nullptr: the environment's list, which is unset
    bool allowed;
  } cases[] = {
      {"", false},
      {nullptr, false},
      {QOR_PRIVILEGE "X", false},
      {"http://tizen.org/privilege/tv.inputdevice", false},
      {"http://tizen.org/privilege/tv.inputdevice," QOR_PRIVILEGE, true},
  };
  unsetenv("QOR_APP_PRIVILEGES");
  const picojson::value denied =
      ErrorReply(QORM_ERROR_NOT_PERMITTED, "Operation not permitted - check caller privileges");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.granted ? c.granted : "(environment)");
    qortest::platform::SetPrivileges(c.granted);
    CountingBuilder builder;
    picojson::value sync = Sync("{}", builder.Answering(SuccessResult(picojson::value("x"))));
    picojson::value async =
        Async(R"({"callbackId":2})", builder.Answering(SuccessResult(picojson::value("x"))));
    if (c.allowed) {
      EXPECT_EQ(sync, qortest::ParseJson(R"({"status":"success","result":"x"})"));
      EXPECT_EQ(*builder.builds, 2);
    } else {
      EXPECT_EQ(sync, denied);
      EXPECT_EQ(async, denied);
      EXPECT_EQ(*builder.builds, 0);
    }
  }
  // The privilege is checked before the device.
  qortest::platform::SetPrivileges("");
  qortest::platform::SetSystemInfoString(kProductTypeKey, "MONITOR");
  EXPECT_EQ(Sync("{}", CountingBuilder().Answering(SuccessResult(picojson::value()))), denied);
  manager_->FinishQueueTasksForTesting();
  EXPECT_EQ(runtime_.message_count(page_), 1u);  // only the allowed async call answered
}

TEST_F(ManagerTest, SyncReplyCarriesTheTaskOutcome) {
  picojson::object value;
  value["a"] = qortest::ParseJson("[1,\"2\"]");
  const struct {
    const char* description;
    TaskBuilder builder;
    picojson::value expected;
  } cases[] = {
      {"number", CountingBuilder().Answering(SuccessResult(picojson::value(3.0))),
       qortest::ParseJson(R"({"status":"success","result":3})")},
      {"object", CountingBuilder().Answering(SuccessResult(picojson::value(value))),
       qortest::ParseJson(R"({"status":"success","result":{"a":[1,"2"]}})")},
      {"failure with the table's message", CountingBuilder().Answering(EmptyResult(-61)),
       ErrorReply(-61, "Requested data not available")},
      {"failure with an empty message", CountingBuilder().Answering(QORResult(-22, "")),
       ErrorReply(-22, "MISSING_DESC")},
      {"argument missing in the builder",
       [](const picojson::value&) -> Task {
         throw ArgNotFoundException("pipeline is required argument!");
       },
       ErrorReply(-22, "pipeline is required argument!")},
      {"argument refused in the task",
       [](const picojson::value&) -> Task {
         return []() -> QORResult { throw ArgNotFoundException("tag is unexpected type!"); };
       },
       ErrorReply(-22, "tag is unexpected type!")},
      {"real builder, bad argument", ServiceNavigation::Module::CreateBuilder,
       ErrorReply(-22, "pipeline is required argument!")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sync(R"({"x":1})", c.builder), c.expected) << c.description;
  }
}

TEST_F(ManagerTest, ArgumentsAreLoggedAtDebugLevel) {
  qortest::LogCapture log;
  Sync(R"({"b":[true],"a":1})", CountingBuilder().Answering(SuccessResult(picojson::value())));
  EXPECT_TRUE(log.Contains(R"(Entered ExecuteSync, Params: args[{"a":1,"b":[true]}])", 3));
  Async(R"({"callbackId":4})", CountingBuilder().Answering(SuccessResult(picojson::value())));
  EXPECT_TRUE(log.Contains(R"(Entered ExecuteAsync, Params: args[{"callbackId":4}])", 3));
}

TEST_F(ManagerTest, AsyncCallRefusedBeforeQueuingPostsNothing) {
  const struct {
    const char* args;
    const char* message;
    bool builds;
  } cases[] = {
      {R"({})", "callbackId is required argument!", false},
      {R"({"handle":1})", "callbackId is required argument!", false},
      {R"({"callbackId":"1"})", "callbackId is unexpected type!", false},
      {R"({"callbackId":null})", "callbackId is unexpected type!", false},
      {R"([1])", "callbackId is unexpected type!", false},
      {R"({"callbackId":1})", "handle is required argument!", true},
  };
  for (const auto& c : cases) {
    auto builds = std::make_shared<int>(0);
    TaskBuilder builder = [builds](const picojson::value& args) -> Task {
      ++*builds;
      int handle = ArgsHelper(args).GetArg<int>("handle");
      return [handle] { return SuccessResult(picojson::value(static_cast<double>(handle))); };
    };
    EXPECT_EQ(Async(c.args, builder), ErrorReply(-22, c.message)) << c.args;
    EXPECT_EQ(*builds, c.builds ? 1 : 0) << c.args;
  }
  manager_.reset();  // waits for anything queued
  EXPECT_EQ(runtime_.message_count(page_), 0u);
}

TEST_F(ManagerTest, AsyncResponsesArePostedWithTheirCallbackId) {
  CountingBuilder builder;
  EXPECT_EQ(Async(R"({"callbackId":7})", builder.Answering(SuccessResult(picojson::value("done")))),
            qortest::ParseJson("{}"));
  EXPECT_EQ(Async(R"({"callbackId":8.5})", builder.Answering(EmptyResult(-61))),
            qortest::ParseJson("{}"));
  EXPECT_EQ(Async(R"({"callbackId":0})",
                  [](const picojson::value&) -> Task {
                    return []() -> QORResult { throw std::runtime_error("boom"); };
                  }),
            qortest::ParseJson("{}"));
  ASSERT_TRUE(runtime_.WaitForMessages(page_, 3));
  std::vector<picojson::value> posted = Posted();
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[0],
            qortest::ParseJson(R"({"status":"success","result":"done","callbackId":7})"));
  picojson::object failure =
      ErrorReply(-61, "Requested data not available").get<picojson::object>();
  failure["callbackId"] = picojson::value(8.5);
  EXPECT_EQ(posted[1], picojson::value(failure));
  // A task that throws still answers, so the page is not left waiting.
  picojson::object thrown =
      ErrorReply(kUnexpectedFailureCode, kUnexpectedFailureMessage).get<picojson::object>();
  thrown["callbackId"] = picojson::value(0.0);
  EXPECT_EQ(posted[2], picojson::value(thrown));
}

TEST_F(ManagerTest, ClosingWaitsUntilEveryQueuedJobHasPosted) {
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  Async(R"({"callbackId":100})", [opened](const picojson::value&) -> Task {
    return [opened] {
      opened.wait();
      return SuccessResult(picojson::value("first"));
    };
  });
  const int kQueued = 20;
  for (int i = 1; i < kQueued; ++i) {
    Async("{\"callbackId\":" + std::to_string(100 + i) + "}",
          CountingBuilder().Answering(SuccessResult(picojson::value(static_cast<double>(i)))));
  }

  std::atomic<bool> closed{false};
  std::thread closer([&] {
    manager_.reset();
    closed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_FALSE(closed);
  EXPECT_EQ(runtime_.message_count(page_), 0u);
  gate.set_value();
  closer.join();
  // Every response was posted before the manager was gone.
  std::vector<picojson::value> posted = Posted();
  ASSERT_EQ(posted.size(), static_cast<size_t>(kQueued));
  for (int i = 0; i < kQueued; ++i) {
    EXPECT_EQ(posted[i].get("callbackId"), picojson::value(static_cast<double>(100 + i)));
  }
}

TEST_F(ManagerTest, FinishQueueTasksWaitsAndKeepsTheManagerUsable) {
  for (int i = 0; i < 3; ++i) {
    Async("{\"callbackId\":" + std::to_string(i) + "}", [](const picojson::value&) -> Task {
      return [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return SuccessResult(picojson::value());
      };
    });
  }
  manager_->FinishQueueTasksForTesting();
  EXPECT_EQ(runtime_.message_count(page_), 3u);
  Async(R"({"callbackId":3})", CountingBuilder().Answering(SuccessResult(picojson::value())));
  manager_->FinishQueueTasksForTesting();
  EXPECT_EQ(runtime_.message_count(page_), 4u);
}

// Every failure nobody planned for gets one answer, whichever path the call
// took and wherever it was thrown: the same exception in a sync call, in an
// async call's builder (answered at once) and in its task (answered later).
TEST_F(ManagerTest, UnexpectedExceptionsAreAnsweredAlikeOnBothPaths) {
  const picojson::value unexpected = ErrorReply(kUnexpectedFailureCode, kUnexpectedFailureMessage);
  const struct {
    const char* description;
    std::function<void()> raise;
    picojson::value expected;
  } cases[] = {
      {"allocation failure", [] { throw std::bad_alloc(); },
       ErrorReply(QORM_ERROR_OUT_OF_MEMORY, "System out of memory")},
      {"standard exception", [] { throw std::runtime_error("boom"); }, unexpected},
      {"logic error", [] { throw std::out_of_range("vector::at"); }, unexpected},
      {"not an exception class", [] { throw 42; }, unexpected},
  };
  double callback_id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    std::function<void()> raise = c.raise;
    TaskBuilder in_builder = [raise](const picojson::value&) -> Task {
      raise();
      return [] { return SuccessResult(picojson::value()); };
    };
    TaskBuilder in_task = [raise](const picojson::value&) -> Task {
      return [raise]() -> QORResult {
        raise();
        return SuccessResult(picojson::value());
      };
    };
    // A builder never sees the reply, but the reply may already hold
    // members when the call comes in: a failure answers the error alone.
    const picojson::object partial{{"partial", picojson::value(true)}};
    EXPECT_EQ(Sync("{}", in_builder, partial), c.expected);
    EXPECT_EQ(Sync("{}", in_task, partial), c.expected);
    const std::string args = "{\"callbackId\":" + std::to_string(++callback_id) + "}";
    EXPECT_EQ(Async(args, in_builder, partial), c.expected);
    EXPECT_EQ(Async(args, in_task), qortest::ParseJson("{}"));
    ASSERT_TRUE(runtime_.WaitForMessages(page_, 1));
    std::vector<picojson::value> posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    picojson::object answer = c.expected.get<picojson::object>();
    answer["callbackId"] = picojson::value(callback_id);
    EXPECT_EQ(posted[0], picojson::value(answer));
  }
}

// Closes the manager on another thread; false when the close has not
// returned after a generous while (the manager is then left to its thread,
// which never ends).
bool ClosesInTime(std::unique_ptr<QORManager> manager) {
  auto closed = std::make_shared<std::promise<void>>();
  std::future<void> done = closed->get_future();
  std::thread([manager = std::move(manager), closed]() mutable {
    manager.reset();
    closed->set_value();
  }).detach();
  return done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
}

// Runs `job` on the common worker and waits for it.
void OnWorker(std::function<void()> job) {
  auto ran = std::make_shared<std::promise<void>>();
  std::future<void> done = ran->get_future();
  common::TaskQueue::GetInstance().Queue([job, ran] {
    job();
    ran->set_value();
  });
  done.wait();
}

TEST_F(ManagerTest, CloseReturnsWhenAJobFailsWhileAnswering) {
  // The task succeeds; then the worker runs out of memory while the answer
  // is written, and again while the failure is written in its place.
  Async(R"({"callbackId":1})", [](const picojson::value&) -> Task {
    return [] {
      QORResult result = SuccessResult(picojson::value(1.0));
      t_failing_allocations = 2;
      return result;
    };
  });
  EXPECT_TRUE(ClosesInTime(std::move(manager_)));
  // The page hears of the failure all the same.
  std::vector<picojson::value> posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0],
            WithCallbackId(ErrorReply(QORM_ERROR_OUT_OF_MEMORY, "System out of memory"), 1));
  // The worker is left as it was, and takes the next page's jobs.
  OnWorker([] { t_failing_allocations = 0; });
  manager_.reset(new QORManager(instance_));
  Async(R"({"callbackId":2})", CountingBuilder().Answering(SuccessResult(picojson::value(2.0))));
  manager_->FinishQueueTasksForTesting();
  posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0], qortest::ParseJson(R"({"status":"success","result":2,"callbackId":2})"));
}

TEST_F(ManagerTest, CloseReturnsWhenTheQueueDropsJobsUnrun) {
  // A stopping queue refuses jobs: it destroys them without running either
  // step. Another keeps a job and drops it only later, while the page waits.
  std::vector<std::function<void()>> held;
  std::mutex held_mutex;
  manager_->SetJobQueueForTesting([&](std::function<void()> work, std::function<void()> post) {
    std::lock_guard<std::mutex> lock(held_mutex);
    if (held.empty()) {
      held.push_back(std::move(work));
      held.push_back(std::move(post));
    }
  });
  CountingBuilder builder;
  const char* const callback_ids[] = {"0", "2.5", "-7"};
  for (const char* id : callback_ids) {
    Async(std::string("{\"callbackId\":") + id + "}",
          builder.Answering(SuccessResult(picojson::value())));
  }
  EXPECT_EQ(*builder.builds, 3);
  std::thread dropper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<std::mutex> lock(held_mutex);
    held.clear();
  });
  EXPECT_TRUE(ClosesInTime(std::move(manager_)));
  dropper.join();
  // Each call was answered with an error once its job was gone: the two
  // refused at once first, the held one when it was dropped. The answer is
  // written without the JSON library, and reads as the library writes it.
  std::vector<std::string> posted = runtime_.TakeMessages(page_);
  ASSERT_EQ(posted.size(), 3u);
  const picojson::value dropped =
      ErrorReply(kUnexpectedFailureCode, "The call was dropped before it ran");
  const double order[] = {2.5, -7, 0};
  for (size_t i = 0; i < posted.size(); ++i) {
    EXPECT_EQ(posted[i], WithCallbackId(dropped, order[i]).serialize()) << i;
  }
}

TEST_F(ManagerTest, AsyncCallTheQueueRefusesByThrowingIsAnsweredOnceAtOnce) {
  manager_->SetJobQueueForTesting(
      [](std::function<void()>, std::function<void()>) { throw std::bad_alloc(); });
  CountingBuilder builder;
  EXPECT_EQ(Async(R"({"callbackId":5})", builder.Answering(SuccessResult(picojson::value()))),
            ErrorReply(QORM_ERROR_OUT_OF_MEMORY, "System out of memory"));
  EXPECT_EQ(*builder.builds, 1);
  manager_.reset();
  EXPECT_EQ(runtime_.message_count(page_), 0u);
}

TEST_F(ManagerTest, TeardownReleasesEveryRegistryInOrderAndAllocatesNothing) {
  const char* pipeline = R"({"pipeline":{"profileType":0,"screenId":0}})";
  const struct {
    TaskBuilder create;
    const char* args;
    const char* family;
  } modules[] = {
      {AVControl::Module::CreateBuilder, pipeline, "IAVControl"},
      {CriteriaHelper::Module::CreateBuilder, "{}", "HCriteriaHelper"},
      {LockControl::Module::CreateBuilder, pipeline, "ILockControl"},
      {ServiceData::Module::CreateBuilder, "{}", "HServiceData"},
      {ServiceNavigation::Module::CreateBuilder, pipeline, "IServiceNavigation"},
      {ServiceStorage::Module::CreateBuilder, "{}", "IService"},
      {SignalSubscriber::Module::CreateBuilder, "{}", "ISignalSubscriber"},
      {SourceControl::Module::CreateBuilder, pipeline, "ISourceControl"},
      {VideoControl::Module::CreateBuilder, pipeline, "IVideoControl"},
  };
  // Created in reverse so that the order seen can only come from the teardown.
  int subscriber = 0;
  for (int i = 8; i >= 0; --i) {
    picojson::value reply = Sync(modules[i].args, modules[i].create);
    ASSERT_EQ(qortest::ReplyStatus(reply.get<picojson::object>()), "success") << modules[i].family;
    EXPECT_EQ(qortest::sim::LiveObjects(modules[i].family), 1) << modules[i].family;
    if (i == 6) subscriber = static_cast<int>(reply.get("result").get<double>());
  }
  // The subscriber has a signal registration, and the library will refuse
  // to let it go: the teardown keeps its registration alive.
  picojson::value added =
      Sync("{\"subscriberHandle\":" + std::to_string(subscriber) +
               R"(,"signal":1,"pipeline":{"profileType":0,"screenId":0},"watchId":1})",
           [this](const picojson::value& args) {
             return SignalSubscriber::AddReceivedSignalCallback(args, manager_.get());
           });
  ASSERT_EQ(qortest::ReplyStatus(added.get<picojson::object>()), "success");
  qortest::sim::InjectFault("QORM_ISignalSubscriber_Destroy", QORM_ERROR_API_FAILED, 0, 1);
  {
    std::lock_guard<std::mutex> lock(g_destroy_mutex);
    g_destroyed.clear();
  }
  // The teardown runs in a destructor, where an allocation failure would end
  // the process: it makes none.
  t_refusing_allocations = true;
  manager_.reset();
  t_refusing_allocations = false;
  std::vector<std::string> expected;
  for (const auto& module : modules) {
    expected.push_back(module.family);
    const bool refused = std::string(module.family) == "ISignalSubscriber";
    EXPECT_EQ(qortest::sim::LiveObjects(module.family), refused ? 1 : 0) << module.family;
  }
  std::lock_guard<std::mutex> lock(g_destroy_mutex);
  EXPECT_EQ(g_destroyed, expected);
}

TEST_F(ManagerTest, SignalBecomesOneEventForThePage) {
  const uint8_t payload[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  QORM_SPipeline pipeline{0, 0};
  manager_->OnSignal(5, pipeline, const_cast<uint8_t*>(payload), nullptr);
  EXPECT_EQ(runtime_.message_count(page_), 0u);

  SignalSubscriber::SignalUserData user_data(3, 9, manager_.get());
  manager_->OnSignal(4000000000u, pipeline, const_cast<uint8_t*>(payload), &user_data);
  manager_->OnSignal(6, pipeline, nullptr, &user_data);
  std::vector<picojson::value> posted = Posted();
  ASSERT_EQ(posted.size(), 2u);

  picojson::object event;
  event["listenerId"] = picojson::value("SignalListener");
  event["watchId"] = picojson::value(9.0);
  event["signal"] = picojson::value(4000000000.0);
  event["data"] = SignalSubscriber::ConvertSignalDataToJson(payload);
  EXPECT_EQ(posted[0], picojson::value(event));
  event["signal"] = picojson::value(6.0);
  event["data"] = SignalSubscriber::ConvertSignalDataToJson(nullptr);
  EXPECT_EQ(posted[1], picojson::value(event));
}

// The event text is written directly (it is on the signal hot path); it must
// be exactly what the JSON library makes of the same event, for every byte in
// every position of the payload: quotes, backslashes, slashes, control
// characters, 0x7f and bytes above 0x7f included.
TEST_F(ManagerTest, EventTextMatchesTheJsonLibraryForEveryPayloadByte) {
  QORM_SPipeline pipeline{1, 0};
  SignalSubscriber::SignalUserData user_data(1, 2147483647, manager_.get());
  for (int position = 0; position < 8; ++position) {
    for (int byte = 0; byte < 256; ++byte) {
      uint8_t payload[8] = {0x41, 0x00, 0x7f, 0xff, 0x22, 0x5c, 0x2f, 0x0a};
      payload[position] = static_cast<uint8_t>(byte);
      manager_->OnSignal(2841, pipeline, payload, &user_data);

      picojson::object event;
      event["listenerId"] = picojson::value("SignalListener");
      event["watchId"] = picojson::value(2147483647.0);
      event["signal"] = picojson::value(2841.0);
      event["data"] = SignalSubscriber::ConvertSignalDataToJson(payload);
      std::vector<std::string> posted = runtime_.TakeMessages(page_);
      ASSERT_EQ(posted.size(), 1u);
      ASSERT_EQ(posted[0], picojson::value(event).serialize())
          << "byte " << byte << " at " << position;
    }
  }
}

// The event is written into a fixed buffer: the widest numbers and payloads
// whose every byte is escaped must still come out whole.
TEST_F(ManagerTest, TheLongestEventsComeOutWhole) {
  struct Case {
    uint8_t payload[8];
    uint32_t signal;
    int watch_id;
  };
  const Case cases[] = {
      {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x1f}, 4294967295u, -2147483647 - 1},
      {{0x00, 0x00, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80}, 4294967295u, -2147483647 - 1},
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, 0u, 2147483647},
  };
  QORM_SPipeline pipeline{1, 0};
  for (const Case& c : cases) {
    SignalSubscriber::SignalUserData user_data(1, c.watch_id, manager_.get());
    manager_->OnSignal(c.signal, pipeline, const_cast<uint8_t*>(c.payload), &user_data);

    picojson::object event;
    event["listenerId"] = picojson::value("SignalListener");
    event["watchId"] = picojson::value(static_cast<double>(c.watch_id));
    event["signal"] = picojson::value(static_cast<double>(c.signal));
    event["data"] = SignalSubscriber::ConvertSignalDataToJson(c.payload);
    std::vector<std::string> posted = runtime_.TakeMessages(page_);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], picojson::value(event).serialize()) << "signal " << c.signal;
    EXPECT_LT(posted[0].size(), SignalSubscriber::EventMessage::kCapacity);
  }
}

}  // namespace
}  // namespace qor
}  // namespace extension
