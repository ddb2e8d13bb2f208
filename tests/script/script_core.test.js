'use strict';
// The script's call protocol through the real library in the host:
// QORPluginCaller (_validate_result, _sync_plugin_call, _async_plugin_call),
// QORDisposable and QORManager, with failures injected in the simulator.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const host = require(path.join(__dirname, '..', '..', 'host'));

const MAIN = {profileType: 'PROFILE_TYPE_MAIN', screenId: 0};
const CODES = {
  NONE: 0,
  OUT_OF_MEMORY: -12,
  INVALID_PARAMETER: -22,
  NO_DATA: -120,
  NOT_SUPPORTED: -1073741822,
  NOT_PERMITTED: -1,
  API_FAILED: -51314688,
  IPC_FAILED: -51314687,
};
const PLUGIN_ISSUE = 'Unknown error code! This is plugin issue!';
const TOLERATED = new Set([CODES.API_FAILED, CODES.NO_DATA]);
// Code -> [exception name, exception code], or null when the code is not
// thrown; message null means the native message is carried unchanged.
const MAPPING = [
  [CODES.NOT_PERMITTED, 'SecurityError', 18, null],
  [CODES.NOT_SUPPORTED, 'NotSupportedError', 9, null],
  [CODES.OUT_OF_MEMORY, 'InvalidStateError', 11, null],
  [CODES.IPC_FAILED, 'ServiceNotAvailableError', 0, null],
  [CODES.INVALID_PARAMETER, 'TypeMismatchError', 17, null],
  [CODES.API_FAILED, null],
  [CODES.NO_DATA, null],
  [CODES.NONE, 'UnknownError', 0, PLUGIN_ISSUE],
  [-5, 'UnknownError', 0, PLUGIN_ISSUE],
  [-51314686, 'UnknownError', 0, PLUGIN_ISSUE],
  [7, 'UnknownError', 0, PLUGIN_ISSUE],
];

const extension = host.loadExtension(process.env.QOR_LIBRARY_PATH);
const quiet = {log() {}, warn() {}, error() {}, info() {}, debug() {}};

// A page with handles on the script's private machinery: `s.args(cmd,
// descriptors, resultCallback)` builds a QORPluginCallerArgs, `s.sent()`
// lists the commands sent so far.
function openPage() {
  const page = extension.openPage({console: quiet});
  page.s = page.evaluate(`(function () {
    var sent = [];
    ['callSync', 'call'].forEach(function (name) {
      var original = native_[name];
      native_[name] = function (cmd, args) {
        sent.push(cmd);
        return original.apply(this, arguments);
      };
    });
    return {
      types: types_,
      sent: function () { return sent.slice(); },
      args: function (funcName, descriptors, resultCallback) {
        var callArgs = new QORPluginCallerArgs();
        callArgs.funcName = funcName;
        callArgs.args = descriptors || [];
        if (resultCallback) callArgs.resultCallback = resultCallback;
        return callArgs;
      },
      caller: function () { return new QORPluginCaller(); },
      disposable: function () { return new QORDisposable(); },
      failed: function (code, message) {
        var result = new QORCallResult();
        result.ok = false;
        result.error = {code: code, name: 'NativeName', message: message};
        return result;
      },
      succeeded: function () { return new QORCallResult(); },
      // The next sync command named cmd answers \`reply\` without reaching
      // the native side.
      answer: function (cmd, reply) {
        var original = native_.callSync;
        native_.callSync = function (name, args) {
          if (name === cmd) {
            native_.callSync = original;
            return reply;
          }
          return original.apply(this, arguments);
        };
      },
    };
  })()`);
  return page;
}

function withPage(fn) {
  return async () => {
    host.sim.reset();
    host.platform.setPrivileges([host.PLATFORM_PRIVILEGE]);
    const page = openPage();
    try {
      await fn(page, page.s);
    } finally {
      page.close();
      host.sim.clearFaults();
    }
  };
}

// Lets the event loop deliver whatever is queued.
function settle(ms = 100) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function destroyArgs(s) {
  return s.args('ServiceData_serviceDataDestroy', [{name: 'serviceDataHandle', type: s.types.LONG}]);
}

test('getVersion answers "1.2" through the library', withPage((page) => {
  assert.equal(page.api.getVersion(), '1.2');
  assert.equal(typeof page.api.getVersion(), 'string');
}));

test('getVersion without the privilege throws SecurityError', withPage((page) => {
  host.platform.setPrivileges('');
  assert.throws(() => page.api.getVersion(), {name: 'SecurityError', code: 18});
}));

test('the exported object carries the ten classes and nothing else of the script',
     withPage((page) => {
       const classes = ['SourceControl', 'ServiceNavigation', 'AVControl', 'VideoControl',
                        'LockControl', 'CriteriaHelper', 'NavigationCriteria', 'ServiceData',
                        'SignalSubscriber', 'ServiceStorage'];
       for (const name of classes) {
         assert.equal(typeof page.api[name], 'function', name);
         assert.equal(page.api[name], page.evaluate(name), name);
       }
       for (const name of ['QORPluginCaller', 'QORDisposable', 'ESignal', 'native_']) {
         assert.equal(page.api[name], undefined, name);
       }
       assert.equal(page.evaluate('exports instanceof QORManager'), true);
     }));

test('_validate_result maps every code', withPage((page, s) => {
  const caller = s.caller();
  assert.equal(caller._validate_result(s.succeeded()), undefined);
  for (const [code, name, exceptionCode, message] of MAPPING) {
    const result = s.failed(code, `native text ${code}`);
    if (name === null) {
      assert.equal(caller._validate_result(result), undefined, `code ${code}`);
      continue;
    }
    assert.throws(() => caller._validate_result(result), (e) => {
      assert.ok(e instanceof host.WebAPIException, `code ${code}`);
      assert.equal(e.name, name, `code ${code}`);
      assert.equal(e.code, exceptionCode, `code ${code}`);
      assert.equal(e.message, message === null ? `native text ${code}` : message, `code ${code}`);
      return true;
    });
  }
  // Only a QORCallResult of this script is a result.
  for (const bogus of [{ok: false, error: {code: -22}}, undefined, null]) {
    assert.throws(() => caller._validate_result(bogus),
                  {name: 'ValidationError', code: 16, message: 'Invalid arg! This is plugin issue!'});
  }
}));

test('injected codes reach a sync method mapped, or in its QORCallResult', withPage((page, s) => {
  const sd = new page.api.ServiceData();
  for (const [code, name, exceptionCode, message] of MAPPING) {
    if (code === CODES.NONE) continue;  // the library answers 0 as success
    // The reply the native side gives for this fault, for its message.
    host.sim.injectFault('QORM_HServiceData_GetInt', code, 0, 1);
    const raw = page.evaluate(`native_.callSync('ServiceData_serviceDataGetInt',
        {serviceDataHandle: ${sd._serviceDataHandle}, tag: 1, tagKey: 'SDTAG_CHANNEL_TYPE'})`);
    assert.equal(raw.status, 'error', `code ${code}`);
    assert.equal(raw.error.code, code);

    host.sim.injectFault('QORM_HServiceData_GetInt', code, 0, 1);
    if (name === null) {
      const result = sd.getValueOfTag('SDTAG_CHANNEL_TYPE');
      assert.equal(result.ok, false, `code ${code}`);
      assert.deepEqual({...result.error}, raw.error);
      assert.equal(result.result, undefined);
      continue;
    }
    assert.throws(() => sd.getValueOfTag('SDTAG_CHANNEL_TYPE'),
                  {name, code: exceptionCode, message: message === null ? raw.error.message : message},
                  `code ${code}`);
  }
  host.sim.clearFaults();
  assert.equal(sd.setValueOfTag('SDTAG_CHANNEL_TYPE', 3).ok, true);
  const ok = sd.getValueOfTag('SDTAG_CHANNEL_TYPE');
  assert.equal(ok.ok, true);
  assert.equal(ok.error, undefined);
  assert.equal(ok.result, 3);
}));

test('-22 from the native side throws TypeMismatchError with its message unchanged',
     withPage((page, s) => {
       const caller = s.caller();
       const callArgs = destroyArgs(s);
       const raw = page.evaluate(
           `native_.callSync('ServiceData_serviceDataDestroy', {serviceDataHandle: 9999})`);
       assert.equal(raw.error.code, CODES.INVALID_PARAMETER);
       assert.throws(() => caller._sync_plugin_call(callArgs, 9999),
                     {name: 'TypeMismatchError', message: raw.error.message});
     }));

test('_sync_plugin_call: validation before sending, data by descriptor, resultCallback',
     withPage((page, s) => {
       const caller = s.caller();
       const before = s.sent().length;
       assert.throws(() => caller._sync_plugin_call({funcName: 'QORManager_getVersion', args: []}),
                     {name: 'ValidationError', message: 'Invalid arg! This is plugin issue!'});
       assert.throws(() => caller._sync_plugin_call(destroyArgs(s), '1'), {name: 'TypeMismatchError'});
       assert.throws(() => caller._sync_plugin_call(destroyArgs(s)), {name: 'TypeMismatchError'});
       assert.equal(s.sent().length, before, 'nothing sent');

       const version = caller._sync_plugin_call(
           s.args('QORManager_getVersion', [], (v) => `version ${v}`));
       assert.equal(version.ok, true);
       assert.equal(version.result, 'version 1.2');

       // The command receives the values under their descriptors' names.
       const create = caller._sync_plugin_call(s.args('ServiceData_serviceDataCreate'));
       const handle = create.result;
       assert.equal(typeof handle, 'number');
       const destroyed = caller._sync_plugin_call(destroyArgs(s), handle);
       assert.equal(destroyed.ok, true);
       assert.equal(host.sim.callCount('QORM_HServiceData_Destroy'), 1);
       assert.equal(host.sim.liveObjects('HServiceData'), 0);
     }));

test('dispose twice: "Call on disposed object!" and no second native call', withPage((page, s) => {
  // Through the protocol itself.
  const d = s.disposable();
  assert.equal(d._valid, false);
  const handle = d._create(s.args('ServiceData_serviceDataCreate'));
  assert.equal(d._valid, true);
  d.dispose(destroyArgs(s), handle);
  assert.equal(d._valid, false);
  const sent = s.sent().length;
  assert.throws(() => d.dispose(destroyArgs(s), handle),
                {name: 'InvalidAccessError', code: 15, message: 'Call on disposed object!'});
  assert.equal(s.sent().length, sent);
  assert.equal(host.sim.callCount('QORM_HServiceData_Destroy'), 1);

  // And through a class of the API.
  const sd = new page.api.ServiceData();
  sd.dispose();
  assert.throws(() => sd.dispose(), {name: 'InvalidAccessError', message: 'Call on disposed object!'});
  assert.throws(() => sd.getValueOfTag('SDTAG_CHANNEL_TYPE'),
                {name: 'InvalidAccessError', message: 'Call on disposed object!'});
  assert.equal(host.sim.callCount('QORM_HServiceData_Destroy'), 2);
}));

test('a refused dispose leaves the object valid', withPage((page, s) => {
  const cases = [
    [CODES.INVALID_PARAMETER, 'TypeMismatchError'],
    [CODES.API_FAILED, 'UnknownError', 'Unknown error occurred!'],
    [CODES.NO_DATA, 'UnknownError', 'Unknown error occurred!'],
  ];
  const d = s.disposable();
  const handle = d._create(s.args('ServiceData_serviceDataCreate'));
  for (const [code, name, message] of cases) {
    host.sim.injectFault('QORM_HServiceData_Destroy', code, 0, 1);
    assert.throws(() => d.dispose(destroyArgs(s), handle),
                  message ? {name, message} : {name}, `code ${code}`);
    assert.equal(d._valid, true, `code ${code}`);
  }
  d.dispose(destroyArgs(s), handle);
  assert.equal(d._valid, false);
  assert.equal(host.sim.liveObjects('HServiceData'), 0);
}));

test('_create: a failed create throws, tolerated codes as UnknownError', withPage((page, s) => {
  const cases = [
    [CODES.NO_DATA, 'UnknownError', 'Unknown error occurred!'],
    [CODES.API_FAILED, 'UnknownError', 'Unknown error occurred!'],
    [CODES.NOT_SUPPORTED, 'NotSupportedError', 'from the test'],
  ];
  for (const [code, name, message] of cases) {
    const d = s.disposable();
    s.answer('ServiceData_serviceDataCreate',
             {status: 'error', error: {code, name: 'N', message: 'from the test'}});
    assert.throws(() => d._create(s.args('ServiceData_serviceDataCreate')), {name, message},
                  `code ${code}`);
    assert.equal(d._valid, false);
  }
  // A create the library fails (no object): -22 from the registry.
  host.sim.injectFault('QORM_HServiceData_Create', 0, 0, 1);
  assert.throws(() => new page.api.ServiceData(), {name: 'TypeMismatchError'});
  assert.equal(host.sim.liveObjects('HServiceData'), 0);
}));

test('async calls: results and plain error objects reach the callbacks', withPage(async (page) => {
  const vc = new page.api.VideoControl(MAIN);
  const outcome = await new Promise((resolve) =>
    vc.getWindowId((id) => resolve(['success', id]), (e) => resolve(['error', e])));
  assert.deepEqual(outcome, ['success', host.sim.state().pipelines['1/0'].windowId]);

  host.sim.injectFault('QORM_IVideoControl_GetWindowId', CODES.API_FAILED, 0, 1);
  const failure = await new Promise((resolve) =>
    vc.getWindowId((id) => resolve(['success', id]), (e) => resolve(['error', e])));
  assert.equal(failure[0], 'error');
  assert.deepEqual(Object.keys(failure[1]).sort(), ['code', 'message', 'name']);
  assert.equal(failure[1].code, CODES.API_FAILED);
  assert.ok(!(failure[1] instanceof Error));

  // Callbacks are optional.
  vc.getWindowId();
  vc.getWindowId(null, null);
  await settle(50);
  assert.throws(() => vc.getWindowId('not a function'), {name: 'TypeMismatchError'});
  vc.dispose();
}));

test('an async call refused by the privilege check throws SecurityError at once; no callback runs',
     withPage(async (page, s) => {
       const vc = new page.api.VideoControl(MAIN);
       host.platform.setPrivileges('');
       let called = 0;
       assert.throws(() => vc.getWindowId(() => ++called, () => ++called),
                     {name: 'SecurityError', code: 18});
       // The same through the protocol directly.
       const caller = s.caller();
       assert.throws(
           () => caller._async_plugin_call(
               s.args('VideoControl_getWindowId',
                      [{name: 'videoControlHandle', type: s.types.LONG}]),
               vc._videoControlHandle, () => ++called, () => ++called),
           {name: 'SecurityError'});
       await settle(200);
       assert.equal(called, 0);
       assert.equal(host.sim.callCount('QORM_IVideoControl_GetWindowId'), 0);
       host.platform.setPrivileges([host.PLATFORM_PRIVILEGE]);
       vc.dispose();
     }));

test('an async immediate failure with a tolerated code reaches the error callback, later',
     withPage(async (page, s) => {
       const heard = [];
       const callArgs = s.args('VideoControl_getWindowId',
                               [{name: 'videoControlHandle', type: s.types.LONG}]);
       for (const code of TOLERATED) {
         const error = {code, name: 'N', message: `m${code}`};
         s.answer('VideoControl_getWindowId', {status: 'error', error});
         assert.equal(
             s.caller()._async_plugin_call(callArgs, 1, () => heard.push('success'),
                                           (e) => heard.push(e)),
             undefined);
         assert.equal(heard.length, 0, 'not before the call returned');
         await settle(0);
         assert.deepEqual(heard.pop(), error);
         // Without an error callback it is lost, as any async failure is.
         s.answer('VideoControl_getWindowId', {status: 'error', error});
         s.caller()._async_plugin_call(callArgs, 1, () => heard.push('success'));
       }
       s.answer('VideoControl_getWindowId',
                {status: 'error', error: {code: CODES.IPC_FAILED, name: 'N', message: 'down'}});
       assert.throws(() => s.caller()._async_plugin_call(callArgs, 1, () => heard.push('success'),
                                                         (e) => heard.push(e)),
                     {name: 'ServiceNotAvailableError', message: 'down'});
       await settle(50);
       assert.deepEqual(heard, []);
     }));

// A runtime whose script sends async calls without waiting for a reply
// (handle_message): a call refused before it was queued is answered through
// its callback, not by the reply nobody reads.
test('an async call sent without waiting for a reply hears of a refusal in its error callback',
     withPage(async (page, s) => {
       page.evaluate(`(function () {
         native_.call = function (cmd, args, callback) {
           var id = this._nextCallbackId++;
           args.callbackId = id;
           this._callbacks.set(id, {callback: callback, cmd: cmd});
           this._updateKeepAlive();
           extension.postMessage(JSON.stringify({cmd: cmd, args: args}));
           return {};
         };
       })()`);
       const outcome = (call) => new Promise((resolve) =>
         call((value) => resolve(['success', value]), (error) => resolve(['error', error])));
       const vc = new page.api.VideoControl(MAIN);
       const windowId = host.sim.state().pipelines['1/0'].windowId;
       assert.deepEqual(await outcome((ok, err) => vc.getWindowId(ok, err)), ['success', windowId]);

       host.platform.setPrivileges('');
       const refused = await outcome((ok, err) => vc.getWindowId(ok, err));
       assert.equal(refused[0], 'error');
       assert.equal(refused[1].code, CODES.NOT_PERMITTED);
       host.platform.setPrivileges([host.PLATFORM_PRIVILEGE]);

       const unknown = await outcome((ok, err) =>
         s.caller()._async_plugin_call(s.args('Nope_noSuchCommand'), ok, err));
       assert.equal(unknown[0], 'error');
       assert.equal(unknown[1].name, 'NotFoundError');
       assert.match(unknown[1].message, /Nope_noSuchCommand/);
       assert.equal(host.sim.callCount('QORM_IVideoControl_GetWindowId'), 1);
       vc.dispose();
     }));
