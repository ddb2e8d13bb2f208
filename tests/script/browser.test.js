// The zapper in a real browser: Debian's chromium, driven by playwright-core,
// against qor-emulator serving examples/zapper. Lists the channels, zaps,
// sees the tune events in the app and the new service in the panel, drives
// the simulated TV from the panel, and leaves a screenshot in the build
// folder.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const zlib = require('zlib');

const { startEmulator, REPO } = require('../browser/emulator_process');
const { request } = require('../browser/http_client');

const { unavailable, launch } = require('../browser/chromium');
const webFiles = require('../../host/emulator/web_files');

const PRIVILEGE = 'http://tizen.org/privilege/internal/default/platform';

// Screenshots go beside the build's outputs (the library's folder's parent).
function screenshotPath(name) {
  const lib = process.env.QOR_LIBRARY_PATH;
  const dir = lib ? path.join(path.dirname(lib), '..', 'screenshots') : path.join(os.tmpdir(), 'qor-screenshots');
  fs.mkdirSync(dir, { recursive: true });
  return path.join(dir, name);
}

// The emulator serving appDir, and a headless chromium on it; fn gets the
// page and the list of script errors seen. Everything is stopped afterwards,
// and the emulator must end cleanly.
async function withChromium(appDir, viewport, fn) {
  const emulator = await startEmulator(appDir);
  let browser;
  try {
    browser = await launch(viewport, { acceptDownloads: true });
    const page = browser.page;
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    page.consoleLines = [];
    page.on('console', (m) => page.consoleLines.push(m.text()));
    browser.context.on('weberror', (e) => errors.push(e.error().message));
    await fn(page, errors, emulator);
  } finally {
    if (browser) await browser.close();
    const code = await emulator.stop();
    assert.equal(code, 0, `emulator exit; stderr: ${emulator.stderr()}`);
  }
}

test('zapper in chromium against the emulator', { skip: unavailable, timeout: 120000 }, async (t) => {
  await withChromium(path.join(REPO, 'examples', 'zapper'), { width: 1720, height: 1000 }, async (page, errors, emulator) => {

    await page.goto(emulator.url);
    const appFrame = page.frameLocator('#app');
    await appFrame.locator('body[data-ready="true"]').waitFor({ timeout: 20000 });
    // The server says what to run: the static copy's app picker stays hidden.
    assert.equal(await page.locator('#open-app').isVisible(), false);

    // The list: numbers and names, some of them beyond ASCII.
    const items = appFrame.locator('#channels li');
    const count = await items.count();
    assert.ok(count >= 3, `expected a channel list, got ${count} entries`);
    const names = await appFrame.locator('#channels li .name').allTextContents();
    const numbers = await appFrame.locator('#channels li .num').allTextContents();
    assert.ok(names.every((n) => n.length > 0), `every channel has a name: ${names}`);
    assert.ok(numbers.every((n) => /^\d+(-\d+)?$/.test(n)), `every channel has a number: ${numbers}`);
    assert.ok(names.some((n) => /[^\x00-\x7f]/.test(n)), `a non-ASCII name is listed: ${names}`);
    // A television fresh from the simulator has tuned nothing yet; a first
    // zap up starts at the top of the list.
    const marked = await appFrame.locator('#channels li.current').count();
    const before = marked ? Number(await appFrame.locator('#channels li.current').getAttribute('data-index')) : -1;

    // Zap up: the next channel becomes current, the tune events are shown.
    await appFrame.locator('#btn-up').click();
    const expected = (before + 1) % count;
    await appFrame.locator(`#channels li.current[data-index="${expected}"]`).waitFor({ timeout: 10000 });
    await appFrame.locator('#events li.signal', { hasText: 'SIGNAL_TUNE_SUCCESS' }).first().waitFor();
    const serviceId = await appFrame.locator('#channels li.current').getAttribute('data-service-id');
    assert.equal((await appFrame.locator('#now-name').textContent()), names[expected]);

    // The panel shows the television's new service and the commands.
    const current = page.locator('.pipeline[data-pipeline="1/0"] [data-field="current-service"]');
    await current.filter({ hasText: serviceId }).waitFor({ timeout: 10000 });
    await page.locator('#log li', { hasText: 'ServiceNavigation_setNextService' }).first().waitFor();
    await page.locator('#log li.signal', { hasText: 'SIGNAL_TUNE_SUCCESS' }).first().waitFor();
    // The API script's debug lines stay out of the page's console without
    // --verbose, though the zapper's signal callbacks ran.
    assert.deepEqual(page.consoleLines.filter((l) => /^\[(addListener|onListenerCalled|test_api\.js)\]/.test(l)), []);
    // The panel counts the TV-service objects the zapper holds.
    await page.locator('#objects [data-family="IServiceNavigation"].live').waitFor({ timeout: 10000 });
    assert.match(await page.locator('#objects-total').textContent(), /^[1-9]\d* in all$/);

    // Mute from the app: the panel sees it.
    await appFrame.locator('#btn-audio').click();
    await appFrame.locator('#audio.on').waitFor();
    await page.locator('.pipeline[data-pipeline="1/0"] [data-field="audio-mute"]', { hasText: 'NORMAL' }).waitFor();

    // The panel changes the source state; the app reads it.
    await page.selectOption('#source-state', 'SOURCE_STATE_NO_SIGNAL');
    await page.locator('#source-form button[type="submit"]').click();
    await page.locator('#control-status', { hasText: 'state: done' }).waitFor();
    await appFrame.locator('#btn-source').click();
    await appFrame.locator('#source', { hasText: 'NO_SIGNAL' }).waitFor();

    // The panel sets a TV mode no table names; the television takes it.
    await page.fill('#tv-antenna', '3');
    await page.fill('#tv-service-mode', '53');
    await page.locator('#tv-form button[type="submit"]').click();
    await page.locator('#tvmode', { hasText: 'TV mode: 3 / 53' }).waitFor();

    // A signal emitted from the panel reaches the app's callback.
    const seen = await appFrame.locator('#events li.signal', { hasText: 'SIGNAL_TUNER_LOCK_FAIL' }).count();
    await page.selectOption('#signal-name', 'SIGNAL_TUNER_LOCK_FAIL');
    await page.locator('#signal-form button[type="submit"]').click();
    await page.locator('#control-status', { hasText: 'delivered to 1 callback' }).waitFor();
    await appFrame.locator('#events li.signal', { hasText: 'SIGNAL_TUNER_LOCK_FAIL' }).nth(seen).waitFor();

    // An injected fault makes the next zap fail visibly, and the app stays.
    await page.fill('#fault-function', 'QORM_IServiceNavigation_SetNextService');
    await page.locator('#fault-form button[type="submit"]').click();
    await page.locator('#control-status', { hasText: 'fault: done' }).waitFor();
    await appFrame.locator('#btn-up').click();
    await appFrame.locator('#events li.error', { hasText: 'zap up failed' }).waitFor();
    assert.equal(await appFrame.locator('#channels li.current').getAttribute('data-index'), String(expected));

    const shot = screenshotPath('zapper-emulator.png');
    await page.screenshot({ path: shot });
    t.diagnostic(`screenshot: ${shot}`);
    assert.ok(fs.statSync(shot).size > 10000);
    assert.deepEqual(errors, [], 'no script error in the page');
  });
});

// The app's ready moment by the page's own clock: in every app frame an
// observer notes when the zapper marks its body ready and says so on the
// console (epoch ms), so that nothing of the test polls in the page while it
// starts, and the browser's round trips to the test are not counted.
function noteReadyMoments(context) {
  return context.addInitScript(() => {
    if (window.parent === window) return;
    let said = false;
    new MutationObserver(() => {
      if (said || !document.body || document.body.dataset.ready !== 'true') return;
      said = true;
      console.debug(`qor-ready ${performance.timeOrigin + performance.now()}`);
    }).observe(document, { attributes: true, subtree: true });
  });
}

function readyMoment(page) {
  return page.waitForEvent('console', { predicate: (m) => m.text().startsWith('qor-ready '), timeout: 20000 })
    .then((m) => Number(m.text().split(' ')[1]));
}

// Milliseconds from opening the emulator page (its navigation's start) to
// the zapper's ready mark.
async function timeToReady(page, url) {
  const ready = readyMoment(page);
  await page.goto(url, { waitUntil: 'commit' });
  const at = await ready;
  return Math.round(at - (await page.evaluate(() => performance.timeOrigin)));
}

// Milliseconds from a changed file of the app to its page ready again.
async function timeToReload(page, appDir) {
  const file = path.join(appDir, 'index.html');
  const html = fs.readFileSync(file, 'utf8');
  const ready = readyMoment(page);
  const started = Date.now();
  fs.writeFileSync(file, html.replace('<h1>Zapper</h1>', '<h1 id="edited">Zapper (edited)</h1>'));
  const at = await ready;
  await page.frameLocator('#app').locator('#edited').waitFor({ timeout: 15000 });
  return Math.round(at - started);
}

// What the browser alone takes for the same page: a page with nothing but a
// frame, in it the zapper's page and style with its scripts left out (its
// body marked ready at the end), served as plain files.
async function floorServer() {
  const zapper = path.join(REPO, 'examples', 'zapper');
  const files = {
    '/': ['text/html', '<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>' +
      '<iframe id="app" src="app/index.html" style="width:1280px;height:720px;border:0"></iframe></body></html>'],
    '/app/index.html': ['text/html', fs.readFileSync(path.join(zapper, 'index.html'), 'utf8')
      .replace(/<script src="[^"]*"><\/script>\s*/g, '')
      .replace('</body>', '<script>document.body.dataset.ready = "true";</script></body>')],
    '/app/style.css': ['text/css', fs.readFileSync(path.join(zapper, 'style.css'), 'utf8')],
  };
  const server = http.createServer((req, res) => {
    const file = files[new URL(req.url, 'http://x').pathname];
    res.writeHead(file ? 200 : 404, { 'Content-Type': file ? `${file[0]}; charset=utf-8` : 'text/plain',
      'Cache-Control': 'no-store' });
    res.end(file ? file[1] : 'not found');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((done) => server.close(done)) };
}

// In the app's frame: 200 sync calls each timed on its own (the median is
// the call's cost, the mean also carries the machine's hiccups), as many
// empty sync requests, and 200 async calls; the requests they made. The
// browser's clock is coarse (0.1 ms) for a call that costs microseconds, so
// sync calls are also timed in batches of `batch`: the median of 11.
async function callTimings(batch) {
  performance.clearResourceTimings();
  performance.setResourceTimingBufferSize(10000);
  const sends = (type) => performance.getEntriesByType('resource')
    .filter((e) => e.name.includes('/__qor__/send') && e.initiatorType === type).length;
  const n = 200;
  const perCall = (fn) => {
    const times = [];
    for (let i = 0; i < n; i++) {
      const start = performance.now();
      fn();
      times.push(performance.now() - start);
    }
    times.sort((a, b) => a - b);
    return { median: (times[n / 2 - 1] + times[n / 2]) / 2, mean: times.reduce((a, b) => a + b, 0) / n };
  };
  // Warm: the first calls compile the code paths.
  for (let i = 0; i < 20; i++) kelmiro.qor.getVersion();
  const sync = perCall(() => kelmiro.qor.getVersion());
  const perBatch = [];
  for (let r = 0; r < 11; r++) {
    const start = performance.now();
    for (let i = 0; i < batch; i++) kelmiro.qor.getVersion();
    perBatch.push((performance.now() - start) / batch);
  }
  sync.batched = perBatch.sort((a, b) => a - b)[5];
  // The floor of the server's way: the browser's own cost of a synchronous
  // request that does nothing, in the same run.
  const floor = perCall(() => {
    const xhr = new XMLHttpRequest();
    xhr.open('GET', '/__qor__/web/emulator/page_runtime.js', false);
    xhr.send();
  });
  const xhrBefore = sends('xmlhttprequest');
  const fetchBefore = sends('fetch');
  const source = new kelmiro.qor.SourceControl({ profileType: 'PROFILE_TYPE_MAIN', screenId: 0 });
  const xhrAfterCreate = sends('xmlhttprequest');
  const replies = [];
  const t0 = performance.now();
  await new Promise((resolve, reject) => {
    for (let i = 0; i < n; i++) {
      source.getSourceState((s) => {
        replies.push(s);
        if (replies.length === n) resolve();
      }, reject);
    }
  });
  const asyncMs = (performance.now() - t0) / n;
  await new Promise((r) => setTimeout(r, 200)); // resource entries are added after the response
  return { sync, floor, asyncMs, replies: replies.length, xhr: sends('xmlhttprequest') - xhrAfterCreate,
    createXhr: xhrAfterCreate - xhrBefore, fetches: sends('fetch') - fetchBefore };
}

// The figures of one run, side by side (printed, not asserted: timings
// depend on the machine).
function printFigures(t, f) {
  const wasm = path.join(webFiles.wasmDir(), 'qor.wasm');
  const bytes = fs.readFileSync(wasm);
  const gzip = zlib.gzipSync(bytes, { level: 9 }).length;
  const ms = (x) => x.toFixed(3).padStart(9);
  const us = (x) => (x * 1000).toFixed(1);
  const rows = [
    ['', 'in the page', '--native', 'qor-run'],
    ['zapper ready (ms)', String(f.inPageAgain), String(f.nativeReady), String(f.headlessReady)],
    ['  (first open in the browser)', String(f.inPageReady), '', ''],
    ['  (the browser alone: the page in a frame)', String(f.floorReady), '', ''],
    ['sync call, batched (µs)', us(f.timing.sync.batched), us(f.nativeTiming.sync.batched), ''],
    ['sync call median (ms)', ms(f.timing.sync.median), ms(f.nativeTiming.sync.median), ''],
    ['sync call mean (ms)', ms(f.timing.sync.mean), ms(f.nativeTiming.sync.mean), ''],
    ['empty sync request median (ms)', ms(f.timing.floor.median), ms(f.nativeTiming.floor.median), ''],
    ['async call, each (ms)', ms(f.timing.asyncMs), ms(f.nativeTiming.asyncMs), ''],
    ['hot reload to ready (ms)', String(f.reload), String(f.nativeReload), ''],
    ['module qor.wasm (bytes)', `${bytes.length} raw`, `${gzip} gzip -9`, ''],
  ];
  const widths = rows[0].map((_, i) => Math.max(...rows.map((r) => r[i].length)));
  for (const r of rows) t.diagnostic(r.map((c, i) => c.padStart(widths[i])).join('  '));
}

// A copy of the zapper, so that the test can change its files.
function copyOfZapper() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qor-zapper-'));
  fs.cpSync(path.join(REPO, 'examples', 'zapper'), dir, { recursive: true });
  return dir;
}

const SMALL_LINEUP = {
  services: [
    { serviceId: '7001', antennaMode: 0, serviceMode: 1,
      tags: { SDTAG_SERVICE_NAME: 'Nordlicht', SDTAG_CHANNEL_NUMBER: 1, SDTAG_LCN: 1, SDTAG_SERVICE_TYPE: 1,
        SDTAG_DIGITAL: true, SDTAG_IMCL_ORDER: 1 } },
    { serviceId: '7002', antennaMode: 0, serviceMode: 1,
      tags: { SDTAG_SERVICE_NAME: 'Südwind', SDTAG_CHANNEL_NUMBER: 2, SDTAG_LCN: 2, SDTAG_SERVICE_TYPE: 1,
        SDTAG_DIGITAL: true, SDTAG_IMCL_ORDER: 2 } },
    { serviceId: '7003', antennaMode: 0, serviceMode: 1,
      tags: { SDTAG_SERVICE_NAME: 'Ostsee', SDTAG_CHANNEL_NUMBER: 3, SDTAG_LCN: 3, SDTAG_SERVICE_TYPE: 1,
        SDTAG_DIGITAL: true, SDTAG_IMCL_ORDER: 3 } },
  ],
};

test('emulator tools in chromium: remote, line-up, scenario, hot reload', { skip: unavailable, timeout: 240000 },
  async (t) => {
    const appDir = copyOfZapper();
    let figures;
    try {
      await withChromium(appDir, { width: 1720, height: 1100 }, async (page, errors, emulator) => {
      await noteReadyMoments(page.context());
      const app = page.frameLocator('#app');
      const appFrame = () => page.frame({ url: /\/app\// });
      const ready = () => app.locator('body[data-ready="true"]').waitFor({ timeout: 20000 });
      const currentIndex = async () => Number(await app.locator('#channels li.current').getAttribute('data-index'));

      // The app's start in the page: no call of it goes over the network.
      const callRequests = [];
      const countCalls = (request) => {
        if (/\/__qor__\/(send|sync|session|events)\b/.test(request.url())) callRequests.push(request.url());
      };
      page.on('request', countCalls);
      const inPageReady = await timeToReady(page, emulator.url);
      // The same app logic under qor-run, for comparison (both figures from
      // one run on one machine).
      // (Outside the app's folder: a file there would reload the page.)
      const readyDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qor-ready-'));
      fs.writeFileSync(path.join(readyDir, 'ready.js'), `var t0 = Date.now();
        var zapper = Zapper.createZapper(kelmiro.qor, {settleMs: 10});
        zapper.start().then(function () { console.log('ready ' + (Date.now() - t0)); zapper.stop(); });`);
      const headless = spawnSync(process.execPath, [path.join(REPO, 'host', 'bin', 'qor-run'),
        path.join(appDir, 'zapper.js'), path.join(readyDir, 'ready.js'), '--privilege', PRIVILEGE],
      { encoding: 'utf8', env: Object.assign({}, process.env, { QOR_LOG_LEVEL: 'silent' }) });
      assert.equal(headless.status, 0, headless.stderr);
      fs.rmSync(readyDir, { recursive: true, force: true });

      // Sync calls are direct calls into the module; async calls and their
      // replies never leave the page either.
      const timing = await appFrame().evaluate(callTimings, 2000);
      page.off('request', countCalls);
      assert.deepEqual(callRequests, [], 'no call of the app goes over the network');
      assert.equal(timing.replies, 200);
      assert.equal(timing.createXhr, 0, 'a constructor is a direct call');
      assert.equal(timing.xhr + timing.fetches, 0, 'async calls make no request');

      // The same, with the library in the server (--native), as a developer
      // debugging the library runs it: a sync call is one blocking request.
      const nativeDir = copyOfZapper();
      const native = await startEmulator(nativeDir, ['--native']);
      let nativeTiming;
      let nativeReady;
      let nativeReload;
      let inPageAgain;
      let floorReady;
      const other = await page.context().newPage();
      const floor = await floorServer();
      try {
        nativeReady = await timeToReady(other, native.url);
        nativeTiming = await other.frame({ url: /\/app\// }).evaluate(callTimings, 20);
        nativeReload = await timeToReload(other, nativeDir);
        // The page again, now in a page of its own in the same warm browser
        // as the --native figure (the first open above also started the
        // browser's process for the site); once to warm this tab, then five
        // times, taking turns with the browser's own time for the app's page
        // in a frame: the medians.
        const again = [];
        const floors = [];
        for (const url of [emulator.url, floor.url]) {
          await other.goto('about:blank');
          await timeToReady(other, url);
        }
        for (let i = 0; i < 5; i++) {
          await other.goto('about:blank');
          again.push(await timeToReady(other, emulator.url));
          await other.goto('about:blank');
          floors.push(await timeToReady(other, floor.url));
        }
        const median = (xs) => [...xs].sort((a, b) => a - b)[2];
        inPageAgain = median(again);
        floorReady = median(floors);
        t.diagnostic(`in the page, opened again (ms): ${again.join(', ')}; the browser alone: ${floors.join(', ')}`);
      } finally {
        await other.close();
        await floor.close();
        assert.equal(await native.stop(), 0, native.stderr());
        fs.rmSync(nativeDir, { recursive: true, force: true });
      }
      assert.equal(nativeTiming.replies, 200);
      assert.equal(nativeTiming.createXhr, 1, 'a constructor is a sync call');
      assert.equal(nativeTiming.xhr, 0, 'async calls make no blocking request');
      assert.ok(nativeTiming.fetches >= 1 && nativeTiming.fetches < 200,
        `async calls are batched: ${nativeTiming.fetches} requests`);
      // A sync call costs what the browser's own empty sync request costs,
      // plus the library's small share (the margin is for a loaded machine).
      assert.ok(nativeTiming.sync.median <= 2 * nativeTiming.floor.median + 2,
        `sync call median ${nativeTiming.sync.median} ms against an empty request's ${nativeTiming.floor.median} ms`);
      figures = { inPageReady, inPageAgain, floorReady, nativeReady, headlessReady: Number(/ready (\d+)/.exec(headless.stdout)[1]), timing,
        nativeTiming, nativeReload };

      // The remote: a button and a keyboard shortcut reach the app as TV keys.
      const before = (await app.locator('#channels li.current').count()) ? await currentIndex() : -1;
      const count = await app.locator('#channels li').count();
      await page.locator('#remote button[data-key="ChannelUp"]').click();
      await app.locator(`#channels li.current[data-index="${(before + 1) % count}"]`).waitFor({ timeout: 10000 });
      await page.locator('#log li.key', { hasText: 'ChannelUp (427)' }).first().waitFor();
      await page.locator('#panel h2').first().click(); // focus on the panel, not an input
      await page.keyboard.press('PageDown');
      await app.locator(`#channels li.current[data-index="${before < 0 ? count - 1 : before % count}"]`)
        .waitFor({ timeout: 10000 });

      // A failed async call without an error callback is flagged in the log.
      await page.fill('#fault-function', 'QORM_ISourceControl_GetSourceState');
      await page.locator('#fault-form button[type="submit"]').click();
      await page.locator('#control-status', { hasText: 'fault: done' }).waitFor();
      await appFrame().evaluate(() => {
        new kelmiro.qor.SourceControl({ profileType: 'PROFILE_TYPE_MAIN', screenId: 0 }).getSourceState(() => {});
      });
      await page.locator('#log li.warning', { hasText: 'no error callback' }).first().waitFor();

      // Record a short session; the recording has the key, the calls and the
      // signal with their times.
      await page.locator('#rec-start').click();
      await page.locator('#rec-status', { hasText: 'recording' }).waitFor();
      await page.locator('#remote button[data-key="ChannelUp"]').click();
      await app.locator('#events li.signal', { hasText: 'SIGNAL_TUNE_SUCCESS' }).first().waitFor();
      await page.selectOption('#signal-name', 'SIGNAL_TUNER_LOCK_FAIL');
      await page.locator('#signal-form button[type="submit"]').click();
      await page.locator('#control-status', { hasText: 'delivered to 1 callback' }).waitFor();
      const download = page.waitForEvent('download');
      await page.locator('#rec-stop').click();
      const saved = JSON.parse(fs.readFileSync(await (await download).path(), 'utf8'));
      const types = saved.events.map((e) => e.type);
      for (const type of ['key', 'call', 'reply', 'signal', 'delivery']) assert.ok(types.includes(type), `${type} in ${types}`);
      assert.ok(saved.events.every((e, i) => i === 0 || e.at >= saved.events[i - 1].at), 'times in order');
      assert.equal(saved.events.find((e) => e.type === 'signal').signal, 'SIGNAL_TUNER_LOCK_FAIL');

      // A new line-up from the panel: the app lists it once reloaded.
      await page.fill('#lineup', JSON.stringify(SMALL_LINEUP, null, 2));
      await page.locator('#lineup-form button[type="submit"]').click();
      await page.locator('#control-status', { hasText: 'services: done' }).waitFor();
      await page.locator('#reload-app').click();
      await app.locator('#channels li .name', { hasText: 'Südwind' }).waitFor({ timeout: 20000 });
      await ready();
      assert.deepEqual(await app.locator('#channels li .name').allTextContents(), ['Nordlicht', 'Südwind', 'Ostsee']);

      // A scenario replayed on its timeline: the signal reaches the app, then
      // the fault makes the next zap fail.
      const scenario = { qorScenario: 1, events: [
        { at: 100, type: 'signal', signal: 'SIGNAL_TUNER_LOCK_FAIL', profileType: 'PROFILE_TYPE_MAIN' },
        { at: 300, type: 'fault', function: 'QORM_IServiceNavigation_SetNextService', code: -51314688 },
        { at: 300, type: 'state', state: { pipelines: { 'PROFILE_TYPE_MAIN/0': { sourceState: 'SOURCE_STATE_NO_SIGNAL' } } } },
      ] };
      await page.fill('#scenario-text', JSON.stringify(scenario));
      await page.locator('#scenario-form button[type="submit"]').click();
      await page.locator('#log li', { hasText: 'scenario played to its end' }).waitFor({ timeout: 10000 });
      await app.locator('#events li.signal', { hasText: 'SIGNAL_TUNER_LOCK_FAIL' }).first().waitFor();
      await page.locator('#remote button[data-key="ChannelUp"]').click();
      await app.locator('#events li.error', { hasText: 'zap up failed' }).waitFor({ timeout: 10000 });
      await page.locator('.pipeline[data-pipeline="1/0"] [data-field="source-state"]', { hasText: 'NO_SIGNAL' }).waitFor();

      // The TV's 1920x1080: the app's window has that size.
      await page.selectOption('#resolution', '1920x1080');
      assert.deepEqual(await appFrame().evaluate(() => [innerWidth, innerHeight]), [1920, 1080]);

      // Hot reload: a changed file of the app reloads its page.
      figures.reload = await timeToReload(page, appDir);
      await page.locator('#reloads', { hasText: 'index.html changed' }).waitFor();
      printFigures(t, figures);

      const shot = screenshotPath('emulator-tools.png');
      await page.screenshot({ path: shot });
      t.diagnostic(`screenshot: ${shot}`);
      assert.ok(fs.statSync(shot).size > 10000);
      assert.deepEqual(errors, [], 'no script error in the page');
      });
    } finally {
      fs.rmSync(appDir, { recursive: true, force: true });
    }
  });

test('sync calls work while the app page hides; the page is closed after its handlers ran; the device', { skip: unavailable,
  timeout: 120000 }, async () => {
  await withChromium(path.join(REPO, 'examples', 'zapper'), { width: 1720, height: 1000 }, async (page, errors, emulator) => {
    await page.goto(emulator.url);
    const app = page.frameLocator('#app');
    await app.locator('body[data-ready="true"]').waitFor({ timeout: 20000 });
    const frame = page.frame({ url: /\/app\// });
    const version = await frame.evaluate(() => kelmiro.qor.getVersion());
    // The app's own pagehide handler (the zapper's stop runs before it) calls
    // the library: a read, and a constructor that reaches the TV service.
    await frame.evaluate(() => {
      window.addEventListener('pagehide', () => {
        const seen = { version: null, created: false, error: null };
        try {
          seen.version = kelmiro.qor.getVersion();
          new kelmiro.qor.SourceControl({ profileType: 'PROFILE_TYPE_MAIN', screenId: 0 });
          seen.created = true;
        } catch (e) {
          seen.error = `${e.name}: ${e.message}`;
        }
        window.parent.__pagehideSeen = seen;
      });
    });
    await page.locator('#reload-app').click();
    await page.waitForFunction(() => window.__pagehideSeen !== undefined);
    await app.locator('body[data-ready="true"]').waitFor({ timeout: 20000 });
    assert.deepEqual(await page.evaluate(() => window.__pagehideSeen), { version, created: true, error: null });
    // The page that left was closed once its handlers had run, and the new
    // one is the only one open.
    await page.locator('#log li', { hasText: 'page closed' }).first().waitFor();
    const state = await request(emulator.url, 'GET', '/__qor__/sim/state');
    assert.equal(state.status, 200, state.text);
    assert.equal(state.json.sessions.length, 1);

    // The device without the privileges: the app starts again and is refused
    // (by the library in the page, as on the television); with them back it
    // runs again.
    await page.locator('#dev-privileged').uncheck();
    await page.locator('#device-form button[type="submit"]').click();
    await app.locator('body[data-ready="error"]').waitFor({ timeout: 20000 });
    await app.locator('#events li.error', { hasText: 'start failed' }).waitFor();
    await page.locator('#log li', { hasText: '(calls are refused)' }).first().waitFor();
    await page.locator('#dev-privileged').check();
    await page.locator('#device-form button[type="submit"]').click();
    await app.locator('body[data-ready="true"]').waitFor({ timeout: 20000 });
    assert.deepEqual(errors, [], 'no script error in the page');
  });
});

test('--scenario replays against the simulator in the page from the app page\'s opening', { skip: unavailable,
  timeout: 120000 }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qor-scenario-'));
  const file = path.join(dir, 'start.scenario.json');
  fs.writeFileSync(file, JSON.stringify({ qorScenario: 1, events: [
    { at: 300, type: 'signal', signal: 'SIGNAL_TUNER_LOCK_FAIL', profileType: 'PROFILE_TYPE_MAIN' },
    { at: 400, type: 'key', key: 'ChannelUp' },
    { at: 1500, type: 'expect', liveObjects: { IServiceNavigation: 1 } },
  ] }));
  const emulator = await startEmulator(path.join(REPO, 'examples', 'zapper'), ['--scenario', file]);
  let browser;
  try {
    browser = await launch();
    const page = browser.page;
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(emulator.url);
    const app = page.frameLocator('#app');
    await app.locator('#events li.signal', { hasText: 'SIGNAL_TUNER_LOCK_FAIL' }).first().waitFor({ timeout: 20000 });
    // The key reached the app's focus: the zapper zapped.
    await app.locator('#channels li.current').first().waitFor({ timeout: 10000 });
    await page.locator('#log li', { hasText: 'expectation met: live objects {"IServiceNavigation":1}' })
      .waitFor({ timeout: 10000 });
    await page.locator('#log li', { hasText: 'scenario played to its end' }).waitFor();
    assert.equal(await page.locator('#log li.error').count(), 0);
    assert.deepEqual(errors, [], 'no script error in the page');
  } finally {
    if (browser) await browser.close();
    assert.equal(await emulator.stop(), 0, emulator.stderr());
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
