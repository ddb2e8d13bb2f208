'use strict';
// The WebAssembly module through the host (QOR_BACKEND=wasm): what differs
// from the native build is when things run. The worker's jobs and the
// simulator's posted signals run in later turns of the event loop, never
// inside the call that queued them, and a page's close runs the page's queued
// jobs before it returns.
const assert = require('node:assert/strict');
const path = require('node:path');
const test = require('node:test');

process.env.QOR_BACKEND = 'wasm';
const host = require(path.join(__dirname, '..', '..', 'host'));

const MAIN = {profileType: 'PROFILE_TYPE_MAIN', screenId: 0};
const quiet = {log() {}, warn() {}, error() {}};
const extension = host.loadExtension(host.DEFAULT_LIBRARY);

function freshPage() {
  host.sim.reset();
  host.platform.setPrivileges(host.PLATFORM_PRIVILEGE);
  return extension.openPage({console: quiet});
}

const turn = () => new Promise((resolve) => setImmediate(resolve));

test('the module is the one QOR_WASM names and carries the library\'s script', () => {
  assert.equal(extension.libraryPath, path.resolve(process.env.QOR_WASM));
  assert.equal(extension.name, 'kelmiro.qor');
  assert.match(extension.javascriptApi, /kelmiro/);
});

test('an async call runs in a later turn, and its reply in a turn after that', async () => {
  const page = freshPage();
  try {
    const vc = new page.api.VideoControl(MAIN);
    const before = host.sim.callCount('QORM_IVideoControl_GetWindowId');
    let reply = null;
    vc.getWindowId((id) => {
      reply = id;
    });
    assert.equal(host.sim.callCount('QORM_IVideoControl_GetWindowId'), before,
                 'the job ran inside the call');
    for (let i = 0; i < 10 && reply === null; i++) await turn();
    assert.equal(host.sim.callCount('QORM_IVideoControl_GetWindowId'), before + 1);
    assert.equal(reply, host.sim.state().pipelines['1/0'].windowId);
    vc.dispose();
  } finally {
    page.close();
  }
});

test('a page\'s close runs its queued jobs before it returns; their replies never reach it',
     async () => {
       const page = freshPage();
       const vc = new page.api.VideoControl(MAIN);
       const before = host.sim.callCount('QORM_IVideoControl_GetWindowId');
       let replies = 0;
       for (let i = 0; i < 5; i++) vc.getWindowId(() => ++replies, () => ++replies);
       page.close();
       assert.equal(host.sim.callCount('QORM_IVideoControl_GetWindowId'), before + 5);
       for (let i = 0; i < 5; i++) await turn();
       assert.equal(replies, 0);
     });

test('an emitted signal is delivered inside emitSignal; its event reaches the page later',
     async () => {
       const page = freshPage();
       try {
         const events = [];
         const subscriber = new page.api.SignalSubscriber();
         const added = subscriber.addReceivedSignalCallback('SIGNAL_TUNE_SUCCESS', MAIN,
                                                            (event) => events.push(event));
         assert.equal(added.ok, true);
         assert.equal(host.sim.emitSignal(60, 1, 0, [1, 0, 0, 0, 0, 0, 0, 0]), 1);
         assert.equal(events.length, 0);
         for (let i = 0; i < 10 && events.length === 0; i++) await turn();
         assert.equal(events.length, 1);
         assert.equal(events[0].data.l[0], 1);
         subscriber.dispose();
       } finally {
         page.close();
       }
     });
