// Page script that drives sdk/qor-async.js against the simulated television
// and reports every check. The same file runs under qor-run (sdk_async.test.js,
// television controls from qorHost.sim) and in the emulator in chromium
// (sdk_browser.test.js, controls over the emulator's /__qor__/sim/ requests).
//
// runSdkChecks(QorAsync, kelmiro.qor, tv) answers a Promise of
// [{name, ok, detail}], one per check; `tv` is
//   {injectFault(fn, code), clearFaults(), state(), emitSignal(number)}.
// Under qor-run the file runs itself and prints "SDK-RESULTS <json>".
(function (root) {
  'use strict';

  var MAIN = {profileType: 'PROFILE_TYPE_MAIN', screenId: 0};
  var API_FAILED = -51314688;

  function runSdkChecks(QorAsync, raw, tv) {
    var results = [];
    var qor = QorAsync.wrap(raw);

    function record(name, ok, detail) {
      results.push({name: name, ok: !!ok, detail: detail === undefined ? '' : String(detail)});
    }

    function same(a, b) {
      return JSON.stringify(a) === JSON.stringify(b);
    }

    // The error object the callback form of a method reports, with the same
    // fault injected: what the Promise form must reject with.
    function callbackError(className, object, method, args) {
      return new Promise(function (resolve) {
        var values = args.slice();
        values.push(function () {
          resolve(null);
        }, function (error) {
          resolve(error);
        });
        raw[className].prototype[method].apply(object, values);
      });
    }

    // One async method: it resolves and `check` accepts the value, then with
    // the TV-service function failing it rejects with an Error carrying what
    // the callback form reports.
    function checkMethod(className, object, method, args, check) {
      var name = className + '.' + method;
      var fn = 'QORM_I' + className + '_' + method.charAt(0).toUpperCase() + method.slice(1);
      var promise;
      try {
        promise = object[method].apply(object, args);
      } catch (e) {
        record(name, false, 'threw instead of rejecting: ' + e.name + ' ' + e.message);
        return Promise.resolve();
      }
      if (!promise || typeof promise.then !== 'function') {
        record(name, false, 'did not return a Promise');
        return Promise.resolve();
      }
      return promise.then(function (value) {
        var why = check(value);
        record(name, why === true, why === true ? '' : why);
      }, function (error) {
        record(name, false, 'rejected: ' + error.code + ' ' + error.message);
      }).then(function () {
        tv.injectFault(fn, API_FAILED);
        return callbackError(className, object, method, args);
      }).then(function (expected) {
        tv.injectFault(fn, API_FAILED);
        return object[method].apply(object, args).then(function (value) {
          record(name + ' rejects', false, 'resolved with ' + JSON.stringify(value));
        }, function (error) {
          var ok = error instanceof Error && expected !== null && error.code === API_FAILED &&
              error.code === expected.code && error.name === expected.name &&
              error.message === expected.message;
          record(name + ' rejects', ok, JSON.stringify({code: error.code, name: error.name, message: error.message}) +
              ' vs callback ' + JSON.stringify(expected));
        });
      }).then(function () {
        tv.clearFaults();
      });
    }

    // Resolves when `done()` holds, or after `ms` at the latest. The timer
    // also keeps a qor-run page open while it waits for signals (signals
    // expected are no replies due).
    function waitFor(done, ms) {
      return new Promise(function (resolve) {
        var start = Date.now();
        (function poll() {
          if (done() || Date.now() - start > ms) resolve();
          else setTimeout(poll, 10);
        })();
      });
    }

    // Runs the steps one after the other.
    function series(steps) {
      return steps.reduce(function (done, step) {
        return done.then(step);
      }, Promise.resolve());
    }

    function serviceIdOf(sd) {
      var r = sd.getServiceId();
      return r.ok ? r.result : undefined;
    }

    function isEmpty(value) {
      return same(value, {}) ? true : 'expected {}, got ' + JSON.stringify(value);
    }

    var nav = new qor.ServiceNavigation(MAIN);
    var all = new qor.CriteriaHelper();
    new qor.NavigationCriteria().getNavigationCriteria(all, 'NAVIGATION_SORT_MODE_BY_DEFAULT', 'NAVIGATION_MODE_ALL');
    var tvMode = {antennaMode: 'ANTENNA_MODE_AIR', serviceMode: 'SERVICE_MODE_DVB'};
    var sd = new qor.ServiceData();
    var ids = [];
    var av = new qor.AVControl(MAIN);
    var video = new qor.VideoControl(MAIN);
    var lock = new qor.LockControl(MAIN);
    var source = new qor.SourceControl(MAIN);
    var pipelineState = function () {
      return tv.state().pipelines['1/0'];
    };
    var idIs = function (index) {
      return function () {
        return serviceIdOf(sd) === ids[index] ? true : 'service data holds ' + serviceIdOf(sd) + ', not ' + ids[index];
      };
    };

    var steps = [
      function () {
        record('classes: sync ones unchanged, async ones subclass the API\'s',
               qor.CriteriaHelper === raw.CriteriaHelper && qor.ServiceData === raw.ServiceData &&
                   qor.SignalSubscriber === raw.SignalSubscriber && qor.ServiceStorage === raw.ServiceStorage &&
                   qor.NavigationCriteria === raw.NavigationCriteria && nav instanceof raw.ServiceNavigation &&
                   av instanceof raw.AVControl && qor.getVersion() === raw.getVersion());
        // Every method of the API that takes the two callbacks is in the
        // layer's table with its argument count: the table cannot drift.
        var missing = [];
        ['ServiceNavigation', 'AVControl', 'VideoControl', 'LockControl', 'SourceControl', 'CriteriaHelper',
         'NavigationCriteria', 'ServiceData', 'ServiceStorage', 'SignalSubscriber'].forEach(function (cls) {
          var proto = raw[cls].prototype;
          Object.getOwnPropertyNames(proto).forEach(function (m) {
            if (m === 'constructor' || m.charAt(0) === '_' || typeof proto[m] !== 'function') return;
            var params = /^[^(]*\(([^)]*)\)/.exec(String(proto[m]))[1];
            var isAsync = /successCallback/.test(params);
            var listed = QorAsync.asyncMethods[cls] && QorAsync.asyncMethods[cls][m];
            if (isAsync !== (listed !== undefined) || (isAsync && listed !== proto[m].length - 2)) {
              missing.push(cls + '.' + m);
            }
          });
        });
        record('the layer knows every async method of the API', missing.length === 0, missing.join(', '));
      },
      function () {
        return checkMethod('ServiceNavigation', nav, 'getTvMode', [], function (mode) {
          return same(mode, tvMode) ? true : JSON.stringify(mode);
        });
      },
      function () {
        return checkMethod('ServiceNavigation', nav, 'getServiceList', [all, tvMode, 'SERVICE_LIST_NAVIGABLE', false],
                           function (list) {
          var okList = Array.isArray(list) && list.length >= 3 && list.every(function (s) {
            return s instanceof qor.ServiceData;
          });
          if (okList) ids = list.map(serviceIdOf);
          (list || []).forEach(function (s) {
            s.dispose();
          });
          return okList ? true : 'not a list of ServiceData';
        });
      },
      function () {
        return checkMethod('ServiceNavigation', nav, 'setService',
                           [ids[0], 'SERVICE_CHANGE_DIRECTION_DIRECT', false, 'org.kelmiro.sdk-test'], function (v) {
          return isEmpty(v) === true && pipelineState().currentServiceId === ids[0] ? true : 'not tuned';
        });
      },
      function () {
        return checkMethod('ServiceNavigation', nav, 'getCurrentServiceInfo', [all, tvMode, sd], idIs(0));
      },
      function () {
        return checkMethod('ServiceNavigation', nav, 'getCurrentLumoServiceInfo', [all, tvMode, sd], idIs(0));
      },
      function () {
        return checkMethod('ServiceNavigation', nav, 'getOptimumService', [all, tvMode, sd], idIs(0));
      },
      function () {
        return checkMethod('ServiceNavigation', nav, 'getNextServiceInfo', [all, tvMode, ids[0], sd], idIs(1));
      },
      function () {
        return checkMethod('ServiceNavigation', nav, 'getPreviousServiceInfo', [all, tvMode, ids[2], sd], idIs(1));
      },
      function () {
        return checkMethod('ServiceNavigation', nav, 'setNextService', [all, sd], idIs(1));
      },
      function () {
        return checkMethod('ServiceNavigation', nav, 'setPreviousService', [all, sd], idIs(0));
      },
      function () {
        return checkMethod('AVControl', av, 'startExclusiveAVSession', [], function () {
          return pipelineState().exclusiveSession === true || 'no session';
        });
      },
      function () {
        return checkMethod('AVControl', av, 'muteVideo', ['MUTE_MODE_NORMAL', true], function () {
          return pipelineState().videoMute['0'] === true || 'video not muted';
        });
      },
      function () {
        return checkMethod('AVControl', av, 'muteAudio', ['MUTE_MODE_MASTER', true], function () {
          return pipelineState().audioMute['1'] === true || 'audio not muted';
        });
      },
      function () {
        return checkMethod('AVControl', av, 'endExclusiveAVSession', [], function () {
          return pipelineState().exclusiveSession === false || 'session still open';
        });
      },
      function () {
        return checkMethod('VideoControl', video, 'setWindowId', [7], function () {
          return pipelineState().windowId === 7 || 'window id ' + pipelineState().windowId;
        });
      },
      function () {
        return checkMethod('VideoControl', video, 'getWindowId', [], function (id) {
          return id === 7 || 'window id ' + id;
        });
      },
      function () {
        return checkMethod('VideoControl', video, 'setDefaultSize', [], function () {
          return pipelineState().defaultSize === true || 'not default size';
        });
      },
      function () {
        return checkMethod('LockControl', lock, 'setTemporaryServiceChildUnlockStatus', [true], isEmpty);
      },
      function () {
        return checkMethod('LockControl', lock, 'getTemporaryServiceChildUnlockStatus', [], function (s) {
          return s === 1 || 'status ' + s;
        });
      },
      function () {
        return checkMethod('LockControl', lock, 'setTemporaryZEDariUnlockStatus', [true], isEmpty);
      },
      function () {
        return checkMethod('LockControl', lock, 'getTemporaryZEDariUnlockStatus', [], function (s) {
          return s === 1 || 'status ' + s;
        });
      },
      function () {
        return checkMethod('LockControl', lock, 'setTemporaryRatingUnlockLevel', ['AUSTRILIA_G'], function () {
          return pipelineState().ratingUnlockLevel === QorAsync.enums.ERatingSystemInfo.AUSTRILIA_G ||
              'level ' + pipelineState().ratingUnlockLevel;
        });
      },
      function () {
        return checkMethod('LockControl', lock, 'temporaryServiceUnmute', [], function () {
          return pipelineState().temporaryUnmute === true || 'not unmuted';
        });
      },
      function () {
        return checkMethod('SourceControl', source, 'getSourceState', [], function (state) {
          return QorAsync.enums.ESourceState[state] === 'SOURCE_STATE_SIGNAL_OK' || 'state ' + state;
        });
      },
      // A refusal the API throws at once rejects the Promise with the
      // WebAPIException itself.
      function () {
        return nav.getServiceList(null, tvMode, 'SERVICE_LIST_NAVIGABLE', false).then(function () {
          record('a refusal rejects', false, 'resolved');
        }, function (e) {
          record('a refusal rejects', e instanceof Error && e.name === 'TypeMismatchError' &&
                 e.message === 'Invalid criteriaHelper arg passed!', e.name + ' ' + e.message);
        });
      },
      // "No data" from the TV service: the code apps compare with.
      function () {
        var other = new qor.ServiceNavigation({profileType: 'PROFILE_TYPE_PIP', screenId: 0});
        return other.getCurrentServiceInfo(all, tvMode, sd).then(function () {
          record('no data rejects with -120', false, 'resolved');
        }, function (e) {
          record('no data rejects with -120', e.code === QorAsync.enums.QORErrorCode.QOR_ERROR_NO_DATA,
                 e.code + ' ' + e.name);
        }).then(function () {
          other.dispose();
        });
      },
      // Signals as an async iterator: a zap's two events in order; leaving
      // the loop removes the registrations.
      function () {
        var stream = qor.signals(['SIGNAL_TUNE_START', 'SIGNAL_TUNE_SUCCESS'], MAIN);
        var seen = [];
        var zap = nav.setNextService(all, sd);
        var loop = (function next() {
          return stream.next().then(function (step) {
            if (step.done) return;
            seen.push(QorAsync.enums.ESignal[step.value.signal]);
            if (seen.length < 2) return next();
            return stream.return();
          });
        })();
        var guard = setTimeout(function () {
          stream.close();
        }, 10000);
        return Promise.all([zap, loop]).then(function () {
          clearTimeout(guard);
          record('signals(): events in order', same(seen, ['SIGNAL_TUNE_START', 'SIGNAL_TUNE_SUCCESS']),
                 seen.join(','));
          record('signals(): closed stream gets nothing', tv.emitSignal(QorAsync.enums.ESignal.SIGNAL_TUNE_START) === 0);
          return stream.next();
        }).then(function (step) {
          record('signals(): closed stream is done', step.done === true);
        });
      },
      // Signals as events: removing one listener leaves the others.
      function () {
        var target = qor.signalTarget(MAIN);
        var got = [];
        var first = function (e) {
          got.push('first:' + e.type);
        };
        var second = function (e) {
          got.push('second:' + e.detail.signal);
        };
        target.addEventListener('SIGNAL_TUNE_SUCCESS', first);
        target.addEventListener('SIGNAL_TUNE_SUCCESS', second);
        target.removeEventListener('SIGNAL_TUNE_SUCCESS', first);
        return nav.setPreviousService(all, sd).then(function () {
          return waitFor(function () {
            return got.length > 0;
          }, 10000);
        }).then(function () {
          record('signalTarget(): the remaining listener hears', same(got, ['second:60']), got.join(','));
          target.close();
          record('signalTarget(): closed target gets nothing',
                 tv.emitSignal(QorAsync.enums.ESignal.SIGNAL_TUNE_SUCCESS) === 0);
        });
      },
      function () {
        record('enums both ways', QorAsync.enums.ESignal[60] === 'SIGNAL_TUNE_SUCCESS' &&
               QorAsync.enums.ESignal.SIGNAL_TUNE_SUCCESS === 60 &&
               QorAsync.enums.ESortOrder[0] === 'SORT_ORDER_ASCENDING' &&
               QorAsync.enums.QORErrorCode[-120] === 'QOR_ERROR_NO_DATA' && Object.isFrozen(QorAsync.enums.ESignal));
        [nav, av, video, lock, source, all, sd].forEach(function (o) {
          o.dispose();
        });
      },
    ];

    return series(steps).then(function () {
      return results;
    }, function (e) {
      record('checks ran to the end', false, e && e.stack ? e.stack : e);
      return results;
    });
  }

  root.runSdkChecks = runSdkChecks;

  if (typeof root.qorHost === 'object' && root.qorHost !== null) {
    var sim = root.qorHost.sim;
    var tv = {
      injectFault: function (fn, code) {
        sim.injectFault(fn, code, 0, 1);
      },
      clearFaults: function () {
        sim.clearFaults();
      },
      state: function () {
        return sim.state();
      },
      emitSignal: function (signal) {
        return sim.emitSignal(signal, 1, 0, null);
      },
    };
    runSdkChecks(root.QorAsync, root.kelmiro.qor, tv).then(function (results) {
      console.log('SDK-RESULTS ' + JSON.stringify(results));
      root.kelmiro.close();
    });
  }
})(typeof globalThis !== 'undefined' ? globalThis : this);
