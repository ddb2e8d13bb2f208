// sdk/qor-async.js in chromium against qor-emulator: an app that loads the
// SDK as a classic script (and its ES module form) runs the same checks as
// under qor-run, driving the simulated television over the emulator's
// controls (direct calls with the library in the page, /__qor__/sim/
// requests with --native).
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');

const { startEmulator, REPO } = require('../browser/emulator_process');
const { unavailable, launch } = require('../browser/chromium');

const PAGE = `<!doctype html>
<html><head><meta charset="utf-8"><title>sdk checks</title>
<script src="qor-async.js"></script>
<script src="sdk_checks.js"></script>
<script type="module">
  import {QorAsync, enums} from './qor-async.mjs';
  document.documentElement.dataset.module = String(QorAsync === window.QorAsync && enums.ESignal[60]);
</script>
</head><body>
<script>
  function request(method, path, body) {
    // The library in the emulator page: its controls are direct calls (a
    // synchronous request would wait on this very page to answer it).
    var emulator = window.parent.__qorEmulator;
    if (emulator) {
      var answer = emulator.request('sim', method, path, body === undefined ? '' : JSON.stringify(body));
      if (answer.status !== 200) throw new Error(path + ': ' + answer.status + ' ' + answer.error);
      return answer.value;
    }
    var xhr = new XMLHttpRequest();
    xhr.open(method, '/__qor__/sim/' + path, false);
    xhr.send(body === undefined ? null : JSON.stringify(body));
    if (xhr.status !== 200) throw new Error(path + ': ' + xhr.status + ' ' + xhr.responseText);
    return xhr.responseText ? JSON.parse(xhr.responseText) : {};
  }
  var tv = {
    injectFault: function (fn, code) { request('POST', 'fault', {function: fn, code: code, skip: 0, times: 1}); },
    clearFaults: function () { request('POST', 'clear-faults'); },
    state: function () { return request('GET', 'state').state; },
    emitSignal: function (signal) {
      return request('POST', 'signal', {signal: signal, profileType: 1, screenId: 0, payload: null}).deliveries;
    },
  };
  runSdkChecks(QorAsync, kelmiro.qor, tv).then(function (results) {
    document.body.dataset.results = JSON.stringify(results);
  });
</script>
</body></html>
`;

test('the Promise layer in chromium against the emulator', { skip: unavailable, timeout: 120000 }, async () => {
  const app = fs.mkdtempSync(path.join(os.tmpdir(), 'qor-sdk-app-'));
  fs.writeFileSync(path.join(app, 'index.html'), PAGE);
  fs.writeFileSync(path.join(app, 'manifest.json'), JSON.stringify({
    id: 'org.kelmiro.sdk-checks', privileges: ['http://tizen.org/privilege/internal/default/platform'],
  }));
  for (const f of ['qor-async.js', 'qor-async.mjs']) fs.copyFileSync(path.join(REPO, 'sdk', f), path.join(app, f));
  fs.copyFileSync(path.join(__dirname, 'sdk_checks.js'), path.join(app, 'sdk_checks.js'));
  const emulator = await startEmulator(app);
  let browser;
  try {
    browser = await launch();
    const errors = [];
    browser.page.on('pageerror', (e) => errors.push(e.message));
    await browser.page.goto(emulator.url);
    const frame = browser.page.frameLocator('#app');
    await frame.locator('body[data-results]').waitFor({ timeout: 60000, state: 'attached' });
    const results = JSON.parse(await frame.locator('body').getAttribute('data-results'));
    const failed = results.filter((x) => !x.ok).map((x) => `${x.name}: ${x.detail}`);
    assert.deepEqual(failed, []);
    assert.ok(results.length >= 50, `${results.length} checks ran`);
    assert.equal(await frame.locator('html').getAttribute('data-module'), 'SIGNAL_TUNE_SUCCESS');
    assert.deepEqual(errors, [], 'no script error in the page');
  } finally {
    if (browser) await browser.close();
    const code = await emulator.stop();
    fs.rmSync(app, { recursive: true, force: true });
    assert.equal(code, 0, `emulator exit; stderr: ${emulator.stderr()}`);
  }
});
