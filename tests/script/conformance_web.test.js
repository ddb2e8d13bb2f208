// The web conformance app (conformance/web) as a platform team runs it:
// headless under qor-run, from its installed folder, and in Chromium through
// the emulator driven by the emulator's remote, its results POSTed to a
// server of the test's. Faults and line-ups a real set could have are set up
// by the test through the simulator's controls, never by the app; the test
// reads the app's JSON results and checks that the set was left as found.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const { startEmulator, REPO } = require('../browser/emulator_process');
// playwright-core ends the process when it is loaded by a node older than
// it supports; the browser helper is loaded only where it can be, so that the
// cases without a browser still run.
const NODE_MAJOR = Number(process.versions.node.split('.')[0]);
const browserTools = NODE_MAJOR >= 20 ? require('../browser/chromium') : null;
const unavailable = browserTools ? browserTools.unavailable
  : `the browser driver (playwright-core) needs Node.js 20 or newer, this is ${process.versions.node}`;
const { request } = require('../browser/http_client');

const APP = path.join(REPO, 'conformance', 'web');
const QOR_RUN = path.join(REPO, 'host', 'bin', 'qor-run');
const RESULTS_MARK = 'QOR-CONFORMANCE-RESULTS ';
const GROUPS = ['discovery', 'classes', 'enumerations', 'exceptions', 'callbacks', 'signals', 'dispose', 'promises'];
const DEFAULT_LINEUP = JSON.parse(fs.readFileSync(path.join(REPO, 'platform', 'qor-api', 'data', 'services.json'), 'utf8'));
// The TV-service calls that change the set.
const SETTERS = ['QORM_IServiceNavigation_SetService', 'QORM_IServiceNavigation_SetNextService',
  'QORM_IServiceNavigation_SetPreviousService', 'QORM_IAVControl_MuteAudio', 'QORM_IAVControl_MuteVideo',
  'QORM_IAVControl_StartExclusiveAVSession', 'QORM_IAVControl_EndExclusiveAVSession',
  'QORM_IVideoControl_SetWindowId', 'QORM_IVideoControl_SetDefaultSize',
  'QORM_ILockControl_SetTemporaryServiceChildUnlockStatus', 'QORM_ILockControl_SetTemporaryZEDariUnlockStatus',
  'QORM_ILockControl_SetTemporaryRatingUnlockLevel', 'QORM_ILockControl_TemporaryServiceUnmute'];

// A set that is not fresh: a service on the main picture, a window, one lock
// lifted. The run must leave all of it as it was.
const LIVED_IN = { pipelines: { '1/0': {
  currentServiceId: String(DEFAULT_LINEUP.services[1].serviceId), windowId: 77, childUnlockStatus: 1,
  zedariUnlockStatus: 0 } } };

const LIVE_IN_SETUP = `if (qorHost.sim.setState(${JSON.stringify(LIVED_IN)}) !== 0) throw new Error('setState');`;

function screenshotPath(name) {
  const lib = process.env.QOR_LIBRARY_PATH;
  const dir = lib ? path.join(path.dirname(lib), '..', 'screenshots') : path.join(os.tmpdir(), 'qor-screenshots');
  fs.mkdirSync(dir, { recursive: true });
  return path.join(dir, name);
}

// Runs the app under qor-run. `setup` is the body of a script run before the
// app's own (the test's hand on the simulator; it may set
// QOR_CONFORMANCE_OPTIONS); the state of the set and the setter call counts
// are printed before and after the run. -> {results, before, after, calls,
// stdout, stderr, status}
function runHeadless({ setup = '', options = {}, args = [], app = APP } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qor-conformance-'));
  try {
    const script = path.join(dir, 'setup.js');
    fs.writeFileSync(script, `${setup}
      console.log('STATE-BEFORE ' + JSON.stringify(qorHost.sim.state()));
      globalThis.QOR_CONFORMANCE_OPTIONS = Object.assign(${JSON.stringify(options)}, {
        onFinished: function () {
          var calls = {};
          ${JSON.stringify(SETTERS)}.forEach(function (fn) { calls[fn] = qorHost.sim.callCount(fn); });
          console.log('STATE-AFTER ' + JSON.stringify(qorHost.sim.state()));
          console.log('CALLS ' + JSON.stringify(calls));
        }
      });`);
    const run = spawnSync(process.execPath, [QOR_RUN, script, app, ...args], { encoding: 'utf8', timeout: 120000,
      env: Object.assign({}, process.env, { QOR_LOG_LEVEL: 'silent' }) });
    const line = (mark) => {
      const found = run.stdout.split('\n').find((l) => l.startsWith(mark));
      assert.ok(found, `no "${mark.trim()}" line; status ${run.status}\nstdout:\n${run.stdout}\nstderr:\n${run.stderr}`);
      return JSON.parse(found.slice(mark.length));
    };
    assert.equal(run.status, 0, run.stderr);
    return { results: line(RESULTS_MARK), before: line('STATE-BEFORE '), after: line('STATE-AFTER '),
      calls: line('CALLS '), stdout: run.stdout, stderr: run.stderr };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function check(results, group, name) {
  const g = results.groups.find((x) => x.name === group);
  assert.ok(g, `group ${group} in the results`);
  const c = g.checks.find((x) => x.name === name);
  assert.ok(c, `check "${name}" in group ${group}: ${g.checks.map((x) => x.name)}`);
  return c;
}

function failures(results) {
  return results.groups.flatMap((g) => g.checks.filter((c) => c.status === 'fail')
    .map((c) => `${g.name}: ${c.name}: ${c.message}`));
}

// Every group ran and passed, nothing failed and nothing was skipped.
function assertAllPass(results) {
  assert.deepEqual(failures(results), []);
  assert.deepEqual(results.groups.map((g) => g.name), GROUPS);
  for (const g of results.groups) {
    assert.equal(g.status, 'pass', `group ${g.name}`);
    assert.ok(g.checks.length > 0, `group ${g.name} has checks`);
    assert.equal(g.summary.skip, 0, `${g.name}: skipped ${JSON.stringify(g.checks.filter((c) => c.status === 'skip'))}`);
  }
  assert.equal(results.status, 'pass');
  assert.equal(results.summary.fail, 0);
  assert.equal(results.summary.pass, results.groups.reduce((n, g) => n + g.checks.length, 0));
}

test('under qor-run every group passes and the set is left as it was found', () => {
  const run = runHeadless({ setup: LIVE_IN_SETUP });
  assertAllPass(run.results);
  // The main picture's navigable list: the line-up's services of its TV
  // mode, hidden ones left out.
  assert.ok(run.results.device.serviceCount >= 3 && run.results.device.serviceCount < DEFAULT_LINEUP.services.length,
            `${run.results.device.serviceCount} services`);
  assert.equal(run.results.device.apiVersion, '1.2');
  assert.equal(run.results.device.currentService, LIVED_IN.pipelines['1/0'].currentServiceId);
  assert.equal(run.results.readOnly, false);
  // It did change things, and put every one of them back.
  assert.ok(run.calls.QORM_IServiceNavigation_SetService >= 3, JSON.stringify(run.calls));
  assert.ok(run.calls.QORM_IVideoControl_SetWindowId >= 2 && run.calls.QORM_IAVControl_MuteAudio >= 2);
  assert.equal(run.before.pipelines['1/0'].windowId, 77);
  assert.deepEqual(run.after, run.before);
  assert.ok(run.results.restored.some((r) => r.startsWith('current service of the main picture')), run.results.restored);
  assert.deepEqual(run.results.notRestored, []);
  assert.match(run.stdout, /^PASS {2}signals: a tune reaches the service and brings its signals/m);
});

test('a read-only run calls no setter and changes nothing', () => {
  const run = runHeadless({ options: { readOnly: true }, setup: LIVE_IN_SETUP });
  assert.deepEqual(failures(run.results), []);
  assert.equal(run.results.readOnly, true);
  for (const fn of SETTERS) assert.equal(run.calls[fn], 0, `${fn} in a read-only run`);
  assert.deepEqual(run.after, run.before);
  const skipped = run.results.groups.flatMap((g) => g.checks.filter((c) => c.status === 'skip'));
  assert.ok(skipped.length >= 5, `the checks that change the set are skipped: ${JSON.stringify(skipped)}`);
  for (const c of skipped) assert.match(c.message, /^read-only run: would change /);
  assert.equal(check(run.results, 'discovery', 'the service list reads with ids and names').status, 'pass');
});

test('faults a set could have fail the checks that meet them, by name', () => {
  const cases = [
    // The TV service has gone away for the source state.
    { setup: "qorHost.sim.injectFault('QORM_ISourceControl_GetSourceState', -51314687, 0, -1);",
      failed: [['enumerations', 'the source state is a number of ESourceState', /code -51314687/],
        ['callbacks', 'every async call is answered once, after it returns', /getSourceState failed: code -51314687/],
        ['callbacks', 'callbacks may be null or left out', /getSourceState failed: code -51314687/],
        ['dispose', 'objects are independent: disposing one leaves another usable', /code -51314687/],
        ['promises', 'async methods answer Promises of what the callback receives', /-51314687/]] },
    // A window setter that the set refuses.
    { setup: "qorHost.sim.injectFault('QORM_IVideoControl_SetWindowId', -51314688, 0, 1);",
      failed: [['callbacks', 'the video window reads back what was set', /setWindowId failed: code -51314688/]] },
    // Tunes that fail on the set's side.
    { setup: "qorHost.sim.injectFault('QORM_IServiceNavigation_SetService', -51314688, 0, -1);",
      failed: [['exceptions', 'a tune to an unknown service is refused', /error code: expected -22, got -51314688/],
        ['signals', 'a tune reaches the service and brings its signals', /setService failed: code -51314688/],
        ['promises', 'signals() and signalTarget() deliver a tune\'s signal', /^unexpected QORM_ERROR_API_FAILED \(-51314688\)/]] },
  ];
  for (const c of cases) {
    const { results } = runHeadless({ setup: c.setup });
    assert.equal(results.status, 'fail', c.setup);
    for (const [group, name, message] of c.failed) {
      const found = check(results, group, name);
      assert.equal(found.status, 'fail', `${group}: ${name} under ${c.setup}`);
      assert.match(found.message, message);
      assert.equal(results.groups.find((g) => g.name === group).status, 'fail');
    }
    // A fresh set had tuned nothing: that one change cannot be undone, and
    // the results say so.
    assert.ok(results.notRestored.length > 0);
    for (const text of results.notRestored) {
      assert.equal(text, 'current service of the main picture: nothing was tuned before the run, and a tune cannot ' +
                         'be undone');
    }
    // Everything else still ran.
    assert.deepEqual(results.groups.map((g) => g.name), GROUPS);
    assert.equal(failures(results).length, c.failed.length, failures(results).join('\n'));
  }
});

test('a set with no service: what needs one is skipped with the reason, nothing fails', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qor-conformance-'));
  try {
    const lineup = path.join(dir, 'empty.json');
    fs.writeFileSync(lineup, JSON.stringify({ services: [] }));
    const { results } = runHeadless({ args: ['--services', lineup] });
    assert.deepEqual(failures(results), []);
    assert.equal(results.device.serviceCount, 0);
    const tune = check(results, 'signals', 'a tune reaches the service and brings its signals');
    assert.equal(tune.status, 'skip');
    assert.equal(tune.message, 'the set lists no service besides the current one');
    assert.equal(check(results, 'classes', 'ServiceStorage finds a listed service by its id').message,
                 'the set lists no service');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('groups= runs the groups named (discovery always); an unknown name fails the run', () => {
  const { results } = runHeadless({ options: { groups: 'dispose,nonesuch' } });
  assert.deepEqual(results.groups.map((g) => g.name), ['discovery', 'dispose']);
  assert.deepEqual(results.unknownGroups, ['nonesuch']);
  assert.equal(results.status, 'fail');
});

test('the app uses nothing a television lacks: no simulator or emulator control', () => {
  for (const name of fs.readdirSync(APP)) {
    const text = fs.readFileSync(path.join(APP, name), 'utf8');
    for (const word of ['qorHost', '__qor__', 'QORSim_', 'PlatformSim_']) {
      assert.ok(!text.includes(word), `${name} names ${word}`);
    }
  }
  const page = fs.readFileSync(path.join(APP, 'index.html'), 'utf8');
  const scripts = [...page.matchAll(/<script src="([^"]+)"/g)].map((m) => m[1]);
  assert.deepEqual(scripts, ['qor-async.js', 'harness.js', 'checks.js', 'app.js']);
  for (const src of scripts) assert.ok(fs.existsSync(path.join(APP, src)), src);
});

// The build folder this test runs against (the library's folder's parent).
function buildDir() {
  const lib = process.env.QOR_LIBRARY_PATH;
  const dir = lib ? path.resolve(path.dirname(lib), '..') : null;
  return dir && fs.existsSync(path.join(dir, 'CMakeCache.txt')) ? dir : null;
}

test('the installed app carries its own Promise layer and runs from there',
  { skip: buildDir() ? false : 'no build folder beside QOR_LIBRARY_PATH to install from' }, () => {
    const prefix = fs.mkdtempSync(path.join(os.tmpdir(), 'qor-conformance-install-'));
    try {
      const install = spawnSync('cmake', ['--install', buildDir(), '--component', 'conformance', '--prefix', prefix],
        { encoding: 'utf8' });
      assert.equal(install.status, 0, install.stderr);
      const installed = path.join(prefix, 'libexec', 'kelmiro_qor', 'conformance', 'web');
      const copy = path.join(installed, 'qor-async.js');
      assert.ok(fs.lstatSync(copy).isFile(), 'qor-async.js is a file of its own, not a link');
      assert.equal(fs.readFileSync(copy, 'utf8'), fs.readFileSync(path.join(REPO, 'sdk', 'qor-async.js'), 'utf8'));
      assert.deepEqual(fs.readdirSync(installed).sort(), fs.readdirSync(APP).sort());
      assertAllPass(runHeadless({ app: installed }).results);
    } finally {
      fs.rmSync(prefix, { recursive: true, force: true });
    }
  });

// A loopback server that takes the app's POSTed results, answering as a
// server for another origin must for the page to read its status.
function startReportServer() {
  const posts = [];
  const waiters = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      res.writeHead(req.method === 'POST' ? 200 : 405, { 'Access-Control-Allow-Origin': '*' });
      res.end();
      if (req.method !== 'POST') return;
      posts.push({ url: req.url, type: req.headers['content-type'], body: JSON.parse(Buffer.concat(chunks).toString()) });
      waiters.splice(0).forEach((w) => w());
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    url: `http://127.0.0.1:${server.address().port}/results`,
    // Resolves with the nth POST (counting from 1) once it has arrived.
    post(n, timeoutMs = 60000) {
      return new Promise((done, fail) => {
        const timer = setTimeout(() => fail(new Error(`no POST number ${n} within ${timeoutMs} ms`)), timeoutMs);
        const look = () => {
          if (posts.length >= n) {
            clearTimeout(timer);
            done(posts[n - 1]);
          } else {
            waiters.push(look);
          }
        };
        look();
      });
    },
    close: () => new Promise((done) => server.close(done)),
  })));
}

test('in chromium through the emulator: run by the remote, results POSTed, readable screen',
  { skip: unavailable, timeout: 180000 }, async (t) => {
    const emulator = await startEmulator(APP);
    const reports = await startReportServer();
    let browser;
    try {
      browser = await browserTools.launch({ width: 1720, height: 1000 });
      const page = browser.page;
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      // The simulator runs in the emulator page: it is there once the page is.
      await page.goto(emulator.url);
      assert.equal((await request(emulator.url, 'POST', '/__qor__/sim/state', { body: LIVED_IN })).status, 200);
      const stateNow = async () => (await request(emulator.url, 'GET', '/__qor__/sim/state')).json.state;
      const before = await stateNow();
      assert.equal(before.pipelines['1/0'].windowId, 77);
      await page.selectOption('#resolution', '1280x720');
      // The address of the report goes in the app's query string.
      await page.evaluate((src) => {
        document.getElementById('app').src = src;
      }, `/app/index.html?report=${encodeURIComponent(reports.url)}`);
      const app = page.frameLocator('#app');
      await app.locator('body[data-screen="menu"] #menu-list li.focused[data-action="run"]').waitFor({ timeout: 20000 });
      const remote = (key) => page.locator(`#remote button[data-key="${key}"]`).click();

      // OK on "Run all checks".
      await remote('Enter');
      const first = await reports.post(1);
      assert.equal(first.url, '/results');
      assert.match(first.type, /^text\/plain/);
      assertAllPass(first.body);
      assert.ok(first.body.device.serviceCount >= 3, `${first.body.device.serviceCount} services`);
      await app.locator('body[data-state="done"][data-status="pass"]').waitFor();
      await app.locator('body[data-report="sent"]').waitFor();
      assert.match(await app.locator('#report-status').textContent(), /^Results sent to http:\/\/127\.0\.0\.1:\d+\/results$/);
      assert.equal(await app.locator('#group-list li[data-group]').count(), GROUPS.length);
      assert.equal(await app.locator('#group-list li[data-status="pass"]').count(), GROUPS.length);
      assert.deepEqual(await stateNow(), before, 'the set as found');

      // The screen is read from a sofa: large type on a 720p screen.
      const fontPx = await app.locator('#group-list li.row').first().evaluate((e) => parseFloat(getComputedStyle(e).fontSize));
      assert.ok(fontPx >= 24, `row text is ${fontPx} px on a 720-line screen`);
      const shot = screenshotPath('conformance-web-results.png');
      await app.locator('body').screenshot({ path: shot });
      t.diagnostic(`screenshot: ${shot}`);
      assert.ok(fs.statSync(shot).size > 10000);

      // Down and OK open a group's checks; Back returns to the groups.
      await remote('ArrowDown');
      await app.locator('#group-list li.focused[data-group="classes"]').waitFor();
      await remote('Enter');
      await app.locator('body[data-screen="details"] #check-list li[data-status="pass"]').first().waitFor();
      assert.equal(await app.locator('#check-list li').count(), first.body.groups[1].checks.length);
      await remote('GoBack');
      await app.locator('body[data-screen="results"]').waitFor();

      // A fault injected on the television's side; "Run again" (the last
      // row) reports it as a failed check.
      const fault = await request(emulator.url, 'POST', '/__qor__/sim/fault',
        { body: { function: 'QORM_IVideoControl_GetWindowId', code: -51314687, skip: 0, times: -1 } });
      assert.equal(fault.status, 200, fault.text);
      for (let i = 0; i < GROUPS.length; ++i) await remote('ArrowDown');
      await app.locator('#group-list li.focused[data-action="again"]').waitFor();
      await remote('Enter');
      const second = await reports.post(2);
      assert.equal(second.body.status, 'fail');
      assert.deepEqual(failures(second.body),
                       ['callbacks: the video window reads back what was set: getWindowId failed: code -51314687 ' +
                        'QORM_ERROR_IPC_FAILED: Connection with QOR process failed']);
      await app.locator('body[data-state="done"][data-status="fail"]').waitFor();
      await app.locator('#group-list li[data-group="callbacks"][data-status="fail"]').waitFor();
      await request(emulator.url, 'POST', '/__qor__/sim/clear-faults');
      // The failed check and what it met, on the group's screen.
      for (let i = 0; i < GROUPS.indexOf('callbacks'); ++i) await remote('ArrowDown');
      await app.locator('#group-list li.focused[data-group="callbacks"]').waitFor();
      await remote('Enter');
      await app.locator('#check-list li[data-status="fail"]', { hasText: 'code -51314687' }).waitFor();
      const shotFailed = screenshotPath('conformance-web-failed.png');
      await app.locator('body').screenshot({ path: shotFailed });
      t.diagnostic(`screenshot: ${shotFailed}`);

      // Back in the middle of a run: it stops after the check at hand, skips
      // the rest, and what the finished checks changed is put back.
      await remote('GoBack');
      for (let i = 0; i < GROUPS.length; ++i) await remote('ArrowDown');
      await app.locator('#group-list li.focused[data-action="again"]').waitFor();
      await remote('Enter');
      // With the library in the page a run is quick: the stop goes as soon as
      // the progress screen shows, wherever the run is by then.
      await app.locator('body[data-screen="progress"] #progress-group').waitFor({ timeout: 60000 });
      await remote('GoBack');
      const third = await reports.post(3);
      assert.equal(third.body.stopped, true);
      assert.deepEqual(failures(third.body), []);
      // Where the run stops depends on how far it got when the key arrived;
      // from that check on, every check is skipped.
      const checks = third.body.groups.flatMap((g) => g.checks);
      const firstStopped = checks.findIndex((c) => c.message === 'the run was stopped');
      assert.ok(firstStopped > 0, 'the run stopped after some checks had run');
      assert.deepEqual(checks.slice(firstStopped).filter((c) => c.message !== 'the run was stopped'), [],
                       'checks after the stop are skipped');
      assert.equal(third.body.groups.find((g) => g.name === 'promises').status, 'skip');
      assert.deepEqual(await stateNow(), before, 'the set as found after a stopped run');
      assert.deepEqual(errors, [], 'no script error in the page');
    } finally {
      if (browser) await browser.close();
      await reports.close();
      const code = await emulator.stop();
      assert.equal(code, 0, `emulator exit; stderr: ${emulator.stderr()}`);
    }
  });
