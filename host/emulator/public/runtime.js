// The page's end of the emulator connection: plays the runtime's `extension`
// object. Posted messages arrive as server-sent events.
//
// A synchronous command has to return its reply, so it travels as a
// synchronous request. An asynchronous one (args.callbackId) is answered {}
// by the library once it is queued, so the page need not wait: it goes into
// an outbox sent with fetch, and its reply comes back as a posted message.
// Every message carries a sequence number and the emulator runs them in that
// order, so a sync call never overtakes an async one sent before it. When the
// session's probe found calls refused at once (no privilege, a device the
// library does not serve), async calls go the blocking way too, so that they
// throw in the page as they do on the television.
(function () {
  'use strict';

  function check(xhr, path) {
    if (xhr.status === 200) return xhr.responseText;
    var why = xhr.responseText;
    try {
      why = JSON.parse(why).error;
    } catch (e) {
      // not JSON: shown as sent
    }
    throw new Error('qor-emulator: ' + path + ' answered ' + xhr.status + ': ' + why);
  }

  function postSync(path, body) {
    var xhr = new XMLHttpRequest();
    xhr.open('POST', path, false);
    xhr.setRequestHeader('Content-Type', 'text/plain;charset=UTF-8');
    xhr.send(body);
    return check(xhr, path);
  }

  var opened = JSON.parse(postSync('/__qor__/session', ''));
  var session = opened.session;
  var asyncAllowed = opened.asyncAllowed === true;
  var query = '?session=' + encodeURIComponent(session);
  var listener = null;
  var pending = [];
  var nextSeq = 1;
  var outbox = [];
  var flushQueued = false;

  function report(kind, text) {
    fetch('/__qor__/report' + query, {
      method: 'POST',
      headers: { 'Content-Type': 'text/plain;charset=UTF-8' },
      body: JSON.stringify({ kind: kind, text: text }),
    }).catch(function () {
      // The emulator is gone; nothing to tell.
    });
  }

  function flush() {
    flushQueued = false;
    if (outbox.length === 0) return;
    var batch = outbox;
    outbox = [];
    fetch('/__qor__/send' + query, {
      method: 'POST',
      headers: { 'Content-Type': 'text/plain;charset=UTF-8' },
      body: JSON.stringify(batch),
    })
      .then(function (r) {
        // Read to the end either way: the connection is free again.
        return r.text().then(function (t) {
          if (!r.ok) console.error('qor-emulator: async calls were not delivered: ' + t);
        });
      })
      .catch(function (e) {
        console.error('qor-emulator: async calls were not delivered: ' + e.message);
      });
  }

  function isAsync(message) {
    if (message.indexOf('"callbackId"') < 0) return false;
    try {
      var parsed = JSON.parse(message);
      return parsed !== null && typeof parsed.args === 'object' && parsed.args !== null &&
        typeof parsed.args.callbackId === 'number';
    } catch (e) {
      return false;
    }
  }

  var events = new EventSource('/__qor__/events' + query);
  events.onmessage = function (e) {
    if (listener) {
      listener(e.data);
    } else {
      pending.push(e.data);
    }
  };
  events.addEventListener('reload', function () {
    location.reload();
  });
  // A scenario's remote key: to the element that has the focus, as the
  // panel's remote delivers it.
  events.addEventListener('key', function (e) {
    var k = JSON.parse(e.data);
    var target = document.activeElement || document.body || document.documentElement;
    ['keydown', 'keyup'].forEach(function (type) {
      var ev = new KeyboardEvent(type, { key: k.key, bubbles: true, cancelable: true });
      Object.defineProperty(ev, 'keyCode', { value: k.keyCode });
      Object.defineProperty(ev, 'which', { value: k.keyCode });
      target.dispatchEvent(ev);
    });
  });

  window.addEventListener('pagehide', function () {
    flush();
    events.close();
    if (navigator.sendBeacon) navigator.sendBeacon('/__qor__/close' + query, '');
  });

  function send(message) {
    var seq = nextSeq++;
    if (asyncAllowed && isAsync(message)) {
      outbox.push([seq, message]);
      if (!flushQueued) {
        flushQueued = true;
        queueMicrotask(flush);
      }
      return '{}';
    }
    // The messages not sent yet travel in front of this one, in one request.
    var batch = outbox;
    outbox = [];
    batch.push([seq, message]);
    return postSync('/__qor__/send' + query + '&wait=' + seq, JSON.stringify(batch));
  }

  var extension = {
    // Asynchronous send: the reply is dropped, as the runtime does.
    postMessage: function (message) {
      send(message);
    },
    // Replies still due keep nothing alive in a browser.
    keepAlive: function () {},
    setMessageListener: function (fn) {
      listener = fn;
      var queued = pending;
      pending = [];
      queued.forEach(function (m) {
        setTimeout(function () {
          if (listener) listener(m);
        }, 0);
      });
    },
    sendSyncMessage: send,
    // A failure no error callback was given for: easy to miss in an app.
    reportUnhandledError: function (text) {
      console.warn('qor-emulator: ' + text);
      report('warning', text);
    },
  };

  window.__qorRuntime = window.__qorRuntime || {};
  window.__qorRuntime.extension = extension;
  window.__qorRuntime.session = session;
  // The console the library's script gets without --verbose: its debug
  // lines ("[addListener]", ...) are dropped, warnings and errors stay.
  window.__qorRuntime.quietConsole = function (base) {
    var quiet = Object.create(base);
    ['log', 'info', 'debug', 'trace'].forEach(function (name) {
      quiet[name] = function () {};
    });
    return quiet;
  };
})();
