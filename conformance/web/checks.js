// The checks of the web conformance app, by group. They use only what a page
// on a television has: kelmiro.qor and the Promise layer the app carries
// (qor-async.js). They assume no line-up: the discovery group reads what the
// set has, and a check that needs something the set lacks is skipped with the
// reason. Every change is undone through t.restore().
(function (root) {
  'use strict';

  var MAIN = {profileType: 'PROFILE_TYPE_MAIN', screenId: 0};
  var APP_ID = 'org.kelmiro.conformance';
  // The mute mode the signal checks switch on and off again. The API cannot
  // read a mute back, so the one a viewer is least likely to have set is
  // used and left off afterwards.
  var MUTE_MODE = 'MUTE_MODE_PLAYBACK_LOADING';
  var NO_DATA = -120;
  var NOT_PERMITTED = -1;
  var INVALID_PARAMETER = -22;

  // The exception names and their legacy codes, as the runtime defines them.
  var EXCEPTION_CODES = {
    UnknownError: 0, NoDataAllowedError: 6, NotFoundError: 8, NotSupportedError: 9, InvalidStateError: 11,
    InvalidAccessError: 15, ValidationError: 16, TypeMismatchError: 17, SecurityError: 18,
    ServiceNotAvailableError: 0,
  };

  // Each class and its methods, as applications call them.
  var CLASSES = {
    ServiceNavigation: ['dispose', 'getTvMode', 'getServiceList', 'getCurrentServiceInfo',
      'getCurrentLumoServiceInfo', 'getOptimumService', 'getNextServiceInfo', 'getPreviousServiceInfo',
      'setService', 'setNextService', 'setPreviousService'],
    CriteriaHelper: ['dispose', 'addWhere', 'addWhereNot', 'addWhereServiceId', 'resetWhere', 'fetch', 'orderBy',
      'groupBy'],
    NavigationCriteria: ['getNavigationCriteria', 'getNavigationSubCriteria', 'getDirectTuningCriteria'],
    ServiceData: ['dispose', 'getValueOfTag', 'setValueOfTag', 'getServiceName', 'getServiceId', 'setServiceId'],
    ServiceStorage: ['dispose', 'findService'],
    AVControl: ['dispose', 'startExclusiveAVSession', 'endExclusiveAVSession', 'muteVideo', 'muteAudio'],
    VideoControl: ['dispose', 'getWindowId', 'setWindowId', 'setDefaultSize'],
    LockControl: ['dispose', 'temporaryServiceUnmute', 'setTemporaryServiceChildUnlockStatus',
      'getTemporaryServiceChildUnlockStatus', 'setTemporaryZEDariUnlockStatus', 'getTemporaryZEDariUnlockStatus',
      'setTemporaryRatingUnlockLevel'],
    SourceControl: ['dispose', 'getSourceState'],
    SignalSubscriber: ['dispose', 'addReceivedSignalCallback', 'removeReceivedSignalCallback'],
  };
  var PIPELINE_CLASSES = ['ServiceNavigation', 'AVControl', 'VideoControl', 'LockControl', 'SourceControl'];

  function qor() {
    return root.kelmiro.qor;
  }

  function enums() {
    return root.QorAsync.enums;
  }

  // The member names of one of the Promise layer's two-way tables.
  function namesOf(table) {
    return Object.keys(table).filter(function (k) {
      return !/^-?\d+$/.test(k);
    });
  }

  function isNumberOf(table, value) {
    return typeof value === 'number' && typeof table[String(value)] === 'string';
  }

  // `api` (kelmiro.qor or its wrapper) has every class and getVersion.
  function expectClasses(t, api, prefix) {
    Object.keys(CLASSES).concat(['getVersion']).forEach(function (name) {
      t.equal(typeof api[name], 'function', prefix + name);
    });
  }

  function make(name) {
    var Class = qor()[name];
    return PIPELINE_CLASSES.indexOf(name) >= 0 ? new Class(MAIN) : new Class();
  }

  function tvModeOf(t) {
    return t.facts.tvMode || {antennaMode: 'ANTENNA_MODE_AUTO', serviceMode: 'SERVICE_MODE_AUTO'};
  }

  function defaultCriteria(t) {
    var criteria = t.own(new (qor().CriteriaHelper)());
    t.sync(new (qor().NavigationCriteria)().getNavigationCriteria(criteria, 'NAVIGATION_SORT_MODE_BY_DEFAULT',
      'NAVIGATION_MODE_ALL'), 'getNavigationCriteria');
    return criteria;
  }

  // Criteria that select no service: a service id that no listed service
  // has, which the storage confirms it does not know either.
  function emptyCriteria(t) {
    var ids = (t.facts.services || []).map(function (s) {
      return s.id;
    });
    // Near the top of the 64-bit range, as decimal text (a JavaScript number
    // would round it).
    var id;
    for (var n = 0; id === undefined || ids.indexOf(id) >= 0; ++n) id = '184467440737095' + (10000 + n);
    var criteria = t.own(new (qor().CriteriaHelper)());
    t.sync(criteria.addWhereServiceId(id), 'addWhereServiceId');
    var probe = t.own(new (qor().ServiceData)());
    var found = t.own(new (qor().ServiceStorage)()).findService(criteria, probe);
    if (found.ok) t.skip('the set has a service with the id ' + id + ', used here as one it does not have');
    return {criteria: criteria, id: id};
  }

  function serviceIdOf(t, serviceData, what) {
    return t.sync(serviceData.getServiceId(), what + ' getServiceId');
  }

  // The current service of the main picture: its id, or null when the
  // pipeline has tuned nothing (-120).
  function currentServiceId(t, nav) {
    var sd = t.own(new (qor().ServiceData)());
    return t.outcome(nav, 'getCurrentServiceInfo', [defaultCriteria(t), tvModeOf(t), sd]).then(function (o) {
      if (o.ok) return serviceIdOf(t, sd, 'current service');
      if (o.error && o.error.code === NO_DATA) return null;
      t.fail('getCurrentServiceInfo failed: ' + root.QorConformance.errorText(o.error));
    });
  }

  // A listed service other than the current one, to tune to.
  function otherService(t) {
    if (!t.facts.services) t.skip('the line-up could not be read (see the discovery group)');
    if (t.facts.currentServiceId === undefined) {
      t.skip('the current service could not be read, so a tune could not be undone');
    }
    var current = t.facts.currentServiceId;
    var other = t.facts.services.filter(function (s) {
      return s.id !== current;
    })[0];
    if (!other) t.skip('the set lists no service besides the current one');
    return other;
  }

  // Tunes the main picture back to the service it showed when the run
  // began, and checks it is there. Registered before any tune.
  function restoreCurrentService(t, nav) {
    var original = t.facts.currentServiceId;
    t.restore('current service of the main picture', function () {
      if (original === null || original === undefined) {
        t.skip('nothing was tuned before the run, and a tune cannot be undone');
      }
      return t.call(nav, 'setService', [original, 'SERVICE_CHANGE_DIRECTION_DIRECT', false, APP_ID]).then(function () {
        return currentServiceId(t, nav);
      }).then(function (now) {
        t.equal(now, original, 'the current service after the restore');
      });
    });
  }

  // Little-endian bytes as unsigned decimal text, without 64-bit numbers
  // (the television's engine may have no BigInt).
  function bytesToDecimal(bytes) {
    var digits = [0];
    for (var i = bytes.length - 1; i >= 0; --i) {
      var carry = bytes[i];
      for (var d = 0; d < digits.length; ++d) {
        var v = digits[d] * 256 + carry;
        digits[d] = v % 10;
        carry = Math.floor(v / 10);
      }
      while (carry > 0) {
        digits.push(carry % 10);
        carry = Math.floor(carry / 10);
      }
    }
    return digits.reverse().join('');
  }

  // The four views of a signal's payload must describe the same 8 bytes.
  function checkPayload(t, data, what) {
    t.ok(data && typeof data.c === 'string' && data.c.length === 8, what + ': payload c is not 8 characters: ' +
         root.QorConformance.describe(data));
    var bytes = [];
    for (var i = 0; i < 8; ++i) bytes.push(data.c.charCodeAt(i) & 0xff);
    var word = function (at, size) {
      var v = 0;
      for (var k = size - 1; k >= 0; --k) v = v * 256 + bytes[at + k];
      var span = Math.pow(2, size * 8);
      return v >= span / 2 ? v - span : v;
    };
    t.equal(JSON.stringify(data.l), JSON.stringify([word(0, 4), word(4, 4)]), what + ': payload l against c');
    t.equal(JSON.stringify(data.s), JSON.stringify([word(0, 2), word(2, 2), word(4, 2), word(6, 2)]),
            what + ': payload s against c');
    t.equal(data.ll, bytesToDecimal(bytes), what + ': payload ll against c');
  }

  function checkEvent(t, ev, signalName, watchId, what) {
    t.equal(ev.listenerId, 'SignalListener', what + ': listenerId');
    t.equal(ev.signal, enums().ESignal[signalName], what + ': signal number');
    t.equal(ev.watchId, watchId, what + ': watchId');
    checkPayload(t, ev.data, what);
  }

  // ---- groups ---------------------------------------------------------------

  var discovery = {
    name: 'discovery',
    title: 'What the set has',
    always: true,
    checks: [
      {name: 'getVersion answers the API version', run: function (t) {
        var version = qor().getVersion();
        t.ok(typeof version === 'string' && /^\d+(\.\d+)*$/.test(version), 'version ' + JSON.stringify(version));
        t.facts.device.apiVersion = version;
        return 'API ' + version;
      }},
      {name: 'getTvMode answers the TV mode by names', run: function (t) {
        var nav = t.own(new (qor().ServiceNavigation)(MAIN));
        return t.call(nav, 'getTvMode').then(function (tvMode) {
          t.ok(tvMode && typeof enums().EAntennaMode[tvMode.antennaMode] === 'number',
               'antennaMode is not an EAntennaMode name: ' + root.QorConformance.describe(tvMode));
          t.ok(typeof enums().EServiceMode[tvMode.serviceMode] === 'number',
               'serviceMode is not an EServiceMode name: ' + root.QorConformance.describe(tvMode));
          t.facts.tvMode = {antennaMode: tvMode.antennaMode, serviceMode: tvMode.serviceMode};
          t.facts.device.tvMode = tvMode.antennaMode + ' / ' + tvMode.serviceMode;
          return t.facts.device.tvMode;
        });
      }},
      {name: 'the service list reads with ids and names', run: function (t) {
        if (!t.facts.tvMode) t.skip('no TV mode (see getTvMode)');
        var nav = t.own(new (qor().ServiceNavigation)(MAIN));
        return t.call(nav, 'getServiceList', [defaultCriteria(t), t.facts.tvMode, 'SERVICE_LIST_NAVIGABLE', false])
          .then(function (list) {
            t.ok(Array.isArray(list), 'getServiceList answered ' + root.QorConformance.describe(list));
            list.forEach(t.own.bind(t));
            var services = list.map(function (sd, i) {
              t.ok(sd instanceof qor().ServiceData, 'entry ' + i + ' is not a ServiceData');
              var id = serviceIdOf(t, sd, 'entry ' + i);
              t.ok(typeof id === 'string' && /^\d+$/.test(id), 'entry ' + i + ': service id ' + JSON.stringify(id));
              var name = sd.getServiceName();
              return {id: id, name: name.ok ? name.result : null};
            });
            var ids = services.map(function (s) {
              return s.id;
            });
            ids.forEach(function (id, i) {
              t.ok(ids.indexOf(id) === i, 'service id ' + id + ' is listed twice');
            });
            t.facts.services = services;
            t.facts.device.serviceCount = services.length;
            return services.length + ' services';
          });
      }},
      {name: 'the current service of the main picture', run: function (t) {
        var nav = t.own(new (qor().ServiceNavigation)(MAIN));
        return currentServiceId(t, nav).then(function (id) {
          t.facts.currentServiceId = id;
          t.facts.device.currentService = id;
          return id === null ? 'nothing tuned (-120)' : 'service ' + id;
        });
      }},
    ],
  };

  var classes = {
    name: 'classes',
    title: 'Classes and methods',
    checks: [
      {name: 'kelmiro.qor carries the ten classes and getVersion', run: function (t) {
        t.ok(root.kelmiro && typeof root.kelmiro.qor === 'object', 'the page has no kelmiro.qor');
        expectClasses(t, qor(), 'kelmiro.qor.');
      }},
      {name: 'each class has its methods', run: function (t) {
        Object.keys(CLASSES).forEach(function (name) {
          CLASSES[name].forEach(function (method) {
            t.equal(typeof qor()[name].prototype[method], 'function', name + '.' + method);
          });
        });
        t.equal(qor().NavigationCriteria.prototype.dispose, undefined, 'NavigationCriteria owns nothing: dispose');
      }},
      {name: 'constructors make objects of their class', run: function (t) {
        Object.keys(CLASSES).forEach(function (name) {
          var object = t.own(make(name));
          t.ok(object instanceof qor()[name], name + ' object is not an instance of its class');
        });
      }},
      {name: 'ServiceData keeps values by the type of the tag', run: function (t) {
        var sd = t.own(new (qor().ServiceData)());
        var cases = [
          ['SDTAG_SERVICE_NAME', 'Ελληνικό κανάλι · Новости'],
          ['SDTAG_PROVIDER_ID', 'provider-7'],
          ['SDTAG_LCN', 812],
          ['SDTAG_FREQUENCY', -474000],
          ['SDTAG_DIGITAL', true],
          ['SDTAG_BOUQUET_ID', ['1', '18446744073709551615']],
        ];
        cases.forEach(function (c) {
          t.sync(sd.setValueOfTag(c[0], c[1]), 'setValueOfTag ' + c[0]);
          var back = t.sync(sd.getValueOfTag(c[0]), 'getValueOfTag ' + c[0]);
          t.equal(JSON.stringify(back), JSON.stringify(c[1]), c[0] + ' read back');
        });
        t.sync(sd.setServiceId('4294967297'), 'setServiceId');
        t.equal(t.sync(sd.getServiceId(), 'getServiceId'), '4294967297', 'service id beyond 32 bits');
      }},
      {name: 'numbers out of range are cut to the width of the argument', run: function (t) {
        var sd = t.own(new (qor().ServiceData)());
        [['SDTAG_LCN', 70000, 4464], ['SDTAG_LCN', -1, 65535], ['SDTAG_FREQUENCY', Math.pow(2, 40), 2147483647],
          ['SDTAG_FREQUENCY', -3.7, -3]].forEach(function (c) {
          t.sync(sd.setValueOfTag(c[0], c[1]), 'setValueOfTag ' + c[0]);
          t.equal(t.sync(sd.getValueOfTag(c[0]), 'getValueOfTag'), c[2], c[0] + ' set to ' + c[1]);
        });
      }},
      {name: 'ServiceStorage finds a listed service by its id', run: function (t) {
        if (!t.facts.services || t.facts.services.length === 0) t.skip('the set lists no service');
        var wanted = t.facts.services[0];
        var criteria = t.own(new (qor().CriteriaHelper)());
        t.sync(criteria.addWhereServiceId(wanted.id), 'addWhereServiceId');
        var sd = t.own(new (qor().ServiceData)());
        t.sync(t.own(new (qor().ServiceStorage)()).findService(criteria, sd), 'findService');
        t.equal(serviceIdOf(t, sd, 'found service'), wanted.id, 'the service found');
      }},
      {name: 'NavigationCriteria fills a CriteriaHelper', run: function (t) {
        var criteria = t.own(new (qor().CriteriaHelper)());
        var nc = new (qor().NavigationCriteria)();
        t.sync(nc.getNavigationCriteria(criteria, 'NAVIGATION_SORT_MODE_BY_NAME', 'NAVIGATION_MODE_ALL'),
               'getNavigationCriteria');
        t.sync(nc.getDirectTuningCriteria(criteria, 7, 1, 'NAVIGATION_MODE_ALL'), 'getDirectTuningCriteria');
      }},
    ],
  };

  var enumerations = {
    name: 'enumerations',
    title: 'Enumerations',
    checks: [
      {name: 'every EServiceDataTag name is known to the API', run: function (t) {
        var criteria = t.own(new (qor().CriteriaHelper)());
        var refused = namesOf(enums().EServiceDataTag).filter(function (tag) {
          try {
            criteria.fetch(tag);
            return false;
          } catch (e) {
            return e.name === 'TypeMismatchError';
          }
        });
        t.ok(refused.length === 0, 'refused as unknown: ' + refused.join(', '));
      }},
      {name: 'every ESignal name is accepted for a subscription', run: function (t) {
        var subscriber = t.own(new (qor().SignalSubscriber)());
        var refused = [];
        namesOf(enums().ESignal).forEach(function (signal) {
          var watch;
          try {
            watch = subscriber.addReceivedSignalCallback(signal, MAIN, function () {});
          } catch (e) {
            refused.push(signal + ' (' + e.name + ')');
            return;
          }
          if (!watch.ok) return refused.push(signal + ' (' + root.QorConformance.errorText(watch.error) + ')');
          t.sync(subscriber.removeReceivedSignalCallback(signal, MAIN, watch.result), 'remove ' + signal);
        });
        t.ok(refused.length === 0, 'refused: ' + refused.join(', '));
      }},
      {name: 'every sort order, sort mode and navigation mode is accepted', run: function (t) {
        var criteria = t.own(new (qor().CriteriaHelper)());
        var nc = new (qor().NavigationCriteria)();
        namesOf(enums().ESortOrder).forEach(function (order) {
          t.sync(criteria.orderBy('SDTAG_CHANNEL_NUMBER', order), 'orderBy ' + order);
        });
        namesOf(enums().ENavigationSortMode).forEach(function (sort) {
          namesOf(enums().ENavigationMode).forEach(function (mode) {
            t.sync(nc.getNavigationCriteria(criteria, sort, mode), 'getNavigationCriteria ' + sort + ' ' + mode);
          });
        });
      }},
      {name: 'unknown names are refused with TypeMismatchError', run: function (t) {
        var criteria = t.own(new (qor().CriteriaHelper)());
        var subscriber = t.own(new (qor().SignalSubscriber)());
        var av = t.own(new (qor().AVControl)(MAIN));
        var mismatch = {name: 'TypeMismatchError', code: 17};
        t.throws(function () {
          criteria.orderBy('SDTAG_CHANNEL_NUMBER', 'SORT_ORDER_SIDEWAYS');
        }, mismatch, 'orderBy with an unknown sort order');
        t.throws(function () {
          new (qor().NavigationCriteria)().getNavigationCriteria(criteria, 'NAVIGATION_SORT_MODE_BY_MOOD',
            'NAVIGATION_MODE_ALL');
        }, mismatch, 'getNavigationCriteria with an unknown sort mode');
        t.throws(function () {
          subscriber.addReceivedSignalCallback('SIGNAL_NO_SUCH_SIGNAL', MAIN, function () {});
        }, mismatch, 'a subscription to an unknown signal');
        t.throws(function () {
          av.muteAudio('MUTE_MODE_WHISPER', true, function () {}, function () {});
        }, mismatch, 'muteAudio with an unknown mode');
        t.throws(function () {
          new (qor().SourceControl)({profileType: 'PROFILE_TYPE_MAIM', screenId: 0});
        }, {name: 'TypeMismatchError', code: 17, message: 'profileType is required in Pipeline object!'},
        'a pipeline with an unknown profile type');
      }},
      {name: 'the source state is a number of ESourceState', run: function (t) {
        var source = t.own(new (qor().SourceControl)(MAIN));
        return t.call(source, 'getSourceState').then(function (state) {
          t.ok(isNumberOf(enums().ESourceState, state), 'source state ' + JSON.stringify(state));
          t.facts.device.sourceState = enums().ESourceState[state];
          return enums().ESourceState[state];
        });
      }},
      {name: 'enumeration tables of the Promise layer are two-way and frozen', run: function (t) {
        t.equal(enums().ESignal.SIGNAL_TUNE_SUCCESS, 60, 'ESignal.SIGNAL_TUNE_SUCCESS');
        t.equal(enums().ESignal[60], 'SIGNAL_TUNE_SUCCESS', 'ESignal[60]');
        t.equal(enums().QORErrorCode[NO_DATA], 'QOR_ERROR_NO_DATA', 'QORErrorCode[-120]');
        t.ok(Object.isFrozen(enums().ESignal) && Object.isFrozen(enums()), 'the tables are frozen');
      }},
    ],
  };

  var exceptions = {
    name: 'exceptions',
    title: 'Exceptions and errors',
    checks: [
      {name: 'refusals throw the documented exception, code and message', run: function (t) {
        var sd = t.own(new (qor().ServiceData)());
        var criteria = t.own(new (qor().CriteriaHelper)());
        var subscriber = t.own(new (qor().SignalSubscriber)());
        var nav = t.own(new (qor().ServiceNavigation)(MAIN));
        var storage = t.own(new (qor().ServiceStorage)());
        var cases = [
          ['a constructor without a pipeline', 'TypeMismatchError', 'Invalid pipeline arg passed!', function () {
            new (qor().AVControl)();
          }],
          ['an unknown tag', 'NotFoundError', 'Plugin does not support provided tag!', function () {
            sd.getValueOfTag('SDTAG_NO_SUCH_TAG');
          }],
          ['a tag that may not be read', 'NoDataAllowedError', 'Supported but not accessible tag!', function () {
            sd.getValueOfTag('SDTAG_FAVORITE_ORDER');
          }],
          ['addWhere on a text tag', 'NotFoundError', 'Plugin does not support provided tag!', function () {
            criteria.addWhere('SDTAG_SERVICE_NAME', 1);
          }],
          ['addWhereNot on a text tag', 'NoDataAllowedError', 'Plugin does not support provided tag!', function () {
            criteria.addWhereNot('SDTAG_SERVICE_NAME', 1);
          }],
          ['a boolean tag given a number', 'InvalidAccessError', 'Wrong type of value passed!', function () {
            criteria.addWhere('SDTAG_DIGITAL', 1);
          }],
          ['addWhere on the service id', 'TypeMismatchError', 'Invalid service data type for tag! This is plugin issue!',
            function () {
              criteria.addWhere('SDTAG_SERVICE_ID', 1);
            }],
          ['a number that is NaN', 'TypeMismatchError', undefined, function () {
            sd.setValueOfTag('SDTAG_LCN', NaN);
          }],
          ['a signal callback that is not a function', 'TypeMismatchError', 'onSignal must be a function!', function () {
            subscriber.addReceivedSignalCallback('SIGNAL_TUNE_SUCCESS', MAIN, 'not a function');
          }],
          ['a watch id the page does not know', 'NotFoundError', 'Can not find Listener by this id [987654321]',
            function () {
              subscriber.removeReceivedSignalCallback('SIGNAL_TUNE_SUCCESS', MAIN, 987654321);
            }],
          ['criteria that are not a CriteriaHelper', 'TypeMismatchError', 'Invalid criteriaHelper arg passed!',
            function () {
              nav.getServiceList({}, tvModeOf(t), 'SERVICE_LIST_NAVIGABLE', false);
            }],
          ['a missing TV mode', 'TypeMismatchError', 'Invalid tvMode arg passed!', function () {
            nav.getCurrentServiceInfo(criteria, null, sd);
          }],
          ['service data that are not a ServiceData', 'TypeMismatchError', 'Invalid serviceData arg passed!',
            function () {
              storage.findService(criteria, {});
            }],
        ];
        cases.forEach(function (c) {
          t.throws(c[3], {name: c[1], code: EXCEPTION_CODES[c[1]], message: c[2]}, c[0]);
        });
        return cases.length + ' refusals';
      }},
      {name: 'exceptions carry name, code and message', run: function (t) {
        var e = t.throws(function () {
          new (qor().VideoControl)();
        }, {name: 'TypeMismatchError'}, 'a constructor without a pipeline');
        t.ok(typeof e.message === 'string' && typeof e.code === 'number', 'message and code: ' +
             root.QorConformance.describe({code: e.code, message: e.message}));
        if (typeof root.WebAPIException !== 'function') {
          t.skip('the page has no global WebAPIException to compare with (as under qor-run)');
        }
        t.ok(e instanceof root.WebAPIException, 'the exception is not a WebAPIException');
        // Error by its brand, not instanceof: a host may make it in a realm
        // of its own.
        t.equal(Object.prototype.toString.call(e), '[object Error]', 'the exception\'s brand');
      }},
      {name: 'a synchronous failure answers {ok: false, error}', run: function (t) {
        var r = t.own(new (qor().ServiceData)()).getValueOfTag('SDTAG_LCN');
        t.ok(r && r.ok === false && r.error, 'an empty record answered ' + root.QorConformance.describe(r));
        t.equal(r.error.code, NO_DATA, 'error code');
        t.ok(typeof r.error.name === 'string' && typeof r.error.message === 'string',
             'error name and message: ' + root.QorConformance.describe(r.error));
      }},
      {name: 'an asynchronous failure reaches the error callback', run: function (t) {
        var nav = t.own(new (qor().ServiceNavigation)(MAIN));
        var empty = emptyCriteria(t);
        var sd = t.own(new (qor().ServiceData)());
        return t.callFails(nav, 'getNextServiceInfo', [empty.criteria, tvModeOf(t), empty.id, sd]).then(function (err) {
          t.equal(err.code, NO_DATA, 'the next service of an empty list: error code');
          t.ok(typeof err.name === 'string' && typeof err.message === 'string',
               'error name and message: ' + root.QorConformance.describe(err));
        });
      }},
      {name: 'an AV session not opened cannot be ended', run: function (t) {
        t.changes('the exclusive AV session (one opened outside any app could be ended)');
        var av = t.own(new (qor().AVControl)(MAIN));
        return t.callFails(av, 'endExclusiveAVSession').then(function (err) {
          t.equal(err.code, NOT_PERMITTED, 'endExclusiveAVSession without a session: error code');
        });
      }},
      {name: 'a tune to an unknown service is refused', run: function (t) {
        t.changes('the current service, should the set tune anyway');
        var nav = t.own(new (qor().ServiceNavigation)(MAIN));
        var empty = emptyCriteria(t);
        restoreCurrentService(t, nav);
        return t.callFails(nav, 'setService', [empty.id, 'SERVICE_CHANGE_DIRECTION_DIRECT', false, APP_ID])
          .then(function (err) {
            t.equal(err.code, INVALID_PARAMETER, 'setService of an unknown id: error code');
          });
      }},
    ],
  };

  // A control whose state reads back: read, set another value, read it
  // back, and restore the first value (read back too).
  function readBack(t, object, getter, setter, other, valueOf, what) {
    t.changes(what);
    return t.call(object, getter).then(function (original) {
      t.restore(what, function () {
        return t.call(object, setter, [valueOf(original)]).then(function () {
          return t.call(object, getter);
        }).then(function (now) {
          t.equal(now, original, what + ' after the restore');
        });
      });
      var next = other(original);
      return t.call(object, setter, [next.set]).then(function () {
        return t.call(object, getter);
      }).then(function (now) {
        t.equal(now, next.reads, what + ' read back after setting ' + JSON.stringify(next.set));
        return 'was ' + original + ', set ' + JSON.stringify(next.set);
      });
    });
  }

  function unlockStatus(t, getter, setter, what) {
    var lock = t.own(new (qor().LockControl)(MAIN));
    return readBack(t, lock, getter, setter, function (status) {
      return status === 1 ? {set: false, reads: 0} : {set: true, reads: 1};
    }, function (status) {
      return status === 1;
    }, what);
  }

  var callbacks = {
    name: 'callbacks',
    title: 'Callbacks and controls',
    checks: [
      {name: 'every async call is answered once, after it returns', run: function (t) {
        var source = t.own(new (qor().SourceControl)(MAIN));
        var calls = [];
        for (var i = 0; i < 20; ++i) calls.push(t.call(source, 'getSourceState'));
        return Promise.all(calls).then(function (states) {
          t.ok(states.every(function (s) {
            return s === states[0];
          }), 'twenty reads of the source state disagree: ' + states.join(','));
          // A second callback still on its way is reported by the group.
          return t.wait(300);
        });
      }},
      {name: 'callbacks may be null or left out', run: function (t) {
        var source = t.own(new (qor().SourceControl)(MAIN));
        source.getSourceState(null, null);
        source.getSourceState();
        source.getSourceState(function () {});
        return t.call(source, 'getSourceState');
      }},
      {name: 'a callback that is not a function is refused at once', run: function (t) {
        var source = t.own(new (qor().SourceControl)(MAIN));
        t.throws(function () {
          source.getSourceState('not a function');
        }, {name: 'TypeMismatchError', code: 17}, 'getSourceState("not a function")');
      }},
      {name: 'the video window reads back what was set', run: function (t) {
        var video = t.own(new (qor().VideoControl)(MAIN));
        return readBack(t, video, 'getWindowId', 'setWindowId', function (id) {
          var next = (id + 1) % 4294967296;
          return {set: next, reads: next};
        }, function (id) {
          return id;
        }, 'the video window of the main picture');
      }},
      {name: 'the child unlock status reads back what was set', run: function (t) {
        return unlockStatus(t, 'getTemporaryServiceChildUnlockStatus', 'setTemporaryServiceChildUnlockStatus',
                            'the temporary child unlock status');
      }},
      {name: 'the ZEDari unlock status reads back what was set', run: function (t) {
        return unlockStatus(t, 'getTemporaryZEDariUnlockStatus', 'setTemporaryZEDariUnlockStatus',
                            'the temporary ZEDari unlock status');
      }},
      {name: 'an exclusive AV session opens once and ends', run: function (t) {
        t.changes('the exclusive AV session of the main picture');
        var av = t.own(new (qor().AVControl)(MAIN));
        return t.outcome(av, 'startExclusiveAVSession', []).then(function (o) {
          if (!o.ok && o.error.code === NOT_PERMITTED) t.skip('another exclusive session is open on the main picture');
          if (!o.ok) t.fail('startExclusiveAVSession failed: ' + root.QorConformance.errorText(o.error));
          t.restore('the exclusive AV session', function () {
            return t.outcome(av, 'endExclusiveAVSession', []).then(function () {});
          });
          return t.callFails(av, 'startExclusiveAVSession');
        }).then(function (err) {
          t.equal(err.code, NOT_PERMITTED, 'a second start while open: error code');
          return t.call(av, 'endExclusiveAVSession');
        }).then(function () {
          return t.callFails(av, 'endExclusiveAVSession');
        }).then(function (err) {
          t.equal(err.code, NOT_PERMITTED, 'an end with no session open: error code');
        });
      }},
    ],
  };

  var signals = {
    name: 'signals',
    title: 'Signal events',
    checks: [
      {name: 'watch ids count up from 1 and are not reused', run: function (t) {
        var subscriber = t.own(new (qor().SignalSubscriber)());
        var first = t.sync(subscriber.addReceivedSignalCallback('SIGNAL_TUNE_SUCCESS', MAIN, function () {}), 'add');
        t.sync(subscriber.removeReceivedSignalCallback('SIGNAL_TUNE_SUCCESS', MAIN, first), 'remove');
        var second = t.sync(subscriber.addReceivedSignalCallback('SIGNAL_TUNE_SUCCESS', MAIN, function () {}), 'add');
        t.ok(typeof first === 'number' && first >= 1, 'watch id ' + first);
        t.ok(second > first, 'watch id ' + second + ' after ' + first);
        t.throws(function () {
          subscriber.removeReceivedSignalCallback('SIGNAL_TUNE_SUCCESS', MAIN, first);
        }, {name: 'NotFoundError', code: 8}, 'removing watch ' + first + ' a second time');
        t.sync(subscriber.removeReceivedSignalCallback('SIGNAL_TUNE_SUCCESS', MAIN, second), 'remove');
      }},
      {name: 'a tune reaches the service and brings its signals', run: function (t) {
        t.changes('the current service of the main picture');
        var target = otherService(t);
        var nav = t.own(new (qor().ServiceNavigation)(MAIN));
        var subscriber = t.own(new (qor().SignalSubscriber)());
        var events = t.collector('tune signals');
        var watch = t.sync(subscriber.addReceivedSignalCallback('SIGNAL_TUNE_SUCCESS', MAIN, events.push),
                           'subscribe SIGNAL_TUNE_SUCCESS');
        restoreCurrentService(t, nav);
        return t.call(nav, 'setService', [target.id, 'SERVICE_CHANGE_DIRECTION_DIRECT', false, APP_ID])
          .then(function () {
            return events.next(function (ev) {
              return ev.data && ev.data.ll === target.id;
            }, 'SIGNAL_TUNE_SUCCESS for service ' + target.id);
          }).then(function (ev) {
            checkEvent(t, ev, 'SIGNAL_TUNE_SUCCESS', watch, 'the tune event');
            return currentServiceId(t, nav);
          }).then(function (now) {
            t.equal(now, target.id, 'the current service after the tune');
            return 'tuned to ' + target.id + (target.name ? ' (' + target.name + ')' : '');
          });
      }},
      {name: 'mute signals reach each subscription until it is removed or disposed', run: function (t) {
        t.changes('the audio mute (' + MUTE_MODE + ')');
        var av = t.own(new (qor().AVControl)(MAIN));
        var kept = t.collector('kept subscription');
        var removed = t.collector('removed subscription');
        var disposed = t.collector('disposed subscriber');
        var a = t.own(new (qor().SignalSubscriber)());
        var b = t.own(new (qor().SignalSubscriber)());
        var c = t.own(new (qor().SignalSubscriber)());
        var watchKept = t.sync(a.addReceivedSignalCallback('SIGNAL_MUTE_AUDIO', MAIN, kept.push), 'subscribe');
        var watchRemoved = t.sync(b.addReceivedSignalCallback('SIGNAL_MUTE_AUDIO', MAIN, removed.push), 'subscribe');
        t.sync(c.addReceivedSignalCallback('SIGNAL_MUTE_AUDIO', MAIN, disposed.push), 'subscribe');
        var mode = enums().EMuteMode[MUTE_MODE];
        var muted = function (on) {
          return function (ev) {
            return ev.data && ev.data.l && ev.data.l[0] === mode && ev.data.l[1] === (on ? 1 : 0);
          };
        };
        t.restore('the audio mute (' + MUTE_MODE + ')', function () {
          return t.call(av, 'muteAudio', [MUTE_MODE, false]).then(function () {
            return 'left off: a mute cannot be read back';
          });
        });
        return t.call(av, 'muteAudio', [MUTE_MODE, true]).then(function () {
          return Promise.all([kept.next(muted(true), 'mute on'), removed.next(muted(true), 'mute on'),
            disposed.next(muted(true), 'mute on')]);
        }).then(function (evs) {
          checkEvent(t, evs[0], 'SIGNAL_MUTE_AUDIO', watchKept, 'mute on');
          checkEvent(t, evs[1], 'SIGNAL_MUTE_AUDIO', watchRemoved, 'mute on, second subscriber');
          t.sync(b.removeReceivedSignalCallback('SIGNAL_MUTE_AUDIO', MAIN, watchRemoved), 'remove');
          c.dispose();
          return t.call(av, 'muteAudio', [MUTE_MODE, false]);
        }).then(function () {
          return kept.next(muted(false), 'mute off');
        }).then(function () {
          return t.wait(300);
        }).then(function () {
          t.equal(removed.seen.length, 1, 'events after the removal');
          t.equal(disposed.seen.length, 1, 'events after the dispose');
        });
      }},
    ],
  };

  // Calls on a disposed object, one per class.
  var AFTER_DISPOSE = {
    ServiceNavigation: function (o) {
      o.getTvMode(function () {}, function () {});
    },
    CriteriaHelper: function (o) {
      o.fetch('SDTAG_LCN');
    },
    ServiceData: function (o) {
      o.getServiceId();
    },
    ServiceStorage: function (o) {
      o.findService(new (qor().CriteriaHelper)(), new (qor().ServiceData)());
    },
    AVControl: function (o) {
      o.muteVideo('MUTE_MODE_NORMAL', false, function () {}, function () {});
    },
    VideoControl: function (o) {
      o.getWindowId(function () {}, function () {});
    },
    LockControl: function (o) {
      o.getTemporaryServiceChildUnlockStatus(function () {}, function () {});
    },
    SourceControl: function (o) {
      o.getSourceState(function () {}, function () {});
    },
    SignalSubscriber: function (o) {
      o.removeReceivedSignalCallback('SIGNAL_TUNE_SUCCESS', MAIN, 1);
    },
  };

  var dispose = {
    name: 'dispose',
    title: 'Dispose',
    checks: [
      {name: 'a disposed object refuses every call, dispose included', run: function (t) {
        var disposed = {name: 'InvalidAccessError', code: 15, message: 'Call on disposed object!'};
        Object.keys(AFTER_DISPOSE).forEach(function (name) {
          var object = make(name);
          object.dispose();
          t.throws(function () {
            AFTER_DISPOSE[name](object);
          }, disposed, name + ' after dispose');
          t.throws(function () {
            object.dispose();
          }, disposed, name + '.dispose() a second time');
        });
      }},
      {name: 'the service data of a list are the caller\'s to dispose', run: function (t) {
        if (!t.facts.tvMode) t.skip('no TV mode (see the discovery group)');
        var nav = t.own(new (qor().ServiceNavigation)(MAIN));
        return t.call(nav, 'getServiceList', [defaultCriteria(t), t.facts.tvMode, 'SERVICE_LIST_NAVIGABLE', false])
          .then(function (list) {
            if (list.length === 0) t.skip('the set lists no service');
            list.forEach(function (sd) {
              sd.dispose();
            });
            t.throws(function () {
              list[0].getServiceId();
            }, {name: 'InvalidAccessError', code: 15}, 'a disposed entry of the list');
            return list.length + ' disposed';
          });
      }},
      {name: 'objects are independent: disposing one leaves another usable', run: function (t) {
        var first = new (qor().SourceControl)(MAIN);
        var second = t.own(new (qor().SourceControl)(MAIN));
        first.dispose();
        return t.call(second, 'getSourceState');
      }},
    ],
  };

  var promises = {
    name: 'promises',
    title: 'Promise layer',
    checks: [
      {name: 'the app carries the Promise layer', run: function (t) {
        t.ok(root.QorAsync && typeof root.QorAsync.wrap === 'function', 'QorAsync is missing (qor-async.js)');
        var aqor = root.QorAsync.wrap(qor());
        expectClasses(t, aqor, 'wrapped ');
        t.equal(aqor.getVersion(), qor().getVersion(), 'wrapped getVersion');
      }},
      {name: 'async methods answer Promises of what the callback receives', run: function (t) {
        var aqor = root.QorAsync.wrap(qor());
        var asource = t.own(new aqor.SourceControl(MAIN));
        var anav = t.own(new aqor.ServiceNavigation(MAIN));
        t.ok(asource instanceof qor().SourceControl, 'a wrapped object is an instance of the API\'s class');
        var answer = asource.getSourceState();
        t.ok(answer && typeof answer.then === 'function', 'getSourceState answered ' + typeof answer);
        return Promise.all([answer, t.call(t.own(new (qor().SourceControl)(MAIN)), 'getSourceState'), anav.getTvMode(),
          t.call(t.own(new (qor().ServiceNavigation)(MAIN)), 'getTvMode')])
          .then(function (v) {
            t.equal(v[0], v[1], 'the source state by Promise and by callback');
            t.equal(JSON.stringify(v[2]), JSON.stringify(v[3]), 'the TV mode by Promise and by callback');
          });
      }},
      {name: 'a failure rejects with an Error carrying code, name and message', run: function (t) {
        var aqor = root.QorAsync.wrap(qor());
        var anav = t.own(new aqor.ServiceNavigation(MAIN));
        var empty = emptyCriteria(t);
        var sd = t.own(new (qor().ServiceData)());
        return anav.getNextServiceInfo(empty.criteria, tvModeOf(t), empty.id, sd).then(function () {
          t.fail('getNextServiceInfo of an empty list resolved');
        }, function (err) {
          t.ok(err instanceof Error, 'the rejection is not an Error');
          t.equal(err.code, NO_DATA, 'rejection code');
          t.ok(typeof err.name === 'string' && err.message !== undefined, 'rejection name and message');
        });
      }},
      {name: 'a refusal thrown at once rejects with the exception', run: function (t) {
        var aqor = root.QorAsync.wrap(qor());
        var asource = new aqor.SourceControl(MAIN);
        asource.dispose();
        return asource.getSourceState().then(function () {
          t.fail('a call on a disposed object resolved');
        }, function (err) {
          t.equal(err.name, 'InvalidAccessError', 'rejection name');
          t.equal(err.code, 15, 'rejection code');
        });
      }},
      {name: 'signals() and signalTarget() deliver a tune\'s signal', run: function (t) {
        t.changes('the current service of the main picture');
        var target = otherService(t);
        var aqor = root.QorAsync.wrap(qor());
        var anav = t.own(new aqor.ServiceNavigation(MAIN));
        var stream = aqor.signals('SIGNAL_TUNE_SUCCESS', MAIN);
        var events = aqor.signalTarget(MAIN);
        t.restore('the signal stream and target', function () {
          stream.close();
          events.close();
        });
        var heard = new Promise(function (resolve) {
          events.addEventListener('SIGNAL_TUNE_SUCCESS', function (e) {
            resolve(e.detail);
          });
        });
        // The restore takes callbacks: the API's own class.
        restoreCurrentService(t, t.own(new (qor().ServiceNavigation)(MAIN)));
        return anav.setService(target.id, 'SERVICE_CHANGE_DIRECTION_DIRECT', false, APP_ID).then(function () {
          return Promise.all([stream.next(), heard]);
        }).then(function (got) {
          t.equal(got[0].done, false, 'the stream ended');
          t.equal(got[0].value.signal, 60, 'signals(): signal number');
          t.equal(got[1].signal, 60, 'signalTarget(): signal number');
          return stream.return();
        }).then(function (end) {
          t.equal(end.done, true, 'the stream after return()');
        });
      }},
    ],
  };

  root.QorConformance = root.QorConformance || {};
  root.QorConformance.groups = [discovery, classes, enumerations, exceptions, callbacks, signals, dispose, promises];
  root.QorConformance.bytesToDecimal = bytesToDecimal;
})(typeof globalThis !== 'undefined' ? globalThis : this);
