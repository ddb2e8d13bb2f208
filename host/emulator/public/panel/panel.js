// The emulator panel: shows the simulated television as the library leaves
// it, a live log of commands, replies and signals, and sends the simulator
// controls.
(function () {
  'use strict';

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

  // The frame keeps the TV's 16:9 and leaves at least 180 px to the log.
  function fitFrame() {
    var box = $('tv-frame-box');
    var room = window.innerHeight - box.getBoundingClientRect().top - 200;
    var k = Math.max(0.2, Math.min(box.clientWidth / 1280, room / 720, 1));
    $('app').style.transform = 'scale(' + k + ')';
    box.style.height = Math.round(720 * k) + 'px';
  }
  window.addEventListener('resize', fitFrame);
  fitFrame();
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

  function addLog(e) {
    var d = describe(e);
    var failed = (e.kind === 'command' || e.kind === 'reply') && e.status === 'error';
    var li = el('li', { class: e.kind + (failed ? ' failed' : ''), 'data-kind': e.kind }, [
      el('span', { class: 't', text: new Date(e.time).toLocaleTimeString() }),
      el('span', { class: 'what', text: d[0] }),
      el('span', { text: d[1] }),
    ]);
    var log = $('log');
    log.insertBefore(li, log.firstChild);
    while (log.children.length > 300) log.removeChild(log.lastChild);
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

  function control(path, body) {
    return fetch('/__qor__/sim/' + path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? '' : JSON.stringify(body),
    })
      .then(function (r) {
        return r.json().then(function (v) {
          if (!r.ok) throw new Error(v.error || r.status);
          return v;
        });
      })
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

  // ---- live stream ----------------------------------------------------------

  var stream = new EventSource('/__qor__/panel/events');
  stream.addEventListener('hello', function (e) {
    var hello = JSON.parse(e.data);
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
  });
  stream.addEventListener('state', function (e) {
    renderState(JSON.parse(e.data));
  });
  stream.addEventListener('log', function (e) {
    addLog(JSON.parse(e.data));
  });
})();
