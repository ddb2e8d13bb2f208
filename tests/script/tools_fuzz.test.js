'use strict';
// tools/fuzz judges each run by that run's findings alone: findings an
// earlier run left in the build are kept and listed, and fail nothing. A
// campaign merges what its jobs found into the kept corpus. The targets here
// are stand-ins that behave like libFuzzer at its edges (the final stats
// line, the artifact written under -artifact_prefix, the exit code, the job
// logs of -jobs, the copying of -merge=1), run through QOR_FUZZ_PREBUILT so
// that nothing is built.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {spawnSync} = require('node:child_process');

const REPO = path.join(__dirname, '..', '..');
const TARGETS = ['command_fuzzer', 'structured_fuzzer'];

// A target that runs clean, or one that finds a crash and exits 1. With
// -jobs=N it plays libFuzzer's parent: each job logs to fuzz-<n>.log in the
// working folder and adds one input to the corpus folder. With -merge=1 it
// copies into the first folder what the second has and the first lacks.
function fakeTarget(crashes) {
  return `#!/usr/bin/env bash
prefix=""
jobs=0
merge=0
folders=()
for arg in "$@"; do
  case "$arg" in
    -artifact_prefix=*) prefix="\${arg#-artifact_prefix=}" ;;
    -jobs=*) jobs="\${arg#-jobs=}" ;;
    -merge=1) merge=1 ;;
    -*) ;;
    *) folders+=("$arg") ;;
  esac
done
if ((merge)); then cp -n "\${folders[1]}"/* "\${folders[0]}"/; exit 0; fi
for ((n = 0; n < jobs; n++)); do
  printf '#42\\tDONE   cov: 7 ft: 9 corp: 1/1b\\nstat::number_of_executed_units: 42\\n' >"fuzz-$n.log"
  echo "input $n" >"\${folders[0]}/found-$n"
done
((jobs)) && exit 0
echo "stat::number_of_executed_units: 42"
${crashes ? 'echo crash > "${prefix}crash-0001"; exit 1' : 'exit 0'}
`;
}

function fuzzBuild(crashingTarget) {
  const build = fs.mkdtempSync(path.join(os.tmpdir(), 'qor-fuzz-'));
  fs.mkdirSync(path.join(build, 'bin'));
  for (const target of TARGETS) {
    const file = path.join(build, 'bin', target);
    fs.writeFileSync(file, fakeTarget(target === crashingTarget), {mode: 0o755});
  }
  return build;
}

function runFuzz(build, args = ['1'], more = {}) {
  // Only what the script needs: no preloaded sanitizer runtime in bash.
  const env = {PATH: process.env.PATH, HOME: os.tmpdir(), QOR_FUZZ_BUILD_DIR: build,
               QOR_FUZZ_PREBUILT: '1', ...more};
  return spawnSync(path.join(REPO, 'tools', 'fuzz'), args, {env, encoding: 'utf8'});
}

// The exit code and the summary lines of a run: crashes per target, then
// the count of passed and failed targets.
function assertRun(run, status, commandCrashes, structuredCrashes) {
  assert.equal(run.status, status, run.stdout + run.stderr);
  assert.match(run.stdout, new RegExp(`command_fuzzer: 42 executions, ${commandCrashes} crashes found`));
  assert.match(run.stdout,
               new RegExp(`structured_fuzzer: 42 executions, ${structuredCrashes} crashes found`));
  const failed = (commandCrashes ? 1 : 0) + (structuredCrashes ? 1 : 0);
  assert.match(run.stdout, new RegExp(`fuzz: ${2 - failed} passed, ${failed} failed`));
}

function leaveOldFinding(build, target, name) {
  const folder = path.join(build, 'fuzz-artifacts', target, '20200101-000000-1');
  fs.mkdirSync(folder, {recursive: true});
  const file = path.join(folder, name);
  fs.writeFileSync(file, 'old');
  return file;
}

test('findings of earlier runs are listed apart and fail nothing', (t) => {
  const build = fuzzBuild(null);
  t.after(() => fs.rmSync(build, {recursive: true, force: true}));
  const old = leaveOldFinding(build, 'command_fuzzer', 'crash-old');
  const run = runFuzz(build);
  assertRun(run, 0, 0, 0);
  assert.match(run.stdout, /Findings of earlier runs/);
  assert.ok(run.stdout.includes(old), run.stdout);
  assert.ok(fs.existsSync(old), 'the old finding is kept');
});

test('a finding of this run fails it, and stays for the next run to list', (t) => {
  const build = fuzzBuild('structured_fuzzer');
  t.after(() => fs.rmSync(build, {recursive: true, force: true}));
  const first = runFuzz(build);
  assertRun(first, 1, 0, 1);
  assert.doesNotMatch(first.stdout, /Findings of earlier runs/);

  // The target is mended: the next run passes and lists the kept finding.
  fs.writeFileSync(path.join(build, 'bin', 'structured_fuzzer'), fakeTarget(false), {mode: 0o755});
  const second = runFuzz(build);
  assertRun(second, 0, 0, 0);
  assert.match(second.stdout, /Findings of earlier runs[^]*structured_fuzzer\/[^/]+\/crash-0001/);
});

test('a campaign merges what its jobs found into the kept corpus', (t) => {
  const build = fuzzBuild(null);
  const kept = fs.mkdtempSync(path.join(os.tmpdir(), 'qor-corpus-'));
  t.after(() => {
    fs.rmSync(build, {recursive: true, force: true});
    fs.rmSync(kept, {recursive: true, force: true});
  });
  for (const target of TARGETS) {
    fs.mkdirSync(path.join(kept, target));
    fs.writeFileSync(path.join(kept, target, 'seed'), 'seed');
  }
  const run = runFuzz(build, ['--minutes', '1', '--jobs', '2'], {QOR_FUZZ_CORPUS_DIR: kept});
  assert.equal(run.status, 0, run.stdout + run.stderr);
  for (const target of TARGETS) {
    assert.match(run.stdout, new RegExp(`${target}: 84 executions in 30 s on 2 jobs \\(2 a second\\), ` +
                                        'coverage 7 edges, 9 features, corpus 1 -> 3 inputs, 0 findings'));
    assert.deepEqual(fs.readdirSync(path.join(kept, target)).sort(), ['found-0', 'found-1', 'seed']);
  }
});

test('jobs without a campaign, or a campaign of no minutes, are refused', () => {
  const build = fuzzBuild(null);
  try {
    for (const args of [['--jobs', '2'], ['--minutes', '0'], ['--minutes'], ['soon']]) {
      const run = runFuzz(build, args);
      assert.equal(run.status, 2, `${args.join(' ')}: ${run.stdout}${run.stderr}`);
      assert.match(run.stderr, /usage: tools\/fuzz/);
    }
  } finally {
    fs.rmSync(build, {recursive: true, force: true});
  }
});
