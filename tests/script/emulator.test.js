// The browser emulator over HTTP, without a browser: what it serves, how a
// page's commands and posted messages travel, the simulator controls, and the
// errors it answers to bad requests.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');

const host = require('../../host');
const { createEmulator } = require('../../host/emulator/server');
const { request, openEvents } = require('../browser/http_client');

const REPO = path.resolve(__dirname, '..', '..');
const APP_DIR = path.join(REPO, 'examples', 'zapper');
const MAIN = { profileType: 1, screenId: 0 };

let emulator;
let extension;

test.before(async () => {
  extension = host.loadExtension(process.env.QOR_LIBRARY_PATH || host.DEFAULT_LIBRARY);
  host.platform.setPrivileges([host.PLATFORM_PRIVILEGE]);
  emulator = await createEmulator({
    appDir: APP_DIR,
    port: 0,
    qorHost: host,
    extension,
    hostLibDir: path.join(REPO, 'host', 'lib'),
    privileges: [host.PLATFORM_PRIVILEGE],
    watch: false,
    quiet: true,
  });
});

test.after(async () => {
  await emulator.close();
});

test.beforeEach(() => {
  host.sim.reset();
});

const get = (p, opts) => request(emulator.url, 'GET', p, opts);
const post = (p, body, opts) => request(emulator.url, 'POST', p, Object.assign({ body }, opts));

async function openPage() {
  const r = await post('/__qor__/session', '');
  assert.equal(r.status, 200, r.text);
  assert.match(r.json.session, /^[A-Za-z0-9_-]{8,}$/);
  return r.json.session;
}

async function command(session, cmd, args) {
  const r = await post(`/__qor__/sync?session=${session}`, JSON.stringify({ cmd, args }));
  assert.equal(r.status, 200, r.text);
  return r.json;
}

test('serves the app with the runtime injected before its first script', async () => {
  const page = await get('/app/');
  assert.equal(page.status, 200);
  assert.match(page.headers['content-type'], /text\/html/);
  // The runtime, in the page itself, as the route below gives it.
  const runtime = (await get('/__qor__/runtime.js')).text;
  const runtimeAt = page.text.indexOf(`<script>${runtime.replace(/<\/(script)/gi, '<\\/$1')}</script>`);
  const appScriptAt = page.text.indexOf('<script src="zapper.js">');
  assert.ok(runtimeAt > 0 && appScriptAt > runtimeAt, 'runtime script comes first');
  assert.ok(page.text.indexOf('<head>') < runtimeAt, 'runtime script is inside <head>');
  // This server's library is there from the start: nothing waits for it.
  assert.ok(!page.text.includes('/__qor__/gate'));

  const css = await get('/app/style.css');
  assert.equal(css.status, 200);
  assert.match(css.headers['content-type'], /text\/css/);
  assert.doesNotMatch(css.text, /__qor__/, 'only HTML is rewritten');

  const shell = await get('/');
  assert.equal(shell.status, 200);
  assert.match(shell.text, /<iframe id="app" title="TV app">/);
  // The page is told that this server's library serves it, and where the
  // app starts.
  const config = JSON.parse(/window\.__qorConfig = (.*?);<\/script>/.exec(shell.text)[1]);
  assert.equal(config.native, true);
  assert.equal(config.start, 'index.html');
  assert.match((await get('/__qor__/web/panel/panel.js')).text, /__qorStartPanel/);
  assert.equal((await get('/__qor__/panel/panel.css')).status, 200);
});

test('the runtime carries the library\'s own script text and the host\'s utilities', async () => {
  const r = await get('/__qor__/runtime.js');
  assert.equal(r.status, 200);
  assert.match(r.headers['content-type'], /javascript/);
  assert.ok(r.text.includes(extension.javascriptApi), 'script text embedded unchanged');
  assert.match(r.text, /validateArgsStrict/);
  assert.match(r.text, /TypeMismatchError/);
  assert.equal(r.headers['cache-control'], 'no-store');
  // Without --verbose the script's own console lines are dropped in the
  // page; the app's console stays the browser's.
  assert.match(r.text, /var scriptConsole = runtime\.quietConsole\(console\);/);
  const verbose = await createEmulator({ appDir: APP_DIR, port: 0, qorHost: host, extension,
    hostLibDir: path.join(REPO, 'host', 'lib'), privileges: [host.PLATFORM_PRIVILEGE], watch: false, quiet: true,
    verbose: true });
  try {
    const loud = await request(verbose.url, 'GET', '/__qor__/runtime.js');
    assert.match(loud.text, /var scriptConsole = console;/);
  } finally {
    await verbose.close();
  }
  // The page's runtime, evaluated with stand-ins for the browser's objects.
  const streams = {};
  const dispatched = [];
  const focused = { dispatchEvent: (ev) => dispatched.push([ev.type, ev.key, ev.keyCode, ev.bubbles]) };
  class KeyboardEvent {
    constructor(type, init) {
      Object.assign(this, { type }, init);
    }
  }
  const quietConsole = new Function('window', 'XMLHttpRequest', 'EventSource', 'fetch', 'location', 'navigator',
    'document', 'KeyboardEvent',
    `${fs.readFileSync(path.join(REPO, 'host', 'emulator', 'public', 'runtime.js'), 'utf8')}
     return window.__qorRuntime.quietConsole;`)(
    { addEventListener() {} },
    function () { return { open() {}, setRequestHeader() {}, send() { this.status = 200; this.responseText = '{"session": "s"}'; } }; },
    function () { return { addEventListener: (name, fn) => { streams[name] = fn; } }; }, () => Promise.resolve(), {}, {},
    { activeElement: focused }, KeyboardEvent);
  // A scenario's key goes to the focused element, down then up.
  streams.key({ data: JSON.stringify({ key: 'ChannelDown', keyCode: 428 }) });
  assert.deepEqual(dispatched, [['keydown', 'ChannelDown', 428, true], ['keyup', 'ChannelDown', 428, true]]);
  const seen = [];
  const base = { log: (t) => seen.push(['log', t]), info: (t) => seen.push(['info', t]),
    warn: (t) => seen.push(['warn', t]), error: (t) => seen.push(['error', t]) };
  const quiet = quietConsole(base);
  quiet.log('[addListener]');
  quiet.info('[onListenerCalled] watchId:1');
  quiet.warn('a warning');
  quiet.error('an error');
  assert.deepEqual(seen, [['warn', 'a warning'], ['error', 'an error']]);
});

test('a page\'s sync command reaches the library and its reply comes back as sent', async () => {
  const session = await openPage();
  const reply = await command(session, 'QORManager_getVersion', {});
  assert.deepEqual(reply, { status: 'success', result: '1.2' });
  const unknown = await command(session, 'No_suchCommand', {});
  assert.equal(unknown.status, 'error', 'the library answers an unknown command itself');
});

test('async replies and signals reach the page as server-sent events', async () => {
  const session = await openPage();
  const events = await openEvents(emulator.url, `/__qor__/events?session=${session}`);
  try {
    // Asynchronous: answered {} now, the result posted with its callbackId.
    let state = await post('/__qor__/sim/state', { pipelines: { '1/0': { sourceState: 2 } } });
    assert.equal(state.status, 200, state.text);
    const source = await command(session, 'SourceControl_sourceControlCreate', { pipeline: MAIN });
    assert.equal(source.status, 'success');
    const queued = await command(session, 'SourceControl_getSourceState',
      { sourceControlHandle: source.result, callbackId: 7 });
    assert.notEqual(queued.status, 'error');
    const reply = await events.next((e) => e.json && e.json.callbackId === 7);
    assert.equal(reply.json.status, 'success');
    assert.equal(reply.json.result, 2);

    // A TV mode no table names, set through the control, reaches the page
    // as the unknown names.
    state = await post('/__qor__/sim/state', { tvMode: { antennaMode: 3, serviceMode: 53 } });
    assert.equal(state.status, 200, state.text);
    assert.deepEqual(state.json.state.tvMode, { antennaMode: 3, serviceMode: 53 });
    const navigation = await command(session, 'ServiceNavigation_serviceNavigationCreate', { pipeline: MAIN });
    assert.equal(navigation.status, 'success');
    await command(session, 'ServiceNavigation_getTvMode',
      { serviceNavigationHandle: navigation.result, callbackId: 6 });
    const mode = await events.next((e) => e.json && e.json.callbackId === 6);
    assert.deepEqual(mode.json.result,
      { antennaMode: 'ANTENNA_MODE_UNDEFINED', serviceMode: 'SERVICE_MODE_UNKNOWN' });

    // A fault injected through the panel's control reaches the next call.
    const fault = await post('/__qor__/sim/fault',
      { function: 'QORM_ISourceControl_GetSourceState', code: -51314687, times: 1 });
    assert.equal(fault.status, 200, fault.text);
    await command(session, 'SourceControl_getSourceState', { sourceControlHandle: source.result, callbackId: 8 });
    const failed = await events.next((e) => e.json && e.json.callbackId === 8);
    assert.equal(failed.json.status, 'error');
    assert.equal(failed.json.error.code, -51314687);

    // A signal emitted through the control is posted to the subscribed page.
    const sub = await command(session, 'SignalSubscriber_signalSubscriberCreate', {});
    const added = await command(session, 'SignalSubscriber_addReceivedSignalCallback', {
      subscriberHandle: sub.result, signal: 60, signalKey: 'SIGNAL_TUNE_SUCCESS', pipeline: MAIN, watchId: 3,
    });
    assert.deepEqual(added, { status: 'success', result: 3 });
    const emitted = await post('/__qor__/sim/signal',
      { signal: 'SIGNAL_TUNE_SUCCESS', profileType: 'PROFILE_TYPE_MAIN', screenId: 0, payload: { ll: '8589934593' } });
    assert.equal(emitted.status, 200, emitted.text);
    assert.deepEqual(emitted.json, { deliveries: 1 });
    const signal = await events.next((e) => e.json && e.json.listenerId === 'SignalListener');
    assert.equal(signal.json.watchId, 3);
    assert.equal(signal.json.signal, 60);
    assert.equal(signal.json.data.ll, '8589934593');
    assert.deepEqual(signal.json.data.l, [1, 2]);

    // Another pipeline has no subscriber: nothing is delivered.
    const other = await post('/__qor__/sim/signal', { signal: 60, profileType: 'PROFILE_TYPE_PIP', payload: null });
    assert.deepEqual(other.json, { deliveries: 0 });
    state = await get('/__qor__/sim/state');
    assert.equal(state.json.state.pipelines['1/0'].sourceState, 2);
  } finally {
    events.close();
  }
});

test('messages posted before the page listens are kept for it', async () => {
  const session = await openPage();
  const source = await command(session, 'SourceControl_sourceControlCreate', { pipeline: MAIN });
  await command(session, 'SourceControl_getSourceState', { sourceControlHandle: source.result, callbackId: 41 });
  await new Promise((r) => setTimeout(r, 200));
  const events = await openEvents(emulator.url, `/__qor__/events?session=${session}`);
  try {
    const reply = await events.next((e) => e.json && e.json.callbackId === 41);
    assert.equal(reply.json.status, 'success');
  } finally {
    events.close();
  }
});

test('the panel stream carries the tables, the command log and state updates', async () => {
  const panel = await openEvents(emulator.url, '/__qor__/panel/events');
  try {
    const hello = await panel.next((e) => e.event === 'hello');
    assert.equal(hello.json.tables.ESignal.SIGNAL_TUNE_START, 59);
    assert.equal(hello.json.tables.EProfileType.PROFILE_TYPE_PIP, 101);
    assert.equal(hello.json.tables.ESourceState.SOURCE_STATE_NO_SIGNAL, 2);

    const session = await openPage();
    const av = await command(session, 'AVControl_avControlCreate', { pipeline: MAIN });
    await command(session, 'AVControl_MuteAudio', { avControlHandle: av.result, mode: 0, onoff: true, callbackId: 1 });
    const logged = await panel.next((e) => e.event === 'log' && e.json.kind === 'command' &&
      e.json.cmd === 'AVControl_MuteAudio');
    assert.equal(logged.json.session, session);
    assert.match(logged.json.args, /"onoff":true/);
    await panel.next((e) => e.event === 'log' && e.json.kind === 'reply' && e.json.callbackId === 1);
    const muted = await panel.next((e) => e.event === 'state' && e.json.state.pipelines['1/0'] &&
      e.json.state.pipelines['1/0'].audioMute['0'] === true);
    assert.ok(muted);
  } finally {
    panel.close();
  }
});

test('a new page retires the previous one (the library\'s registries are shared)', async () => {
  const first = await openPage();
  const second = await openPage();
  const stale = await post(`/__qor__/sync?session=${first}`, JSON.stringify({ cmd: 'QORManager_getVersion', args: {} }));
  assert.equal(stale.status, 404);
  assert.match(stale.json.error, /no open page session/);
  assert.equal((await command(second, 'QORManager_getVersion', {})).status, 'success');
  const closed = await post(`/__qor__/close?session=${second}`, '');
  assert.deepEqual(closed.json, { closed: true });
  const again = await post(`/__qor__/close?session=${second}`, '');
  assert.deepEqual(again.json, { closed: false });
});

test('bad requests get a clear error and a status, never a crash', async () => {
  const session = await openPage();
  const cases = [
    ['GET', `/__qor__/sync?session=${session}`, undefined, 405, /POST/],
    ['POST', '/__qor__/sync', '{"cmd":"QORManager_getVersion"}', 400, /"session" is missing/],
    ['POST', '/__qor__/sync?session=nope', '{"cmd":"QORManager_getVersion"}', 404, /no open page session "nope"/],
    ['POST', `/__qor__/sync?session=${session}`, 'not json', 400, /not JSON/],
    ['POST', `/__qor__/sync?session=${session}`, '', 400, /empty/],
    ['POST', `/__qor__/sync?session=${session}`, '[1,2]', 400, /JSON object/],
    ['POST', `/__qor__/sync?session=${session}`, '{"args":{}}', 400, /"cmd"/],
    ['POST', `/__qor__/sync?session=${session}`, '{"cmd":"X","args":5}', 400, /"args"/],
    ['POST', '/__qor__/sim/signal', '{"signal":"SIGNAL_NO_SUCH"}', 400, /signal: expected a name or an integer/],
    ['POST', '/__qor__/sim/signal', '{"signal":60,"screenId":70000}', 400, /screenId/],
    ['POST', '/__qor__/sim/signal', '{"signal":60,"payload":[1,2,3]}', 400, /8 byte values/],
    ['POST', '/__qor__/sim/signal', '{"signal":60,"payload":"zz"}', 400, /16 hex digits/],
    ['POST', '/__qor__/sim/fault', '{"function":"rm -rf","code":-1}', 400, /not a function of the TV service/],
    ['POST', '/__qor__/sim/fault', '{"function":"QORM_IAVControl_NoSuch","code":-1}', 400,
      /"QORM_IAVControl_NoSuch" is not a function of the TV service/],
    ['POST', '/__qor__/sim/fault', '{"function":"QORM_IAVControl_MuteAudio","code":1.5}', 400, /code/],
    ['POST', '/__qor__/sim/state', '{"pipelines":{"1/0":{"sourceState":"loud"}}}', 400,
      /pipelines\."1\/0"\.sourceState: expected a name or an integer, got "loud"/],
    ['POST', '/__qor__/sim/state', '{"pipelines":{"1/0":{"volume":3}}}', 400, /no member "pipelines\.1\/0\.volume"/],
    ['POST', '/__qor__/sim/state', '{"pipelines":{"1/0":{"windowId":"x"}}}', 400, /"pipelines\.1\/0\.windowId" takes an integer/],
    ['POST', '/__qor__/sim/state', '{"tvMode":{"antennaMode":"ANTENNA_MODE_MOON"}}', 400, /tvMode\.antennaMode/],
    ['POST', '/__qor__/sim/state', '{"tvMode":5}', 400, /"tvMode" takes an object/],
    ['POST', '/__qor__/scenario/play', '{"events":[]}', 400, /"qorScenario": 1/],
    ['POST', '/__qor__/scenario/play', '{"qorScenario":1,"events":[{"at":5,"type":"signal","signal":"NOPE"}]}', 400,
      /events\[0\] \(signal at 5 ms\): signal: expected a name/],
    ['POST', '/__qor__/scenario/play', '{"qorScenario":1,"events":[{"at":-1,"type":"state"}]}', 400, /events\[0\]\.at/],
    ['POST', '/__qor__/sim/services', '{"services":5}', 400, /refused the line-up/],
    ['POST', '/__qor__/sim/device', '{"privileged":"yes"}', 400, /"privileged" takes a boolean/],
    ['POST', `/__qor__/send?session=${session}`, '[[1]]', 400, /\[seq/],
    ['POST', `/__qor__/send?session=${session}&wait=9`, '[[1,"{\\"cmd\\":\\"X\\"}"]]', 400, /9 to wait for/],
    ['POST', '/__qor__/sim/nothing', '{}', 404, /no simulator control "POST nothing"/],
    ['GET', '/app/missing.js', undefined, 404, /no such file/],
    ['GET', '/elsewhere', undefined, 404, /nothing at/],
  ];
  for (const [method, p, body, status, message] of cases) {
    const r = await request(emulator.url, method, p, { body });
    assert.equal(r.status, status, `${method} ${p} ${body}: ${r.text}`);
    assert.ok(r.json && typeof r.json.error === 'string', `${method} ${p}: JSON error body`);
    assert.match(r.json.error, message, `${method} ${p}`);
  }
  // Ways out of the app folder: refused or not found, never a file outside.
  for (const p of ['/app/../../../../etc/passwd', '/app/%2e%2e/%2e%2e/%2e%2e/%2e%2e/etc/passwd',
    '/app/..%2f..%2f..%2f..%2fetc%2fpasswd', '/app/%00index.html', '/app/..\\..\\etc\\passwd']) {
    const r = await get(p);
    assert.ok(r.status === 400 || r.status === 404, `${p}: ${r.status}`);
    assert.doesNotMatch(r.text, /root:/);
  }
  // The page is still served after all that.
  assert.equal((await command(session, 'QORManager_getVersion', {})).status, 'success');
});

test('bodies over the limit are refused', async () => {
  const session = await openPage();
  const big = JSON.stringify({ cmd: 'QORManager_getVersion', args: { pad: 'x'.repeat(1100 * 1024) } });
  const r = await post(`/__qor__/sync?session=${session}`, big);
  assert.equal(r.status, 413);
  assert.match(r.json.error, /over the limit/);
  const control = await post('/__qor__/sim/state', JSON.stringify({ pad: 'y'.repeat(300 * 1024) }));
  assert.equal(control.status, 413);
});

test('only loopback names are accepted in the Host header', async () => {
  for (const hostName of ['evil.example:80', 'tv.local', '10.0.0.1']) {
    const r = await get('/', { headers: { Host: hostName } });
    assert.equal(r.status, 403, hostName);
    assert.match(r.json.error, /not a loopback name/);
  }
  for (const hostName of [`127.0.0.1:${emulator.port}`, `localhost:${emulator.port}`]) {
    assert.equal((await get('/', { headers: { Host: hostName } })).status, 200, hostName);
  }
  assert.equal(emulator.server.address().address, '127.0.0.1');
});

test('changes from another site\'s page are refused, the emulator\'s own pass', async () => {
  const body = JSON.stringify({ pipelines: { '1/0': { sourceState: 3 } } });
  for (const origin of ['http://evil.example', 'null', `http://127.0.0.1:${emulator.port + 1}`, 'https://localhost']) {
    const r = await post('/__qor__/sim/state', body, { headers: { Origin: origin } });
    assert.equal(r.status, 403, origin);
    assert.match(r.json.error, /origin/);
  }
  assert.equal(host.sim.state().pipelines['1/0'].sourceState, 1, 'nothing changed');
  const own = await post('/__qor__/sim/state', body, { headers: { Origin: `http://127.0.0.1:${emulator.port}` } });
  assert.equal(own.status, 200, own.text);
  assert.equal(host.sim.state().pipelines['1/0'].sourceState, 3);
  // Reading is not a change: a GET with a foreign Origin is served (browsers
  // keep its answer from the foreign page).
  assert.equal((await get('/__qor__/sim/state', { headers: { Origin: 'http://evil.example' } })).status, 200);
});
