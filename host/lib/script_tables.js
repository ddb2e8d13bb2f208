'use strict';
// The enumeration tables of the library's script text (they are private to
// it), read by evaluating the text once in a throw-away context, so that the
// tools accept and show exactly the names the API accepts. In a browser (the
// emulator page) there is no vm module; a function of its own stands in.

let vm = null;
try {
  vm = require('vm');
} catch (e) {
  vm = null;
}

const TABLE_NAMES = ['ESignal', 'EProfileType', 'ESourceState', 'EMuteMode', 'EAntennaMode', 'EServiceMode'];

function tablesOfScript(scriptText) {
  const stub = function() {};
  const context = {
    xwalk: {utils: {NativeManager: stub, validator: {Types: {}}}},
    extension: {},
    WebAPIException: stub,
    console: {log: stub, error: stub, warn: stub, info: stub, debug: stub},
  };
  const probe = '\n;({' +
      TABLE_NAMES.map((n) => `${n}: (typeof ${n} === 'undefined' ? {} : ${n})`).join(', ') + '})';
  try {
    let tables;
    if (vm) {
      tables = vm.runInNewContext('var exports;\n' + scriptText + probe, context);
    } else {
      const names = Object.keys(context);
      // eslint-disable-next-line no-new-func
      const run = new Function(...names, 'var exports;\n' + scriptText + '\nreturn ' + probe.slice(2));
      tables = run(...names.map((n) => context[n]));
    }
    return JSON.parse(JSON.stringify(tables));
  } catch (e) {
    return Object.fromEntries(TABLE_NAMES.map((n) => [n, {}]));
  }
}

// Names a number by a table (reverse look-up), or gives the number.
function nameIn(table, n) {
  for (const [k, v] of Object.entries(table || {})) {
    if (v === n) return k;
  }
  return String(n);
}

module.exports = {tablesOfScript, nameIn, TABLE_NAMES};
