// Headless twin of the zapper: the same core as the browser page (zapper.js,
// loaded first as on the page), driven by a fixed script of remote-control
// presses, printing what the screen would show. Run it with
//
//   host/bin/qor-run examples/zapper/zapper.js examples/zapper/headless.js
(function () {
  'use strict';

  // The API's own debug lines ("[addListener]", ...) go to the developer
  // console on the television; in a terminal they would interleave with what
  // the app shows, so the page's console keeps only warnings and errors.
  var terminal = console;
  var print = terminal.log.bind(terminal);
  var quiet = function () {};
  globalThis.console = {
    log: quiet, info: quiet, debug: quiet, trace: quiet,
    warn: terminal.warn.bind(terminal), error: terminal.error.bind(terminal),
  };

  var qor = kelmiro.qor;

  function pad(text, width) {
    text = String(text);
    while (text.length < width) text = ' ' + text;
    return text;
  }

  function title(ch) {
    if (!ch) return '(no service)';
    return ch.number + ' ' + ch.name + (ch.originalName ? ' [' + ch.originalName + ']' : '');
  }

  async function main() {
    var zapper = Zapper.createZapper(qor, { settleMs: 1000 });
    var state = await zapper.start();
    var failures = 0;

    print('Zapper (headless) on kelmiro.qor ' + state.version);
    print('TV mode: ' + state.tvMode.antennaMode + ' / ' + state.tvMode.serviceMode);
    print('Source state: ' + Zapper.sourceStateName(state.sourceState));
    print('');
    print('Channels (' + state.channels.length + '):');
    state.channels.forEach(function (ch, i) {
      print((i === state.currentIndex ? '  > ' : '    ') + pad(ch.number, 4) + '  ' + ch.name +
            (ch.originalName ? '  [' + ch.originalName + ']' : ''));
    });
    print('');
    if (state.channels.length === 0) throw new Error('no channels: nothing to zap');

    var report = function (ev) {
      print('Zap ' + (ev.direction + ':').padEnd(8) + title(state.channels[ev.from]) + '  ->  ' + title(ev.channel));
      print('             events: ' + (ev.events.length ? ev.events.join(', ') : '(none)'));
    };
    var steps = [
      function () { return zapper.zap('up'); },
      function () { return zapper.zap('up'); },
      function () { return zapper.zap('up'); },
      function () { return zapper.zap('down'); },
      function () { return zapper.tuneTo(state.channels.length - 1); },
      function () { return zapper.zap('up'); },
    ];
    for (var i = 0; i < steps.length; i++) {
      try {
        report(await steps[i]());
      } catch (err) {
        failures++;
        print('Zap failed: ' + Zapper.describeError(err));
      }
    }
    print('');

    var attempt = async function (what, fn, show) {
      try {
        print(what + ': ' + show(await fn()));
      } catch (err) {
        failures++;
        print(what + ' failed: ' + Zapper.describeError(err));
      }
    };
    var onOff = function (on) { return on ? 'muted' : 'on'; };
    await attempt('Audio', zapper.toggleAudioMute, onOff);
    await attempt('Video', zapper.toggleVideoMute, onOff);
    await attempt('Audio', zapper.toggleAudioMute, onOff);
    await attempt('Video', zapper.toggleVideoMute, onOff);
    await attempt('Parental lock', function () { return zapper.setChildUnlock(true); },
                  function (u) { return u ? 'lifted for now' : 'still on'; });
    await attempt('Source state', zapper.refreshSourceState, Zapper.sourceStateName);

    zapper.stop();
    kelmiro.close();
    if (failures > 0) throw new Error(failures + ' step(s) failed');
  }

  // An error that escapes ends qor-run with status 1.
  main().catch(function (err) {
    kelmiro.close();
    throw new Error('zapper: ' + Zapper.describeError(err));
  });
})();
