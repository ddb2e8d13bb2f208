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
const WASM = 'qor.wasm';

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

// Whether the host is an installed one, with its addon beside index.js.
function installedAddon(repo = REPO) {
  return fs.existsSync(path.join(repo, 'host', ADDON));
}

// The module an npm package of the tools carries in place of any C++ build:
// wasm/ at the package's root, beside host/.
function packagedWasm(repo = REPO) {
  return path.join(repo, 'wasm', WASM);
}

// The WebAssembly module the host loads over that backend: QOR_WASM, else
// the checkout's wasm build, else the package's. The checkout's path when
// there is none at all, for the error that names where it was expected.
function findWasm(env = process.env, repo = REPO) {
  if (env.QOR_WASM) return env.QOR_WASM;
  const built = path.join(repo, 'build', 'wasm', 'lib', WASM);
  if (!fs.existsSync(built) && fs.existsSync(packagedWasm(repo))) return packagedWasm(repo);
  return built;
}

// 'native' or 'wasm' (or what QOR_BACKEND says, for the host to refuse). A
// package installed without a C++ build carries the module and no addon, so
// it runs over the module unasked; anywhere an addon is or is named, the
// addon stays the default.
function backendOf(env = process.env, repo = REPO) {
  if (env.QOR_BACKEND) return env.QOR_BACKEND;
  if (!env.QOR_HOST_ADDON && !installedAddon(repo) && fs.existsSync(packagedWasm(repo))) return 'wasm';
  return 'native';
}

// Points the host at a found build where the environment does not say
// otherwise (an installed host carries its addon beside index.js). ->
// the library to load by default, or null when nothing was found.
function useFoundBuild(env = process.env, repo = REPO) {
  const installed = installedAddon(repo);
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

function searchedText() {
  return KNOWN.map((name) => `build/${name}`).join(', ');
}

module.exports = {findBuild, useFoundBuild, installedAddon, packagedWasm, findWasm, backendOf, searchedText, KNOWN};
