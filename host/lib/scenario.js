'use strict';
// Scenarios: what happened to the simulated television during a session, on
// a timeline, as JSON. Recorded by the emulator; replayed by the emulator and
// by qor-run --scenario, so that an app's handling of "signal lost at 10 s,
// tune fails at 12 s" can be run again and again.
//
//   {"qorScenario": 1, "events": [{"at": <ms from the start>, "type": ..., ...}]}
//
// Replayed types (names of the script's enumerations or numbers):
//   signal        {"signal", "profileType" = main, "screenId" = 0, "payload" = null}
//   state         {"state": {members as the simulator's state snapshot}}
//   fault         {"function": "QORM_...", "code", "skip" = 0, "times" = 1}
//   clear-faults  {}
//   services      {"services": <line-up>}
//   key           {"key": "ArrowUp"} a remote key, pressed and released
//   expect        {"state": {a part of the snapshot}, "console": "text the
//                 page wrote", "liveObjects": {"<family>": count}}: checked
//                 when due; a mismatch fails the replay
// Recorded for reading, skipped on replay: call, reply, delivery, warning,
// page.

const {nameIn} = require('./script_tables');

const FORMAT_VERSION = 1;
const REPLAYED = new Set(['signal', 'state', 'fault', 'clear-faults', 'services', 'key', 'expect']);
const RECORDED_ONLY = new Set(['call', 'reply', 'delivery', 'warning', 'page']);

// The remote's keys as the television reports them: key value -> key code.
const REMOTE_KEYS = {
  ArrowLeft: 37, ArrowUp: 38, ArrowRight: 39, ArrowDown: 40, Enter: 13, GoBack: 10009,
  ChannelUp: 427, ChannelDown: 428, ColorF0Red: 403, ColorF1Green: 404, ColorF2Yellow: 405, ColorF3Blue: 406,
};
for (let d = 0; d <= 9; d++) REMOTE_KEYS[String(d)] = 48 + d;
const MAX_AT = 24 * 3600 * 1000;

class ScenarioError extends Error {}
// An expectation of the scenario that the app did not meet.
class ExpectationError extends ScenarioError {}

// A member whose shape is not known: any value is passed on.
const ANY = Symbol('any');

function describe(value) {
  let text;
  try {
    text = JSON.stringify(value);
  } catch (e) {
    text = String(value);
  }
  if (text === undefined) text = String(value);
  return text.length > 60 ? text.slice(0, 59) + '…' : text;
}

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// A name of `table`, a decimal text or an integer -> the integer.
function integerOf(value, what, table) {
  if (typeof value === 'string' && table && Object.prototype.hasOwnProperty.call(table, value)) {
    return table[value];
  }
  if (typeof value === 'string' && /^-?\d+$/.test(value.trim())) value = Number(value);
  if (typeof value !== 'number' || !Number.isInteger(value)) {
    throw new ScenarioError(`${what}: expected ${table ? 'a name or ' : ''}an integer, got ${describe(value)}`);
  }
  return value;
}

function inRange(value, low, high, what) {
  if (value < low || value > high) throw new ScenarioError(`${what}: ${value} is outside ${low}..${high}`);
  return value;
}

// A signal payload as 8 bytes: an array of byte values, 16 hex digits, or
// {"ll": "<decimal>"} for the 64-bit view; null for none.
function payloadOf(value, what = 'payload') {
  if (value === null || value === undefined) return null;
  let bytes;
  if (Array.isArray(value)) {
    bytes = value;
  } else if (typeof value === 'string') {
    const hex = value.replace(/[\s:]/g, '');
    if (!/^[0-9a-fA-F]{16}$/.test(hex)) throw new ScenarioError(`${what}: a hex text must have 16 hex digits`);
    bytes = hex.match(/../g).map((pair) => parseInt(pair, 16));
  } else if (isObject(value) && typeof value.ll === 'string') {
    let n;
    try {
      n = BigInt(value.ll);
    } catch (e) {
      throw new ScenarioError(`${what}: "ll" must be a decimal integer text`);
    }
    if (n < 0n || n >= 1n << 64n) throw new ScenarioError(`${what}: "ll" must be between 0 and 2^64-1`);
    // Little-endian, as the television stores the 64-bit view.
    bytes = [];
    for (let i = 0; i < 8; i++) bytes.push(Number((n >> BigInt(8 * i)) & 0xffn));
  } else {
    throw new ScenarioError(`${what}: expected null, 8 byte values, 16 hex digits or {"ll": "<decimal>"}`);
  }
  if (bytes.length !== 8 || !bytes.every((b) => Number.isInteger(b) && b >= 0 && b <= 255)) {
    throw new ScenarioError(`${what}: exactly 8 byte values from 0 to 255 are expected`);
  }
  return Uint8Array.from(bytes);
}

// {signal, profileType, screenId, payload} with names -> numbers, checked.
function signalOf(req, tables) {
  const signal = inRange(integerOf(req.signal, 'signal', tables.ESignal), 0, 0x7fffffff, 'signal');
  const profileType = inRange(
      integerOf(req.profileType === undefined ? 'PROFILE_TYPE_MAIN' : req.profileType, 'profileType',
                tables.EProfileType),
      0, 0xffffffff, 'profileType');
  const screenId = inRange(integerOf(req.screenId === undefined ? 0 : req.screenId, 'screenId'), 0, 0xffff,
                           'screenId');
  return {signal, profileType, screenId, payload: payloadOf(req.payload)};
}

// {function, code, skip, times} checked; the function must be one the
// simulated TV service has.
function faultOf(req, sim) {
  if (typeof req.function !== 'string' || !sim.hasFunction(req.function)) {
    throw new ScenarioError(`fault: ${describe(req.function)} is not a function of the TV service ` +
                            '(for example "QORM_IAVControl_MuteAudio")');
  }
  const code = inRange(integerOf(req.code, 'code'), -0x80000000, 0x7fffffff, 'code');
  const skip = inRange(integerOf(req.skip === undefined ? 0 : req.skip, 'skip'), 0, 0x7fffffff, 'skip');
  const times = inRange(integerOf(req.times === undefined ? 1 : req.times, 'times'), -1, 0x7fffffff, 'times');
  return {function: req.function, code, skip, times};
}

// Enumeration names of a state change -> numbers, where the snapshot has
// numbers: pipeline keys ("PROFILE_TYPE_MAIN/0"), the TV mode, source
// states and mute modes.
function stateWithNumbers(change, tables) {
  const out = Object.assign({}, change);
  if (isObject(change.tvMode)) {
    out.tvMode = Object.assign({}, change.tvMode);
    if ('antennaMode' in out.tvMode) {
      out.tvMode.antennaMode = integerOf(out.tvMode.antennaMode, 'state: tvMode.antennaMode', tables.EAntennaMode);
    }
    if ('serviceMode' in out.tvMode) {
      out.tvMode.serviceMode = integerOf(out.tvMode.serviceMode, 'state: tvMode.serviceMode', tables.EServiceMode);
    }
  }
  if (isObject(change.pipelines)) {
    out.pipelines = {};
    for (const [key, entry] of Object.entries(change.pipelines)) {
      const parts = key.split('/');
      if (parts.length !== 2) {
        throw new ScenarioError(`state: pipelines."${key}": a pipeline is named "<profileType>/<screenId>"`);
      }
      const name = `${integerOf(parts[0], `state: pipelines."${key}" profile type`, tables.EProfileType)}/` +
          `${integerOf(parts[1], `state: pipelines."${key}" screen id`)}`;
      const where = `state: pipelines."${key}"`;
      if (!isObject(entry)) throw new ScenarioError(`${where}: an object is expected`);
      const p = Object.assign({}, entry);
      if ('sourceState' in p) p.sourceState = integerOf(p.sourceState, `${where}.sourceState`, tables.ESourceState);
      for (const mute of ['videoMute', 'audioMute']) {
        if (!isObject(p[mute])) continue;
        const modes = {};
        for (const [mode, on] of Object.entries(p[mute])) {
          modes[String(integerOf(mode, `${where}.${mute} mode`, tables.EMuteMode))] = on;
        }
        p[mute] = modes;
      }
      out.pipelines[name] = p;
    }
  }
  return out;
}

// Checks a change against the snapshot's shape, so that a refusal names the
// member instead of the simulator's bare -22.
function checkShape(change, model, where) {
  for (const [key, value] of Object.entries(change)) {
    const name = where ? `${where}.${key}` : key;
    if (!Object.prototype.hasOwnProperty.call(model, key)) {
      throw new ScenarioError(`state: there is no member "${name}"; known: ${Object.keys(model).join(', ')}`);
    }
    const expected = model[key];
    if (expected === ANY) {
      continue;
    } else if (expected === null) {
      if (value !== null && !(typeof value === 'string' && /^\d+$/.test(value))) {
        throw new ScenarioError(`state: "${name}" takes a decimal id text or null, not ${describe(value)}`);
      }
    } else if (typeof expected === 'number') {
      if (!Number.isInteger(value)) {
        throw new ScenarioError(`state: "${name}" takes an integer, not ${describe(value)}`);
      }
    } else if (typeof expected === 'boolean' || typeof expected === 'string') {
      if (typeof value !== typeof expected) {
        throw new ScenarioError(`state: "${name}" takes a ${typeof expected}, not ${describe(value)}`);
      }
    } else if (isObject(expected)) {
      if (!isObject(value)) throw new ScenarioError(`state: "${name}" takes an object, not ${describe(value)}`);
      checkShape(value, expected, name);
    }
  }
}

// Applies a state change given with names or numbers; throws naming the
// member the simulator would refuse.
function setState(sim, change, tables) {
  if (!isObject(change)) throw new ScenarioError('state: a JSON object is expected');
  const numeric = stateWithNumbers(change, tables);
  const now = sim.state() || {};
  const model = Object.assign({}, now);
  const pipes = now.pipelines || {};
  const template = pipes[Object.keys(pipes)[0]];
  if (isObject(numeric.pipelines)) {
    // A pipeline named by key is created if absent: it takes the same
    // members as any other (with none to compare, the simulator judges).
    model.pipelines = {};
    for (const key of Object.keys(numeric.pipelines)) model.pipelines[key] = pipes[key] || template || ANY;
  }
  checkShape(numeric, model, '');
  const code = sim.setState(numeric);
  if (code !== 0) {
    throw new ScenarioError(`state: the simulator refused ${describe(change)} (code ${code}): ` +
                            'a value is outside what the television takes');
  }
  return numeric;
}

// A key event -> {key, keyCode}. Recordings name the key in "key"; earlier
// ones only in "text" ("ArrowUp (38)").
function keyOf(event) {
  let key = event.key;
  if (key === undefined && typeof event.text === 'string') key = event.text.split(' ')[0];
  if (typeof key !== 'string' || !Object.prototype.hasOwnProperty.call(REMOTE_KEYS, key)) {
    throw new ScenarioError(`key: ${describe(key)} is not a key of the remote; known: ` +
                            Object.keys(REMOTE_KEYS).join(', '));
  }
  return {key, keyCode: REMOTE_KEYS[key]};
}

// Whether `actual` has every member of `expected` with the same value.
function differenceOf(expected, actual, where) {
  if (isObject(expected)) {
    if (!isObject(actual)) return `${where || 'state'} is ${describe(actual)}, not an object`;
    for (const [key, value] of Object.entries(expected)) {
      const name = where ? `${where}.${key}` : key;
      if (!Object.prototype.hasOwnProperty.call(actual, key)) return `${name} is missing`;
      const d = differenceOf(value, actual[key], name);
      if (d) return d;
    }
    return null;
  }
  return JSON.stringify(expected) === JSON.stringify(actual) ? null :
    `${where} is ${describe(actual)}, expected ${describe(expected)}`;
}

// Checks an expectation's shape before the replay starts.
function checkExpectation(event) {
  const parts = ['state', 'console', 'liveObjects'].filter((k) => event[k] !== undefined);
  if (parts.length === 0) throw new ScenarioError('expect: name "state", "console" or "liveObjects"');
  if (event.state !== undefined && !isObject(event.state)) throw new ScenarioError('expect: "state" takes an object');
  if (event.console !== undefined && (typeof event.console !== 'string' || event.console === '')) {
    throw new ScenarioError('expect: "console" takes a non-empty text');
  }
  if (event.liveObjects !== undefined) {
    if (!isObject(event.liveObjects)) throw new ScenarioError('expect: "liveObjects" takes {"<family>": count}');
    for (const [family, count] of Object.entries(event.liveObjects)) {
      if (!Number.isInteger(count) || count < 0) {
        throw new ScenarioError(`expect: liveObjects.${family} takes a count, not ${describe(count)}`);
      }
    }
  }
}

// -> the log line of a met expectation; throws ExpectationError naming the
// first thing that differs. hooks.consoleLines(): the lines the page wrote
// so far (absent where the tool cannot see them).
function expect(event, sim, tables, hooks) {
  checkExpectation(event);
  const met = [];
  if (event.state !== undefined) {
    const d = differenceOf(stateWithNumbers(event.state, tables), sim.state() || {}, '');
    if (d) throw new ExpectationError(`expected state: ${d}`);
    met.push(`state ${describe(event.state)}`);
  }
  if (event.liveObjects !== undefined) {
    for (const [family, count] of Object.entries(event.liveObjects)) {
      const live = sim.liveObjects(family);
      if (live < 0) throw new ScenarioError(`expect: "${family}" is not an object family of the TV service`);
      if (live !== count) throw new ExpectationError(`expected ${count} live ${family}, there are ${live}`);
    }
    met.push(`live objects ${describe(event.liveObjects)}`);
  }
  if (event.console !== undefined) {
    if (!hooks.consoleLines) {
      met.push(`console "${event.console}" not checked here (the page's console is the browser's)`);
    } else if (!hooks.consoleLines().some((line) => line.includes(event.console))) {
      throw new ExpectationError(`expected the page to have written "${event.console}"`);
    } else {
      met.push(`console "${event.console}"`);
    }
  }
  return `expectation met: ${met.join(', ')}`;
}

function parseScenario(input) {
  let doc = input;
  if (typeof input === 'string') {
    try {
      doc = JSON.parse(input);
    } catch (e) {
      throw new ScenarioError(`not JSON: ${e.message}`);
    }
  }
  if (!isObject(doc) || doc.qorScenario !== FORMAT_VERSION || !Array.isArray(doc.events)) {
    throw new ScenarioError(`a scenario is {"qorScenario": ${FORMAT_VERSION}, "events": [...]}`);
  }
  const events = doc.events.map((event, i) => {
    const where = `events[${i}]`;
    if (!isObject(event)) throw new ScenarioError(`${where}: an object is expected`);
    if (typeof event.at !== 'number' || !Number.isFinite(event.at) || event.at < 0 || event.at > MAX_AT) {
      throw new ScenarioError(`${where}.at: milliseconds from the start (0 to ${MAX_AT}) are expected`);
    }
    if (!REPLAYED.has(event.type) && !RECORDED_ONLY.has(event.type)) {
      throw new ScenarioError(`${where}.type: ${describe(event.type)} is not one of ` +
                              [...REPLAYED, ...RECORDED_ONLY].join(', '));
    }
    return Object.assign({index: i}, event);
  });
  // Stable: events at the same time keep their order.
  events.sort((a, b) => a.at - b.at || a.index - b.index);
  return {qorScenario: FORMAT_VERSION, events};
}

// Applies one replayed event; -> a line for the log. hooks.key({key,
// keyCode}) presses a key in the page; hooks.consoleLines as for expect().
function applyEvent(event, sim, tables, hooks = {}) {
  const where = `events[${event.index}] (${event.type} at ${event.at} ms)`;
  try {
    switch (event.type) {
      case 'signal': {
        const s = signalOf(event, tables);
        const n = sim.emitSignal(s.signal, s.profileType, s.screenId, s.payload);
        return `emit ${nameIn(tables.ESignal, s.signal)} on ${nameIn(tables.EProfileType, s.profileType)}/` +
            `${s.screenId}: ${n} deliver${n === 1 ? 'y' : 'ies'}`;
      }
      case 'state':
        setState(sim, event.state, tables);
        return `set state ${describe(event.state)}`;
      case 'fault': {
        const f = faultOf(event, sim);
        sim.injectFault(f.function, f.code, f.skip, f.times);
        return `fault ${f.function} -> ${f.code} (skip ${f.skip}, ` +
            `${f.times < 0 ? 'every call' : f.times + ' call(s)'})`;
      }
      case 'clear-faults':
        sim.clearFaults();
        return 'faults cleared';
      case 'services': {
        const code = sim.loadServices(event.services);
        if (code !== 0) throw new ScenarioError(`the simulator refused the line-up (code ${code})`);
        return 'line-up loaded';
      }
      case 'key': {
        const k = keyOf(event);
        if (!hooks.key) return `key ${k.key} (${k.keyCode}): no page to press it in`;
        hooks.key(k);
        return `key ${k.key} (${k.keyCode})`;
      }
      case 'expect':
        return expect(event, sim, tables, hooks);
      default:
        return null;
    }
  } catch (e) {
    const Kind = e instanceof ExpectationError ? ExpectationError : ScenarioError;
    throw new Kind(`${where}: ${e.message}`);
  }
}

// Plays the replayed events on timers from now. hooks.onEvent(event, text),
// hooks.onError(error), hooks.onEnd(). -> {stop(), events: count}
function playScenario(scenario, sim, tables, hooks = {}) {
  const timers = [];
  const events = scenario.events.filter((e) => REPLAYED.has(e.type));
  // What can be checked before the start is: a typo fails now, not at 12 s.
  for (const event of events) {
    try {
      if (event.type === 'signal') signalOf(event, tables);
      if (event.type === 'fault') faultOf(event, sim);
      if (event.type === 'key') keyOf(event);
      if (event.type === 'expect') checkExpectation(event);
    } catch (e) {
      throw new ScenarioError(`events[${event.index}] (${event.type} at ${event.at} ms): ${e.message}`);
    }
  }
  let left = events.length;
  const finish = () => {
    if (--left === 0 && hooks.onEnd) hooks.onEnd();
  };
  for (const event of events) {
    timers.push(setTimeout(() => {
      try {
        const text = applyEvent(event, sim, tables, hooks);
        if (hooks.onEvent) hooks.onEvent(event, text);
      } catch (e) {
        if (hooks.onError) hooks.onError(e);
        else throw e;
      } finally {
        finish();
      }
    }, event.at));
  }
  if (events.length === 0 && hooks.onEnd) setTimeout(hooks.onEnd, 0);
  return {
    events: events.length,
    stop() {
      for (const t of timers) clearTimeout(t);
      timers.length = 0;
    },
  };
}

// Collects events with their time from start().
class Recorder {
  constructor() {
    this._events = null;
    this._start = 0;
  }
  get recording() {
    return this._events !== null;
  }
  start() {
    this._events = [];
    this._start = Date.now();
  }
  add(type, fields) {
    if (this._events === null) return;
    this._events.push(Object.assign({at: Date.now() - this._start, type}, fields));
  }
  // The scenario so far (recording goes on until stop()).
  scenario() {
    return {qorScenario: FORMAT_VERSION, recorded: new Date(this._start).toISOString(), events: this._events || []};
  }
  stop() {
    const scenario = this.scenario();
    this._events = null;
    return scenario;
  }
}

module.exports = {
  parseScenario, playScenario, applyEvent, Recorder, ScenarioError, ExpectationError, setState, signalOf, faultOf,
  payloadOf, integerOf, keyOf, FORMAT_VERSION, REPLAYED, REMOTE_KEYS,
};
