'use strict';
// A script call in the Node host: ServiceData.getValueOfTag('SDTAG_LCN') from
// the page's JavaScript to the value it returns (the script's validation,
// JSON.stringify of the message, the addon, the library's sync dispatch, the
// reply's JSON.parse, the call result object).
//
// Baseline, measured in the same process: JSON.stringify of the same message
// object plus JSON.parse of the same reply text, the JSON work that a script
// call across the runtime boundary cannot avoid.
//
// Both are timed in alternating rounds; each figure is the fastest round
// (other work on the machine only ever adds time). Prints a summary table and
// RESULT| lines like the native benchmarks.
//
// Environment: QOR_LIBRARY_PATH (the library) and QOR_HOST_ADDON (the host's
// addon), as tools/bench sets them; QOR_BENCH_ROUNDS, QOR_BENCH_CALLS.

const path = require('path');

const host = require(path.resolve(__dirname, '..', 'host'));

const ROUNDS = Number(process.env.QOR_BENCH_ROUNDS || 15);
const CALLS = Number(process.env.QOR_BENCH_CALLS || 20000);
const TARGET = 3;

function nanosecondsPerCall(fn, calls) {
  const start = process.hrtime.bigint();
  for (let i = 0; i < calls; ++i) fn();
  return Number(process.hrtime.bigint() - start) / calls;
}

function format(ns) {
  return ns < 1000 ? `${ns.toFixed(0)} ns` : `${(ns / 1000).toFixed(2)} us`;
}

function main() {
  const library = process.env.QOR_LIBRARY_PATH || host.DEFAULT_LIBRARY;
  const extension = host.loadExtension(library);
  host.platform.setPrivileges([host.PLATFORM_PRIVILEGE]);
  const page = extension.openPage({console: {log() {}, info() {}, warn() {}, error() {}, debug() {}}});
  const api = page.api;

  const data = new api.ServiceData();
  if (!data.setValueOfTag('SDTAG_LCN', 7).ok) throw new Error('setValueOfTag failed');
  const check = data.getValueOfTag('SDTAG_LCN');
  if (!check.ok || check.result !== 7) throw new Error(`getValueOfTag: ${JSON.stringify(check)}`);

  // The message the script sends and the reply it parses, as the library
  // sees them.
  const message = {
    cmd: 'ServiceData_serviceDataGetUShort',
    args: {serviceDataHandle: data._serviceDataHandle, tag: 42, tagKey: 'SDTAG_LCN'},
  };
  const replyText = '{"result":7,"status":"success"}';

  let sink = 0;
  const product = () => {
    sink += data.getValueOfTag('SDTAG_LCN').result;
  };
  const baseline = () => {
    sink += JSON.stringify(message).length;
    sink += JSON.parse(replyText).result;
  };

  // Warm-up: let the JIT settle on both.
  nanosecondsPerCall(product, CALLS);
  nanosecondsPerCall(baseline, CALLS * 5);

  let bestProduct = Infinity;
  let bestBaseline = Infinity;
  for (let round = 0; round < ROUNDS; ++round) {
    bestBaseline = Math.min(bestBaseline, nanosecondsPerCall(baseline, CALLS * 5));
    bestProduct = Math.min(bestProduct, nanosecondsPerCall(product, CALLS));
  }
  data.dispose();
  page.close();
  if (sink === 0) throw new Error('nothing measured');

  const ratio = bestProduct / bestBaseline;
  const row = {
    figure: 'script call ServiceData.getValueOfTag (Node host)',
    value: format(bestProduct),
    baseline: `${format(bestBaseline)} (JSON.stringify + JSON.parse)`,
    ratio: `${ratio.toFixed(2)}x`,
    target: `<= ${TARGET.toFixed(2)}x`,
    met: ratio <= TARGET ? 'met' : 'MISSED',
  };
  console.log(`\nSummary of the script call (best of ${ROUNDS} rounds of ${CALLS} calls)`);
  console.log(`${row.figure}  ${row.value}  ${row.baseline}  ${row.ratio}  ${row.target}  ${row.met}`);
  console.log(['RESULT', 'script', row.figure, row.value, row.baseline, row.ratio, row.target,
               row.met].join('|'));
}

main();
