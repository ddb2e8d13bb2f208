// The emulator's controller: the pages of the app and their commands, the
// log, a recording or a replayed scenario, and the simulator's controls. It
// knows no transport: the Node server runs it over the library of its own
// process (qor-emulator --native), the emulator page runs it over the
// WebAssembly module in the browser, and both give the panel and HTTP
// clients the same controls with the same answers and refusals.
'use strict';

const { HttpError, parseJsonBody } = require('./errors');
const { nameIn } = require('../lib/script_tables');
const scenarios = require('../lib/scenario');
const { liveObjectCounts } = require('../lib/object_families');

const LOG_KEEP = 300;
// A command's texts up to this length (together) stay in its log entry until
// it is read.
const KEEP_WHOLE_MOST = 4096;
const PROBE = JSON.stringify({ cmd: 'QORManager_getVersion', args: {} });
// System-information keys of the library's device check.
const HOSPITALITY_KEY = 'com.kelmiro/featureconf/hospitality_tv_supported';
const PRODUCT_TYPE_KEY = 'com.kelmiro/featureconf/product_type_for_model_binding';

// Service id (decimal text) -> name, from a line-up in the simulator's
// format, for the panel's display of the current service.
function serviceNamesOf(text) {
  const names = {};
  if (!text) return names;
  let doc;
  try {
    doc = JSON.parse(text);
  } catch (e) {
    return names;
  }
  const list = Array.isArray(doc) ? doc : (doc && doc.services) || [];
  for (const s of list) {
    if (!s || typeof s !== 'object') continue;
    const id = s.serviceId !== undefined ? s.serviceId : s.id;
    const tags = s.tags || {};
    const name = s.name || tags.SDTAG_SERVICE_NAME || s.serviceName;
    const number = s.number || tags.SDTAG_CHANNEL_NUMBER || tags.SDTAG_LCN || tags.SDTAG_MAJOR;
    if (id !== undefined && name !== undefined) {
      names[String(id)] = (number !== undefined ? number + ' ' : '') + name;
    }
  }
  return names;
}

function summarise(value, max) {
  let text;
  try {
    text = JSON.stringify(value);
  } catch (e) {
    text = String(value);
  }
  if (text === undefined) text = 'undefined';
  return text.length > max ? text.slice(0, max - 1) + '…' : text;
}

function parseOrNull(text) {
  try {
    return JSON.parse(text);
  } catch (e) {
    return null;
  }
}

// A page's message as its text, read when something asks for its command or
// its arguments: the library parses the text itself, and on the way of a
// sync call that nobody records only the log's reader needs it.
class PageMessage {
  #text;
  #parsed = undefined;
  constructor(text) {
    this.#text = text;
  }
  #read() {
    if (this.#parsed === undefined) this.#parsed = parseOrNull(this.#text);
    return this.#parsed;
  }
  get cmd() {
    const parsed = this.#read();
    return String(parsed && parsed.cmd);
  }
  get args() {
    const parsed = this.#read();
    return parsed && typeof parsed.args === 'object' ? parsed.args : undefined;
  }
}

// A command's log entry holds the message and the reply text as they were;
// the summaries are made when the entry is first read (the panel draws the
// latest few hundred of a burst; the event stream writes each as JSON), not
// on the way of every call. Once made, they replace what they summarise.
class CommandEntry {
  #message;
  #reply;
  #parsed = undefined;
  #fields = null;
  constructor(session, message, reply) {
    this.kind = 'command';
    this.session = session;
    this.#message = message;
    this.#reply = reply;
    this.seq = 0; // the log's
    this.time = 0;
  }
  // The reply as the library wrote it, parsed (null: not JSON); only until
  // the entry is settled.
  parsedReply() {
    if (this.#parsed === undefined) this.#parsed = parseOrNull(this.#reply);
    return this.#parsed;
  }
  settle() {
    if (this.#fields !== null) return this.#fields;
    const parsed = this.parsedReply();
    this.#fields = {
      cmd: this.#message.cmd,
      args: summarise(Object.assign({}, this.#message.args), 200),
      status: parsed ? parsed.status || 'queued' : 'unparsed',
      error: parsed && parsed.error,
      result: parsed && parsed.result !== undefined ? summarise(parsed.result, 160) : undefined,
    };
    this.#message = null;
    this.#reply = null;
    this.#parsed = null;
    return this.#fields;
  }
  get cmd() {
    return this.settle().cmd;
  }
  get args() {
    return this.settle().args;
  }
  get status() {
    return this.settle().status;
  }
  get error() {
    return this.settle().error;
  }
  get result() {
    return this.settle().result;
  }
  // The members in the order the log has always written them.
  toJSON() {
    const f = this.settle();
    return { kind: this.kind, session: this.session, cmd: f.cmd, args: f.args, status: f.status, error: f.error,
      result: f.result, seq: this.seq, time: this.time };
  }
}

// A scenario's complaint is the client's mistake: answered 400.
function asHttpError(fn) {
  try {
    return fn();
  } catch (e) {
    if (e instanceof scenarios.ScenarioError) throw new HttpError(400, e.message);
    throw e;
  }
}

function checkMessage(text) {
  const message = parseJsonBody(text, 'command');
  if (typeof message.cmd !== 'string' || message.cmd === '') {
    throw new HttpError(400, 'command: the member "cmd" (the command name) must be a non-empty string');
  }
  if (message.args !== undefined && (message.args === null || typeof message.args !== 'object')) {
    throw new HttpError(400, 'command: the member "args" must be an object');
  }
  return message;
}

// A short random id for a page session.
function sessionId() {
  const bytes = new Uint8Array(9);
  if (typeof crypto !== 'undefined' && crypto.getRandomValues) {
    crypto.getRandomValues(bytes);
  } else {
    require('crypto').randomFillSync(bytes);
  }
  let text = '';
  for (const b of bytes) text += String.fromCharCode(b);
  const base64 = typeof btoa === 'function' ? btoa(text) : Buffer.from(bytes).toString('base64');
  return base64.replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

// options:
//   sim, platform        the simulator's and the platform's controls
//   openChannel(onMessage) -> {sendSync(text) -> reply text, close()}: a
//                        new instance of the extension
//   tables               the script text's enumeration tables
//   servicesText         the line-up given at the start (null: the
//                        simulator's own; defaultServicesText names it)
//   privileges           what the app's manifest grants
//   scenario             a scenario's text, replayed from every page's opening
//   appName, start       shown by the panel
//   onBroadcast(event, value)   log, state and reload updates for the panel
//   onReload(why)        the open pages must load again
//   onKey(key)           a replayed remote key, for the focused element
function createController(options) {
  const sim = options.sim;
  const platform = options.platform;
  const tables = options.tables;
  const recorder = new scenarios.Recorder();
  const broadcastTo = options.onBroadcast || (() => {});

  // The line-up as loaded (null: the simulator's own), and its names. A
  // reset goes back to the one the emulator started with, not to an edit.
  const startServicesText = options.servicesText || null;
  let servicesText = startServicesText;
  let serviceNames = serviceNamesOf(servicesText || options.defaultServicesText);
  // The device the app runs on: its privileges can be taken away and the
  // device made one the library refuses, to try the app's error paths.
  const device = { privileged: true, productType: 'TV', hospitality: false };
  const privileges = options.privileges || [];

  const sessions = new Map(); // id -> session
  const logEntries = [];
  let logSeq = 0;
  let stateTimer = null;
  let player = null;
  let listening = 0;

  function log(entry) {
    entry.seq = ++logSeq;
    entry.time = Date.now();
    logEntries.push(entry);
    if (logEntries.length > LOG_KEEP) logEntries.shift();
    broadcastTo('log', entry);
    scheduleState();
  }

  function snapshot() {
    let state;
    try {
      state = sim.state();
    } catch (e) {
      state = { error: e.message };
    }
    let objects;
    try {
      objects = liveObjectCounts(sim);
    } catch (e) {
      objects = { error: e.message };
    }
    return { state, objects, serviceNames, sessions: [...sessions.keys()], device, recording: recorder.recording,
      playing: player !== null };
  }

  // State is sent at most every 50 ms: a burst of commands gives one update.
  function scheduleState() {
    if (stateTimer || listening === 0) return;
    stateTimer = setTimeout(() => {
      stateTimer = null;
      broadcastTo('state', snapshot());
    }, 50);
  }

  function reloadApp(why) {
    log({ kind: 'page', text: `reloading the app (${why})` });
    broadcastTo('reload', { why });
    if (options.onReload) options.onReload(why);
  }

  // ---- pages ------------------------------------------------------------

  // post(message): hands a message the library posted to the page.
  // onClose(): the session is gone (its transport lets go of it).
  function openSession(post, onClose) {
    // The library's handle registries are shared by all pages and are
    // emptied when any page's instance goes away, so an emulator shows one
    // app page at a time: a new page first retires the previous ones.
    for (const s of [...sessions.values()]) closeSession(s, 'replaced by a new page');
    const session = { id: sessionId(), post, onClose, channel: null };
    session.channel = options.openChannel((message) => deliver(session, message));
    // Whether the library takes calls at all (privilege, device).
    const probe = parseOrNull(session.channel.sendSync(PROBE));
    session.asyncAllowed = !!probe && probe.status === 'success';
    sessions.set(session.id, session);
    log({ kind: 'page', session: session.id, text: 'page opened' + (session.asyncAllowed ? '' : ' (calls are refused)') });
    recorder.add('page', { text: 'page opened' });
    // A scenario given at the start runs along every page from its opening,
    // so a reloaded app meets it again from the beginning.
    if (options.scenario) {
      try {
        play(options.scenario);
      } catch (e) {
        log({ kind: 'error', text: `scenario: ${e.message}` });
      }
    }
    return session;
  }

  function closeSession(session, why) {
    if (!sessions.has(session.id)) return;
    sessions.delete(session.id);
    if (session.onClose) session.onClose();
    try {
      session.channel.close();
    } catch (e) {
      log({ kind: 'error', session: session.id, text: `closing the page failed: ${e.message}` });
    }
    log({ kind: 'page', session: session.id, text: `page closed (${why})` });
  }

  function deliver(session, message) {
    const parsed = parseOrNull(message);
    if (parsed && parsed.listenerId === 'SignalListener') {
      const name = nameIn(tables.ESignal, parsed.signal);
      log({ kind: 'signal', session: session.id, signal: parsed.signal, name, watchId: parsed.watchId,
        ll: parsed.data && parsed.data.ll });
      recorder.add('delivery', { signal: name, watchId: parsed.watchId, data: parsed.data });
    } else if (parsed && parsed.callbackId !== undefined) {
      log({ kind: 'reply', session: session.id, callbackId: parsed.callbackId, status: parsed.status,
        error: parsed.error, result: summarise(parsed.result, 160) });
      recorder.add('reply', { callbackId: parsed.callbackId, status: parsed.status, result: parsed.result,
        error: parsed.error });
    } else {
      log({ kind: 'post', session: session.id, text: summarise(parsed || message, 200) });
    }
    if (sessions.has(session.id)) session.post(message);
  }

  // One command to the library; the reply text. `sentAsync`: the page did
  // not wait, having been told {} — a refusal at once then goes to the
  // page's callback as the posted reply, as nothing else would tell it.
  // `message`: the command as {cmd, args}, parsed or a PageMessage.
  function runCommand(session, text, message, sentAsync) {
    const reply = session.channel.sendSync(text);
    const entry = new CommandEntry(session.id, message, reply);
    const recording = recorder.recording;
    const parsed = recording || sentAsync ? entry.parsedReply() : null;
    // The log keeps LOG_KEEP entries: big texts are summarised at once, not
    // kept whole until someone reads them.
    if (String(text).length + (typeof reply === 'string' ? reply.length : 0) > KEEP_WHOLE_MOST) entry.settle();
    log(entry);
    if (recording) recorder.add('call', { cmd: message.cmd, args: Object.assign({}, message.args), reply: parsed });
    if (sentAsync && parsed && parsed.status === 'error' && message.args &&
        typeof message.args.callbackId === 'number') {
      log({ kind: 'warning', session: session.id,
        text: `${message.cmd} was refused at once; its error goes to the callback` });
      deliver(session, JSON.stringify(Object.assign({}, parsed, { callbackId: message.args.callbackId })));
    }
    return reply;
  }

  // A warning of the page's script, or a remote key pressed in the panel.
  function report(session, value) {
    if (!value || !['warning', 'key'].includes(value.kind) || typeof value.text !== 'string') {
      throw new HttpError(400, 'report: {"kind": "warning" or "key", "text": "..."} is expected');
    }
    const text = value.text.slice(0, 500);
    log({ kind: value.kind, session: session && session.id, text });
    if (value.kind === 'key') {
      // Replayable when it names a key of the remote ("ArrowUp (38)").
      let key = null;
      try {
        key = scenarios.keyOf({ text }).key;
      } catch (e) {
        key = null;
      }
      recorder.add('key', key === null ? { text } : { key, text });
    } else {
      recorder.add(value.kind, { text });
    }
  }

  // ---- simulator controls ----------------------------------------------

  function applyDevice() {
    platform.setPrivileges(device.privileged ? privileges : []);
    platform.setSystemInfoString(PRODUCT_TYPE_KEY, device.productType);
    platform.setSystemInfoBool(HOSPITALITY_KEY, 1, device.hospitality ? 1 : 0);
  }

  function loadServices(text) {
    const code = sim.loadServices(text);
    if (code !== 0) {
      throw new HttpError(400, `services: the simulator refused the line-up (code ${code}); ` +
        'see platform/qor-api/README.md for its format');
    }
    servicesText = text;
    serviceNames = serviceNamesOf(text);
  }

  // Replayable controls go into a recording as they were given.
  function control(type, fields) {
    const text = asHttpError(() => scenarios.applyEvent(Object.assign({ type, at: 0, index: 0 }, fields), sim, tables));
    log({ kind: 'sim', text });
    recorder.add(type, fields);
  }

  function stopPlayer() {
    if (player) player.stop();
    player = null;
  }

  const simRoutes = {
    'GET state': () => snapshot(),
    'POST state': (body) => {
      const change = parseJsonBody(body, 'state');
      control('state', { state: change });
      return snapshot();
    },
    'POST signal': (body) => {
      const req = parseJsonBody(body, 'signal');
      const s = asHttpError(() => scenarios.signalOf(req, tables));
      const fields = { signal: nameIn(tables.ESignal, s.signal), profileType: nameIn(tables.EProfileType, s.profileType),
        screenId: s.screenId, payload: s.payload === null ? null : [...s.payload] };
      const deliveries = sim.emitSignal(s.signal, s.profileType, s.screenId, s.payload);
      log({ kind: 'sim', text: `emit ${fields.signal} on ${fields.profileType}/${s.screenId}: ${deliveries} ` +
        `deliver${deliveries === 1 ? 'y' : 'ies'}` });
      recorder.add('signal', fields);
      return { deliveries };
    },
    'POST fault': (body) => {
      const req = parseJsonBody(body, 'fault');
      const f = asHttpError(() => scenarios.faultOf(req, sim));
      control('fault', f);
      return { ok: true };
    },
    'POST clear-faults': () => {
      control('clear-faults', {});
      return { ok: true };
    },
    'POST reset': () => {
      stopPlayer();
      sim.reset();
      if (startServicesText) sim.loadServices(startServicesText);
      servicesText = startServicesText;
      serviceNames = serviceNamesOf(servicesText || options.defaultServicesText);
      log({ kind: 'sim', text: `simulator reset (${startServicesText ? 'the line-up given at the start' : 'its own line-up'})` });
      return snapshot();
    },
    'GET objects': () => liveObjectCounts(sim),
    'GET services': () => ({ services: servicesText || options.defaultServicesText || null, own: !servicesText }),
    'POST services': (body) => {
      parseJsonBody(body, 'services');
      loadServices(body);
      log({ kind: 'sim', text: 'line-up loaded' });
      recorder.add('services', { services: JSON.parse(body) });
      return snapshot();
    },
    'GET device': () => device,
    'POST device': (body) => {
      const req = parseJsonBody(body, 'device');
      for (const key of Object.keys(req)) {
        if (!(key in device)) throw new HttpError(400, `device: no member "${key}"; known: ${Object.keys(device).join(', ')}`);
        if (typeof req[key] !== typeof device[key]) throw new HttpError(400, `device: "${key}" takes a ${typeof device[key]}`);
      }
      Object.assign(device, req);
      applyDevice();
      log({ kind: 'sim', text: `device ${summarise(device, 200)}` });
      // An app's privileges and device are fixed while it runs, as on the
      // television: it starts again under the new ones.
      reloadApp('device changed');
      return device;
    },
  };

  const scenarioRoutes = {
    'POST record': () => {
      recorder.start();
      log({ kind: 'sim', text: 'recording a scenario' });
      scheduleState();
      return { recording: true };
    },
    'GET current': () => recorder.scenario(),
    'POST stop': () => {
      const scenario = recorder.stop();
      log({ kind: 'sim', text: `recording stopped: ${scenario.events.length} event(s)` });
      return scenario;
    },
    'POST play': (body) => play(body),
    'POST stop-play': () => {
      const was = player !== null;
      stopPlayer();
      if (was) log({ kind: 'scenario', text: 'scenario stopped' });
      return { stopped: was };
    },
  };

  function play(text) {
    return asHttpError(() => {
      const scenario = scenarios.parseScenario(text);
      stopPlayer();
      const current = scenarios.playScenario(scenario, sim, tables, {
        key: (k) => pressKey(k),
        onEvent: (event, text) => log({ kind: 'scenario', text: `${event.at} ms: ${text}` }),
        onError: (e) => log({ kind: 'error', text: `scenario: ${e.message}` }),
        onEnd: () => {
          if (player === current) player = null;
          log({ kind: 'scenario', text: 'scenario played to its end' });
        },
      });
      player = current;
      log({ kind: 'scenario', text: `playing a scenario of ${current.events} event(s)` });
      return { events: current.events };
    });
  }

  // A replayed key goes to the element that has the app's focus, as the
  // panel's remote does.
  function pressKey(k) {
    if (options.onKey) options.onKey(k);
    log({ kind: 'key', text: `${k.key} (${k.keyCode})` });
  }

  const GROUPS = { sim: [simRoutes, 'simulator control'], scenario: [scenarioRoutes, 'scenario control'] };

  // A control: group 'sim' or 'scenario', route 'state', method 'GET' or
  // 'POST', the body's text. The answer's value; a refusal throws an
  // HttpError with its status.
  function handle(group, method, route, body) {
    const [routes, what] = GROUPS[group] || [];
    if (!routes) throw new HttpError(404, `no control group "${group}"`);
    const key = `${method === 'HEAD' ? 'GET' : method} ${route}`;
    const handler = routes[key];
    if (!handler) {
      const known = Object.keys(routes).join(', ');
      throw new HttpError(404, `no ${what} "${key}"; known: ${known}`);
    }
    return handler(method === 'POST' ? (body === undefined || body === null ? '' : String(body)) : '');
  }

  applyDevice();

  return {
    tables,
    log,
    snapshot,
    scheduleState,
    reloadApp,
    openSession,
    closeSession,
    runCommand,
    report,
    handle,
    hasGroup: (group) => Object.prototype.hasOwnProperty.call(GROUPS, group),
    sessions,
    // What a new panel is told first: the tables and the log so far.
    hello: () => ({ tables, log: logEntries, app: options.appName, start: options.start }),
    // The panel listens (state updates are made only while one does).
    listen(on) {
      listening += on ? 1 : -1;
    },
    close() {
      for (const s of [...sessions.values()]) closeSession(s, 'emulator stopped');
      stopPlayer();
      if (stateTimer) clearTimeout(stateTimer);
      stateTimer = null;
    },
  };
}

module.exports = { createController, checkMessage, serviceNamesOf, parseOrNull, PageMessage };
