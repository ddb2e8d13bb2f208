// Browser front end of the zapper: renders what the shared core reports and
// turns remote-control keys (and clicks) into core actions.
(function () {
  'use strict';

  var $ = function (id) {
    return document.getElementById(id);
  };
  var selected = -1;

  function text(el, value) {
    el.textContent = value;
  }

  // hh:mm:ss by hand: the first toLocaleTimeString() of a page loads the
  // locale's date formats, a cost the app's start would carry.
  function clock(date) {
    return [date.getHours(), date.getMinutes(), date.getSeconds()].map(function (n) {
      return n < 10 ? '0' + n : String(n);
    }).join(':');
  }

  function addEvent(line, cls) {
    var li = document.createElement('li');
    li.className = cls || '';
    li.textContent = clock(new Date()) + '  ' + line;
    var list = $('events');
    list.insertBefore(li, list.firstChild);
    while (list.children.length > 40) list.removeChild(list.lastChild);
  }

  function renderList(state) {
    var list = $('channels');
    list.textContent = '';
    state.channels.forEach(function (ch, i) {
      var li = document.createElement('li');
      li.dataset.index = String(i);
      li.dataset.serviceId = ch.id;
      var num = document.createElement('span');
      num.className = 'num';
      num.textContent = ch.number;
      var name = document.createElement('span');
      name.className = 'name';
      name.textContent = ch.name;
      li.appendChild(num);
      li.appendChild(name);
      if (ch.originalName) {
        var original = document.createElement('span');
        original.className = 'original';
        original.textContent = ch.originalName;
        li.appendChild(original);
      }
      li.addEventListener('click', function () {
        select(i);
        act(zapper.tuneTo(i));
      });
      list.appendChild(li);
    });
    renderCurrent(state);
  }

  function renderCurrent(state) {
    var items = $('channels').children;
    for (var i = 0; i < items.length; i++) {
      items[i].classList.toggle('current', i === state.currentIndex);
      items[i].classList.toggle('selected', i === selected);
    }
    var ch = state.channels[state.currentIndex];
    text($('now-number'), ch ? ch.number : '--');
    text($('now-name'), ch ? ch.name : 'No service');
    text($('now-original'), ch && ch.originalName ? ch.originalName : '');
    if (items[state.currentIndex]) items[state.currentIndex].scrollIntoView({ block: 'nearest' });
  }

  function select(i) {
    selected = i;
    renderCurrent(zapper.state);
  }

  function renderStatus(state) {
    var audio = $('audio');
    var video = $('video');
    var lock = $('lock');
    text(audio, state.audioMuted ? 'Audio muted' : 'Audio on');
    audio.classList.toggle('on', state.audioMuted);
    text(video, state.videoMuted ? 'Video muted' : 'Video on');
    video.classList.toggle('on', state.videoMuted);
    text(lock, state.childUnlocked ? 'Unlocked (temporary)' : 'Locked');
    lock.classList.toggle('ok', state.childUnlocked);
    text($('btn-audio'), state.audioMuted ? 'Unmute audio' : 'Mute audio');
    text($('btn-video'), state.videoMuted ? 'Unmute video' : 'Mute video');
    text($('btn-unlock'), state.childUnlocked ? 'Lock again' : 'Parental unlock');
    if (state.sourceState !== undefined) {
      var src = $('source');
      text(src, 'Source ' + Zapper.sourceStateName(state.sourceState).replace('SOURCE_STATE_', ''));
      src.classList.toggle('ok', state.sourceState === 1);
    }
  }

  // Failures are already on screen (the core reports them as events); the
  // promise is only kept from being reported as unhandled.
  function act(promise) {
    promise.catch(function () {});
  }

  function onCoreEvent(ev, state) {
    switch (ev.kind) {
      case 'list':
        renderList(state);
        text($('tvmode'), state.tvMode ? state.tvMode.antennaMode + ' / ' + state.tvMode.serviceMode : '');
        addEvent('list: ' + state.channels.length + ' channels');
        break;
      case 'zap-start':
        addEvent('zap ' + ev.direction + '...');
        break;
      case 'zap':
        renderCurrent(state);
        addEvent('zap ' + ev.direction + ': ' + (ev.channel ? ev.channel.number + ' ' + ev.channel.name : '?'));
        break;
      case 'signal':
        addEvent(ev.name + ' (' + ev.signal + ')', 'signal');
        break;
      case 'mute':
        renderStatus(state);
        addEvent(ev.what + (ev.on ? ' muted' : ' unmuted'));
        break;
      case 'lock':
        renderStatus(state);
        addEvent(ev.unlocked ? 'parental lock lifted (temporary)' : 'parental lock back on');
        break;
      case 'source':
        renderStatus(state);
        addEvent('source state: ' + ev.name);
        break;
      case 'error':
        addEvent(ev.action + ' failed: ' + ev.message, 'error');
        break;
    }
  }

  var zapper = Zapper.createZapper(kelmiro.qor, { settleMs: 800 });
  zapper.on(onCoreEvent);

  var keys = {
    ArrowUp: function () {
      act(zapper.zap('up'));
    },
    ArrowDown: function () {
      act(zapper.zap('down'));
    },
    ChannelUp: function () {
      act(zapper.zap('up'));
    },
    ChannelDown: function () {
      act(zapper.zap('down'));
    },
    Enter: function () {
      if (selected >= 0) act(zapper.tuneTo(selected));
    },
    m: function () {
      act(zapper.toggleAudioMute());
    },
    v: function () {
      act(zapper.toggleVideoMute());
    },
    u: function () {
      act(zapper.toggleChildUnlock());
    },
    s: function () {
      act(zapper.refreshSourceState());
    },
  };
  document.addEventListener('keydown', function (e) {
    var fn = keys[e.key] || keys[e.key.toLowerCase()];
    // A focused button acts on Enter and space itself.
    if (fn && !(e.target.tagName === 'BUTTON' && (e.key === 'Enter' || e.key === ' '))) {
      e.preventDefault();
      fn();
    }
  });
  $('btn-up').addEventListener('click', keys.ArrowUp);
  $('btn-down').addEventListener('click', keys.ArrowDown);
  $('btn-audio').addEventListener('click', keys.m);
  $('btn-video').addEventListener('click', keys.v);
  $('btn-unlock').addEventListener('click', keys.u);
  $('btn-source').addEventListener('click', keys.s);
  window.addEventListener('pagehide', function () {
    zapper.stop();
  });

  zapper.start().then(
    function (state) {
      text($('version'), 'API ' + state.version);
      renderStatus(state);
      document.body.dataset.ready = 'true';
    },
    function (err) {
      addEvent('start failed: ' + Zapper.describeError(err), 'error');
      document.body.dataset.ready = 'error';
    }
  );
})();
