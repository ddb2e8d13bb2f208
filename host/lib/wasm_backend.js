'use strict';
// The host's bindings over the WebAssembly module (build/wasm/lib/qor.js and
// qor.wasm, or QOR_WASM): the same functions as the native addon, so that
// index.js serves the same API over either. The module has no threads: the
// library's worker jobs and the simulator's signals run in turns of this
// event loop, and a page's close runs the page's queued jobs first.
//
// The emulator page loads this file too (bindingsOver, over a module it
// instantiated itself): nothing outside createBackend may need Node.

// A later turn of the event loop: setImmediate in Node; in a browser a
// message to itself, since a timer of 0 ms may wait 4 ms there.
function nextTurn(fn) {
  if (typeof setImmediate === 'function') {
    setImmediate(fn);
    return;
  }
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    channel.port1.close();
    fn();
  };
  channel.port2.postMessage(null);
}

// The module's loader beside the module.
function loaderPath(wasmPath) {
  return wasmPath.replace(/\.wasm$/, '.js');
}

// Compiled and instantiated synchronously (Node allows it), so that
// require() of the host hands back a ready API as with the addon.
function instantiate(wasmPath) {
  const fs = require('fs');
  if (!fs.existsSync(wasmPath)) {
    throw new Error(`The WebAssembly module is not at ${wasmPath}: build it (tools/wasm) or set ` +
                    'QOR_WASM');
  }
  const bytes = fs.readFileSync(wasmPath);
  const factory = require(loaderPath(wasmPath));
  const module = {
    // The log keeps to stderr, as the native stand-in's default sink does.
    print: (text) => process.stdout.write(text + '\n'),
    printErr: (text) => process.stderr.write(text + '\n'),
    instantiateWasm(imports, receive) {
      const instance = new WebAssembly.Instance(new WebAssembly.Module(bytes), imports);
      receive(instance);
      return instance.exports;
    },
    preRun: [(m) => {
      // The stand-ins read their settings from the environment.
      for (const name of ['QOR_LOG_LEVEL', 'QOR_APP_PRIVILEGES', 'QOR_SIM_SERVICES']) {
        if (process.env[name] !== undefined) m.ENV[name] = process.env[name];
      }
    }],
  };
  factory(module);
  if (typeof module._QorWasm_Initialize !== 'function') {
    throw new Error(`The WebAssembly module at ${wasmPath} did not start`);
  }
  return module;
}

// A C string argument that may be null or undefined (passed on as NULL).
function optionalText(value, name) {
  if (value === null || value === undefined) return null;
  if (typeof value !== 'string') throw new TypeError(`${name} must be a string`);
  return value;
}

function requireString(value, name) {
  if (typeof value !== 'string') throw new TypeError(`${name} must be a string`);
  return value;
}

function requireInteger(value, name, min, max) {
  if (!Number.isInteger(value) || value < min || value > max) {
    throw new TypeError(`${name} must be an integer from ${min} to ${max}`);
  }
  return value;
}

// The 8 payload bytes from an array of numbers, a Buffer or a byte array;
// null or undefined gives no payload.
function payloadBytes(value) {
  if (value === null || value === undefined) return null;
  let bytes;
  if (Array.isArray(value)) {
    bytes = value.map((b) => requireInteger(b, 'payload byte', 0, 255));
  } else if (value instanceof Uint8Array || value instanceof Uint8ClampedArray ||
             value instanceof Int8Array) {
    bytes = Array.from(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
  } else {
    throw new TypeError('payload must be an array, a Buffer or a Uint8Array of 8 bytes, or null');
  }
  if (bytes.length !== 8) throw new TypeError('payload must hold 8 bytes');
  return bytes;
}

// body(pointer) with `text` in the module's memory for the call.
function withText(m, text, body) {
  const size = m.lengthBytesUTF8(text) + 1;
  const pointer = m._malloc(size);
  try {
    m.stringToUTF8(text, pointer, size);
    return body(pointer);
  } finally {
    m._free(pointer);
  }
}

// A sync call's request goes through one buffer of the module's, kept
// between calls, instead of a malloc and a free of its own: the calls of an
// app's start come by the hundred. A text too long for it, or a call made
// while the buffer is in use, takes the usual way.
const REQUEST_KEEP = 16 * 1024;
function requestBuffer(m) {
  let pointer = 0;
  let size = 0;
  let busy = false;
  return (text, body) => {
    // UTF-8 takes at most 3 bytes for each UTF-16 unit.
    const most = text.length * 3 + 1;
    if (busy || most > REQUEST_KEEP) return withText(m, text, body);
    if (most > size) {
      const bigger = Math.min(REQUEST_KEEP, Math.max(most, 256, size * 2));
      const grown = m._malloc(bigger);
      if (grown === 0) return withText(m, text, body);
      if (pointer !== 0) m._free(pointer);
      pointer = grown;
      size = bigger;
    }
    m.stringToUTF8(text, pointer, size);
    busy = true;
    try {
      return body(pointer);
    } finally {
      busy = false;
    }
  };
}

// The text at `pointer`. A reply is short and mostly ASCII: its bytes taken
// as char codes cost less than a TextDecoder's call, which the loader's
// UTF8ToString makes for all but the shortest texts.
const ASCII_READ_MOST = 256;
function textAt(m, pointer) {
  const heap = m.HEAPU8;
  const end = Math.min(pointer + ASCII_READ_MOST, heap.length);
  for (let at = pointer; at < end; at++) {
    const byte = heap[at];
    if (byte === 0) return String.fromCharCode.apply(null, heap.subarray(pointer, at));
    if (byte >= 0x80) break;
  }
  return m.UTF8ToString(pointer);
}

function createSim(m) {
  const isServiceFunction = m.cwrap('QorWasm_IsServiceFunction', 'number', ['string']);
  const call = (name, returns, args) => m.cwrap(name, returns, args);
  const reset = call('QORSim_Reset', null, []);
  const loadServices = call('QORSim_LoadServices', 'number', ['string']);
  const injectFault = call('QORSim_InjectFault', null, ['string', 'number', 'number', 'number']);
  const clearFaults = call('QORSim_ClearFaults', null, []);
  const lastCall = call('QORSim_LastCall', 'number', ['string']);
  const state = call('QORSim_State', 'number', []);
  const setState = call('QORSim_SetState', 'number', ['string']);
  const textOrNull = (pointer) => (pointer === 0 ? null : m.UTF8ToString(pointer));
  return {
    reset: () => reset(),
    loadServices: (json) => loadServices(requireString(json, 'json')),
    hasFunction: (name) =>
      /^QORM_/.test(requireString(name, 'function')) && isServiceFunction(name) === 1,
    injectFault(name, code, skip, times) {
      requireString(name, 'function');
      // The simulator itself ignores an unknown name; a typo must not pass as
      // an injected fault.
      if (!/^QORM_/.test(name) || isServiceFunction(name) !== 1) {
        throw new Error(`${name} is not a function of the TV service (QORM_...)`);
      }
      injectFault(name, requireInteger(code, 'code', -0x80000000, 0x7fffffff),
                  requireInteger(skip, 'skip', 0, 0x7fffffff),
                  requireInteger(times, 'times', -1, 0x7fffffff));
    },
    clearFaults: () => clearFaults(),
    // 64-bit counts arrive as BigInt; they stay below 2^53.
    callCount: (name) =>
      withText(m, requireString(name, 'function'), (p) => Number(m._QORSim_CallCount(p))),
    lastCall: (name) => textOrNull(lastCall(requireString(name, 'function'))),
    liveObjects: (family) =>
      withText(m, requireString(family, 'family'), (p) => Number(m._QORSim_LiveObjects(p))),
    emitSignal(signal, profileType, screenId, payload) {
      requireInteger(signal, 'signal', -0x80000000, 0x7fffffff);
      requireInteger(profileType, 'profileType', 0, 0xffffffff);
      requireInteger(screenId, 'screenId', 0, 0xffff);
      const bytes = payloadBytes(payload);
      let pointer = 0;
      if (bytes !== null) {
        pointer = m._malloc(8);
        m.HEAPU8.set(bytes, pointer);
      }
      try {
        return m._QORSim_EmitSignal(signal, profileType >>> 0, screenId, pointer);
      } finally {
        if (pointer !== 0) m._free(pointer);
      }
    },
    state: () => textOrNull(state()),
    setState: (json) => setState(requireString(json, 'json')),
  };
}

function createPlatform(m) {
  const setPrivileges = m.cwrap('PlatformSim_SetPrivileges', null, ['string']);
  const setBool = m.cwrap('PlatformSim_SetSystemInfoBool', null, ['string', 'number', 'number']);
  const setString = m.cwrap('PlatformSim_SetSystemInfoString', null, ['string', 'string']);
  const resetSystemInfo = m.cwrap('PlatformSim_ResetSystemInfo', null, []);
  const setJsLogSink = m.cwrap('QorWasm_SetJsLogSink', null, ['number']);
  const setSinkLevel = m.cwrap('PlatformSim_SetLogSinkLevel', null, ['number']);
  return {
    setPrivileges: (list) => setPrivileges(optionalText(list, 'list')),
    setSystemInfoBool: (key, readable, value) =>
      setBool(requireString(key, 'key'), readable ? 1 : 0, value ? 1 : 0),
    setSystemInfoString: (key, value) =>
      setString(requireString(key, 'key'), optionalText(value, 'value')),
    resetSystemInfo: () => resetSystemInfo(),
    // Lines reach the sink in a later turn, in the order they were logged, as
    // the addon's sink gets them.
    setLogSink(sink, minPriority) {
      if (sink !== null && sink !== undefined && typeof sink !== 'function') {
        throw new TypeError('sink must be a function');
      }
      setSinkLevel(minPriority === null || minPriority === undefined ? 0 : requireInteger(minPriority, 'minPriority', 0, 8));
      if (typeof sink !== 'function') {
        m.onLog = () => {};
        setJsLogSink(0);
        return;
      }
      // Kept flat, three items a line: the library logs several lines in
      // each call, and an array for each would be garbage soon after.
      let lines = [];
      m.onLog = (priority, tag, text) => {
        if (lines.length === 0) {
          nextTurn(() => {
            const batch = lines;
            lines = [];
            for (let i = 0; i < batch.length; i += 3) sink(batch[i], batch[i + 1], batch[i + 2]);
          });
        }
        lines.push(priority, tag, text);
      };
      setJsLogSink(1);
    },
  };
}

// The bindings over a started module (its factory's result).
function bindingsOver(m) {
  const cwrap = (name, returns, args) => m.cwrap(name, returns, args);
  const lastError = cwrap('QorWasm_LastError', 'string', []);
  const fail = () => {
    throw new Error(lastError());
  };

  const initialize = cwrap('QorWasm_Initialize', 'number', []);
  const extensionInfo = cwrap('QorWasm_ExtensionInfo', 'string', ['number', 'string']);
  const openPage = cwrap('QorWasm_OpenPage', 'number', ['number']);
  const closePage = cwrap('QorWasm_ClosePage', 'number', ['number']);
  const send = cwrap('QorWasm_Send', 'number', ['number', 'string']);
  const shutdown = cwrap('QorWasm_Shutdown', 'number', []);
  const replies = m._malloc(4);
  const request = requestBuffer(m);

  // Posts reach their page in a later turn, in the order they were made, and
  // only while the page is open (as the addon's channel delivers them).
  const listeners = new Map();  // instance -> onMessage
  let queue = [];
  const deliver = () => {
    const batch = queue;
    queue = [];
    for (const [instance, text] of batch) {
      const listener = listeners.get(instance);
      if (listener !== undefined) listener(text);
    }
  };
  m.onPagePost = (instance, text) => {
    if (queue.length === 0) nextTurn(deliver);
    queue.push([instance, text]);
  };

  let extensionId = 0;
  const backend = {
    backend: 'wasm',
    platformPrivilege: null,  // set below, from the script text
    loadLibrary(_path) {
      // The library is linked into the module: every path names it.
      if (extensionId === 0) {
        extensionId = initialize();
        if (extensionId === 0) fail();
      }
      return {
        id: extensionId,
        name: extensionInfo(extensionId, 'name'),
        javascriptApi: extensionInfo(extensionId, 'javascriptApi'),
      };
    },
    createInstance(extension, onMessage) {
      const instance = openPage(extension);
      if (instance === 0) fail();
      listeners.set(instance, onMessage);
      return instance;
    },
    destroyInstance(instance) {
      listeners.delete(instance);
      if (closePage(instance) < 0) fail();
    },
    setKeepAlive() {},  // a queued turn keeps Node's event loop running anyway
    sendSyncMessage(instance, text) {
      return request(String(text), (pointer) => {
        // Looked up at each call: after the first the loader has put the
        // module's export in place of its wrapper, which calls it through
        // apply().
        const reply = m._QorWasm_SendSync(instance, pointer, replies);
        if (reply === 0) fail();
        return m.HEAP32[replies >> 2] > 0 ? textAt(m, reply) : undefined;
      });
    },
    sendMessage(instance, text) {
      if (send(instance, String(text)) === 0) fail();
    },
    shutdownExtension() {
      for (const instance of [...listeners.keys()]) backend.destroyInstance(instance);
      shutdown();
    },
    shutdownAll() {
      listeners.clear();
      shutdown();
    },
    sim: createSim(m),
    platform: createPlatform(m),
    module: m,
  };
  backend.platformPrivilege = cwrap('QorWasm_PlatformPrivilege', 'string', [])();
  return backend;
}

function createBackend(wasmPath) {
  const resolved = require('path').resolve(wasmPath);
  const backend = bindingsOver(instantiate(resolved));
  backend.wasmPath = resolved;
  return backend;
}

module.exports = {createBackend, bindingsOver};
