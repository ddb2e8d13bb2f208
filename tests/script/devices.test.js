'use strict';
// AVControl, VideoControl, LockControl and SourceControl through the real
// library in the host: what each method makes the simulated TV service do,
// and what reaches the page's callbacks.
const test = require('node:test');
const assert = require('node:assert/strict');
const {host, MAIN, API_FAILED, withPage, call, lastArgs} = require('./page_support');

function mainState() {
  return host.sim.state().pipelines['1/0'];
}

const CLASSES = ['AVControl', 'VideoControl', 'LockControl', 'SourceControl'];
const FAMILIES = {
  AVControl: 'IAVControl',
  VideoControl: 'IVideoControl',
  LockControl: 'ILockControl',
  SourceControl: 'ISourceControl',
};

test('constructors need a pipeline and send it converted', withPage(async (qor, page) => {
  for (const name of CLASSES) {
    const create = `QORM_${FAMILIES[name]}_Create`;
    const sentBefore = page.sent().length;
    assert.throws(() => new qor[name](),
                  {name: 'TypeMismatchError', message: 'Invalid pipeline arg passed!'}, name);
    assert.throws(() => new qor[name](null),
                  {name: 'TypeMismatchError', message: 'Invalid pipeline arg passed!'}, name);
    assert.equal(host.sim.callCount(create), 0, name);
    assert.equal(page.sent().length, sentBefore, name);

    const object = new qor[name]({profileType: 'PROFILE_TYPE_PIP', screenId: 3});
    assert.deepEqual(host.sim.lastCall(create), [{profileType: 101, screenId: 3}], name);
    object.dispose();
    assert.equal(host.sim.liveObjects(FAMILIES[name]), 0, name);
  }
}));

test('an unknown profile name fails in the native argument check', withPage(async (qor) => {
  assert.throws(() => new qor.AVControl({profileType: 'PROFILE_TYPE_NONE', screenId: 0}),
                {name: 'TypeMismatchError', message: 'profileType is required in Pipeline object!'});
  assert.equal(host.sim.callCount('QORM_IAVControl_Create'), 0);
}));

test('muteVideo("MUTE_MODE_MASTER", true) sends mode 1', withPage(async (qor, page) => {
  const av = new qor.AVControl(MAIN);
  const result = await call(av, 'muteVideo', 'MUTE_MODE_MASTER', true);
  assert.deepEqual(result, {ok: true, value: {}});
  const sent = page.sent().at(-1);
  assert.equal(sent.cmd, 'AVControl_MuteVideo');
  assert.deepEqual(sent.args, {avControlHandle: sent.args.avControlHandle, mode: 1,
                              modeKey: 'MUTE_MODE_MASTER', onoff: true});
  assert.deepEqual(lastArgs('QORM_IAVControl_MuteVideo'), [1, true]);
  assert.equal(mainState().videoMute['1'], true);

  await call(av, 'muteAudio', 'MUTE_MODE_CHANNELLOCK', false);
  assert.deepEqual(lastArgs('QORM_IAVControl_MuteAudio'), [2, false]);
  assert.throws(() => av.muteVideo('MUTE_MODE_LOUD', true), {name: 'TypeMismatchError'});
  assert.throws(() => av.muteAudio('MUTE_MODE_MASTER', 1), {name: 'TypeMismatchError'});
}));

test('exclusive AV sessions open and close', withPage(async (qor) => {
  const av = new qor.AVControl(MAIN);
  assert.deepEqual(await call(av, 'startExclusiveAVSession'), {ok: true, value: {}});
  assert.equal(mainState().exclusiveSession, true);
  assert.deepEqual(await call(av, 'endExclusiveAVSession'), {ok: true, value: {}});
  assert.equal(mainState().exclusiveSession, false);

  host.sim.injectFault('QORM_IAVControl_StartExclusiveAVSession', API_FAILED, 0, 1);
  const failed = await call(av, 'startExclusiveAVSession');
  assert.equal(failed.ok, false);
  assert.equal(failed.value.code, API_FAILED);
}));

test('window ids are unsigned 32-bit', withPage(async (qor) => {
  const video = new qor.VideoControl(MAIN);
  const cases = [
    {set: -1, read: 4294967295},
    {set: 2147483648, read: 2147483648},
    {set: 0x80000001, read: 2147483649},
    {set: 12, read: 12},
  ];
  for (const c of cases) {
    assert.deepEqual(await call(video, 'setWindowId', c.set), {ok: true, value: {}}, String(c.set));
    assert.deepEqual(lastArgs('QORM_IVideoControl_SetWindowId'), [c.read]);
    assert.deepEqual(await call(video, 'getWindowId'), {ok: true, value: c.read}, String(c.set));
  }
  assert.deepEqual(await call(video, 'setDefaultSize'), {ok: true, value: {}});
  assert.equal(host.sim.callCount('QORM_IVideoControl_SetDefaultSize'), 1);
  assert.throws(() => video.setWindowId('5'), {name: 'TypeMismatchError'});
}));

test('lock statuses, rating level and unmute', withPage(async (qor) => {
  const lock = new qor.LockControl(MAIN);
  assert.deepEqual(await call(lock, 'setTemporaryServiceChildUnlockStatus', true),
                   {ok: true, value: {}});
  assert.deepEqual(await call(lock, 'getTemporaryServiceChildUnlockStatus'), {ok: true, value: 1});
  assert.deepEqual(await call(lock, 'setTemporaryZEDariUnlockStatus', false), {ok: true, value: {}});
  assert.deepEqual(lastArgs('QORM_ILockControl_SetTemporaryZEDariUnlockStatus'), [0]);
  assert.deepEqual(await call(lock, 'getTemporaryZEDariUnlockStatus'), {ok: true, value: 0});

  assert.deepEqual(await call(lock, 'setTemporaryRatingUnlockLevel', 'CAN_ENG_C8'),
                   {ok: true, value: {}});
  assert.deepEqual(lastArgs('QORM_ILockControl_SetTemporaryRatingUnlockLevel'), [2]);
  assert.throws(() => lock.setTemporaryRatingUnlockLevel('NO_SUCH_LEVEL'),
                {name: 'TypeMismatchError'});

  assert.deepEqual(await call(lock, 'temporaryServiceUnmute'), {ok: true, value: {}});
  assert.equal(host.sim.callCount('QORM_ILockControl_TemporaryServiceUnmute'), 1);
}));

test('a failed getter reports the error, never a stale or default value',
     withPage(async (qor) => {
       host.sim.setState({pipelines: {'1/0': {childUnlockStatus: 1, sourceState: 1}}});
       const lock = new qor.LockControl(MAIN);
       const source = new qor.SourceControl(MAIN);
       assert.deepEqual(await call(lock, 'getTemporaryServiceChildUnlockStatus'),
                        {ok: true, value: 1});
       assert.deepEqual(await call(source, 'getSourceState'), {ok: true, value: 1});

       for (const [object, method, fn] of [
              [lock, 'getTemporaryServiceChildUnlockStatus',
               'QORM_ILockControl_GetTemporaryServiceChildUnlockStatus'],
              [lock, 'getTemporaryZEDariUnlockStatus',
               'QORM_ILockControl_GetTemporaryZEDariUnlockStatus'],
              [source, 'getSourceState', 'QORM_ISourceControl_GetSourceState'],
            ]) {
         host.sim.injectFault(fn, API_FAILED, 0, 1);
         const result = await call(object, method);
         assert.equal(result.ok, false, method);
         assert.equal(result.value.code, API_FAILED, method);
       }
     }));

test('source states come back as numbers', withPage(async (qor) => {
  const source = new qor.SourceControl(MAIN);
  for (const state of [-1, 0, 2, 4]) {
    host.sim.setState({pipelines: {'1/0': {sourceState: state}}});
    assert.deepEqual(await call(source, 'getSourceState'), {ok: true, value: state});
  }
}));

test('a disposed object refuses every method without a native call', withPage(async (qor) => {
  const objects = {
    AVControl: ['startExclusiveAVSession', 'endExclusiveAVSession', 'muteVideo', 'muteAudio'],
    VideoControl: ['getWindowId', 'setWindowId', 'setDefaultSize'],
    LockControl: ['temporaryServiceUnmute', 'setTemporaryServiceChildUnlockStatus',
                  'getTemporaryServiceChildUnlockStatus', 'setTemporaryZEDariUnlockStatus',
                  'getTemporaryZEDariUnlockStatus', 'setTemporaryRatingUnlockLevel'],
    SourceControl: ['getSourceState'],
  };
  for (const [name, methods] of Object.entries(objects)) {
    const object = new qor[name](MAIN);
    object.dispose();
    for (const method of methods) {
      assert.throws(() => object[method](), {name: 'InvalidAccessError',
                                              message: 'Call on disposed object!'},
                    `${name}.${method}`);
    }
    assert.throws(() => object.dispose(), {name: 'InvalidAccessError'}, name);
    assert.equal(host.sim.callCount(`QORM_${FAMILIES[name]}_Destroy`), 1, name);
  }
}));

test('a refused destroy keeps the object usable', withPage(async (qor) => {
  const source = new qor.SourceControl(MAIN);
  host.sim.injectFault('QORM_ISourceControl_Destroy', API_FAILED, 0, 1);
  // The tolerated code: dispose returns and throws the generic error.
  assert.throws(() => source.dispose(), {name: 'UnknownError', message: 'Unknown error occurred!'});
  assert.deepEqual((await call(source, 'getSourceState')).ok, true);
  source.dispose();
  assert.equal(host.sim.liveObjects('ISourceControl'), 0);
}));
