// A minimal web runtime for tools/demo: loads the extension library the way
// the television's runtime does, opens one page, sends a few commands and
// prints what comes back. It stands in until the script host can run the
// demo application itself.
#include <dlfcn.h>
#include <xwalk/XW_Extension.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

namespace {

// Holds everything the extension registers through the interface tables. It is one global because
// those tables are captureless lambdas that receive only ids.
struct Runtime {
  std::string name;
  size_t script_length = 0;
  XW_CreatedInstanceCallback created = nullptr;
  XW_DestroyedInstanceCallback destroyed = nullptr;
  XW_ShutdownCallback shutdown = nullptr;
  XW_HandleSyncMessageCallback handle_sync = nullptr;
  void* instance_data = nullptr;
  // The extension's reply call writes this; Send clears it first, so a handler that sets nothing
  // yields an empty reply.
  std::string sync_reply;

  std::mutex mutex;  // guards posted: the extension posts from its worker
  std::condition_variable posted_cv;
  std::deque<std::string> posted;
} g_runtime;

// These are fixed ids for the single extension and page; the interface lambdas ignore the ids they
// are passed.
const XW_Extension kExtension = 1;
const XW_Instance kPage = 1;

// The entries follow the field order of XW_CoreInterface_1. Only the script's length is kept, and
// instance data is one slot shared by any instance.
const XW_CoreInterface_1 kCore = {
    [](XW_Extension, const char* name) { g_runtime.name = name; },
    [](XW_Extension, const char* api) { g_runtime.script_length = strlen(api); },
    [](XW_Extension, XW_CreatedInstanceCallback created, XW_DestroyedInstanceCallback destroyed) {
      g_runtime.created = created;
      g_runtime.destroyed = destroyed;
    },
    [](XW_Extension, XW_ShutdownCallback shutdown) { g_runtime.shutdown = shutdown; },
    [](XW_Instance, void* data) { g_runtime.instance_data = data; },
    [](XW_Instance) { return g_runtime.instance_data; },
};

// The async handler is dropped, so no async message is ever sent; each post is queued and wakes
// WaitForPost.
const XW_MessagingInterface_1 kMessaging = {
    [](XW_Extension, XW_HandleMessageCallback) {},
    [](XW_Instance, const char* message) {
      std::lock_guard<std::mutex> lock(g_runtime.mutex);
      g_runtime.posted.push_back(message);
      g_runtime.posted_cv.notify_all();
    },
};

// A later reply within the same call overwrites an earlier one.
const XW_Internal_SyncMessagingInterface_1 kSync = {
    [](XW_Extension, XW_HandleSyncMessageCallback handle) { g_runtime.handle_sync = handle; },
    [](XW_Instance, const char* reply) { g_runtime.sync_reply = reply; },
};

const void* GetInterface(const char* name) {
  if (strcmp(name, XW_CORE_INTERFACE_1) == 0) return &kCore;
  if (strcmp(name, XW_MESSAGING_INTERFACE_1) == 0) return &kMessaging;
  if (strcmp(name, XW_INTERNAL_SYNC_MESSAGING_INTERFACE_1) == 0) return &kSync;
  return nullptr;
}

std::string Send(const std::string& message) {
  g_runtime.sync_reply.clear();
  g_runtime.handle_sync(kPage, message.c_str());
  std::printf("  -> %s\n  <- %s\n", message.c_str(), g_runtime.sync_reply.c_str());
  return g_runtime.sync_reply;
}

std::string WaitForPost() {
  std::unique_lock<std::mutex> lock(g_runtime.mutex);
  // Waits up to five seconds; the predicate also sees a post queued before the wait began, and a
  // timeout returns "".
  if (!g_runtime.posted_cv.wait_for(lock, std::chrono::seconds(5),
                                    [] { return !g_runtime.posted.empty(); })) {
    return "";
  }
  std::string message = g_runtime.posted.front();
  g_runtime.posted.pop_front();
  return message;
}

// The number after "result": in a reply, or -1.
int ResultNumber(const std::string& reply) {
  size_t at = reply.find("\"result\":");
  // 9 is the length of "result":, so {"result":42} gives 42; atoi gives 0 for a non-number.
  return at == std::string::npos ? -1 : std::atoi(reply.c_str() + at + 9);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s path/to/libkelmiro_qor.so\n", argv[0]);
    // Exit code 2 means a usage error, and 1 means a load or initialise failure.
    return 2;
  }
  // RTLD_GLOBAL makes the library's symbols visible to the later RTLD_DEFAULT lookup of
  // PlatformSim_SetPrivileges.
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_GLOBAL);
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 1;
  }
  auto initialize = reinterpret_cast<int32_t (*)(XW_Extension, XW_GetInterface)>(
      dlsym(library, "XW_Initialize"));
  // The check short-circuits, so a missing symbol is never called; any non-zero result counts as
  // failure.
  if (initialize == nullptr || initialize(kExtension, GetInterface) != 0) {
    std::fprintf(stderr, "XW_Initialize failed\n");
    return 1;
  }
  std::printf("Loaded extension \"%s\" (script text: %zu characters)\n", g_runtime.name.c_str(),
              g_runtime.script_length);

  // The demo application holds the platform privilege the API requires.
  auto set_privileges =
      reinterpret_cast<void (*)(const char*)>(dlsym(RTLD_DEFAULT, "PlatformSim_SetPrivileges"));
  // Without the symbol, the privilege steps are skipped, and every call runs with the platform's
  // own privileges.
  if (set_privileges != nullptr) {
    set_privileges("http://tizen.org/privilege/internal/default/platform");
  }

  // The page is opened before any command so the extension can bind its data to kPage.
  g_runtime.created(kPage);
  std::printf("\nVersion:\n");
  Send(R"({"cmd":"QORManager_getVersion","args":{}})");

  std::printf("\nRound trip (create, an asynchronous query, destroy):\n");
  // The handle is the reply's result number, or -1 when the reply has none, and it is passed on
  // unchanged.
  int handle = ResultNumber(Send(
      R"({"cmd":"ServiceNavigation_serviceNavigationCreate","args":{"pipeline":{"profileType":0,"screenId":0}}})"));
  std::string handle_text = std::to_string(handle);
  Send(R"({"cmd":"ServiceNavigation_getTvMode","args":{"serviceNavigationHandle":)" +
       handle_text + R"(,"callbackId":1}})");
  // Takes the first message posted since startup.
  std::string posted = WaitForPost();
  std::printf("  <~ %s\n", posted.empty() ? "(nothing posted)" : posted.c_str());
  Send(R"({"cmd":"ServiceNavigation_serviceNavigationDestroy","args":{"serviceNavigationHandle":)" +
       handle_text + "}}");

  std::printf("\nWithout the privilege:\n");
  // An empty list withdraws every privilege for the last call.
  if (set_privileges != nullptr) set_privileges("");
  Send(R"({"cmd":"QORManager_getVersion","args":{}})");

  // Teardown mirrors setup: the page is destroyed before the shutdown callback runs.
  g_runtime.destroyed(kPage);
  g_runtime.shutdown(kExtension);
  return 0;
}
