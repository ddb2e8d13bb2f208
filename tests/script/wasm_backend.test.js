'use strict';
// The bindings over the WebAssembly module, at the texts' edges: a sync
// call's request and reply cross the module's memory as UTF-8, short or
// long, ASCII or not, and a call made while another is still inside the
// module gets its own answer.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');

const { findWasm } = require('../../host/lib/build_folder');
const { createBackend } = require('../../host/lib/wasm_backend');

const WASM = findWasm();
const noWasm = !fs.existsSync(WASM) && `no WebAssembly module at ${WASM} (tools/wasm makes one)`;
const PRIVILEGE_ENV = 'QOR_APP_PRIVILEGES';

let backend = null;
let instance = 0;

function open() {
  if (backend) return;
  // The privilege is read from the environment when the module starts.
  const saved = process.env[PRIVILEGE_ENV];
  process.env[PRIVILEGE_ENV] = 'http://tizen.org/privilege/internal/default/platform';
  try {
    backend = createBackend(WASM);
  } finally {
    if (saved === undefined) delete process.env[PRIVILEGE_ENV];
    else process.env[PRIVILEGE_ENV] = saved;
  }
  backend.platform.setPrivileges(backend.platformPrivilege);
  instance = backend.createInstance(backend.loadLibrary('').id, () => {});
}

// The library names an unknown command in its refusal: the name goes in
// and comes back through the module's memory.
function unknownCommand(name) {
  const reply = backend.sendSyncMessage(instance, JSON.stringify({ cmd: name, args: {} }));
  assert.equal(typeof reply, 'string');
  const parsed = JSON.parse(reply);
  assert.equal(parsed.status, 'error');
  return parsed.error.message;
}

test('sync calls carry their texts whole, whatever their length and characters', { skip: noWasm }, () => {
  open();
  const names = [
    ['short ASCII', 'Nope'],
    ['non-ASCII in two, three and four bytes', 'Nöpe – 📺'],
    ['a reply past the byte-wise read', 'N'.repeat(400)],
    ['non-ASCII past the byte-wise read', 'é'.repeat(300)],
    ['a request that grows the kept buffer', 'G'.repeat(3000)],
    ['a request longer than the kept buffer', 'L'.repeat(20000)],
    ['non-ASCII longer than the kept buffer', '📺'.repeat(3000)],
    ['short again after a long one', 'Back'],
  ];
  for (const [what, name] of names) assert.equal(unknownCommand(name), `Unknown command: ${name}`, what);
});

test('a sync call made from inside another gets its own answer, and so does the outer one', { skip: noWasm }, () => {
  open();
  const m = backend.module;
  const onLog = m.onLog;
  const inner = [];
  backend.platform.setLogSink(() => {});
  const lineSink = m.onLog;
  // The library logs while it answers: its log lines reach this hook while
  // the outer call is inside the module.
  m.onLog = (...line) => {
    if (inner.length === 0) inner.push(unknownCommand('Inner'.repeat(30)));
    lineSink(...line);
  };
  try {
    const outer = backend.sendSyncMessage(instance, JSON.stringify({ cmd: 'QORManager_getVersion', args: { n: 1 } }));
    assert.equal(JSON.parse(outer).status, 'success');
    assert.match(JSON.parse(outer).result, /^\d+\.\d+$/);
    assert.deepEqual(inner, [`Unknown command: ${'Inner'.repeat(30)}`]);
  } finally {
    backend.platform.setLogSink(null);
    m.onLog = onLog;
  }
});

test('the log sink gets every line, in order, in a later turn', { skip: noWasm }, async () => {
  open();
  const lines = [];
  backend.platform.setLogSink((priority, tag, text) => lines.push([priority, tag, text]));
  try {
    unknownCommand('First');
    unknownCommand('Second');
    assert.deepEqual(lines, [], 'nothing during the call');
    await new Promise((resolve) => setImmediate(resolve));
    const named = lines.filter(([, , text]) => /Unknown command: (First|Second)/.test(text));
    assert.deepEqual(named.map(([, , text]) => /(First|Second)/.exec(text)[1]), ['First', 'Second']);
    for (const [priority, tag] of lines) {
      assert.ok(Number.isInteger(priority), `priority ${priority}`);
      assert.equal(typeof tag, 'string');
    }
  } finally {
    backend.platform.setLogSink(null);
  }
});
