// The emulator's page traffic and tools over HTTP, without a browser: the
// ordered, non-blocking message path, device changes, line-ups, scenarios
// (recorded and replayed), the start page and the reload on a changed file.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');

const host = require('../../host');
const { createEmulator } = require('../../host/emulator/server');
const { request, openEvents } = require('../browser/http_client');

const REPO = path.resolve(__dirname, '..', '..');
const MAIN = { profileType: 1, screenId: 0 };

let extension;
let appDir;
let emulator;

test.before(async () => {
  extension = host.loadExtension(process.env.QOR_LIBRARY_PATH || host.DEFAULT_LIBRARY);
  appDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qor-emulator-app-'));
  fs.mkdirSync(path.join(appDir, 'tv'));
  fs.writeFileSync(path.join(appDir, 'tv', 'main.html'), '<html><head></head><body>app</body></html>');
  emulator = await createEmulator({
    appDir, port: 0, qorHost: host, extension, hostLibDir: path.join(REPO, 'host', 'lib'),
    privileges: [host.PLATFORM_PRIVILEGE], start: 'tv/main.html', watch: true, gapWaitMs: 300, quiet: true,
  });
});

test.after(async () => {
  await emulator.close();
  fs.rmSync(appDir, { recursive: true, force: true });
});

test.beforeEach(() => {
  host.sim.reset();
});

const get = (p) => request(emulator.url, 'GET', p);
const post = (p, body) => request(emulator.url, 'POST', p, { body });
const message = (cmd, args) => JSON.stringify({ cmd, args });

async function openPage() {
  const r = await post('/__qor__/session', '');
  assert.equal(r.status, 200, r.text);
  return r.json;
}

// Waits for a line of the emulator's log, past (in the panel's greeting) or
// to come.
async function logLine(re) {
  const log = await openEvents(emulator.url, '/__qor__/panel/events');
  try {
    await log.next((e) => (e.event === 'hello' && e.json.log.some((l) => re.test(l.text))) ||
      (e.event === 'log' && re.test(e.json.text)));
  } finally {
    log.close();
  }
}

async function withEvents(session, fn) {
  const events = await openEvents(emulator.url, `/__qor__/events?session=${session}`);
  try {
    return await fn(events);
  } finally {
    events.close();
  }
}

test('messages run in the order the page sent them, whatever order they arrive in', async () => {
  const { session, asyncAllowed } = await openPage();
  assert.equal(asyncAllowed, true);
  const source = JSON.parse((await post(`/__qor__/send?session=${session}&wait=1`,
    JSON.stringify([[1, message('SourceControl_sourceControlCreate', { pipeline: MAIN })]]))).text);
  assert.equal(source.status, 'success');
  const handle = source.result;
  const again = await post(`/__qor__/send?session=${session}&wait=1`,
    JSON.stringify([[1, message('QORManager_getVersion', {})]]));
  assert.equal(again.status, 400);
  assert.match(again.json.error, /message 1 was sent before/);

  await withEvents(session, async (events) => {
    await post('/__qor__/scenario/record', '');
    // Message 3 (async) comes first and waits for 2; the sync message 4
    // brings 2 along and answers once 2 and 3 have run.
    const early = await post(`/__qor__/send?session=${session}`,
      JSON.stringify([[3, message('SourceControl_getSourceState', { sourceControlHandle: handle, callbackId: 30 })]]));
    assert.deepEqual(early.json, { queued: 1 });
    assert.equal(host.sim.callCount('QORM_ISourceControl_GetSourceState'), 0, 'not run before message 2');
    const sync = await post(`/__qor__/send?session=${session}&wait=4`, JSON.stringify([
      [2, message('SourceControl_getSourceState', { sourceControlHandle: handle, callbackId: 20 })],
      [4, message('QORManager_getVersion', {})],
    ]));
    assert.deepEqual(JSON.parse(sync.text), { status: 'success', result: '1.2' });
    const recorded = (await post('/__qor__/scenario/stop', '')).json;
    assert.deepEqual(recorded.events.filter((e) => e.type === 'call').map((e) => e.args.callbackId || e.cmd),
      [20, 30, 'QORManager_getVersion']);
    for (const id of [20, 30]) {
      const reply = await events.next((e) => e.json && e.json.callbackId === id);
      assert.equal(reply.json.status, 'success');
    }

    // A message that never comes holds the later ones only for a while.
    const late = await post(`/__qor__/send?session=${session}&wait=6`, JSON.stringify([[6, message('QORManager_getVersion', {})]]));
    assert.equal(JSON.parse(late.text).result, '1.2');
    await logLine(/messages 5 to 5 of the page never arrived/);
  });
});

test('an async call refused at once reaches its callback, since the page did not wait', async () => {
  const { session } = await openPage();
  await withEvents(session, async (events) => {
    // No handle: the library refuses the call before queuing it.
    const r = await post(`/__qor__/send?session=${session}`,
      JSON.stringify([[1, message('SourceControl_getSourceState', { callbackId: 9 })]]));
    assert.equal(r.status, 200, r.text);
    const reply = await events.next((e) => e.json && e.json.callbackId === 9);
    assert.equal(reply.json.status, 'error');
    assert.equal(typeof reply.json.error.message, 'string');
  });
});

test('a device change reloads the page; a page the library refuses sends async calls blocking', async () => {
  const { session } = await openPage();
  await withEvents(session, async (events) => {
    const r = await post('/__qor__/sim/device', { privileged: false });
    assert.equal(r.status, 200, r.text);
    assert.deepEqual(r.json, { privileged: false, productType: 'TV', hospitality: false });
    const reload = await events.next((e) => e.event === 'reload');
    assert.match(reload.json.why, /device/);
  });
  const refused = await openPage();
  assert.equal(refused.asyncAllowed, false);
  const denied = await post(`/__qor__/send?session=${refused.session}&wait=1`,
    JSON.stringify([[1, message('QORManager_getVersion', {})]]));
  assert.equal(JSON.parse(denied.text).status, 'error');

  await post('/__qor__/sim/device', { privileged: true, productType: 'SIGNAGE' });
  assert.equal((await openPage()).asyncAllowed, false, 'a product the library does not serve');
  await post('/__qor__/sim/device', { productType: 'TV' });
  assert.equal((await openPage()).asyncAllowed, true);
});

test('the line-up is shown and replaced; a reset goes back to the one the emulator started with', async () => {
  const own = await get('/__qor__/sim/services');
  assert.equal(own.json.own, true);
  const lineup = { services: [{ serviceId: '8101', antennaMode: 0, serviceMode: 1,
    tags: { SDTAG_SERVICE_NAME: 'Kanal Acht', SDTAG_CHANNEL_NUMBER: 8, SDTAG_SERVICE_TYPE: 1, SDTAG_DIGITAL: true } }] };
  const loaded = await post('/__qor__/sim/services', JSON.stringify(lineup));
  assert.equal(loaded.status, 200, loaded.text);
  assert.equal(loaded.json.serviceNames['8101'], '8 Kanal Acht');
  const shown = await get('/__qor__/sim/services');
  assert.deepEqual(JSON.parse(shown.json.services), lineup);
  assert.equal(shown.json.own, false);
  // An edit is not what the emulator started with: a reset drops it, as
  // qorHost.sim.reset() does under qor-run.
  const reset = await post('/__qor__/sim/reset', '');
  assert.equal(reset.json.serviceNames['8101'], undefined);
  assert.equal((await get('/__qor__/sim/services')).json.own, true);

  const other = await createEmulator({
    appDir, port: 0, qorHost: host, extension, hostLibDir: path.join(REPO, 'host', 'lib'),
    privileges: [host.PLATFORM_PRIVILEGE], watch: false, quiet: true, servicesText: JSON.stringify(lineup),
  });
  const at = (p, body) => request(other.url, body === undefined ? 'GET' : 'POST', p, { body });
  try {
    const edit = { services: [{ serviceId: '8102', antennaMode: 0, serviceMode: 1, tags: { SDTAG_SERVICE_NAME: 'Neun' } }] };
    assert.equal((await at('/__qor__/sim/services', JSON.stringify(edit))).status, 200);
    const back = await at('/__qor__/sim/reset', '');
    assert.equal(back.json.serviceNames['8101'], '8 Kanal Acht');
    assert.equal(back.json.serviceNames['8102'], undefined);
    assert.deepEqual(JSON.parse((await at('/__qor__/sim/services')).json.services), lineup);
    assert.equal(host.sim.callCount('QORM_IAVControl_MuteAudio'), 0, 'counts are reset as well');
  } finally {
    await other.close();
  }
});

test('a state change takes enumeration names; a recording replays as it was made', async () => {
  const changed = await post('/__qor__/sim/state', { tvMode: { antennaMode: 'ANTENNA_MODE_CABLE' },
    pipelines: { 'PROFILE_TYPE_MAIN/0': { sourceState: 'SOURCE_STATE_NO_SIGNAL', audioMute: { MUTE_MODE_NORMAL: true } } } });
  assert.equal(changed.status, 200, changed.text);
  const state = changed.json.state;
  assert.equal(state.tvMode.antennaMode, 1);
  assert.equal(state.pipelines['1/0'].sourceState, 2);
  assert.equal(state.pipelines['1/0'].audioMute['0'], true);

  const { session } = await openPage();
  await withEvents(session, async (events) => {
    const sub = JSON.parse((await post(`/__qor__/send?session=${session}&wait=1`,
      JSON.stringify([[1, message('SignalSubscriber_signalSubscriberCreate', {})]]))).text).result;
    await post(`/__qor__/send?session=${session}&wait=2`, JSON.stringify([[2, message(
      'SignalSubscriber_addReceivedSignalCallback',
      { subscriberHandle: sub, signal: 61, signalKey: 'SIGNAL_TUNER_LOCK_FAIL', pipeline: MAIN, watchId: 4 })]]));

    await post('/__qor__/scenario/record', '');
    assert.equal((await get('/__qor__/sim/state')).json.recording, true);
    await post('/__qor__/sim/signal', { signal: 'SIGNAL_TUNER_LOCK_FAIL', payload: { ll: '5' } });
    await post('/__qor__/sim/fault', { function: 'QORM_IAVControl_MuteAudio', code: -1, times: 2 });
    await post('/__qor__/sim/state', { pipelines: { '1/0': { windowId: 7 } } });
    const recorded = (await post('/__qor__/scenario/stop', '')).json;
    assert.equal(recorded.qorScenario, 1);
    const replayable = recorded.events.filter((e) => ['signal', 'fault', 'state'].includes(e.type));
    assert.deepEqual(replayable.map((e) => e.type), ['signal', 'fault', 'state']);
    assert.deepEqual(replayable[0].payload, [5, 0, 0, 0, 0, 0, 0, 0]);
    assert.ok(recorded.events.some((e) => e.type === 'delivery' && e.watchId === 4));
    await events.next((e) => e.json && e.json.watchId === 4);

    host.sim.reset();
    const played = await post('/__qor__/scenario/play', JSON.stringify(recorded));
    assert.deepEqual(played.json, { events: 3 });
    const again = await events.next((e) => e.json && e.json.watchId === 4);
    assert.equal(again.json.data.ll, '5');
    await logLine(/^scenario played to its end$/);
    assert.equal(host.sim.state().pipelines['1/0'].windowId, 7);
  });
});

test('the shell opens the manifest\'s start page; a changed file reloads the page', async () => {
  const start = await get('/app/');
  assert.equal(start.status, 302);
  assert.equal(start.headers.location, '/app/tv/main.html');
  const page = await get('/app/tv/main.html');
  assert.ok(page.text.startsWith(`<html><head><script>${(await get('/__qor__/runtime.js')).text}</script>`), page.text);

  const { session } = await openPage();
  await withEvents(session, async (events) => {
    fs.writeFileSync(path.join(appDir, 'tv', 'main.html'), '<html><head></head><body>changed</body></html>');
    const reload = await events.next((e) => e.event === 'reload');
    assert.match(reload.json.why, /main\.html changed/);
  });
});

test('a scenario given at the start runs again from every page\'s opening', async () => {
  const scenario = { qorScenario: 1, events: [
    { at: 0, type: 'state', state: { pipelines: { '1/0': { windowId: 11 } } } },
  ] };
  const other = await createEmulator({
    appDir, port: 0, qorHost: host, extension, hostLibDir: path.join(REPO, 'host', 'lib'),
    privileges: [host.PLATFORM_PRIVILEGE], watch: false, scenario: JSON.stringify(scenario), quiet: true,
  });
  const windowId = () => host.sim.state().pipelines['1/0'].windowId;
  const until = async (fn) => {
    for (let i = 0; i < 200 && !fn(); i++) await new Promise((r) => setTimeout(r, 10));
    return fn();
  };
  try {
    for (let page = 0; page < 2; page++) {
      host.sim.reset();
      assert.equal(windowId(), 0);
      const r = await request(other.url, 'POST', '/__qor__/session', { body: '' });
      assert.equal(r.status, 200, r.text);
      assert.ok(await until(() => windowId() === 11), `page ${page}: the scenario ran`);
    }
  } finally {
    await other.close();
  }
});

test('live objects are counted per family, in the state and on their own route', async () => {
  const before = (await get('/__qor__/sim/objects')).json;
  assert.deepEqual(Object.keys(before.families), require('../../host/lib/object_families').FAMILIES);
  const { session } = await openPage();
  const created = JSON.parse((await post(`/__qor__/send?session=${session}&wait=1`,
    JSON.stringify([[1, message('VideoControl_videoControlCreate', { pipeline: MAIN })]]))).text);
  assert.equal(created.status, 'success', JSON.stringify(created));
  const after = (await get('/__qor__/sim/objects')).json;
  assert.equal(after.families.IVideoControl, before.families.IVideoControl + 1);
  assert.equal(after.total, before.total + 1);
  assert.deepEqual((await get('/__qor__/sim/state')).json.objects, after);
  // The page's objects are released when it closes.
  await post(`/__qor__/close?session=${session}`, '');
  assert.equal((await get('/__qor__/sim/objects')).json.families.IVideoControl, 0);
});

test('a scenario presses remote keys in the page and checks its expectations; keys are recorded replayable', async () => {
  const { session } = await openPage();
  await withEvents(session, async (events) => {
    await post('/__qor__/scenario/record', '');
    await post(`/__qor__/report?session=${session}`, JSON.stringify({ kind: 'key', text: 'ArrowUp (38)' }));
    const recorded = (await post('/__qor__/scenario/stop', '')).json;
    const key = recorded.events.find((e) => e.type === 'key');
    assert.deepEqual({ key: key.key, text: key.text }, { key: 'ArrowUp', text: 'ArrowUp (38)' });

    const played = await post('/__qor__/scenario/play', JSON.stringify({ qorScenario: 1, events: [
      { at: 0, type: 'key', key: 'ChannelUp' },
      { at: 10, type: 'expect', liveObjects: { IVideoControl: 5 } },
      { at: 20, type: 'expect', console: 'shown' },
      { at: 30, type: 'key', text: 'ArrowUp (38)' },
    ] }));
    assert.deepEqual(played.json, { events: 4 });
    const pressed = await events.next((e) => e.event === 'key');
    assert.deepEqual(pressed.json, { key: 'ChannelUp', keyCode: 427 });
    await logLine(/^scenario: events\[1\] \(expect at 10 ms\): expected 5 live IVideoControl, there are 0$/);
    await logLine(/console "shown" not checked here/);
    assert.deepEqual((await events.next((e) => e.event === 'key')).json, { key: 'ArrowUp', keyCode: 38 });

    const bad = await post('/__qor__/scenario/play', JSON.stringify({ qorScenario: 1, events: [
      { at: 0, type: 'key', key: 'Power' }] }));
    assert.equal(bad.status, 400);
    assert.match(bad.json.error, /"Power" is not a key of the remote/);
  });
  await post(`/__qor__/close?session=${session}`, '');
});
