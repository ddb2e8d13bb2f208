'use strict';
// The Node host: loads an extension library the way the television's web
// runtime does and gives its script API to pages. See README.md beside this
// file for the API and an example.

const fs = require('fs');
const path = require('path');
const vm = require('vm');

const {WebAPIException} = require('./lib/web_api_exception');
const xwalkUtils = require('./lib/xwalk_utils');
const {simControls, platformControls} = require('./lib/controls');

const builds = require('./lib/build_folder');

const REPO = path.resolve(__dirname, '..');
// An installed host carries its addon beside this file; a checkout uses the
// dev build's.
const INSTALLED_ADDON = path.join(__dirname, 'qor_host.node');
const DEFAULT_ADDON = fs.existsSync(INSTALLED_ADDON) ?
    INSTALLED_ADDON :
    path.join(REPO, 'build', 'dev', 'lib', 'qor_host.node');

// The wasm backend (QOR_BACKEND=wasm, or a package of the tools that carries
// the module and no addon): the library, the platform stand-ins and the
// simulator compiled into one WebAssembly module in place of the native
// addon and library, behind the same bindings.
function loadAddon() {
  const backend = builds.backendOf();
  if (backend === 'wasm') {
    return require('./lib/wasm_backend').createBackend(builds.findWasm());
  }
  if (backend !== 'native') {
    throw new Error(`QOR_BACKEND must be 'native' or 'wasm', not '${backend}'`);
  }
  const addonPath = process.env.QOR_HOST_ADDON || DEFAULT_ADDON;
  if (!fs.existsSync(addonPath)) {
    throw new Error(`The host addon is not at ${addonPath}: build it (cmake --build --preset dev) ` +
                    'or set QOR_HOST_ADDON');
  }
  return require(addonPath);
}

const addon = loadAddon();
// Over the WebAssembly module the library is the module itself.
const DEFAULT_LIBRARY = addon.backend === 'wasm' ?
    addon.wasmPath :
    path.join(REPO, 'build', 'dev', 'lib', 'libkelmiro_qor.so');
// The privilege every command of the library checks.
const PLATFORM_PRIVILEGE = addon.platformPrivilege;

const openPages = new Set();
const extensions = new Map();  // library real path -> Extension

class Page {
  constructor(extension, options) {
    this._closed = false;
    this._listener = null;
    this._extension = extension;
    this._onUnhandledError = options.onUnhandledError;
    this._id = addon.createInstance(extension._id, (text) => {
      if (this._listener !== null) this._listener(text);
    });
    openPages.add(this);
    try {
      this._context = options.context || vm.createContext({console: options.console || console});
      installUtilities(this._context);
      const factory = extension._script().runInContext(this._context);
      const page = factory(this._extensionObject());
      this.api = page.exports;
      this._evaluate = page.evaluate;
    } catch (e) {
      this.close();
      throw e;
    }
  }

  get closed() {
    return this._closed;
  }

  // The runtime's id of the page's instance.
  get instanceId() {
    return this._id;
  }

  // Destroys the page's instance. Returns once the library let it go (it
  // waits for its queued work); from the moment close() begins nothing more
  // reaches the page, not even messages posted earlier and not yet
  // delivered.
  close() {
    if (this._closed) return;
    this._closed = true;
    this._listener = null;
    openPages.delete(this);
    addon.destroyInstance(this._id);
  }

  // Runs `code` inside the script text's own scope, where its private
  // tables and classes are visible. For tests and debugging; a page on the
  // television has no such door.
  evaluate(code) {
    return this._evaluate(String(code));
  }

  // The runtime-provided `extension` object of this page's script.
  _extensionObject() {
    const id = this._id;
    const closedError = () =>
      new WebAPIException(WebAPIException.INVALID_STATE_ERR, 'The page is closed');
    return Object.freeze({
      postMessage: (message) => {
        if (this._closed) throw closedError();
        addon.sendMessage(id, String(message));
      },
      sendSyncMessage: (message) => {
        if (this._closed) throw closedError();
        return addon.sendSyncMessage(id, String(message));
      },
      reportUnhandledError: (text) => {
        if (typeof this._onUnhandledError === 'function') this._onUnhandledError(text);
      },
      setMessageListener: (listener) => {
        if (this._closed) return;
        this._listener = typeof listener === 'function' ? listener : null;
      },
      keepAlive: (on) => {
        if (!this._closed) addon.setKeepAlive(id, Boolean(on));
      },
    });
  }
}

// The runtime's globals of a page: xwalk.utils and WebAPIException (the
// host's own objects, the same for every page).
function installUtilities(context) {
  const global = vm.runInContext('globalThis', context);
  global.xwalk = Object.freeze({utils: xwalkUtils.createUtils()});
  global.WebAPIException = WebAPIException;
}

class Extension {
  constructor(info, libraryPath) {
    this._id = info.id;
    this.name = info.name;
    this.javascriptApi = info.javascriptApi;
    this.libraryPath = libraryPath;
    this._compiled = null;
  }

  // The script text runs inside a function, as the runtime runs it: its
  // declarations stay private, `extension` is a parameter and the value it
  // assigns to `exports` is the page's API.
  _script() {
    if (this._compiled === null) {
      const source = '(function (extension) {\nvar exports = {};\n' + this.javascriptApi +
          '\nreturn {exports: exports, evaluate: function (__qorHostCode__) {' +
          ' return eval(__qorHostCode__); }};\n})';
      this._compiled = new vm.Script(source, {filename: `${this.name || 'extension'}.js`,
                                              lineOffset: -2});
    }
    return this._compiled;
  }

  // A new page with its own instance and its own evaluation of the script.
  // options.context: evaluate in this vm context (made with vm.createContext)
  // instead of a fresh one, so that an application's script can share it.
  // options.console: the fresh context's console (default: Node's).
  // options.onUnhandledError(text): told when a failed asynchronous call had
  // no error callback.
  openPage(options = {}) {
    return new Page(this, options);
  }

  // Closes this extension's pages and calls its shutdown callback; no page
  // can be opened afterwards. Done for every extension at process exit.
  shutdown() {
    for (const page of [...openPages]) {
      if (page._extension === this) page.close();
    }
    addon.shutdownExtension(this._id);
  }
}

function loadExtension(libraryPath) {
  const resolved = fs.realpathSync(path.resolve(libraryPath));
  let extension = extensions.get(resolved);
  if (extension === undefined) {
    extension = new Extension(addon.loadLibrary(resolved), resolved);
    extensions.set(resolved, extension);
  }
  return extension;
}

const sim = simControls(addon);
const platform = platformControls(addon);

// Before the process ends: pages closed (the library waits for its queued
// work), extensions shut down, as the runtime does before unloading.
process.on('exit', () => {
  for (const page of [...openPages]) page.close();
  addon.shutdownAll();
});

module.exports = {
  loadExtension,
  sim,
  platform,
  WebAPIException,
  xwalk: Object.freeze({utils: xwalkUtils.createUtils()}),
  PLATFORM_PRIVILEGE,
  DEFAULT_LIBRARY,
  // Posting from native threads of the host's own, for the host's tests.
  testing: addon.testing,
};
