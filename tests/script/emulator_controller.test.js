'use strict';
// The emulator's controller over a stand-in channel: what the log says of
// each command (as the panel reads it, and as the event stream writes it),
// what a recording keeps of it, and a refused async call's way to its
// callback.
const test = require('node:test');
const assert = require('node:assert/strict');

const { createController, PageMessage } = require('../../host/emulator/controller');

const PROBE_REPLY = '{"result":"1.2","status":"success"}';

// A controller whose channel answers each text from `replies` (by the
// command's name), and what it broadcast and posted.
function setUp(replies) {
  const broadcasts = [];
  const posted = [];
  const sent = [];
  const controller = createController({
    sim: { state: () => ({}), liveObjects: () => 0 },
    platform: { setPrivileges() {}, setSystemInfoString() {}, setSystemInfoBool() {} },
    tables: { ESignal: {}, EProfileType: {} },
    openChannel: () => ({
      sendSync(text) {
        sent.push(text);
        let cmd = null;
        try {
          cmd = JSON.parse(text).cmd;
        } catch (e) {
          cmd = null;
        }
        if (cmd === 'QORManager_getVersion') return PROBE_REPLY;
        return Object.prototype.hasOwnProperty.call(replies, cmd) ? replies[cmd] : 'no reply for the test';
      },
      close() {},
    }),
    onBroadcast: (event, value) => broadcasts.push([event, value]),
  });
  const session = controller.openSession((message) => posted.push(message), null);
  return { controller, session, broadcasts, posted, sent };
}

const LONG = 'x'.repeat(300);
const ERROR = { code: -1, message: 'Operation not permitted', name: 'QORM_ERROR_NOT_PERMITTED' };

// [what, the page's text, the library's reply, the entry's members after
// kind and session, as the panel has always been given them]
const COMMANDS = [
  ['a result', '{"cmd":"A_get","args":{"n":1}}', '{"result":"1.2","status":"success"}',
    { cmd: 'A_get', args: '{"n":1}', status: 'success', error: undefined, result: '"1.2"' }],
  ['queued', '{"cmd":"A_post","args":{"callbackId":3}}', '{}',
    { cmd: 'A_post', args: '{"callbackId":3}', status: 'queued', error: undefined, result: undefined }],
  ['a refusal', '{"cmd":"A_denied","args":{}}', JSON.stringify({ error: ERROR, status: 'error' }),
    { cmd: 'A_denied', args: '{}', status: 'error', error: ERROR, result: undefined }],
  ['a refusal that carries a result', '{"cmd":"A_both","args":{}}',
    JSON.stringify({ error: ERROR, result: 0, status: 'error' }),
    { cmd: 'A_both', args: '{}', status: 'error', error: ERROR, result: '0' }],
  ['a reply that is not JSON', '{"cmd":"A_odd","args":{}}', 'garbage',
    { cmd: 'A_odd', args: '{}', status: 'unparsed', error: null, result: undefined }],
  ['a long result, cut', '{"cmd":"A_long","args":{}}', JSON.stringify({ result: LONG, status: 'success' }),
    { cmd: 'A_long', args: '{}', status: 'success', error: undefined, result: `"${LONG.slice(0, 158)}…` }],
  ['long arguments, cut', JSON.stringify({ cmd: 'A_args', args: { pad: LONG } }), '{"result":0,"status":"success"}',
    { cmd: 'A_args', args: `{"pad":"${LONG.slice(0, 191)}…`, status: 'success', error: undefined, result: '0' }],
  ['big texts', JSON.stringify({ cmd: 'A_big', args: { pad: 'b'.repeat(5000) } }),
    JSON.stringify({ result: 'r'.repeat(5000), status: 'success' }),
    { cmd: 'A_big', args: `{"pad":"${'b'.repeat(191)}…`, status: 'success', error: undefined,
      result: `"${'r'.repeat(158)}…` }],
  ['no arguments', '{"cmd":"A_bare"}', '{"result":null,"status":"success"}',
    { cmd: 'A_bare', args: '{}', status: 'success', error: undefined, result: 'null' }],
  ['arguments that are no object', '{"cmd":"A_five","args":5}', '{"status":"success"}',
    { cmd: 'A_five', args: '{}', status: 'success', error: undefined, result: undefined }],
  ['a text that is not JSON', 'not json', 'garbage',
    { cmd: 'null', args: '{}', status: 'unparsed', error: null, result: undefined }],
];

function repliesOf(cases) {
  const replies = {};
  for (const [, text, reply] of cases) {
    let cmd = null;
    try {
      cmd = JSON.parse(text).cmd;
    } catch (e) {
      cmd = null;
    }
    replies[cmd] = reply;
  }
  return replies;
}

test('a command\'s log entry reads and writes as the panel shows it', () => {
  const { controller, session, broadcasts } = setUp(repliesOf(COMMANDS));
  for (const [what, text, reply, members] of COMMANDS) {
    broadcasts.length = 0;
    const before = Date.now();
    assert.equal(controller.runCommand(session, text, new PageMessage(text), false), reply, what);
    const logged = broadcasts.filter(([event]) => event === 'log').map(([, entry]) => entry);
    assert.equal(logged.length, 1, what);
    const entry = logged[0];
    const expected = Object.assign({ kind: 'command', session: session.id }, members);
    // As the panel in the page reads it.
    for (const [key, value] of Object.entries(expected)) assert.deepEqual(entry[key], value, `${what}: ${key}`);
    assert.ok(Number.isInteger(entry.seq) && entry.seq > 0, what);
    assert.ok(entry.time >= before && entry.time <= Date.now(), what);
    // As the event stream and a new panel's hello write it: the members in
    // their order, those without a value left out.
    const written = JSON.parse(JSON.stringify(entry));
    const keys = ['kind', 'session', 'cmd', 'args', 'status', 'error', 'result', 'seq', 'time']
      .filter((key) => (key in expected ? expected[key] !== undefined : true));
    assert.deepEqual(Object.keys(written), keys, what);
    const stamped = Object.assign({}, expected, { seq: entry.seq, time: entry.time });
    assert.deepEqual(written, JSON.parse(JSON.stringify(stamped)), what);
    const hello = JSON.parse(JSON.stringify(controller.hello()));
    assert.deepEqual(hello.log[hello.log.length - 1], written, what);
  }
});

test('the same message parsed by the server gives the same entry as the page\'s text', () => {
  const cases = COMMANDS.filter(([, text]) => text.startsWith('{'));
  const page = setUp(repliesOf(cases));
  const server = setUp(repliesOf(cases));
  for (const [what, text] of cases) {
    page.controller.runCommand(page.session, text, new PageMessage(text), false);
    server.controller.runCommand(server.session, text, JSON.parse(text), false);
    const [a, b] = [page, server].map(({ broadcasts }) => {
      const written = JSON.parse(JSON.stringify(broadcasts[broadcasts.length - 1][1]));
      delete written.session;
      delete written.time;
      return written;
    });
    assert.deepEqual(a, b, what);
  }
});

test('a recording keeps each call with a copy of its arguments and the parsed reply', () => {
  const { controller, session } = setUp(repliesOf(COMMANDS));
  const unrecorded = '{"cmd":"A_get","args":{"n":0}}';
  controller.runCommand(session, unrecorded, new PageMessage(unrecorded), false);
  controller.handle('scenario', 'POST', 'record', '');
  const server = JSON.parse(COMMANDS[0][1]);
  for (const [, text] of COMMANDS) controller.runCommand(session, text, new PageMessage(text), false);
  controller.runCommand(session, COMMANDS[0][1], server, false);
  const { events } = controller.handle('scenario', 'POST', 'stop', '');
  const calls = events.filter((e) => e.type === 'call');
  const parse = (text) => {
    try {
      return JSON.parse(text);
    } catch (e) {
      return null;
    }
  };
  const expected = [...COMMANDS, COMMANDS[0]].map(([, text, reply, members]) => {
    const message = parse(text);
    const args = message && typeof message.args === 'object' ? message.args : {};
    return { cmd: members.cmd, args, reply: parse(reply) };
  });
  assert.deepEqual(calls.map(({ cmd, args, reply }) => ({ cmd, args, reply })), expected);
  for (const e of calls) assert.ok(Number.isInteger(e.at) && e.at >= 0);
  // A copy: the server's message changed afterwards does not change it.
  server.args.n = 99;
  assert.deepEqual(calls[calls.length - 1].args, { n: 1 });
});

test('an async call refused at once sends its error to the callback, and nothing else does', async () => {
  const refusal = JSON.stringify({ error: ERROR, status: 'error' });
  const { controller, session, broadcasts, posted } = setUp({ A_refused: refusal, A_fine: '{}', A_sync: refusal });
  const cases = [
    ['refused, with a callback', '{"cmd":"A_refused","args":{"callbackId":7}}', true,
      [{ error: ERROR, status: 'error', callbackId: 7 }]],
    ['refused, without a numbered callback', '{"cmd":"A_refused","args":{"callbackId":"7"}}', true, []],
    ['taken', '{"cmd":"A_fine","args":{"callbackId":8}}', true, []],
    ['a sync call refused', '{"cmd":"A_sync","args":{"callbackId":9}}', false, []],
  ];
  for (const [what, text, sentAsync, replies] of cases) {
    broadcasts.length = 0;
    posted.length = 0;
    controller.runCommand(session, text, new PageMessage(text), sentAsync);
    assert.deepEqual(posted.map((m) => JSON.parse(m)), replies, what);
    const kinds = broadcasts.filter(([event]) => event === 'log').map(([, e]) => e.kind);
    assert.deepEqual(kinds, replies.length ? ['command', 'warning', 'reply'] : ['command'], what);
    if (replies.length) {
      const warning = broadcasts.find(([event, e]) => event === 'log' && e.kind === 'warning')[1];
      assert.equal(warning.text, 'A_refused was refused at once; its error goes to the callback');
    }
  }
});

test('a page\'s message is read as the page\'s script sends it', () => {
  const cases = [
    ['{"cmd":"A","args":{"x":[1,2]}}', 'A', { x: [1, 2] }],
    ['{"cmd":"A"}', 'A', undefined],
    ['{"cmd":"A","args":null}', 'A', null],
    ['{"cmd":"A","args":"text"}', 'A', undefined],
    ['{"cmd":42,"args":{}}', '42', {}],
    ['{"args":{}}', 'undefined', {}],
    ['[1]', 'undefined', undefined],
    ['not json', 'null', undefined],
  ];
  for (const [text, cmd, args] of cases) {
    const message = new PageMessage(text);
    assert.equal(message.cmd, cmd, text);
    assert.deepEqual(message.args, args, text);
    // Read again: the same arguments, not a new parse.
    assert.equal(message.args, message.args, text);
  }
});
