// Zapper core: the whole channel-changing logic of the demo app, written once
// and used by the browser page (app.js) and the headless twin (headless.js).
// It talks only to the `kelmiro.qor` object it is given and reports what
// happens through events, so each front end just renders them.
(function (root, factory) {
  if (typeof module === 'object' && module.exports) {
    module.exports = factory();
  } else {
    root.Zapper = factory();
  }
})(typeof self !== 'undefined' ? self : this, function () {
  'use strict';

  // Replies carry signal and source-state numbers; these give them names for
  // the screen. (The numbers are the TV service's own; the typed copy of this
  // core checks them against the API's declared tables.)
  var SIGNALS = {
    SIGNAL_TUNE_START: 59,
    SIGNAL_TUNE_SUCCESS: 60,
    SIGNAL_TUNER_LOCK_FAIL: 61,
    SIGNAL_SERVICE_LOCKED: 62,
    SIGNAL_TUNE_STOP: 63,
    SIGNAL_MUTE_VIDEO: 130,
    SIGNAL_MUTE_AUDIO: 131,
  };
  var SIGNAL_NAMES = {};
  Object.keys(SIGNALS).forEach(function (k) {
    SIGNAL_NAMES[SIGNALS[k]] = k;
  });
  var SOURCE_STATE_NAMES = {
    '-1': 'SOURCE_STATE_NONE',
    0: 'SOURCE_STATE_SETTING',
    1: 'SOURCE_STATE_SIGNAL_OK',
    2: 'SOURCE_STATE_NO_SIGNAL',
    3: 'SOURCE_STATE_NOT_SUPPORT',
    4: 'SOURCE_STATE_NO_UHD_RESOURCE',
  };
  // Tune signals the app listens to on its pipeline; a zap is over when one
  // of the last three arrives (or after settleMs).
  var WATCHED = ['SIGNAL_TUNE_START', 'SIGNAL_TUNE_SUCCESS', 'SIGNAL_TUNER_LOCK_FAIL', 'SIGNAL_SERVICE_LOCKED'];
  var ZAP_END = [SIGNALS.SIGNAL_TUNE_SUCCESS, SIGNALS.SIGNAL_TUNER_LOCK_FAIL, SIGNALS.SIGNAL_SERVICE_LOCKED];

  var NO_DATA = -120;

  function signalName(n) {
    return SIGNAL_NAMES[n] || 'SIGNAL_' + n;
  }
  function sourceStateName(n) {
    return SOURCE_STATE_NAMES[n] || 'SOURCE_STATE_' + n;
  }

  // Turns a callback-style asynchronous method into a promise that rejects
  // with the error object ({code, name, message}).
  function call(obj, method, args) {
    return new Promise(function (resolve, reject) {
      obj[method].apply(obj, args.concat([resolve, reject]));
    });
  }

  // The value of a synchronous read, or undefined when the service has none.
  function readTag(sd, tag) {
    var r = sd.getValueOfTag(tag);
    return r.ok ? r.result : undefined;
  }

  function describeError(e) {
    if (!e) return 'unknown error';
    return (e.name || 'Error') + (e.code !== undefined ? ' (' + e.code + ')' : '') + ': ' + e.message;
  }

  function createZapper(qor, options) {
    var opts = Object.assign(
      {
        pipeline: { profileType: 'PROFILE_TYPE_MAIN', screenId: 0 },
        navigationMode: 'NAVIGATION_MODE_TV',
        sortMode: 'NAVIGATION_SORT_MODE_BY_DEFAULT',
        listType: 'SERVICE_LIST_NAVIGABLE',
        appId: 'org.kelmiro.zapper',
        settleMs: 1000,
      },
      options || {}
    );
    var listeners = [];
    var nav, criteria, current, subscriber, av, lock, source;
    var watchIds = [];
    var pendingZap = null;
    var state = {
      version: '',
      tvMode: null,
      channels: [],
      currentIndex: -1,
      audioMuted: false,
      videoMuted: false,
      childUnlocked: false,
      sourceState: undefined,
      events: [],
    };

    function emit(ev) {
      listeners.forEach(function (fn) {
        fn(ev, state);
      });
    }

    function onSignal(msg) {
      var ev = { kind: 'signal', signal: msg.signal, name: signalName(msg.signal), data: msg.data };
      state.events.push(ev);
      if (state.events.length > 50) state.events.shift();
      emit(ev);
      if (pendingZap) {
        pendingZap.events.push(ev.name);
        if (ZAP_END.indexOf(msg.signal) >= 0) pendingZap.settle();
      }
    }

    // The name shown is the one in the viewer's preferred language; the
    // broadcast name is kept beside it when it differs. Numbers: major-minor
    // where a minor number exists, else the channel number.
    function channelOf(sd, index) {
      var idr = sd.getServiceId();
      var nameResult = sd.getServiceName();
      var broadcastName = readTag(sd, 'SDTAG_SERVICE_NAME') || '';
      var name = nameResult.ok && nameResult.result ? nameResult.result : broadcastName;
      var major = readTag(sd, 'SDTAG_MAJOR');
      var minor = readTag(sd, 'SDTAG_MINOR');
      var number = readTag(sd, 'SDTAG_CHANNEL_NUMBER') || readTag(sd, 'SDTAG_LCN');
      var label = major && minor ? major + '-' + minor : number ? String(number) : String(index + 1);
      return {
        index: index,
        id: idr.ok ? idr.result : '',
        number: label,
        name: name,
        originalName: broadcastName !== name ? broadcastName : '',
      };
    }

    function indexOfId(id) {
      for (var i = 0; i < state.channels.length; i++) {
        if (state.channels[i].id === id) return i;
      }
      return -1;
    }

    // Reads the pipeline's current service and marks it in the list. A
    // pipeline that has tuned nothing yet answers "no data": no current one.
    function refreshCurrent() {
      return call(nav, 'getCurrentServiceInfo', [criteria, state.tvMode, current]).then(
        function () {
          var r = current.getServiceId();
          state.currentIndex = r.ok ? indexOfId(r.result) : -1;
          return state.currentIndex;
        },
        function (err) {
          if (!err || err.code !== NO_DATA) throw err;
          state.currentIndex = -1;
          return -1;
        }
      );
    }

    // Creates the API objects and reads the list; a constructor that throws
    // (no privilege, no TV service) rejects the promise like a failed call.
    function start() {
      return new Promise(function (resolve) {
        setUp();
        resolve();
      }).then(readList);
    }

    function setUp() {
      state.version = qor.getVersion();
      nav = new qor.ServiceNavigation(opts.pipeline);
      criteria = new qor.CriteriaHelper();
      current = new qor.ServiceData();
      new qor.NavigationCriteria().getNavigationCriteria(criteria, opts.sortMode, opts.navigationMode);
      subscriber = new qor.SignalSubscriber();
      WATCHED.forEach(function (name) {
        var r = subscriber.addReceivedSignalCallback(name, opts.pipeline, onSignal);
        watchIds.push({ name: name, id: r.result });
      });
      av = new qor.AVControl(opts.pipeline);
      lock = new qor.LockControl(opts.pipeline);
      source = new qor.SourceControl(opts.pipeline);
    }

    function readList() {
      return call(nav, 'getTvMode', [])
        .then(function (tvMode) {
          state.tvMode = tvMode;
          return call(nav, 'getServiceList', [criteria, tvMode, opts.listType, false]);
        })
        .then(function (list) {
          state.channels = list.map(function (sd, i) {
            var ch = channelOf(sd, i);
            sd.dispose();
            return ch;
          });
          return refreshCurrent();
        })
        .then(function () {
          emit({ kind: 'list', channels: state.channels, currentIndex: state.currentIndex, tvMode: state.tvMode });
          return refreshSourceState();
        })
        .then(function () {
          return state;
        });
    }

    // One channel change: runs `action`, collects the tune signals that
    // follow, then reports where the pipeline ended up.
    function runZap(label, action) {
      if (pendingZap) return Promise.reject(new Error('a zap is already in progress'));
      var from = state.currentIndex;
      var zap = { events: [] };
      var settled = new Promise(function (resolve) {
        var timer = setTimeout(resolve, opts.settleMs);
        zap.settle = function () {
          clearTimeout(timer);
          resolve();
        };
      });
      pendingZap = zap;
      emit({ kind: 'zap-start', direction: label, from: from });
      return action()
        .then(function () {
          return settled;
        })
        .then(function () {
          return refreshCurrent();
        })
        .then(
          function (to) {
            pendingZap = null;
            var ev = { kind: 'zap', direction: label, from: from, to: to, channel: state.channels[to], events: zap.events };
            emit(ev);
            return ev;
          },
          function (err) {
            pendingZap = null;
            var ev = { kind: 'error', action: 'zap ' + label, error: err, message: describeError(err) };
            emit(ev);
            throw err;
          }
        );
    }

    function zap(direction) {
      var method = direction === 'down' ? 'setPreviousService' : 'setNextService';
      return runZap(direction === 'down' ? 'down' : 'up', function () {
        return call(nav, method, [criteria, current]);
      });
    }

    function tuneTo(index) {
      var ch = state.channels[index];
      if (!ch) return Promise.reject(new Error('no channel at ' + index));
      return runZap('direct', function () {
        return call(nav, 'setService', [ch.id, 'SERVICE_CHANGE_DIRECTION_DIRECT', false, opts.appId]);
      });
    }

    function reportFailure(action) {
      return function (err) {
        emit({ kind: 'error', action: action, error: err, message: describeError(err) });
        throw err;
      };
    }

    function setAudioMute(on) {
      return call(av, 'muteAudio', ['MUTE_MODE_NORMAL', on]).then(function () {
        state.audioMuted = on;
        emit({ kind: 'mute', what: 'audio', on: on });
        return on;
      }, reportFailure('audio mute'));
    }
    function setVideoMute(on) {
      return call(av, 'muteVideo', ['MUTE_MODE_NORMAL', on]).then(function () {
        state.videoMuted = on;
        emit({ kind: 'mute', what: 'video', on: on });
        return on;
      }, reportFailure('video mute'));
    }

    // A temporary parental unlock of the current service: lifts the child
    // lock and unmutes the service it had muted; reads the status back.
    function setChildUnlock(on) {
      return call(lock, 'setTemporaryServiceChildUnlockStatus', [on])
        .then(function () {
          return on ? call(lock, 'temporaryServiceUnmute', []) : null;
        })
        .then(function () {
          return call(lock, 'getTemporaryServiceChildUnlockStatus', []);
        })
        .then(function (status) {
          state.childUnlocked = status === 1;
          emit({ kind: 'lock', unlocked: state.childUnlocked });
          return state.childUnlocked;
        }, reportFailure('parental unlock'));
    }

    function refreshSourceState() {
      return call(source, 'getSourceState', []).then(function (s) {
        state.sourceState = s;
        emit({ kind: 'source', state: s, name: sourceStateName(s) });
        return s;
      }, reportFailure('source state'));
    }

    function stop() {
      watchIds.forEach(function (w) {
        try {
          subscriber.removeReceivedSignalCallback(w.name, opts.pipeline, w.id);
        } catch (e) {
          // Already gone: nothing left to remove.
        }
      });
      watchIds = [];
      [subscriber, av, lock, source, current, criteria, nav].forEach(function (o) {
        try {
          if (o) o.dispose();
        } catch (e) {
          // Disposed before, or never created: nothing to release.
        }
      });
    }

    return {
      state: state,
      on: function (fn) {
        listeners.push(fn);
      },
      start: start,
      zap: zap,
      tuneTo: tuneTo,
      toggleAudioMute: function () {
        return setAudioMute(!state.audioMuted);
      },
      toggleVideoMute: function () {
        return setVideoMute(!state.videoMuted);
      },
      setAudioMute: setAudioMute,
      setVideoMute: setVideoMute,
      toggleChildUnlock: function () {
        return setChildUnlock(!state.childUnlocked);
      },
      setChildUnlock: setChildUnlock,
      refreshSourceState: refreshSourceState,
      refreshCurrent: refreshCurrent,
      stop: stop,
    };
  }

  return {
    createZapper: createZapper,
    SIGNALS: SIGNALS,
    signalName: signalName,
    sourceStateName: sourceStateName,
    describeError: describeError,
  };
});
