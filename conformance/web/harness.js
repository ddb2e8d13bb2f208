// QorConformance.run(): runs groups of checks against the page's kelmiro.qor
// one after the other and answers a Promise of the results, as JSON-ready
// data. Nothing here touches the DOM, so the same code runs on the
// television, in a desktop browser and under qor-run.
//
// A check is {name, run: function (t) { ... }}; run may return a Promise.
// The check passes when run returns (or its Promise resolves), is skipped
// through t.skip(reason) and fails on anything thrown. What a check changes
// on the set it undoes through t.restore(); every restore of a group runs,
// last first, when the group ends, whether its checks passed or not.
//
// Written in the language level of the API's own script (no arrow functions,
// no classes, no async functions): a television's runtime may be older than
// a desktop browser.
(function (root) {
  'use strict';

  var DEFAULT_TIMEOUT_MS = 8000;
  var RESULTS_FORMAT = 1;
  // The groups running now, whose restores restoreNow() fires.
  var active = [];

  function Skip(reason) {
    this.reason = reason;
  }

  // A failed expectation; its message is what the results show.
  function Failure(message) {
    this.message = message;
  }

  function describe(value) {
    if (typeof value === 'string') return JSON.stringify(value);
    if (value === undefined) return 'undefined';
    if (typeof value === 'function') return 'a function';
    try {
      var text = JSON.stringify(value);
      return text.length > 160 ? text.slice(0, 159) + '…' : text;
    } catch (e) {
      return String(value);
    }
  }

  // The text of anything a check threw, for the results.
  function messageOf(e) {
    if (e instanceof Failure) return e.message;
    if (e && typeof e === 'object' && typeof e.name === 'string') {
      return 'unexpected ' + e.name + (e.code !== undefined ? ' (' + e.code + ')' : '') + ': ' + e.message;
    }
    return 'unexpected exception: ' + describe(e);
  }

  // Rejects after `ms` unless `promise` settles first; the timer never
  // outlives the check (a pending timer would keep qor-run's page open).
  function withTimeout(promise, ms, what) {
    return new Promise(function (resolve, reject) {
      var timer = setTimeout(function () {
        reject(new Failure(what + ': no answer within ' + ms + ' ms'));
      }, ms);
      promise.then(function (v) {
        clearTimeout(timer);
        resolve(v);
      }, function (e) {
        clearTimeout(timer);
        reject(e);
      });
    });
  }

  // The error object of an async method, as the results say it.
  function errorText(error) {
    if (!error || typeof error !== 'object') return describe(error);
    return 'code ' + error.code + ' ' + error.name + ': ' + error.message;
  }

  // What one check sees: expectations, async calls with their callbacks
  // counted, the run's options and discovered facts, and the group's
  // restores and objects.
  function CheckContext(run, group) {
    this.facts = run.facts;
    this.options = run.options;
    this.timeoutMs = run.options.timeoutMs;
    this._group = group;
  }

  CheckContext.prototype.skip = function (reason) {
    throw new Skip(reason);
  };

  CheckContext.prototype.fail = function (message) {
    throw new Failure(message);
  };

  CheckContext.prototype.ok = function (condition, message) {
    if (!condition) throw new Failure(message);
  };

  CheckContext.prototype.equal = function (actual, expected, what) {
    if (actual !== expected) {
      throw new Failure(what + ': expected ' + describe(expected) + ', got ' + describe(actual));
    }
  };

  // A check that changes the set: skipped in read-only mode.
  CheckContext.prototype.changes = function (what) {
    if (this.options.readOnly) throw new Skip('read-only run: would change ' + what);
  };

  // `fn` (answering a Promise or nothing) undoes a change; it runs when the
  // group ends. A failed restore is reported as a failed check of the group;
  // one that cannot be done calls t.skip(reason) and is listed apart.
  CheckContext.prototype.restore = function (description, fn) {
    this._group.restores.push({description: description, fn: fn});
  };

  // `object` is disposed when the group ends, unless a check did it.
  CheckContext.prototype.own = function (object) {
    this._group.owned.push(object);
    return object;
  };

  // The exception `fn` throws must carry `expected.name` (and `code` and
  // `message` where given): answers the exception.
  CheckContext.prototype.throws = function (fn, expected, what) {
    var thrown = null;
    try {
      fn();
    } catch (e) {
      thrown = e === null || e === undefined ? {name: String(e)} : e;
    }
    if (!thrown) throw new Failure(what + ': nothing was thrown, expected ' + expected.name);
    if (thrown.name !== expected.name) {
      throw new Failure(what + ': threw ' + thrown.name + ' (' + thrown.message + '), expected ' + expected.name);
    }
    if (expected.code !== undefined && thrown.code !== expected.code) {
      throw new Failure(what + ': ' + thrown.name + ' has code ' + describe(thrown.code) + ', expected ' +
                        expected.code);
    }
    if (expected.message !== undefined && thrown.message !== expected.message) {
      throw new Failure(what + ': message ' + describe(thrown.message) + ', expected ' + describe(expected.message));
    }
    return thrown;
  };

  // Calls an async method with its two callbacks; answers a Promise of the
  // outcome {ok, value, error}. A callback that runs before the call
  // returns, a second callback, or none within the time-out fail the check.
  CheckContext.prototype.outcome = function (object, method, args) {
    var what = method + '(' + args.map(describe).join(', ') + ')';
    var settled = false;
    var returned = false;
    var self = this;
    var answer = new Promise(function (resolve, reject) {
      function callback(kind) {
        return function (value) {
          if (settled) {
            self._group.late.push(what + ': a second callback (' + kind + ') after the first');
            return;
          }
          settled = true;
          if (!returned) {
            reject(new Failure(what + ': the ' + kind + ' callback ran before the call returned'));
          } else if (kind === 'success') {
            resolve({ok: true, value: value});
          } else {
            resolve({ok: false, error: value});
          }
        };
      }
      object[method].apply(object, args.concat([callback('success'), callback('error')]));
      returned = true;
    });
    return withTimeout(answer, this.timeoutMs, what);
  };

  // The success value of an async call; its error callback fails the check.
  CheckContext.prototype.call = function (object, method, args) {
    return this.outcome(object, method, args || []).then(function (o) {
      if (!o.ok) throw new Failure(method + ' failed: ' + errorText(o.error));
      return o.value;
    });
  };

  // The error object of an async call that must fail.
  CheckContext.prototype.callFails = function (object, method, args) {
    return this.outcome(object, method, args || []).then(function (o) {
      if (o.ok) throw new Failure(method + ' succeeded (' + describe(o.value) + '), an error was expected');
      return o.error;
    });
  };

  // The result of a synchronous call that must succeed.
  CheckContext.prototype.sync = function (callResult, what) {
    if (!callResult || callResult.ok !== true) {
      throw new Failure(what + ' failed: ' + (callResult && callResult.error ? errorText(callResult.error)
                                                                            : describe(callResult)));
    }
    return callResult.result;
  };

  // Resolves after `ms`; a check that waits for something that must not come.
  CheckContext.prototype.wait = function (ms) {
    return new Promise(function (resolve) {
      setTimeout(resolve, ms);
    });
  };

  // Resolves with the first value `test` accepts among those pushed into the
  // returned collector (collector.push(value)), or fails after the time-out.
  CheckContext.prototype.collector = function (what) {
    var seen = [];
    var waiters = [];
    var self = this;
    return {
      seen: seen,
      push: function (value) {
        seen.push(value);
        waiters.slice().forEach(function (w) {
          if (w.test(value)) {
            waiters.splice(waiters.indexOf(w), 1);
            w.resolve(value);
          }
        });
      },
      next: function (test, description) {
        for (var i = 0; i < seen.length; ++i) {
          if (test(seen[i])) return Promise.resolve(seen[i]);
        }
        return withTimeout(new Promise(function (resolve) {
          waiters.push({test: test, resolve: resolve});
        }), self.timeoutMs, what + ': ' + description).then(function (v) {
          return v;
        }, function (e) {
          waiters.length = 0;
          if (e instanceof Failure) e.message += ' (seen: ' + describe(seen) + ')';
          throw e;
        });
      },
    };
  };

  function statusOf(counts) {
    if (counts.fail > 0) return 'fail';
    return counts.pass > 0 ? 'pass' : 'skip';
  }

  function disposeQuietly(object) {
    try {
      object.dispose();
    } catch (e) {
      // Disposed by the check already.
    }
  }

  // Runs one check; answers its result.
  function runCheck(run, group, check) {
    var started = Date.now();
    var t = new CheckContext(run, group);
    var result = {name: check.name, status: 'pass', message: ''};
    var done;
    if (run.stopped()) {
      result.status = 'skip';
      result.message = 'the run was stopped';
      return Promise.resolve(result);
    }
    try {
      done = Promise.resolve(check.run(t));
    } catch (e) {
      done = Promise.reject(e);
    }
    return withTimeout(done, run.options.timeoutMs * 3, check.name).then(function (note) {
      if (typeof note === 'string') result.message = note;
    }, function (e) {
      if (e instanceof Skip) {
        result.status = 'skip';
        result.message = e.reason;
      } else {
        result.status = 'fail';
        result.message = messageOf(e);
      }
    }).then(function () {
      result.ms = Date.now() - started;
      return result;
    });
  }

  // The group's restores, last first; each failure becomes a failed check.
  function restoreGroup(run, state) {
    var results = [];
    var restores = state.restores.splice(0).reverse();
    var chain = Promise.resolve();
    restores.forEach(function (r) {
      chain = chain.then(function () {
        var work;
        try {
          work = Promise.resolve(r.fn());
        } catch (e) {
          work = Promise.reject(e);
        }
        return withTimeout(work, run.options.timeoutMs, 'restore ' + r.description).then(function (note) {
          run.restored.push(r.description + (typeof note === 'string' ? ' (' + note + ')' : ''));
        }, function (e) {
          if (e instanceof Skip) {
            run.notRestored.push(r.description + ': ' + e.reason);
          } else {
            results.push({name: 'restore: ' + r.description, status: 'fail', message: messageOf(e), ms: 0});
          }
        });
      });
    });
    return chain.then(function () {
      state.owned.splice(0).forEach(disposeQuietly);
      state.late.splice(0).forEach(function (text) {
        results.push({name: 'callbacks arrive once', status: 'fail', message: text, ms: 0});
      });
      return results;
    });
  }

  function runGroup(run, group) {
    var state = {restores: [], owned: [], late: []};
    active.push(state);
    var out = {name: group.name, title: group.title, checks: []};
    var chain = Promise.resolve();
    group.checks.forEach(function (check) {
      chain = chain.then(function () {
        return runCheck(run, state, check).then(function (result) {
          out.checks.push(result);
          if (run.options.onCheck) run.options.onCheck(group, result);
        });
      });
    });
    return chain.then(function () {
      return restoreGroup(run, state);
    }).then(function (restoreResults) {
      active.splice(active.indexOf(state), 1);
      restoreResults.forEach(function (result) {
        out.checks.push(result);
        if (run.options.onCheck) run.options.onCheck(group, result);
      });
      out.summary = {pass: 0, fail: 0, skip: 0};
      out.checks.forEach(function (c) {
        ++out.summary[c.status];
      });
      out.status = statusOf(out.summary);
      return out;
    });
  }

  // groups: [{name, title, checks}]. options: groups (names to run; all when
  // absent), readOnly, timeoutMs, onCheck(group, result), onGroup(group),
  // shouldStop() (asked before each check), facts (shared by the checks).
  function run(groups, options) {
    options = options || {};
    var settings = {
      readOnly: !!options.readOnly,
      timeoutMs: options.timeoutMs > 0 ? options.timeoutMs : DEFAULT_TIMEOUT_MS,
      onCheck: options.onCheck,
    };
    var wanted = options.groups && options.groups.length ? options.groups : null;
    var unknown = (wanted || []).filter(function (name) {
      return !groups.some(function (g) {
        return g.name === name;
      });
    });
    var state = {
      options: settings,
      facts: options.facts || {device: {}},
      restored: [],
      notRestored: [],
      stopped: function () {
        return !!(options.shouldStop && options.shouldStop());
      },
    };
    if (!state.facts.device) state.facts.device = {};
    var started = Date.now();
    var results = {
      format: RESULTS_FORMAT,
      tool: 'kelmiro.qor web conformance',
      startedAt: new Date(started).toISOString(),
      readOnly: settings.readOnly,
      groups: [],
    };
    var chain = Promise.resolve();
    groups.forEach(function (group) {
      if (wanted && wanted.indexOf(group.name) < 0 && !group.always) return;
      chain = chain.then(function () {
        if (options.onGroup) options.onGroup(group);
        return runGroup(state, group).then(function (out) {
          results.groups.push(out);
        });
      });
    });
    return chain.then(function () {
      results.durationMs = Date.now() - started;
      results.stopped = state.stopped();
      results.unknownGroups = unknown;
      results.device = state.facts.device || {};
      results.restored = state.restored;
      results.notRestored = state.notRestored;
      results.summary = {pass: 0, fail: 0, skip: 0};
      results.groups.forEach(function (g) {
        ['pass', 'fail', 'skip'].forEach(function (k) {
          results.summary[k] += g.summary[k];
        });
      });
      results.status = unknown.length ? 'fail' : statusOf(results.summary);
      return results;
    });
  }

  // The page is going away mid-run: every pending restore is sent at once,
  // without waiting for its answer (the runtime still carries out calls
  // already made when a page closes).
  function restoreNow() {
    active.splice(0).forEach(function (state) {
      state.restores.splice(0).reverse().forEach(function (r) {
        try {
          r.fn();
        } catch (e) {
          // Nothing more can be done for a page that is closing.
        }
      });
    });
  }

  root.QorConformance = root.QorConformance || {};
  root.QorConformance.run = run;
  root.QorConformance.restoreNow = restoreNow;
  root.QorConformance.errorText = errorText;
  root.QorConformance.describe = describe;
})(typeof globalThis !== 'undefined' ? globalThis : this);
