// The demo app's logic: the shared zapper core against the simulated TV (on a
// small line-up of its own), and the headless twin as tools/demo runs it.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const host = require('../../host');

const REPO = path.resolve(__dirname, '..', '..');
const APP_DIR = path.join(REPO, 'examples', 'zapper');
const Zapper = require(path.join(APP_DIR, 'zapper.js'));

const LINEUP = {
  services: [
    { serviceId: '9007199254740993', antennaMode: 0, serviceMode: 1,
      tags: { SDTAG_SERVICE_NAME: 'Ελληνικό Κανάλι', SDTAG_CHANNEL_NUMBER: 1, SDTAG_LCN: 1, SDTAG_SERVICE_TYPE: 1,
        SDTAG_DIGITAL: true, SDTAG_IMCL_ORDER: 1 } },
    { serviceId: '9007199254740995', antennaMode: 0, serviceMode: 1,
      tags: { SDTAG_SERVICE_NAME: 'Télé Lumière', SDTAG_MULTILANG_SERVICE_NAME: 'Light TV',
        SDTAG_MULTILANG_SERVICE_NAME_LANG: 'eng', SDTAG_CHANNEL_NUMBER: 2, SDTAG_LCN: 2, SDTAG_SERVICE_TYPE: 1,
        SDTAG_DIGITAL: true, SDTAG_IMCL_ORDER: 2 } },
    { serviceId: '1003', antennaMode: 0, serviceMode: 1, noSignal: true,
      tags: { SDTAG_SERVICE_NAME: 'Fern', SDTAG_CHANNEL_NUMBER: 3, SDTAG_LCN: 3, SDTAG_SERVICE_TYPE: 1,
        SDTAG_DIGITAL: true, SDTAG_IMCL_ORDER: 3 } },
    { serviceId: '1004', antennaMode: 0, serviceMode: 1,
      tags: { SDTAG_SERVICE_NAME: 'Radio Eins', SDTAG_CHANNEL_NUMBER: 101, SDTAG_SERVICE_TYPE: 2,
        SDTAG_DIGITAL: true, SDTAG_IMCL_ORDER: 4 } },
  ],
};

const FAMILIES = ['IServiceNavigation', 'HCriteriaHelper', 'HServiceData', 'ISignalSubscriber', 'IAVControl',
  'ILockControl', 'ISourceControl'];

let extension;

test.before(() => {
  extension = host.loadExtension(process.env.QOR_LIBRARY_PATH || host.DEFAULT_LIBRARY);
  host.platform.setPrivileges([host.PLATFORM_PRIVILEGE]);
});

async function withZapper(fn) {
  host.sim.reset();
  assert.equal(host.sim.loadServices(LINEUP), 0);
  const page = extension.openPage();
  const zapper = Zapper.createZapper(page.api, { settleMs: 2000 });
  const events = [];
  zapper.on((ev) => events.push(ev));
  try {
    await fn(zapper, events);
  } finally {
    zapper.stop();
    page.close();
  }
}

const current = () => host.sim.state().pipelines['1/0'];

test('the core lists the TV services with numbers and names', async () => {
  await withZapper(async (zapper, events) => {
    const state = await zapper.start();
    assert.equal(state.version, '1.2');
    assert.deepEqual(state.tvMode, { antennaMode: 'ANTENNA_MODE_AIR', serviceMode: 'SERVICE_MODE_DVB' });
    assert.deepEqual(state.channels.map((c) => [c.number, c.name, c.originalName, c.id]), [
      ['1', 'Ελληνικό Κανάλι', '', '9007199254740993'],
      ['2', 'Light TV', 'Télé Lumière', '9007199254740995'],
      ['3', 'Fern', '', '1003'],
    ], 'radio is not in the TV list; ids beyond 2^53 stay exact');
    assert.equal(state.currentIndex, -1, 'nothing tuned yet');
    assert.equal(state.sourceState, 1);
    assert.ok(events.some((e) => e.kind === 'list' && e.channels.length === 3));
  });
});

test('zapping moves through the list with the tune events of each change', async () => {
  await withZapper(async (zapper) => {
    await zapper.start();
    const steps = [
      ['up', 0, ['SIGNAL_TUNE_START', 'SIGNAL_TUNE_SUCCESS']],
      ['up', 1, ['SIGNAL_TUNE_START', 'SIGNAL_TUNE_SUCCESS']],
      ['up', 2, ['SIGNAL_TUNE_START', 'SIGNAL_TUNER_LOCK_FAIL']],
      ['up', 0, ['SIGNAL_TUNE_START', 'SIGNAL_TUNE_SUCCESS']],
      ['down', 2, ['SIGNAL_TUNE_START', 'SIGNAL_TUNER_LOCK_FAIL']],
    ];
    for (const [direction, to, signals] of steps) {
      const zap = await zapper.zap(direction);
      assert.equal(zap.to, to, `${direction} -> ${to}`);
      assert.deepEqual(zap.events, signals, `${direction} -> ${to}`);
      assert.equal(current().currentServiceId, zapper.state.channels[to].id);
    }
    assert.equal(await zapper.refreshSourceState(), 2, 'no signal on the unreachable service');
    const direct = await zapper.tuneTo(1);
    assert.equal(direct.to, 1);
    assert.equal(direct.channel.name, 'Light TV');
    assert.equal(current().currentServiceId, '9007199254740995');
  });
});

test('a failed zap is reported and leaves the current channel', async () => {
  await withZapper(async (zapper, events) => {
    await zapper.start();
    await zapper.zap('up');
    host.sim.injectFault('QORM_IServiceNavigation_SetNextService', -51314688, 0, 1);
    await assert.rejects(zapper.zap('up'), (err) => err.code === -51314688);
    assert.equal(zapper.state.currentIndex, 0);
    const failure = events.find((e) => e.kind === 'error');
    assert.match(failure.message, /-51314688/);
    assert.equal((await zapper.zap('up')).to, 1, 'the next zap works again');
  });
});

test('mutes, the temporary parental unlock and the source state reach the TV', async () => {
  await withZapper(async (zapper) => {
    await zapper.start();
    assert.equal(await zapper.toggleAudioMute(), true);
    assert.equal(current().audioMute['0'], true);
    assert.equal(await zapper.toggleVideoMute(), true);
    assert.equal(current().videoMute['0'], true);
    assert.equal(await zapper.toggleAudioMute(), false);
    assert.equal(current().audioMute['0'], false);

    assert.equal(await zapper.setChildUnlock(true), true);
    assert.equal(current().childUnlockStatus, 1);
    assert.equal(host.sim.callCount('QORM_ILockControl_TemporaryServiceUnmute'), 1);
    assert.equal(await zapper.setChildUnlock(false), false);
    assert.equal(current().childUnlockStatus, 0);

    assert.equal(host.sim.setState({ pipelines: { '1/0': { sourceState: 4 } } }), 0);
    assert.equal(await zapper.refreshSourceState(), 4);
    assert.equal(Zapper.sourceStateName(4), 'SOURCE_STATE_NO_UHD_RESOURCE');

    host.sim.injectFault('QORM_IAVControl_MuteVideo', -51314687, 0, 1);
    await assert.rejects(zapper.toggleVideoMute(), (err) => err.name !== undefined && err.code === -51314687);
    assert.equal(zapper.state.videoMuted, true, 'a refused unmute keeps the state it had');
  });
});

test('stop releases every TV object the app made', async () => {
  host.sim.reset();
  const before = Object.fromEntries(FAMILIES.map((f) => [f, host.sim.liveObjects(f)]));
  await withZapper(async (zapper) => {
    await zapper.start();
    await zapper.zap('up');
    for (const f of ['IServiceNavigation', 'IAVControl', 'ILockControl', 'ISourceControl', 'ISignalSubscriber']) {
      assert.ok(host.sim.liveObjects(f) > before[f], `${f} in use`);
    }
  });
  for (const f of FAMILIES) assert.equal(host.sim.liveObjects(f), before[f], `${f} released`);
});

function runHeadless(dir, env) {
  return spawnSync(process.execPath,
    [path.join(REPO, 'host', 'bin', 'qor-run'), path.join(dir, 'zapper.js'), path.join(dir, 'headless.js')],
    { encoding: 'utf8', timeout: 60000, env: Object.assign({}, process.env, env) });
}

test('the headless twin prints the list, each zap with its events, and the controls', () => {
  // The simulator's default line-up, as tools/demo shows it.
  const r = runHeadless(APP_DIR, {});
  assert.equal(r.status, 0, r.stdout + r.stderr);
  const out = r.stdout;
  const count = Number(/Channels \((\d+)\):/.exec(out)[1]);
  assert.ok(count >= 3, out);
  const listed = out.split('\n').filter((l) => /^ {2}[ >] {1,4}\d/.test(l));
  assert.equal(listed.length, count, out);
  assert.match(out, /[^\x00-\x7f]/, 'names beyond ASCII are printed as text');
  const zaps = out.split('\n').filter((l) => l.startsWith('Zap '));
  assert.equal(zaps.length, 6, out);
  assert.ok(zaps.every((l) => / {2}-> {2}\d/.test(l)), out);
  const eventLines = out.split('\n').filter((l) => l.trim().startsWith('events:'));
  assert.equal(eventLines.length, 6);
  assert.ok(eventLines.every((l) => /SIGNAL_TUNE_START, SIGNAL_(TUNE_SUCCESS|TUNER_LOCK_FAIL)$/.test(l)), out);
  for (const line of ['Audio: muted', 'Video: muted', 'Audio: on', 'Video: on', 'Parental lock: lifted for now']) {
    assert.ok(out.includes(line + '\n'), `${line} in\n${out}`);
  }
  assert.match(out, /Source state: SOURCE_STATE_/);
  assert.doesNotMatch(out, /\[addListener\]|\[onListenerCalled\]/, 'the API\'s debug lines stay out');
});

test('the headless twin fails with the reason when it holds no privilege', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qor-zapper-'));
  try {
    for (const f of ['zapper.js', 'headless.js']) fs.copyFileSync(path.join(APP_DIR, f), path.join(dir, f));
    const r = runHeadless(dir, { QOR_APP_PRIVILEGES: '' });
    assert.equal(r.status, 1, r.stdout + r.stderr);
    assert.match(r.stderr, /holds no privilege/);
    assert.match(r.stderr, /SecurityError/);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
