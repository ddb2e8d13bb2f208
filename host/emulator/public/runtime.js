// The page's end of the emulator connection: plays the runtime's `extension`
// object. Synchronous commands travel as synchronous POSTs (the API's sync
// methods return their reply), posted messages arrive as server-sent events.
(function () {
  'use strict';

  function post(path, body) {
    var xhr = new XMLHttpRequest();
    xhr.open('POST', path, false);
    xhr.setRequestHeader('Content-Type', 'text/plain;charset=UTF-8');
    xhr.send(body);
    if (xhr.status !== 200) {
      var why = xhr.responseText;
      try {
        why = JSON.parse(why).error;
      } catch (e) {
        // not JSON: shown as sent
      }
      throw new Error('qor-emulator: ' + path + ' answered ' + xhr.status + ': ' + why);
    }
    return xhr.responseText;
  }

  var session = JSON.parse(post('/__qor__/session', '')).session;
  var query = '?session=' + encodeURIComponent(session);
  var listener = null;
  var pending = [];

  var events = new EventSource('/__qor__/events' + query);
  events.onmessage = function (e) {
    if (listener) {
      listener(e.data);
    } else {
      pending.push(e.data);
    }
  };
  events.onerror = function () {
    // A closed session (the emulator stopped, or a newer page took over) is
    // final: stop reconnecting.
    if (events.readyState === EventSource.CLOSED) return;
  };

  window.addEventListener('pagehide', function () {
    events.close();
    if (navigator.sendBeacon) navigator.sendBeacon('/__qor__/close' + query, '');
  });

  var extension = {
    // Asynchronous send: the reply is dropped, as the runtime does.
    postMessage: function (message) {
      post('/__qor__/sync' + query, message);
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
    sendSyncMessage: function (message) {
      return post('/__qor__/sync' + query, message);
    },
  };

  window.__qorRuntime = window.__qorRuntime || {};
  window.__qorRuntime.extension = extension;
  window.__qorRuntime.session = session;
})();
