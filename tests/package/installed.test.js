// The npm package of the tools as an app developer without a C++ build gets
// it: the tarball tools/package made (QOR_PACKAGE_TARBALL, else the one in
// build/package if it is of this checkout as it is now) installed with npm into an empty folder, offline, and the
// tools run from there through npx with nothing of this checkout's builds in
// the environment: the zapper headless, the zapper in Chromium, and a new app
// from qor-new.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');

const { unavailable, launch } = require('../browser/chromium');
const { tsc } = require('../script/dev_tools');

const REPO = path.resolve(__dirname, '..', '..');
// What the package carries of the checkout unchanged.
const CARRIED = ['host/lib', 'host/bin', 'host/emulator', 'types', 'sdk', 'examples/zapper'];
// The example as the package carries it, from the folder it is installed in.
const ZAPPER = path.join('node_modules', 'qor-host', 'examples', 'zapper');
const NPX = process.platform === 'win32' ? 'npx.cmd' : 'npx';
const NPM = process.platform === 'win32' ? 'npm.cmd' : 'npm';

// The files of a folder, relative to it.
function filesOf(dir) {
  if (!fs.existsSync(dir)) return [];
  return fs.readdirSync(dir, { recursive: true }).filter((f) => fs.statSync(path.join(dir, f)).isFile()).sort();
}

// The paths (from the root) where a package's tree differs from the
// checkout's in what it carries unchanged.
function differences(packageRoot) {
  const differ = [];
  for (const dir of CARRIED) {
    const files = filesOf(path.join(REPO, dir)).filter((f) => !f.split(path.sep).includes('node_modules'));
    const carried = new Set(filesOf(path.join(packageRoot, dir)));
    for (const f of new Set([...files, ...carried])) {
      const name = path.join(dir, f);
      if (!carried.has(f) || !files.includes(f) ||
          !fs.readFileSync(path.join(packageRoot, name)).equals(fs.readFileSync(path.join(REPO, name)))) {
        differ.push(name);
      }
    }
  }
  return differ;
}

// The tarball tools/package left in build/package, when what it staged
// there is still this checkout's; else undefined (and the tests skip: a
// package of older sources says nothing of these).
function builtTarball() {
  const dir = path.join(REPO, 'build', 'package');
  const found = fs.existsSync(dir) ? fs.readdirSync(dir).filter((f) => /^qor-host-.*\.tgz$/.test(f)) : [];
  if (found.length !== 1 || differences(path.join(dir, 'stage')).length > 0) return undefined;
  return path.join(dir, found[0]);
}

const TARBALL = process.env.QOR_PACKAGE_TARBALL || builtTarball();

// What a developer's shell has: none of the variables that point the tools
// at a build of a checkout.
function cleanEnv() {
  const env = Object.assign({}, process.env, { QOR_LOG_LEVEL: 'silent' });
  for (const name of ['QOR_BACKEND', 'QOR_WASM', 'QOR_HOST_ADDON', 'QOR_LIBRARY_PATH', 'NODE_TEST_CONTEXT',
    'NODE_PATH']) {
    delete env[name];
  }
  return env;
}

function runIn(cwd, command, args) {
  return spawnSync(command, args, { cwd, env: cleanEnv(), encoding: 'utf8', timeout: 120000 });
}

let work = null;
let installed = null;

test.before(() => {
  if (!TARBALL) return;
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'qor-package-'));
  const r = runIn(work, NPM, ['install', '--offline', '--no-audit', '--no-fund', path.resolve(TARBALL)]);
  assert.equal(r.status, 0, r.stdout + r.stderr);
  installed = path.join(work, 'node_modules', 'qor-host');
});

test.after(() => {
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

const skip = TARBALL ? false :
  'no tarball of this checkout as it is: tools/package makes one (or QOR_PACKAGE_TARBALL names one)';

test('the package carries this checkout\'s tools, typings and sdk as they are', { skip }, () => {
  assert.deepEqual(differences(installed), [], `${TARBALL} is not of this checkout (tools/package makes it again)`);
  const module = path.join(REPO, 'build', 'wasm', 'lib', 'qor.wasm');
  if (fs.existsSync(module)) {
    assert.ok(fs.readFileSync(path.join(installed, 'wasm', 'qor.wasm')).equals(fs.readFileSync(module)),
              'the module is the wasm build\'s');
  }
});

test('the package holds the module, the tools, the typings and the sdk, and no addon', { skip }, () => {
  const manifest = JSON.parse(fs.readFileSync(path.join(installed, 'package.json'), 'utf8'));
  assert.deepEqual(Object.keys(manifest.bin).sort(), ['qor-emulator', 'qor-new', 'qor-run']);
  assert.equal(manifest.dependencies, undefined, 'nothing to fetch from a registry');
  for (const file of ['wasm/qor.wasm', 'wasm/qor.js', 'host/index.js', 'types/kelmiro-qor.d.ts',
    'types/qor-host.d.ts', 'sdk/qor-async.js', 'docs/api.md', 'host/README.md', 'README.md',
    ...Object.values(manifest.bin)]) {
    assert.ok(fs.existsSync(path.join(installed, file)), file);
  }
  const native = fs.readdirSync(installed, { recursive: true }).filter((f) => /\.(node|so|cc|h)$/.test(f));
  assert.deepEqual(native, [], 'no native code');
  // The package's host runs over its module unasked.
  const r = runIn(work, process.execPath, ['-e',
    'const h = require("qor-host"); console.log(h.DEFAULT_LIBRARY, h.loadExtension(h.DEFAULT_LIBRARY).name)']);
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout, `${fs.realpathSync(path.join(installed, 'wasm', 'qor.wasm'))} kelmiro.qor\n`);
});

test('npx qor-run runs the zapper headless from the installed package', { skip }, (t) => {
  const started = Date.now();
  const r = runIn(work, NPX, ['--no', 'qor-run', path.join(ZAPPER, 'zapper.js'), path.join(ZAPPER, 'headless.js')]);
  t.diagnostic(`headless zapper from the package: ${Date.now() - started} ms`);
  assert.equal(r.status, 0, r.stdout + r.stderr);
  assert.match(r.stdout, /^Zapper \(headless\) on kelmiro\.qor 1\.2$/m);
  assert.match(r.stdout, /^TV mode: ANTENNA_MODE_/m);
});

test('a bad module is one line, not a stack trace', { skip }, () => {
  const bad = path.join(work, 'not-a-module.wasm');
  fs.writeFileSync(bad, 'not wasm');
  const env = Object.assign(cleanEnv(), { QOR_WASM: bad });
  for (const tool of ['qor-run', 'qor-emulator']) {
    const r = spawnSync(NPX, ['--no', tool, ZAPPER], { cwd: work, env, encoding: 'utf8', timeout: 60000 });
    assert.equal(r.status, 2, r.stderr);
    assert.match(r.stderr, new RegExp(`^${tool}: the Node host cannot be loaded: [^\\n]+\\n$`));
  }
});

test('qor-new from the package makes an app that calls the tools by their names', { skip: skip ||
  (tsc ? false : 'typescript is not installed: run tools/setup-browser (npm ci in tests/)') }, () => {
  const made = runIn(work, NPX, ['--no', 'qor-new', 'my-app']);
  assert.equal(made.status, 0, made.stdout + made.stderr);
  const app = path.join(work, 'my-app');
  const manifest = JSON.parse(fs.readFileSync(path.join(app, 'package.json'), 'utf8'));
  assert.equal(manifest.scripts.start, 'qor-emulator .');
  assert.equal(manifest.scripts.headless, 'qor-run .');
  assert.equal(manifest.devDependencies['qor-host'], 'file:../node_modules/qor-host');
  const built = runIn(app, process.execPath, [tsc, '-p', '.']);
  assert.equal(built.status, 0, built.stdout + built.stderr);
  // The app's own scenario test and its npm script, as its developer runs
  // them: the tools come from the package installed above the app.
  const tested = runIn(app, process.execPath, ['--test', 'test/']);
  assert.equal(tested.status, 0, tested.stdout + tested.stderr);
  assert.match(tested.stdout, /# pass 1/);
  const headless = runIn(app, NPM, ['run', '--silent', 'headless']);
  assert.equal(headless.status, 0, headless.stdout + headless.stderr);
  assert.match(headless.stdout, /^channels: \d+$/m);
});

// npx qor-emulator in its own process group, so that the emulator under npx
// stops with it; -> {url, stop() -> the signal or status it ended with}.
function startEmulator(appDir) {
  const child = spawn(NPX, ['--no', 'qor-emulator', appDir, '--port', '0'], {
    cwd: work, env: cleanEnv(), stdio: ['ignore', 'pipe', 'pipe'], detached: true,
  });
  let stdout = '';
  let stderr = '';
  child.stderr.on('data', (d) => {
    stderr += d;
  });
  const ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve(signal || code)));
  const stop = () => {
    if (child.exitCode === null && child.signalCode === null) process.kill(-child.pid, 'SIGTERM');
    return ended;
  };
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      stop();
      reject(new Error(`qor-emulator did not start within 30 s; stderr: ${stderr}`));
    }, 30000);
    ended.then((how) => reject(new Error(`qor-emulator ended (${how}); stderr: ${stderr}`)));
    child.stdout.on('data', (d) => {
      stdout += d;
      const m = /serving .* at (http:\/\/127\.0\.0\.1:\d+\/)/.exec(stdout);
      if (m) {
        clearTimeout(timer);
        resolve({ url: m[1], stop, stderr: () => stderr });
      }
    });
  });
}

test('npx qor-emulator serves the zapper from the installed package and it gets ready in Chromium',
  { skip: skip || unavailable, timeout: 120000 }, async (t) => {
    const emulator = await startEmulator(ZAPPER);
    let browser;
    try {
      browser = await launch();
      const errors = [];
      browser.page.on('pageerror', (e) => errors.push(e.message));
      const started = Date.now();
      await browser.page.goto(emulator.url);
      const app = browser.page.frameLocator('#app');
      await app.locator('body[data-ready="true"]').waitFor({ timeout: 30000 });
      t.diagnostic(`zapper ready in Chromium from the package: ${Date.now() - started} ms`);
      assert.ok(await app.locator('#channels li').count() > 0, 'the channel list is shown');
      assert.deepEqual(errors, []);
    } finally {
      if (browser) await browser.close();
      await emulator.stop();
    }
  });
