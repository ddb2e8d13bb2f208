#include "fuzz_runtime.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <deque>
#include <sstream>

#ifndef QOR_FUZZ_LIBRARY_PATH
#define QOR_FUZZ_LIBRARY_PATH "libkelmiro_qor.so"
#endif

namespace qorfuzz {

const char kPrivilege[] = "http://tizen.org/privilege/internal/default/platform";
const char* const kFamilies[] = {"HString",      "HWString",        "HObjectVector",
                                 "HServiceData", "HCriteriaHelper", "IServiceNavigation",
                                 "IService",     "IAVControl",      "IVideoControl",
                                 "ILockControl", "ISourceControl",  "ISignalSubscriber"};
const size_t kFamilyCount = sizeof(kFamilies) / sizeof(kFamilies[0]);

void Fail(const std::string& what) {
  fprintf(stderr, "\n*** qorfuzz finding: %s\n", what.c_str());
  fflush(stderr);
  abort();
}

namespace {

// The runtime's side of the process. The interface structs point into it, and
// the library's worker and signal threads may post at any time, so it is
// never destroyed.
struct PageState {
  bool open = true;
  void* data = nullptr;
  std::deque<std::string> posted;
};

struct State {
  // Guards everything below. Posts come from the worker and signal threads.
  std::mutex mutex;
  XW_CreatedInstanceCallback created = nullptr;
  XW_DestroyedInstanceCallback destroyed = nullptr;
  XW_HandleMessageCallback handle_message = nullptr;
  XW_HandleSyncMessageCallback handle_sync = nullptr;
  // Open pages, and closed ones until their last posts were taken. Ids are
  // never reused, so an id below next_page that is not here was closed. (No
  // set of closed ids: memory that grows with every input would make
  // libFuzzer run a leak check after each one.)
  std::map<XW_Instance, PageState> pages;
  XW_Instance next_page = 1;
  // The message being handled on the calling thread, if any.
  bool in_sync = false;
  bool in_async = false;
  XW_Instance current = 0;
  int replies = 0;
  std::string reply;
};

State& S() {
  static State* state = new State();
  return *state;
}

// Serialises the calling thread's side: one message or page change at a time,
// as the runtime delivers them on one thread.
std::mutex& CallingThread() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

void SetExtensionName(XW_Extension, const char*) {}
void SetJavaScriptAPI(XW_Extension, const char*) {}

void RegisterInstanceCallbacks(XW_Extension, XW_CreatedInstanceCallback created,
                               XW_DestroyedInstanceCallback destroyed) {
  std::lock_guard<std::mutex> lock(S().mutex);
  S().created = created;
  S().destroyed = destroyed;
}

void RegisterShutdownCallback(XW_Extension, XW_ShutdownCallback) {}

void SetInstanceData(XW_Instance page, void* data) {
  std::lock_guard<std::mutex> lock(S().mutex);
  auto it = S().pages.find(page);
  if (it == S().pages.end()) Fail("SetInstanceData for a page that is not open");
  it->second.data = data;
}

void* GetInstanceData(XW_Instance page) {
  std::lock_guard<std::mutex> lock(S().mutex);
  auto it = S().pages.find(page);
  return it != S().pages.end() ? it->second.data : nullptr;
}

void RegisterMessage(XW_Extension, XW_HandleMessageCallback handler) {
  std::lock_guard<std::mutex> lock(S().mutex);
  S().handle_message = handler;
}

void PostMessage(XW_Instance page, const char* message) {
  std::lock_guard<std::mutex> lock(S().mutex);
  if (message == nullptr) Fail("PostMessage with a NULL message");
  auto it = S().pages.find(page);
  if (it == S().pages.end() || !it->second.open) {
    if (page > 0 && page < S().next_page)
      Fail("a post reached page " + std::to_string(page) +
           " after its close had returned: " + message);
    Fail("a post to page " + std::to_string(page) + ", which was never opened");
  }
  it->second.posted.emplace_back(message);
}

void RegisterSync(XW_Extension, XW_HandleSyncMessageCallback handler) {
  std::lock_guard<std::mutex> lock(S().mutex);
  S().handle_sync = handler;
}

void SetSyncReply(XW_Instance page, const char* reply) {
  std::lock_guard<std::mutex> lock(S().mutex);
  if (S().in_async) Fail("a message sent with handle_message was answered");
  if (!S().in_sync || S().current != page) Fail("SetSyncReply outside its sync message");
  if (reply == nullptr) Fail("SetSyncReply with a NULL reply");
  ++S().replies;
  S().reply = reply;
}

const XW_CoreInterface_1 kCore = {SetExtensionName,          SetJavaScriptAPI,
                                  RegisterInstanceCallbacks, RegisterShutdownCallback,
                                  SetInstanceData,           GetInstanceData};
const XW_MessagingInterface_1 kMessaging = {RegisterMessage, PostMessage};
const XW_Internal_SyncMessagingInterface_1 kSync = {RegisterSync, SetSyncReply};

const void* GetInterface(const char* name) {
  if (name == nullptr) return nullptr;
  if (strcmp(name, XW_CORE_INTERFACE_1) == 0) return &kCore;
  if (strcmp(name, XW_MESSAGING_INTERFACE_1) == 0) return &kMessaging;
  if (strcmp(name, XW_INTERNAL_SYNC_MESSAGING_INTERFACE_1) == 0) return &kSync;
  return nullptr;
}

template <typename Fn>
void Resolve(Fn*& fn, const char* name) {
  fn = reinterpret_cast<Fn*>(dlsym(RTLD_DEFAULT, name));
  if (fn == nullptr) Fail(std::string("symbol not found: ") + name);
}

const picojson::value* Member(const picojson::object& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() ? &it->second : nullptr;
}

// The four views of a signal payload must describe the same 8 bytes.
void CheckSignalData(const picojson::value& data, const std::string& context) {
  if (!data.is<picojson::object>()) Fail("signal data is not an object: " + context);
  const picojson::object& views = data.get<picojson::object>();
  if (views.empty()) return;  // a NULL payload
  const picojson::value* c = Member(views, "c");
  const picojson::value* l = Member(views, "l");
  const picojson::value* ll = Member(views, "ll");
  const picojson::value* s = Member(views, "s");
  if (views.size() != 4 || !c || !l || !ll || !s || !c->is<std::string>() ||
      !l->is<picojson::array>() || !ll->is<std::string>() || !s->is<picojson::array>()) {
    Fail("signal data lacks its four views: " + context);
  }
  const std::string& bytes = c->get<std::string>();
  const picojson::array& longs = l->get<picojson::array>();
  const picojson::array& shorts = s->get<picojson::array>();
  if (bytes.size() != 8 || longs.size() != 2 || shorts.size() != 4) {
    Fail("signal data views have the wrong sizes: " + context);
  }
  uint64_t whole = 0;
  for (int k = 7; k >= 0; --k) whole = (whole << 8) | static_cast<unsigned char>(bytes[k]);
  if (ll->get<std::string>() != std::to_string(whole))
    Fail("\"ll\" disagrees with \"c\": " + context);
  for (int k = 0; k < 2; ++k) {
    int32_t expected = static_cast<int32_t>(static_cast<uint32_t>(whole >> (32 * k)));
    if (!longs[k].is<double>() || longs[k].get<double>() != expected) {
      Fail("\"l\" disagrees with \"c\": " + context);
    }
  }
  for (int k = 0; k < 4; ++k) {
    int16_t expected = static_cast<int16_t>(static_cast<uint16_t>(whole >> (16 * k)));
    if (!shorts[k].is<double>() || shorts[k].get<double>() != expected) {
      Fail("\"s\" disagrees with \"c\": " + context);
    }
  }
}

Answer CheckReplyObject(const picojson::object& reply, const std::string& context, bool response) {
  Answer answer;
  size_t expected_size = response ? 1 : 0;  // "callbackId"
  if (reply.size() == expected_size) {
    if (response) Fail("an async response carries no outcome: " + context);
    answer.kind = Answer::kQueued;
    return answer;
  }
  const picojson::value* status = Member(reply, "status");
  if (status == nullptr || !status->is<std::string>()) Fail("reply without status: " + context);
  if (status->get<std::string>() == "success") {
    const picojson::value* result = Member(reply, "result");
    if (result == nullptr || reply.size() != expected_size + 2) {
      Fail("success reply without exactly a result: " + context);
    }
    answer.kind = Answer::kSuccess;
    answer.result = *result;
    return answer;
  }
  if (status->get<std::string>() != "error") Fail("reply with an unknown status: " + context);
  const picojson::value* error = Member(reply, "error");
  if (error == nullptr || !error->is<picojson::object>() || reply.size() != expected_size + 2) {
    Fail("error reply without exactly an error object: " + context);
  }
  const picojson::object& fields = error->get<picojson::object>();
  const picojson::value* code = Member(fields, "code");
  const picojson::value* name = Member(fields, "name");
  const picojson::value* message = Member(fields, "message");
  if (fields.size() != 3 || !code || !name || !message || !code->is<double>() ||
      !name->is<std::string>() || !message->is<std::string>()) {
    Fail("malformed error object: " + context);
  }
  if (code->get<double>() == 0) Fail("an error reply with code 0: " + context);
  answer.kind = Answer::kError;
  answer.code = code->get<double>();
  return answer;
}

picojson::object ParseObjectOrFail(const std::string& text, const std::string& what) {
  picojson::value value;
  if (!ParseJson(text, &value) || !value.is<picojson::object>()) {
    Fail(what + " is not a JSON object: " + text);
  }
  return value.get<picojson::object>();
}

}  // namespace

bool ParseJson(const std::string& text, picojson::value* value) {
  try {
    return picojson::parse(*value, text).empty();
  } catch (const std::exception&) {
    return false;
  }
}

Answer CheckReply(const std::string& text, const std::string& context) {
  picojson::object reply = ParseObjectOrFail(text, "reply");
  return CheckReplyObject(reply, text + " (to " + context + ")", false);
}

Runtime& Runtime::Get() {
  static Runtime* runtime = new Runtime();
  return *runtime;
}

Runtime::Runtime() {
  setenv("QOR_LOG_LEVEL", "silent", 0);
  const char* path = getenv("QOR_LIBRARY_PATH");
  if (path == nullptr || *path == '\0') path = QOR_FUZZ_LIBRARY_PATH;
  void* library = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
  if (library == nullptr) Fail(std::string("cannot load the library: ") + dlerror());
  auto initialize =
      reinterpret_cast<int32_t (*)(XW_Extension, XW_GetInterface)>(dlsym(library, "XW_Initialize"));
  if (initialize == nullptr) Fail("the library exports no XW_Initialize");
  if (initialize(7, GetInterface) != 0) Fail("XW_Initialize failed");

  Resolve(controls_.Reset, "QORSim_Reset");
  Resolve(controls_.InjectFault, "QORSim_InjectFault");
  Resolve(controls_.ClearFaults, "QORSim_ClearFaults");
  Resolve(controls_.CallCount, "QORSim_CallCount");
  Resolve(controls_.LiveObjects, "QORSim_LiveObjects");
  Resolve(controls_.EmitSignal, "QORSim_EmitSignal");
  Resolve(controls_.SetState, "QORSim_SetState");
  Resolve(controls_.SetPrivileges, "PlatformSim_SetPrivileges");
  Resolve(controls_.SetSystemInfoBool, "PlatformSim_SetSystemInfoBool");
  Resolve(controls_.SetSystemInfoString, "PlatformSim_SetSystemInfoString");
  Resolve(controls_.ResetSystemInfo, "PlatformSim_ResetSystemInfo");
  controls_.SetPrivileges(kPrivilege);
  controls_.ResetSystemInfo();
}

XW_Instance Runtime::OpenPage() {
  std::lock_guard<std::mutex> calling(CallingThread());
  XW_Instance page;
  XW_CreatedInstanceCallback created;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    page = S().next_page++;
    S().pages[page] = PageState();
    created = S().created;
  }
  if (created == nullptr) Fail("no instance callbacks registered");
  created(page);
  if (GetInstanceData(page) == nullptr) Fail("the library bound no instance to a new page");
  return page;
}

void Runtime::ClosePage(XW_Instance page) {
  std::lock_guard<std::mutex> calling(CallingThread());
  XW_DestroyedInstanceCallback destroyed;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    destroyed = S().destroyed;
  }
  destroyed(page);
  std::lock_guard<std::mutex> lock(S().mutex);
  // The queue stays readable until taken; new posts are findings.
  S().pages[page].open = false;
}

std::string Runtime::SendSync(XW_Instance page, const std::string& message) {
  std::lock_guard<std::mutex> calling(CallingThread());
  XW_HandleSyncMessageCallback handler;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    handler = S().handle_sync;
    S().in_sync = true;
    S().current = page;
    S().replies = 0;
    S().reply.clear();
  }
  handler(page, message.c_str());
  std::lock_guard<std::mutex> lock(S().mutex);
  S().in_sync = false;
  if (S().replies != 1) {
    Fail("a sync message was answered " + std::to_string(S().replies) + " times: " + message);
  }
  return S().reply;
}

void Runtime::SendAsync(XW_Instance page, const std::string& message) {
  std::lock_guard<std::mutex> calling(CallingThread());
  XW_HandleMessageCallback handler;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    handler = S().handle_message;
    S().in_async = true;
  }
  handler(page, message.c_str());
  std::lock_guard<std::mutex> lock(S().mutex);
  S().in_async = false;
}

std::vector<std::string> Runtime::TakePosts(XW_Instance page) {
  std::lock_guard<std::mutex> lock(S().mutex);
  std::vector<std::string> taken;
  auto it = S().pages.find(page);
  if (it == S().pages.end()) return taken;
  taken.assign(it->second.posted.begin(), it->second.posted.end());
  it->second.posted.clear();
  // A closed page's entry goes once its last posts were read.
  if (!it->second.open) S().pages.erase(it);
  return taken;
}

// --- Session ---------------------------------------------------------------

Session::Session(Runtime& runtime) : runtime_(runtime), page_(runtime.OpenPage()) {}

Session::~Session() {
  if (!closed_) CloseAndCheck();
}

double Session::CallbackIdOf(const std::string& message, bool* found) {
  *found = false;
  picojson::value value;
  if (!ParseJson(message, &value) || !value.is<picojson::object>()) return 0;
  const picojson::value* args = Member(value.get<picojson::object>(), "args");
  if (args == nullptr || !args->is<picojson::object>()) return 0;
  const picojson::value* id = Member(args->get<picojson::object>(), "callbackId");
  if (id == nullptr || !id->is<double>()) return 0;
  *found = true;
  return id->get<double>();
}

Answer Session::Sync(const std::string& message) {
  Answer answer = CheckReply(runtime_.SendSync(page_, message), message);
  if (answer.kind == Answer::kQueued) {
    bool found = false;
    double id = CallbackIdOf(message, &found);
    if (!found) Fail("a call without a numeric callbackId was queued: " + message);
    queued_.insert(id);
  }
  return answer;
}

void Session::Async(const std::string& message) {
  runtime_.SendAsync(page_, message);
  bool found = false;
  double id = CallbackIdOf(message, &found);
  if (found) optional_.insert(id);
}

void Session::Note(const std::string& post, std::vector<picojson::object>* responses) {
  picojson::object object = ParseObjectOrFail(post, "a post");
  const picojson::value* listener = Member(object, "listenerId");
  if (listener != nullptr) {
    const picojson::value* watch = Member(object, "watchId");
    const picojson::value* signal = Member(object, "signal");
    const picojson::value* data = Member(object, "data");
    if (object.size() != 4 || !listener->is<std::string>() ||
        listener->get<std::string>() != "SignalListener" || !watch || !watch->is<double>() ||
        !signal || !signal->is<double>() || !data) {
      Fail("malformed signal event: " + post);
    }
    if (watch_ids_.count(watch->get<double>()) == 0) {
      Fail("a signal event for a watch id this page never registered: " + post);
    }
    CheckSignalData(*data, post);
    return;
  }
  const picojson::value* id = Member(object, "callbackId");
  if (id == nullptr || !id->is<double>())
    Fail("a post that is neither response nor event: " + post);
  CheckReplyObject(object, post, true);
  auto queued = queued_.find(id->get<double>());
  if (queued != queued_.end()) {
    queued_.erase(queued);
  } else {
    auto optional = optional_.find(id->get<double>());
    if (optional == optional_.end()) Fail("a response nobody waits for (twice?): " + post);
    optional_.erase(optional);
  }
  responses->push_back(std::move(object));
}

std::vector<picojson::object> Session::Drain() {
  std::vector<picojson::object> responses;
  for (const std::string& post : runtime_.TakePosts(page_)) Note(post, &responses);
  return responses;
}

std::vector<picojson::object> Session::CloseAndCheck() {
  closed_ = true;
  runtime_.ClosePage(page_);
  std::vector<picojson::object> responses = Drain();
  if (!queued_.empty()) {
    std::ostringstream ids;
    for (double id : queued_) ids << ' ' << id;
    Fail("the page closed before these queued calls were answered:" + ids.str());
  }
  return responses;
}

}  // namespace qorfuzz
