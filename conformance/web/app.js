// The conformance app's page: options from the query string, the screens
// (menu, progress, results, a group's checks) driven by the remote, and the
// report POSTed to the URL given. Without a DOM (qor-run) it runs at once,
// prints a line per check and the results as one JSON line, and ends the
// page.
//
// Query string (or, for a page without one, the global
// QOR_CONFORMANCE_OPTIONS set by a script loaded before this one):
//   report=URL      POST the JSON results there (text/plain, so no preflight)
//   groups=a,b      only these groups (discovery always runs)
//   readonly=1      change nothing on the set: checks that would are skipped
//   autorun=1       start at once instead of showing the menu
//   timeout=MS      how long one answer may take (default 8000)
(function (root) {
  'use strict';

  var RESULTS_MARK = 'QOR-CONFORMANCE-RESULTS ';
  var KEY = {13: 'ok', 37: 'left', 38: 'up', 39: 'right', 40: 'down', 10009: 'back', 27: 'back', 8: 'back'};
  var KEY_NAMES = {Enter: 'ok', ArrowUp: 'up', ArrowDown: 'down', ArrowLeft: 'left', ArrowRight: 'right',
    GoBack: 'back', Escape: 'back', Backspace: 'back', XF86Back: 'back'};

  function truthy(value) {
    return value === true || value === '1' || value === 'true' || value === 'yes';
  }

  function readOptions() {
    var given = root.QOR_CONFORMANCE_OPTIONS || {};
    var options = {
      report: given.report || null,
      groups: given.groups || null,
      readOnly: truthy(given.readOnly),
      autorun: truthy(given.autorun),
      timeoutMs: Number(given.timeoutMs) || 0,
      onFinished: typeof given.onFinished === 'function' ? given.onFinished : null,
    };
    if (root.location && typeof root.location.search === 'string' && typeof URLSearchParams === 'function') {
      var query = new URLSearchParams(root.location.search);
      if (query.get('report')) options.report = query.get('report');
      if (query.get('groups')) options.groups = query.get('groups');
      if (query.has('readonly')) options.readOnly = truthy(query.get('readonly') || '1');
      if (query.has('autorun')) options.autorun = truthy(query.get('autorun') || '1');
      if (query.get('timeout')) options.timeoutMs = Number(query.get('timeout')) || 0;
    }
    if (typeof options.groups === 'string') {
      options.groups = options.groups.split(',').map(function (g) {
        return g.trim();
      }).filter(Boolean);
    }
    return options;
  }

  // POSTs the results; done(text) says what became of them.
  function sendReport(url, results, done) {
    if (typeof XMLHttpRequest !== 'function') {
      done('not sent: this page cannot make requests (the results are printed instead)');
      return;
    }
    var xhr = new XMLHttpRequest();
    try {
      xhr.open('POST', url, true);
      // A simple request: a server on another host gets it without a
      // preflight, and answers with Access-Control-Allow-Origin for the page
      // to see its status.
      xhr.setRequestHeader('Content-Type', 'text/plain;charset=UTF-8');
    } catch (e) {
      done('not sent: ' + e.message);
      return;
    }
    xhr.onload = function () {
      done(xhr.status >= 200 && xhr.status < 300 ? 'sent to ' + url : 'sent to ' + url + ', which answered ' + xhr.status);
    };
    xhr.onerror = function () {
      done('sent to ' + url + ' without an answer the page may read (a server that allows other origins answers ' +
           'with Access-Control-Allow-Origin)');
    };
    xhr.send(JSON.stringify(results));
  }

  function totalChecks(options) {
    return QorConformance.groups.filter(function (g) {
      return !options.groups || g.always || options.groups.indexOf(g.name) >= 0;
    }).reduce(function (n, g) {
      return n + g.checks.length;
    }, 0);
  }

  // ---- without a DOM: qor-run -------------------------------------------------

  function runHeadless(options) {
    var mark = {pass: 'PASS', fail: 'FAIL', skip: 'SKIP'};
    QorConformance.run(QorConformance.groups, {
      groups: options.groups, readOnly: options.readOnly, timeoutMs: options.timeoutMs,
      onCheck: function (group, r) {
        console.log(mark[r.status] + '  ' + group.name + ': ' + r.name + (r.message ? '  (' + r.message + ')' : ''));
      },
    }).then(function (results) {
      var s = results.summary;
      console.log('conformance: ' + s.pass + ' passed, ' + s.fail + ' failed, ' + s.skip + ' skipped in ' +
                  results.durationMs + ' ms' + (results.readOnly ? ' (read-only)' : ''));
      results.restored.forEach(function (text) {
        console.log('conformance: restored ' + text);
      });
      results.notRestored.forEach(function (text) {
        console.log('conformance: not restored: ' + text);
      });
      results.unknownGroups.forEach(function (name) {
        console.log('conformance: no group is named ' + name);
      });
      console.log(RESULTS_MARK + JSON.stringify(results));
      var finish = function () {
        if (options.onFinished) options.onFinished(results);
        if (root.kelmiro && typeof root.kelmiro.close === 'function') root.kelmiro.close();
      };
      if (!options.report) return finish();
      sendReport(options.report, results, function (text) {
        console.log('conformance: report ' + text);
        finish();
      });
    });
  }

  // ---- the screen -------------------------------------------------------------

  function runScreen(options) {
    var doc = root.document;
    var $ = function (id) {
      return doc.getElementById(id);
    };
    var screen = 'menu';
    var focus = {menu: 0, results: 0, details: 0};
    var lastResults = null;
    var stopRequested = false;
    var running = false;

    function el(tag, className, text) {
      var e = doc.createElement(tag);
      if (className) e.className = className;
      if (text !== undefined) e.textContent = text;
      return e;
    }

    function items(name) {
      var list = {menu: 'menu-list', results: 'group-list', details: 'check-list'}[name];
      return list ? Array.prototype.slice.call($(list).children) : [];
    }

    function show(name) {
      screen = name;
      doc.body.setAttribute('data-screen', name);
      paintFocus();
    }

    function paintFocus() {
      var list = items(screen);
      if (list.length === 0) return;
      focus[screen] = Math.max(0, Math.min(focus[screen], list.length - 1));
      list.forEach(function (item, i) {
        item.classList.toggle('focused', i === focus[screen]);
      });
      var focused = list[focus[screen]];
      if (focused.scrollIntoView) focused.scrollIntoView({block: 'nearest'});
    }

    function showFacts(device) {
      var parts = [];
      if (device.apiVersion) parts.push('API ' + device.apiVersion);
      if (device.tvMode) parts.push(device.tvMode);
      if (device.serviceCount !== undefined) parts.push(device.serviceCount + ' services');
      $('facts').textContent = parts.join(' · ');
    }

    function start(readOnly) {
      if (running) return;
      running = true;
      stopRequested = false;
      var total = totalChecks(options);
      var done = 0;
      doc.body.setAttribute('data-state', 'running');
      $('mode').textContent = readOnly ? 'read-only run' : 'full run';
      $('progress-text').textContent = 'Starting…';
      $('bar-fill').style.width = '0%';
      show('progress');
      QorConformance.run(QorConformance.groups, {
        groups: options.groups, readOnly: readOnly, timeoutMs: options.timeoutMs,
        shouldStop: function () {
          return stopRequested;
        },
        onGroup: function (group) {
          $('progress-group').textContent = group.title;
        },
        onCheck: function (group, r) {
          ++done;
          $('progress-text').textContent = r.name;
          $('bar-fill').style.width = Math.min(100, Math.round(100 * done / total)) + '%';
          console.log('conformance: ' + r.status + ' ' + group.name + ': ' + r.name + (r.message ? ' (' + r.message + ')' : ''));
        },
      }).then(function (results) {
        running = false;
        lastResults = results;
        root.__qorConformanceResults = results;
        showResults(results);
        if (options.report) {
          $('report-status').textContent = 'Sending the results…';
          sendReport(options.report, results, function (text) {
            $('report-status').textContent = 'Results ' + text;
            doc.body.setAttribute('data-report', text.indexOf('sent to') === 0 ? 'sent' : 'failed');
          });
        }
      });
    }

    function countText(summary) {
      return summary.pass + ' passed · ' + summary.fail + ' failed · ' + summary.skip + ' skipped';
    }

    function showResults(results) {
      showFacts(results.device);
      var verdict = results.status === 'fail' ? 'FAILED' : results.status === 'pass' ? 'PASSED' : 'NOTHING RAN';
      $('verdict').textContent = verdict;
      $('verdict').className = 'verdict ' + results.status;
      $('summary').textContent = countText(results.summary) + ' · ' + (results.durationMs / 1000).toFixed(1) + ' s' +
        (results.readOnly ? ' · read-only' : '') + (results.stopped ? ' · stopped' : '');
      var list = $('group-list');
      list.textContent = '';
      results.groups.forEach(function (g) {
        var row = el('li', 'row ' + g.status);
        row.setAttribute('data-group', g.name);
        row.setAttribute('data-status', g.status);
        row.appendChild(el('span', 'badge ' + g.status, g.status.toUpperCase()));
        row.appendChild(el('span', 'name', g.title));
        row.appendChild(el('span', 'counts', countText(g.summary)));
        list.appendChild(row);
      });
      var again = el('li', 'row action', 'Run again');
      again.setAttribute('data-action', 'again');
      list.appendChild(again);
      var left = results.notRestored.filter(function (text, i) {
        return results.notRestored.indexOf(text) === i;
      });
      $('restore-status').textContent = left.length ? 'Left changed: ' + left.join('; ') : '';
      $('report-status').textContent = options.report ? '' : 'No report address given (?report=URL)';
      doc.body.setAttribute('data-state', 'done');
      doc.body.setAttribute('data-status', results.status);
      focus.results = 0;
      show('results');
    }

    function showGroup(group) {
      $('details-title').textContent = group.title + ' — ' + countText(group.summary);
      var list = $('check-list');
      list.textContent = '';
      group.checks.forEach(function (c) {
        var row = el('li', 'row ' + c.status);
        row.setAttribute('data-status', c.status);
        row.appendChild(el('span', 'badge ' + c.status, c.status.toUpperCase()));
        var text = el('span', 'name', c.name);
        if (c.message) text.appendChild(el('span', 'message', c.message));
        row.appendChild(text);
        list.appendChild(row);
      });
      focus.details = 0;
      show('details');
    }

    function activate() {
      var item = items(screen)[focus[screen]];
      if (!item) return;
      if (screen === 'menu') {
        start(item.getAttribute('data-action') === 'run-readonly');
      } else if (screen === 'results') {
        if (item.getAttribute('data-action') === 'again') return start(lastResults.readOnly);
        var name = item.getAttribute('data-group');
        showGroup(lastResults.groups.filter(function (g) {
          return g.name === name;
        })[0]);
      }
    }

    function back() {
      if (screen === 'progress') {
        stopRequested = true;
        $('progress-text').textContent = 'Stopping after this check; restoring what was changed…';
      } else if (screen === 'details') {
        show('results');
      } else if (screen === 'results') {
        show('menu');
      }
    }

    function onKey(action) {
      if (action === 'up' || action === 'down') {
        focus[screen] += action === 'up' ? -1 : 1;
        paintFocus();
      } else if (action === 'ok') {
        activate();
      } else if (action === 'back') {
        back();
      }
    }

    doc.addEventListener('keydown', function (e) {
      var action = KEY_NAMES[e.key] || KEY[e.keyCode];
      if (!action) return;
      e.preventDefault();
      onKey(action);
    });
    // A pointer works too: a click focuses and activates a row.
    doc.addEventListener('click', function (e) {
      var row = e.target.closest ? e.target.closest('li') : null;
      if (!row) return;
      var index = items(screen).indexOf(row);
      if (index < 0) return;
      focus[screen] = index;
      activate();
    });
    root.addEventListener('pagehide', function () {
      if (running) QorConformance.restoreNow();
    });

    if (options.readOnly) {
      // Asked for read-only: the menu offers nothing else.
      var full = doc.querySelector('#menu-list [data-action="run"]');
      if (full) full.parentNode.removeChild(full);
    }
    try {
      showFacts({apiVersion: root.kelmiro.qor.getVersion()});
    } catch (e) {
      $('facts').textContent = 'kelmiro.qor: ' + e.name + ': ' + e.message;
    }
    doc.body.setAttribute('data-state', 'menu');
    show('menu');
    if (options.autorun) start(options.readOnly);
  }

  // Later scripts of the page (qor-run's, a test's) may still set options:
  // the run starts once they have run.
  setTimeout(function () {
    if (typeof root.document === 'object' && root.document !== null && root.document.getElementById) {
      runScreen(readOptions());
    } else {
      runHeadless(readOptions());
    }
  }, 0);
})(typeof globalThis !== 'undefined' ? globalThis : this);
