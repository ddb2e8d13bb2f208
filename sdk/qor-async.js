// QorAsync: an optional Promise layer over the page's kelmiro.qor, and the
// enumeration tables by name and by number.
//
//   var qor = QorAsync.wrap(kelmiro.qor);
//   var nav = new qor.ServiceNavigation({profileType: 'PROFILE_TYPE_MAIN', screenId: 0});
//   nav.getTvMode().then(function (tvMode) { ... });
//   QorAsync.enums.ESignal[60]                     // 'SIGNAL_TUNE_SUCCESS'
//   QorAsync.enums.ESignal.SIGNAL_TUNE_SUCCESS     // 60
//
// One plain file, no build step: a classic <script> (global QorAsync), an ES
// module imported for its effect (`import './qor-async.js'`, then
// globalThis.QorAsync; qor-async.mjs beside it gives named exports), a
// CommonJS module, and a script of qor-run. Written in the language level of
// the API's own script so that the television's runtime takes it as it is;
// Promise is the one newer thing it needs.
(function (root, factory) {
  'use strict';
  var api = factory(root);
  if (typeof module === 'object' && module !== null && module.exports) {
    module.exports = api;
  } else if (!root.QorAsync) {
    // Loaded twice (a script tag and the module form): the first one stays,
    // so that a page has one QorAsync.
    root.QorAsync = api;
  }
})(typeof globalThis !== 'undefined' ? globalThis : this, function (root) {
  'use strict';

  // The asynchronous methods of each class and how many arguments each takes
  // before its two callbacks. Classes not named here are synchronous and are
  // handed out unchanged.
  var ASYNC_METHODS = {
    ServiceNavigation: {
      getTvMode: 0,
      getServiceList: 4,
      getCurrentServiceInfo: 3,
      getCurrentLumoServiceInfo: 3,
      getOptimumService: 3,
      getNextServiceInfo: 4,
      getPreviousServiceInfo: 4,
      setService: 4,
      setNextService: 2,
      setPreviousService: 2,
    },
    AVControl: {
      startExclusiveAVSession: 0,
      endExclusiveAVSession: 0,
      muteVideo: 2,
      muteAudio: 2,
    },
    VideoControl: {getWindowId: 0, setWindowId: 1, setDefaultSize: 0},
    LockControl: {
      temporaryServiceUnmute: 0,
      setTemporaryServiceChildUnlockStatus: 1,
      getTemporaryServiceChildUnlockStatus: 0,
      setTemporaryZEDariUnlockStatus: 1,
      getTemporaryZEDariUnlockStatus: 0,
      setTemporaryRatingUnlockLevel: 1,
    },
    SourceControl: {getSourceState: 0},
  };

  var SYNC_CLASSES = ['CriteriaHelper', 'NavigationCriteria', 'ServiceData', 'ServiceStorage',
                      'SignalSubscriber'];

  // An Error carrying what the API reported. Error objects of callbacks are
  // plain {code, name, message}; exceptions thrown at once are Errors with
  // the same three members and are passed on as they are, unless they come
  // from another realm (a host's), where the page's instanceof Error would
  // not hold.
  function toError(reported) {
    if (reported instanceof Error) return reported;
    var source = reported || {};
    var error = new Error(String(source.message));
    error.name = String(source.name);
    error.code = source.code;
    return error;
  }

  // Calls `method` with `count` arguments (missing ones undefined, extra ones
  // dropped, so the callbacks always land in their own places) and settles
  // with its callbacks. A refusal thrown at once rejects too.
  function callAsync(self, method, count, args) {
    return new Promise(function (resolve, reject) {
      var values = Array.prototype.slice.call(args, 0, count);
      while (values.length < count) values.push(undefined);
      values.push(resolve, function (error) {
        reject(toError(error));
      });
      try {
        method.apply(self, values);
      } catch (e) {
        reject(toError(e));
      }
    });
  }

  // A subclass of the API's class whose asynchronous methods answer with a
  // Promise; instances are still instances of the API's class, so they can be
  // passed wherever the API checks for one.
  function promiseClass(Base, methods) {
    function Wrapped() {
      Base.apply(this, arguments);
    }
    Wrapped.prototype = Object.create(Base.prototype);
    Wrapped.prototype.constructor = Wrapped;
    Object.keys(methods).forEach(function (name) {
      var method = Base.prototype[name];
      var count = methods[name];
      Wrapped.prototype[name] = function () {
        return callAsync(this, method, count, arguments);
      };
    });
    try {
      Object.defineProperty(Wrapped, 'name', {value: Base.name || 'Wrapped'});
    } catch (e) {
      // Older engines: the name is cosmetic.
    }
    return Wrapped;
  }

  // An EventTarget where the engine has one (browsers, the television), else a
  // small stand-in with the same three methods (qor-run's pages have none).
  function makeTarget() {
    if (typeof root.EventTarget === 'function') {
      try {
        return new root.EventTarget();
      } catch (e) {
        // Not constructible here: use the stand-in.
      }
    }
    var listeners = {};
    return {
      addEventListener: function (type, listener) {
        if (typeof listener !== 'function' && !(listener && listener.handleEvent)) return;
        var list = listeners[type] || (listeners[type] = []);
        if (list.indexOf(listener) < 0) list.push(listener);
      },
      removeEventListener: function (type, listener) {
        var list = listeners[type];
        if (list && list.indexOf(listener) >= 0) list.splice(list.indexOf(listener), 1);
      },
      dispatchEvent: function (event) {
        var list = (listeners[event.type] || []).slice();
        for (var i = 0; i < list.length; ++i) {
          // As a browser does: a listener that throws is reported, and the
          // others still run.
          try {
            if (typeof list[i] === 'function') list[i].call(this, event);
            else list[i].handleEvent(event);
          } catch (e) {
            setTimeout(function () {
              throw e;
            }, 0);
          }
        }
        return true;
      },
    };
  }

  function makeEvent(type, detail) {
    if (typeof root.CustomEvent === 'function') {
      try {
        return new root.CustomEvent(type, {detail: detail});
      } catch (e) {
        // fall through to a plain event object
      }
    }
    return {type: type, detail: detail};
  }

  // Registers `onSignal` and answers its watch id. A registration the
  // television refuses without an exception (a failed call result) throws the
  // Error of its error object, so that no caller keeps a watch id that is not.
  function subscribe(subscriber, signal, pipeline, onSignal) {
    var result = subscriber.addReceivedSignalCallback(signal, pipeline, onSignal);
    if (!result.ok) throw toError(result.error);
    return result.result;
  }

  // Signals of one pipeline as DOM events named by the signal ('SIGNAL_...'),
  // `detail` being the signal event. It holds a subscriber of its own, so that
  // closing it touches no other subscription of the page. Every listener of a
  // signal shares one registration on the television, made when the first
  // listener of that signal is added and kept until close(): removing a
  // listener never removes another's.
  function signalTarget(qor, pipeline) {
    var subscriber = new qor.SignalSubscriber();
    var watches = {};
    var closed = false;
    var target = makeTarget();
    var add = target.addEventListener;
    target.addEventListener = function (type, listener, options) {
      if (closed) throw new Error('QorAsync: the signal target is closed');
      if (!Object.prototype.hasOwnProperty.call(watches, type)) {
        watches[type] = subscribe(subscriber, type, pipeline, function (event) {
          target.dispatchEvent(makeEvent(type, event));
        });
      }
      add.call(target, type, listener, options);
    };
    target.close = function () {
      if (closed) return;
      closed = true;
      Object.keys(watches).forEach(function (type) {
        subscriber.removeReceivedSignalCallback(type, pipeline, watches[type]);
      });
      subscriber.dispose();
    };
    return target;
  }

  // Occurrences of one or more signals on a pipeline as an async iterator:
  //   for await (var event of qor.signals('SIGNAL_TUNE_SUCCESS', main)) ...
  // Events are queued from the moment of the call; at most `limit` wait
  // (oldest dropped first, counted in `dropped`). Leaving the loop, return()
  // or close() removes the registrations and releases the subscriber.
  function signalStream(qor, signals, pipeline, options) {
    var names = Array.isArray(signals) ? signals.slice() : [signals];
    if (names.length === 0) throw new TypeError('QorAsync: signals() needs at least one signal');
    var limit = options && options.limit > 0 ? options.limit : 1000;
    var subscriber = new qor.SignalSubscriber();
    var watches = [];
    var queue = [];
    var waiting = [];
    var closed = false;
    var stream;

    function deliver(event) {
      if (closed) return;
      if (waiting.length > 0) {
        waiting.shift()({value: event, done: false});
        return;
      }
      queue.push(event);
      if (queue.length > limit) {
        queue.shift();
        ++stream.dropped;
      }
    }

    function close() {
      if (closed) return;
      closed = true;
      watches.forEach(function (watch) {
        subscriber.removeReceivedSignalCallback(watch.name, pipeline, watch.id);
      });
      subscriber.dispose();
      queue = [];
      waiting.splice(0).forEach(function (resolve) {
        resolve({value: undefined, done: true});
      });
    }

    try {
      names.forEach(function (name) {
        watches.push({name: name, id: subscribe(subscriber, name, pipeline, deliver)});
      });
    } catch (e) {
      close();
      throw e;
    }

    stream = {
      dropped: 0,
      next: function () {
        if (queue.length > 0) return Promise.resolve({value: queue.shift(), done: false});
        if (closed) return Promise.resolve({value: undefined, done: true});
        return new Promise(function (resolve) {
          waiting.push(resolve);
        });
      },
      return: function () {
        close();
        return Promise.resolve({value: undefined, done: true});
      },
      close: close,
    };
    if (typeof Symbol === 'function' && Symbol.asyncIterator) {
      stream[Symbol.asyncIterator] = function () {
        return stream;
      };
    }
    return stream;
  }

  // The object QorAsync.wrap(kelmiro.qor) answers: the API's classes, with
  // Promise methods where the API has callbacks, plus signal helpers.
  function wrap(qor) {
    if (!qor || typeof qor.ServiceNavigation !== 'function') {
      throw new TypeError('QorAsync.wrap: expected kelmiro.qor');
    }
    var wrapped = {};
    Object.keys(ASYNC_METHODS).forEach(function (name) {
      wrapped[name] = promiseClass(qor[name], ASYNC_METHODS[name]);
    });
    SYNC_CLASSES.forEach(function (name) {
      wrapped[name] = qor[name];
    });
    wrapped.getVersion = function () {
      return qor.getVersion();
    };
    wrapped.signals = function (signals, pipeline, options) {
      return signalStream(qor, signals, pipeline, options);
    };
    wrapped.signalTarget = function (pipeline) {
      return signalTarget(qor, pipeline);
    };
    wrapped.raw = qor;
    return Object.freeze(wrapped);
  }

  // Both directions in one frozen object: table.NAME is the number and
  // table[number] the name. Where several names share a number (ESortOrder,
  // a few tags and signals) the number answers the first name declared.
  function bothWays(table) {
    var out = {};
    Object.keys(table).forEach(function (name) {
      out[name] = table[name];
    });
    Object.keys(table).forEach(function (name) {
      var key = String(table[name]);
      if (!Object.prototype.hasOwnProperty.call(out, key)) out[key] = name;
    });
    return Object.freeze(out);
  }

  var TABLES = {
    // ---- GENERATED BEGIN (tools/gen-enum-types) ----
    EServiceChangeDirection: {
      SERVICE_CHANGE_DIRECTION_NONE: 0,
      SERVICE_CHANGE_DIRECTION_DIRECT: 1,
      SERVICE_CHANGE_DIRECTION_UP: 2,
      SERVICE_CHANGE_DIRECTION_DOWN: 3,
    },
    EServiceListType: {
      SERVICE_LIST_DISPLAYABLE: 0,
      SERVICE_LIST_NAVIGABLE: 1,
      SERVICE_LIST_DISPLAYABLE_WITH_HIDDEN: 2,
    },
    ENavigationSortMode: {
      NAVIGATION_SORT_MODE_BY_DEFAULT: 0,
      NAVIGATION_SORT_MODE_BY_NAME: 1,
      NAVIGATION_SORT_MODE_BY_IMCL_ORDER: 2,
    },
    ESortOrder: {
      SORT_ORDER_ASCENDING: 0,
      SORT_ORDER_DEFAULT: 0,
      SORT_ORDER_DESCENDING: 1,
    },
    EChannelType: {
      CHANNEL_TYPE_UNKNOWN: -1,
      CHANNEL_TYPE_ATV: 1,
      CHANNEL_TYPE_DTV: 2,
      CHANNEL_TYPE_CATV: 3,
      CHANNEL_TYPE_CDTV: 4,
      CHANNEL_TYPE_SDTV: 7,
      CHANNEL_TYPE_MEDIA: 8,
      CHANNEL_TYPE_VIRTUAL: 9,
      CHANNEL_TYPE_HOTEL_IPTV: 10,
      CHANNEL_TYPE_HOTEL_EXT: 11,
      CHANNEL_TYPE_MAX: 12,
    },
    ENavigationMode: {
      NAVIGATION_MODE_ALL: 0,
      NAVIGATION_MODE_DIGITAL: 1,
      NAVIGATION_MODE_ANALOG: 2,
      NAVIGATION_MODE_FAVORITES: 3,
      NAVIGATION_MODE_SATELLITE: 4,
      NAVIGATION_MODE_PROVIDER: 5,
      NAVIGATION_MODE_SCRAMBLE: 6,
      NAVIGATION_MODE_FREE: 7,
      NAVIGATION_MODE_BOUQUETS: 8,
      NAVIGATION_MODE_THEMES: 9,
      NAVIGATION_MODE_GENRES: 10,
      NAVIGATION_MODE_TV: 11,
      NAVIGATION_MODE_RADIO: 12,
      NAVIGATION_MODE_OTHER: 13,
      NAVIGATION_MODE_FULL: 14,
      NAVIGATION_MODE_VIRTUAL: 16,
      NAVIGATION_MODE_HOTEL: 17,
      NAVIGATION_MODE_ALL_WITHOUT_VIRTUAL: 18,
    },
    EServiceMode: {
      SERVICE_MODE_AUTO: -2,
      SERVICE_MODE_UNKNOWN: -1,
      SERVICE_MODE_ATSC: 0,
      SERVICE_MODE_DVB: 1,
      SERVICE_MODE_ISDB: 2,
      SERVICE_MODE_FREESAT: 3,
      SERVICE_MODE_CANALDIGITAL_SAT: 4,
      SERVICE_MODE_TIVUSAT: 5,
      SERVICE_MODE_CD_TVV_TELESAT: 6,
      SERVICE_MODE_ASTRA_192E: 7,
      SERVICE_MODE_DIGITAL_PLUS: 8,
      SERVICE_MODE_DSMART: 9,
      SERVICE_MODE_DIGITURK: 10,
      SERVICE_MODE_FRANSAT: 11,
      SERVICE_MODE_FREEVIEWNZ_SAT: 12,
      SERVICE_MODE_NC_PLUS: 13,
      SERVICE_MODE_NNK: 14,
      SERVICE_MODE_SKYLINK: 15,
      SERVICE_MODE_AIRTEL: 16,
      SERVICE_MODE_HD_AUSTRIA: 17,
      SERVICE_MODE_OTAU: 18,
      SERVICE_MODE_CIOP1: 19,
      SERVICE_MODE_CIOP2: 20,
      SERVICE_MODE_DVBNT: 21,
      SERVICE_MODE_MAGYARORSZAG: 22,
      SERVICE_MODE_POLSAT: 23,
      SERVICE_MODE_NTV_PLUS: 24,
      SERVICE_MODE_TELEKARTA: 25,
      SERVICE_MODE_TRICOLOR: 26,
      SERVICE_MODE_SUNDIRECT: 27,
      SERVICE_MODE_DIGI: 28,
      SERVICE_MODE_MTS_SAT: 29,
      SERVICE_MODE_PELNOR_OP1: 30,
      SERVICE_MODE_PELNOR_OP2: 31,
      SERVICE_MODE_PELNOR_OP3: 32,
      SERVICE_MODE_PELNOR_OP4: 33,
      SERVICE_MODE_DISHTV: 34,
      SERVICE_MODE_KCCL: 35,
      SERVICE_MODE_GTPL: 36,
      SERVICE_MODE_DIVEO: 37,
      SERVICE_MODE_SIMPLITV: 38,
      SERVICE_MODE_ALMA_SAT: 39,
      SERVICE_MODE_TKGS: 40,
      SERVICE_MODE_MYCHANNEL: 41,
      SERVICE_MODE_BULGARIA_A1: 42,
      SERVICE_MODE_JAPAN_BS: 43,
      SERVICE_MODE_JAPAN_CS: 44,
      SERVICE_MODE_FREESAT_M7: 45,
      SERVICE_MODE_UPCDIRECT: 46,
      SERVICE_MODE_FOCUSSAT: 47,
      SERVICE_MODE_SLOVAK_TELEKOM: 48,
      SERVICE_MODE_DIGI_SLOVAKIA: 49,
      SERVICE_MODE_T_MOBILE_CZ: 50,
      SERVICE_MODE_TELLY_CZ: 51,
      SERVICE_MODE_OSTERREICHLISTE: 52,
    },
    EAntennaMode: {
      ANTENNA_MODE_AUTO: -2,
      ANTENNA_MODE_UNDEFINED: -1,
      ANTENNA_MODE_AIR: 0,
      ANTENNA_MODE_CABLE: 1,
      ANTENNA_MODE_SATELLITE: 2,
    },
    EProfileType: {
      PROFILE_TYPE_UNKNOWN: 0,
      PROFILE_TYPE_MAIN: 1,
      PROFILE_TYPE_MAIN_TEST: 2,
      PROFILE_TYPE_PIP: 101,
      PROFILE_TYPE_DUAL: 201,
      PROFILE_TYPE_RECORD: 301,
      PROFILE_TYPE_ANALYSIS: 401,
      PROFILE_TYPE_MEDIA: 601,
      PROFILE_TYPE_BACKGROUND: 701,
      PROFILE_TYPE_BACKGROUND_SCAN: 702,
      PROFILE_TYPE_THUMBNAIL: 801,
      PROFILE_TYPE_EXT_ANALYSIS: 901,
    },
    EServiceDataTag: {
      SDTAG_CHANNEL_TYPE: 1,
      SDTAG_CHANNEL_NUMBER: 2,
      SDTAG_SERVICE_PROFILE: 3,
      SDTAG_FREQUENCY: 4,
      SDTAG_BANDWIDTH: 5,
      SDTAG_MODULATION: 6,
      SDTAG_SYMBOL_RATE: 7,
      SDTAG_LNA: 8,
      SDTAG_DIGITAL: 9,
      SDTAG_GROUP_ID: 10,
      SDTAG_SYNC_SERVICE: 11,
      SDTAG_SERVICE_ID: 12,
      SDTAG_MAJOR: 13,
      SDTAG_MINOR: 14,
      SDTAG_PROGRAM_NUMBER: 15,
      SDTAG_SERVICE_NAME: 16,
      SDTAG_SERVICE_TYPE: 17,
      SDTAG_TRANSPORT_STREAM_ID: 18,
      SDTAG_LUMO_STREAM_TYPE: 18,
      SDTAG_VIDEO_ENCODE_TYPE: 19,
      SDTAG_VIDEO_PID: 20,
      SDTAG_PROGRAM_CLOCK_REFERENCE_PID: 21,
      SDTAG_LOCKED_MODE: 22,
      SDTAG_REMEMBERED: 23,
      SDTAG_REMEMBERED_BY_SI: 24,
      SDTAG_ELIMINATED: 25,
      SDTAG_HIDE_GUIDE: 26,
      SDTAG_HIDDEN: 27,
      SDTAG_SERVICE_3D: 28,
      SDTAG_SCRAMBLED: 29,
      SDTAG_DEFAULT_SERVICE: 30,
      SDTAG_MFT_TYPE: 31,
      SDTAG_MFT_FREQUENCY: 32,
      SDTAG_AUTO_COLOR: 33,
      SDTAG_COLOR_SYSTEM: 34,
      SDTAG_SOUND_SYSTEM: 35,
      SDTAG_CROSS_TALK_NR: 36,
      SDTAG_SOURCE_ID: 37,
      SDTAG_SUB_VIDEO_PID_3D: 38,
      SDTAG_SUB_VIDEO_ENCODE_TYPE_3D: 39,
      SDTAG_NETWORK_ID: 40,
      SDTAG_ORIGINAL_NETWORK_ID: 41,
      SDTAG_LCN: 42,
      SDTAG_HD_LCN: 43,
      SDTAG_HD_SIMULCAST: 44,
      SDTAG_SERVICE_STATE: 45,
      SDTAG_GUIDANCE: 46,
      SDTAG_HIERARCHY_PRIORITY: 47,
      SDTAG_PLP_ID: 48,
      SDTAG_LOCKED_TIME_START: 49,
      SDTAG_LOCKED_TIME_END: 50,
      SDTAG_FREESAT_ID: 51,
      SDTAG_FREESAT_ADULT_SERVICE: 52,
      SDTAG_FREESAT_REGION: 53,
      SDTAG_DP_SERVICE_ID: 54,
      SDTAG_DP_TRANSPORT_STREAM_ID: 55,
      SDTAG_DP_SERVICE_THEME: 56,
      SDTAG_HD_VIRTUAL_SERVICE_ID: 57,
      SDTAG_NC_SERVICE_LOOKED_BY_SI: 61,
      SDTAG_SERVICE_FAV: 63,
      SDTAG_FAVORITE_ID: 63,
      SDTAG_FAVORITE_ORDER: 64,
      SDTAG_FAVORITE_ORDER_MAP: 64,
      SDTAG_BOUQUET_ID: 65,
      SDTAG_BOUQUET_ID_MAP: 65,
      SDTAG_PROVIDER_ID: 68,
      SDTAG_PROVIDER_NAME: 69,
      SDTAG_SATELLITE_ID: 71,
      SDTAG_TRANSPONDER_ID: 75,
      SDTAG_TUNE_TIME: 85,
      SDTAG_MULTILANG_SERVICE_NAME_LANG: 86,
      SDTAG_MULTILANG_SERVICE_NAME: 87,
      SDTAG_SHORT_SERVICE_NAME: 88,
      SDTAG_DEFAULT_AUTHORITY_ID: 89,
      SDTAG_DEFAULT_AUTHORITY: 90,
      SDTAG_NUMERIC_SELECT: 91,
      SDTAG_DATA_STREAM: 92,
      SDTAG_POLARISATION: 93,
      SDTAG_RUNNING_STATUS: 94,
      SDTAG_EIT_PF_FLAG: 95,
      SDTAG_RCT_PID: 98,
      SDTAG_SIGNAL_STRENGTH: 99,
      SDTAG_SIGNAL_QUALITY: 100,
      SDTAG_SCRAMBLED_IN_PMT: 101,
      SDTAG_BIT_ERROR_RATE: 102,
      SDTAG_LOGO_ID: 103,
      SDTAG_LOGO_VERSION: 104,
      SDTAG_CAROUSEL_ID: 106,
      SDTAG_FIRST_SGNL_LOSS_TIME: 109,
      SDTAG_KALVO_JSON_META: 110,
      SDTAG_STREAM_COUNT: 111,
      SDTAG_META_DATA_FORMAT: 112,
      SDTAG_AIRTEL_GENRE: 114,
      SDTAG_RELATED_ANTENNA_MODE: 115,
      SDTAG_RESOLUTION_INFO_TYPE: 117,
      SDTAG_RESOLUTION_INFO_WIDTH: 118,
      SDTAG_RESOLUTION_INFO_HEIGHT: 119,
      SDTAG_RESOLUTION_INFO_FR_NUM: 120,
      SDTAG_RESOLUTION_INFO_FR_DENOM: 121,
      SDTAG_HOTEL_PROGRAM_TYPE: 122,
      SDTAG_BANK_ID: 123,
      SDTAG_HOTEL_LANGUAGE: 124,
      SDTAG_HOTEL_GENRE_ID: 127,
      SDTAG_MODIFIED_BY_USER: 129,
      SDTAG_CA_DEVICE_ID: 130,
      SDTAG_CA_SERVICE_TYPE: 131,
      SDTAG_CA_DEVICE_TYPE: 132,
      SDTAG_IPG: 133,
      SDTAG_SOURCE_TYPE: 134,
      SDTAG_HOTEL_IPTV_URL: 135,
      SDTAG_HOTEL_IPTV_EXTRA: 136,
      SDTAG_GLOBAL_SERVICE_ID: 150,
      SDTAG_SLT_SERVICE_VERSION: 151,
      SDTAG_PROTECTED_INFO_INDICATE: 152,
      SDTAG_SERVICE_CATEGORY_3_0: 153,
      SDTAG_BROADBAND_ACCESS_REQUIRED: 154,
      SDTAG_SERVICE_CAPABILITIES: 155,
      SDTAG_FLAG_ATSC3_0: 156,
      SDTAG_ATSC3_0_VIDEO_ID: 157,
      SDTAG_SLS_PROTOCOL: 158,
      SDTAG_SLS_MAJOR_PROTOCAL_VERSION: 159,
      SDTAG_SLS_MINOR_PROTOCAL_VERSION: 160,
      SDTAG_SLS_DESTINATION_UDP_PORT: 161,
      SDTAG_SLS_SOURCE_IP_ADDR: 162,
      SDTAG_SLS_DESTINATION_IP_ADDR: 163,
      SDTAG_INET_URL: 164,
      SDTAG_URL_TYPE: 165,
      SDTAG_ICON_ROUTE: 166,
      SDTAG_VIDEO_DESTINATION_IP_ADDR: 167,
      SDTAG_VIDEO_DESTINATION_PORT: 168,
      SDTAG_LLS_GROUP_ID: 170,
      SDTAG_DELIVERY_SYSTEM: 171,
      SDTAG_IMCL_ORDER: 172,
      SDTAG_HFR: 173,
      SDTAG_SUBSET_VIDEO_PID: 174,
      SDTAG_UHD: 175,
      SDTAG_COMPONENT_TYPE: 176,
      SDTAG_MRP: 177,
      SDTAG_TKGS_SERVICE_LOCATOR: 178,
      SDTAG_PACKAGE_ID: 179,
      SDTAG_EXTRA_DATA: 180,
      SDTAG_REMOTE_CONTROL_KEY_ID: 181,
      SDTAG_BROADCASTER_ID: 182,
      SDTAG_ONE_TOUCH_BUTTON_ID: 183,
      SDTAG_IS_INTERNAL: 185,
      SDTAG_ATSC30_CERT_VALIDATOR: 186,
      SDTAG_VS_PROVIDER_NAME: 187,
      SDTAG_VS_PROVIDER_PRIORITY: 188,
    },
    ESignal: {
      SIGNAL_SEARCH_CHANNEL: 16,
      SIGNAL_CHANNEL_FOUND: 17,
      SIGNAL_SEARCH_CHANNEL_DONE: 18,
      SIGNAL_SEARCH_OPTION_CHANGE: 19,
      SIGNAL_SEARCH_SERVICE_LIST_FULL: 20,
      SIGNAL_SERVICE_LIST_CHANGED: 21,
      SIGNAL_DIGITURK_AUTO_TUNING_RESULT: 22,
      SIGNAL_EPG_COMPLETED: 23,
      SIGNAL_PROGRAM_CHANGED: 24,
      SIGNAL_EXT_SOURCE_CHANGE_START: 25,
      SIGNAL_EXT_SOURCE_SIGNAL_OK: 26,
      SIGNAL_EXT_SOURCE_NOT_SUPPORT: 27,
      SIGNAL_EXT_SOURCE_NO_SIGNAL: 28,
      SIGNAL_EXT_SOURCE_UNPLUG: 29,
      SIGNAL_EXT_SOURCE_STOP: 30,
      SIGNAL_PVR_SYSTEM_EVENT: 31,
      SIGNAL_RATING_CHANGED: 32,
      SIGNAL_CHANNEL_SCRAMBLED_FOUND: 33,
      SIGNAL_SEARCH_SCRAMBLE: 34,
      SIGNAL_SEARCH_SCRAMBLE_DONE: 35,
      SIGNAL_TUNE_START: 59,
      SIGNAL_TUNE_SUCCESS: 60,
      SIGNAL_TUNER_LOCK_FAIL: 61,
      SIGNAL_SERVICE_LOCKED: 62,
      SIGNAL_TUNE_STOP: 63,
      SIGNAL_SIGNAL_STRENGTH: 64,
      SIGNAL_CHANGE_TV_MODE: 65,
      SIGNAL_RESOLUTION_CHANGED: 66,
      SIGNAL_SI_TIME_OUT: 68,
      SIGNAL_SI_CHANGED: 69,
      SIGNAL_TUNE_PREPARATION: 70,
      SIGNAL_TUNE_ABANDONED: 71,
      SIGNAL_TUNE_WEAK_SIGNAL: 72,
      SIGNAL_MTS_CHANGED: 74,
      SIGNAL_QOR_VISIBLE: 75,
      SIGNAL_QOR_INVISIBLE: 76,
      SIGNAL_IGNORE_QOR_ACTIVE: 77,
      SIGNAL_DELIVERY_SYSTEM_CHANGED: 78,
      SIGNAL_PRESENT_EIT_CHANGED: 79,
      SIGNAL_FOLLOWING_EIT_CHANGED: 80,
      SIGNAL_SI_STARTED: 81,
      SIGNAL_PICTURE_SIZE_CHANGE: 82,
      SIGNAL_COUNTRY_CHANGED: 83,
      SIGNAL_SEARCH_HOMING_CHANNEL_DONE: 84,
      SIGNAL_PES_CHANGED: 85,
      SIGNAL_CAPTION_DATA_MODE_CHANGED: 86,
      SIGNAL_LOCK_SUCCESS: 87,
      SIGNAL_DORVEX_CONNECTED_CHANGE: 88,
      SIGNAL_DORVEX_PANEL_OFF_CHANGE: 89,
      SIGNAL_VSI_3D_CHANGE: 90,
      SIGNAL_UNMUTE_VIDEO: 91,
      SIGNAL_NEW_TRANSPONDERS_DETECTED: 92,
      SIGNAL_BAT_CHANGED: 93,
      SIGNAL_RECEIVED_MATCHED_3DCHANNEL: 94,
      SIGNAL_DATA_SERVICE: 95,
      SIGNAL_SCRAMBLED_SERVICE: 96,
      SIGNAL_CLEAR_SERVICE: 97,
      SIGNAL_NOT_AVAILABLE_SERVICE: 98,
      SIGNAL_TUNE_FOR_FEEDING_SI: 99,
      SIGNAL_CI_VIDEODEC_ERROR_DETECT: 100,
      SIGNAL_RATING_CHANGED_FROM_GUIDE: 101,
      SIGNAL_MAJOR_TUNE: 102,
      SIGNAL_TUNE_VIRTUAL: 103,
      SIGNAL_TUNE_VIRTUAL_NOTSUPPORTED: 104,
      SIGNAL_PROGRAM_CHANGE_EPG_DATA_DYNAMIC_UPDATED: 105,
      SIGNAL_EPG_LOAD_COMPLETED: 106,
      SIGNAL_REQUEST_BOUQUET_ID: 107,
      SIGNAL_SYSTEM_TIME_UPDATED: 108,
      SIGNAL_KR3DSERVICE_DISAPPEAR: 109,
      SIGNAL_CHANNEL_FREQUENCY_ADJUSTMENT: 110,
      SIGNAL_FED_SECTIONS_PROCESSED: 111,
      SIGNAL_ASM_DEACTIVATE_PIPELINE: 112,
      SIGNAL_SOURCE_FAILED_BY_RESOURCE_RESTICTION: 113,
      SIGNAL_MLS_RESOURCE_CONFLICT: 114,
      SIGNAL_SUBSCRIBE_CHANGE_SUBID: 115,
      SIGNAL_SOURCECHANGE_PREPARATION: 116,
      SIGNAL_SOURCECHANGE_ABANDONED: 117,
      SIGNAL_NORWAY_TIMELOCK_CHANGED: 124,
      SIGNAL_IGNORE_QOR_DEACTIVATE: 125,
      SIGNAL_PIPELINE_ACTIVATE_FAIL: 126,
      SIGNAL_PIPELINE_DEACTIVATE: 127,
      SIGNAL_SOURCE_INFO_CHANGE: 128,
      SIGNAL_DUALVIEW_STOP: 129,
      SIGNAL_MUTE_VIDEO: 130,
      SIGNAL_MUTE_AUDIO: 131,
      SIGNAL_JUST_UPDATE_SERVICEID: 132,
      SIGNAL_EWBS_STATE_CHANGE: 133,
      SIGNAL_TUNE_TO_SERVICEID: 135,
      SIGNAL_EWBS_CHANGED: 136,
      SIGNAL_CAS_PIPELINE_TUNER_STATUS: 137,
      SIGNAL_CAS_SERVICE_CHANGE: 138,
      SIGNAL_CAS_PID_SET: 139,
      SIGNAL_CAS_PID_SET_DONE: 140,
      SIGNAL_CAS_TUNER_DEMODULATOR_STATUS_CHANGED: 141,
      SIGNAL_CAS_DECODER_ERROR_STATUS_CHANGED: 142,
      SIGNAL_CAS_BER_LIMIT_EXCEEDED: 143,
      SIGNAL_PVR_MAKETHUMBNAIL_DONE: 144,
      SIGNAL_ADD_REFERENCECNT_VC: 145,
      SIGNAL_RELEASE_REFERENCECNT_VC: 146,
      SIGNAL_DEACTIVATED_SOURCE_VC: 147,
      SIGNAL_EWBS_CONTROL: 148,
      SIGNAL_EXECUTE_AUTOADJUSTMENT: 149,
      SIGNAL_RECORD_PROGRESS_POSITION: 150,
      SIGNAL_PLAYBACK_PROGRESS_POSITION: 151,
      SIGNAL_LUMO_TUNE_SUCCESS: 152,
      SIGNAL_LUMO_TUNE_FAIL: 153,
      SIGNAL_TUNING_SERVICEID: 154,
      SIGNAL_SOURCE_CHANGE_ININ_QOR_DEACTIVATED: 155,
      SIGNAL_LUMO_TUNE_START: 156,
      SIGNAL_PVR_MAKE_THUMBNAIL_FILE_DONE: 157,
      SIGNAL_QUIET_TUNER_LOCK_SUCCESS: 158,
      SIGNAL_QUIET_TUNER_LOCK_FAILED: 159,
      SIGNAL_ATSC3_ESG_DATA_DONE: 160,
      SIGNAL_ATSC3_SERVICE_LINKAGE_START: 161,
      SIGNAL_ATSC3_SERVICE_LINKAGE_STOP: 162,
      SIGNAL_ATSC3_SERVICE_LINKAGE_PLAY: 163,
      SIGNAL_TUNER_SIGNAL_STATE: 164,
      SIGNAL_SEARCH_PRESCAN_DONE: 165,
      SIGNAL_START_PRESCAN_SUCCESS: 166,
      SIGNAL_EVENT_SIMULCAST: 167,
      SIGNAL_EVENT_SIMULCAST_END: 168,
      SIGNAL_BBSERVICE_CHANGE: 169,
      SIGNAL_BCSERVICE_CHANGE: 170,
      SIGNAL_UPDATE_SIZE_INFO: 171,
      SIGNAL_ATSC3_VIDEO_DRM_DECRYPT_RESULT: 172,
      SIGNAL_ATSC3_AUDIO_DRM_DECRYPT_RESULT: 173,
      SIGNAL_EVENT_RESTART_PIPELINE: 174,
      SIGNAL_LUMO_UNMUTE: 175,
      SIGNAL_LUMO_MUTE: 176,
      SIGNAL_UNMUTE_BY_PINCODE_INPUT: 177,
      SIGNAL_ATSC3_SERVICE_SIGNALING_DONE: 178,
      SIGNAL_TV_SOURCE_REAL_UNMUTE: 179,
      SIGNAL_ATSC3_METADATA_UPDATED: 180,
      SIGNAL_TV_SOURCE_REAL_MUTE: 181,
      SIGNAL_SI_SECTION_TIMEOUT: 182,
      SIGNAL_ATSC3_L1_READY: 183,
      SIGNAL_SI_DYNAMIC_UPDATE: 184,
      SIGNAL_CAPTION_DATA_EXIST: 185,
      SIGNAL_TV_SOURCE_REAL_UNMUTE_SERVICE_ID: 186,
      SIGNAL_SI_RCN_CHANGED: 187,
      SIGNAL_SI_HOTKEY_CHANGED: 188,
      SIGNAL_QUIET_TUNE_VIRTUAL: 189,
      SIGNAL_SOURCECHANGE_FINISHED: 190,
      SIGNAL_SOURCE_STATE_CHANGED_EX: 191,
      SIGNAL_TUNE_AROUND_SERVICE_DONE: 193,
      SIGNAL_TUNE_AROUND_FINISHED: 194,
      SIGNAL_BARKER_CHANNEL_TUNE: 195,
      SIGNAL_HYBRIDSBT_INDEX_CHANGED: 196,
      SIGNAL_B2B_BEGIN: 2560,
      SIGNAL_B2B_END: 2815,
      SIGNAL_SECOND_RANGE: 2816,
      SIGNAL_PICTURE_SIZE_CHANGE_AFD: 2817,
      SIGNAL_CHANGE_MAIN_SERVICE_ID: 2818,
      SIGNAL_QOR_DAEMON_STARTED: 2819,
      SIGNAL_AUDIO_CHANGED: 2820,
      SIGNAL_SUBTITLE_CHANGED: 2821,
      SIGNAL_SI_STOPPED: 2822,
      SIGNAL_EXT_SOURCE_INFO_PACKET: 2823,
      SIGNAL_NEW_TKGS_VERSION_DETECTED: 2824,
      SIGNAL_SOSPEC_CHANGED: 2825,
      SIGNAL_SPECIAL_SERVICE_START: 2826,
      SIGNAL_X_WINDOW_CHANGED: 2827,
      SIGNAL_ROTATION_CHANGED: 2828,
      SIGNAL_ATSC3_INVALID_CERTIFICATE: 2829,
      SIGNAL_AUDIO_FADE_IN_SET: 2830,
      SIGNAL_SERVICE_LIST_CHANGED_BY_APP: 2831,
      SIGNAL_PREVIEW_STOPPED: 2832,
      SIGNAL_ATSC3_CERT_IGNORE_FLAG_CHANGED: 2833,
      SIGNAL_MULTIVIEW_AUDIO_STATUS_CHANGED: 2834,
      SIGNAL_TORLIX_ZOOM_STATUS: 2835,
      SIGNAL_SCAN_START: 2836,
      SIGNAL_SCAN_STOP: 2837,
      SIGNAL_SET_SIZE_CALLED: 2838,
      SIGNAL_VESPARO_STATUS_CHANGED: 2839,
      SIGNAL_RESOURCEUSERAPPID_CHANGED: 2840,
      SIGNAL_EXT_SOURCE_AUDIO_MUTE: 2841,
    },
    ESourceState: {
      SOURCE_STATE_NONE: -1,
      SOURCE_STATE_SETTING: 0,
      SOURCE_STATE_SIGNAL_OK: 1,
      SOURCE_STATE_NO_SIGNAL: 2,
      SOURCE_STATE_NOT_SUPPORT: 3,
      SOURCE_STATE_NO_UHD_RESOURCE: 4,
    },
    EMuteMode: {
      MUTE_MODE_NORMAL: 0,
      MUTE_MODE_MASTER: 1,
      MUTE_MODE_CHANNELLOCK: 2,
      MUTE_MODE_PLAYBACK_LOADING: 3,
    },
    ERatingSystemInfo: {
      CAN_ENG_E: 0,
      CAN_ENG_C: 1,
      CAN_ENG_C8: 2,
      CAN_ENG_G: 3,
      CAN_ENG_PG: 4,
      CAN_ENG_14: 5,
      CAN_ENG_18: 6,
      CAN_FRE_E: 0,
      CAN_FRE_G: 1,
      CAN_FRE_8: 2,
      CAN_FRE_13: 3,
      CAN_FRE_16: 4,
      CAN_FRE_18: 5,
      RATING_ALLOW_ALL: 255,
      AUSTRILIA_G: 6,
      AUSTRILIA_PG: 8,
      AUSTRILIA_M: 10,
      AUSTRILIA_MA: 12,
      AUSTRILIA_AV: 14,
      AUSTRILIA_R: 15,
      AUSTRILIA_ALLOW_ALL: 255,
      BRAZIL_10: 2,
      BRAZIL_12: 3,
      BRAZIL_14: 4,
      BRAZIL_16: 5,
      BRAZIL_18: 6,
      BRAZIL_A10: 10,
      BRAZIL_A12: 11,
      BRAZIL_A14: 12,
      BRAZIL_A16: 13,
      BRAZIL_A18: 14,
      BRAZIL_BLOCK_ALL: 0,
      BRAZIL_ALLOW_ALL: 1,
      BRAZIL_SELF_RATING_ALLOW_ALL: 9,
      BRAZIL_RATING_MIN: 2,
      BRAZIL_RATING_MAX: 6,
      EUR_RATING_NO_BLOCK: 255,
      EUR_RATING_BLOCK_ALL: 254,
      EUR_RATING_3: 0,
      EUR_RATING_4: 1,
      EUR_RATING_5: 2,
      EUR_RATING_6: 3,
      EUR_RATING_7: 4,
      EUR_RATING_8: 5,
      EUR_RATING_9: 6,
      EUR_RATING_10: 7,
      EUR_RATING_11: 8,
      EUR_RATING_12: 9,
      EUR_RATING_13: 10,
      EUR_RATING_14: 11,
      EUR_RATING_15: 12,
      EUR_RATING_16: 13,
      EUR_RATING_17: 14,
      EUR_RATING_18: 15,
      EUR_RATING_MIN: 0,
      EUR_RATING_MAX: 15,
      FRA_RATING_GP: 16,
      FRA_RATING_PAA: 17,
      FRA_RATING_MIN: 0,
      FRA_RATING_MAX: 17,
      FRANSAT_RATING_BLOCK_AV: 253,
      SWE_RATING_CHILDREN: 1,
      SWE_RATING_YOUTH: 5,
      SWE_RATING_ADULT: 9,
      SWE_RATING_MIN: 1,
      SWE_RATING_MAX: 9,
      NZE_RATING_ALLOW_ALL: 255,
      NZE_RATING_G: 6,
      NZE_RATING_PGR: 8,
      NZE_RATING_AO: 12,
      NZE_RATING_16: 13,
      NZE_RATING_18: 15,
      NOR_RATING_7: 4,
      NOR_RATING_11: 8,
      NOR_RATING_15: 12,
      NOR_RATING_18: 15,
      NOR_RATING_MIN: 4,
      NOR_RATING_MAX: 15,
      SPA_RATING_UNCLASSIFIED: 0,
      SPA_RATING_7: 4,
      SPA_RATING_13: 10,
      SPA_RATING_18: 15,
      SPA_RATING_ALLPUBLIC: 29,
      SPA_RATING_CHILDREN: 30,
      SPA_RATING_XRATED: 31,
      JPN_RATING_ALLOW_ALL: 255,
      JPN_RATING_4: 1,
      JPN_RATING_5: 2,
      JPN_RATING_6: 3,
      JPN_RATING_7: 4,
      JPN_RATING_8: 5,
      JPN_RATING_9: 6,
      JPN_RATING_10: 7,
      JPN_RATING_11: 8,
      JPN_RATING_12: 9,
      JPN_RATING_13: 10,
      JPN_RATING_14: 11,
      JPN_RATING_15: 12,
      JPN_RATING_16: 13,
      JPN_RATING_17: 14,
      JPN_RATING_18: 15,
      JPN_RATING_19: 16,
      JPN_RATING_20: 17,
      JPN_RATING_MIN: 1,
      JPN_RATING_MAX: 17,
      SG_ALLOW_ALL: 255,
      SG_RATING_G: 1,
      SG_RATING_PG: 4,
      SG_RATING_PG13: 10,
      SG_RATING_NC16: 13,
      SG_RATING_M18: 15,
      SG_RATING_R21: 18,
      SG_RATING_MIN: 1,
      SG_RATING_MAX: 18,
      ARGENTINA_13: 2,
      ARGENTINA_16: 3,
      ARGENTINA_18: 4,
      ARGENTINA_C: 5,
      ARGENTINA_BLOCK_ALL: 0,
      ARGENTINA_ALLOW_ALL: 255,
      ARGENTINA_RATING_MIN: 2,
      ARGENTINA_RATING_MAX: 5,
      THAILAND_RATING_ALLOW_ALL: 255,
      THAILAND_RATING_UNDEFINED: 0,
      THAILAND_RATING_PRESCHOOL: 1,
      THAILAND_RATING_CHILDREN: 3,
      THAILAND_RATING_GENERAL: 7,
      THAILAND_RATING_PG13: 10,
      THAILAND_RATING_PG18: 15,
      THAILAND_RATING_ADULTS: 16,
      THAILAND_RATING_MIN: 0,
      THAILAND_RATING_MAX: 16,
    },
    QORErrorCode: {
      QOR_ERROR_NONE: 0,
      QOR_ERROR_OUT_OF_MEMORY: -12,
      QOR_ERROR_INVALID_PARAMETER: -22,
      QOR_ERROR_NO_DATA: -120,
      QOR_ERROR_NOT_SUPPORTED: -1073741822,
      QOR_ERROR_NOT_PERMITTED: -1,
      QOR_ERROR_API_FAILED: -51314688,
      QOR_ERROR_IPC_FAILED: -51314687,
    },
    // ---- GENERATED END ----
  };

  function deepFreeze(table) {
    Object.keys(table).forEach(function (name) {
      Object.freeze(table[name]);
    });
    return Object.freeze(table);
  }

  var enums = {};
  Object.keys(TABLES).forEach(function (name) {
    enums[name] = bothWays(TABLES[name]);
  });

  return Object.freeze({
    wrap: wrap,
    enums: Object.freeze(enums),
    asyncMethods: deepFreeze(ASYNC_METHODS),
  });
});
