// sdk/qor-async.js: the Promise layer under qor-run against the simulated
// television (every async method of the API resolves, and rejects as its
// callback form reports), its enumeration tables against the script's own,
// and the file's other ways in (CommonJS, ES module).
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { spawnSync } = require('node:child_process');

const { host, withPage, MAIN, PRIVILEGE, API_FAILED } = require('./page_support');

const REPO = path.resolve(__dirname, '..', '..');
const SDK = path.join(REPO, 'sdk', 'qor-async.js');
const QorAsync = require(SDK);

// Signals arrive on the simulator's thread: waits until `done()` holds (at
// most 10 s, then the assertions that follow say what is missing).
async function until(done) {
  for (const start = Date.now(); !done() && Date.now() - start < 10000;) {
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

test('every async method through the Promise layer under qor-run', { timeout: 120000 }, () => {
  const r = spawnSync(process.execPath,
                      [path.join(REPO, 'host', 'bin', 'qor-run'), '--privilege', PRIVILEGE, SDK,
                       path.join(__dirname, 'sdk_checks.js')],
                      { encoding: 'utf8', timeout: 100000 });
  assert.equal(r.status, 0, r.stderr);
  const line = r.stdout.split('\n').find((l) => l.startsWith('SDK-RESULTS '));
  assert.ok(line, `no results printed: ${r.stdout}\n${r.stderr}`);
  const results = JSON.parse(line.slice('SDK-RESULTS '.length));
  const failed = results.filter((x) => !x.ok).map((x) => `${x.name}: ${x.detail}`);
  assert.deepEqual(failed, []);
  // Each async method was checked both ways.
  const names = new Set(results.map((x) => x.name));
  let methods = 0;
  for (const [cls, table] of Object.entries(QorAsync.asyncMethods)) {
    for (const m of Object.keys(table)) {
      ++methods;
      assert.ok(names.has(`${cls}.${m}`), `${cls}.${m} resolved`);
      assert.ok(names.has(`${cls}.${m} rejects`), `${cls}.${m} rejected`);
    }
  }
  assert.equal(methods, 24);
});

test('enumeration tables both ways equal the script text\'s', () => {
  const page = host.loadExtension(process.env.QOR_LIBRARY_PATH).openPage({console: {log() {}, warn() {}, error() {}}});
  try {
    const tables = Object.keys(QorAsync.enums);
    assert.equal(tables.length, 15);
    for (const name of tables) {
      const source = page.evaluate(name === 'QORErrorCode' ? 'EQORErrorCodes' : name);
      const table = QorAsync.enums[name];
      assert.ok(Object.isFrozen(table), name);
      const firstName = new Map();
      for (const [member, value] of Object.entries(source)) {
        assert.equal(table[member], value, `${name}.${member}`);
        if (!firstName.has(value)) firstName.set(value, member);
      }
      for (const [value, member] of firstName) assert.equal(table[value], member, `${name}[${value}]`);
      // Nothing else: the names, then one entry per distinct number.
      assert.equal(Object.keys(table).length, Object.keys(source).length + firstName.size, name);
    }
  } finally {
    page.close();
  }
  assert.equal(QorAsync.enums.ESignal[60], 'SIGNAL_TUNE_SUCCESS');
  assert.equal(QorAsync.enums.ESignal.SIGNAL_TUNE_SUCCESS, 60);
  assert.equal(QorAsync.enums.EServiceDataTag[QorAsync.enums.EServiceDataTag.SDTAG_FAVORITE_ID], 'SDTAG_SERVICE_FAV');
  assert.equal(QorAsync.enums.QORErrorCode.QOR_ERROR_NO_DATA, -120);
});

test('the ES module form gives the same object', async () => {
  const mod = await import(path.join(REPO, 'sdk', 'qor-async.mjs'));
  assert.equal(mod.QorAsync, QorAsync);
  assert.equal(mod.default, QorAsync);
  assert.equal(mod.wrap, QorAsync.wrap);
  assert.equal(mod.enums.ESignal[60], 'SIGNAL_TUNE_SUCCESS');
});

test('wrap refuses what is not the API', () => {
  for (const bad of [undefined, null, {}, { ServiceNavigation: 1 }]) {
    assert.throws(() => QorAsync.wrap(bad), TypeError);
  }
});

test('missing arguments stay in their places; callbacks are the layer\'s', withPage(async (api) => {
  const qor = QorAsync.wrap(api);
  const nav = new qor.ServiceNavigation(MAIN);
  // appId left out: the API's validator names it, the callbacks do not slide
  // into its place.
  await assert.rejects(nav.setService('36369850236929', 'SERVICE_CHANGE_DIRECTION_DIRECT', false),
                       (e) => e instanceof Error && e.name === 'TypeMismatchError' && /appId/.test(e.message));
  // Extra arguments (callbacks of the plain form) are dropped, not called.
  let called = false;
  const mode = await nav.getTvMode(() => {
    called = true;
  });
  assert.deepEqual({ ...mode }, { antennaMode: 'ANTENNA_MODE_AIR', serviceMode: 'SERVICE_MODE_DVB' });
  assert.equal(called, false);
  nav.dispose();
  await assert.rejects(nav.getTvMode(), (e) => e.name === 'InvalidAccessError' && e.message === 'Call on disposed object!');
}));

test('a signal stream keeps the newest events up to its limit', withPage(async (api) => {
  const qor = QorAsync.wrap(api);
  const stream = qor.signals('SIGNAL_MUTE_AUDIO', MAIN, { limit: 2 });
  const signal = QorAsync.enums.ESignal.SIGNAL_MUTE_AUDIO;
  assert.equal(host.sim.liveObjects('ISignalSubscriber'), 1, 'the stream holds a subscriber of its own');
  for (let i = 1; i <= 5; ++i) assert.equal(host.sim.emitSignal(signal, 1, 0, [i, 0, 0, 0, 0, 0, 0, 0]), 1);
  await until(() => stream.dropped === 3);
  assert.equal(stream.dropped, 3);
  const got = [];
  for await (const event of stream) {
    got.push(event.data.l[0]);
    if (got.length === 2) break;
  }
  assert.deepEqual(got, [4, 5]);
  assert.equal(host.sim.emitSignal(signal, 1, 0, null), 0, 'leaving the loop removed the registration');
  assert.equal(host.sim.liveObjects('ISignalSubscriber'), 0, 'and released the subscriber');
}));

test('a subscription refused by name or by the television throws at once', withPage(async (api) => {
  const qor = QorAsync.wrap(api);
  assert.throws(() => qor.signals('SIGNAL_NOPE', MAIN), (e) => e.name === 'TypeMismatchError');
  assert.equal(host.sim.liveObjects('ISignalSubscriber'), 0, 'the failed stream released its subscriber');
  assert.throws(() => qor.signals([], MAIN), TypeError);
  host.sim.injectFault('QORM_ISignalSubscriber_Add_ReceivedSignal_Cb', API_FAILED, 1, 1);
  assert.throws(() => qor.signals(['SIGNAL_TUNE_START', 'SIGNAL_TUNE_SUCCESS'], MAIN),
                (e) => e instanceof Error && e.code === API_FAILED && e.name === 'QORM_ERROR_API_FAILED');
  assert.equal(host.sim.liveObjects('ISignalSubscriber'), 0, 'and released its subscriber');
  assert.equal(host.sim.emitSignal(QorAsync.enums.ESignal.SIGNAL_TUNE_START, 1, 0, null), 0,
               'the registration that had succeeded is gone');
  const target = qor.signalTarget(MAIN);
  assert.throws(() => target.addEventListener('SIGNAL_NOPE', () => {}), (e) => e.name === 'TypeMismatchError');
  target.close();
  assert.throws(() => target.addEventListener('SIGNAL_TUNE_START', () => {}), /closed/);
}));

test('a signal target without a page EventTarget still reaches every listener', withPage(async (api) => {
  // A realm with no EventTarget, as qor-run's pages are; its timers are
  // recorded so that the reported throw can be looked at.
  const timers = [];
  const realm = vm.createContext({ setTimeout: (fn) => timers.push(fn) });
  vm.runInContext(fs.readFileSync(SDK, 'utf8'), realm);
  const qor = realm.QorAsync.wrap(api);
  const target = qor.signalTarget(MAIN);
  assert.equal(typeof realm.EventTarget, 'undefined');
  const heard = [];
  target.addEventListener('SIGNAL_MUTE_VIDEO', () => {
    throw new Error('listener bug');
  });
  target.addEventListener('SIGNAL_MUTE_VIDEO', { handleEvent: (e) => heard.push(e.detail.signal) });
  const signal = QorAsync.enums.ESignal.SIGNAL_MUTE_VIDEO;
  assert.equal(host.sim.emitSignal(signal, 1, 0, null), 1, 'one registration for both listeners');
  await until(() => heard.length > 0 && timers.length > 0);
  assert.deepEqual(heard, [signal], 'the second listener heard despite the first one throwing');
  assert.equal(timers.length, 1);
  assert.throws(timers[0], /listener bug/, 'the throw is reported on its own');
  target.close();
  assert.equal(host.sim.emitSignal(signal, 1, 0, null), 0);
}));
