// Headless twin of the zapper: the same core as the browser page, driven by a
// fixed script of remote-control presses, printing what the screen would
// show. Run it with:  host/bin/qor-run examples/zapper/headless.js
'use strict';

const Zapper = require('./zapper.js');

const qor = kelmiro.qor;
const out = (line) => process.stdout.write(line + '\n');

function channelLine(ch, isCurrent) {
  return `${isCurrent ? '  ▶ ' : '    '}${ch.number.padStart(4)}  ${ch.name}`;
}

function label(ch) {
  return ch ? `${ch.number} ${ch.name}` : '(unknown)';
}

async function main() {
  const zapper = Zapper.createZapper(qor, { settleMs: 1000 });
  const state = await zapper.start();

  out(`Zapper (headless) on kelmiro.qor ${state.version}`);
  out(`TV mode: ${state.tvMode.antennaMode} / ${state.tvMode.serviceMode}`);
  out(`Source state: ${Zapper.sourceStateName(state.sourceState)}`);
  out('');
  out(`Channels (${state.channels.length}):`);
  state.channels.forEach((ch, i) => out(channelLine(ch, i === state.currentIndex)));
  out('');
  if (state.channels.length === 0) {
    out('No channels: nothing to zap.');
    zapper.stop();
    return 1;
  }

  let failures = 0;
  const report = (ev) => {
    const events = ev.events.length ? ev.events.join(', ') : '(no tune events)';
    out(`Zap ${ev.direction.padEnd(6)} ${label(state.channels[ev.from])}  ->  ${label(ev.channel)}`);
    out(`       events: ${events}`);
  };
  const steps = [
    () => zapper.zap('up'),
    () => zapper.zap('up'),
    () => zapper.zap('up'),
    () => zapper.zap('down'),
    () => zapper.tuneTo(0),
  ];
  for (const step of steps) {
    try {
      report(await step());
    } catch (err) {
      failures++;
      out(`Zap failed: ${Zapper.describeError(err)}`);
    }
  }
  out('');

  const attempt = async (what, fn, show) => {
    try {
      out(`${what}: ${show(await fn())}`);
    } catch (err) {
      failures++;
      out(`${what} failed: ${Zapper.describeError(err)}`);
    }
  };
  await attempt('Audio', () => zapper.toggleAudioMute(), (on) => (on ? 'muted' : 'on'));
  await attempt('Video', () => zapper.toggleVideoMute(), (on) => (on ? 'muted' : 'on'));
  await attempt('Audio', () => zapper.toggleAudioMute(), (on) => (on ? 'muted' : 'on'));
  await attempt('Video', () => zapper.toggleVideoMute(), (on) => (on ? 'muted' : 'on'));
  await attempt('Parental lock', () => zapper.setChildUnlock(true), (u) => (u ? 'lifted (temporary)' : 'still on'));
  await attempt('Source state', () => zapper.refreshSourceState(), (s) => Zapper.sourceStateName(s));

  zapper.stop();
  return failures === 0 ? 0 : 1;
}

main().then(
  (code) => {
    process.exitCode = code;
  },
  (err) => {
    out(`zapper: ${Zapper.describeError(err)}`);
    process.exitCode = 1;
  }
);
