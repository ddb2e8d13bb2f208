// The API's surface as the script text defines it (the classes on
// kelmiro.qor, their public methods, the manager's own methods) against the
// two hand-kept descriptions of it: the TypeScript declarations and the
// Promise layer's tables. A class or method added on one side only fails here.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const { host } = require('./page_support');

const REPO = path.resolve(__dirname, '..', '..');
const DTS = path.join(REPO, 'types', 'kelmiro-qor.d.ts');
const QorAsync = require(path.join(REPO, 'sdk', 'qor-async.js'));

// Public names: methods whose name begins with "_" are the script's own.
function isPublic(name) {
  return name !== 'constructor' && !name.startsWith('_');
}

// The public methods an object of `Class` has, inherited ones included.
function methodsOf(Class) {
  const names = new Set();
  for (let proto = Class.prototype; proto && Object.getPrototypeOf(proto); proto = Object.getPrototypeOf(proto)) {
    for (const name of Object.getOwnPropertyNames(proto)) {
      if (isPublic(name) && typeof proto[name] === 'function') names.add(name);
    }
  }
  return names;
}

// {manager: Set of method names, classes: Map name -> {methods, async}} of the
// script's own API object. A method is asynchronous when it takes a success
// callback, as every callback method of the script names it.
function scriptSurface() {
  const page = host.loadExtension(process.env.QOR_LIBRARY_PATH).openPage({console: {log() {}, warn() {}, error() {}}});
  try {
    const api = page.api;
    const manager = new Set();
    const classes = new Map();
    const names = new Set([...Object.getOwnPropertyNames(api), ...Object.getOwnPropertyNames(Object.getPrototypeOf(api))]);
    for (const name of names) {
      if (!isPublic(name)) continue;
      const value = api[name];
      assert.equal(typeof value, 'function', `kelmiro.qor.${name}`);
      if (/^[A-Z]/.test(name)) {
        const methods = methodsOf(value);
        const async = new Set([...methods].filter((m) => /^function\s*\([^)]*\bsuccessCallback\b/.test(String(value.prototype[m]))));
        classes.set(name, {methods, async});
      } else {
        manager.add(name);
      }
    }
    return {manager, classes};
  } finally {
    page.close();
  }
}

// The same read from the declarations: each `class X` block of the namespace
// (two-space indent, members at four) and the QORManager interface, whose
// `readonly X: typeof X` members are the exported classes. A method is
// asynchronous when it declares a success callback.
function declaredSurface() {
  const lines = fs.readFileSync(DTS, 'utf8').split('\n');
  const classes = new Map();
  let exported = null;
  const manager = new Set();
  let current = null;
  let pending = null;  // a member whose parameter list goes on over more lines
  for (const line of lines) {
    let m;
    if ((m = /^  class (\w+)\b.*\{$/.exec(line))) {
      current = {methods: new Set(), async: new Set()};
      classes.set(m[1], current);
      continue;
    }
    if (/^  interface QORManager \{$/.test(line)) {
      current = 'manager';
      exported = new Set();
      continue;
    }
    if (/^  \}$/.test(line)) {
      current = null;
      pending = null;
      continue;
    }
    if (current === null) continue;
    if (current === 'manager') {
      if ((m = /^    readonly (\w+): typeof (\w+);$/.exec(line))) {
        assert.equal(m[1], m[2], line);
        exported.add(m[1]);
      } else if ((m = /^    (\w+)\(/.exec(line))) {
        manager.add(m[1]);
      }
      continue;
    }
    if ((m = /^    (\w+)(?:<[^(]*>)?\(/.exec(line))) {
      if (m[1] === 'constructor') {
        pending = null;
        continue;
      }
      current.methods.add(m[1]);
      pending = m[1];
    }
    if (pending !== null && /\bsuccessCallback\??:/.test(line)) current.async.add(pending);
    if (/;\s*$/.test(line) || /^    \/\*\*/.test(line)) pending = null;
  }
  assert.ok(exported, 'the declarations have the QORManager interface');
  return {manager, classes, exported};
}

// Name -> sorted methods and callback methods, for one comparison that shows
// every difference at once.
function table(classes) {
  const out = {};
  for (const [name, {methods, async}] of classes) {
    out[name] = {methods: [...methods].sort(), withCallbacks: [...async].sort()};
  }
  return out;
}

test('every class and method of the script is declared, and nothing more', () => {
  const script = scriptSurface();
  const declared = declaredSurface();
  assert.ok(script.classes.size > 0);
  assert.deepEqual([...declared.exported].sort(), [...script.classes.keys()].sort(),
                   'classes on kelmiro.qor (QORManager interface)');
  assert.deepEqual([...declared.manager].sort(), [...script.manager].sort(), 'methods of kelmiro.qor');
  assert.deepEqual(table(declared.classes), table(script.classes), 'declared classes and their methods');
});

test('the Promise layer knows every class and every callback method', () => {
  const script = scriptSurface();
  const page = host.loadExtension(process.env.QOR_LIBRARY_PATH).openPage({console: {log() {}, warn() {}, error() {}}});
  let wrapped;
  try {
    wrapped = QorAsync.wrap(page.api);
  } finally {
    page.close();
  }
  for (const name of script.classes.keys()) {
    assert.equal(typeof wrapped[name], 'function', `QorAsync.wrap(kelmiro.qor).${name}`);
  }
  const tabled = new Map(Object.entries(QorAsync.asyncMethods));
  const withCallbacks = [...script.classes].filter(([, c]) => c.async.size > 0).map(([name]) => name);
  assert.deepEqual([...tabled.keys()].sort(), withCallbacks.sort(), 'classes with callback methods');
  for (const [name, table] of tabled) {
    assert.deepEqual(Object.keys(table).sort(), [...script.classes.get(name).async].sort(), `callback methods of ${name}`);
  }
});
