'use strict';
// The Node host: loading the library, pages and their isolation, messages
// posted from other threads (never delivered once page.close() has
// returned), closing with calls in flight, the sim and platform controls,
// and qor-run.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {spawnSync} = require('node:child_process');

const REPO = path.join(__dirname, '..', '..');
const host = require(path.join(REPO, 'host'));

const MAIN = {profileType: 'PROFILE_TYPE_MAIN', screenId: 0};
const quiet = {log() {}, warn() {}, error() {}, info() {}, debug() {}};
const extension = host.loadExtension(process.env.QOR_LIBRARY_PATH);

function setUp() {
  host.sim.reset();
  host.sim.clearFaults();
  host.platform.setPrivileges([host.PLATFORM_PRIVILEGE]);
}

function settle(ms = 100) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

async function until(predicate, ms = 5000) {
  const end = Date.now() + ms;
  while (!predicate()) {
    if (Date.now() > end) throw new Error('timed out waiting');
    await settle(2);
  }
}

// A page whose script collects every posted message with listenerId
// "HostTest" into the returned array.
function pageWithCollector() {
  const page = extension.openPage({console: quiet});
  const received = page.evaluate(`(function () {
    var received = [];
    native_.addListener('HostTest', function (message) { received.push(message.n); });
    return received;
  })()`);
  return {page, received};
}

test('loadExtension loads once and keeps the name and script', () => {
  assert.equal(extension.name, 'kelmiro.qor');
  assert.equal(typeof extension.javascriptApi, 'string');
  assert.match(extension.javascriptApi, /exports = new QORManager\(\);\s*$/);
  const library = process.env.QOR_LIBRARY_PATH;
  const again = host.loadExtension(path.join(path.dirname(library), '.', path.basename(library)));
  assert.equal(again, extension);
  assert.throws(() => host.loadExtension('/nonexistent/libnothing.so'));
});

test('every page evaluates the script afresh, with its own instance', () => {
  setUp();
  const a = extension.openPage({console: quiet});
  const b = extension.openPage({console: quiet});
  try {
    assert.notEqual(a.instanceId, b.instanceId);
    assert.notEqual(a.api, b.api);
    assert.notEqual(a.api.ServiceData, b.api.ServiceData);
    a.evaluate('EQORErrorCodes.extra = 1');  // frozen: ignored
    assert.equal(b.evaluate('EQORErrorCodes.extra'), undefined);
    assert.equal(a.api.getVersion(), '1.2');
    assert.equal(b.api.getVersion(), '1.2');
    // The runtime's globals of the page are the host's.
    assert.equal(a.evaluate('WebAPIException'), host.WebAPIException);
    assert.equal(a.evaluate('typeof xwalk.utils.NativeManager'), 'function');
    assert.equal(a.evaluate('typeof require'), 'undefined');
  } finally {
    a.close();
    b.close();
  }
});

test('a closed page refuses calls; closing twice is harmless', () => {
  setUp();
  const page = extension.openPage({console: quiet});
  const api = page.api;
  assert.equal(page.closed, false);
  page.close();
  assert.equal(page.closed, true);
  page.close();
  assert.throws(() => api.getVersion(), {name: 'InvalidStateError', message: 'The page is closed'});
});

// Posts from a thread of the host's own: the WebAssembly module has no
// threads (its worker's posts arrive in turns of the event loop, which the
// other tests cover).
const noThreads = host.testing ? false : 'the WebAssembly backend has no threads to post from';

test('messages posted from another thread reach an open page on the event loop', {skip: noThreads}, async () => {
  setUp();
  const {page, received} = pageWithCollector();
  try {
    host.testing.postFromThread(page.instanceId, '{"listenerId":"HostTest","n":1}', 50);
    assert.equal(received.length, 0, 'not delivered synchronously');
    await until(() => received.length === 50);
  } finally {
    page.close();
  }
});

test('messages queued before page.close() are never delivered after it returned', {skip: noThreads}, async () => {
  setUp();
  const {page, received} = pageWithCollector();
  host.testing.postFromThread(page.instanceId, '{"listenerId":"HostTest","n":1}', 2000);
  page.close();
  await settle();
  assert.equal(received.length, 0);
  // Posting to a closed instance is dropped without harm.
  host.testing.postFromThread(page.instanceId, '{"listenerId":"HostTest","n":2}', 10);
  await settle(20);
  assert.equal(received.length, 0);
});

test('a thread posting without pause while the page closes: nothing after close', {skip: noThreads}, async () => {
  setUp();
  for (let round = 0; round < 5; ++round) {
    const {page, received} = pageWithCollector();
    const poster = host.testing.startPosting(page.instanceId, '{"listenerId":"HostTest","n":1}');
    try {
      await until(() => received.length > 10);
      page.close();
      const atClose = received.length;
      await settle(30);
      assert.equal(received.length, atClose, `round ${round}`);
    } finally {
      const posted = host.testing.stopPosting(poster);
      assert.ok(posted > received.length);
      page.close();
    }
  }
});

test('signal events queued when the page closes are dropped', async () => {
  setUp();
  const page = extension.openPage({console: quiet});
  const events = [];
  const subscriber = new page.api.SignalSubscriber();
  subscriber.addReceivedSignalCallback('SIGNAL_TUNE_START', MAIN, (event) => events.push(event));
  assert.equal(host.sim.emitSignal(59, 1, 0, [1, 2, 3, 4, 5, 6, 7, 8]), 1);
  await until(() => events.length === 1);
  for (let i = 0; i < 20; ++i) assert.equal(host.sim.emitSignal(59, 1, 0, null), 1);
  page.close();
  await settle();
  assert.equal(events.length, 1);
});

test('closing with calls in flight neither crashes nor hangs; no callback afterwards',
     async () => {
       setUp();
       for (let round = 0; round < 3; ++round) {
         const page = extension.openPage({console: quiet});
         const vc = new page.api.VideoControl(MAIN);
         let callbacks = 0;
         const count = () => ++callbacks;
         for (let i = 0; i < 300; ++i) vc.getWindowId(count, count);
         const started = Date.now();
         page.close();
         assert.ok(Date.now() - started < 10000);
         const atClose = callbacks;
         assert.equal(atClose, 0, 'nothing runs before the event loop turns');
         await settle();
         assert.equal(callbacks, atClose);
         // The instance's teardown released the library objects.
         assert.equal(host.sim.liveObjects('IVideoControl'), 0);
       }
     });

test('sim controls: counts, last calls, state, signals', () => {
  setUp();
  const page = extension.openPage({console: quiet});
  try {
    assert.equal(host.sim.callCount('QORM_HServiceData_Create'), 0);
    assert.equal(host.sim.lastCall('QORM_HServiceData_SetInt'), null);
    const sd = new page.api.ServiceData();
    sd.setValueOfTag('SDTAG_CHANNEL_TYPE', 7);
    assert.equal(host.sim.callCount('QORM_HServiceData_Create'), 1);
    assert.equal(typeof host.sim.callCount('QORM_HServiceData_Create'), 'number');
    assert.deepEqual(host.sim.lastCall('QORM_HServiceData_SetInt').slice(1), [1, 7]);
    assert.equal(host.sim.liveObjects('HServiceData'), 1);

    host.sim.injectFault('QORM_HServiceData_SetInt', -51314688);
    assert.equal(sd.setValueOfTag('SDTAG_CHANNEL_TYPE', 8).ok, false);
    assert.equal(sd.setValueOfTag('SDTAG_CHANNEL_TYPE', 8).ok, true, 'one failure by default');

    const state = host.sim.state();
    assert.equal(typeof state.tvMode.antennaMode, 'number');
    assert.equal(host.sim.setState({pipelines: {'1/0': {windowId: 77}}}), 0);
    assert.equal(host.sim.state().pipelines['1/0'].windowId, 77);
    assert.equal(host.sim.setState('{not json'), -22);

    const payloads = [null, [1, 2, 3, 4, 5, 6, 7, 8], Buffer.alloc(8), new Uint8Array(8)];
    for (const payload of payloads) assert.equal(host.sim.emitSignal(59, 1, 0, payload), 0);
    for (const bad of [[1, 2], Buffer.alloc(9), 'abcdefgh', [1, 2, 3, 4, 5, 6, 7, 256]]) {
      assert.throws(() => host.sim.emitSignal(59, 1, 0, bad), TypeError);
    }
    assert.throws(() => host.sim.callCount(5), TypeError);
  } finally {
    page.close();
  }
});

test('platform controls: privileges as list or array, log lines to a JS sink', async () => {
  setUp();
  const page = extension.openPage({console: quiet});
  try {
    host.platform.setPrivileges('');
    assert.throws(() => page.api.getVersion(), {name: 'SecurityError'});
    host.platform.setPrivileges(`http://example.com/other,${host.PLATFORM_PRIVILEGE}`);
    assert.equal(page.api.getVersion(), '1.2');

    const lines = [];
    host.platform.setLogSink((priority, tag, text) => lines.push({priority, tag, text}));
    page.api.getVersion();
    await until(() => lines.some((l) => l.text.includes('1.2')));
    assert.ok(lines.every((l) => typeof l.priority === 'number' && typeof l.tag === 'string'));
    host.platform.setLogSink(null);
    const before = lines.length;
    page.api.getVersion();
    await settle(50);
    assert.equal(lines.length, before);

    // A sink for the higher priorities only: the library's debug lines of
    // each call never reach it; a level outside the priorities is refused.
    const high = [];
    host.platform.setLogSink((priority, tag, text) => high.push({priority, text}), 4);
    page.api.getVersion();
    page.api.getVersion();
    await until(() => high.some((l) => l.text.includes('1.2')));
    await settle(50);
    assert.ok(high.every((l) => l.priority >= 4), JSON.stringify(high));
    assert.ok(lines.some((l) => l.priority < 4), 'the call logs lower lines too');
    for (const bad of [-1, 9, 1.5, 'info']) {
      assert.throws(() => host.platform.setLogSink(() => {}, bad), /minPriority/, String(bad));
    }
  } finally {
    host.platform.setLogSink(null);
    page.close();
  }
});

// --- Whole processes ---

function runNode(code, env = {}) {
  return spawnSync(process.execPath, ['-e', code], {
    encoding: 'utf8', timeout: 60000, env: {...process.env, ...env},
  });
}

test('a reply still due keeps the process alive; an idle page does not', () => {
  const prelude = `const host = require(${JSON.stringify(path.join(REPO, 'host'))});
    const ext = host.loadExtension(process.env.QOR_LIBRARY_PATH);
    host.platform.setPrivileges([host.PLATFORM_PRIVILEGE]);
    const page = ext.openPage({console: {log() {}}});`;
  const due = runNode(`${prelude}
    const vc = new page.api.VideoControl({profileType: 'PROFILE_TYPE_MAIN', screenId: 0});
    vc.getWindowId((id) => console.log('window ' + id), (e) => console.log('error ' + e.name));`);
  assert.equal(due.status, 0, due.stderr);
  assert.equal(due.stdout.trim(), 'window 0');

  const idle = runNode(`${prelude} console.log(page.api.getVersion());`);
  assert.equal(idle.status, 0, idle.stderr);
  assert.equal(idle.stdout.trim(), '1.2');
});

function runApp(source, {manifest, args = []} = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qor-run-'));
  try {
    fs.writeFileSync(path.join(dir, 'app.js'), source);
    if (manifest !== undefined) fs.writeFileSync(path.join(dir, 'app.json'), JSON.stringify(manifest));
    return spawnSync(process.execPath,
                     [path.join(REPO, 'host', 'bin', 'qor-run'), path.join(dir, 'app.js'), ...args],
                     {encoding: 'utf8', timeout: 60000});
  } finally {
    fs.rmSync(dir, {recursive: true, force: true});
  }
}

const APP = `
  console.log(kelmiro.qor.getVersion());
  var video = new kelmiro.qor.VideoControl({profileType: 'PROFILE_TYPE_MAIN', screenId: 0});
  video.setWindowId(5, function () {
    video.getWindowId(function (id) { console.log('window ' + id); video.dispose(); });
  }, function (e) { console.log('error ' + e.message); });
  console.log(typeof require, typeof process);
`;

test('qor-run: privileges from app.json, async work finished before exit', () => {
  const run = runApp(APP, {manifest: {privileges: [host.PLATFORM_PRIVILEGE]}});
  assert.equal(run.status, 0, run.stderr);
  assert.deepEqual(run.stdout.trim().split('\n'), ['1.2', 'undefined undefined', 'window 5']);
});

test('qor-run: --privilege, no privilege, kelmiro.close(), uncaught errors', () => {
  const flagged = runApp(APP, {args: ['--privilege', host.PLATFORM_PRIVILEGE]});
  assert.equal(flagged.status, 0, flagged.stderr);
  assert.match(flagged.stdout, /window 5/);

  const denied = runApp(`try { kelmiro.qor.getVersion(); } catch (e) { console.log(e.name); }`);
  assert.equal(denied.status, 0, denied.stderr);
  assert.equal(denied.stdout.trim(), 'SecurityError');
  assert.match(denied.stderr, /no privilege/);

  const closing = runApp(`kelmiro.close();
    try { kelmiro.qor.getVersion(); } catch (e) { console.log(e.name); }`,
                         {manifest: {privileges: [host.PLATFORM_PRIVILEGE]}});
  assert.equal(closing.status, 0, closing.stderr);
  assert.equal(closing.stdout.trim(), 'InvalidStateError');

  const failing = runApp(`setTimeout(function () { throw new Error('app broke'); }, 1);`,
                         {manifest: {privileges: []}});
  assert.equal(failing.status, 1);
  assert.match(failing.stderr, /app broke/);

  const usage = runApp('', {args: ['--bogus']});
  assert.equal(usage.status, 2);
});
