'use strict';
// Shared by the script tests: a page of the real library in the host whose
// sent commands and console lines are recorded, and promise forms of the
// async methods.
const assert = require('node:assert/strict');
const path = require('node:path');
const vm = require('node:vm');

const host = require(path.join(__dirname, '..', '..', 'host'));

const PRIVILEGE = host.PLATFORM_PRIVILEGE;
const MAIN = {profileType: 'PROFILE_TYPE_MAIN', screenId: 0};
const AIR_DVB = {antennaMode: 'ANTENNA_MODE_AIR', serviceMode: 'SERVICE_MODE_DVB'};
const API_FAILED = -51314688;

const extension = host.loadExtension(process.env.QOR_LIBRARY_PATH);

// A page whose script logs into `page.logs` and whose sent commands are
// recorded in `page.sent()` as plain copies ({cmd, args}).
function openPage() {
  const logs = [];
  const quiet = {log: (...args) => logs.push(args.join(' ')), error: () => {}, warn: () => {}};
  const page = extension.openPage({context: vm.createContext({console: quiet})});
  page.logs = logs;
  const sent = page.evaluate(`(function () {
    var sent = [];
    var depth = 0;  // call() may go through callSync(): record the outer one
    ['callSync', 'call'].forEach(function (name) {
      var original = native_[name];
      native_[name] = function (cmd, args) {
        if (depth === 0) sent.push(JSON.stringify({cmd: cmd, args: args || {}}));
        ++depth;
        try {
          return original.apply(this, arguments);
        } finally {
          --depth;
        }
      };
    });
    return sent;
  })()`);
  // Copies made in this context, so that deep comparisons see plain arrays.
  page.sent = () => Array.from(sent, (text) => JSON.parse(text));
  page.sentCommands = () => page.sent().map((message) => message.cmd);
  return page;
}

// A test body run on a fresh page of a freshly reset television.
function withPage(fn) {
  return async () => {
    host.sim.reset();
    host.platform.setPrivileges(PRIVILEGE);
    const page = openPage();
    try {
      await fn(page.api, page);
    } finally {
      page.close();
    }
  };
}

// Calls an async method with a success and an error callback appended;
// resolves with {ok, value}.
function call(object, method, ...args) {
  return new Promise((resolve) => {
    object[method](...args, (value) => resolve({ok: true, value}),
                   (error) => resolve({ok: false, value: error}));
  });
}

// Like call(), but the method must succeed; resolves with its value.
async function succeed(object, method, ...args) {
  const outcome = await call(object, method, ...args);
  assert.equal(outcome.ok, true, `${method} failed: ${JSON.stringify(outcome.value)}`);
  return outcome.value;
}

// The recorded arguments of the last client call, without the object.
function lastArgs(fn) {
  const args = host.sim.lastCall(fn);
  assert.ok(Array.isArray(args), `${fn} was called`);
  return args.slice(1);
}

// The exception `fn` throws must carry `name` and `message`, and nothing may
// have been sent to the native side meanwhile.
function throwsBeforeSending(page, fn, name, message) {
  const before = page.sent().length;
  assert.throws(fn, (error) => {
    assert.equal(error.name, name);
    if (message !== undefined) assert.equal(error.message, message);
    return true;
  });
  assert.equal(page.sent().length, before, 'nothing was sent');
}

module.exports = {
  host,
  PRIVILEGE,
  MAIN,
  AIR_DVB,
  API_FAILED,
  openPage,
  withPage,
  call,
  succeed,
  lastArgs,
  throwsBeforeSending,
};
