// qor-emulator's server when the library runs in the emulator page: it serves
// the page, its files and the app, tells the page about the app's changes,
// and relays the HTTP controls to the page that is open (played here by a
// client of the page's stream).
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');

const { createEmulator } = require('../../host/emulator/server');
const web = require('../../host/emulator/web_files');
const { request, openEvents } = require('../browser/http_client');

const REPO = path.resolve(__dirname, '..', '..');
const LINEUP = '{"services": [{"serviceId": "7001", "tags": {"SDTAG_SERVICE_NAME": "</script>"}}]}';

let appDir;
let wasmDir;
let emulator;

test.before(async () => {
  appDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qor-page-app-'));
  fs.writeFileSync(path.join(appDir, 'main.html'), '<html><head><title>t</title><script src="a.js"></script></head></html>');
  fs.writeFileSync(path.join(appDir, 'a.js'), 'var a = 1;');
  // A stand-in module folder: the server only serves its files.
  wasmDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qor-page-wasm-'));
  fs.writeFileSync(path.join(wasmDir, 'qor.js'), 'var createQorModule;');
  fs.writeFileSync(path.join(wasmDir, 'qor.wasm'), Buffer.from([0, 0x61, 0x73, 0x6d]));
  emulator = await createEmulator({ appDir, port: 0, start: 'main.html', privileges: ['urn:p'], servicesText: LINEUP,
    wasmDir, quiet: true, relayWaitMs: 1500 });
});

test.after(async () => {
  await emulator.close();
  fs.rmSync(appDir, { recursive: true, force: true });
  fs.rmSync(wasmDir, { recursive: true, force: true });
});

const get = (p) => request(emulator.url, 'GET', p);
const post = (p, body) => request(emulator.url, 'POST', p, { body });

test('the emulator page is told what to run; its files come from one layout', async () => {
  const shell = await get('/');
  assert.equal(shell.status, 200);
  assert.match(shell.text, /<base href="\/__qor__\/web\/">/);
  // A line-up's text cannot end the script element that carries it.
  assert.doesNotMatch(shell.text.slice(0, shell.text.indexOf('</head>')), /"<\/script>/);
  const config = JSON.parse(/window\.__qorConfig = (.*?);<\/script>/.exec(shell.text)[1]);
  assert.equal(config.native, false);
  assert.equal(config.start, 'main.html');
  assert.deepEqual(config.privileges, ['urn:p']);
  assert.equal(config.servicesText, LINEUP);
  assert.match(shell.text, /<script src="emulator\/in_page\.js\?v=[0-9a-f]{16}"><\/script>/);

  for (const [rel, file] of web.layout(wasmDir)) {
    const r = await get('/__qor__/web/' + rel);
    assert.equal(r.status, 200, rel);
    if (rel !== 'index.html') assert.equal(r.text, fs.readFileSync(file, 'utf8'), rel);
  }
  assert.match((await get('/__qor__/web/wasm/qor.wasm')).headers['content-type'], /application\/wasm/);
  // The page names its own files by the version of their content, in its
  // tags and in what it is told for the files its script loads.
  const named = [...shell.text.matchAll(/ (?:href|src)="([a-z][a-z_/]*\.[a-z]+)\?v=([0-9a-f]+)"/g)];
  assert.ok(named.length >= 6, shell.text);
  for (const [, rel, version] of named) assert.equal(version, config.versions[rel], rel);
  for (const [rel, file] of web.layout(wasmDir)) {
    if (rel === 'index.html') continue;
    assert.equal(config.versions[rel], crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex').slice(0, 16), rel);
  }
  // The modules the page loads are the layout's shared ones: a static copy
  // fetches each while the page loads, this page loads them in one script.
  const inPage = fs.readFileSync(path.join(REPO, 'host', 'emulator', 'public', 'in_page.js'), 'utf8');
  const loaded = JSON.parse(/var MODULES = (\[[^\]]*\])/.exec(inPage)[1].replace(/'/g, '"'));
  const shared = web.layout(wasmDir).map(([rel]) => rel)
    .filter((rel) => /^(lib|emulator)\//.test(rel) && !/^emulator\/(in_page|page_runtime|static_open)\.js$/.test(rel));
  assert.deepEqual([...loaded].sort(), [...shared].sort());
  const staticShell = fs.readFileSync(path.join(REPO, 'host', 'emulator', 'public', 'shell.html'), 'utf8');
  for (const rel of loaded) {
    assert.ok(staticShell.includes(`<link rel="preload" href="${rel}"`), `${rel} preloaded`);
    assert.ok(!shell.text.includes(`href="${rel}`), `${rel} not loaded on its own`);
  }
  const modulesUrl = `emulator/modules.js?v=${config.versions['emulator/modules.js']}`;
  assert.ok(shell.text.includes(`<link rel="preload" href="${modulesUrl}" as="script">`));
  const modules = await get('/__qor__/web/' + modulesUrl);
  assert.equal(modules.status, 200);
  assert.equal(modules.headers['cache-control'], 'public, max-age=31536000, immutable');
  const win = {};
  new Function('window', modules.text)(win);
  assert.deepEqual(Object.keys(win.__qorModules).sort(),
    loaded.map((rel) => './' + rel.replace(/^[a-z]+\//, '').replace(/\.js$/, '')).sort());
  const pageLog = { exports: {} };
  win.__qorModules['./page_log'](pageLog, pageLog.exports, require);
  assert.equal(pageLog.exports.levelOf('error'), require('../../host/lib/page_log').levelOf('error'));
  // Asked for by its version, a file is kept for good; by name alone or by
  // an old version, the browser may keep it and ask again.
  const versioned = await get(`/__qor__/web/wasm/qor.wasm?v=${config.versions['wasm/qor.wasm']}`);
  assert.equal(versioned.headers['cache-control'], 'public, max-age=31536000, immutable');
  assert.equal((await get('/__qor__/web/wasm/qor.wasm?v=0123456789abcdef')).headers['cache-control'], 'no-cache');
  const wasm = await get('/__qor__/web/wasm/qor.wasm');
  assert.equal(wasm.headers['cache-control'], 'no-cache');
  const again = await request(emulator.url, 'GET', '/__qor__/web/wasm/qor.wasm',
    { headers: { 'If-None-Match': wasm.headers.etag } });
  assert.equal(again.status, 304);
  assert.equal(again.text, '');
  const stale = await request(emulator.url, 'GET', '/__qor__/web/wasm/qor.wasm', { headers: { 'If-None-Match': '"x"' } });
  assert.equal(stale.status, 200);
  // The app's files are not kept: they change under the developer's hands.
  assert.equal((await get('/app/a.js')).headers['cache-control'], 'no-store');
  // Only the layout is served: no other file of the host, nothing outside.
  for (const p of ['/__qor__/web/lib/cli.js', '/__qor__/web/emulator/server.js', '/__qor__/web/../bin/qor-run',
    '/__qor__/web/emulator/%2e%2e/server.js', '/__qor__/web/wasm/other.wasm']) {
    assert.equal((await get(p)).status, 404, p);
  }
});

test('app pages get the page runtime, which takes everything from the emulator page', async () => {
  // The stand-in module does not start in Node: the page takes the script
  // from its own module, as a static copy's pages do.
  const runtime = await get('/__qor__/runtime.js');
  assert.equal(runtime.text, fs.readFileSync(path.join(REPO, 'host', 'emulator', 'public', 'page_runtime.js'), 'utf8'));
  assert.match(runtime.text, /attachPage\(window\)/);
  // In the page itself, before the page's own scripts.
  const page = await get('/app/main.html');
  const runtimeAt = page.text.indexOf(`<script>${runtime.text}</script>`);
  assert.ok(runtimeAt > 0 && runtimeAt < page.text.indexOf('<script src="a.js">'), page.text);

  // A page whose own policy allows no script in the page gets it by URL,
  // which the browser keeps for good by the version it names.
  const policy = '<meta http-equiv="Content-Security-Policy" content="script-src \'self\'">';
  fs.writeFileSync(path.join(appDir, 'strict.html'), `<html><head>${policy}<script src="a.js"></script></head></html>`);
  try {
    const strict = (await get('/app/strict.html')).text;
    assert.ok(!strict.includes('attachPage') && !strict.includes('<script>'), 'no script text in the page');
    assert.ok(strict.indexOf('<script src="/__qor__/gate?n=0"></script>') < strict.indexOf('/__qor__/runtime.js'));
    const tag = /<script src="\/__qor__\/runtime\.js\?v=([0-9a-f]{16})"><\/script>/.exec(strict);
    assert.ok(tag && tag.index < strict.indexOf('<script src="a.js">'), strict);
    const kept = await get(`/__qor__/runtime.js?v=${tag[1]}`);
    assert.equal(kept.text, runtime.text);
    assert.equal(kept.headers['cache-control'], 'public, max-age=31536000, immutable');
    assert.equal((await get('/__qor__/runtime.js?v=0123456789abcdef')).headers['cache-control'], 'no-store');
    assert.equal(runtime.headers['cache-control'], 'no-store');
  } finally {
    fs.rmSync(path.join(appDir, 'strict.html'));
  }
  // The server's own page routes are not there: the page has the library.
  assert.equal((await post('/__qor__/session', '')).status, 404);
  assert.equal((await post('/__qor__/sync?session=x', '{}')).status, 404);
});

test('an app page\'s own scripts are asked for with its head, those a plain request serves', async () => {
  const page = `<html><head><title>t</title>
    <!-- <script src="retired.js"></script> -->
    <script src='quoted.js?x="1"'></script>
    <script type="module" src="module.js"></script>
    <script src="signed.js" integrity="sha384-x" crossorigin="anonymous"></script>
    <script src="https://cdn.example/remote.js"></script>
    <script>var inline = 1;</script>
    </head><body><script src="sub/late.js" defer></script></body></html>`;
  fs.writeFileSync(path.join(appDir, 'scripts.html'), page);
  try {
    const served = (await get('/app/scripts.html')).text;
    const head = served.slice(0, served.indexOf('<script>'));
    const preloaded = [...head.matchAll(/<link rel="preload" href="([^"]*)" as="script">/g)].map((m) => m[1]);
    assert.deepEqual(preloaded, ['quoted.js?x=&quot;1&quot;', 'sub/late.js']);
    assert.ok(served.endsWith(page.slice(page.indexOf('<title>'))), 'the page itself is unchanged');
  } finally {
    fs.rmSync(path.join(appDir, 'scripts.html'));
  }
});

test('with a module that starts, the runtime brings the library\'s script and the utilities along',
  { skip: !fs.existsSync(web.wasmFile()) && 'no WebAssembly build (tools/wasm)' }, async () => {
    const real = await createEmulator({ appDir, port: 0, start: 'main.html', quiet: true, watch: false });
    try {
      const runtime = await request(real.url, 'GET', '/__qor__/runtime.js');
      // In the page, with what would end its script element taken apart.
      const page = await request(real.url, 'GET', '/app/main.html');
      assert.ok(page.text.includes(`<script>${runtime.text.replace(/<\/(script)/gi, '<\\/$1')}</script>`));
      const backend = require('../../host/lib/wasm_backend').createBackend(web.wasmFile());
      backend.platform.setLogSink(() => {}, 8);
      const api = backend.loadLibrary('').javascriptApi;
      const text = runtime.text;
      const at = (part) => text.indexOf(part);
      const connection = fs.readFileSync(path.join(REPO, 'host', 'emulator', 'public', 'page_runtime.js'), 'utf8');
      // Utilities, then the connection, then the API's script over both.
      assert.ok(at('validateArgsStrict') >= 0 && at('validateArgsStrict') < at('window.__qorRuntime.apiFollows = true;'));
      assert.ok(at('window.__qorRuntime.apiFollows = true;') < at(connection));
      assert.ok(at(connection) >= 0 && at(connection) < at(api), 'the API\'s script follows the connection');
      assert.match(text, /var scriptConsole = runtime\.quietConsole\(console\);/);
    } finally {
      await real.close();
    }
  });

test('a library script that says </script> cannot end the runtime\'s element in the page', async () => {
  const scriptText = 'exports.text = "</script><p id=leak>" + \'</SCRIPT >\';';
  const other = await createEmulator({ appDir, port: 0, start: 'main.html', wasmDir, scriptText, quiet: true, watch: false });
  try {
    const page = (await request(other.url, 'GET', '/app/main.html')).text;
    const start = page.indexOf('<script>// kelmiro.qor');
    // Where the browser ends the element: the first "</script", in any case.
    const end = start + page.slice(start).search(/<\/script/i);
    assert.ok(page.slice(start, end).includes('exports.text = "<\\/script><p id=leak>" + \'<\\/SCRIPT >\';'), page);
    assert.ok(page.indexOf('<script src="a.js">') > end, 'the page\'s own script follows the runtime\'s element');
  } finally {
    await other.close();
  }
});

test('the app page opens with the emulator page, its runtime held until the module started', async () => {
  const shell = await get('/');
  assert.match(shell.text, /<iframe id="app" title="TV app" src="\/app\/">/);
  const page = (await get('/app/main.html')).text;
  const gateAt = page.indexOf('<script>(function () {');
  assert.ok(gateAt > 0 && gateAt < page.indexOf('<script>// kelmiro.qor'), page);
  const gateText = page.slice(gateAt + 8, page.indexOf('</script>', gateAt));

  // The gate: another held gate while the emulator page has a module that
  // has not started; nothing once it has, outside an emulator page, or after
  // the most rounds.
  const run = (emulatorOf, src) => {
    const written = [];
    const win = {};
    win.parent = emulatorOf === undefined ? win : { __qorEmulator: emulatorOf };
    new Function('window', 'document', gateText)(win, { currentScript: { src }, write: (t) => written.push(t) });
    return written;
  };
  assert.deepEqual(run({ ready: false }, ''), ['<script src="/__qor__/gate?n=1"></script>']);
  assert.deepEqual(run({ ready: false }, 'http://h/__qor__/gate?n=7'), ['<script src="/__qor__/gate?n=8"></script>']);
  assert.deepEqual(run({ ready: true }, ''), []);
  assert.deepEqual(run(undefined, ''), []);
  assert.deepEqual(run(null, ''), []);
  assert.deepEqual(run({ ready: false }, 'http://h/__qor__/gate?n=100'), []);

  // The server holds a gate until an emulator page says its module started.
  const held = await createEmulator({ appDir, port: 0, start: 'main.html', wasmDir, quiet: true, watch: false,
    gateHoldMs: 60000 });
  try {
    let answered = null;
    const gate = request(held.url, 'GET', '/__qor__/gate?n=1').then((r) => {
      answered = r;
    });
    await new Promise((resolve) => setTimeout(resolve, 100));
    assert.equal(answered, null, 'held while no module started');
    assert.equal((await request(held.url, 'POST', '/__qor__/shell/ready', { body: '' })).status, 200);
    await gate;
    assert.equal(answered.status, 200);
    assert.equal(answered.text, gateText);
    assert.equal(answered.headers['cache-control'], 'no-store');
    assert.equal((await request(held.url, 'GET', '/__qor__/shell/ready')).status, 405);
  } finally {
    await held.close();
  }
});

test('controls wait for an emulator page, then give up with the reason', async () => {
  const r = await get('/__qor__/sim/objects');
  assert.equal(r.status, 503);
  assert.match(r.json.error, /no emulator page is open: open http:\/\/127\.0\.0\.1:\d+\/ in a browser/);
});

test('controls are relayed to the newest emulator page and its answer comes back', async () => {
  const older = await openEvents(emulator.url, '/__qor__/shell/events');
  const shell = await openEvents(emulator.url, '/__qor__/shell/events');
  const answering = (async () => {
    const asked = [];
    for (let i = 0; i < 3; i++) {
      const c = (await shell.next((e) => e.event === 'control')).json;
      asked.push(c);
      const answer = c.route === 'objects' ? { status: 200, value: { families: { HString: 2 }, total: 2 } }
        : c.route === 'fault' ? { status: 400, error: 'QORM_X is not a function of the TV service (QORM_...)' }
          : { status: 200, value: { echoed: JSON.parse(c.body) } };
      const r = await post(`/__qor__/shell/answer?id=${c.id}`, JSON.stringify(answer));
      assert.equal(r.status, 200, r.text);
    }
    return asked;
  })();
  const objects = await get('/__qor__/sim/objects');
  assert.equal(objects.status, 200);
  assert.deepEqual(objects.json, { families: { HString: 2 }, total: 2 });
  const fault = await post('/__qor__/sim/fault', JSON.stringify({ function: 'QORM_X', code: -1 }));
  assert.equal(fault.status, 400);
  assert.match(fault.json.error, /not a function of the TV service/);
  const play = await post('/__qor__/scenario/play', '{"qorScenario": 1, "events": []}');
  assert.deepEqual(play.json, { echoed: { qorScenario: 1, events: [] } });
  const asked = await answering;
  assert.deepEqual(asked.map((c) => [c.group, c.method, c.route]),
    [['sim', 'GET', 'objects'], ['sim', 'POST', 'fault'], ['scenario', 'POST', 'play']]);
  assert.equal(older.events.filter((e) => e.event === 'control').length, 0, 'only the newest page is asked');
  // An answer nobody waits for, and one that is no JSON object.
  assert.equal((await post('/__qor__/shell/answer?id=999', '{"status": 200}')).status, 404);
  assert.equal((await post('/__qor__/shell/answer?id=1', '[1]')).status, 400);
  older.close();
  shell.close();
});

test('a page that does not answer makes the control fail, not hang', async () => {
  const shell = await openEvents(emulator.url, '/__qor__/shell/events');
  const r = await post('/__qor__/sim/reset', '');
  assert.equal(r.status, 504);
  assert.match(r.json.error, /did not answer/);
  await shell.next((e) => e.event === 'control' && e.json.route === 'reset');
  shell.close();
});

test('a changed file of the app reloads it in the emulator page', async () => {
  const shell = await openEvents(emulator.url, '/__qor__/shell/events');
  // The watcher starts with the server; give it a moment to settle.
  await new Promise((r) => setTimeout(r, 200));
  fs.writeFileSync(path.join(appDir, 'a.js'), 'var a = 2;');
  const reload = await shell.next((e) => e.event === 'reload', 10000);
  assert.match(reload.json.why, /a\.js changed/);
  shell.close();
});

test('the emulator page runs the module the host loads: QOR_WASM, the checkout\'s build, the package\'s', () => {
  const { findWasm } = require('../../host/lib/build_folder');
  const saved = process.env.QOR_WASM;
  try {
    process.env.QOR_WASM = 'rel/qor.wasm';
    assert.equal(web.wasmDir(), path.resolve('rel'));
    // A module of another name: its loader is beside it, named alike.
    process.env.QOR_WASM = '/x/other.wasm';
    assert.deepEqual([web.fileOf('wasm/qor.wasm'), web.fileOf('wasm/qor.js')], ['/x/other.wasm', '/x/other.js']);
    delete process.env.QOR_WASM;
    assert.equal(web.wasmDir(), path.dirname(path.resolve(findWasm())));
    assert.equal(web.fileOf('wasm/qor.js'), path.join(path.dirname(path.resolve(findWasm())), 'qor.js'));
  } finally {
    if (saved === undefined) delete process.env.QOR_WASM;
    else process.env.QOR_WASM = saved;
  }
});
