'use strict';
// What the tools print of the library and its script. The library's script
// writes debug lines to the page's console ("[addListener]", ...) and the
// library logs its extension's start and end at error level; on a
// television both go to the developer log, in a terminal they bury what the
// app prints. The tools show them only with --verbose; the library and its
// script still write them.

// Nothing of Node is needed at load: the emulator page loads this file too.

// Log priorities of the platform's log (dlog.h).
const PRIORITY = {verbose: 2, debug: 3, info: 4, warn: 5, error: 6, fatal: 7, silent: 8};
const LETTERS = '??VDIWEFS';
// Lines of the library's normal life, logged at error level.
const LIFECYCLE = [
  /\bExtension::Detail::XW_Initialize Created Extension\b/,
  /\bExtension::Detail::OnShutdown Delete extension\b/,
];

function levelOf(text) {
  if (text === undefined || text === '') return PRIORITY.error;
  if (Object.prototype.hasOwnProperty.call(PRIORITY, text)) return PRIORITY[text];
  return /^\d+$/.test(text) ? Number(text) : PRIORITY.error;
}

function isLifecycleLine(text) {
  return LIFECYCLE.some((re) => re.test(text));
}

// Called before the library is loaded: without --verbose, the platform's
// own log keeps quiet (the lines the library logs while it loads and while
// the process ends are its lifecycle lines) and the tool's sink, installed
// by the returned function once the library is loaded, prints the lines the
// user's QOR_LOG_LEVEL allows, lifecycle lines aside.
// -> install(platform, write) or a function that does nothing.
function quietLibraryLog(verbose, env = process.env) {
  const level = levelOf(env.QOR_LOG_LEVEL);
  if (verbose || level >= PRIORITY.silent) return () => {};
  env.QOR_LOG_LEVEL = 'silent';
  return (platform, write = (line) => process.stderr.write(line)) => {
    platform.setLogSink((priority, tag, text) => {
      if (priority < level || isLifecycleLine(text)) return;
      write(`${LETTERS[priority] || '?'}/${tag}: ${text}\n`);
    }, level);
  };
}

// Whether the function that called `fn` runs in the script named `file`
// (the library's script text is evaluated under its own file name).
function calledFrom(file, fn) {
  const holder = {};
  const limit = Error.stackTraceLimit;
  Error.stackTraceLimit = 1;
  Error.captureStackTrace(holder, fn);
  Error.stackTraceLimit = limit;
  const frame = String(holder.stack).split('\n')[1] || '';
  return frame.includes(`(${file}:`) || frame.includes(`at ${file}:`);
}

// A page's console for qor-run: the library script's lines only when
// verbose; errors' stacks through `mapStack`; every line printed also to
// onLine(text) (scenario expectations read them).
function pageConsole(base, options) {
  const {scriptFile, verbose = false, mapStack = (text) => text, onLine = () => {}} = options;
  const out = Object.create(base);
  const show = (args) => args.map((a) => (a instanceof Error || (a && typeof a.stack === 'string' &&
                                                                  typeof a.message === 'string') ?
    mapStack(a.stack) : a));
  for (const method of ['log', 'info', 'debug', 'warn', 'error', 'trace']) {
    if (typeof base[method] !== 'function') continue;
    const write = function (...args) {
      if (!verbose && calledFrom(scriptFile, write)) return;
      const shown = show(args);
      onLine(require('util').format(...shown));
      base[method](...shown);
    };
    out[method] = write;
  }
  return out;
}

module.exports = {quietLibraryLog, pageConsole, isLifecycleLine, levelOf, calledFrom, LIFECYCLE};
