// The emulator panel: shows the simulated television as the library leaves
// it, a live log of commands, replies and signals, and sends the simulator
// controls. It runs over a transport: direct calls into the controller of
// the emulator page (the library in the page), or the server's HTTP routes
// (qor-emulator --native).
(function () {
  'use strict';
  var transport = null;

  var $ = function (id) {
    return document.getElementById(id);
  };
  var tables = { ESignal: {}, EProfileType: {}, ESourceState: {}, EMuteMode: {}, EAntennaMode: {}, EServiceMode: {} };

  function nameOf(table, n) {
    for (var k in table) if (table[k] === n) return k;
    return String(n);
  }

  function el(tag, attrs, children) {
    var e = document.createElement(tag);
    Object.keys(attrs || {}).forEach(function (k) {
      if (k === 'text') e.textContent = attrs[k];
      else if (k === 'class') e.className = attrs[k];
      else e.setAttribute(k, attrs[k]);
    });
    (children || []).forEach(function (c) {
      e.appendChild(c);
    });
    return e;
  }

  // ---- the app frame, scaled to the space it has ------------------------

  // The app sees the TV's own resolution; the frame is scaled to the room
  // there is, leaving at least 180 px to the log.
  var screen = { width: 1280, height: 720 };
  function fitFrame() {
    var box = $('tv-frame-box');
    var frame = $('app');
    frame.style.width = screen.width + 'px';
    frame.style.height = screen.height + 'px';
    var room = window.innerHeight - box.getBoundingClientRect().top - 200;
    var k = Math.max(0.1, Math.min(box.clientWidth / screen.width, room / screen.height, 1));
    frame.style.transform = 'scale(' + k + ')';
    box.style.height = Math.round(screen.height * k) + 'px';
  }
  window.addEventListener('resize', fitFrame);
  $('resolution').addEventListener('change', function () {
    var wh = $('resolution').value.split('x');
    screen = { width: Number(wh[0]), height: Number(wh[1]) };
    fitFrame();
  });
  // At the page's first drawing: measured now, in the middle of parsing the
  // page, the browser would lay the page out twice.
  requestAnimationFrame(fitFrame);
  $('reload-app').addEventListener('click', function () {
    $('app').contentWindow.location.reload();
  });

  // ---- state --------------------------------------------------------------

  function modes(obj) {
    var on = Object.keys(obj || {}).filter(function (m) {
      return obj[m];
    });
    if (on.length === 0) return 'off';
    return on
      .map(function (m) {
        return nameOf(tables.EMuteMode, Number(m)).replace('MUTE_MODE_', '');
      })
      .join(', ');
  }

  function row(field, label, value, flagged) {
    return el('tr', {}, [
      el('td', { text: label }),
      el('td', { text: value, class: flagged ? 'flag-on' : '', 'data-field': field }),
    ]);
  }

  function renderState(snap) {
    var state = snap.state || {};
    var names = snap.serviceNames || {};
    var tv = state.tvMode;
    if (tv && !tvFormTouched) {
      $('tv-antenna').value = nameOf(tables.EAntennaMode, tv.antennaMode);
      $('tv-service-mode').value = nameOf(tables.EServiceMode, tv.serviceMode);
      $('tv-language').value = state.preferredLanguage || '';
    }
    $('tvmode').textContent = tv
      ? 'TV mode: ' + nameOf(tables.EAntennaMode, tv.antennaMode).replace('ANTENNA_MODE_', '') + ' / ' +
        nameOf(tables.EServiceMode, tv.serviceMode).replace('SERVICE_MODE_', '') + ' · pages open: ' +
        (snap.sessions || []).length + (state.preferredLanguage ? ' · language: ' + state.preferredLanguage : '')
      : state.error || '';
    var box = $('pipelines');
    box.textContent = '';
    var pipes = state.pipelines || {};
    Object.keys(pipes)
      .sort()
      .forEach(function (key) {
        var p = pipes[key];
        var parts = key.split('/');
        var id = p.currentServiceId;
        var service = id === null || id === undefined ? 'none' : id + (names[id] ? ' — ' + names[id] : '');
        var card = el('div', { class: 'pipeline', 'data-pipeline': key }, [
          el('div', {
            class: 'key',
            text: key + '  ' + nameOf(tables.EProfileType, Number(parts[0])).replace('PROFILE_TYPE_', '') + ', screen ' + parts[1],
          }),
          el('table', {}, [
            row('current-service', 'current service', service),
            row('video-mute', 'video mute', modes(p.videoMute), modes(p.videoMute) !== 'off'),
            row('audio-mute', 'audio mute', modes(p.audioMute), modes(p.audioMute) !== 'off'),
            row('exclusive-session', 'exclusive AV session', p.exclusiveSession ? 'open' : 'closed', p.exclusiveSession),
            row('window-id', 'window id', String(p.windowId)),
            row('source-state', 'source state', nameOf(tables.ESourceState, p.sourceState).replace('SOURCE_STATE_', '')),
            row('child-unlock', 'child unlock', p.childUnlockStatus ? 'unlocked' : 'locked', !!p.childUnlockStatus),
            row('zedari-unlock', 'ZEDari unlock', p.zedariUnlockStatus ? 'unlocked' : 'locked', !!p.zedariUnlockStatus),
            row('rating-unlock', 'rating unlock level', String(p.ratingUnlockLevel)),
            row('temporary-unmute', 'temporary unmute', p.temporaryUnmute ? 'yes' : 'no', !!p.temporaryUnmute),
            row('default-size', 'video default size', p.defaultSize ? 'yes' : 'no'),
          ]),
        ]);
        box.appendChild(card);
      });
  }

  // ---- log ----------------------------------------------------------------

  function describe(e) {
    switch (e.kind) {
      case 'command':
        return [e.cmd + ' ' + e.args, e.status === 'error' ? ' → error ' + errorText(e.error) : e.result !== undefined ? ' → ' + e.result : ' → ' + e.status];
      case 'reply':
        return ['reply #' + e.callbackId, e.status === 'error' ? ' error ' + errorText(e.error) : ' ' + (e.result || '')];
      case 'signal':
        return [e.name + ' (' + e.signal + ')', ' → watch ' + e.watchId + (e.ll !== undefined ? ', ll ' + e.ll : '')];
      default:
        return [e.kind, ' ' + (e.text || '')];
    }
  }
  function errorText(err) {
    return err ? err.code + ' ' + err.name + ': ' + err.message : '';
  }

  var LOG_KEEP = 300;

  // hh:mm:ss.mmm by hand: toLocaleTimeString() costs a locale lookup per row.
  function clock(date) {
    var two = function (n) {
      return n < 10 ? '0' + n : String(n);
    };
    var ms = date.getMilliseconds();
    return two(date.getHours()) + ':' + two(date.getMinutes()) + ':' + two(date.getSeconds()) + '.' +
      (ms < 10 ? '00' : ms < 100 ? '0' : '') + ms;
  }

  function logItem(e) {
    var d = describe(e);
    var failed = (e.kind === 'command' || e.kind === 'reply') && e.status === 'error';
    return el('li', { class: e.kind + (failed ? ' failed' : ''), 'data-kind': e.kind }, [
      el('span', { class: 't', text: clock(new Date(e.time)) }),
      el('span', { class: 'what', text: d[0] }),
      el('span', { text: d[1] }),
    ]);
  }

  // The panel shares its main thread with the app (same origin, one
  // renderer): a burst of calls is shown in one DOM update per frame, not
  // one per call.
  var pendingLog = [];
  function showPendingLog() {
    var entries = pendingLog.slice(-LOG_KEEP);
    pendingLog = [];
    var items = document.createDocumentFragment();
    for (var i = entries.length - 1; i >= 0; i--) items.appendChild(logItem(entries[i]));
    var log = $('log');
    log.insertBefore(items, log.firstChild);
    while (log.children.length > LOG_KEEP) log.removeChild(log.lastChild);
  }
  function addLog(e) {
    if (pendingLog.push(e) === 1) requestAnimationFrame(showPendingLog);
  }
  $('clear-log').addEventListener('click', function () {
    $('log').textContent = '';
  });

  // ---- controls -------------------------------------------------------------

  function fill(select, table, preferred) {
    select.textContent = '';
    Object.keys(table).forEach(function (k) {
      var o = el('option', { value: k, text: k + ' (' + table[k] + ')' });
      if (k === preferred) o.selected = true;
      select.appendChild(o);
    });
  }

  // A TV mode field takes a name of the table or any 32-bit number: a
  // television may report a mode that no table names.
  function modeNumber(table, text) {
    text = text.trim();
    if (Object.prototype.hasOwnProperty.call(table, text)) return table[text];
    if (/^-?\d+$/.test(text) && Number(text) >= -2147483648 && Number(text) <= 2147483647) return Number(text);
    return undefined;
  }

  function status(text, bad) {
    var s = $('control-status');
    s.textContent = text;
    s.style.color = bad ? '#ff8a80' : '';
  }

  function control(path, body, group) {
    return rawControl(path, body === undefined ? '' : JSON.stringify(body), group);
  }

  function rawControl(path, text, group) {
    return transport
      .control(group || 'sim', path, text)
      .then(
        function (v) {
          status(path + ': done');
          return v;
        },
        function (err) {
          status(path + ': ' + err.message, true);
        }
      );
  }

  function payloadValue(text) {
    text = text.trim();
    if (text === '') return { ll: '0' };
    if (/^[0-9]+$/.test(text)) return { ll: text };
    return text;
  }

  $('signal-form').addEventListener('submit', function (ev) {
    ev.preventDefault();
    control('signal', {
      signal: $('signal-name').value,
      profileType: $('signal-profile').value,
      screenId: Number($('signal-screen').value),
      payload: payloadValue($('signal-payload').value),
    }).then(function (v) {
      if (v) status('signal delivered to ' + v.deliveries + ' callback(s)');
    });
  });
  // The TV form follows the television until someone edits it.
  var tvFormTouched = false;
  $('tv-form').addEventListener('input', function () {
    tvFormTouched = true;
  });
  $('tv-form').addEventListener('submit', function (ev) {
    ev.preventDefault();
    var change = {
      tvMode: {
        antennaMode: modeNumber(tables.EAntennaMode, $('tv-antenna').value),
        serviceMode: modeNumber(tables.EServiceMode, $('tv-service-mode').value),
      },
    };
    if (change.tvMode.antennaMode === undefined || change.tvMode.serviceMode === undefined) {
      status('state: a TV mode is a name of the list or a 32-bit integer', true);
      return;
    }
    var language = $('tv-language').value.trim();
    if (language) change.preferredLanguage = language;
    control('state', change).then(function () {
      tvFormTouched = false;
    });
  });
  $('source-form').addEventListener('submit', function (ev) {
    ev.preventDefault();
    var pipes = {};
    pipes[$('source-pipeline').value.trim()] = { sourceState: tables.ESourceState[$('source-state').value] };
    control('state', { pipelines: pipes });
  });
  $('fault-form').addEventListener('submit', function (ev) {
    ev.preventDefault();
    control('fault', {
      function: $('fault-function').value.trim(),
      code: Number($('fault-code').value),
      skip: 0,
      times: Number($('fault-times').value),
    });
  });
  $('clear-faults').addEventListener('click', function () {
    control('clear-faults');
  });
  $('reset-sim').addEventListener('click', function () {
    control('reset');
  });

  // ---- remote -----------------------------------------------------------------

  // The television's key events: the key value and the key code its apps
  // test (digits and arrows as on a keyboard).
  var KEYS = {
    ArrowLeft: 37, ArrowUp: 38, ArrowRight: 39, ArrowDown: 40, Enter: 13, GoBack: 10009,
    ChannelUp: 427, ChannelDown: 428, ColorF0Red: 403, ColorF1Green: 404, ColorF2Yellow: 405, ColorF3Blue: 406,
  };
  for (var d = 0; d <= 9; d++) KEYS[String(d)] = 48 + d;
  var SHORTCUTS = {
    Backspace: 'GoBack', Escape: 'GoBack', PageUp: 'ChannelUp', PageDown: 'ChannelDown',
    F1: 'ColorF0Red', F2: 'ColorF1Green', F3: 'ColorF2Yellow', F4: 'ColorF3Blue',
  };

  // Delivered where the app's focus is, as the television does.
  function pressKey(key) {
    var code = KEYS[key];
    var win = $('app').contentWindow;
    var doc = win.document;
    var target = doc.activeElement || doc.body;
    ['keydown', 'keyup'].forEach(function (type) {
      var ev = new win.KeyboardEvent(type, { key: key, bubbles: true, cancelable: true });
      Object.defineProperty(ev, 'keyCode', { value: code });
      Object.defineProperty(ev, 'which', { value: code });
      target.dispatchEvent(ev);
    });
    var button = document.querySelector('#remote button[data-key="' + key + '"]');
    if (button) {
      button.classList.add('pressed');
      setTimeout(function () {
        button.classList.remove('pressed');
      }, 150);
    }
    transport.reportKey(key + ' (' + code + ')');
  }

  $('remote').addEventListener('click', function (ev) {
    var key = ev.target.getAttribute && ev.target.getAttribute('data-key');
    if (key) pressKey(key);
  });
  document.addEventListener('keydown', function (ev) {
    var tag = ev.target.tagName;
    if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return;
    var key = SHORTCUTS[ev.key] || (KEYS[ev.key] !== undefined ? ev.key : null);
    if (!key || ev.ctrlKey || ev.altKey || ev.metaKey) return;
    ev.preventDefault();
    pressKey(key);
  });

  // ---- device, line-up, scenarios ---------------------------------------------

  function renderDevice(device) {
    $('dev-privileged').checked = device.privileged;
    $('dev-product').value = device.productType;
    $('dev-hospitality').checked = device.hospitality;
  }
  $('device-form').addEventListener('submit', function (ev) {
    ev.preventDefault();
    control('device', {
      privileged: $('dev-privileged').checked,
      productType: $('dev-product').value,
      hospitality: $('dev-hospitality').checked,
    });
  });

  function showLineup() {
    return transport.get('sim', 'services').then(function (v) {
      $('lineup').value = v.services || '';
    });
  }
  $('lineup-refresh').addEventListener('click', showLineup);
  function readFileInto(input, textarea) {
    var file = input.files && input.files[0];
    if (!file) return;
    file.text().then(function (text) {
      textarea.value = text;
    });
  }
  $('lineup-file').addEventListener('change', function () {
    readFileInto($('lineup-file'), $('lineup'));
  });
  $('lineup-form').addEventListener('submit', function (ev) {
    ev.preventDefault();
    rawControl('services', $('lineup').value);
  });

  function renderRecording(on) {
    $('rec-start').disabled = on;
    $('rec-stop').disabled = !on;
    $('rec-status').textContent = on ? 'recording…' : '';
  }
  $('rec-start').addEventListener('click', function () {
    control('record', undefined, 'scenario').then(function () {
      renderRecording(true);
    });
  });
  $('rec-stop').addEventListener('click', function () {
    control('stop', undefined, 'scenario').then(function (scenario) {
      renderRecording(false);
      if (!scenario) return;
      var text = JSON.stringify(scenario, null, 2);
      $('scenario-text').value = text;
      var a = el('a', { href: URL.createObjectURL(new Blob([text], { type: 'application/json' })),
        download: 'scenario-' + new Date().toISOString().replace(/[:.]/g, '-') + '.json' });
      document.body.appendChild(a);
      a.click();
      a.remove();
      $('rec-status').textContent = scenario.events.length + ' event(s) saved';
    });
  });
  $('scenario-file').addEventListener('change', function () {
    readFileInto($('scenario-file'), $('scenario-text'));
  });
  $('scenario-form').addEventListener('submit', function (ev) {
    ev.preventDefault();
    rawControl('play', $('scenario-text').value, 'scenario').then(function (v) {
      if (v) status('playing ' + v.events + ' event(s)');
    });
  });
  $('scenario-stop').addEventListener('click', function () {
    control('stop-play', undefined, 'scenario');
  });

  // ---- live stream ----------------------------------------------------------

  function onHello(hello) {
    tables = hello.tables;
    $('app-name').textContent = hello.app;
    fill($('signal-name'), tables.ESignal, 'SIGNAL_TUNE_SUCCESS');
    fill($('signal-profile'), tables.EProfileType, 'PROFILE_TYPE_MAIN');
    fill($('source-state'), tables.ESourceState, 'SOURCE_STATE_NO_SIGNAL');
    fill($('tv-antenna-names'), tables.EAntennaMode);
    fill($('tv-service-mode-names'), tables.EServiceMode);
    $('tv-antenna').value = 'ANTENNA_MODE_AIR';
    $('tv-service-mode').value = 'SERVICE_MODE_DVB';
    $('log').textContent = '';
    hello.log.forEach(addLog);
    showLineup();
  }
  // The TV service's objects not yet released, per family: a count that
  // stays up after the app let go of something is a leak.
  function renderObjects(objects) {
    var box = $('objects');
    box.textContent = '';
    if (!objects || !objects.families) {
      box.textContent = (objects && objects.error) || '';
      return;
    }
    $('objects-total').textContent = objects.total + ' in all';
    Object.keys(objects.families).forEach(function (name) {
      var n = objects.families[name];
      box.appendChild(el('span', { class: n > 0 ? 'object live' : 'object', 'data-family': name,
        text: name + ' ' + n }));
      box.appendChild(document.createTextNode(' '));
    });
  }

  function onState(snap) {
    renderState(snap);
    renderObjects(snap.objects);
    if (snap.device && !deviceFormTouched) renderDevice(snap.device);
    renderRecording(!!snap.recording);
  }
  var deviceFormTouched = false;
  $('device-form').addEventListener('input', function () {
    deviceFormTouched = true;
  });
  $('device-form').addEventListener('submit', function () {
    deviceFormTouched = false;
  });
  var reloads = 0;
  function onReload(value) {
    reloads++;
    $('reloads').textContent = 'reloaded ' + reloads + '× (' + value.why + ')';
  }

  // The server's routes, for a page whose library runs in the server.
  function httpTransport() {
    function answer(r) {
      return r.json().then(function (v) {
        if (!r.ok) throw new Error(v.error || r.status);
        return v;
      });
    }
    return {
      control: function (group, path, text) {
        return fetch('/__qor__/' + group + '/' + path, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: text,
        }).then(answer);
      },
      get: function (group, path) {
        return fetch('/__qor__/' + group + '/' + path).then(answer);
      },
      subscribe: function (handlers) {
        var stream = new EventSource('/__qor__/panel/events');
        Object.keys(handlers).forEach(function (event) {
          stream.addEventListener(event, function (e) {
            handlers[event](JSON.parse(e.data));
          });
        });
      },
      reportKey: function (text) {
        var runtime = null;
        try {
          runtime = $('app').contentWindow.__qorRuntime;
        } catch (e) {
          runtime = null;
        }
        if (!runtime || !runtime.session) return;
        fetch('/__qor__/report?session=' + encodeURIComponent(runtime.session), {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ kind: 'key', text: text }),
        }).catch(function () {});
      },
    };
  }

  window.__qorStartPanel = function (chosen) {
    document.body.classList.remove('starting');
    transport = chosen;
    transport.subscribe({ hello: onHello, state: onState, reload: onReload, log: addLog });
  };
  var config = window.__qorConfig;
  if (config && config.native) {
    window.__qorStartPanel(httpTransport());
    $('app').src = '/app/';
  }
})();
