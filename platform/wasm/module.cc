// The face of the WebAssembly module towards its loader: the web runtime's
// side of the extension ABI for one extension, the product linked in, and
// pages (instances) whose posts go to a JavaScript function. The simulator
// and platform controls are the stand-ins' own C functions, exported as they
// are.
//
// Every function answers through its return value; one that fails leaves
// the reason in QorWasm_LastError().
#include <emscripten.h>
#include <stdint.h>

#include <exception>
#include <memory>
#include <string>

#include <platform_sim.h>

#include <algorithm>
#include <iterator>

#include "common/task_queue.h"
#include "qor/qor_privilege.h"
#include "runtime/runtime.h"
#include "xwalk/XW_Extension.h"

namespace {

using webrt::Runtime;

// The module has one thread; these hold what a returned pointer points to
// until the next call of the same kind.
std::string& LastError() {
  static auto* text = new std::string();
  return *text;
}

std::string& Text() {
  static auto* text = new std::string();
  return *text;
}

// Hands a post to Module.onPagePost(instance, text); the loader queues it for
// a later turn of the event loop, as a post from a worker thread would arrive.
EM_JS(void, qor_page_post, (int32_t instance, const char* text),
      { Module['onPagePost'](instance, UTF8ToString(text)); });

class JsSink : public webrt::MessageSink {
 public:
  void Deliver(XW_Instance instance, const char* message) override {
    qor_page_post(instance, message);
  }
};

// Hands a log line to Module.onLog(priority, tag, text).
EM_JS(void, qor_log_line, (int32_t priority, const char* tag, const char* text),
      { Module['onLog'](priority, UTF8ToString(tag), UTF8ToString(text)); });

void JsLogSink(int32_t priority, const char* tag, const char* text, void*) {
  qor_log_line(priority, tag != nullptr ? tag : "", text != nullptr ? text : "");
}

// Every function of the TV service, generated from its header: what a fault
// can be injected into.
const char* const kServiceFunctions[] = {
#include "service_functions.inc"
};

template <typename Result, typename Body>
Result Answer(Result failed, Body body) {
  try {
    return body();
  } catch (const std::exception& e) {
    LastError() = e.what();
  } catch (...) {
    LastError() = "unknown error";
  }
  return failed;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* QorWasm_LastError() { return LastError().c_str(); }

EMSCRIPTEN_KEEPALIVE const char* QorWasm_PlatformPrivilege() { return QOR_PRIVILEGE; }

// 1 when `name` is a function of the TV service.
EMSCRIPTEN_KEEPALIVE int32_t QorWasm_IsServiceFunction(const char* name) {
  const std::string wanted(name);
  return std::any_of(std::begin(kServiceFunctions), std::end(kServiceFunctions),
                     [&](const char* function) { return wanted == function; })
             ? 1
             : 0;
}

// Log lines to Module.onLog (on) or to stderr (off).
EMSCRIPTEN_KEEPALIVE void QorWasm_SetJsLogSink(int32_t on) {
  PlatformSim_SetLogSink(on ? &JsLogSink : nullptr, nullptr);
}

// The extension id (> 0), or 0 when XW_Initialize failed. Once per module.
EMSCRIPTEN_KEEPALIVE int32_t QorWasm_Initialize() {
  return Answer<int32_t>(0, [] {
    XW_Extension id = 0;
    int32_t result = Runtime::Get().Initialize(&XW_Initialize, &id);
    if (result != 0) {
      LastError() = "XW_Initialize answered " + std::to_string(result);
      return 0;
    }
    return id;
  });
}

// "name" or "javascriptApi" of the extension; null on failure.
EMSCRIPTEN_KEEPALIVE const char* QorWasm_ExtensionInfo(int32_t extension, const char* field) {
  return Answer<const char*>(nullptr, [&] {
    webrt::ExtensionInfo info = Runtime::Get().Info(extension);
    Text() = std::string(field) == "name" ? info.name : info.javascript_api;
    return Text().c_str();
  });
}

// A new page's instance id, or 0.
EMSCRIPTEN_KEEPALIVE int32_t QorWasm_OpenPage(int32_t extension) {
  return Answer<int32_t>(
      0, [&] { return Runtime::Get().CreateInstance(extension, std::make_shared<JsSink>()); });
}

// The library's close waits for the page's queued jobs. Nothing else can run
// them while it waits here, so they run first; jobs queued by the close
// itself run after it, in a later turn.
EMSCRIPTEN_KEEPALIVE int32_t QorWasm_ClosePage(int32_t instance) {
  return Answer<int32_t>(-1, [&] {
    PlatformSim_RunQueuedJobs();
    return Runtime::Get().DestroyInstance(instance) ? 1 : 0;
  });
}

// The reply to a sync message (the last SetSyncReply; the count in
// *replies), or null when the message could not be sent.
EMSCRIPTEN_KEEPALIVE const char* QorWasm_SendSync(int32_t instance, const char* message,
                                                  int32_t* replies) {
  return Answer<const char*>(nullptr, [&] {
    *replies = Runtime::Get().SendSyncMessage(instance, message, &Text());
    return Text().c_str();
  });
}

// 1 when sent, 0 when not (see QorWasm_LastError).
EMSCRIPTEN_KEEPALIVE int32_t QorWasm_Send(int32_t instance, const char* message) {
  return Answer<int32_t>(0, [&] {
    Runtime::Get().SendMessage(instance, message);
    return 1;
  });
}

// Closes every page and shuts the extension down.
EMSCRIPTEN_KEEPALIVE int32_t QorWasm_Shutdown() {
  return Answer<int32_t>(0, [] {
    PlatformSim_RunQueuedJobs();
    Runtime::Get().ShutdownAll();
    return 1;
  });
}

}  // extern "C"
