// The emulator page served as static files: no server tells it what to run,
// so it asks for an app folder (read in the page, served to the app's frame
// by the service worker app_files.js) or the URL of one. Hot reload needs
// qor-emulator's server; here the app is reloaded by hand.
(function () {
  'use strict';
  if (window.__qorConfig) return; // served by qor-emulator

  var $ = function (id) {
    return document.getElementById(id);
  };
  var form = $('open-app');
  form.hidden = false;
  $('reloads').textContent = 'static: reload by hand';
  var booted = false;

  function status(text, bad) {
    $('open-status').textContent = text;
    $('open-status').style.color = bad ? '#ff8a80' : '';
  }

  function worker() {
    if (!navigator.serviceWorker) {
      return Promise.reject(new Error('this browser gives the page no service worker (it needs http://localhost or https)'));
    }
    return navigator.serviceWorker.register('app_files.js').then(function () {
      return navigator.serviceWorker.ready;
    }).then(function (registration) {
      return registration.active;
    });
  }

  // Hands the app to the worker; resolves once it holds it.
  function give(message) {
    return worker().then(function (active) {
      return new Promise(function (resolve) {
        navigator.serviceWorker.addEventListener('message', function once(e) {
          if (e.data && e.data.type === 'app-ready') {
            navigator.serviceWorker.removeEventListener('message', once);
            resolve();
          }
        });
        active.postMessage(message);
      });
    });
  }

  // The manifest's privileges and start page (app.json, else manifest.json).
  function manifestOf(read) {
    return read('app.json').catch(function () {
      return read('manifest.json');
    }).then(function (text) {
      var m = JSON.parse(text);
      return { privileges: Array.isArray(m.privileges) ? m.privileges : [], start: typeof m.start === 'string' ? m.start : 'index.html' };
    }, function () {
      return { privileges: [], start: 'index.html' };
    });
  }

  function open(name, manifest) {
    var cfg = { app: name, start: manifest.start, appUrl: 'app/' + manifest.start };
    cfg.privileges = manifest.privileges;
    status('');
    if (booted) {
      // One module per page: a second app starts in a fresh emulator page.
      sessionStorage.setItem('qor-open', JSON.stringify(cfg));
      location.reload();
      return;
    }
    booted = true;
    window.__qorStaticEmulator.boot(cfg);
  }

  function openFolder(fileList) {
    var files = Array.prototype.slice.call(fileList);
    if (files.length === 0) return;
    var root = files[0].webkitRelativePath.split('/')[0];
    var entries = {};
    return Promise.all(files.map(function (f) {
      return f.arrayBuffer().then(function (body) {
        entries[f.webkitRelativePath.slice(root.length + 1)] = body;
      });
    })).then(function () {
      return give({ type: 'app', files: Object.keys(entries).map(function (k) {
        return [k, entries[k]];
      }) });
    }).then(function () {
      return manifestOf(function (name) {
        return entries[name] ? Promise.resolve(new TextDecoder().decode(entries[name])) : Promise.reject(new Error(name));
      });
    }).then(function (manifest) {
      open(root, manifest);
    });
  }

  function openUrl(text) {
    var base = new URL(text.replace(/\/?$/, '/'), location.href).href;
    return give({ type: 'app', base: base }).then(function () {
      return manifestOf(function (name) {
        return fetch(new URL(name, base)).then(function (r) {
          if (!r.ok) throw new Error(name);
          return r.text();
        });
      });
    }).then(function (manifest) {
      open(base, manifest);
    });
  }

  form.addEventListener('submit', function (ev) {
    ev.preventDefault();
    var url = $('open-url').value.trim();
    var picked = url ? openUrl(url) : openFolder($('open-folder').files);
    if (!picked) {
      status('pick an app folder or give a URL', true);
      return;
    }
    picked.catch(function (e) {
      status(e.message, true);
    });
  });
  $('open-folder').addEventListener('change', function () {
    $('open-url').value = '';
  });

  // After a second app was picked: the page came back to run it (once the
  // page's runtime, in_page.js, is there).
  function openAgain() {
    var again = sessionStorage.getItem('qor-open');
    if (!again) return;
    sessionStorage.removeItem('qor-open');
    booted = true;
    window.__qorStaticEmulator.boot(JSON.parse(again));
  }
  if (window.__qorStaticEmulator) openAgain();
  else window.__qorPickApp = openAgain;
})();
