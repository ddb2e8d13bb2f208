// The emulator page's files, in one layout whether qor-emulator serves them
// (under /__qor__/web/) or a static file server does (the `web` install
// component, cmake/QorWeb.cmake, installs the same layout):
//
//   index.html        the emulator page (public/shell.html)
//   app_files.js      the service worker that serves a picked app folder
//   panel/...         the panel
//   emulator/...      the page's runtime and the controller
//   lib/...           the host's modules the page shares with Node
//   wasm/qor.js|wasm  the WebAssembly module and its loader
//   wasm/services.json  the simulator's own line-up (its names, for the panel)
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const HOST_DIR = path.join(__dirname, '..');
const DEFAULT_LINEUP = path.join(HOST_DIR, '..', 'platform', 'qor-api', 'data', 'services.json');
const PUBLIC_DIR = path.join(__dirname, 'public');
const { findWasm } = require('../lib/build_folder');

// What the page loads besides the public folder: modules it shares with the
// Node host and the server.
const SHARED = {
  'emulator/controller.js': path.join(__dirname, 'controller.js'),
  'emulator/errors.js': path.join(__dirname, 'errors.js'),
  'lib/scenario.js': path.join(HOST_DIR, 'lib', 'scenario.js'),
  'lib/script_tables.js': path.join(HOST_DIR, 'lib', 'script_tables.js'),
  'lib/object_families.js': path.join(HOST_DIR, 'lib', 'object_families.js'),
  'lib/wasm_backend.js': path.join(HOST_DIR, 'lib', 'wasm_backend.js'),
  'lib/controls.js': path.join(HOST_DIR, 'lib', 'controls.js'),
  'lib/page_log.js': path.join(HOST_DIR, 'lib', 'page_log.js'),
  'lib/xwalk_utils.js': path.join(HOST_DIR, 'lib', 'xwalk_utils.js'),
  'lib/web_api_exception.js': path.join(HOST_DIR, 'lib', 'web_api_exception.js'),
};
const PAGE_FILES = ['in_page.js', 'page_runtime.js', 'static_open.js'];

// The WebAssembly module the page runs: the one the host loads
// (build_folder.js: QOR_WASM, else the checkout's wasm build, else the
// package's wasm/), with its loader beside it.
function wasmFile() {
  return path.resolve(findWasm());
}

function wasmDir() {
  return path.dirname(wasmFile());
}

// The file behind a path of the layout, or null.
function fileOf(rel, dir) {
  if (rel === 'index.html') return path.join(PUBLIC_DIR, 'shell.html');
  if (rel === 'app_files.js') return path.join(PUBLIC_DIR, 'app_files.js');
  if (Object.prototype.hasOwnProperty.call(SHARED, rel)) return SHARED[rel];
  const m = /^emulator\/([a-z_]+\.js)$/.exec(rel);
  if (m && PAGE_FILES.includes(m[1])) return path.join(PUBLIC_DIR, m[1]);
  const panel = /^panel\/([a-z_]+\.(js|css))$/.exec(rel);
  if (panel) return path.join(PUBLIC_DIR, 'panel', panel[1]);
  if (rel === 'wasm/qor.js' || rel === 'wasm/qor.wasm') {
    const module = dir ? path.join(dir, 'qor.wasm') : wasmFile();
    return rel === 'wasm/qor.wasm' ? module : module.replace(/\.wasm$/, '.js');
  }
  // The simulator's own line-up (the module holds it too), for the panel's
  // names of the services in a static copy.
  if (rel === 'wasm/services.json') return DEFAULT_LINEUP;
  return null;
}

// Every file of the layout: [path in the layout, file].
function layout(dir) {
  const rels = ['index.html', 'app_files.js', ...Object.keys(SHARED), ...PAGE_FILES.map((f) => 'emulator/' + f),
    ...fs.readdirSync(path.join(PUBLIC_DIR, 'panel')).map((f) => 'panel/' + f), 'wasm/qor.js', 'wasm/qor.wasm', 'wasm/services.json'];
  return rels.map((rel) => [rel, fileOf(rel, dir)]);
}

// The shared modules in one script, for the page qor-emulator serves: loaded
// by URL, a page opened again finds them compiled in the browser's caches (a
// static copy fetches the files and evaluates their texts).
const MODULES_SCRIPT = 'emulator/modules.js';
let modules = { key: null, text: null, version: null };
function modulesScript() {
  const files = Object.entries(SHARED);
  const key = files.map(([, file]) => versionOf(file)).join(',');
  if (modules.key === key) return modules;
  const parts = ['// The host\'s modules the emulator page shares with Node: CommonJS sources by name.',
    'window.__qorModules = {'];
  for (const [rel, file] of files) {
    const name = './' + rel.replace(/^[a-z]+\//, '').replace(/\.js$/, '');
    parts.push(`${JSON.stringify(name)}: function (module, exports, require) {\n${fs.readFileSync(file, 'utf8')}\n},`);
  }
  parts.push('};', '');
  const text = parts.join('\n');
  modules = { key, text, version: versionOfText(text) };
  return modules;
}

// A script tag in front of the page's own scripts.
function injectScript(html, tag) {
  const head = /<head(\s[^>]*)?>/i.exec(html);
  if (head) return html.slice(0, head.index + head[0].length) + tag + html.slice(head.index + head[0].length);
  const firstScript = html.search(/<script/i);
  if (firstScript >= 0) return html.slice(0, firstScript) + tag + html.slice(firstScript);
  return tag + html;
}

// A short hash of a file's content, kept while its size and time stay: the
// server names its own files by it, so that a browser keeps them for good and
// a page opened again starts without asking for any of them.
const versions = new Map();
function versionOfText(content) {
  return crypto.createHash('sha256').update(content).digest('hex').slice(0, 16);
}

function versionOf(file) {
  let stat;
  try {
    stat = fs.statSync(file);
  } catch (e) {
    return null;
  }
  const known = versions.get(file);
  if (known && known.size === stat.size && known.mtimeMs === stat.mtimeMs) return known.version;
  const version = versionOfText(fs.readFileSync(file));
  versions.set(file, { size: stat.size, mtimeMs: stat.mtimeMs, version });
  return version;
}

// The emulator page as the server gives it: its files under `base`, and what
// to run (qor-emulator's options). A static copy has neither and asks.
// options.versioned: the page names its own files with their versions
// (`panel/panel.js?v=...`), in its tags and in config.versions for the files
// its script fetches; options.wasmDir: the module's folder, if not the
// default one; options.appUrl: the app's frame opens with the page.
function shellHtml(base, config, options = {}) {
  let html = fs.readFileSync(path.join(PUBLIC_DIR, 'shell.html'), 'utf8');
  if (options.versioned) {
    const versioned = {};
    for (const [rel, file] of layout(options.wasmDir)) {
      const version = versionOf(file);
      if (version) versioned[rel] = version;
    }
    // One script for the shared modules in place of their files.
    versioned[MODULES_SCRIPT] = modulesScript().version;
    const preloads = Object.keys(SHARED).map((rel) => `  <link rel="preload" href="${rel}" as="fetch" crossorigin>\n`);
    html = preloads.reduce((h, tag, i) => h.replace(tag, i === 0 ?
      `  <link rel="preload" href="${MODULES_SCRIPT}" as="script">\n` : ''), html);
    html = html.replace(/ (href|src)="([a-z_/]+\.(?:js|css|wasm|json))"/g, (all, attr, rel) =>
      versioned[rel] ? ` ${attr}="${rel}?v=${versioned[rel]}"` : all);
    config = Object.assign({ versions: versioned }, config);
  }
  if (options.appUrl) html = html.replace('<iframe id="app" title="TV app">', `<iframe id="app" title="TV app" src="${options.appUrl}">`);
  // '<' escaped: a line-up's text must not end the script element.
  const json = JSON.stringify(config).replace(/</g, '\\u003c');
  return injectScript(html, `<base href="${base}"><script>window.__qorConfig = ${json};</script>`);
}

module.exports = {
  fileOf, layout, wasmDir, wasmFile, injectScript, shellHtml, versionOf, versionOfText, MODULES_SCRIPT,
  modulesScript,
};
