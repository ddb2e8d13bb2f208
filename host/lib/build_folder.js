'use strict';
// Where the tools find a built host in a checkout. tools/demo builds into
// build/demo and a developer into build/dev (or build/release); whichever
// holds both the addon and the library serves, so that the tools work after
// any of them without environment variables. Sanitizer builds are left out:
// their addon needs the sanitizer runtime preloaded.

const fs = require('fs');
const path = require('path');

const REPO = path.resolve(__dirname, '..', '..');
const KNOWN = ['dev', 'demo', 'release'];
const ADDON = 'qor_host.node';
const LIBRARY = 'libkelmiro_qor.so';

// -> {dir, addon, library} of the first known build folder that holds both,
// else null.
function findBuild(repo = REPO) {
  for (const name of KNOWN) {
    const lib = path.join(repo, 'build', name, 'lib');
    const addon = path.join(lib, ADDON);
    const library = path.join(lib, LIBRARY);
    if (fs.existsSync(addon) && fs.existsSync(library)) return {dir: path.join(repo, 'build', name), addon, library};
  }
  return null;
}

// Points the host at a found build where the environment does not say
// otherwise (an installed host carries its addon beside index.js). ->
// the library to load by default, or null when nothing was found.
// Whether the host is an installed one, with its addon beside index.js.
function installedAddon() {
  return fs.existsSync(path.join(__dirname, '..', ADDON));
}

function useFoundBuild(env = process.env, repo = REPO) {
  const installed = installedAddon();
  const found = findBuild(repo);
  if (env.QOR_HOST_ADDON) {
    // A library built beside the addon given belongs with it.
    const beside = path.join(path.dirname(env.QOR_HOST_ADDON), LIBRARY);
    if (fs.existsSync(beside)) return beside;
  } else if (found && !installed) {
    env.QOR_HOST_ADDON = found.addon;
  }
  return found ? found.library : null;
}

// The WebAssembly module (qor.wasm, its loader qor.js beside it), for the
// host's wasm backend and the emulator page alike: QOR_WASM, else this
// checkout's wasm build, else a wasm/ folder shipped beside host/ (an
// installed package).
function wasmModulePath(env = process.env, repo = REPO) {
  if (env.QOR_WASM) return path.resolve(env.QOR_WASM);
  const built = path.join(repo, 'build', 'wasm', 'lib', 'qor.wasm');
  if (fs.existsSync(built)) return built;
  return path.join(__dirname, '..', '..', 'wasm', 'qor.wasm');
}

function searchedText() {
  return KNOWN.map((name) => `build/${name}`).join(', ');
}

module.exports = {findBuild, useFoundBuild, installedAddon, searchedText, wasmModulePath, KNOWN};
