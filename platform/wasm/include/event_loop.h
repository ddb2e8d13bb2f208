// The JavaScript event loop, for the stand-ins of a build without threads
// (WebAssembly): what a thread of theirs would do runs in a turn of the loop.
#ifndef PLATFORM_WASM_EVENT_LOOP_H_
#define PLATFORM_WASM_EVENT_LOOP_H_

#ifdef __cplusplus
extern "C" {
#endif

// Calls run(arg) in a later turn of the event loop, once per request.
void PlatformSim_RequestEventLoopTurn(void (*run)(void*), void* arg);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_WASM_EVENT_LOOP_H_
