// The zapper in a real browser: Debian's chromium, driven by playwright-core,
// against qor-emulator serving examples/zapper. Lists the channels, zaps,
// sees the tune events in the app and the new service in the panel, drives
// the simulated TV from the panel, and leaves a screenshot in the build
// folder.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');

const { startEmulator, REPO } = require('../browser/emulator_process');

const { CHROMIUM, FLAGS, playwright, unavailable } = require('../browser/chromium');
const { toolEnv: browserEnv } = require('./dev_tools');

// Screenshots go beside the build's outputs (the library's folder's parent).
function screenshotPath(name) {
  const lib = process.env.QOR_LIBRARY_PATH;
  const dir = lib ? path.join(path.dirname(lib), '..', 'screenshots') : path.join(os.tmpdir(), 'qor-screenshots');
  fs.mkdirSync(dir, { recursive: true });
  return path.join(dir, name);
}

test('zapper in chromium against the emulator', { skip: unavailable, timeout: 120000 }, async (t) => {
  const emulator = await startEmulator(path.join(REPO, 'examples', 'zapper'));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'qor-chromium-'));
  let context;
  try {
    context = await playwright.chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM,
      headless: true,
      args: FLAGS,
      env: browserEnv(),
      viewport: { width: 1720, height: 1000 },
    });
    const page = context.pages()[0] || (await context.newPage());
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    context.on('weberror', (e) => errors.push(e.error().message));

    await page.goto(emulator.url);
    const appFrame = page.frameLocator('#app');
    await appFrame.locator('body[data-ready="true"]').waitFor({ timeout: 20000 });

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
  } finally {
    if (context) await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
    const code = await emulator.stop();
    assert.equal(code, 0, `emulator exit; stderr: ${emulator.stderr()}`);
  }
});
