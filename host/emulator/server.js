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
//   /__qor__/sync          POST ?session=: one command, the reply as text
//   /__qor__/events        GET ?session=: messages posted to the page (SSE)
//   /__qor__/close         POST ?session=: the page went away
//   /__qor__/panel/...     panel files; /__qor__/panel/events: log and state (SSE)
//   /__qor__/sim/...       simulator controls (state, signal, fault, reset)
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');
const crypto = require('crypto');
const vm = require('vm');

const { HttpError, readBody, parseJsonBody, sendJson, sendError, isLoopbackAddress, isLoopbackHost, mimeOf,
  resolveInside, isSameOrigin } = require('./http_util');
const { openRawPage } = require('./bridge');

const PUBLIC_DIR = path.join(__dirname, 'public');
const SYNC_BODY_LIMIT = 1024 * 1024;
const CONTROL_BODY_LIMIT = 256 * 1024;
const LOG_KEEP = 300;
const QUEUE_KEEP = 1000;
const RUNTIME_TAG = '<script src="/__qor__/runtime.js"></script>';

// Reads the enumeration tables out of the script text itself (they are
// private to it), so the panel offers exactly the names the API accepts.
function tablesOfScript(scriptText) {
  const names = ['ESignal', 'EProfileType', 'ESourceState', 'EMuteMode', 'EAntennaMode', 'EServiceMode'];
  const stub = function () {};
  const context = {
    xwalk: { utils: { NativeManager: stub, validator: { Types: {} } } },
    extension: {},
    WebAPIException: stub,
    console: { log: stub, error: stub, warn: stub, info: stub, debug: stub },
  };
  const probe = '\n;({' + names.map((n) => `${n}: (typeof ${n} === 'undefined' ? {} : ${n})`).join(', ') + '})';
  try {
    return JSON.parse(JSON.stringify(vm.runInNewContext('var exports;\n' + scriptText + probe, context)));
  } catch (e) {
    return Object.fromEntries(names.map((n) => [n, {}]));
  }
}

// Service id (decimal text) -> name, from a line-up file in the simulator's
// format, for the panel's display of the current service.
function serviceNamesOf(file) {
  const names = {};
  if (!file) return names;
  let doc;
  try {
    doc = JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch (e) {
    return names;
  }
  const list = Array.isArray(doc) ? doc : doc.services || [];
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

// Names a number by a table (reverse look-up), or gives the number.
function nameIn(table, n) {
  for (const [k, v] of Object.entries(table || {})) if (v === n) return k;
  return String(n);
}

function createEmulator(options) {
  const appDir = path.resolve(options.appDir);
  const qorHost = options.qorHost;
  const sim = qorHost.sim;
  const platform = qorHost.platform;
  const extension = options.extension;
  const scriptText = extension.javascriptApi;
  const tables = tablesOfScript(scriptText);
  const serviceNames = serviceNamesOf(options.servicesFile);
  const utilitiesSource = browserUtilities(options.hostLibDir);
  const quiet = !!options.quiet;

  const sessions = new Map(); // id -> session; touched only on the event loop
  const panelClients = new Set();
  const logEntries = [];
  let logSeq = 0;
  let stateTimer = null;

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
    return { state, serviceNames, sessions: [...sessions.keys()] };
  }

  // State is sent at most every 50 ms: a burst of commands gives one update.
  function scheduleState() {
    if (stateTimer || panelClients.size === 0) return;
    stateTimer = setTimeout(() => {
      stateTimer = null;
      broadcast('state', snapshot());
    }, 50);
  }

  // ---- pages ------------------------------------------------------------

  function openSession() {
    // The library's handle registries are process-wide and are emptied when
    // any page's instance goes away, so an emulator shows one app page at a
    // time: a new page first retires the previous ones.
    for (const s of [...sessions.values()]) closeSession(s, 'replaced by a new page');
    const id = crypto.randomBytes(9).toString('base64url');
    const session = { id, sse: null, queue: [], page: null };
    session.page = openRawPage(extension, (message) => deliver(session, message));
    sessions.set(id, session);
    log({ kind: 'page', session: id, text: 'page opened' });
    return session;
  }

  function closeSession(session, why) {
    if (!sessions.has(session.id)) return;
    sessions.delete(session.id);
    if (session.sse) session.sse.end();
    session.sse = null;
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
    let parsed = null;
    try {
      parsed = JSON.parse(message);
    } catch (e) {
      // Logged as text below.
    }
    if (parsed && parsed.listenerId === 'SignalListener') {
      log({ kind: 'signal', session: session.id, signal: parsed.signal, name: nameIn(tables.ESignal, parsed.signal),
        watchId: parsed.watchId, ll: parsed.data && parsed.data.ll });
    } else if (parsed && parsed.callbackId !== undefined) {
      log({ kind: 'reply', session: session.id, callbackId: parsed.callbackId, status: parsed.status,
        error: parsed.error, result: summarise(parsed.result, 160) });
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

  function handleSync(session, text) {
    const message = parseJsonBody(text, 'command');
    if (typeof message.cmd !== 'string' || message.cmd === '') {
      throw new HttpError(400, 'command: the member "cmd" (the command name) must be a non-empty string');
    }
    if (message.args !== undefined && (message.args === null || typeof message.args !== 'object')) {
      throw new HttpError(400, 'command: the member "args" must be an object');
    }
    const reply = session.page.sendSync(text);
    let parsed = null;
    try {
      parsed = JSON.parse(reply);
    } catch (e) {
      // Logged as is.
    }
    const args = Object.assign({}, message.args);
    log({ kind: 'command', session: session.id, cmd: message.cmd, args: summarise(args, 200),
      status: parsed ? parsed.status || 'queued' : 'unparsed', error: parsed && parsed.error,
      result: parsed && parsed.result !== undefined ? summarise(parsed.result, 160) : undefined });
    return reply;
  }

  // ---- simulator controls ----------------------------------------------

  function number(value, what, table) {
    if (typeof value === 'string' && table && Object.prototype.hasOwnProperty.call(table, value)) return table[value];
    if (typeof value === 'string' && value.trim() !== '' && Number.isFinite(Number(value))) value = Number(value);
    if (typeof value !== 'number' || !Number.isFinite(value) || !Number.isInteger(value)) {
      throw new HttpError(400, `${what}: expected ${table ? 'a name or ' : ''}an integer, got ${summarise(value, 60)}`);
    }
    return value;
  }

  // A payload as 8 bytes: an array of byte values, a hex text of 16 digits,
  // or {"ll": "<decimal>"} for the 64-bit view; null for none.
  function payloadOf(value) {
    if (value === null || value === undefined) return null;
    let bytes;
    if (Array.isArray(value)) {
      bytes = value;
    } else if (typeof value === 'string') {
      const hex = value.replace(/[\s:]/g, '');
      if (!/^[0-9a-fA-F]{16}$/.test(hex)) throw new HttpError(400, 'payload: a hex text must have 16 hex digits');
      bytes = [...Buffer.from(hex, 'hex')];
    } else if (typeof value === 'object' && typeof value.ll === 'string') {
      let n;
      try {
        n = BigInt(value.ll);
      } catch (e) {
        throw new HttpError(400, 'payload: "ll" must be a decimal integer text');
      }
      if (n < 0n || n >= 1n << 64n) throw new HttpError(400, 'payload: "ll" must be between 0 and 2^64-1');
      const buf = Buffer.alloc(8);
      buf.writeBigUInt64LE(n);
      bytes = [...buf];
    } else {
      throw new HttpError(400, 'payload: expected null, 8 byte values, 16 hex digits or {"ll": "<decimal>"}');
    }
    if (bytes.length !== 8 || !bytes.every((b) => Number.isInteger(b) && b >= 0 && b <= 255)) {
      throw new HttpError(400, 'payload: exactly 8 byte values from 0 to 255 are expected');
    }
    return Uint8Array.from(bytes);
  }

  const simRoutes = {
    'GET state': () => snapshot(),
    'POST state': (body) => {
      const change = parseJsonBody(body, 'state');
      const code = sim.setState(change);
      if (code !== 0) throw new HttpError(400, `state: the simulator refused the change (code ${code})`);
      log({ kind: 'sim', text: `set state ${summarise(change, 200)}` });
      return snapshot();
    },
    'POST signal': (body) => {
      const req = parseJsonBody(body, 'signal');
      const signal = number(req.signal, 'signal', tables.ESignal);
      const profileType = number(req.profileType === undefined ? 'PROFILE_TYPE_MAIN' : req.profileType, 'profileType',
        tables.EProfileType);
      const screenId = number(req.screenId === undefined ? 0 : req.screenId, 'screenId');
      if (signal < 0 || signal > 0x7fffffff) throw new HttpError(400, 'signal: out of range');
      if (profileType < 0 || profileType > 0xffffffff) throw new HttpError(400, 'profileType: out of range');
      if (screenId < 0 || screenId > 0xffff) throw new HttpError(400, 'screenId: must be 0 to 65535');
      const payload = payloadOf(req.payload);
      const deliveries = sim.emitSignal(signal, profileType, screenId, payload);
      log({ kind: 'sim', text: `emit ${nameIn(tables.ESignal, signal)} on ${nameIn(tables.EProfileType, profileType)}/` +
        `${screenId}: ${deliveries} deliver${deliveries === 1 ? 'y' : 'ies'}` });
      return { deliveries };
    },
    'POST fault': (body) => {
      const req = parseJsonBody(body, 'fault');
      if (typeof req.function !== 'string' || !/^QORM_[A-Za-z0-9_]+$/.test(req.function)) {
        throw new HttpError(400, 'fault: "function" must name a QORM_ function, e.g. "QORM_IAVControl_MuteAudio"');
      }
      const code = number(req.code, 'code');
      const skip = number(req.skip === undefined ? 0 : req.skip, 'skip');
      const times = number(req.times === undefined ? 1 : req.times, 'times');
      if (code < -0x80000000 || code > 0x7fffffff) throw new HttpError(400, 'code: must be a 32-bit integer');
      if (skip < 0) throw new HttpError(400, 'skip: must not be negative');
      if (times < -1) throw new HttpError(400, 'times: -1 (until cleared) or a count');
      sim.injectFault(req.function, code, skip, times);
      log({ kind: 'sim', text: `fault ${req.function} -> ${code} (skip ${skip}, ${times < 0 ? 'every call' : times + ' call(s)'})` });
      return { ok: true };
    },
    'POST clear-faults': () => {
      sim.clearFaults();
      log({ kind: 'sim', text: 'faults cleared' });
      return { ok: true };
    },
    'POST reset': () => {
      sim.reset();
      if (options.servicesText) sim.loadServices(options.servicesText);
      log({ kind: 'sim', text: 'simulator reset' });
      return snapshot();
    },
  };

  // ---- files ------------------------------------------------------------

  function runtimeScript() {
    return [
      '// kelmiro.qor for pages served by qor-emulator: the runtime utilities,',
      '// the connection to the emulator, and the library\'s own script text.',
      utilitiesSource,
      fs.readFileSync(path.join(PUBLIC_DIR, 'runtime.js'), 'utf8'),
      '(function () {',
      '  var runtime = window.__qorRuntime;',
      '  var api = (function (extension, xwalk, WebAPIException) {',
      '    var exports = {};',
      scriptText,
      '    ;return exports;',
      '  })(runtime.extension, runtime.xwalk, runtime.WebAPIException);',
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
    if (p === '/app') {
      res.writeHead(301, { Location: '/app/' });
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
      return sendJson(res, 200, { session: session.id });
    }
    if (p === '/__qor__/sync') {
      if (method !== 'POST') throw new HttpError(405, 'commands are sent with POST');
      const session = sessionOf(url);
      const text = await readBody(req, SYNC_BODY_LIMIT);
      const reply = handleSync(session, text);
      const body = Buffer.from(reply);
      res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': body.length,
        'Cache-Control': 'no-store' });
      return res.end(body);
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
      res.write(`event: hello\ndata: ${JSON.stringify({ tables, log: logEntries, app: path.basename(appDir) })}\n\n`);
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
    if (p.startsWith('/__qor__/sim/')) {
      const key = `${method === 'HEAD' ? 'GET' : method} ${p.slice('/__qor__/sim/'.length)}`;
      const handler = simRoutes[key];
      if (!handler) {
        const known = Object.keys(simRoutes).join(', ');
        throw new HttpError(404, `no simulator control "${key}"; known: ${known}`);
      }
      const body = method === 'POST' ? await readBody(req, CONTROL_BODY_LIMIT) : '';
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

module.exports = { createEmulator, tablesOfScript, serviceNamesOf, browserUtilities };
