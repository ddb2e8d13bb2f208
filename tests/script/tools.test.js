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

function run(bin, args, cwd) {
  return spawnSync(process.execPath, [bin, ...args], { encoding: 'utf8', timeout: 60000, cwd,
    env: Object.assign({}, process.env, { QOR_LOG_LEVEL: 'silent' }) });
}

test('--help prints the whole usage and succeeds; mistakes exit 2 with the reason', () => {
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
    ];
    for (const [bin, args, message] of cases) {
      const r = run(bin, args, dir);
      assert.equal(r.status, 2, `${path.basename(bin)} ${args.join(' ')}: ${r.stderr}`);
      assert.match(r.stderr, message, `${path.basename(bin)} ${args.join(' ')}`);
      assert.match(r.stderr, /--help/);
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
  const list = `var zapper = Zapper.createZapper(kelmiro.qor, {settleMs: 10});
    zapper.start().then(function (s) {
      console.log(s.channels.map(function (c) { return c.name; }).join());
      zapper.stop();
    });`;
  const dir = appFolder({ 'app.js': app, 'list.js': list, 'app.json': PRIVILEGED, 'lineup.json': lineup,
    'scenario.json': scenario, 'typo.json': { qorScenario: 1, events: [{ at: 9000, type: 'signal', signal: 'SIGNAL_TYPO' }] } });
  try {
    const zapper = path.join(REPO, 'examples', 'zapper', 'zapper.js');
    const listed = run(QOR_RUN, [zapper, 'list.js', '--services', 'lineup.json'], dir);
    assert.equal(listed.status, 0, listed.stderr);
    assert.equal(listed.stdout.trim().split('\n').filter((l) => !l.startsWith('[')).join(), 'Alpha');

    const r = run(QOR_RUN, ['app.js', '--scenario', 'scenario.json'], dir);
    assert.equal(r.status, 0, r.stderr);
    // The API's own debug lines start with "[".
    const lines = r.stdout.trim().split('\n').filter((l) => !l.startsWith('['));
    assert.deepEqual(lines, ['signal 61 7', 'fault -51314687', 'state 2']);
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
  for (const family of names) assert.ok(host.sim.liveObjects(family) >= 0, family);
  assert.equal(host.sim.liveObjects('IRemoteControl'), -1, 'a name that is no family');
});
