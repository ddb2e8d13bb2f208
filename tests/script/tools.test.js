// The developer tools beyond a plain run: qor-run's options (help, line-up,
// scenario, app folders and their start page, watch) and the simulator
// controls' errors that both tools share.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn, spawnSync } = require('child_process');

const host = require('../../host');

const REPO = path.resolve(__dirname, '..', '..');
const QOR_RUN = path.join(REPO, 'host', 'bin', 'qor-run');
const QOR_EMULATOR = path.join(REPO, 'host', 'bin', 'qor-emulator');
const QOR_NEW = path.join(REPO, 'host', 'bin', 'qor-new');
const PRIVILEGED = { privileges: [host.PLATFORM_PRIVILEGE] };

test.before(() => {
  host.loadExtension(process.env.QOR_LIBRARY_PATH || host.DEFAULT_LIBRARY);
});

// A folder with the given files (name -> text, objects as JSON).
function appFolder(files) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qor-tools-'));
  for (const [name, content] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), typeof content === 'string' ? content : JSON.stringify(content));
  }
  return dir;
}

function run(bin, args, cwd, env = { QOR_LOG_LEVEL: 'silent' }) {
  const all = Object.assign({}, process.env, env);
  for (const [k, v] of Object.entries(env)) if (v === undefined) delete all[k];
  return spawnSync(process.execPath, [bin, ...args], { encoding: 'utf8', timeout: 60000, cwd, env: all });
}

test('--help prints the whole usage and succeeds; mistakes exit 2 with the reason', async () => {
  for (const bin of [QOR_RUN, QOR_EMULATOR]) {
    const help = run(bin, ['--help']);
    assert.equal(help.status, 0, help.stderr);
    for (const option of ['--services', '--scenario', '--privilege', '--library', '--help']) {
      assert.ok(help.stdout.includes(option), `${path.basename(bin)} --help names ${option}`);
    }
    assert.match(help.stdout, /app\.json, else\s+(APP_DIR\/)?manifest\.json/);
    assert.equal(run(bin, ['-h']).stdout, help.stdout);
  }
  assert.match(run(QOR_RUN, ['--help']).stdout, /--watch/);
  assert.match(run(QOR_EMULATOR, ['--help']).stdout, /--no-watch/);
  assert.match(run(QOR_EMULATOR, ['--help']).stdout, /--port N/);
  const newHelp = run(QOR_NEW, ['--help']);
  assert.equal(newHelp.status, 0, newHelp.stderr);
  assert.match(newHelp.stdout, /usage: qor-new APP_DIR/);

  const dir = appFolder({ 'app.js': '', 'index.html': '<p>', 'bad.json': '{"services": 5}' });
  try {
    const cases = [
      [QOR_RUN, ['--bogus', 'x.js'], /unknown option --bogus/],
      [QOR_RUN, [], /no application given/],
      [QOR_RUN, ['app.js', '--services'], /--services needs a value/],
      [QOR_RUN, ['app.js', '--watch=yes'], /--watch takes no value/],
      [QOR_RUN, ['app.js', '--services', 'missing.json'], /--services missing\.json: no such file/],
      [QOR_RUN, ['app.js', '--services', 'bad.json'], /--services bad\.json: the simulator refused the line-up/],
      [QOR_RUN, ['app.js', '--scenario', 'bad.json'], /--scenario bad\.json: a scenario is/],
      [QOR_EMULATOR, ['.', '--services', 'missing.json'], /--services missing\.json: no such file/],
      [QOR_EMULATOR, ['.', '--services', 'bad.json'], /--services bad\.json: the simulator refused the line-up/],
      [QOR_EMULATOR, ['.', '--scenario', 'bad.json'], /--scenario bad\.json: a scenario is/],
      [QOR_EMULATOR, ['.', '--port', 'x'], /--port wants a number/],
      [QOR_RUN, ['app.js', '--scenario', 'missing.json'], /--scenario missing\.json: no such file/],
      [QOR_RUN, ['app.js', '--library', 'missing.so'], /--library missing\.so: no such library/],
      // Over the WebAssembly module the library is linked in: a path there only has to
      // exist, so a file that is no library is no mistake.
      ...(process.env.QOR_BACKEND === 'wasm'
        ? []
        : [[QOR_RUN, ['app.js', '--library', 'bad.json'], /--library bad\.json cannot be loaded/]]),
      [QOR_EMULATOR, ['.', '--native', '--library', 'missing.so'], /--library missing\.so: no such library/],
      // The library in the page is the WebAssembly module: a library path
      // means nothing there, and a missing module stops the tool at once.
      [QOR_EMULATOR, ['.', '--library', 'missing.so'], /--library applies to --native only/],
      [QOR_EMULATOR, ['.'], /the WebAssembly module is not at \/nowhere\/qor\.wasm \(build it: tools\/wasm; or set QOR_WASM, or use --native\)/,
        { QOR_WASM: '/nowhere/qor.wasm' }],
      [QOR_RUN, ['app.js', '--ignore', '*.log'], /--ignore applies to --watch only/],
      [QOR_RUN, ['app.js', '--watch', '--ignore', ' '], /--ignore " ": an empty pattern/],
      [QOR_EMULATOR, ['.', '--ignore='], /--ignore "": an empty pattern/],
      [QOR_NEW, [], /no app folder given/],
      [QOR_NEW, ['.'], /\. is not empty/],
      [QOR_NEW, ['app.js'], /app\.js exists and is not a folder/],
      [QOR_NEW, ['fresh', '--id', 'no id'], /--id "no id": an app id is dotted words/],
      [QOR_NEW, ['fresh', '--bogus'], /unknown option --bogus/],
    ];
    for (const [bin, args, message, env] of cases) {
      const r = run(bin, args, dir, Object.assign({ QOR_LOG_LEVEL: 'silent' }, env));
      const what = `${path.basename(bin)} ${args.join(' ')}`;
      assert.equal(r.status, 2, `${what}: ${r.stderr}`);
      assert.match(r.stderr, message, what);
      // One line that says what is wrong; no stack trace.
      assert.match(r.stderr, /^[a-z-]+: [^\n]*\(qor-[a-z]+ --help for usage\)\n$/, what);
    }
    assert.equal(fs.existsSync(path.join(dir, 'fresh')), false, 'qor-new wrote nothing on a mistake');
    // A port taken by another program is the user's to change, not a crash.
    const taken = require('net').createServer();
    await new Promise((resolve) => taken.listen(0, '127.0.0.1', resolve));
    try {
      const port = taken.address().port;
      const r = run(QOR_EMULATOR, ['.', '--port', String(port)], dir);
      assert.equal(r.status, 2, r.stderr);
      assert.ok(r.stderr.endsWith(`\nqor-emulator: --port ${port}: the port is in use (--port 0 takes a free one) ` +
                                  '(qor-emulator --help for usage)\n'), r.stderr);
    } finally {
      taken.close();
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// Each option a tool's usage lists is described in both documents: the
// tools section of the API reference and the host's README.
test('every option of --help is documented for app developers', () => {
  const docs = {
    'docs/api.md': fs.readFileSync(path.join(REPO, 'docs', 'api.md'), 'utf8'),
    'host/README.md': fs.readFileSync(path.join(REPO, 'host', 'README.md'), 'utf8'),
  };
  for (const [bin, heading] of [[QOR_RUN, /^### qor-run\b/m], [QOR_EMULATOR, /^### qor-emulator\b/m]]) {
    const name = path.basename(bin);
    const options = [...run(bin, ['--help']).stdout.matchAll(/^ {2}(?:-h, )?(--[a-z-]+)/gm)].map((m) => m[1]);
    assert.ok(options.length >= 5, `${name}: options found in the usage: ${options}`);
    // The API reference: the tool's own subsection.
    const api = docs['docs/api.md'];
    const start = api.search(heading);
    assert.ok(start >= 0, `docs/api.md has a section on ${name}`);
    const body = api.indexOf('\n', start);
    const next = api.slice(body).search(/^#{1,3} /m);
    const section = api.slice(start, next < 0 ? undefined : body + next);
    // The host's README: the tool's synopsis.
    const readme = docs['host/README.md'];
    const synopsis = new RegExp('host/bin/' + name + ' [A-Z][\\s\\S]*?```').exec(readme);
    assert.ok(synopsis, `host/README.md has a synopsis of ${name}`);
    for (const option of options) {
      assert.ok(section.includes('`' + option), `docs/api.md describes ${name} ${option}`);
      assert.ok(option === '--help' ? synopsis[0].includes(`${name} --help`) : synopsis[0].includes(option),
                `host/README.md's synopsis of ${name} names ${option}`);
    }
  }
});

test('both tools read the manifest the same way and start at its start page', () => {
  const page = `<!DOCTYPE html><html><head>
    <!-- <script src="retired.js"></script> -->
    <script src="lib/first.js"></script>
    <script type="text/template"><p>not code</p></script>
    <script>console.log('inline sees ' + first);</script>
    <script src='main.js?v=2'></script></head><body></body></html>`;
  const dir = appFolder({
    'manifest.json': { start: 'ui/tv.html', privileges: [host.PLATFORM_PRIVILEGE] },
    'ui/tv.html': page,
    'ui/lib/first.js': 'var first = 1;',
    'ui/main.js': "console.log('version ' + kelmiro.qor.getVersion());",
  });
  try {
    const folder = run(QOR_RUN, [dir]);
    assert.equal(folder.status, 0, folder.stderr);
    assert.deepEqual(folder.stdout.trim().split('\n'), ['inline sees 1', 'version 1.2']);
    const direct = run(QOR_RUN, [path.join(dir, 'ui', 'tv.html')]);
    assert.equal(direct.status, 0, direct.stderr);
    assert.equal(direct.stdout, folder.stdout);

    // app.json wins over manifest.json, in both tools.
    fs.writeFileSync(path.join(dir, 'app.json'), JSON.stringify({ start: 'missing.html' }));
    assert.match(run(QOR_RUN, [dir]).stderr, /has no start page missing\.html/);
    assert.match(run(QOR_EMULATOR, [dir]).stderr, /has no start page missing\.html/);
    fs.writeFileSync(path.join(dir, 'app.json'), JSON.stringify({ start: '../outside.html' }));
    assert.match(run(QOR_RUN, [dir]).stderr, /"start" must name a file inside/);
    assert.match(run(QOR_EMULATOR, [dir]).stderr, /"start" must name a file inside/);
    fs.writeFileSync(path.join(dir, 'app.json'), '{"privileges": "all"}');
    assert.match(run(QOR_RUN, [dir]).stderr, /"privileges" must be an array of strings/);
    assert.match(run(QOR_EMULATOR, [dir]).stderr, /"privileges" must be an array of strings/);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('qor-run --services and --scenario: the app meets the line-up and the timeline', () => {
  const lineup = { services: [
    { serviceId: '501', antennaMode: 0, serviceMode: 1, tags: { SDTAG_SERVICE_NAME: 'Alpha', SDTAG_CHANNEL_NUMBER: 1,
      SDTAG_LCN: 1, SDTAG_SERVICE_TYPE: 1, SDTAG_DIGITAL: true, SDTAG_IMCL_ORDER: 1 } },
  ] };
  // One timeline: the state and the fault are in place when the signal
  // comes; the app reacts to the signal only, so the run's own speed does
  // not matter.
  const scenario = { qorScenario: 1, events: [
    { at: 0, type: 'call', cmd: 'recorded only, never replayed' },
    { at: 1000, type: 'signal', signal: 'SIGNAL_TUNER_LOCK_FAIL', profileType: 'PROFILE_TYPE_MAIN', screenId: 0,
      payload: { ll: '7' } },
    { at: 500, type: 'state', state: { pipelines: { 'PROFILE_TYPE_MAIN/0': { sourceState: 'SOURCE_STATE_NO_SIGNAL' } } } },
    { at: 600, type: 'fault', function: 'QORM_ISourceControl_GetSourceState', code: -51314687 },
  ] };
  const app = `
    var pipe = {profileType: 'PROFILE_TYPE_MAIN', screenId: 0};
    var source = new kelmiro.qor.SourceControl(pipe);
    var sub = new kelmiro.qor.SignalSubscriber();
    sub.addReceivedSignalCallback('SIGNAL_TUNER_LOCK_FAIL', pipe, function (e) {
      console.log('signal ' + e.signal + ' ' + e.data.ll);
      sub.dispose();
      source.getSourceState(function () {}, function (err) {
        console.log('fault ' + err.code);
        source.getSourceState(function (s) { console.log('state ' + s); });
      });
    });
  `;
  // The line-up again after a reset: the one qor-run started with.
  const list = `function list(then) {
      var zapper = Zapper.createZapper(kelmiro.qor, {settleMs: 10});
      zapper.start().then(function (s) {
        console.log(s.channels.map(function (c) { return c.name; }).join());
        zapper.stop();
        then();
      });
    }
    list(function () { qorHost.sim.reset(); list(function () {}); });`;
  const dir = appFolder({ 'app.js': app, 'list.js': list, 'app.json': PRIVILEGED, 'lineup.json': lineup,
    'scenario.json': scenario, 'typo.json': { qorScenario: 1, events: [{ at: 9000, type: 'signal', signal: 'SIGNAL_TYPO' }] } });
  try {
    const zapper = path.join(REPO, 'examples', 'zapper', 'zapper.js');
    const listed = run(QOR_RUN, [zapper, 'list.js', '--services', 'lineup.json'], dir);
    assert.equal(listed.status, 0, listed.stderr);
    assert.deepEqual(listed.stdout.trim().split('\n'), ['Alpha', 'Alpha']);

    const r = run(QOR_RUN, ['app.js', '--scenario', 'scenario.json'], dir);
    assert.equal(r.status, 0, r.stderr);
    // The API's own debug lines ("[addListener]", ...) only with --verbose.
    assert.deepEqual(r.stdout.trim().split('\n'), ['signal 61 7', 'fault -51314687', 'state 2']);
    const verbose = run(QOR_RUN, ['app.js', '--scenario', 'scenario.json', '--verbose'], dir);
    assert.equal(verbose.status, 0, verbose.stderr);
    assert.deepEqual(verbose.stdout.trim().split('\n').filter((l) => !l.startsWith('[')),
                     ['signal 61 7', 'fault -51314687', 'state 2']);
    assert.match(verbose.stdout, /^\[addListener\]$/m);
    assert.match(verbose.stdout, /^\[onListenerCalled\] signal: 61 received for watchId: \d+$/m);
    assert.match(r.stderr, /scenario 1000 ms: emit SIGNAL_TUNER_LOCK_FAIL on PROFILE_TYPE_MAIN\/0: 1 delivery/);

    // A mistake in an event is found before the run, not when it is due.
    const typo = run(QOR_RUN, ['app.js', '--scenario', 'typo.json'], dir);
    assert.equal(typo.status, 2);
    assert.match(typo.stderr, /events\[0\] \(signal at 9000 ms\): signal: expected a name or an integer, got "SIGNAL_TYPO"/);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('qor-run warns when a failed async call had no error callback', () => {
  const dir = appFolder({ 'app.json': PRIVILEGED, 'app.js': `
    qorHost.sim.injectFault('QORM_ISourceControl_GetSourceState', -51314687, 0, 2);
    var source = new kelmiro.qor.SourceControl({profileType: 'PROFILE_TYPE_MAIN', screenId: 0});
    source.getSourceState(function () {});
    source.getSourceState(function () {}, function (e) { console.log('heard ' + e.code); });
  ` });
  try {
    const r = run(QOR_RUN, ['app.js'], dir);
    assert.equal(r.status, 0, r.stderr);
    assert.equal(r.stdout.trim(), 'heard -51314687');
    const warnings = r.stderr.split('\n').filter((l) => l.includes('warning'));
    assert.equal(warnings.length, 1, r.stderr);
    assert.match(warnings[0], /SourceControl_getSourceState failed \(-51314687 .*\) and no error callback was given/);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('qor-run --watch runs again when a file of the app changes', async () => {
  const dir = appFolder({ 'app.json': PRIVILEGED, 'app.js': "console.log('run one');" });
  const child = spawn(process.execPath, [QOR_RUN, path.join(dir, 'app.js'), '--watch'], {
    env: Object.assign({}, process.env, { QOR_LOG_LEVEL: 'silent' }), stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  child.stdout.on('data', (d) => {
    out += d;
  });
  child.stderr.on('data', (d) => {
    out += d;
  });
  const seen = (re) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`not seen: ${re}; output: ${out}`)), 20000);
    const poll = setInterval(() => {
      if (re.test(out)) {
        clearInterval(poll);
        clearTimeout(timer);
        resolve();
      }
    }, 20);
  });
  try {
    await seen(/run one[\s\S]*waiting for a change/);
    fs.writeFileSync(path.join(dir, 'app.js'), "console.log('run two');");
    await seen(/app\.js changed[\s\S]*run two/);
  } finally {
    child.kill('SIGTERM');
    await new Promise((r) => child.once('exit', r));
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('sim.injectFault refuses a function the TV service does not have', () => {
  assert.throws(() => host.sim.injectFault('QORM_IAVControl_MuteAudioo', -1), /QORM_IAVControl_MuteAudioo is not a function of the TV service/);
  assert.throws(() => host.sim.injectFault('free', -1), /not a function of the TV service/);
  assert.equal(host.sim.hasFunction('QORM_IAVControl_MuteAudio'), true);
  assert.equal(host.sim.hasFunction('QORSim_Reset'), false);
  host.sim.injectFault('QORM_IAVControl_MuteAudio', -1);
  host.sim.clearFaults();
});

// The documented list of functions a fault can be injected into is the
// simulator's own list, and each of them is found.
test('the fault-able functions and object families are documented as the simulator has them', () => {
  const readme = fs.readFileSync(path.join(REPO, 'host', 'README.md'), 'utf8');
  const section = /<!-- fault-functions -->([\s\S]*?)<!-- \/fault-functions -->/.exec(readme);
  assert.ok(section, 'host/README.md lists the functions between fault-functions markers');
  const documented = [...section[1].matchAll(/`(QORM_[A-Za-z0-9_]+)`/g)].map((m) => m[1]).sort();
  const recorder = fs.readFileSync(path.join(REPO, 'platform', 'qor-api', 'src', 'recorder.h'), 'utf8');
  const list = /#define QOR_SIM_FUNCTIONS\(X\)([\s\S]*?)\n\n/.exec(recorder);
  const own = [...list[1].matchAll(/X\(([A-Za-z0-9_]+)\)/g)].map((m) => 'QORM_' + m[1]).sort();
  assert.deepEqual(documented, own);
  for (const fn of own) assert.ok(host.sim.hasFunction(fn), fn);

  const families = /<!-- object-families -->([\s\S]*?)<!-- \/object-families -->/.exec(readme);
  assert.ok(families, 'host/README.md lists the object families');
  const names = [...families[1].matchAll(/`([A-Za-z]+)`/g)].map((m) => m[1]);
  assert.equal(names.length, 12, `${names}`);
  assert.deepEqual(names, require('../../host/lib/object_families').FAMILIES, 'the panel\'s and the route\'s families');
  for (const family of names) assert.ok(host.sim.liveObjects(family) >= 0, family);
  assert.equal(host.sim.liveObjects('IRemoteControl'), -1, 'a name that is no family');
});

test('the tools find a built host in any known build folder, the dev build first', () => {
  const { findBuild, useFoundBuild } = require('../../host/lib/build_folder');
  const repo = fs.mkdtempSync(path.join(os.tmpdir(), 'qor-builds-'));
  const built = (name, files = ['qor_host.node', 'libkelmiro_qor.so']) => {
    fs.mkdirSync(path.join(repo, 'build', name, 'lib'), { recursive: true });
    for (const f of files) fs.writeFileSync(path.join(repo, 'build', name, 'lib', f), '');
    return path.join(repo, 'build', name, 'lib');
  };
  try {
    assert.equal(findBuild(repo), null);
    built('asan');
    assert.equal(findBuild(repo), null, 'a sanitizer build needs its runtime preloaded: not used');
    built('dev', ['libkelmiro_qor.so']);
    const demo = built('demo');
    assert.equal(findBuild(repo).addon, path.join(demo, 'qor_host.node'), 'tools/demo\'s build');
    let env = {};
    assert.equal(useFoundBuild(env, repo), path.join(demo, 'libkelmiro_qor.so'));
    assert.equal(env.QOR_HOST_ADDON, path.join(demo, 'qor_host.node'));
    const dev = built('dev');
    assert.equal(findBuild(repo).dir, path.join(repo, 'build', 'dev'));
    // An addon given keeps the library built beside it.
    env = { QOR_HOST_ADDON: path.join(demo, 'qor_host.node') };
    assert.equal(useFoundBuild(env, repo), path.join(demo, 'libkelmiro_qor.so'));
    assert.equal(env.QOR_HOST_ADDON, path.join(demo, 'qor_host.node'));
    assert.ok(dev);
  } finally {
    fs.rmSync(repo, { recursive: true, force: true });
  }
  // Without any variable, the tools find this checkout's build.
  const dir = appFolder({ 'app.js': "console.log(kelmiro.qor.getVersion());", 'app.json': PRIVILEGED,
    'index.html': '<script src="app.js"></script>' });
  try {
    const r = run(QOR_RUN, ['app.js'], dir, { QOR_LOG_LEVEL: 'silent', QOR_HOST_ADDON: undefined, QOR_LIBRARY_PATH: undefined });
    assert.equal(r.status, 0, r.stderr);
    assert.equal(r.stdout, '1.2\n');
    // The emulator loads the host only to run the library in its process.
    for (const [bin, args] of [[QOR_RUN, ['.']], [QOR_EMULATOR, ['.', '--native']]]) {
      const missing = run(bin, args, dir, { QOR_HOST_ADDON: path.join(dir, 'qor_host.node') });
      assert.equal(missing.status, 2);
      assert.equal(missing.stderr, `${path.basename(bin)}: QOR_HOST_ADDON names ${path.join(dir, 'qor_host.node')}, ` +
                   `which does not exist (${path.basename(bin)} --help for usage)\n`);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('the host runs over the module unasked only where the npm package put one and no addon is', () => {
  const { backendOf, findWasm } = require('../../host/lib/build_folder');
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'qor-backends-'));
  // A tree with the given files (paths from its root), fresh for each case.
  let n = 0;
  const tree = (files) => {
    const dir = path.join(root, String(++n));
    for (const f of files) {
      fs.mkdirSync(path.dirname(path.join(dir, f)), { recursive: true });
      fs.writeFileSync(path.join(dir, f), '');
    }
    return dir;
  };
  const PACKAGE = ['wasm/qor.wasm', 'host/index.js'];
  const CHECKOUT_WASM = 'build/wasm/lib/qor.wasm';
  try {
    // [files, environment, backend, module (from the tree's root; null: the environment's)]
    const cases = [
      [['host/index.js'], {}, 'native', CHECKOUT_WASM],
      [['host/index.js', CHECKOUT_WASM], {}, 'native', CHECKOUT_WASM],
      [PACKAGE, {}, 'wasm', 'wasm/qor.wasm'],
      [[...PACKAGE, CHECKOUT_WASM], {}, 'wasm', CHECKOUT_WASM],
      [[...PACKAGE, 'host/qor_host.node'], {}, 'native', 'wasm/qor.wasm'],
      [PACKAGE, { QOR_HOST_ADDON: '/elsewhere/qor_host.node' }, 'native', 'wasm/qor.wasm'],
      [PACKAGE, { QOR_BACKEND: 'native' }, 'native', 'wasm/qor.wasm'],
      [['host/index.js'], { QOR_BACKEND: 'wasm' }, 'wasm', CHECKOUT_WASM],
      [PACKAGE, { QOR_WASM: '/elsewhere/qor.wasm' }, 'wasm', null],
      [PACKAGE, { QOR_BACKEND: 'other' }, 'other', 'wasm/qor.wasm'],
    ];
    for (const [files, env, backend, module] of cases) {
      const dir = tree(files);
      const what = `${files.join(' ')} ${JSON.stringify(env)}`;
      assert.equal(backendOf(env, dir), backend, what);
      assert.equal(findWasm(env, dir), module === null ? env.QOR_WASM : path.join(dir, module), what);
    }
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('the library\'s lifecycle log lines show only with --verbose; its other lines at QOR_LOG_LEVEL', () => {
  const { isLifecycleLine, quietLibraryLog } = require('../../host/lib/page_log');
  assert.equal(isLifecycleLine('XW_Extension.cc: XW_Initialize(44) > Extension::Detail::XW_Initialize Created Extension - 0x1'), true);
  assert.equal(isLifecycleLine('XW_Extension.cc: OnShutdown(64) > Extension::Detail::OnShutdown Delete extension - 0x1'), true);
  assert.equal(isLifecycleLine('[GetServiceList] return failure 1'), false);
  // The sink applies the level the user asked for.
  for (const [level, shown] of [[undefined, ['E/T: real error']], ['debug', ['D/T: detail', 'E/T: real error']]]) {
    const env = level === undefined ? {} : { QOR_LOG_LEVEL: level };
    const install = quietLibraryLog(false, env);
    assert.equal(env.QOR_LOG_LEVEL, 'silent', 'the platform\'s own output is quiet');
    let sink = null;
    const lines = [];
    install({ setLogSink: (fn) => { sink = fn; } }, (line) => lines.push(line.trim()));
    sink(3, 'T', 'detail');
    sink(6, 'T', 'Extension::Detail::OnShutdown Delete extension - 0x1');
    sink(6, 'T', 'real error');
    assert.deepEqual(lines, shown, `QOR_LOG_LEVEL=${level}`);
  }
  const verboseEnv = {};
  quietLibraryLog(true, verboseEnv)({ setLogSink: () => assert.fail('no sink with --verbose') });
  assert.deepEqual(verboseEnv, {});

  const dir = appFolder({ 'app.js': "console.log('hello');", 'app.json': PRIVILEGED });
  try {
    const env = { QOR_LOG_LEVEL: undefined };
    const quiet = run(QOR_RUN, ['app.js'], dir, env);
    assert.equal(quiet.status, 0, quiet.stderr);
    assert.equal(quiet.stderr, '');
    const verbose = run(QOR_RUN, ['app.js', '--verbose'], dir, env);
    assert.match(verbose.stderr, /XW_Initialize Created Extension/);
    assert.match(verbose.stderr, /OnShutdown Delete extension/);
    assert.equal(verbose.stdout, quiet.stdout);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('qor-run maps errors through the scripts\' source maps', () => {
  const { decodeVlq, decodeMappings, SourceMap, SourceMapError, sourceMapOf } = require('../../host/lib/source_map');
  for (const [text, values] of [['A', [0]], ['C', [1]], ['D', [-1]], ['gB', [16]], ['2H', [123]], ['+/D', [2047]], ['//D', [-2047]],
    ['AAAA', [0, 0, 0, 0]], ['AACA', [0, 0, 1, 0]]]) {
    assert.deepEqual(decodeVlq(text), values, text);
  }
  for (const bad of ['!', 'g', '////////']) assert.throws(() => decodeVlq(bad), /base64|unfinished|32 bits/, bad);
  assert.deepEqual(decodeMappings('AAAA,IAAI;;ECCE'), [[[0, 0, 0, 0], [4, 0, 0, 4]], [], [[2, 1, 1, 6]]]);
  const map = new SourceMap({ version: 3, sources: ['a.ts'], mappings: 'AAAA,IAAI;AACA' }, '/src');
  assert.deepEqual(map.lookup(1, 6), { source: path.join('/src', 'a.ts'), line: 1, column: 5 });
  // Source columns carry over from line to line: 'AACA' is one line down, same column.
  assert.deepEqual(map.lookup(2, 1), { source: path.join('/src', 'a.ts'), line: 2, column: 5 });
  assert.equal(map.lookup(3, 1), null);
  assert.throws(() => new SourceMap({ version: 2 }, '/'), /version 3/);
  // Whatever a comment names, a bad map is a SourceMapError (one warning), never a crash.
  for (const [url, message] of [['%E0%A4%A', /not a file name/], ['file://%', /not a file name/],
    ['http://x/y.map', /only files and data: URLs/], ['data:application/json,%E0%A4%A', /does not decode/],
    ['data:application/json;base64,e30=', /not a version 3 source map/],
    ['data:application/json,{"version":3,"sources":[],"mappings":"!"}', /"!" is not a base64 digit/]]) {
    assert.throws(() => sourceMapOf('/tmp/a.js', `//# sourceMappingURL=${url}\n`), (e) => e instanceof SourceMapError &&
      message.test(e.message), url);
  }
  assert.equal(sourceMapOf('/tmp/a.js', 'no map here'), null);

  // Line 3 of the compiled file is line 12 of src/main.ts ('AAWA': +11 lines).
  const sourceMap = { version: 3, file: 'main.js', sources: ['../src/main.ts'], names: [], mappings: ';;AAWA' };
  const code = (url) => `'use strict';\nfunction boom() {\n  throw new Error('boom');\n}\nboom();\n//# sourceMappingURL=${url}\n`;
  const inline = 'data:application/json;base64,' + Buffer.from(JSON.stringify(sourceMap)).toString('base64');
  const dir = appFolder({
    'app.json': PRIVILEGED, 'src/main.ts': '// the source', 'dist/main.js.map': sourceMap,
    'dist/main.js': code('main.js.map'), 'dist/inline.js': code(inline), 'dist/caught.js':
      code('main.js.map').replace('boom();', 'try { boom(); } catch (e) { console.error(e); }'),
    'dist/lost.js': code('nowhere.map'),
  });
  try {
    for (const script of ['dist/main.js', 'dist/inline.js']) {
      const r = run(QOR_RUN, [script], dir);
      assert.equal(r.status, 1, script);
      assert.match(r.stderr, /^qor-run: uncaught error in the app: /, script);
      assert.match(r.stderr, /at boom \(src[\\/]main\.ts:12:1\)/, `${script}: ${r.stderr}`);
      assert.doesNotMatch(r.stderr, /main\.js:3|host[\\/]bin[\\/]qor-run/, script);
    }
    const caught = run(QOR_RUN, ['dist/caught.js'], dir);
    assert.equal(caught.status, 0, caught.stderr);
    assert.match(caught.stderr, /at boom \(src[\\/]main\.ts:12:1\)/, 'an error the app prints is mapped as well');
    const lost = run(QOR_RUN, ['dist/lost.js'], dir);
    assert.match(lost.stderr, /warning: the source map of dist[\\/]lost\.js is not used: .*nowhere\.map: no such file/);
    assert.match(lost.stderr, /dist[\\/]lost\.js:3:9/, 'unmapped, the compiled place');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('qor-run --scenario presses remote keys and fails on an unmet expectation or an app error', () => {
  const app = `
    addEventListener('keydown', function (e) {
      console.log('key ' + e.key + ' ' + e.keyCode);
      if (e.key === 'ColorF0Red') throw new Error('red is not handled');
      if (e.key === 'GoBack') kelmiro.close();
      if (e.key === 'ChannelUp') window.video = new kelmiro.qor.VideoControl({profileType: 'PROFILE_TYPE_MAIN', screenId: 0});
    });
    var window = {};`;
  const scenario = (events) => ({ qorScenario: 1, events });
  const cases = [
    ['keys and met expectations', [
      { at: 10, type: 'key', key: 'ChannelUp' },
      { at: 20, type: 'key', text: 'ArrowDown (40)' },
      { at: 30, type: 'expect', console: 'key ChannelUp 427', liveObjects: { IVideoControl: 1 } },
      { at: 40, type: 'expect', state: { pipelines: { 'PROFILE_TYPE_MAIN/0': { sourceState: 'SOURCE_STATE_SIGNAL_OK' } } } },
    ], 0, /scenario 30 ms: expectation met: live objects \{"IVideoControl":1\}, console "key ChannelUp 427"/],
    ['a console line not written', [{ at: 10, type: 'expect', console: 'never' }], 1,
      /events\[0\] \(expect at 10 ms\): expected the page to have written "never"[\s\S]*the scenario failed: 1 event/],
    ['a count that differs', [{ at: 10, type: 'expect', liveObjects: { IVideoControl: 2 } }], 1,
      /expected 2 live IVideoControl, there are 0/],
    ['a state that differs', [{ at: 10, type: 'expect', state: { pipelines: { 'PROFILE_TYPE_MAIN/0': { sourceState: 'SOURCE_STATE_NO_SIGNAL' } } } }], 1,
      /expected state: pipelines\.1\/0\.sourceState is \d+, expected \d+/],
    ['the app throws', [{ at: 10, type: 'key', key: 'ColorF0Red' }, { at: 5000, type: 'expect', console: 'key' }], 1,
      /uncaught error in the app: Error: red is not handled/],
    ['the page ends before an expectation is due', [{ at: 10, type: 'key', key: 'GoBack' },
      { at: 3000, type: 'expect', console: 'key' }], 1,
      /1 expectation\(s\) of the scenario were not checked: the page ended before they were due/],
    ['a key the remote does not have', [{ at: 10, type: 'key', key: 'Power' }], 2, /"Power" is not a key of the remote/],
    ['an expectation of nothing', [{ at: 10, type: 'expect' }], 2, /expect: name "state", "console" or "liveObjects"/],
  ];
  const files = { 'app.js': app, 'app.json': PRIVILEGED, 'dom.js': "document.title = 'x';" };
  cases.forEach(([, events], i) => { files[`s${i}.json`] = scenario(events); });
  const dir = appFolder(files);
  try {
    cases.forEach(([what, , status, message], i) => {
      const started = Date.now();
      const r = run(QOR_RUN, ['app.js', '--scenario', `s${i}.json`], dir);
      assert.equal(r.status, status, `${what}: ${r.stdout}${r.stderr}`);
      assert.match(r.stderr, message, what);
      if (what === 'the app throws') assert.ok(Date.now() - started < 4000, 'an app error ends the run at once');
    });
    const dom = run(QOR_RUN, ['dom.js'], dir);
    assert.equal(dom.status, 1);
    assert.match(dom.stderr, /ReferenceError: document is not defined\n\s+at .*dom\.js:1:1\nqor-run: the page has no DOM here; a page that needs it runs in qor-emulator\n$/);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('hot reload ignores what is not the app, and more patterns on request', async () => {
  const { ignoreTest } = require('../../host/lib/app_watch');
  const ignored = ignoreTest(['*.log', 'out/', 'src/**/gen.js']);
  const cases = [
    ['index.html', false], ['js/main.js', false], ['img/logo.png', false], ['dist/main.js', false],
    ['.git/index', true], ['sub/.hidden', true], ['#main.js#', true], ['main.js~', true],
    ['node_modules/x/index.js', true], ['a/node_modules/y', true], ['screenshots/shot.png', true],
    ['recordings/r.json', true], ['zap.scenario.json', true], ['test-results/a.txt', true],
    ['debug.log', true], ['out/a.js', true], ['layout/a.js', false], ['src/gen.js', true], ['src/a/b/gen.js', true],
    ['lib/gen.js', false], ['dir\\.git\\HEAD', true],
  ];
  for (const [file, expected] of cases) assert.equal(ignored(file), expected, file);
  assert.equal(ignoreTest()('debug.log'), false, 'extra patterns only when given');

  // Where Node cannot watch a tree (Linux before Node.js 20): a watcher per
  // folder of the app, and folders made later are watched too.
  const { watchEachFolderForTesting } = require('../../host/lib/app_watch');
  const dir = appFolder({ 'js/main.js': '', 'node_modules/x/i.js': '' });
  const seen = [];
  const watcher = watchEachFolderForTesting(dir, ignored, (file) => seen.push(file));
  const until = async (fn) => {
    for (let i = 0; i < 300 && !fn(); i++) await new Promise((r) => setTimeout(r, 10));
    return fn();
  };
  try {
    fs.writeFileSync(path.join(dir, 'node_modules', 'x', 'i.js'), 'changed');
    fs.writeFileSync(path.join(dir, 'js', 'main.js'), 'changed');
    assert.ok(await until(() => seen.includes('js/main.js')), `seen: ${seen}`);
    fs.mkdirSync(path.join(dir, 'css'));
    assert.ok(await until(() => seen.includes('css')), `seen: ${seen}`);
    fs.writeFileSync(path.join(dir, 'css', 'a.css'), 'x');
    assert.ok(await until(() => seen.includes('css/a.css')), `seen: ${seen}`);
    assert.deepEqual(seen.filter((f) => f && f.startsWith('node_modules')), [], 'an ignored folder is not watched');
  } finally {
    watcher.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('qor-new makes an app whose headless scenario test passes', { skip: require('./dev_tools').tsc ? false :
  'typescript is not installed: run tools/setup-browser (npm ci in tests/)' }, () => {
  const { tsc, toolEnv } = require('./dev_tools');
  const parent = fs.mkdtempSync(path.join(os.tmpdir(), 'qor-new-'));
  try {
    const made = run(QOR_NEW, ['my-app'], parent);
    assert.equal(made.status, 0, made.stderr);
    const dir = path.join(parent, 'my-app');
    for (const f of ['app.json', 'index.html', 'src/main.ts', 'tsconfig.json', 'types/kelmiro-qor.d.ts',
      'types/qor-host.d.ts', 'test/smoke.scenario.json', 'test/headless.test.js', 'package.json']) {
      assert.ok(fs.existsSync(path.join(dir, f)), f);
    }
    const manifest = JSON.parse(fs.readFileSync(path.join(dir, 'app.json'), 'utf8'));
    assert.deepEqual(manifest.privileges, [host.PLATFORM_PRIVILEGE]);
    assert.equal(manifest.id, 'org.example.myapp');
    // The tools by their npm names, from the tools' package as a file:
    // dependency on this checkout's host, which npm install links.
    const npmManifest = JSON.parse(fs.readFileSync(path.join(dir, 'package.json'), 'utf8'));
    assert.equal(npmManifest.scripts.start, 'qor-emulator .');
    assert.equal(npmManifest.scripts.headless, 'qor-run .');
    const tools = /^file:(.+)$/.exec(npmManifest.devDependencies['qor-host']);
    assert.ok(tools, npmManifest.devDependencies['qor-host']);
    assert.equal(path.resolve(dir, tools[1]), path.join(REPO, 'host'));
    const hostManifest = JSON.parse(fs.readFileSync(path.join(REPO, 'host', 'package.json'), 'utf8'));
    assert.equal(hostManifest.name, 'qor-host');
    assert.deepEqual(Object.keys(hostManifest.bin).sort(), ['qor-emulator', 'qor-new', 'qor-run']);
    for (const bin of Object.values(hostManifest.bin)) assert.ok(fs.existsSync(path.join(REPO, 'host', bin)), bin);
    const built = spawnSync(process.execPath, [tsc, '-p', dir], { encoding: 'utf8', env: toolEnv(), timeout: 120000 });
    assert.equal(built.status, 0, built.stdout + built.stderr);
    assert.ok(fs.existsSync(path.join(dir, 'dist', 'main.js.map')));
    // The app's own test run, as its developer starts it (not as a child of
    // this test run, whose runner would take its report).
    const appEnv = Object.assign({}, process.env, { QOR_LOG_LEVEL: 'silent' });
    delete appEnv.NODE_TEST_CONTEXT;
    const unlinked = spawnSync(process.execPath, ['--test', 'test/'], { cwd: dir, encoding: 'utf8', timeout: 120000,
      env: appEnv });
    assert.notEqual(unlinked.status, 0);
    assert.match(unlinked.stdout, /the tools' package qor-host is not installed: npm install/);
    fs.mkdirSync(path.join(dir, 'node_modules'));
    fs.symlinkSync(path.resolve(dir, tools[1]), path.join(dir, 'node_modules', 'qor-host'), 'junction');
    const tested = spawnSync(process.execPath, ['--test', 'test/'], { cwd: dir, encoding: 'utf8', timeout: 120000,
      env: appEnv });
    assert.equal(tested.status, 0, tested.stdout + tested.stderr);
    assert.match(tested.stdout, /# pass 1/);
    // The scenario is a real test: an app that breaks fails it.
    const main = path.join(dir, 'dist', 'main.js');
    fs.writeFileSync(main, fs.readFileSync(main, 'utf8').replace('now on ', 'now at '));
    const broken = spawnSync(process.execPath, ['--test', 'test/'], { cwd: dir, encoding: 'utf8', timeout: 120000,
      env: appEnv });
    assert.notEqual(broken.status, 0);
    assert.match(broken.stdout, /expected the page to have written "now on "/);
  } finally {
    fs.rmSync(parent, { recursive: true, force: true });
  }
});
