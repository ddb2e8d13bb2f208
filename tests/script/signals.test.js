'use strict';
// SignalSubscriber and the page's listener table, through the real library
// in the host: subscriptions, events routed by watch id, removal.
const test = require('node:test');
const assert = require('node:assert/strict');
const {host, PRIVILEGE, MAIN, openPage, withPage} = require('./page_support');

const TUNE_START = 59;
const TUNE_SUCCESS = 60;

function setUp() {
  host.sim.reset();
  host.platform.setPrivileges(PRIVILEGE);
}

// Resolves once `predicate()` holds; fails after `ms`.
async function until(predicate, ms = 3000) {
  const end = Date.now() + ms;
  while (!predicate()) {
    if (Date.now() > end) throw new Error('timed out waiting');
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

// Events do not arrive: give the event loop time to deliver anything queued.
function settle() {
  return new Promise((resolve) => setTimeout(resolve, 100));
}

test('events reach the callback registered under their watch id', withPage(async (qor) => {
  const subscriber = new qor.SignalSubscriber();
  const got = {success: [], start: [], second: []};
  const first = subscriber.addReceivedSignalCallback('SIGNAL_TUNE_SUCCESS', MAIN,
                                                     (event) => got.success.push(event));
  const second = subscriber.addReceivedSignalCallback('SIGNAL_TUNE_START', MAIN,
                                                      (event) => got.start.push(event));
  assert.equal(first.ok, true);
  assert.equal(first.result, 1);
  assert.equal(second.result, 2);

  assert.equal(host.sim.emitSignal(TUNE_START, 1, 0, [7, 0, 0, 0, 0, 0, 0, 0]), 1);
  await until(() => got.start.length === 1);
  await settle();
  assert.equal(got.success.length, 0);
  const event = got.start[0];
  assert.equal(event.listenerId, 'SignalListener');
  assert.equal(event.watchId, 2);
  assert.equal(event.signal, TUNE_START);
  assert.deepEqual(event.data.l, [7, 0]);
  assert.deepEqual(event.data.s, [7, 0, 0, 0]);
  assert.equal(event.data.ll, '7');
  assert.equal(event.data.c, '\u0007' + '\u0000'.repeat(7));

  // A null payload arrives as empty data.
  assert.equal(host.sim.emitSignal(TUNE_SUCCESS, 1, 0, null), 1);
  await until(() => got.success.length === 1);
  assert.equal(got.success[0].watchId, 1);
  assert.deepEqual(got.success[0].data, {});
}));

test('two callbacks on one signal each get their own event', withPage(async (qor) => {
  const subscriber = new qor.SignalSubscriber();
  const calls = [];
  subscriber.addReceivedSignalCallback('SIGNAL_TUNE_SUCCESS', MAIN, (e) => calls.push(['a', e.watchId]));
  subscriber.addReceivedSignalCallback('SIGNAL_TUNE_SUCCESS', MAIN, (e) => calls.push(['b', e.watchId]));
  assert.equal(host.sim.emitSignal(TUNE_SUCCESS, 1, 0, Buffer.alloc(8)), 2);
  await until(() => calls.length === 2);
  await settle();
  assert.deepEqual(calls.sort(), [['a', 1], ['b', 2]]);
}));

test('watch ids count from 1 in every page and are never reused', () => {
  setUp();
  const one = openPage();
  const two = openPage();
  try {
    const a = new one.api.SignalSubscriber();
    const b = new two.api.SignalSubscriber();
    const noop = () => {};
    assert.equal(a.addReceivedSignalCallback('SIGNAL_TUNE_SUCCESS', MAIN, noop).result, 1);
    assert.equal(a.addReceivedSignalCallback('SIGNAL_TUNE_START', MAIN, noop).result, 2);
    assert.equal(b.addReceivedSignalCallback('SIGNAL_TUNE_SUCCESS', MAIN, noop).result, 1);
    a.removeReceivedSignalCallback('SIGNAL_TUNE_START', MAIN, 2);
    // A second subscriber of the page continues the page's count.
    const c = new one.api.SignalSubscriber();
    assert.equal(c.addReceivedSignalCallback('SIGNAL_TUNE_START', MAIN, noop).result, 3);
  } finally {
    two.close();
    one.close();
  }
});

test('removing an unknown watch id throws NotFoundError and sends nothing',
     withPage(async (qor, page) => {
       const subscriber = new qor.SignalSubscriber();
       const removes = () => page.sent().filter(
           (m) => m.cmd === 'SignalSubscriber_removeReceivedSignalCallback').length;
       assert.throws(() => subscriber.removeReceivedSignalCallback('SIGNAL_TUNE_SUCCESS', MAIN, 7),
                     {name: 'NotFoundError', message: 'Can not find Listener by this id [7]'});
       assert.equal(removes(), 0);
       assert.ok(page.logs.includes('[removeListener] Can not find Listener by this id [7]'));

       // The same for an id that was there once.
       const id = subscriber.addReceivedSignalCallback('SIGNAL_TUNE_SUCCESS', MAIN, () => {}).result;
       subscriber.removeReceivedSignalCallback('SIGNAL_TUNE_SUCCESS', MAIN, id);
       assert.equal(removes(), 1);
       assert.ok(page.logs.includes(`[test_api.js] removeSignalListener id: ${id}`));
       assert.throws(() => subscriber.removeReceivedSignalCallback('SIGNAL_TUNE_SUCCESS', MAIN, id),
                     {name: 'NotFoundError', message: `Can not find Listener by this id [${id}]`});
       assert.equal(removes(), 1);
       assert.equal(host.sim.callCount('QORM_ISignalSubscriber_Remove_ReceivedSignal_Cb'), 1);
     }));

test('add and remove send the converted arguments', withPage(async (qor, page) => {
  const subscriber = new qor.SignalSubscriber();
  const pip = {profileType: 'PROFILE_TYPE_PIP', screenId: 2};
  const id = subscriber.addReceivedSignalCallback('SIGNAL_TUNE_SUCCESS', pip, () => {}).result;
  subscriber.removeReceivedSignalCallback('SIGNAL_TUNE_SUCCESS', pip, id);
  const [create, add, remove] = page.sent();
  assert.deepEqual(create, {cmd: 'SignalSubscriber_signalSubscriberCreate', args: {}});
  const handle = add.args.subscriberHandle;
  assert.equal(typeof handle, 'number');
  // The callback itself does not travel: it stays in the page's table.
  assert.deepEqual(add, {
    cmd: 'SignalSubscriber_addReceivedSignalCallback',
    args: {subscriberHandle: handle, signal: TUNE_SUCCESS, signalKey: 'SIGNAL_TUNE_SUCCESS',
           pipeline: {profileType: 101, screenId: 2}, watchId: 1},
  });
  assert.deepEqual(remove, {
    cmd: 'SignalSubscriber_removeReceivedSignalCallback',
    args: {subscriberHandle: handle, signal: TUNE_SUCCESS, signalKey: 'SIGNAL_TUNE_SUCCESS',
           pipeline: {profileType: 101, screenId: 2}, watchId: 1},
  });
}));

test('removal sends signal and pipeline and ends the events', withPage(async (qor) => {
  const subscriber = new qor.SignalSubscriber();
  const got = [];
  const id = subscriber.addReceivedSignalCallback('SIGNAL_TUNE_SUCCESS',
                                                  {profileType: 'PROFILE_TYPE_PIP', screenId: 2},
                                                  (e) => got.push(e)).result;
  const result = subscriber.removeReceivedSignalCallback(
      'SIGNAL_TUNE_SUCCESS', {profileType: 'PROFILE_TYPE_PIP', screenId: 2}, id);
  assert.equal(result.ok, true);
  const call = host.sim.lastCall('QORM_ISignalSubscriber_Remove_ReceivedSignal_Cb');
  assert.deepEqual(call.slice(1), [TUNE_SUCCESS, {profileType: 101, screenId: 2}, 'callback']);
  assert.equal(host.sim.emitSignal(TUNE_SUCCESS, 101, 2, null), 0);
}));

test('an event whose watch id left the table is ignored', withPage(async (qor) => {
  const subscriber = new qor.SignalSubscriber();
  const got = [];
  const start = subscriber.addReceivedSignalCallback('SIGNAL_TUNE_START', MAIN,
                                                     (e) => got.push(e)).result;
  subscriber.addReceivedSignalCallback('SIGNAL_TUNE_SUCCESS', MAIN, (e) => got.push(e));
  // The page forgets `start`'s id while the native removal (keyed by signal
  // and pipeline) takes TUNE_SUCCESS: TUNE_START still comes, to nobody.
  subscriber.removeReceivedSignalCallback('SIGNAL_TUNE_SUCCESS', MAIN, start);
  assert.equal(host.sim.emitSignal(TUNE_START, 1, 0, null), 1);
  assert.equal(host.sim.emitSignal(TUNE_SUCCESS, 1, 0, null), 0);
  await settle();
  assert.deepEqual(got, []);
}));

test('dispose ends the subscriber but leaves its watch ids in the table', withPage(async (qor) => {
  const subscriber = new qor.SignalSubscriber();
  const id = subscriber.addReceivedSignalCallback('SIGNAL_TUNE_SUCCESS', MAIN, () => {}).result;
  subscriber.dispose();
  assert.equal(host.sim.emitSignal(TUNE_SUCCESS, 1, 0, null), 0);
  assert.throws(() => subscriber.addReceivedSignalCallback('SIGNAL_TUNE_SUCCESS', MAIN, () => {}),
                {name: 'InvalidAccessError', message: 'Call on disposed object!'});
  assert.throws(() => subscriber.dispose(), {name: 'InvalidAccessError'});
  // The id is still known to the page's table: another subscriber removes it.
  const other = new qor.SignalSubscriber();
  const result = other.removeReceivedSignalCallback('SIGNAL_TUNE_SUCCESS', MAIN, id);
  assert.equal(result.ok, true);
}));

test('argument checks come before any native call', withPage(async (qor, page) => {
  const subscriber = new qor.SignalSubscriber();
  const adds = () => page.sent().length - 1;
  assert.throws(() => subscriber.addReceivedSignalCallback('SIGNAL_TUNE_SUCCESS', undefined, () => {}),
                {name: 'TypeMismatchError', message: 'Invalid pipeline arg passed!'});
  assert.throws(() => subscriber.addReceivedSignalCallback('SIGNAL_TUNE_SUCCESS', MAIN, 'nope'),
                {name: 'TypeMismatchError', message: 'onSignal must be a function!'});
  assert.throws(() => subscriber.addReceivedSignalCallback('SIGNAL_NO_SUCH', MAIN, () => {}),
                {name: 'TypeMismatchError'});
  assert.throws(() => subscriber.removeReceivedSignalCallback('SIGNAL_TUNE_SUCCESS', undefined, 1),
                {name: 'TypeMismatchError', message: 'Invalid pipeline arg passed!'});
  assert.equal(adds(), 0);
}));

test('native failures of the subscriber commands', withPage(async (qor) => {
  host.sim.injectFault('QORM_ISignalSubscriber_Create', 0, 0, 1);
  assert.throws(() => new qor.SignalSubscriber(), {name: 'TypeMismatchError'});

  const subscriber = new qor.SignalSubscriber();
  host.sim.injectFault('QORM_ISignalSubscriber_Add_ReceivedSignal_Cb', -51314688, 0, 1);
  const failed = subscriber.addReceivedSignalCallback('SIGNAL_TUNE_SUCCESS', MAIN, () => {});
  assert.equal(failed.ok, false);
  assert.equal(failed.error.code, -51314688);
  // The failed add still used a watch id.
  assert.equal(subscriber.addReceivedSignalCallback('SIGNAL_TUNE_SUCCESS', MAIN, () => {}).result, 2);
}));

test('tuning on the main pipeline announces the service tuned to', withPage(async (qor) => {
  // An id beyond the 53 bits a number holds exactly: "ll" is its exact text.
  const serviceId = '1234605616436508552';
  assert.equal(host.sim.loadServices({services: [
    {serviceId: '36369850236929', antennaMode: 0, serviceMode: 1},
    {serviceId, antennaMode: 0, serviceMode: 1},
  ]}), 0);
  const subscriber = new qor.SignalSubscriber();
  const events = [];
  subscriber.addReceivedSignalCallback('SIGNAL_TUNE_SUCCESS', MAIN, (e) => events.push(e));

  const navigation = new qor.ServiceNavigation(MAIN);
  await new Promise((resolve, reject) => {
    navigation.setService(serviceId, 'SERVICE_CHANGE_DIRECTION_DIRECT', false, 'signals-test',
                          resolve, reject);
  });
  await until(() => events.length > 0);
  await settle();
  assert.equal(events.length, 1);
  assert.equal(events[0].signal, TUNE_SUCCESS);
  assert.equal(events[0].watchId, 1);
  assert.equal(events[0].data.ll, serviceId);
  assert.equal(host.sim.state().pipelines['1/0'].currentServiceId, serviceId);
}));
