#include "event_loop.h"

#include <emscripten.h>

namespace {

// EM_JS reads its parameter list as text: a function pointer needs a name.
typedef void (*TurnFunction)(void*);

// setImmediate where the host has it (Node); elsewhere a message to itself,
// since a timer of 0 ms waits 1 ms in Node and up to 4 ms in browsers.
// clang-format off
EM_JS(void, qor_request_turn, (TurnFunction run, void* arg), {
  var call = function() { wasmTable.get(run)(arg); };
  if (typeof setImmediate === 'function') {
    setImmediate(call);
  } else if (typeof MessageChannel === 'function') {
    var channel = new MessageChannel();
    channel.port1.onmessage = call;
    channel.port2.postMessage(null);
  } else {
    setTimeout(call, 0);
  }
});
// clang-format on

}  // namespace

extern "C" void PlatformSim_RequestEventLoopTurn(void (*run)(void*), void* arg) {
  qor_request_turn(run, arg);
}
