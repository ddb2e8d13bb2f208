'use strict';
// The host's script utilities on their own: WebAPIException, the strict
// validator and NativeManager's message routing, against a scripted
// `extension` object (no library needed).

const test = require('node:test');
const assert = require('node:assert/strict');
const vm = require('node:vm');

const {WebAPIException} = require('../../host/lib/web_api_exception');
const {NativeManager, validator} = require('../../host/lib/xwalk_utils');

const T = validator.Types;

test('WebAPIException: each constant gives its name and code', () => {
  const table = [
    ['UNKNOWN_ERR', 'UnknownError', 0],
    ['NO_DATA_ALLOWED_ERR', 'NoDataAllowedError', 6],
    ['NOT_FOUND_ERR', 'NotFoundError', 8],
    ['NOT_SUPPORTED_ERR', 'NotSupportedError', 9],
    ['INVALID_STATE_ERR', 'InvalidStateError', 11],
    ['INVALID_ACCESS_ERR', 'InvalidAccessError', 15],
    ['VALIDATION_ERR', 'ValidationError', 16],
    ['TYPE_MISMATCH_ERR', 'TypeMismatchError', 17],
    ['SECURITY_ERR', 'SecurityError', 18],
    ['SERVICE_NOT_AVAILABLE_ERR', 'ServiceNotAvailableError', 0],
  ];
  for (const [constant, name, code] of table) {
    assert.notEqual(WebAPIException[constant], undefined, constant);
    const e = new WebAPIException(WebAPIException[constant], `text of ${constant}`);
    assert.ok(e instanceof Error, constant);
    assert.ok(e instanceof WebAPIException, constant);
    assert.equal(e.name, name, constant);
    assert.equal(e.code, code, constant);
    assert.equal(e.message, `text of ${constant}`, constant);
    assert.match(e.stack, new RegExp(name));
  }
});

test('WebAPIException: legacy codes, error objects and unknown kinds', () => {
  assert.equal(new WebAPIException(17, 'm').name, 'TypeMismatchError');
  // Code 0 belongs to two types; the number alone means UnknownError.
  assert.equal(new WebAPIException(0, 'm').name, 'UnknownError');
  const fromObject = new WebAPIException({name: 'NotFoundError', message: 'gone'});
  assert.equal(fromObject.name, 'NotFoundError');
  assert.equal(fromObject.code, 8);
  assert.equal(fromObject.message, 'gone');
  const unknown = new WebAPIException('NoSuchError', 'm');
  assert.equal(unknown.name, 'UnknownError');
  assert.equal(unknown.code, 0);
  assert.equal(new WebAPIException(WebAPIException.SECURITY_ERR).message, '');
});

function rejects(args, descriptors) {
  assert.throws(() => validator.validateArgsStrict(args, descriptors),
                (e) => e instanceof WebAPIException && e.name === 'TypeMismatchError' &&
                    e.code === 17,
                `${JSON.stringify(descriptors)} should reject ${String(args[0])}`);
}

function accepts(args, descriptors) {
  return validator.validateArgsStrict(args, descriptors);
}

test('validateArgsStrict: each type takes only its own values, unconverted', () => {
  const other = vm.createContext({});
  const foreignArray = vm.runInContext('[1, 2]', other);
  const foreignObject = vm.runInContext('({a: 1})', other);
  const foreignFunction = vm.runInContext('(function () {})', other);
  const cases = [
    // type, accepted values, rejected values
    [T.BOOLEAN, [true, false], [0, 1, 'true', {}, []]],
    [T.LONG, [0, -5, 3.5, 2 ** 40], [NaN, Infinity, -Infinity, '1', true, {}]],
    [T.STRING, ['', 'x'], [1, true, {}, ['x']]],
    [T.FUNCTION, [() => 0, function() {}, foreignFunction], [{}, 'f', 1]],
    [T.ARRAY, [[], [1, 'a'], foreignArray], [{}, 'abc', {length: 0}]],
    [T.DICTIONARY, [{}, {a: 1}, foreignObject, new Date(0)], [[], 'x', 1, true]],
    [T.UNSIGNED_LONG, [0, 7], [-1, NaN]],
    [T.OCTET, [0, 255], [256, -1, 1.5]],
    [T.BYTE, [-128, 127], [128, 0.5]],
  ];
  for (const [type, good, bad] of cases) {
    const descriptors = [{name: 'v', type}];
    for (const value of good) {
      assert.equal(accepts([value], descriptors).v, value, `${type} should accept`);
    }
    for (const value of bad) rejects([value], descriptors);
  }
});

test('validateArgsStrict: missing, optional, nullable and default', () => {
  const d = (extra) => [Object.assign({name: 'v', type: T.LONG}, extra)];
  rejects([], d({}));
  rejects([undefined], d({}));
  rejects([null], d({}));
  rejects([null], d({optional: true}));
  rejects([undefined], d({nullable: true}));
  assert.equal(accepts([], d({optional: true})).v, undefined);
  assert.ok('v' in accepts([], d({optional: true})));
  assert.equal(accepts([null], d({nullable: true})).v, null);
  assert.equal(accepts([], d({optional: true, default: 4})).v, 4);
  assert.equal(accepts([null], d({nullable: true, default: 4})).v, null);
});

test('validateArgsStrict: ENUM values and ARRAY element types', () => {
  const e = [{name: 'e', type: T.ENUM, values: [0, 2, 'A']}];
  assert.equal(accepts([2], e).e, 2);
  assert.equal(accepts(['A'], e).e, 'A');
  rejects(['2'], e);
  rejects([1], e);
  rejects([undefined], e);
  rejects([NaN], [{name: 'e', type: T.ENUM, values: [NaN]}]);

  const a = [{name: 'vector', type: T.ARRAY, values: T.STRING}];
  assert.deepEqual(accepts([['1', '2']], a).vector, ['1', '2']);
  assert.deepEqual(accepts([[]], a).vector, []);
  rejects([['1', 2]], a);
  rejects([['1', null]], a);
  rejects([['1', undefined]], a);
  rejects([[['1']]], a);
  const nested = [{name: 'm', type: T.ARRAY, values: T.ARRAY}];
  assert.deepEqual(accepts([[[1], []]], nested).m, [[1], []]);
});

test('validateArgsStrict: a frozen ENUM list matches as a plain one, on every use', () => {
  const values = [0, 2, 'A', NaN, -0, undefined];
  const plain = [{name: 'e', type: T.ENUM, values: values.slice()}];
  const frozen = [{name: 'e', type: T.ENUM, values: Object.freeze(values.slice())}];
  const probes = [0, -0, 2, '2', 'A', 'a', NaN, 1, true, {}, null];
  const outcome = (descriptors, probe) => {
    try {
      return {value: accepts([probe], descriptors).e};
    } catch (e) {
      return {error: e.name};
    }
  };
  // Twice: the first use of a frozen list and a later one.
  for (let round = 0; round < 2; ++round) {
    for (const probe of probes) {
      assert.deepStrictEqual(outcome(frozen, probe), outcome(plain, probe), String(probe));
    }
  }
  // NaN, -0 and 0 as plain lists give them: NaN never, either zero for either.
  rejects([NaN], frozen);
  assert.equal(accepts([0], [{name: 'e', type: T.ENUM, values: Object.freeze([-0])}]).e, 0);
  rejects([3], frozen);
});

test('validateArgsStrict: values bind to descriptors by position, from arguments objects', () => {
  const descriptors = [
    {name: 'a', type: T.DICTIONARY},
    {name: 'b', type: T.LONG},
    {name: 'cb', type: T.FUNCTION, optional: true, nullable: true},
  ];
  const f = function() {
    return validator.validateArgsStrict(arguments, descriptors);
  };
  const marker = {};
  const result = f(marker, 3);
  assert.equal(result.a, marker);
  assert.equal(result.b, 3);
  assert.equal(result.cb, undefined);
  assert.throws(() => f(marker, 'x'), {name: 'TypeMismatchError', message: /"b"/});
  assert.throws(() => validator.validateArgsStrict([1], [{name: 'x', type: 'NOPE'}]), TypeError);
});

// An `extension` object as the host gives a page, scripted by the test.
function fakeExtension(answer) {
  const ext = {
    sent: [],
    listener: null,
    sendSyncMessage(text) {
      const message = JSON.parse(text);
      ext.sent.push(message);
      return answer(message);
    },
    postMessage() {},
    setMessageListener(fn) {
      ext.listener = fn;
    },
  };
  return ext;
}

test('NativeManager.callSync sends {cmd, args} and parses the reply', () => {
  const ext = fakeExtension(() => JSON.stringify({status: 'success', result: 42}));
  const native = new NativeManager(ext);
  const reply = native.callSync('X_do', {a: 1});
  assert.deepEqual(ext.sent, [{cmd: 'X_do', args: {a: 1}}]);
  assert.equal(native.isFailure(reply), false);
  assert.equal(native.getResultObject(reply), 42);

  const bad = new NativeManager(fakeExtension(() => undefined));
  assert.throws(() => bad.callSync('X', {}), {name: 'UnknownError'});
  const garbled = new NativeManager(fakeExtension(() => '{oops'));
  assert.throws(() => garbled.callSync('X', {}), {name: 'UnknownError', message: /malformed/});
});

test('NativeManager.call routes the posted reply by callbackId, once', () => {
  const ext = fakeExtension(() => '{}');
  const states = [];
  ext.keepAlive = (on) => states.push(on);
  const native = new NativeManager(ext);
  const got = [];
  const reply1 = native.call('A_run', {x: 1}, (m) => got.push(['first', m]));
  native.call('A_run', {x: 2}, (m) => got.push(['second', m]));
  assert.deepEqual(reply1, {});
  const [id1, id2] = ext.sent.map((m) => m.args.callbackId);
  assert.equal(typeof id1, 'number');
  assert.notEqual(id1, id2);
  assert.deepEqual(states, [true, true]);

  ext.listener(JSON.stringify({status: 'success', result: 'b', callbackId: id2}));
  ext.listener(JSON.stringify({status: 'success', result: 'b', callbackId: id2}));
  ext.listener(JSON.stringify({status: 'error', error: {code: -1, name: 'n', message: 'm'},
                               callbackId: id1}));
  assert.equal(got.length, 2);
  assert.equal(got[0][0], 'second');
  assert.equal(native.getResultObject(got[0][1]), 'b');
  assert.equal(got[1][0], 'first');
  assert.ok(native.isFailure(got[1][1]));
  assert.deepEqual(native.getErrorObject(got[1][1]), {code: -1, name: 'n', message: 'm'});
  // Nothing due any more: the event loop is released.
  assert.equal(states[states.length - 1], false);
});

test('NativeManager.call forgets the callback of a call refused at once', () => {
  const refusal = {status: 'error', error: {code: -1, name: 'NotPermitted', message: 'denied'}};
  const ext = fakeExtension(() => JSON.stringify(refusal));
  const states = [];
  ext.keepAlive = (on) => states.push(on);
  const native = new NativeManager(ext);
  let called = 0;
  const reply = native.call('A_run', {}, () => ++called);
  assert.deepEqual(reply, refusal);
  const id = ext.sent[0].args.callbackId;
  ext.listener(JSON.stringify({status: 'success', callbackId: id}));
  assert.equal(called, 0);
  assert.deepEqual(states, [true, false]);
});

test('NativeManager listeners route by listenerId; callIfPossible skips non-functions', () => {
  const ext = fakeExtension(() => '{}');
  const native = new NativeManager(ext);
  const got = [];
  const listener = (m) => got.push(m.watchId);
  native.addListener('SignalListener', listener);
  ext.listener(JSON.stringify({listenerId: 'SignalListener', watchId: 3}));
  ext.listener(JSON.stringify({listenerId: 'Other', watchId: 4}));
  native.removeListener('SignalListener', () => 0);  // not the registered one
  ext.listener(JSON.stringify({listenerId: 'SignalListener', watchId: 5}));
  native.removeListener('SignalListener');
  ext.listener(JSON.stringify({listenerId: 'SignalListener', watchId: 6}));
  assert.deepEqual(got, [3, 5]);

  assert.equal(native.callIfPossible(undefined, 1), undefined);
  assert.equal(native.callIfPossible(null, 1), undefined);
  assert.equal(native.callIfPossible((a, b) => a + b, 2, 3), 5);
  assert.deepEqual(native.getErrorObject({status: 'error'}),
                   {code: 0, name: 'UnknownError', message: 'The native side gave no error object'});
});
