// The emulator page as static files (the `web` install component of the wasm
// build): the same layout qor-emulator serves, and in chromium, behind a
// plain static file server, it runs an app folder the user picks or the URL
// of one.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const web = require('../../host/emulator/web_files');
const { mimeOf, resolveInside } = require('../../host/emulator/http_util');
const { unavailable, launch } = require('../browser/chromium');

const REPO = path.resolve(__dirname, '..', '..');
const WASM_BUILD = path.join(REPO, 'build', 'wasm');
const noWasmBuild = fs.existsSync(path.join(WASM_BUILD, 'CMakeCache.txt')) &&
    fs.existsSync(path.join(WASM_BUILD, 'lib', 'qor.wasm'))
  ? false
  : 'no wasm build in build/wasm (tools/wasm makes one)';

// The component installed into a fresh folder: -> the web folder.
function installWeb(prefix) {
  const r = spawnSync('cmake', ['--install', WASM_BUILD, '--component', 'web', '--prefix', prefix], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  const found = [];
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      if (e.isDirectory()) walk(path.join(dir, e.name));
      else if (e.name === 'index.html') found.push(dir);
    }
  };
  walk(prefix);
  assert.equal(found.length, 1, `one index.html in ${prefix}: ${found}`);
  return found[0];
}

function filesUnder(root) {
  const out = [];
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else out.push(path.relative(root, p).split(path.sep).join('/'));
    }
  };
  walk(root);
  return out.sort();
}

// A plain static file server: URL path -> folder, nothing else.
function staticServer(mounts) {
  const server = http.createServer((req, res) => {
    const p = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    for (const [prefix, dir] of Object.entries(mounts)) {
      if (!p.startsWith(prefix)) continue;
      let file = resolveInside(dir, p.slice(prefix.length));
      if (file && fs.existsSync(file) && fs.statSync(file).isDirectory()) file = path.join(file, 'index.html');
      if (!file || !fs.existsSync(file)) break;
      res.writeHead(200, { 'Content-Type': mimeOf(file) });
      res.end(fs.readFileSync(file));
      return;
    }
    res.writeHead(404);
    res.end('not found');
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

test('the web component installs the layout qor-emulator serves', { skip: noWasmBuild }, () => {
  const prefix = fs.mkdtempSync(path.join(os.tmpdir(), 'qor-web-'));
  try {
    const root = installWeb(prefix);
    const layout = web.layout(path.join(WASM_BUILD, 'lib'));
    assert.deepEqual(filesUnder(root), layout.map(([rel]) => rel).sort());
    for (const [rel, file] of layout) {
      assert.ok(fs.readFileSync(path.join(root, rel)).equals(fs.readFileSync(file)), `${rel} is ${file}`);
    }
  } finally {
    fs.rmSync(prefix, { recursive: true, force: true });
  }
});

test('the static emulator runs a picked app folder and the URL of one', { skip: noWasmBuild || unavailable,
  timeout: 120000 }, async () => {
  const prefix = fs.mkdtempSync(path.join(os.tmpdir(), 'qor-web-'));
  const zapper = path.join(REPO, 'examples', 'zapper');
  let server;
  let browser;
  try {
    const root = installWeb(prefix);
    server = await staticServer({ '/emulator/': root, '/apps/zapper/': zapper });
    const base = `http://127.0.0.1:${server.address().port}`;
    browser = await launch();
    const page = browser.page;
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(`${base}/emulator/`);
    // No server of the emulator: it asks for the app, and says that it does
    // not reload it by itself.
    await page.locator('#open-app').waitFor();
    assert.match(await page.locator('#reloads').textContent(), /reload by hand/);

    await page.locator('#open-folder').setInputFiles(zapper);
    await page.locator('#open-app button[type="submit"]').click();
    const app = page.frameLocator('#app');
    await app.locator('body[data-ready="true"]').waitFor({ timeout: 30000 });
    assert.ok((await app.locator('#channels li').count()) >= 3);
    // The panel drives the simulator in the page, and knows its line-up.
    await page.locator('#objects [data-family="IServiceNavigation"].live').waitFor({ timeout: 10000 });
    assert.match(await page.locator('#lineup').inputValue(), /"services"/);
    const before = await app.locator('#channels li.current').count();
    await page.locator('#remote button[data-key="ChannelUp"]').click();
    await app.locator('#channels li.current').first().waitFor({ timeout: 10000 });
    assert.ok((await app.locator('#channels li.current').count()) >= before);
    await page.locator('#log li.key', { hasText: 'ChannelUp (427)' }).first().waitFor();

    // The URL of an app's folder (on the same server here).
    // A second app starts in a fresh emulator page: the page loads again.
    await page.fill('#open-url', `${base}/apps/zapper/`);
    const reloaded = page.waitForEvent('load');
    await page.locator('#open-app button[type="submit"]').click();
    await reloaded;
    await app.locator('body[data-ready="true"]').waitFor({ timeout: 30000 });
    assert.match(await page.frame({ url: /\/app\// }).evaluate(() => location.pathname), /\/emulator\/app\/index\.html$/);
    assert.deepEqual(errors, [], 'no script error in the page');
  } finally {
    if (browser) await browser.close();
    if (server) server.close();
    fs.rmSync(prefix, { recursive: true, force: true });
  }
});
