// The typed API: the declarations match the script's tables, the typed copy
// of the zapper compiles against them, and misuse does not compile.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const { REPO, tsc, toolEnv } = require('./dev_tools');
const DTS = path.join(REPO, 'types', 'kelmiro-qor.d.ts');
const SDK_DTS = path.join(REPO, 'sdk', 'qor-async.d.ts');
const HOST_DTS = path.join(REPO, 'types', 'qor-host.d.ts');
const gen = require(path.join(REPO, 'tools', 'gen-enum-types'));
const noTsc = tsc ? false : 'typescript is not installed: run tools/setup-browser (npm ci in tests/)';

function runTsc(args, cwd) {
  const r = spawnSync(process.execPath, [tsc, ...args], { cwd, encoding: 'utf8', timeout: 120000, env: toolEnv() });
  return { status: r.status, out: (r.stdout || '') + (r.stderr || '') };
}

test('the declared enumerations are those of the script text', () => {
  const r = spawnSync(process.execPath, [path.join(REPO, 'tools', 'gen-enum-types'), '--check'], { encoding: 'utf8', env: toolEnv() });
  assert.equal(r.status, 0, r.stdout + r.stderr);
  const dts = fs.readFileSync(DTS, 'utf8');
  const tables = gen.loadTables();
  // Spot checks that the block is really in the file, not only consistent.
  assert.equal(Object.keys(tables.ESignal).length, 176);
  assert.match(dts, /SIGNAL_TUNE_SUCCESS: 60;/);
  assert.match(dts, /'AUSTRILIA_G'/);
  assert.match(dts, /SDTAG_SERVICE_NAME: string;/);
  assert.match(dts, /SDTAG_BOUQUET_ID: string\[\];/);
  for (const name of gen.TABLES) {
    assert.match(dts, new RegExp(`type ${name} =`), name);
    assert.match(dts, new RegExp(`interface ${name}Values \\{`), name);
  }
});

test('qorHost\'s declarations name the families and keys the tools know', () => {
  const dts = fs.readFileSync(HOST_DTS, 'utf8');
  const union = (name) => {
    const m = new RegExp(`type ${name} =([^;]*);`).exec(dts);
    assert.ok(m, name);
    return [...m[1].matchAll(/'([^']+)'/g)].map((x) => x[1]).sort();
  };
  assert.deepEqual(union('ObjectFamily'), [...require(path.join(REPO, 'host', 'lib', 'object_families')).FAMILIES].sort());
  assert.deepEqual(union('RemoteKey'), Object.keys(require(path.join(REPO, 'host', 'lib', 'scenario')).REMOTE_KEYS).sort());
});

test('the declarations work under isolatedModules: no ambient const enum', () => {
  for (const file of [DTS, SDK_DTS, HOST_DTS]) assert.doesNotMatch(fs.readFileSync(file, 'utf8'), /\bconst enum\b/, file);
});

test('the zapper core names signals by the numbers the script uses', () => {
  const Zapper = require(path.join(REPO, 'examples', 'zapper', 'zapper.js'));
  const tables = gen.loadTables();
  for (const [name, value] of Object.entries(Zapper.SIGNALS)) {
    assert.equal(tables.ESignal[name], value, name);
  }
  for (const [name, value] of Object.entries(tables.ESourceState)) {
    assert.equal(Zapper.sourceStateName(value), name);
  }
});

test('the typed zapper compiles under tsc --strict', { skip: noTsc }, () => {
  const r = runTsc(['-p', path.join(REPO, 'examples', 'zapper', 'typed', 'tsconfig.json')], REPO);
  assert.equal(r.status, 0, r.out);
});

test('misuse of the API does not compile', { skip: noTsc }, () => {
  // Each snippet must fail with the given compiler error, and only because of
  // the marked line: the same file without it compiles.
  const cases = [
    ['unknown profile type', "new kelmiro.qor.AVControl({profileType: 'PROFILE_TYPE_MAINN', screenId: 0});", 'TS2820'],
    ['pipeline without screen', "new kelmiro.qor.LockControl({profileType: 'PROFILE_TYPE_MAIN'});", 'TS2345'],
    ['tag value type follows the tag', "const n: string | undefined = sd.getValueOfTag('SDTAG_LCN').result;", 'TS2322'],
    ['text tags are no criteria', "criteria.addWhere('SDTAG_SERVICE_NAME', 'x');", 'TS2345'],
    ['boolean tag wants a boolean', "criteria.addWhere('SDTAG_DIGITAL', 1);", 'TS2345'],
    ['signal names are checked', "sub.addReceivedSignalCallback('SIGNAL_TUNE_SUCESS', main, () => {});", 'TS2345'],
    ['signal numbers are checked', "const v: KelmiroQor.ESignalValues['SIGNAL_TUNE_START'] = 60;", 'TS2322'],
    ['callbacks get typed results', "nav.getTvMode((m) => { const x: number = m.antennaMode; });", 'TS2322'],
    ['service ids are text', 'sd.setServiceId(42);', 'TS2345'],
    ['mute mode names', "av.muteAudio('MUTE_MODE_LOUD', true);", 'TS2345'],
    ['rating names keep their spelling', "lock.setTemporaryRatingUnlockLevel('AUSTRALIA_G');", 'TS2345'],
    ['NavigationCriteria has no dispose', 'new kelmiro.qor.NavigationCriteria().dispose();', 'TS2339'],
    ['a result is only there when ok', "const m: number = sd.getValueOfTag('SDTAG_LCN').result;", 'TS2322'],
    ['a failed result has no value', "{ const r = sd.getValueOfTag('SDTAG_LCN'); if (!r.ok) { const m: number = r.result; } }", 'TS2322'],
    ['a not-accessible tag cannot be read', "sd.getValueOfTag('SDTAG_FAVORITE_ORDER').ok;", 'TS2339'],
    ['error code values are exact', "const c: KelmiroQor.QORErrorCodeValues['QOR_ERROR_NO_DATA'] = -61;", 'TS2322'],
    ['promises resolve with typed values', 'q.getWindowId().then((id: string) => id);', 'TS2345'],
    ['promise methods take no callbacks', 'q.getWindowId(() => {});', 'TS2554'],
    ['sdk enum names are checked', 'QorAsync.enums.ESignal.SIGNAL_TUNE_SUCESS;', 'TS2551'],
    ['sdk enum numbers are exact', 'const s61: 61 = QorAsync.enums.ESignal.SIGNAL_TUNE_SUCCESS;', 'TS2322'],
    ['signal targets take signal names', "target.addEventListener('SIGNAL_TUNE_SUCESS', () => {});", 'TS2345'],
    ['remote keys are checked', "qorHost.pressKey('Power');", 'TS2345'],
    ['object families are checked', "qorHost.sim.liveObjects('IRemoteControl');", 'TS2345'],
    ['the state is typed', "const sourceState: string = qorHost.sim.state().pipelines['1/0'].sourceState;", 'TS2322'],
    ['a signal without payload has empty data', "sub.addReceivedSignalCallback('SIGNAL_TUNE_START', main, (ev) => ev.data.ll.length);", 'TS18048'],
  ];
  const prelude = [
    `/// <reference path=${JSON.stringify(DTS)} />`,
    `/// <reference path=${JSON.stringify(SDK_DTS)} />`,
    `/// <reference path=${JSON.stringify(HOST_DTS)} />`,
    "qorHost.pressKey('ChannelUp');",
    "const liveNav: number = qorHost.sim.liveObjects('IServiceNavigation') + qorHost.sim.state().pipelines['1/0'].windowId;",
    'qorHost.sim.emitSignal(60, 1, 0, [0, 0, 0, 0, 0, 0, 0, 0]);',
    "const main: KelmiroQor.Pipeline = {profileType: 'PROFILE_TYPE_MAIN', screenId: 0};",
    'const sd = new kelmiro.qor.ServiceData();',
    'const criteria = new kelmiro.qor.CriteriaHelper();',
    'const sub = new kelmiro.qor.SignalSubscriber();',
    'const nav = new kelmiro.qor.ServiceNavigation(main);',
    'const av = new kelmiro.qor.AVControl(main);',
    'const lock = new kelmiro.qor.LockControl(main);',
    "criteria.addWhere('SDTAG_DIGITAL', true);",
    "sd.setValueOfTag('SDTAG_SERVICE_NAME', 'Ελληνικά');",
    "sub.addReceivedSignalCallback('SIGNAL_TUNE_START', main, (ev) => ev.data.ll !== undefined && ev.data.ll.length);",
    "nav.getTvMode((m) => { const x: string = m.antennaMode; return x; }, (e) => e.code);",
    "av.muteAudio('MUTE_MODE_NORMAL', true, null, null);",
    "lock.setTemporaryRatingUnlockLevel('AUSTRILIA_G');",
    "const lcnResult = sd.getValueOfTag('SDTAG_LCN');",
    'if (lcnResult.ok) { const m: number = lcnResult.result; } else { const e: KelmiroQor.QORError = lcnResult.error; }',
    "const noData: KelmiroQor.QORErrorCodeValues['QOR_ERROR_NO_DATA'] = -120;",
    'const aq = QorAsync.wrap(kelmiro.qor);',
    'const q = new aq.VideoControl(main);',
    'q.getWindowId().then((id: number) => id, (e: QorAsync.QorError) => e.code === noData);',
    'const signalName: KelmiroQor.ESignal | undefined = QorAsync.enums.ESignal[60];',
    'const s60: 60 = QorAsync.enums.ESignal.SIGNAL_TUNE_SUCCESS;',
    'const target = aq.signalTarget(main);',
    "target.addEventListener('SIGNAL_TUNE_START', (ev) => ev.detail.data.ll);",
    'const thrown: QORThrown = new Error(\'qor-emulator: /__qor__/sync answered 404\') as QorEmulatorError;',
    'export {};',
  ].join('\n');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qor-types-'));
  try {
    const files = ['ok.ts'];
    fs.writeFileSync(path.join(dir, 'ok.ts'), prelude + '\n');
    cases.forEach(([, line], i) => {
      fs.writeFileSync(path.join(dir, `bad${i}.ts`), prelude + '\n' + line + '\n');
      files.push(`bad${i}.ts`);
    });
    fs.writeFileSync(path.join(dir, 'tsconfig.json'), JSON.stringify({
      compilerOptions: { noEmit: true, strict: true, isolatedModules: true, target: 'ES2020', lib: ['ES2020', 'DOM'], types: [] },
      files,
    }));
    const r = runTsc(['-p', path.join(dir, 'tsconfig.json')], dir);
    const lines = r.out.split('\n').filter((l) => /error TS/.test(l));
    assert.equal(lines.filter((l) => l.startsWith('ok.ts')).length, 0, r.out);
    const lastLine = prelude.split('\n').length + 1;
    cases.forEach(([what, , code], i) => {
      const mine = lines.filter((l) => l.startsWith(`bad${i}.ts`));
      assert.ok(mine.length > 0, `${what}: compiled although it should not`);
      for (const l of mine) {
        assert.match(l, new RegExp(`^bad${i}\\.ts\\(${lastLine},`), `${what}: error elsewhere: ${l}`);
      }
      assert.ok(mine.some((l) => l.includes(code)), `${what}: expected ${code}, got ${mine.join(' | ')}`);
    });
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('the module form of the Promise layer is typed', { skip: noTsc }, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qor-types-mts-'));
  try {
    const from = JSON.stringify(path.join(REPO, 'sdk', 'qor-async.mjs'));
    fs.writeFileSync(path.join(dir, 'ok.mts'), [
      `import {QorAsync, enums, wrap} from ${from};`,
      `import Default from ${from};`,
      'const n: 60 = enums.ESignal.SIGNAL_TUNE_SUCCESS;',
      'const nav = new (wrap(kelmiro.qor)).ServiceNavigation({profileType: \'PROFILE_TYPE_MAIN\', screenId: 0});',
      'const mode: Promise<KelmiroQor.TvModeNames> = nav.getTvMode();',
      'export {n, mode, Default, QorAsync};',
    ].join('\n'));
    fs.writeFileSync(path.join(dir, 'bad.mts'), `import {enums} from ${from};\nexport const n: 61 = enums.ESignal.SIGNAL_TUNE_SUCCESS;\n`);
    fs.writeFileSync(path.join(dir, 'tsconfig.json'), JSON.stringify({
      compilerOptions: {
        noEmit: true, strict: true, module: 'node16', moduleResolution: 'node16', isolatedModules: true,
        target: 'ES2020', lib: ['ES2020', 'DOM'], types: [],
      },
      files: ['ok.mts', 'bad.mts'],
    }));
    const r = runTsc(['-p', path.join(dir, 'tsconfig.json')], dir);
    const errors = r.out.split('\n').filter((l) => /error TS/.test(l));
    assert.deepEqual(errors.filter((l) => l.startsWith('ok.mts')), [], r.out);
    assert.ok(errors.some((l) => l.startsWith('bad.mts') && l.includes('TS2322')), r.out);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
