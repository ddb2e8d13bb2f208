// The browser emulator: serves a TV app from a folder on loopback, gives its
// pages the API from the library's own script text, and carries their
// commands to the library loaded in this process. A panel beside the app
// shows the simulated television and drives it.
//
// Routes (all under one origin, so the app's synchronous requests stay
// same-origin):
//   /                      the emulator page: the app in a frame, the panel
//   /app/...               the app's files; HTML gets the runtime script
//   /__qor__/runtime.js    kelmiro.qor for the page (utilities + script text)
//   /__qor__/session       POST: a new page instance
//   /__qor__/send          POST ?session=[&wait=SEQ]: [[seq, message], ...]
//                          run in sequence order; with wait, the reply of
//                          message SEQ as text
//   /__qor__/sync          POST ?session=: one command, the reply as text
//   /__qor__/events        GET ?session=: messages posted to the page (SSE)
//   /__qor__/report        POST ?session=: a warning or a key from the page
//   /__qor__/close         POST ?session=: the page went away
//   /__qor__/panel/...     panel files; /__qor__/panel/events: log and state (SSE)
//   /__qor__/sim/...       simulator controls (state, signal, fault, reset,
//                          services, device)
//   /__qor__/scenario/...  recording (record, stop, current) and replay (play)
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');
const crypto = require('crypto');

const { HttpError, readBody, parseJsonBody, sendJson, sendError, isLoopbackAddress, isLoopbackHost, mimeOf,
  resolveInside, isSameOrigin } = require('./http_util');
const { openRawPage } = require('./bridge');
const { tablesOfScript, nameIn } = require('../lib/script_tables');
const scenarios = require('../lib/scenario');
const { watchFolder } = require('../lib/app_watch');
const { liveObjectCounts } = require('../lib/object_families');

const PUBLIC_DIR = path.join(__dirname, 'public');
const SYNC_BODY_LIMIT = 1024 * 1024;
const SEND_BODY_LIMIT = 8 * 1024 * 1024;
const CONTROL_BODY_LIMIT = 256 * 1024;
const LINEUP_BODY_LIMIT = 8 * 1024 * 1024; // line-ups and scenarios
const LOG_KEEP = 300;
const QUEUE_KEEP = 1000;
// How long a page's message waits for an earlier one still on its way; after
// that the gap is given up, so that a lost request cannot hang the page.
const GAP_WAIT_MS = 5000;
const RUNTIME_TAG = '<script src="/__qor__/runtime.js"></script>';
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

// The host's script utilities (xwalk.utils, WebAPIException) for the
// browser: the same files the Node host gives its pages, wrapped in a small
// module table, so a page in the browser validates and maps errors exactly
// as a page under qor-run does.
const UTILITY_MODULES = ['web_api_exception', 'xwalk_utils'];

function browserUtilities(libDir) {
  const parts = ['(function () {', '  var sources = {};'];
  for (const name of UTILITY_MODULES) {
    const source = fs.readFileSync(path.join(libDir, name + '.js'), 'utf8');
    parts.push(`  sources['./${name}'] = function (module, exports, require) {\n${source}\n};`);
  }
  parts.push(
    '  var cache = {};',
    '  function load(name) {',
    "    var key = name.replace(/\\.js$/, '');",
    '    if (cache[key]) return cache[key].exports;',
    "    if (!sources[key]) throw new Error('qor-emulator: no module ' + name + ' for the browser');",
    '    var module = { exports: {} };',
    '    cache[key] = module;',
    '    sources[key](module, module.exports, load);',
    '    return module.exports;',
    '  }',
    "  var utils = load('./xwalk_utils');",
    "  var WebAPIException = load('./web_api_exception').WebAPIException;",
    '  window.__qorRuntime = window.__qorRuntime || {};',
    '  window.__qorRuntime.xwalk = Object.freeze({ utils: utils.createUtils() });',
    '  window.__qorRuntime.WebAPIException = WebAPIException;',
    '  // Pages on the television see both as globals.',
    '  window.xwalk = window.__qorRuntime.xwalk;',
    '  window.WebAPIException = WebAPIException;',
    '})();'
  );
  return parts.join('\n');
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

// The library's reply text, as the page's script reads it.
function sendReply(res, text) {
  const body = Buffer.from(text);
  res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': body.length,
    'Cache-Control': 'no-store' });
  res.end(body);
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

// options: appDir, port, qorHost (the host module), extension, hostLibDir,
// quiet; servicesText (the line-up loaded, else defaultServicesText: the
// simulator's own, for names); privileges (what the manifest grants); start
// (the start page, relative to appDir); watch (reload the page when a file
// of the app changes); scenario (text: replayed from every page's opening);
// gapWaitMs (how long a message waits for an earlier one, default 5 s);
// ignore (more patterns of files that are not the app's, for the reload);
// verbose (the pages see the library script's console lines).
function createEmulator(options) {
  const appDir = path.resolve(options.appDir);
  const qorHost = options.qorHost;
  const sim = qorHost.sim;
  const platform = qorHost.platform;
  const extension = options.extension;
  const scriptText = extension.javascriptApi;
  const tables = tablesOfScript(scriptText);
  const utilitiesSource = browserUtilities(options.hostLibDir);
  const quiet = !!options.quiet;
  const startPage = (options.start || 'index.html').split(path.sep).join('/');
  const recorder = new scenarios.Recorder();

  // The line-up as loaded (null: the simulator's own), and its names. A
  // reset goes back to the one the emulator started with, not to an edit.
  const startServicesText = options.servicesText || null;
  let servicesText = startServicesText;
  let serviceNames = serviceNamesOf(servicesText || options.defaultServicesText);
  // The device the app runs on: its privileges can be taken away and the
  // device made one the library refuses, to try the app's error paths.
  const device = { privileged: true, productType: 'TV', hospitality: false };
  const privileges = options.privileges || [];

  const sessions = new Map(); // id -> session; touched only on the event loop
  const panelClients = new Set();
  const logEntries = [];
  let logSeq = 0;
  let stateTimer = null;
  let player = null;
  let watcher = null;

  function log(entry) {
    entry.seq = ++logSeq;
    entry.time = Date.now();
    logEntries.push(entry);
    if (logEntries.length > LOG_KEEP) logEntries.shift();
    broadcast('log', entry);
    scheduleState();
  }

  function broadcast(event, value) {
    const frame = `event: ${event}\ndata: ${JSON.stringify(value)}\n\n`;
    for (const res of panelClients) res.write(frame);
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
    if (stateTimer || panelClients.size === 0) return;
    stateTimer = setTimeout(() => {
      stateTimer = null;
      broadcast('state', snapshot());
    }, 50);
  }

  // Each open page reloads itself: it works with or without the panel.
  function reloadApp(why) {
    log({ kind: 'page', text: `reloading the app (${why})` });
    broadcast('reload', { why });
    for (const session of sessions.values()) {
      if (session.sse) session.sse.write(`event: reload\ndata: ${JSON.stringify({ why })}\n\n`);
    }
  }

  // ---- pages ------------------------------------------------------------

  function openSession() {
    // The library's handle registries are process-wide and are emptied when
    // any page's instance goes away, so an emulator shows one app page at a
    // time: a new page first retires the previous ones.
    for (const s of [...sessions.values()]) closeSession(s, 'replaced by a new page');
    const id = crypto.randomBytes(9).toString('base64url');
    const session = { id, sse: null, queue: [], page: null, nextSeq: 1, inbox: new Map(), replies: new Map(),
      waiters: new Map(), gapTimer: null };
    session.page = openRawPage(extension, (message) => deliver(session, message));
    // Whether the library takes calls at all (privilege, device): if not,
    // the page sends its async calls the blocking way, so that they throw
    // there as they do on the television.
    const probe = parseOrNull(session.page.sendSync(PROBE));
    session.asyncAllowed = !!probe && probe.status === 'success';
    sessions.set(id, session);
    log({ kind: 'page', session: id, text: 'page opened' + (session.asyncAllowed ? '' : ' (calls are refused)') });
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
    if (session.sse) session.sse.end();
    session.sse = null;
    clearTimeout(session.gapTimer);
    for (const waiter of session.waiters.values()) waiter.fail(new HttpError(410, 'the page was closed'));
    session.waiters.clear();
    try {
      session.page.close();
    } catch (e) {
      log({ kind: 'error', session: session.id, text: `closing the page failed: ${e.message}` });
    }
    log({ kind: 'page', session: session.id, text: `page closed (${why})` });
  }

  function deliver(session, message) {
    if (!session.sse && session.queue.length >= QUEUE_KEEP) {
      // A page that never reads its stream must not make the emulator grow.
      session.queue.shift();
      if (!session.dropping) log({ kind: 'error', session: session.id, text: 'the page reads no messages: oldest dropped' });
      session.dropping = true;
    }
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
    if (!sessions.has(session.id)) return;
    if (session.sse) {
      session.sse.write(`data: ${message.replace(/\n/g, '\ndata: ')}\n\n`);
    } else {
      session.queue.push(message);
    }
  }

  function sessionOf(url) {
    const id = url.searchParams.get('session');
    if (!id) throw new HttpError(400, 'the query parameter "session" is missing');
    const session = sessions.get(id);
    if (!session) throw new HttpError(404, `no open page session "${id}" (closed, or replaced by a newer page)`);
    return session;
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

  // One command to the library; the reply text. `sentAsync`: the page did
  // not wait, having been told {} — a refusal at once then goes to the
  // page's callback as the posted reply, as nothing else would tell it.
  function runCommand(session, text, message, sentAsync) {
    const reply = session.page.sendSync(text);
    const parsed = parseOrNull(reply);
    const args = Object.assign({}, message.args);
    log({ kind: 'command', session: session.id, cmd: message.cmd, args: summarise(args, 200),
      status: parsed ? parsed.status || 'queued' : 'unparsed', error: parsed && parsed.error,
      result: parsed && parsed.result !== undefined ? summarise(parsed.result, 160) : undefined });
    recorder.add('call', { cmd: message.cmd, args, reply: parsed });
    if (sentAsync && parsed && parsed.status === 'error' && message.args && typeof message.args.callbackId === 'number') {
      log({ kind: 'warning', session: session.id,
        text: `${message.cmd} was refused at once; its error goes to the callback` });
      deliver(session, JSON.stringify(Object.assign({}, parsed, { callbackId: message.args.callbackId })));
    }
    return reply;
  }

  function handleSync(session, text) {
    return runCommand(session, text, checkMessage(text), false);
  }

  // Messages of a page in its own order: a message runs once every earlier
  // one has.
  function receive(session, batch, wait) {
    if (!Array.isArray(batch) || batch.length === 0) {
      throw new HttpError(400, 'send: a non-empty JSON array of [seq, message] pairs is expected');
    }
    const entries = batch.map((entry) => {
      if (!Array.isArray(entry) || entry.length !== 2 || !Number.isSafeInteger(entry[0]) || entry[0] < 1 ||
          typeof entry[1] !== 'string') {
        throw new HttpError(400, 'send: every entry is [seq (a positive integer), message (text)]');
      }
      return { seq: entry[0], text: entry[1], message: checkMessage(entry[1]) };
    });
    for (const e of entries) {
      if (e.seq >= session.nextSeq && !session.inbox.has(e.seq)) session.inbox.set(e.seq, e);
    }
    drain(session, wait);
  }

  function drain(session, wait) {
    while (session.inbox.has(session.nextSeq)) {
      const e = session.inbox.get(session.nextSeq);
      session.inbox.delete(session.nextSeq);
      session.nextSeq++;
      let reply;
      try {
        reply = runCommand(session, e.text, e.message, e.seq !== wait && !session.waiters.has(e.seq));
      } catch (err) {
        reply = JSON.stringify({ status: 'error', error: { code: 0, name: 'UnknownError', message: err.message } });
      }
      const waiter = session.waiters.get(e.seq);
      if (waiter) {
        session.waiters.delete(e.seq);
        waiter.done(reply);
      } else if (e.seq === wait) {
        session.replies.set(e.seq, reply);
      }
    }
    clearTimeout(session.gapTimer);
    session.gapTimer = null;
    if (session.inbox.size > 0) {
      session.gapTimer = setTimeout(() => {
        const first = Math.min(...session.inbox.keys());
        log({ kind: 'error', session: session.id,
          text: `messages ${session.nextSeq} to ${first - 1} of the page never arrived; going on without them` });
        session.nextSeq = first;
        drain(session);
      }, options.gapWaitMs || GAP_WAIT_MS);
    }
  }

  function replyOf(session, wait) {
    if (session.replies.has(wait)) {
      const reply = session.replies.get(wait);
      session.replies.delete(wait);
      return Promise.resolve(reply);
    }
    return new Promise((done, fail) => session.waiters.set(wait, { done, fail }));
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

  // A replayed key goes to every open page, which hands it to the element
  // that has its focus, as the panel's remote does.
  function pressKey(k) {
    for (const session of sessions.values()) {
      if (session.sse) session.sse.write(`event: key\ndata: ${JSON.stringify(k)}\n\n`);
    }
    log({ kind: 'key', text: `${k.key} (${k.keyCode})` });
  }

  // ---- hot reload ---------------------------------------------------------

  function watchApp() {
    try {
      watcher = watchFolder(appDir, { ignore: options.ignore || [] }, (file) => reloadApp(`${file || 'a file'} changed`));
      watcher.on('error', (e) => log({ kind: 'error', text: `watching the app stopped: ${e.message}` }));
    } catch (e) {
      log({ kind: 'error', text: `the app folder cannot be watched (${e.message}); reload by hand` });
    }
  }

  applyDevice();
  if (options.watch !== false) watchApp();

  // ---- files ------------------------------------------------------------

  function runtimeScript() {
    return [
      '// kelmiro.qor for pages served by qor-emulator: the runtime utilities,',
      '// the connection to the emulator, and the library\'s own script text.',
      utilitiesSource,
      fs.readFileSync(path.join(PUBLIC_DIR, 'runtime.js'), 'utf8'),
      '(function () {',
      '  var runtime = window.__qorRuntime;',
      '  // The script\'s own console lines are for --verbose only.',
      `  var scriptConsole = ${options.verbose ? 'console' : 'runtime.quietConsole(console)'};`,
      '  var api = (function (extension, xwalk, WebAPIException, console) {',
      '    var exports = {};',
      scriptText,
      '    ;return exports;',
      '  })(runtime.extension, runtime.xwalk, runtime.WebAPIException, scriptConsole);',
      '  window.kelmiro = window.kelmiro || {};',
      '  window.kelmiro.qor = api;',
      '})();',
      '//# sourceURL=kelmiro-qor-runtime.js',
      '',
    ].join('\n');
  }

  function serveFile(res, file, method, transform) {
    let stat;
    try {
      stat = fs.statSync(file);
    } catch (e) {
      throw new HttpError(404, `no such file: ${path.basename(file)}`);
    }
    if (stat.isDirectory()) {
      return serveFile(res, path.join(file, 'index.html'), method, transform);
    }
    let body = fs.readFileSync(file);
    const type = mimeOf(file);
    if (transform && type.startsWith('text/html')) body = Buffer.from(transform(body.toString('utf8')));
    res.writeHead(200, { 'Content-Type': type, 'Content-Length': body.length, 'Cache-Control': 'no-store' });
    res.end(method === 'HEAD' ? undefined : body);
  }

  // The runtime script goes before any script of the page, as the TV's
  // runtime makes the API exist before the page's own code runs.
  function injectRuntime(html) {
    const head = /<head(\s[^>]*)?>/i.exec(html);
    if (head) return html.slice(0, head.index + head[0].length) + RUNTIME_TAG + html.slice(head.index + head[0].length);
    const firstScript = html.search(/<script/i);
    if (firstScript >= 0) return html.slice(0, firstScript) + RUNTIME_TAG + html.slice(firstScript);
    return RUNTIME_TAG + html;
  }

  // ---- dispatch ---------------------------------------------------------

  async function route(req, res) {
    if (!isLoopbackAddress(req.socket.remoteAddress)) throw new HttpError(403, 'only loopback clients are served');
    if (!isLoopbackHost(req.headers.host)) {
      throw new HttpError(403, `the Host header "${req.headers.host || ''}" is not a loopback name`);
    }
    // A page of another site in the same browser may send simple POSTs here
    // (no preflight for text bodies); its Origin gives it away.
    const origin = req.headers.origin;
    const changes = req.method !== 'GET' && req.method !== 'HEAD';
    if (origin !== undefined && changes && !isSameOrigin(origin, req.headers.host)) {
      throw new HttpError(403, `requests from the origin "${origin}" are not accepted`);
    }
    let url;
    try {
      url = new URL(req.url, 'http://127.0.0.1');
    } catch (e) {
      throw new HttpError(400, 'malformed request URL');
    }
    const p = url.pathname;
    const method = req.method;
    const isGet = method === 'GET' || method === 'HEAD';

    if (p === '/' || p === '/index.html') {
      if (!isGet) throw new HttpError(405, `${method} is not allowed on ${p}`);
      return serveFile(res, path.join(PUBLIC_DIR, 'shell.html'), method);
    }
    if (p === '/app' || (p === '/app/' && startPage !== 'index.html')) {
      res.writeHead(302, { Location: '/app/' + startPage.split('/').map(encodeURIComponent).join('/') });
      return res.end();
    }
    if (p.startsWith('/app/')) {
      if (!isGet) throw new HttpError(405, `${method} is not allowed on app files`);
      const file = resolveInside(appDir, p.slice('/app/'.length));
      if (!file) throw new HttpError(400, 'the path leaves the app folder');
      return serveFile(res, file, method, injectRuntime);
    }
    if (p === '/__qor__/runtime.js') {
      if (!isGet) throw new HttpError(405, `${method} is not allowed on ${p}`);
      const body = Buffer.from(runtimeScript());
      res.writeHead(200, { 'Content-Type': 'text/javascript; charset=utf-8', 'Content-Length': body.length,
        'Cache-Control': 'no-store' });
      return res.end(method === 'HEAD' ? undefined : body);
    }
    if (p === '/__qor__/session') {
      if (method !== 'POST') throw new HttpError(405, 'a session is opened with POST');
      await readBody(req, 1024);
      const session = openSession();
      return sendJson(res, 200, { session: session.id, asyncAllowed: session.asyncAllowed });
    }
    if (p === '/__qor__/send') {
      if (method !== 'POST') throw new HttpError(405, 'messages are sent with POST');
      const session = sessionOf(url);
      const waitText = url.searchParams.get('wait');
      const wait = waitText === null ? null : Number(waitText);
      if (wait !== null && (!Number.isSafeInteger(wait) || wait < 1)) {
        throw new HttpError(400, 'the query parameter "wait" must be a sequence number');
      }
      const text = await readBody(req, SEND_BODY_LIMIT);
      let batch;
      try {
        batch = JSON.parse(text);
      } catch (e) {
        throw new HttpError(400, `send: the body is not JSON (${e.message})`);
      }
      if (wait !== null && !(Array.isArray(batch) && batch.some((e) => Array.isArray(e) && e[0] === wait))) {
        throw new HttpError(400, `send: message ${wait} to wait for is not in the batch`);
      }
      if (wait !== null && wait < session.nextSeq) {
        throw new HttpError(400, `send: message ${wait} was sent before; it cannot be waited for again`);
      }
      receive(session, batch, wait);
      if (wait === null) return sendJson(res, 200, { queued: batch.length });
      return sendReply(res, await replyOf(session, wait));
    }
    if (p === '/__qor__/report') {
      if (method !== 'POST') throw new HttpError(405, 'reports are sent with POST');
      const session = sessionOf(url);
      const report = parseJsonBody(await readBody(req, CONTROL_BODY_LIMIT), 'report');
      if (!['warning', 'key'].includes(report.kind) || typeof report.text !== 'string') {
        throw new HttpError(400, 'report: {"kind": "warning" or "key", "text": "..."} is expected');
      }
      const text = report.text.slice(0, 500);
      log({ kind: report.kind, session: session.id, text });
      if (report.kind === 'key') {
        // Replayable when it names a key of the remote ("ArrowUp (38)").
        let key = null;
        try {
          key = scenarios.keyOf({ text }).key;
        } catch (e) {
          key = null;
        }
        recorder.add('key', key === null ? { text } : { key, text });
      } else {
        recorder.add(report.kind, { text });
      }
      return sendJson(res, 200, { ok: true });
    }
    if (p === '/__qor__/sync') {
      if (method !== 'POST') throw new HttpError(405, 'commands are sent with POST');
      const session = sessionOf(url);
      const text = await readBody(req, SYNC_BODY_LIMIT);
      return sendReply(res, handleSync(session, text));
    }
    if (p === '/__qor__/events') {
      if (method !== 'GET') throw new HttpError(405, 'the event stream is read with GET');
      const session = sessionOf(url);
      if (session.sse) session.sse.end();
      res.writeHead(200, { 'Content-Type': 'text/event-stream; charset=utf-8', 'Cache-Control': 'no-store',
        Connection: 'keep-alive' });
      res.write(': connected\n\n');
      session.sse = res;
      session.dropping = false;
      const queued = session.queue.splice(0);
      for (const m of queued) res.write(`data: ${m.replace(/\n/g, '\ndata: ')}\n\n`);
      req.on('close', () => {
        if (session.sse === res) session.sse = null;
      });
      return undefined;
    }
    if (p === '/__qor__/close') {
      if (method !== 'POST') throw new HttpError(405, 'a session is closed with POST');
      await readBody(req, 1024);
      const id = url.searchParams.get('session');
      const session = id && sessions.get(id);
      if (session) closeSession(session, 'page left');
      return sendJson(res, 200, { closed: !!session });
    }
    if (p === '/__qor__/panel/events') {
      if (method !== 'GET') throw new HttpError(405, 'the panel stream is read with GET');
      res.writeHead(200, { 'Content-Type': 'text/event-stream; charset=utf-8', 'Cache-Control': 'no-store',
        Connection: 'keep-alive' });
      res.write(`event: hello\ndata: ${JSON.stringify({ tables, log: logEntries, app: path.basename(appDir), start: startPage })}\n\n`);
      res.write(`event: state\ndata: ${JSON.stringify(snapshot())}\n\n`);
      panelClients.add(res);
      req.on('close', () => panelClients.delete(res));
      return undefined;
    }
    if (p.startsWith('/__qor__/panel/')) {
      if (!isGet) throw new HttpError(405, `${method} is not allowed on panel files`);
      const file = resolveInside(path.join(PUBLIC_DIR, 'panel'), p.slice('/__qor__/panel/'.length));
      if (!file) throw new HttpError(400, 'the path leaves the panel folder');
      return serveFile(res, file, method);
    }
    for (const [prefix, routes, what] of [['/__qor__/sim/', simRoutes, 'simulator control'],
      ['/__qor__/scenario/', scenarioRoutes, 'scenario control']]) {
      if (!p.startsWith(prefix)) continue;
      const key = `${method === 'HEAD' ? 'GET' : method} ${p.slice(prefix.length)}`;
      const handler = routes[key];
      if (!handler) {
        const known = Object.keys(routes).join(', ');
        throw new HttpError(404, `no ${what} "${key}"; known: ${known}`);
      }
      const limit = /^POST (services|play)$/.test(key) ? LINEUP_BODY_LIMIT : CONTROL_BODY_LIMIT;
      const body = method === 'POST' ? await readBody(req, limit) : '';
      return sendJson(res, 200, handler(body));
    }
    throw new HttpError(404, `nothing at ${p}`);
  }

  const server = http.createServer((req, res) => {
    route(req, res).catch((err) => {
      if (!(err instanceof HttpError) && !quiet) console.error('qor-emulator:', err);
      sendError(res, err);
    });
  });
  // Keep-alive SSE streams must not hold the process when closing.
  const sockets = new Set();
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });

  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(options.port || 0, '127.0.0.1', () => {
      const port = server.address().port;
      resolve({
        port,
        url: `http://127.0.0.1:${port}/`,
        server,
        close() {
          for (const s of [...sessions.values()]) closeSession(s, 'emulator stopped');
          stopPlayer();
          if (watcher) watcher.close();
          if (stateTimer) clearTimeout(stateTimer);
          for (const res of panelClients) res.end();
          panelClients.clear();
          return new Promise((done) => {
            server.close(() => done());
            for (const s of sockets) s.destroy();
          });
        },
      });
    });
  });
}

module.exports = { createEmulator, serviceNamesOf, browserUtilities, tablesOfScript };
