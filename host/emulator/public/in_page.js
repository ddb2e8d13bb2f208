// The emulator page with the library in it: loads the WebAssembly module (the
// library, the platform stand-ins and the simulator), runs the controller
// over it, and gives the app's frame its runtime. Sync calls of the app are
// direct calls into the module; posted replies and signals arrive in later
// turns of this page's event loop.
//
// Served by qor-emulator, the page is told what to run (window.__qorConfig)
// and listens to the server for a changed app (hot reload) and for the HTTP
// controls it relays. Served as static files, it asks for an app folder or
// the URL of one.
(function () {
  'use strict';

  var config = window.__qorConfig || null;
  if (config && config.native) return; // the server's library serves the pages
  // What the app page's runtime waits on until the module has started.
  window.__qorEmulator = { ready: false };

  var MODULES = ['emulator/controller.js', 'emulator/errors.js', 'lib/scenario.js', 'lib/script_tables.js',
    'lib/object_families.js', 'lib/wasm_backend.js', 'lib/controls.js', 'lib/page_log.js', 'lib/xwalk_utils.js', 'lib/web_api_exception.js'];
  var MODULES_SCRIPT = 'emulator/modules.js';
  var UTILITIES = ['./web_api_exception', './xwalk_utils'];
  var KEY_CODES = {
    ArrowLeft: 37, ArrowUp: 38, ArrowRight: 39, ArrowDown: 40, Enter: 13, GoBack: 10009,
    ChannelUp: 427, ChannelDown: 428, ColorF0Red: 403, ColorF1Green: 404, ColorF2Yellow: 405, ColorF3Blue: 406,
  };

  // CommonJS modules by name ('./scenario'), evaluated in a window's realm:
  // a source is a text, or a function of this page's realm (the modules
  // script of qor-emulator's page).
  function moduleTable(sources, win) {
    var cache = {};
    function load(from, name) {
      var key = name.replace(/\.js$/, '').replace(/^\.\.\/lib\//, './').replace(/^\.\.\/emulator\//, './');
      if (cache[key]) return cache[key].exports;
      if (!sources[key]) throw new Error('qor-emulator: no module ' + name + ' in the page');
      if (typeof sources[key] === 'function' && win !== window) throw new Error('qor-emulator: ' + name + ' is not for this realm');
      var module = { exports: {} };
      cache[key] = module;
      var fn = typeof sources[key] === 'function' ? sources[key] :
        new win.Function('module', 'exports', 'require', sources[key] + '\n//# sourceURL=qor-' + key.slice(2) + '.js');
      fn(module, module.exports, function (n) {
        return load(key, n);
      });
      return module.exports;
    }
    return function (name) {
      return load('', name);
    };
  }

  // A file of the page by its version where the server gave one: the same
  // URL as the page's preload tags, kept by the browser for good.
  function urlOf(rel) {
    var v = config && config.versions && config.versions[rel];
    return v ? rel + '?v=' + v : rel;
  }

  function fetchText(url) {
    return fetch(url).then(function (r) {
      if (!r.ok) throw new Error(url + ': ' + r.status);
      return r.text();
    });
  }

  function loadScript(src, missing) {
    return new Promise(function (resolve, reject) {
      var s = document.createElement('script');
      s.src = src;
      s.onload = resolve;
      s.onerror = function () {
        reject(new Error(missing));
      };
      document.head.appendChild(s);
    });
  }

  // Sources and the module are fetched side by side.
  function loadAll() {
    var sources = {};
    var texts = config && config.versions && config.versions[MODULES_SCRIPT] ?
      loadScript(urlOf(MODULES_SCRIPT), 'the page\'s modules are not at ' + MODULES_SCRIPT).then(function () {
        sources = window.__qorModules;
      }) :
      Promise.all(MODULES.map(function (m) {
        return fetchText(urlOf(m)).then(function (text) {
          sources['./' + m.replace(/^[a-z]+\//, '').replace(/\.js$/, '')] = text;
        });
      }));
    var wasm = fetch(urlOf('wasm/qor.wasm')).then(function (r) {
      if (!r.ok) throw new Error('the WebAssembly module is not at wasm/qor.wasm (build it: tools/wasm)');
      return WebAssembly.compileStreaming ? WebAssembly.compileStreaming(r) :
        r.arrayBuffer().then(function (b) {
          return WebAssembly.compile(b);
        });
    });
    // The simulator's own line-up, whose names the panel shows.
    var lineup = fetch(urlOf('wasm/services.json')).then(function (r) {
      return r.ok ? r.text() : null;
    }, function () {
      return null;
    });
    return Promise.all([texts, wasm, loadScript(urlOf('wasm/qor.js'), 'the WebAssembly module\'s loader is not at wasm/qor.js (build it: tools/wasm)'), lineup]).then(function (all) {
      return { sources: sources, wasmModule: all[1], ownLineup: all[3] };
    });
  }

  // The module's log reaches the sink below, never its own output.
  // onInstance: called as soon as the module's instance exists; the module's
  // own start follows in the same turn of the event loop.
  function startModule(compiled, onInstance) {
    /* global createQorModule */
    return createQorModule({
      print: function (text) {
        console.log(text);
      },
      printErr: function (text) {
        console.warn(text);
      },
      instantiateWasm: function (imports, receive) {
        WebAssembly.instantiate(compiled, imports).then(function (instance) {
          onInstance();
          receive(instance);
        });
        return {};
      },
      preRun: [function (m) {
        m.ENV.QOR_LOG_LEVEL = 'silent';
      }],
    });
  }

  function dispatchKey(win, key) {
    var code = KEY_CODES[key] !== undefined ? KEY_CODES[key] : /^[0-9]$/.test(key) ? 48 + Number(key) : 0;
    var doc = win.document;
    var target = doc.activeElement || doc.body || doc.documentElement;
    ['keydown', 'keyup'].forEach(function (type) {
      var ev = new win.KeyboardEvent(type, { key: key, bubbles: true, cancelable: true });
      Object.defineProperty(ev, 'keyCode', { value: code });
      Object.defineProperty(ev, 'which', { value: code });
      target.dispatchEvent(ev);
    });
  }

  function quietConsole(base) {
    var quiet = Object.create(base);
    ['log', 'info', 'debug', 'trace'].forEach(function (name) {
      quiet[name] = function () {};
    });
    return quiet;
  }

  function start(cfg, loaded) {
    var frame = document.getElementById('app');
    var m = loaded.module;
    var require = moduleTable(loaded.sources, window);
    var backend = require('./wasm_backend').bindingsOver(m);
    var extension = backend.loadLibrary('');
    var scriptText = extension.javascriptApi;
    var controls = require('./controls');
    var sim = controls.simControls(backend);
    var platform = controls.platformControls(backend);
    var controllerModule = require('./controller');
    // The library's errors in the page's console; its lifecycle lines (logged
    // at error level) only with --verbose, as the tools print them.
    var pageLog = require('./page_log');
    platform.setLogSink(function (priority, tag, text) {
      if (!cfg.verbose && pageLog.isLifecycleLine(text)) return;
      console[priority >= pageLog.levelOf('warn') ? 'warn' : 'log']('qor-emulator: ' + tag + ': ' + text);
    }, pageLog.levelOf('error'));
    var tables = require('./script_tables').tablesOfScript(scriptText);
    if (cfg.servicesText) {
      var code = sim.loadServices(cfg.servicesText);
      if (code !== 0) console.error('qor-emulator: the simulator refused the line-up (code ' + code + ')');
    }
    var panelListeners = [];
    var controller = controllerModule.createController({
      sim: sim,
      platform: platform,
      tables: tables,
      openChannel: function (onMessage) {
        var instance = backend.createInstance(extension.id, onMessage);
        return {
          sendSync: function (text) {
            var reply = backend.sendSyncMessage(instance, text);
            return reply === undefined || reply === null ? '' : reply;
          },
          close: function () {
            backend.destroyInstance(instance);
          },
        };
      },
      servicesText: cfg.servicesText || null,
      defaultServicesText: loaded.ownLineup,
      privileges: cfg.privileges || [],
      scenario: cfg.scenario || null,
      appName: cfg.app,
      start: cfg.start,
      onBroadcast: function (event, value) {
        panelListeners.forEach(function (l) {
          if (l[event]) l[event](value);
        });
      },
      onReload: function () {
        if (frame.contentWindow) frame.contentWindow.location.reload();
      },
      onKey: function (k) {
        if (frame.contentWindow) dispatchKey(frame.contentWindow, k.key);
      },
    });

    function pageMessage(text) {
      return new controllerModule.PageMessage(text);
    }

    // The app frame's runtime (window.__qorRuntime): an extension object
    // whose calls go straight to the module. The frame's runtime script
    // brings the host's utilities and the library's script with it when
    // qor-emulator serves it; a static copy's frame gets both here, evaluated
    // in the frame's own realm (its errors are the frame's Errors).
    function attachPage(win) {
      var listener = null;
      var pending = [];
      var session = null;
      var runtime = win.__qorRuntime || (win.__qorRuntime = {});
      if (!runtime.xwalk) {
        var utilities = moduleTable(loaded.sources, win);
        runtime.xwalk = Object.freeze({ utils: utilities(UTILITIES[1]).createUtils() });
        runtime.WebAPIException = utilities(UTILITIES[0]).WebAPIException;
        win.xwalk = runtime.xwalk;
        win.WebAPIException = runtime.WebAPIException;
      }
      session = controller.openSession(function (message) {
        if (listener) listener(message);
        else pending.push(message);
      }, null);
      var ext = {
        postMessage: function (message) {
          var text = String(message);
          controller.runCommand(session, text, pageMessage(text), true);
        },
        keepAlive: function () {},
        setMessageListener: function (fn) {
          listener = fn;
          var queued = pending;
          pending = [];
          queued.forEach(function (msg) {
            if (listener) listener(msg);
          });
        },
        sendSyncMessage: function (message) {
          var text = String(message);
          return controller.runCommand(session, text, pageMessage(text), false);
        },
        reportUnhandledError: function (text) {
          win.console.warn('qor-emulator: ' + text);
          controller.report(session, { kind: 'warning', text: String(text) });
        },
      };
      runtime.session = session.id;
      runtime.extension = ext;
      runtime.quietConsole = quietConsole;
      if (!runtime.apiFollows) {
        var scriptConsole = cfg.verbose ? win.console : quietConsole(win.console);
        var factory = new win.Function('extension', 'xwalk', 'WebAPIException', 'console',
          'var exports = {};\n' + scriptText + '\n;return exports;\n//# sourceURL=kelmiro-qor-api.js');
        win.kelmiro = win.kelmiro || {};
        win.kelmiro.qor = factory(ext, runtime.xwalk, runtime.WebAPIException, scriptConsole);
      }
      // The app's own pagehide handlers run after this one and may still
      // call the library: the page closes in a later turn of this page.
      win.addEventListener('pagehide', function () {
        setTimeout(function () {
          controller.closeSession(session, 'page left');
        }, 0);
      });
    }

    function request(group, method, route, body) {
      try {
        return { status: 200, value: controller.handle(group, method, route, body) };
      } catch (e) {
        if (!e.status) console.error(e);
        return { status: e.status || 500, error: e.message };
      }
    }

    window.__qorEmulator = {
      attachPage: attachPage,
      controller: controller,
      backend: backend,
      sim: sim,
      platform: platform,
      // A control as over HTTP: {status, value} or {status, error}.
      request: request,
    };

    if (cfg.server) listenToServer(controller);

    // The panel's transport: direct calls. The panel shares this page's
    // thread with the app's frame: its first drawing waits until the app's
    // page has loaded and its start has settled (the log keeps every call
    // from the first; the panel shows them when it starts).
    var panelStarted = false;
    frame.addEventListener('load', function () {
      if (panelStarted || !window.__qorStartPanel) return;
      panelStarted = true;
      whenQuiet(controller, startPanel);
    });
    function startPanel() {
      window.__qorStartPanel({
        control: function (group, route, text) {
          var answer = request(group, 'POST', route, text);
          return answer.status === 200 ? Promise.resolve(answer.value) : Promise.reject(new Error(answer.error));
        },
        get: function (group, route) {
          var answer = request(group, 'GET', route, '');
          return answer.status === 200 ? Promise.resolve(answer.value) : Promise.reject(new Error(answer.error));
        },
        subscribe: function (handlers) {
          panelListeners.push(handlers);
          controller.listen(true);
          if (handlers.hello) handlers.hello(controller.hello());
          if (handlers.state) handlers.state(controller.snapshot());
        },
        reportKey: function (text) {
          var id = frame.contentWindow && frame.contentWindow.__qorRuntime && frame.contentWindow.__qorRuntime.session;
          controller.report(id ? controller.sessions.get(id) : null, { kind: 'key', text: text });
        },
      });
    }
  }

  // Once the app's calls have paused for QUIET_MS (at most QUIET_MOST_MS
  // from now), in a moment the page is idle: an app's start is a chain of
  // async calls, with idle moments between its links.
  var QUIET_MS = 50;
  var QUIET_MOST_MS = 1000;
  function whenQuiet(controller, fn) {
    var lastCall = function () {
      var log = controller.hello().log;
      return log.length ? log[log.length - 1].seq : 0;
    };
    var seen = lastCall();
    var waited = 0;
    (function wait() {
      setTimeout(function () {
        waited += QUIET_MS;
        var now = lastCall();
        if (now !== seen && waited < QUIET_MOST_MS) {
          seen = now;
          wait();
        } else if (typeof requestIdleCallback === 'function') {
          requestIdleCallback(fn, { timeout: 500 });
        } else {
          fn();
        }
      }, QUIET_MS);
    })();
  }

  // Hot reload and the relayed HTTP controls.
  function listenToServer(controller) {
    var stream = new EventSource('/__qor__/shell/events');
    stream.addEventListener('reload', function (e) {
      controller.reloadApp(JSON.parse(e.data).why);
    });
    stream.addEventListener('control', function (e) {
      var c = JSON.parse(e.data);
      var answer = window.__qorEmulator.request(c.group, c.method, c.route, c.body);
      fetch('/__qor__/shell/answer?id=' + c.id, {
        method: 'POST',
        headers: { 'Content-Type': 'text/plain;charset=UTF-8' },
        body: JSON.stringify(answer),
      }).catch(function () {});
    });
  }

  // The app page's runtime may go on: its parser waits for this in a request
  // qor-emulator holds.
  function ready(cfg) {
    window.__qorEmulator.ready = true;
    if (!cfg.server) return;
    fetch('/__qor__/shell/ready', { method: 'POST', body: '' }).catch(function () {});
  }

  function fail(e) {
    console.error(e);
    parsed().then(function () {
      var box = document.getElementById('tv-frame-box');
      var p = document.createElement('p');
      p.className = 'load-error';
      p.textContent = 'qor-emulator: ' + e.message;
      box.insertBefore(p, box.firstChild);
    });
  }

  // This script runs in the page's head: the module loads while the rest of
  // the page is parsed, and starts once it is.
  function parsed() {
    if (document.readyState !== 'loading') return Promise.resolve();
    return new Promise(function (resolve) {
      document.addEventListener('DOMContentLoaded', resolve, { once: true });
    });
  }

  var loading = loadAll();
  function boot(cfg) {
    return Promise.all([loading, parsed()]).then(function (all) {
      var loaded = all[0];
      performance.mark('qor-emulator: files loaded');
      // The app's frame starts loading once the module's instance exists:
      // the module's own start and the controller's run while the app's page
      // is on its way. Both finish in the microtasks of the instance's turn,
      // before any task of the frame, its runtime script among them, can run.
      return startModule(loaded.wasmModule, function () {
        // qor-emulator's page opened it already (its runtime waits for the
        // module: see ready() below).
        if (cfg.server) return;
        performance.mark('qor-emulator: the app\'s frame opens');
        document.getElementById('app').src = cfg.appUrl || 'app/';
      }).then(function (m) {
        performance.mark('qor-emulator: module started');
        loaded.module = m;
        start(cfg, loaded);
        ready(cfg);
      });
    }).catch(fail);
  }

  if (config) {
    config.appUrl = '/app/';
    boot(config);
  } else {
    window.__qorStaticEmulator = { boot: boot };
    if (window.__qorPickApp) window.__qorPickApp(boot);
  }
})();
