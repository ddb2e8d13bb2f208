// The plugin common library driven the way the runtime drives it: a small
// extension of this test's own, initialised through
// common::Extension::XW_Initialize with this test's callbacks, talked to
// through the fake runtime.

#include <common/extension.h>
#include <common/task_queue.h>
#include <common/tools.h>
#include <gtest/gtest.h>
#include <platform_sim.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "qor/qor_privilege.h"
#include "support/fake_runtime.h"

namespace {

using qortest::FakeRuntime;
using qortest::ParseObject;

// Name and script the test extension registers; the runtime and the extension must both report
// them back unchanged.
constexpr char kName[] = "test.extension";
constexpr char kScript[] = "exports = {answer: 42};";

// Counts of the test extension's objects, checked for leaks and lifecycles.
std::atomic<int> g_live_instances{0};
// Counts runs of the count handler; never reset, so tests compare it against a value read first.
std::atomic<int> g_async_messages{0};
std::atomic<int> g_shutdowns{0};

// An instance whose handlers each drive one path of the common library's dispatch: echoing args,
// counting, throwing a std exception or another type, reporting its own error, reading the
// version, and posting from a thread of its own.
class TestInstance : public common::ParsedInstance {
 public:
  TestInstance() : ParsedInstance("9.9") {
    ++g_live_instances;
    // Returns the args unchanged as result, which lets tests see exactly what the library passed
    // in.
    RegisterSyncHandler("echo", [](const picojson::value& args, picojson::object& out) {
      common::tools::ReportSuccess(args, out);
    });
    RegisterSyncHandler("count", [](const picojson::value&, picojson::object& out) {
      ++g_async_messages;
      common::tools::ReportSuccess(out);
    });
    RegisterSyncHandler("throw", [](const picojson::value&, picojson::object&) {
      throw std::runtime_error("boom");
    });
    // Throws a non-std value, so the library has no message text to take from it.
    RegisterSyncHandler("throwOther", [](const picojson::value&, picojson::object&) { throw 5; });
    RegisterSyncHandler("fail", [](const picojson::value&, picojson::object& out) {
      // The handler sets error itself; ReportError only adds the status, as CommonLibraryTools
      // checks.
      out["error"] = picojson::value("kept as the handler wrote it");
      common::tools::ReportError(out);
    });
    RegisterSyncHandler("version", [this](const picojson::value&, picojson::object& out) {
      common::tools::ReportSuccess(picojson::value(version()), out);
    });
    // Posts "0", "1", ... from a thread of the instance's own until the
    // instance is destroyed; the destructor then posts "goodbye".
    RegisterSyncHandler("startPosting", [this](const picojson::value&, picojson::object& out) {
      // The loop reads the stop flag before every post, so it ends within one post after the
      // destructor sets it.
      poster_ = std::thread([this] {
        for (int i = 0; !stop_posting_.load(); ++i) PostMessage(std::to_string(i).c_str());
      });
      common::tools::ReportSuccess(out);
    });
  }

  ~TestInstance() override {
    // A derived destructor that still posts: the base has not left the live
    // set yet, so these posts must arrive.
    if (poster_.joinable()) {
      // Joining before posting goodbye makes it the last of this instance's own posts, which the
      // racing test relies on.
      stop_posting_ = true;
      poster_.join();
      PostMessage("goodbye");
    }
    // Decremented last, so the live count drops only after every post of this instance is done.
    --g_live_instances;
  }

  using ParsedInstance::HandleCommand;

 private:
  std::atomic<bool> stop_posting_{false};
  std::thread poster_;
};

class TestExtension : public common::Extension {
 public:
  TestExtension() {
    SetExtensionName(kName);
    SetJavaScriptAPI(kScript);
  }
  // Handed to the library through OnInstanceCreated; destroying the page deletes it, as the live
  // count shows.
  common::Instance* CreateInstance() override { return new TestInstance(); }
};

// The test's lifecycle callbacks, in the roles the product's glue plays.
TestExtension* g_extension = nullptr;
// Nonzero makes InitializeCallback fail with that value and create no extension.
int32_t g_initialize_result = 0;

// Runs inside XW_Initialize; the extension it creates is what CreatedCallback uses to build each
// page's instance.
int32_t InitializeCallback(XW_Extension, XW_GetInterface) {
  if (g_initialize_result != 0) return g_initialize_result;
  g_extension = new TestExtension();
  return 0;
}

void CreatedCallback(XW_Instance instance) {
  // Without an extension no instance is bound, so the page's instance data stays null.
  if (g_extension != nullptr) {
    common::Extension::OnInstanceCreated(instance, g_extension->CreateInstance());
  }
}

void ShutdownCallback(XW_Extension) {
  ++g_shutdowns;
  // Deletes the extension and clears the pointer so the next runtime's initialisation starts
  // fresh.
  delete g_extension;
  g_extension = nullptr;
}

int32_t TestEntry(XW_Extension extension, XW_GetInterface get_interface) {
  // Entry point the fake runtime calls; passes the three lifecycle callbacks to the library's
  // XW_Initialize.
  return common::Extension::XW_Initialize(extension, get_interface, InitializeCallback,
                                          CreatedCallback, ShutdownCallback);
}

class CommonLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resets the failure switch, initialises a fresh runtime through TestEntry and opens one page;
    // the page's instance data is the TestInstance the library created for it.
    g_initialize_result = 0;
    ASSERT_EQ(0, runtime_.Initialize(TestEntry));
    page_ = runtime_.CreateInstance();
    instance_ = static_cast<TestInstance*>(runtime_.instance_data(page_));
    ASSERT_NE(nullptr, instance_);
  }

  picojson::object Sync(const std::string& message) {
    return ParseObject(runtime_.SendSync(page_, message));
  }

  FakeRuntime runtime_;
  XW_Instance page_ = 0;
  TestInstance* instance_ = nullptr;
};

TEST_F(CommonLibraryTest, InitializeForwardsNameScriptAndRegistersCallbacks) {
  EXPECT_EQ(kName, runtime_.extension_name());
  EXPECT_EQ(kScript, runtime_.javascript_api());
  EXPECT_EQ(kName, g_extension->extension_name());
  EXPECT_EQ(kScript, g_extension->javascript_api());
  EXPECT_TRUE(runtime_.has_instance_callbacks());
  EXPECT_TRUE(runtime_.has_shutdown_callback());
  // The base CreateInstance returns null, so only the override creates instances.
  EXPECT_EQ(nullptr, g_extension->common::Extension::CreateInstance());

  // Destroying the page and shutting down runs ShutdownCallback exactly once and clears the
  // extension.
  int shutdowns = g_shutdowns;
  runtime_.DestroyInstance(page_);
  runtime_.Shutdown();
  EXPECT_EQ(shutdowns + 1, g_shutdowns);
  EXPECT_EQ(nullptr, g_extension);
}

TEST_F(CommonLibraryTest, InstanceIsBoundAndDeletedWithItsPage) {
  EXPECT_EQ(page_, instance_->xw_instance());
  // Compared relative to the count read here, since the counter is global.
  int live = g_live_instances;
  XW_Instance second = runtime_.CreateInstance();
  EXPECT_EQ(live + 1, g_live_instances);
  // Each page gets its own instance, and destroying one clears its data in the runtime.
  EXPECT_NE(runtime_.instance_data(page_), runtime_.instance_data(second));
  runtime_.DestroyInstance(second);
  EXPECT_EQ(live, g_live_instances);
  EXPECT_EQ(nullptr, runtime_.instance_data(second));
}

TEST_F(CommonLibraryTest, RepliesAreTheHandlersOutputSerialisedCompactly) {
  // Replies are compact, with keys in sorted order as picojson objects keep them, whatever order
  // the request used.
  EXPECT_EQ(
      R"({"result":{"a":[1,"x",null],"b":true},"status":"success"})",
      runtime_.SendSync(page_, R"({"cmd":"echo", "args": {"b": true, "a": [1, "x", null]}})"));
  EXPECT_EQ(R"({"result":"9.9","status":"success"})",
            runtime_.SendSync(page_, R"({"cmd":"version"})"));
  EXPECT_EQ(R"({"error":"kept as the handler wrote it","status":"error"})",
            runtime_.SendSync(page_, R"({"cmd":"fail","args":{}})"));
}

TEST_F(CommonLibraryTest, ArgsAbsentIsAnEmptyObjectAndPresentArgsPassUnchanged) {
  // A missing args becomes an empty object, any other args value passes unchanged, and keys other
  // than cmd and args are ignored.
  struct Case {
    const char* message;
    const char* result;
  } cases[] = {
      {R"({"cmd":"echo"})", "{}"},
      {R"({"cmd":"echo","args":{}})", "{}"},
      {R"({"cmd":"echo","args":5})", "5"},
      {R"({"cmd":"echo","args":[1,2]})", "[1,2]"},
      {R"({"cmd":"echo","args":"text"})", R"("text")"},
      {R"({"cmd":"echo","args":null})", "null"},
      {R"({"args":{"x":1},"cmd":"echo","extra":0})", R"({"x":1})"},
  };
  for (const Case& c : cases) {
    picojson::object reply = Sync(c.message);
    EXPECT_EQ("success", qortest::ReplyStatus(reply)) << c.message;
    EXPECT_EQ(c.result, reply["result"].serialize()) << c.message;
  }
}

TEST_F(CommonLibraryTest, MalformedMessagesGetTypeMismatchReplies) {
  // Nesting this deep must still get the ordinary error reply.
  std::string deep(100000, '[');
  // Each text is not valid JSON, is not an object, lacks a string cmd, or has text after the
  // object; all must get the same error.
  const std::string cases[] = {
      "",
      "not json",
      "{\"cmd\":",
      "[1,2]",
      "42",
      "\"cmd\"",
      "null",
      "{}",
      R"({"args":{}})",
      R"({"cmd":5})",
      R"({"cmd":null})",
      R"({"cmd":["echo"]})",
      R"({"cmd":"echo"} trailing)",
      R"({"cmd":"echo"}{"cmd":"echo"})",
      deep,
  };
  for (const std::string& message : cases) {
    picojson::object reply = Sync(message);
    // Messages are cut to 40 characters in failure output so the deep case stays readable.
    EXPECT_EQ("error", qortest::ReplyStatus(reply)) << message.substr(0, 40);
    EXPECT_EQ(17, qortest::ReplyErrorCode(reply)) << message.substr(0, 40);
    EXPECT_EQ("TypeMismatchError", qortest::ReplyErrorName(reply)) << message.substr(0, 40);
    EXPECT_FALSE(qortest::ReplyErrorMessage(reply).empty()) << message.substr(0, 40);
  }
  // Whitespace around the object is not trailing text.
  EXPECT_EQ("success", qortest::ReplyStatus(Sync(" \n{\"cmd\":\"echo\"}\t\n ")));
  // A missing text (the runtime never sends one) is malformed as well.
  picojson::object reply = ParseObject(instance_->HandleCommand(nullptr));
  EXPECT_EQ(17, qortest::ReplyErrorCode(reply));
}

TEST_F(CommonLibraryTest, UnknownCommandNamesTheCommand) {
  // An unknown command gets NotFoundError, code 8, and the message names the command.
  picojson::object reply = Sync(R"({"cmd":"Nope_nothing","args":{}})");
  EXPECT_EQ("error", qortest::ReplyStatus(reply));
  EXPECT_EQ(8, qortest::ReplyErrorCode(reply));
  EXPECT_EQ("NotFoundError", qortest::ReplyErrorName(reply));
  EXPECT_NE(std::string::npos, qortest::ReplyErrorMessage(reply).find("Nope_nothing"));
}

TEST_F(CommonLibraryTest, ThrowingHandlerGetsUnknownErrorAndInstanceGoesOn) {
  // A std exception's message reaches the reply; for any other thrown value the message names the
  // command instead.
  struct Case {
    const char* command;
    const char* fragment;
  } cases[] = {{"throw", "boom"}, {"throwOther", "throwOther"}};
  for (const Case& c : cases) {
    picojson::object reply = Sync(qortest::Command(c.command));
    EXPECT_EQ("error", qortest::ReplyStatus(reply)) << c.command;
    EXPECT_EQ(static_cast<double>(common::ErrorCode::UNKNOWN_ERR), qortest::ReplyErrorCode(reply))
        << c.command;
    EXPECT_EQ("UnknownError", qortest::ReplyErrorName(reply)) << c.command;
    EXPECT_NE(std::string::npos, qortest::ReplyErrorMessage(reply).find(c.fragment)) << c.command;
  }
  // The instance keeps answering after a handler threw.
  EXPECT_EQ("success", qortest::ReplyStatus(Sync(qortest::Command("echo"))));
}

TEST_F(CommonLibraryTest, AsyncMessagesRunTheHandlerWithoutAReply) {
  // Without a callbackId, failures of async messages post nothing; only the two count messages
  // leave a trace.
  int before = g_async_messages;
  // The fake runtime fails the test if any of these sets a sync reply.
  runtime_.SendAsync(page_, qortest::Command("count"));
  runtime_.SendAsync(page_, "not json");
  runtime_.SendAsync(page_, qortest::Command("unknown"));
  runtime_.SendAsync(page_, qortest::Command("throw"));
  runtime_.SendAsync(page_, qortest::Command("count"));
  EXPECT_EQ(before + 2, g_async_messages);
  EXPECT_EQ(0u, runtime_.message_count(page_));
}

TEST_F(CommonLibraryTest, AsyncMessagesThatFailAnswerTheirCallback) {
  // A failure is posted back only when args is an object holding a numeric callbackId; that number
  // is echoed unchanged, fractions and negatives included, even when cmd itself is bad.
  struct Case {
    const char* message;
    // The error the callback hears; null: nothing is posted.
    const char* error_name;
  } cases[] = {
      {R"({"cmd":"unknown","args":{"callbackId":1}})", "NotFoundError"},
      {R"({"cmd":"throw","args":{"callbackId":2}})", "UnknownError"},
      {R"({"cmd":"throwOther","args":{"callbackId":3.5}})", "UnknownError"},
      {R"({"args":{"callbackId":4}})", "TypeMismatchError"},
      {R"({"cmd":7,"args":{"callbackId":-5}})", "TypeMismatchError"},
      {R"({"cmd":"fail","args":{"callbackId":6}})", ""},  // the handler's own error
      // Nothing to answer: it went well, or no callback can be named.
      {R"({"cmd":"count","args":{"callbackId":7}})", nullptr},
      {R"({"cmd":"unknown","args":{"callbackId":"8"}})", nullptr},
      {R"({"cmd":"unknown","args":[9]})", nullptr},
      {R"({"cmd":"unknown","callbackId":10})", nullptr},
      {R"({"cmd":"unknown","args":{"callbackId":11}} trailing)", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    runtime_.SendAsync(page_, c.message);
    std::vector<std::string> posted = runtime_.TakeMessages(page_);
    // Null means no post at all for this message.
    if (c.error_name == nullptr) {
      EXPECT_EQ(0u, posted.size());
      continue;
    }
    ASSERT_EQ(1u, posted.size());
    picojson::object message = ParseObject(c.message);
    picojson::object answer = ParseObject(posted[0]);
    EXPECT_EQ("error", qortest::ReplyStatus(answer));
    // An empty name skips the name check, since the fail handler writes its own error value.
    if (*c.error_name != '\0') {
      EXPECT_EQ(c.error_name, qortest::ReplyErrorName(answer));
    }
    EXPECT_EQ(message["args"].get("callbackId"), answer["callbackId"]);
    // The same error a sync message gets, with the callback's id.
    picojson::object sync = Sync(c.message);
    sync["callbackId"] = answer["callbackId"];
    EXPECT_EQ(picojson::value(sync), picojson::value(answer));
  }
}

TEST_F(CommonLibraryTest, MessagesForAnUnknownInstanceAreAnsweredNotCrashed) {
  // An id the runtime never handed out; the sync message gets NotFoundError, and the async one
  // must simply return.
  const XW_Instance never_created = 1 << 30;
  picojson::object reply = ParseObject(runtime_.SendSync(never_created, qortest::Command("echo")));
  EXPECT_EQ("error", qortest::ReplyStatus(reply));
  EXPECT_EQ(8, qortest::ReplyErrorCode(reply));
  runtime_.SendAsync(never_created, qortest::Command("count"));
}

TEST_F(CommonLibraryTest, PostsArriveInOrderFromAnyThread) {
  // Posts from another thread, then from the test thread, arrive in posting order; the join orders
  // the two groups.
  std::thread poster([this] {
    for (int i = 0; i < 100; ++i)
      common::Instance::PostMessage(instance_, std::to_string(i).c_str());
  });
  poster.join();
  instance_->PostMessage("last");
  ASSERT_TRUE(runtime_.WaitForMessages(page_, 101));
  std::vector<std::string> posted = runtime_.TakeMessages(page_);
  ASSERT_EQ(101u, posted.size());
  for (int i = 0; i < 100; ++i) EXPECT_EQ(std::to_string(i), posted[i]);
  EXPECT_EQ("last", posted[100]);
  // A null message or a null instance posts nothing.
  common::Instance::PostMessage(instance_, nullptr);
  common::Instance::PostMessage(nullptr, "nobody");
  EXPECT_EQ(0u, runtime_.message_count(page_));
}

TEST_F(CommonLibraryTest, PostAfterDestroyIsDropped) {
  common::Instance* gone = instance_;
  runtime_.DestroyInstance(page_);
  // Only the address is compared; the instance is never touched.
  common::Instance::PostMessage(gone, "too late");
  std::thread([gone] { common::Instance::PostMessage(gone, "too late too"); }).join();
  // late_posts counts messages the runtime received for a page already gone; none may arrive.
  EXPECT_EQ(0u, runtime_.late_posts());
  EXPECT_EQ(0u, runtime_.message_count(page_));
}

TEST_F(CommonLibraryTest, PostsRacingTheDestructionNeverReachADestroyedInstance) {
  // startPosting makes the instance post from its own thread; after ten have arrived the page is
  // destroyed while an outside thread keeps posting through the same pointer.
  ASSERT_EQ("success", qortest::ReplyStatus(Sync(qortest::Command("startPosting"))));
  ASSERT_TRUE(runtime_.WaitForMessages(page_, 10));

  // A thread that is not the instance's own keeps posting through the
  // destruction and after it.
  std::atomic<bool> destroyed{false};
  std::atomic<int> outside_posts{0};
  common::Instance* target = instance_;
  std::thread outsider([&] {
    int after = 0;
    // The outsider posts 2000 more times after the destroyed flag, so its posts cover the whole
    // destruction and well past it.
    while (after < 2000) {
      if (destroyed.load()) ++after;
      common::Instance::PostMessage(target, "outside");
      ++outside_posts;
    }
  });
  while (outside_posts.load() < 100) std::this_thread::yield();
  // Destroying only after 100 outside posts makes the two threads overlap.
  runtime_.DestroyInstance(page_);
  destroyed = true;
  outsider.join();

  EXPECT_EQ(0u, runtime_.late_posts());
  std::vector<std::string> posted = runtime_.TakeMessages(page_);
  // The instance's own posts are in order and the destructor's post arrived.
  int expected = 0;
  bool goodbye = false;
  for (const std::string& message : posted) {
    if (message == "outside") continue;
    if (message == "goodbye") {
      goodbye = true;
      continue;
    }
    // goodbye is posted after the poster thread joined, so no numbered post may follow it.
    EXPECT_FALSE(goodbye) << "posted after the destructor's last post: " << message;
    EXPECT_EQ(std::to_string(expected), message);
    ++expected;
  }
  EXPECT_TRUE(goodbye);
  // At least the ten waited for must be among them.
  EXPECT_GE(expected, 10);
}

// The runtime's post, wrapped: a post to the held page waits inside the
// runtime until the test lets it go, as a runtime whose post waits for a
// busy thread would.
struct HeldPosts {
  // Guards the three fields below; changed is signalled both when a post starts waiting and when
  // the test releases it.
  std::mutex mutex;
  std::condition_variable changed;
  XW_Instance held_page = 0;
  bool holding = false;  // a post is waiting
  bool released = false;
  // The runtime's own messaging interface; wrapped is a copy of it with PostMessage replaced.
  const XW_MessagingInterface_1* real = nullptr;
  XW_MessagingInterface_1 wrapped{};
};
// Global because the runtime calls plain function pointers, which carry no captured state.
HeldPosts g_held;

void HoldingPost(XW_Instance instance, const char* message) {
  {
    std::unique_lock<std::mutex> lock(g_held.mutex);
    // Only posts to the held page wait; the condition wait releases the mutex, so other pages'
    // posts pass through.
    if (instance == g_held.held_page) {
      g_held.holding = true;
      g_held.changed.notify_all();
      g_held.changed.wait(lock, [] { return g_held.released; });
    }
  }
  // Forwarded after the lock is dropped, so the real post never runs under the mutex.
  g_held.real->PostMessage(instance, message);
}

int32_t HoldingEntry(XW_Extension extension, XW_GetInterface get_interface) {
  // Static so the captureless lambda below, which must convert to a function pointer, can reach
  // the real getter.
  static XW_GetInterface s_real = nullptr;
  s_real = get_interface;
  g_held.real =
      static_cast<const XW_MessagingInterface_1*>(get_interface(XW_MESSAGING_INTERFACE_1));
  g_held.wrapped = *g_held.real;
  g_held.wrapped.PostMessage = HoldingPost;
  // Gives the library the wrapped messaging interface and the runtime's real one for every other
  // name.
  XW_GetInterface wrapping = [](const char* name) -> const void* {
    if (std::string(name) == XW_MESSAGING_INTERFACE_1) return &g_held.wrapped;
    return s_real(name);
  };
  return common::Extension::XW_Initialize(extension, wrapping, InitializeCallback, CreatedCallback,
                                          ShutdownCallback);
}

TEST(CommonLibraryPosts, APostTheRuntimeHoldsHoldsUpNoOtherPage) {
  FakeRuntime runtime;
  ASSERT_EQ(0, runtime.Initialize(HoldingEntry));
  XW_Instance held = runtime.CreateInstance();
  XW_Instance other = runtime.CreateInstance();
  XW_Instance closing = runtime.CreateInstance();
  auto* held_instance = static_cast<common::Instance*>(runtime.instance_data(held));
  auto* other_instance = static_cast<common::Instance*>(runtime.instance_data(other));
  // Set before any post, so only posts to this page are held.
  g_held.held_page = held;

  // This post blocks in HoldingPost; the test waits until it is known to be waiting.
  std::thread poster([held_instance] { held_instance->PostMessage("held"); });
  {
    std::unique_lock<std::mutex> lock(g_held.mutex);
    g_held.changed.wait(lock, [] { return g_held.holding; });
  }
  // While that post waits in the runtime, other pages post and close.
  std::promise<void> others_done;
  std::future<void> others_returned = others_done.get_future();
  // Posting to another page and closing a third must finish while the held post still waits; ten
  // seconds bounds a hang.
  std::thread others([&] {
    other_instance->PostMessage("other");
    runtime.DestroyInstance(closing);
    others_done.set_value();
  });
  EXPECT_EQ(std::future_status::ready, others_returned.wait_for(std::chrono::seconds(10)));

  // Its own page's close waits for the post in flight: once it returned,
  // nothing reaches the runtime for that page any more.
  std::atomic<bool> closed{false};
  // Closing the held page must wait for the post in flight; after 100 ms it must still not have
  // returned.
  std::thread closer([&] {
    runtime.DestroyInstance(held);
    closed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(closed);
  {
    std::lock_guard<std::mutex> lock(g_held.mutex);
    // Releasing the held post lets it reach the runtime and the close complete.
    g_held.released = true;
    g_held.changed.notify_all();
  }
  poster.join();
  closer.join();
  others.join();
  // Each page got its one message, and none arrived after its page closed.
  EXPECT_EQ(1u, runtime.message_count(other));
  EXPECT_EQ(1u, runtime.message_count(held));
  EXPECT_EQ(0u, runtime.late_posts());
  // Cleared under the lock so later users of g_held start unheld.
  std::lock_guard<std::mutex> lock(g_held.mutex);
  g_held.held_page = 0;
  g_held.holding = false;
  g_held.released = false;
}

TEST(CommonLibraryInitialize, MissingInterfaceFailsBeforeInitializeRuns) {
  // No extension of the runtime: the entry must fail before it names one.
  constexpr XW_Extension kExtensionId = 42;
  // Static, like s_initialized, so captureless lambdas can read them and still convert to function
  // pointers.
  static const char* s_missing = nullptr;
  XW_GetInterface partial = [](const char* name) -> const void* {
    if (std::string(name) == s_missing) return nullptr;
    return FakeRuntime::GetInterfaceFunction()(name);
  };
  static bool s_initialized = false;
  auto initialize = [](XW_Extension, XW_GetInterface) -> int32_t {
    s_initialized = true;
    return 0;
  };
  // Withholding any one of the three interfaces makes XW_Initialize return -1 without running the
  // initialise callback.
  for (const char* missing :
       {XW_CORE_INTERFACE_1, XW_MESSAGING_INTERFACE_1, XW_INTERNAL_SYNC_MESSAGING_INTERFACE_1}) {
    s_missing = missing;
    s_initialized = false;
    EXPECT_EQ(-1, common::Extension::XW_Initialize(kExtensionId, partial, initialize,
                                                   CreatedCallback, ShutdownCallback))
        << missing;
    EXPECT_FALSE(s_initialized) << missing;
  }
  // A null getter fails the same way.
  EXPECT_EQ(-1, common::Extension::XW_Initialize(kExtensionId, nullptr, initialize, CreatedCallback,
                                                 ShutdownCallback));
}

TEST(CommonLibraryInitialize, FailingInitializeIsReturnedAndRegistersNothing) {
  FakeRuntime runtime;
  g_initialize_result = 7;
  // A failing initialisation's result is returned as is, and neither instance nor shutdown
  // callbacks are registered.
  EXPECT_EQ(7, runtime.Initialize(TestEntry));
  // Restored at once so later tests are not affected.
  g_initialize_result = 0;
  EXPECT_FALSE(runtime.has_instance_callbacks());
  EXPECT_FALSE(runtime.has_shutdown_callback());
}

TEST(CommonLibraryTools, ReportHelpersSetStatusAndResult) {
  picojson::object out;
  // ReportSuccess without a value sets only status; with one it also sets result; ReportError
  // keeps the error the caller set and adds status.
  common::tools::ReportSuccess(out);
  EXPECT_EQ(R"({"status":"success"})", picojson::value(out).serialize());

  out.clear();
  common::tools::ReportSuccess(picojson::value(3.0), out);
  EXPECT_EQ(R"({"result":3,"status":"success"})", picojson::value(out).serialize());

  out.clear();
  out["error"] = picojson::value("e");
  common::tools::ReportError(out);
  EXPECT_EQ(R"({"error":"e","status":"error"})", picojson::value(out).serialize());
}

TEST(CommonLibraryTools, CheckAccessFollowsThePlatformsGrants) {
  const std::string privilege = QOR_PRIVILEGE;
  // Access is granted when the privilege appears in the granted list among others, and denied with
  // SECURITY_ERR and this message when it is absent.
  PlatformSim_SetPrivileges(("other, " + privilege).c_str());
  EXPECT_TRUE(common::tools::CheckAccess(privilege).IsSuccess());
  EXPECT_EQ(common::ErrorCode::NO_ERROR, common::tools::CheckAccess(privilege).error_code());

  PlatformSim_SetPrivileges("other");
  common::PlatformResult denied = common::tools::CheckAccess(privilege);
  EXPECT_TRUE(denied.IsError());
  EXPECT_EQ(common::ErrorCode::SECURITY_ERR, denied.error_code());
  EXPECT_EQ("Permission denied", denied.message());
  PlatformSim_SetPrivileges(nullptr);
}

TEST(CommonLibraryTaskQueue, JobsRunInOrderOnOneOtherThread) {
  struct Record {
    std::vector<int> order;  // written on the worker only
    std::vector<std::thread::id> threads;
  };
  // Shared ownership keeps the record alive for every queued job.
  auto record = std::make_shared<Record>();
  std::promise<void> finished;
  common::TaskQueue& queue = common::TaskQueue::GetInstance();
  // GetInstance returns the same queue each time.
  EXPECT_EQ(&queue, &common::TaskQueue::GetInstance());
  for (int i = 0; i < 50; ++i) {
    // Each pair's first and second function push 2i and 2i+1, so an order of 0 to 99 shows the
    // pairs run in queue order with both parts of a pair before the next pair.
    queue.Queue<Record>(
        [i](const std::shared_ptr<Record>& r) {
          r->order.push_back(2 * i);
          r->threads.push_back(std::this_thread::get_id());
        },
        [i](const std::shared_ptr<Record>& r) {
          r->order.push_back(2 * i + 1);
          r->threads.push_back(std::this_thread::get_id());
        },
        record);
  }
  // Queued last, so when it runs every earlier job has finished and the record may be read.
  queue.Queue([&finished] { finished.set_value(); });
  ASSERT_EQ(std::future_status::ready, finished.get_future().wait_for(std::chrono::seconds(10)));
  ASSERT_EQ(100u, record->order.size());
  for (int i = 0; i < 100; ++i) EXPECT_EQ(i, record->order[i]);
  // Every job ran on the same thread, and not on the test thread.
  for (const std::thread::id& id : record->threads) {
    EXPECT_EQ(record->threads.front(), id);
    EXPECT_NE(std::this_thread::get_id(), id);
  }
}

TEST(CommonLibraryTaskQueue, WorkerDrainsItsQueueBeforeJoiningAndSurvivesThrowingJobs) {
  std::vector<std::string> ran;  // written on the worker; read after it joined
  {
    // Destroying the worker at the end of this block must run all queued jobs first; the slow
    // first job makes the destructor start while jobs are still pending.
    common::Worker worker;
    worker.add_job([&ran] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ran.push_back("slow");
    });
    // A throwing job and a null job must not stop the jobs after them.
    worker.add_job([] { throw std::runtime_error("job failed"); });
    worker.add_job(nullptr);
    for (int i = 0; i < 3; ++i) {
      worker.add_job([&ran, i] { ran.push_back(std::to_string(i)); });
    }
  }
  // Only the slow job and the three numbered jobs leave a trace, in the order added.
  EXPECT_EQ((std::vector<std::string>{"slow", "0", "1", "2"}), ran);
}

}  // namespace
