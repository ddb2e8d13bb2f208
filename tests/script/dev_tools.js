'use strict';
// The development tools of tests/package.json (the TypeScript compiler, the
// browser driver) as the script tests find and start them.
const path = require('node:path');

const REPO = path.resolve(__dirname, '..', '..');

// A package of tests/node_modules, or null when tools/setup-browser has not
// installed it.
function devPackage(request) {
  try {
    return require.resolve(request, { paths: [path.join(REPO, 'tests')] });
  } catch (e) {
    return null;
  }
}

// The environment for a tool that does not load the library: without the
// sanitizer runtime the sanitizer build preloads into the processes that do.
function toolEnv() {
  const env = Object.assign({}, process.env);
  for (const k of Object.keys(env)) {
    if (k === 'LD_PRELOAD' || /^(ASAN|LSAN|UBSAN|TSAN)_OPTIONS$/.test(k)) delete env[k];
  }
  return env;
}

module.exports = { REPO, devPackage, toolEnv, tsc: devPackage('typescript/bin/tsc') };
