// The examples of docs/api.md, extracted and run, so that the reference
// cannot drift from the API: the page examples (`js`) in order as the
// scripts of one page under qor-run on the default line-up, with the Promise
// layer loaded first; the Node.js examples (`js` that require()) under node
// with the host installed as the package an app would install; `ts`
// examples through the compiler; `json` examples parsed (a line-up also
// loaded). A `// prints: TEXT` comment is an expectation on the output.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const { host, PRIVILEGE } = require('./page_support');

const { REPO, tsc, toolEnv } = require('./dev_tools');
const DOC = path.join(REPO, 'docs', 'api.md');

// Every fenced block: {lang, code, line} (line: where its fence is).
function blocks() {
  const text = fs.readFileSync(DOC, 'utf8');
  const out = [];
  const fence = /^```(\w*)\n([\s\S]*?)^```$/gm;
  let m;
  while ((m = fence.exec(text)) !== null) {
    out.push({ lang: m[1], code: m[2], line: text.slice(0, m.index).split('\n').length });
  }
  return out;
}

function expectations(code) {
  return [...code.matchAll(/\/\/ prints: (.+)$/gm)].map((m) => m[1].trim());
}

// Lines that only an example's error branch prints.
const FAILURE = /failed|no such service|no list|not available:(?! -120)/;

function checkOutput(what, out, expected) {
  for (const e of expected) assert.ok(out.includes(e), `${what}: "${e}" not printed; output:\n${out}`);
  const bad = out.split('\n').filter((l) => FAILURE.test(l));
  assert.deepEqual(bad, [], `${what}: an error branch ran`);
}

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qor-doc-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

test('the document has examples of every kind, and no others', () => {
  const langs = blocks().map((b) => b.lang);
  for (const lang of ['js', 'ts', 'json']) assert.ok(langs.includes(lang), lang);
  // Shell commands and sample output are not run here.
  assert.deepEqual(langs.filter((l) => !['js', 'ts', 'json', 'sh', ''].includes(l)), []);
});

test('page examples run in order as one page under qor-run', { timeout: 120000 }, (t) => {
  const page = blocks().filter((b) => b.lang === 'js' && !/\brequire\(/.test(b.code));
  assert.ok(page.length >= 15, `${page.length} page examples`);
  const dir = tempDir(t);
  const files = page.map((b) => {
    const file = path.join(dir, `api.md-line-${b.line}.js`);
    fs.writeFileSync(file, b.code);
    return file;
  });
  // Signals that an example waits for are no replies due: without this the
  // page could end before they arrive. It keeps the page open until every
  // expected line was printed (or 20 s passed).
  const expected = page.flatMap((b) => expectations(b.code));
  const keepOpen = path.join(dir, 'keep-open.js');
  fs.writeFileSync(keepOpen, `(function () {
    var want = ${JSON.stringify(expected)};
    var printed = '';
    var log = console.log;
    console.log = function () {
      printed += Array.prototype.join.call(arguments, ' ') + '\\n';
      return log.apply(console, arguments);
    };
    var start = Date.now();
    (function poll() {
      var all = want.every(function (w) { return printed.indexOf(w) >= 0; });
      if (!all && Date.now() - start < 20000) setTimeout(poll, 20);
    })();
  })();\n`);
  const r = spawnSync(process.execPath,
                      [path.join(REPO, 'host', 'bin', 'qor-run'), '--privilege', PRIVILEGE, keepOpen,
                       path.join(REPO, 'sdk', 'qor-async.js'), ...files],
                      { encoding: 'utf8', timeout: 100000 });
  assert.equal(r.status, 0, `qor-run failed:\n${r.stderr}\n${r.stdout}`);
  checkOutput('page examples', r.stdout, expected);
});

test('Node.js examples run with the host as an installed package', { timeout: 60000 }, (t) => {
  const node = blocks().filter((b) => b.lang === 'js' && /\brequire\(/.test(b.code));
  assert.ok(node.length >= 1);
  const dir = tempDir(t);
  fs.mkdirSync(path.join(dir, 'node_modules'));
  fs.symlinkSync(path.join(REPO, 'host'), path.join(dir, 'node_modules', 'qor-host'), 'dir');
  for (const b of node) {
    const file = path.join(dir, `api.md-line-${b.line}.js`);
    fs.writeFileSync(file, b.code);
    const r = spawnSync(process.execPath, [file], { encoding: 'utf8', timeout: 50000, cwd: dir });
    assert.equal(r.status, 0, `line ${b.line}:\n${r.stderr}`);
    checkOutput(`line ${b.line}`, r.stdout, expectations(b.code));
  }
});

test('TypeScript examples compile under --strict and isolatedModules',
     { skip: tsc ? false : 'typescript is not installed: run tools/setup-browser', timeout: 120000 }, (t) => {
  const ts = blocks().filter((b) => b.lang === 'ts');
  assert.ok(ts.length >= 2);
  const dir = tempDir(t);
  const files = ts.map((b) => {
    const name = `api.md-line-${b.line}.ts`;
    // The references are relative to docs/.
    fs.writeFileSync(path.join(dir, name), b.code.replace(/path="\.\.\//g, `path="${REPO}/`));
    return name;
  });
  fs.writeFileSync(path.join(dir, 'tsconfig.json'), JSON.stringify({
    compilerOptions: {
      noEmit: true, strict: true, isolatedModules: true, moduleDetection: 'force', target: 'ES2020',
      lib: ['ES2020', 'DOM'], types: [],
    },
    files,
  }));
  const r = spawnSync(process.execPath, [tsc, '-p', path.join(dir, 'tsconfig.json')],
                      { cwd: dir, encoding: 'utf8', timeout: 110000, env: toolEnv() });
  assert.equal(r.status, 0, r.stdout + r.stderr);
});

test('JSON examples parse, a line-up loads into the simulator, a scenario passes its checks', () => {
  const json = blocks().filter((b) => b.lang === 'json');
  assert.ok(json.length >= 2);
  const extension = host.loadExtension(process.env.QOR_LIBRARY_PATH);
  const scenarios = require('../../host/lib/scenario');
  const { tablesOfScript } = require('../../host/lib/script_tables');
  let lineUps = 0;
  let scenarioCount = 0;
  for (const b of json) {
    const value = JSON.parse(b.code);
    if (value.services) {
      ++lineUps;
      assert.equal(host.sim.loadServices(value), 0, `line ${b.line}`);
    }
    if (value.qorScenario !== undefined) {
      ++scenarioCount;
      // Checked as a replay checks it before it starts, and stopped at once.
      const player = scenarios.playScenario(scenarios.parseScenario(b.code), host.sim,
                                            tablesOfScript(extension.javascriptApi));
      assert.equal(player.events, value.events.length, `line ${b.line}`);
      player.stop();
    }
  }
  host.sim.reset();
  assert.equal(lineUps, 1);
  assert.equal(scenarioCount, 1);
});
