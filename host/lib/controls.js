'use strict';
// The simulator's and the platform's controls over a backend's bindings (the
// native addon, or the WebAssembly module's in Node or in the emulator page):
// JSON in and out as objects, privileges as arrays.

function parseOrNull(text) {
  return text === null || text === undefined ? null : JSON.parse(text);
}

function simControls(bindings) {
  const sim = bindings.sim;
  return Object.freeze({
    reset: () => sim.reset(),
    loadServices: (services) =>
      sim.loadServices(typeof services === 'string' ? services : JSON.stringify(services)),
    // skip: calls let through first; times: failing calls (-1: until cleared).
    // Throws for a name the TV service does not have.
    injectFault: (fn, code, skip = 0, times = 1) => sim.injectFault(fn, code, skip, times),
    hasFunction: (fn) => sim.hasFunction(fn),
    clearFaults: () => sim.clearFaults(),
    callCount: (fn) => sim.callCount(fn),
    lastCall: (fn) => parseOrNull(sim.lastCall(fn)),
    liveObjects: (family) => sim.liveObjects(family),
    emitSignal: (signal, profileType, screenId, payload = null) =>
      sim.emitSignal(signal, profileType, screenId, payload),
    state: () => parseOrNull(sim.state()),
    setState: (state) => sim.setState(typeof state === 'string' ? state : JSON.stringify(state)),
  });
}

function platformControls(bindings) {
  const platform = bindings.platform;
  return Object.freeze({
    // An array of URIs, a comma-separated string ('' grants nothing), or null
    // for the default source (the QOR_APP_PRIVILEGES environment variable).
    setPrivileges: (list) => platform.setPrivileges(Array.isArray(list) ? list.join(',') : list),
    setSystemInfoBool: (key, readable, value) => platform.setSystemInfoBool(key, readable, value),
    setSystemInfoString: (key, value) => platform.setSystemInfoString(key, value),
    resetSystemInfo: () => platform.resetSystemInfo(),
    // sink(priority, tag, text) on the event loop for every log line from
    // minPriority on (default: every line); null restores the platform's
    // default sink.
    setLogSink: (sink, minPriority) => platform.setLogSink(sink, minPriority),
  });
}

module.exports = {simControls, platformControls};
