// The Node-API face of the host: loading an extension library, pages
// (instances) and their messages. The simulator and platform controls live in
// controls.cc. index.js builds the public JS API on top of these bindings.
//
// One Node environment per process uses the host: the runtime it plays is
// process-wide, as the television's runtime is.
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "controls.h"
#include "delivery.h"
#include "napi_util.h"
#include "qor/qor_privilege.h"
#include "runtime/runtime.h"

namespace qorhost {

namespace {

using webrt::ExtensionInfo;
using webrt::MessageSink;
using webrt::Runtime;

// A message an instance posted, on its way to the page's listener.
struct PostedMessage : Channel::Item {
  PostedMessage(XW_Instance instance, const char* text) : instance(instance), text(text) {}
  // Checked on the event loop: once page.close() has begun, nothing more
  // reaches the page, even what was queued before.
  bool Accept() override { return Runtime::Get().IsOpen(instance); }
  std::vector<napi_value> Arguments(napi_env env) override { return {String(env, text)}; }

  XW_Instance instance;
  std::string text;
};

class PageSink : public MessageSink {
 public:
  explicit PageSink(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
  void Deliver(XW_Instance instance, const char* message) override {
    channel_->Send(std::make_unique<PostedMessage>(instance, message));
  }

 private:
  std::shared_ptr<Channel> channel_;
};

// Channels of the open pages, by instance id. Event-loop thread only.
std::map<XW_Instance, std::shared_ptr<Channel>>& PageChannels() {
  static auto* channels = new std::map<XW_Instance, std::shared_ptr<Channel>>();
  return *channels;
}

XW_Instance GetInstanceId(napi_env env, napi_value value) {
  return static_cast<XW_Instance>(GetInteger(env, value, "instance", 1, INT32_MAX));
}

// loadLibrary(path) -> {id, name, javascriptApi}
napi_value LoadLibrary(napi_env env, napi_callback_info info) {
  return Guard(env, [&] {
    auto args = Args(env, info, 1);
    ExtensionInfo extension = Runtime::Get().Load(GetString(env, args[0], "path"));
    napi_value result;
    Check(napi_create_object(env, &result), "create_object");
    Check(napi_set_named_property(env, result, "id", Number(env, extension.id)), "set id");
    Check(napi_set_named_property(env, result, "name", String(env, extension.name)), "set name");
    Check(napi_set_named_property(env, result, "javascriptApi",
                                  String(env, extension.javascript_api)),
          "set javascriptApi");
    return result;
  });
}

// createInstance(extensionId, onMessage(text)) -> instance id
napi_value CreateInstance(napi_env env, napi_callback_info info) {
  return Guard(env, [&] {
    auto args = Args(env, info, 2);
    auto extension = static_cast<XW_Extension>(GetInteger(env, args[0], "extension", 1, INT32_MAX));
    if (TypeOf(env, args[1]) != napi_function) throw ArgumentError("onMessage must be a function");
    std::shared_ptr<Channel> channel = Channel::Create(env, args[1], "qor-page-messages");
    XW_Instance instance =
        Runtime::Get().CreateInstance(extension, std::make_shared<PageSink>(channel));
    PageChannels()[instance] = channel;
    return Number(env, instance);
  });
}

// destroyInstance(instance): returns once the library has let the instance go.
napi_value DestroyInstance(napi_env env, napi_callback_info info) {
  return Guard(env, [&] {
    auto args = Args(env, info, 1);
    XW_Instance instance = GetInstanceId(env, args[0]);
    Runtime::Get().DestroyInstance(instance);
    auto it = PageChannels().find(instance);
    if (it != PageChannels().end()) {
      it->second->Close();
      PageChannels().erase(it);
    }
    return Undefined(env);
  });
}

// setKeepAlive(instance, on): whether the page's pending messages keep the
// event loop running.
napi_value SetKeepAlive(napi_env env, napi_callback_info info) {
  return Guard(env, [&] {
    auto args = Args(env, info, 2);
    XW_Instance instance = GetInstanceId(env, args[0]);
    bool on = GetFlag(env, args[1], "on");
    auto it = PageChannels().find(instance);
    if (it != PageChannels().end()) it->second->Ref(env, on);
    return Undefined(env);
  });
}

// sendSyncMessage(instance, text) -> reply text, or undefined without reply
napi_value SendSyncMessage(napi_env env, napi_callback_info info) {
  return Guard(env, [&] {
    auto args = Args(env, info, 2);
    XW_Instance instance = GetInstanceId(env, args[0]);
    std::string message = GetString(env, args[1], "message");
    webrt::SyncReply reply = Runtime::Get().SendSyncMessage(instance, message);
    return reply.count > 0 ? String(env, reply.text) : Undefined(env);
  });
}

// sendMessage(instance, text): the non-sync path; any reply is dropped.
napi_value SendMessage(napi_env env, napi_callback_info info) {
  return Guard(env, [&] {
    auto args = Args(env, info, 2);
    XW_Instance instance = GetInstanceId(env, args[0]);
    Runtime::Get().SendMessage(instance, GetString(env, args[1], "message"));
    return Undefined(env);
  });
}

napi_value ShutdownExtension(napi_env env, napi_callback_info info) {
  return Guard(env, [&] {
    auto args = Args(env, info, 1);
    Runtime::Get().Shutdown(
        static_cast<XW_Extension>(GetInteger(env, args[0], "extension", 1, INT32_MAX)));
    // The shutdown closed the extension's pages; their channels go too.
    for (auto it = PageChannels().begin(); it != PageChannels().end();) {
      if (Runtime::Get().IsOpen(it->first)) {
        ++it;
      } else {
        it->second->Close();
        it = PageChannels().erase(it);
      }
    }
    return Undefined(env);
  });
}

// --- Test hooks: posting from threads of the host's own ---

struct Poster {
  std::thread thread;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> posted{0};
};

// Event-loop thread only.
std::map<uint32_t, std::unique_ptr<Poster>>& Posters() {
  static auto* posters = new std::map<uint32_t, std::unique_ptr<Poster>>();
  return *posters;
}
uint32_t next_poster = 1;  // event-loop thread only

// postFromThread(instance, text, count): a new thread posts `count` copies
// through the runtime's PostMessage and is joined before this returns, so
// the messages are queued but not yet delivered.
napi_value PostFromThread(napi_env env, napi_callback_info info) {
  return Guard(env, [&] {
    auto args = Args(env, info, 3);
    XW_Instance instance = GetInstanceId(env, args[0]);
    std::string text = GetString(env, args[1], "text");
    int64_t count = GetInteger(env, args[2], "count", 0, 1 << 24);
    std::thread thread([&] {
      for (int64_t i = 0; i < count; ++i) Runtime::PostMessage(instance, text.c_str());
    });
    thread.join();
    return Undefined(env);
  });
}

// startPosting(instance, text) -> poster id: a thread posts without pause
// until stopPosting(id), which answers how many messages it posted.
napi_value StartPosting(napi_env env, napi_callback_info info) {
  return Guard(env, [&] {
    auto args = Args(env, info, 2);
    XW_Instance instance = GetInstanceId(env, args[0]);
    std::string text = GetString(env, args[1], "text");
    auto poster = std::make_unique<Poster>();
    Poster* raw = poster.get();
    raw->thread = std::thread([raw, instance, text] {
      while (!raw->stop.load()) {
        Runtime::PostMessage(instance, text.c_str());
        raw->posted.fetch_add(1);
        std::this_thread::yield();
      }
    });
    uint32_t id = next_poster++;
    Posters()[id] = std::move(poster);
    return Number(env, id);
  });
}

napi_value StopPosting(napi_env env, napi_callback_info info) {
  return Guard(env, [&] {
    auto args = Args(env, info, 1);
    auto id = static_cast<uint32_t>(GetInteger(env, args[0], "poster", 1, UINT32_MAX));
    auto it = Posters().find(id);
    if (it == Posters().end()) throw ArgumentError("no such poster");
    it->second->stop.store(true);
    it->second->thread.join();
    double posted = static_cast<double>(it->second->posted.load());
    Posters().erase(it);
    return Number(env, posted);
  });
}

void StopAllPosters() {
  for (auto& entry : Posters()) {
    entry.second->stop.store(true);
    entry.second->thread.join();
  }
  Posters().clear();
}

// shutdownAll(): what the process does before it exits: every page closed,
// every extension shut down, the log sink back to the platform's default.
napi_value ShutdownAll(napi_env env, napi_callback_info) {
  return Guard(env, [&] {
    StopAllPosters();
    DetachLogSink();
    Runtime::Get().ShutdownAll();
    for (auto& entry : PageChannels()) entry.second->Close();
    PageChannels().clear();
    return Undefined(env);
  });
}

// Backstop for an environment torn down without shutdownAll().
void Cleanup(void*) {
  StopAllPosters();
  DetachLogSink();
  Runtime::Get().ShutdownAll();
  for (auto& entry : PageChannels()) entry.second->Close();
  PageChannels().clear();
}

std::atomic<bool> g_initialized{false};

napi_value Init(napi_env env, napi_value exports) {
  return Guard(env, [&] {
    if (g_initialized.exchange(true)) {
      throw NapiError("The QOR host serves one Node.js environment per process");
    }
    Check(napi_add_env_cleanup_hook(env, &Cleanup, nullptr), "add_env_cleanup_hook");
    SetFunction(env, exports, "loadLibrary", LoadLibrary);
    SetFunction(env, exports, "createInstance", CreateInstance);
    SetFunction(env, exports, "destroyInstance", DestroyInstance);
    SetFunction(env, exports, "setKeepAlive", SetKeepAlive);
    SetFunction(env, exports, "sendSyncMessage", SendSyncMessage);
    SetFunction(env, exports, "sendMessage", SendMessage);
    SetFunction(env, exports, "shutdownExtension", ShutdownExtension);
    SetFunction(env, exports, "shutdownAll", ShutdownAll);

    napi_value testing;
    Check(napi_create_object(env, &testing), "create_object");
    SetFunction(env, testing, "postFromThread", PostFromThread);
    SetFunction(env, testing, "startPosting", StartPosting);
    SetFunction(env, testing, "stopPosting", StopPosting);
    Check(napi_set_named_property(env, exports, "testing", testing), "set testing");

    // The privilege every command of the library checks, from the library's
    // source (hosts grant it to pages by default).
    Check(napi_set_named_property(env, exports, "platformPrivilege", String(env, QOR_PRIVILEGE)),
          "set platformPrivilege");

    DefineControls(env, exports);
    return exports;
  });
}

}  // namespace

}  // namespace qorhost

NAPI_MODULE_INIT() { return qorhost::Init(env, exports); }
