// The browser emulator: serves a TV app from a folder on loopback beside a
// panel that shows and drives the simulated television.
//
// By default the library runs in the emulator page itself (the WebAssembly
// module with the stand-ins and the simulator): the page calls it directly,
// and this server only serves files, tells the page when the app changed,
// and relays the HTTP controls (/__qor__/sim/..., /__qor__/scenario/...) to
// the page that is open. With `native`, the library of this process serves
// the pages instead, over HTTP (for debugging the library itself).
//
// Routes (all under one origin, so the app's synchronous requests stay
// same-origin):
//   /                      the emulator page: the app in a frame, the panel
//   /app/...               the app's files; HTML gets the runtime script
//   /__qor__/runtime.js    kelmiro.qor for the page
//   /__qor__/web/...       the emulator page's own files (panel, controller,
//                          the WebAssembly module)
//   /__qor__/sim/...       simulator controls (state, signal, fault, reset,
//                          services, device)
//   /__qor__/scenario/...  recording (record, stop, current) and replay (play)
// In the page (the default):
//   /__qor__/shell/events  GET: the app changed; controls to run (SSE)
//   /__qor__/shell/answer  POST ?id=: a relayed control's answer
//   /__qor__/shell/ready   POST: an emulator page's module started
//   /__qor__/gate          GET: an app page's runtime waits here for it
// Native:
//   /__qor__/session       POST: a new page instance
//   /__qor__/send          POST ?session=[&wait=SEQ]: [[seq, message], ...]
//                          run in sequence order; with wait, the reply of
//                          message SEQ as text
//   /__qor__/sync          POST ?session=: one command, the reply as text
//   /__qor__/events        GET ?session=: messages posted to the page (SSE)
//   /__qor__/report        POST ?session=: a warning or a key from the page
//   /__qor__/close         POST ?session=: the page went away
//   /__qor__/panel/events  log and state (SSE)
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');

const { HttpError, readBody, parseJsonBody, sendJson, sendError, isLoopbackAddress, isLoopbackHost, mimeOf,
  resolveInside, isSameOrigin } = require('./http_util');
const { openRawPage } = require('./bridge');
const { tablesOfScript } = require('../lib/script_tables');
const { watchFolder } = require('../lib/app_watch');
const { createController, checkMessage } = require('./controller');
const web = require('./web_files');
const { scriptTags, isRemote } = require('../lib/app_manifest');

const PUBLIC_DIR = path.join(__dirname, 'public');
// The emulator page opens the app's frame while its module is still on its
// way: the app page's parser waits here, before the runtime, until the
// module has started. While it has not, this script writes in a script the
// server holds until an emulator page says its module started (or a short
// while passed), which checks again. Outside an emulator page it lets the
// runtime say what is wrong.
const GATE_HOLD_MS = 100;
const GATE_MOST = 100;
const GATE = [
  '(function () {',
  '  var e = null;',
  '  try { e = window.parent !== window ? window.parent.__qorEmulator : null; } catch (x) { e = null; }',
  '  var n = Number((/[?&]n=(\\d+)/.exec((document.currentScript || {}).src || "") || [0, 0])[1]);',
  `  if (e && !e.ready && n < ${GATE_MOST}) document.write('<script src="/__qor__/gate?n=' + (n + 1) + '"><\\/script>');`,
  '})();',
].join('\n');
// A page's own content security policy, which may forbid inline scripts.
const CONTENT_POLICY = /<meta\b[^>]*\bhttp-equiv\s*=\s*["']?content-security-policy/i;
const SYNC_BODY_LIMIT = 1024 * 1024;
const SEND_BODY_LIMIT = 8 * 1024 * 1024;
const CONTROL_BODY_LIMIT = 256 * 1024;
const LINEUP_BODY_LIMIT = 8 * 1024 * 1024; // line-ups and scenarios
const QUEUE_KEEP = 1000;
// How long a page's message waits for an earlier one still on its way; after
// that the gap is given up, so that a lost request cannot hang the page.
const GAP_WAIT_MS = 5000;
// How long a relayed control waits for the emulator page: to open, and to
// answer.
const RELAY_WAIT_MS = 10000;
const RELOAD_SETTLE_MS = 40;
const HOST_LIB_DIR = path.join(__dirname, '..', 'lib');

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

// The library's reply text, as the page's script reads it.
function sendReply(res, text) {
  const body = Buffer.from(text);
  res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': body.length,
    'Cache-Control': 'no-store' });
  res.end(body);
}

// The library's reply text, as the page's script reads it.
function sendReply(res, text) {
  const body = Buffer.from(text);
  res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': body.length,
    'Cache-Control': 'no-store' });
  res.end(body);
}

function sseWrite(res, event, value) {
  res.write(`${event ? `event: ${event}\n` : ''}data: ${JSON.stringify(value)}\n\n`);
}

// The transport of a native page: the library's posts go to its event
// stream (kept while there is none), and its messages run in the order the
// page numbered them.
function createNativeTransport(controller, options) {
  const transports = new Map(); // session id -> transport

  function post(t, message) {
    if (!t.sse && t.queue.length >= QUEUE_KEEP) {
      // A page that never reads its stream must not make the emulator grow.
      t.queue.shift();
      if (!t.dropping) controller.log({ kind: 'error', session: t.session.id, text: 'the page reads no messages: oldest dropped' });
      t.dropping = true;
    }
    if (t.sse) {
      t.sse.write(`data: ${message.replace(/\n/g, '\ndata: ')}\n\n`);
    } else {
      t.queue.push(message);
    }
  }

  function open() {
    const t = { sse: null, queue: [], nextSeq: 1, inbox: new Map(), replies: new Map(), waiters: new Map(),
      gapTimer: null, dropping: false, session: null };
    t.session = controller.openSession((message) => post(t, message), () => {
      transports.delete(t.session.id);
      if (t.sse) t.sse.end();
      t.sse = null;
      clearTimeout(t.gapTimer);
      for (const waiter of t.waiters.values()) waiter.fail(new HttpError(410, 'the page was closed'));
      t.waiters.clear();
    });
    transports.set(t.session.id, t);
    return t;
  }

  function of(url) {
    const id = url.searchParams.get('session');
    if (!id) throw new HttpError(400, 'the query parameter "session" is missing');
    const t = transports.get(id);
    if (!t) throw new HttpError(404, `no open page session "${id}" (closed, or replaced by a newer page)`);
    return t;
  }

  // Messages of a page in its own order: a message runs once every earlier
  // one has.
  function receive(t, batch, wait) {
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
      if (e.seq >= t.nextSeq && !t.inbox.has(e.seq)) t.inbox.set(e.seq, e);
    }
    drain(t, wait);
  }

  function drain(t, wait) {
    while (t.inbox.has(t.nextSeq)) {
      const e = t.inbox.get(t.nextSeq);
      t.inbox.delete(t.nextSeq);
      t.nextSeq++;
      let reply;
      try {
        reply = controller.runCommand(t.session, e.text, e.message, e.seq !== wait && !t.waiters.has(e.seq));
      } catch (err) {
        reply = JSON.stringify({ status: 'error', error: { code: 0, name: 'UnknownError', message: err.message } });
      }
      const waiter = t.waiters.get(e.seq);
      if (waiter) {
        t.waiters.delete(e.seq);
        waiter.done(reply);
      } else if (e.seq === wait) {
        t.replies.set(e.seq, reply);
      }
    }
    clearTimeout(t.gapTimer);
    t.gapTimer = null;
    if (t.inbox.size > 0) {
      t.gapTimer = setTimeout(() => {
        const first = Math.min(...t.inbox.keys());
        controller.log({ kind: 'error', session: t.session.id,
          text: `messages ${t.nextSeq} to ${first - 1} of the page never arrived; going on without them` });
        t.nextSeq = first;
        drain(t);
      }, options.gapWaitMs || GAP_WAIT_MS);
    }
  }

  function replyOf(t, wait) {
    if (t.replies.has(wait)) {
      const reply = t.replies.get(wait);
      t.replies.delete(wait);
      return Promise.resolve(reply);
    }
    return new Promise((done, fail) => t.waiters.set(wait, { done, fail }));
  }

  // Each open page reloads itself, and takes a replayed key to its focus.
  function tellPages(event, value) {
    for (const t of transports.values()) if (t.sse) sseWrite(t.sse, event, value);
  }

  return { open, of, receive, replyOf, tellPages, transports };
}


// options: appDir, port, quiet; start (the start page, relative to appDir);
// watch (reload the page when a file of the app changes); ignore (more
// patterns of files that are not the app's, for the reload); verbose (the
// pages see the library script's console lines); servicesText (the line-up
// given, else defaultServicesText: the simulator's own, for names);
// privileges (what the manifest grants); scenario (text: replayed from
// every page's opening).
// Native (the library of this process serves the pages): qorHost (the host
// module), extension, hostLibDir; gapWaitMs (how long a message waits for an
// earlier one, default 5 s).
// In the page (no qorHost): wasmDir (the module's folder, web_files.js
// finds one by default), relayWaitMs, gateHoldMs (how long an app page's
// runtime is held for the module at most before it checks again),
// scriptText (the library's script text of that module, if the caller has
// it).
function createEmulator(options) {
  const appDir = path.resolve(options.appDir);
  const native = !!options.qorHost;
  const quiet = !!options.quiet;
  const startPage = (options.start || 'index.html').split(path.sep).join('/');
  let watcher = null;
  let controller = null;
  let nativePages = null;
  const utilitiesSource = browserUtilities(options.hostLibDir || HOST_LIB_DIR);
  let scriptText = null;
  const panelClients = new Set();
  const broadcast = (event, value) => {
    for (const res of panelClients) sseWrite(res, event, value);
  };
  const config = {
    app: path.basename(appDir), start: startPage, privileges: options.privileges || [],
    servicesText: options.servicesText || null, defaultServicesText: options.defaultServicesText || null,
    scenario: options.scenario || null, verbose: !!options.verbose, watch: options.watch !== false,
  };

  if (native) {
    const extension = options.extension;
    scriptText = extension.javascriptApi;
    controller = createController({
      sim: options.qorHost.sim, platform: options.qorHost.platform, tables: tablesOfScript(scriptText),
      openChannel: (onMessage) => openRawPage(extension, onMessage),
      servicesText: config.servicesText, defaultServicesText: config.defaultServicesText,
      privileges: config.privileges, scenario: config.scenario, appName: config.app, start: startPage,
      onBroadcast: broadcast,
      onReload: (why) => nativePages.tellPages('reload', { why }),
      onKey: (k) => nativePages.tellPages('key', k),
    });
    nativePages = createNativeTransport(controller, options);
  }

  // ---- the emulator page (in the page) -------------------------------------

  // The open emulator pages' streams; controls go to the newest.
  const shells = [];
  const relayed = new Map(); // id -> {done, fail, timer}
  const shellWaiters = new Set();
  const gates = new Set(); // app pages waiting for an emulator page's module
  let relaySeq = 0;

  function newestShell() {
    return shells.length ? shells[shells.length - 1] : null;
  }

  function waitForShell() {
    if (newestShell()) return Promise.resolve(newestShell());
    return new Promise((resolve, reject) => {
      const waiter = { resolve, timer: null };
      waiter.timer = setTimeout(() => {
        shellWaiters.delete(waiter);
        reject(new HttpError(503, `no emulator page is open: open ${baseUrl()} in a browser (the simulator runs there)`));
      }, options.relayWaitMs || RELAY_WAIT_MS);
      shellWaiters.add(waiter);
    });
  }

  async function relay(group, method, route, body) {
    const shell = await waitForShell();
    const id = ++relaySeq;
    return new Promise((done, fail) => {
      const timer = setTimeout(() => {
        relayed.delete(id);
        fail(new HttpError(504, 'the emulator page did not answer (is it busy in a synchronous request of its own?)'));
      }, options.relayWaitMs || RELAY_WAIT_MS);
      relayed.set(id, { done, fail, timer });
      sseWrite(shell, 'control', { id, group, method, route, body });
    });
  }

  function reloadShells(why) {
    for (const res of shells) sseWrite(res, 'reload', { why });
  }

  // ---- hot reload ---------------------------------------------------------

  function appChanged(why) {
    if (native) controller.reloadApp(why);
    else reloadShells(why);
  }

  function watchApp() {
    const complain = (text) => {
      if (native) controller.log({ kind: 'error', text });
      else if (!quiet) process.stderr.write(`qor-emulator: ${text}\n`);
    };
    try {
      // A reload is cheap with the library in the page (the module stays):
      // a shorter wait for the burst to settle; a late straggler reloads
      // once more.
      const settleMs = native ? undefined : RELOAD_SETTLE_MS;
      watcher = watchFolder(appDir, { ignore: options.ignore || [], settleMs },
        (file) => appChanged(`${file || 'a file'} changed`));
      watcher.on('error', (e) => complain(`watching the app stopped: ${e.message}`));
    } catch (e) {
      complain(`the app folder cannot be watched (${e.message}); reload by hand`);
    }
  }

  if (config.watch) watchApp();

  // ---- files ------------------------------------------------------------

  // The library's script text, in the page: the one of the module the page
  // loads, read by starting that module here once (again when it changed).
  // Null when this process cannot start it: the page then takes the text
  // from its own module, as a static copy does.
  let pageScript = { version: null, text: null };
  function libraryScriptText() {
    if (native) return scriptText;
    const wasm = web.fileOf('wasm/qor.wasm', options.wasmDir);
    const version = web.versionOf(wasm);
    // The tool's own start of the module read it already.
    if (pageScript.version === null && typeof options.scriptText === 'string') {
      pageScript = { version, text: options.scriptText };
    }
    if (pageScript.version !== version) {
      let text = null;
      try {
        const backend = require('../lib/wasm_backend').createBackend(wasm);
        backend.platform.setLogSink(() => {}, 8); // its start's lines are not the page's
        text = backend.loadLibrary('').javascriptApi;
      } catch (e) {
        if (!quiet) process.stderr.write(`qor-emulator: the WebAssembly module at ${wasm} does not start here (${String(e.message).split('\n')[0]}); ` +
          'the page reads the script from its own\n');
      }
      pageScript = { version, text };
    }
    return pageScript.text;
  }

  // One script for every app page, whatever its library's place: the runtime
  // utilities, the connection and the library's script text. The connection
  // part plays the runtime's `extension` object: over HTTP to this process's
  // library, or into the module of the emulator page around the app's frame.
  // Made again only when the library's script text changed; `inline` is the
  // element an app page gets it in.
  let runtime = { api: undefined, text: null, version: null, inline: null };
  function runtimeScript() {
    const api = libraryScriptText();
    if (runtime.api === api) return runtime;
    const connection = native ? 'runtime.js' : 'page_runtime.js';
    const text = api === null ? fs.readFileSync(path.join(PUBLIC_DIR, connection), 'utf8') : [
      '// kelmiro.qor for pages served by qor-emulator: the runtime utilities,',
      '// the connection to the emulator, and the library\'s own script text.',
      utilitiesSource,
      '// The API\'s script follows in this script (a static copy of the emulator',
      '// page gives its pages the connection alone).',
      'window.__qorRuntime.apiFollows = true;',
      fs.readFileSync(path.join(PUBLIC_DIR, connection), 'utf8'),
      '(function () {',
      '  var runtime = window.__qorRuntime;',
      '  // The script\'s own console lines are for --verbose only.',
      `  var scriptConsole = ${options.verbose ? 'console' : 'runtime.quietConsole(console)'};`,
      '  var api = (function (extension, xwalk, WebAPIException, console) {',
      '    var exports = {};',
      api,
      '    ;return exports;',
      '  })(runtime.extension, runtime.xwalk, runtime.WebAPIException, scriptConsole);',
      '  window.kelmiro = window.kelmiro || {};',
      '  window.kelmiro.qor = api;',
      '})();',
      '//# sourceURL=kelmiro-qor-runtime.js',
      '',
    ].join('\n');
    runtime = { api, text, version: web.versionOfText(text),
      // What would end the script element taken apart, its case kept.
      inline: `<script>${text.replace(/<\/(script)/gi, '<\\/$1')}</script>` };
    return runtime;
  }

  function sendBody(res, type, body, method) {
    res.writeHead(200, { 'Content-Type': type, 'Content-Length': body.length, 'Cache-Control': 'no-store' });
    res.end(method === 'HEAD' ? undefined : body);
  }

  // A script this server makes ({text, version}): kept for good by the
  // browser when asked for by its version.
  function sendScript(res, script, version, method) {
    res.writeHead(200, { 'Content-Type': 'text/javascript; charset=utf-8', 'Content-Length': Buffer.byteLength(script.text),
      'Cache-Control': version === script.version ? 'public, max-age=31536000, immutable' : 'no-store' });
    return res.end(method === 'HEAD' ? undefined : script.text);
  }

  function statOf(file) {
    try {
      return fs.statSync(file);
    } catch (e) {
      throw new HttpError(404, `no such file: ${path.basename(file)}`);
    }
  }

  function serveFile(res, file, method, transform) {
    const stat = statOf(file);
    if (stat.isDirectory()) {
      return serveFile(res, path.join(file, 'index.html'), method, transform);
    }
    let body = fs.readFileSync(file);
    const type = mimeOf(file);
    if (transform && type.startsWith('text/html')) body = Buffer.from(transform(body.toString('utf8')));
    return sendBody(res, type, body, method);
  }

  // The emulator's own files (not the app's): named by their version (the
  // page's own tags do), the browser keeps them for good and a page opened
  // again starts from its cache without a request (the WebAssembly module's
  // compiled code with it); named plainly, it may keep them and ask again.
  function serveOwnFile(req, res, file, method, version) {
    const stat = statOf(file);
    const tag = `"${stat.size.toString(36)}-${Math.floor(stat.mtimeMs).toString(36)}"`;
    const current = version !== null && version === web.versionOf(file);
    const headers = { 'Cache-Control': current ? 'public, max-age=31536000, immutable' : 'no-cache', ETag: tag };
    if (req.headers['if-none-match'] === tag) {
      res.writeHead(304, headers);
      return res.end();
    }
    const body = fs.readFileSync(file);
    res.writeHead(200, Object.assign({ 'Content-Type': mimeOf(file), 'Content-Length': body.length }, headers));
    return res.end(method === 'HEAD' ? undefined : body);
  }

  // The runtime script goes before any script of the page, as the TV's
  // runtime makes the API exist before the page's own code runs: in the page
  // itself, which spares the page a request its parser would wait for, or,
  // where the page's own policy forbids scripts in the page, by URL. The
  // page's own scripts are asked for at once: the browser would wait with
  // those at the end of the body until the head's are in. (Not those whose
  // request needs more than a URL: a preload without their attributes would
  // not serve them.)
  function injectRuntime(html) {
    const preloads = scriptTags(html)
      .filter((tag) => tag.src && !isRemote(tag.src) && !/\b(crossorigin|integrity|nomodule)\b/i.test(tag.attrs))
      .map((tag) => `<link rel="preload" href="${tag.src.replace(/"/g, '&quot;')}" as="script">`);
    const script = runtimeScript();
    const policy = CONTENT_POLICY.test(html);
    const runtime = policy ? `<script src="/__qor__/runtime.js?v=${script.version}"></script>` : script.inline;
    const gate = native ? '' : policy ? '<script src="/__qor__/gate?n=0"></script>' : `<script>${GATE}</script>`;
    return web.injectScript(html, preloads.join('') + gate + runtime);
  }

  // The emulator page, told where its files are and what to run.
  function shellPage() {
    // The page reads the simulator's own line-up from its file.
    const shown = Object.assign({ native, server: true }, config);
    if (!native) delete shown.defaultServicesText;
    return web.shellHtml('/__qor__/web/', shown,
      { versioned: true, wasmDir: options.wasmDir, appUrl: native ? null : '/app/' });
  }

  function baseUrl() {
    return server.address() ? `http://127.0.0.1:${server.address().port}/` : '/';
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
      return sendBody(res, 'text/html; charset=utf-8', Buffer.from(shellPage()), method);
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
      return sendScript(res, runtimeScript(), url.searchParams.get('v'), method);
    }
    if (p.startsWith('/__qor__/web/') || (p.startsWith('/__qor__/panel/') && p !== '/__qor__/panel/events')) {
      if (!isGet) throw new HttpError(405, `${method} is not allowed on the emulator's files`);
      const rel = p.startsWith('/__qor__/web/') ? p.slice('/__qor__/web/'.length) : 'panel/' + p.slice('/__qor__/panel/'.length);
      if (rel === web.MODULES_SCRIPT) return sendScript(res, web.modulesScript(), url.searchParams.get('v'), method);
      const file = web.fileOf(rel, options.wasmDir);
      if (!file) throw new HttpError(404, `no emulator file ${rel}`);
      return serveOwnFile(req, res, file, method, url.searchParams.get('v'));
    }
    for (const group of ['sim', 'scenario']) {
      const prefix = `/__qor__/${group}/`;
      if (!p.startsWith(prefix)) continue;
      const key = p.slice(prefix.length);
      const limit = /^(services|play)$/.test(key) ? LINEUP_BODY_LIMIT : CONTROL_BODY_LIMIT;
      const body = method === 'POST' ? await readBody(req, limit) : '';
      if (native) return sendJson(res, 200, controller.handle(group, method, key, body));
      return sendJson(res, 200, await relay(group, method, key, body));
    }
    if (!native) {
      if (p === '/__qor__/shell/events') {
        if (method !== 'GET') throw new HttpError(405, 'the page\'s stream is read with GET');
        res.writeHead(200, { 'Content-Type': 'text/event-stream; charset=utf-8', 'Cache-Control': 'no-store',
          Connection: 'keep-alive' });
        res.write(': connected\n\n');
        shells.push(res);
        for (const waiter of shellWaiters) {
          clearTimeout(waiter.timer);
          waiter.resolve(res);
        }
        shellWaiters.clear();
        req.on('close', () => {
          const i = shells.indexOf(res);
          if (i >= 0) shells.splice(i, 1);
        });
        return undefined;
      }
      if (p === '/__qor__/gate') {
        if (!isGet) throw new HttpError(405, `${method} is not allowed on ${p}`);
        const send = () => sendBody(res, 'text/javascript; charset=utf-8', Buffer.from(GATE), method);
        const waiter = { send, timer: setTimeout(() => gates.delete(waiter) && send(), options.gateHoldMs || GATE_HOLD_MS) };
        gates.add(waiter);
        return undefined;
      }
      if (p === '/__qor__/shell/ready') {
        if (method !== 'POST') throw new HttpError(405, 'a started module is told with POST');
        await readBody(req, 1024);
        for (const waiter of gates) {
          clearTimeout(waiter.timer);
          waiter.send();
        }
        gates.clear();
        return sendJson(res, 200, { ok: true });
      }
      if (p === '/__qor__/shell/answer') {
        if (method !== 'POST') throw new HttpError(405, 'an answer is sent with POST');
        const id = Number(url.searchParams.get('id'));
        const waiting = relayed.get(id);
        const answer = parseJsonBody(await readBody(req, LINEUP_BODY_LIMIT), 'answer');
        if (!waiting) throw new HttpError(404, `no control ${id} is waiting for an answer`);
        relayed.delete(id);
        clearTimeout(waiting.timer);
        if (answer.status === 200) waiting.done(answer.value);
        else waiting.fail(new HttpError(answer.status || 500, String(answer.error)));
        return sendJson(res, 200, { ok: true });
      }
      throw new HttpError(404, `nothing at ${p}`);
    }
    return routeNative(req, res, url, method);
  }

  async function routeNative(req, res, url, method) {
    const p = url.pathname;
    if (p === '/__qor__/session') {
      if (method !== 'POST') throw new HttpError(405, 'a session is opened with POST');
      await readBody(req, 1024);
      const t = nativePages.open();
      return sendJson(res, 200, { session: t.session.id, asyncAllowed: t.session.asyncAllowed });
    }
    if (p === '/__qor__/send') {
      if (method !== 'POST') throw new HttpError(405, 'messages are sent with POST');
      const t = nativePages.of(url);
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
      if (wait !== null && wait < t.nextSeq) {
        throw new HttpError(400, `send: message ${wait} was sent before; it cannot be waited for again`);
      }
      nativePages.receive(t, batch, wait);
      if (wait === null) return sendJson(res, 200, { queued: batch.length });
      return sendReply(res, await nativePages.replyOf(t, wait));
    }
    if (p === '/__qor__/report') {
      if (method !== 'POST') throw new HttpError(405, 'reports are sent with POST');
      const t = nativePages.of(url);
      controller.report(t.session, parseJsonBody(await readBody(req, CONTROL_BODY_LIMIT), 'report'));
      return sendJson(res, 200, { ok: true });
    }
    if (p === '/__qor__/sync') {
      if (method !== 'POST') throw new HttpError(405, 'commands are sent with POST');
      const t = nativePages.of(url);
      const text = await readBody(req, SYNC_BODY_LIMIT);
      return sendReply(res, controller.runCommand(t.session, text, checkMessage(text), false));
    }
    if (p === '/__qor__/events') {
      if (method !== 'GET') throw new HttpError(405, 'the event stream is read with GET');
      const t = nativePages.of(url);
      if (t.sse) t.sse.end();
      res.writeHead(200, { 'Content-Type': 'text/event-stream; charset=utf-8', 'Cache-Control': 'no-store',
        Connection: 'keep-alive' });
      res.write(': connected\n\n');
      t.sse = res;
      t.dropping = false;
      const queued = t.queue.splice(0);
      for (const m of queued) res.write(`data: ${m.replace(/\n/g, '\ndata: ')}\n\n`);
      req.on('close', () => {
        if (t.sse === res) t.sse = null;
      });
      return undefined;
    }
    if (p === '/__qor__/close') {
      if (method !== 'POST') throw new HttpError(405, 'a session is closed with POST');
      await readBody(req, 1024);
      const id = url.searchParams.get('session');
      const session = id && controller.sessions.get(id);
      if (session) controller.closeSession(session, 'page left');
      return sendJson(res, 200, { closed: !!session });
    }
    if (p === '/__qor__/panel/events') {
      if (method !== 'GET') throw new HttpError(405, 'the panel stream is read with GET');
      res.writeHead(200, { 'Content-Type': 'text/event-stream; charset=utf-8', 'Cache-Control': 'no-store',
        Connection: 'keep-alive' });
      sseWrite(res, 'hello', controller.hello());
      sseWrite(res, 'state', controller.snapshot());
      panelClients.add(res);
      controller.listen(true);
      req.on('close', () => {
        if (panelClients.delete(res)) controller.listen(false);
      });
      return undefined;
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

  // The first app page need not wait for the module to start here.
  if (!native) runtimeScript();

  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(options.port || 0, '127.0.0.1', () => {
      const port = server.address().port;
      resolve({
        port,
        url: `http://127.0.0.1:${port}/`,
        server,
        native,
        close() {
          if (controller) controller.close();
          if (watcher) watcher.close();
          for (const res of [...panelClients, ...shells]) res.end();
          panelClients.clear();
          shells.length = 0;
          for (const r of relayed.values()) {
            clearTimeout(r.timer);
            r.fail(new HttpError(503, 'the emulator stopped'));
          }
          relayed.clear();
          for (const w of shellWaiters) clearTimeout(w.timer);
          shellWaiters.clear();
          for (const g of gates) clearTimeout(g.timer);
          gates.clear();
          return new Promise((done) => {
            server.close(() => done());
            for (const s of sockets) s.destroy();
          });
        },
      });
    });
  });
}

module.exports = { createEmulator, browserUtilities, tablesOfScript };
