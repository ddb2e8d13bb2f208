'use strict';
// Watching an application's folder for changes, the same way for qor-run
// --watch and the emulator's reload: editors save in bursts (temporary
// file, rename, touch), so one call follows a burst once it settles. What an
// app folder holds besides the app does not count: hidden files and folders
// (.git), editor back-ups, dependencies (node_modules), and what the tools
// and tests leave there (screenshots, recordings, test results).

const fs = require('fs');

const SETTLE_MS = 120;
const DEFAULT_IGNORED = [
  '.*', '#*', '*~', 'node_modules/', 'screenshots/', 'recordings/', 'test-results/', '*.scenario.json',
];

class PatternError extends Error {}

// A pattern -> a RegExp over paths relative to the folder, with "/" as the
// separator. "*" and "?" stay within a name, "**" crosses folders; a
// pattern without "/" matches a name at any depth, a trailing "/" matches a
// folder and everything in it.
function patternRegExp(pattern) {
  if (typeof pattern !== 'string' || pattern.trim() === '') throw new PatternError('an empty pattern');
  let p = pattern.trim().replace(/\\/g, '/');
  const folder = p.endsWith('/');
  if (folder) p = p.replace(/\/+$/, '');
  const anchored = p.includes('/');
  if (p.startsWith('/')) p = p.slice(1);
  let re = '';
  for (let i = 0; i < p.length; ++i) {
    const c = p[i];
    if (p.startsWith('**/', i)) {
      re += '(?:.*/)?';
      i += 2;
    } else if (p.startsWith('**', i)) {
      re += '.*';
      i += 1;
    } else if (c === '*') {
      re += '[^/]*';
    } else if (c === '?') {
      re += '[^/]';
    } else {
      re += c.replace(/[.+^${}()|[\]\\]/g, '\\$&');
    }
  }
  return new RegExp(`${anchored ? '^' : '(^|/)'}${re}${folder ? '/' : '($|/)'}`);
}

// -> test(relativePath): whether the path is not the app's.
function ignoreTest(extra = []) {
  const res = [...DEFAULT_IGNORED, ...extra].map((p) => {
    try {
      return patternRegExp(p);
    } catch (e) {
      throw new PatternError(`--ignore ${JSON.stringify(p)}: ${e.message}`);
    }
  });
  return (file) => {
    const rel = String(file).replace(/\\/g, '/');
    return res.some((re) => re.test(rel));
  };
}

// options.ignore: more patterns (above); options.settleMs: how long a burst
// must be quiet (default 120 ms). onChange(file) after each settled burst
// (file: the last one named, or null). -> the fs.FSWatcher (close()
// ends it); throws if the folder cannot be watched.
function watchFolder(dir, options, onChange) {
  if (typeof options === 'function') {
    onChange = options;
    options = {};
  }
  const ignored = ignoreTest(options.ignore || []);
  let timer = null;
  let last = null;
  const changed = (file) => {
    if (file && ignored(file)) return;
    last = file || null;
    clearTimeout(timer);
    timer = setTimeout(() => onChange(last), options.settleMs || SETTLE_MS);
  };
  let watcher;
  try {
    watcher = fs.watch(dir, {recursive: true}, (event, file) => changed(file));
  } catch (e) {
    if (e.code !== 'ERR_FEATURE_UNAVAILABLE_ON_PLATFORM') throw e;
    watcher = watchEachFolder(dir, ignored, changed);
  }
  const close = watcher.close.bind(watcher);
  watcher.close = () => {
    clearTimeout(timer);
    close();
  };
  return watcher;
}

// Where fs.watch cannot watch a tree (Linux before Node.js 20): one watcher
// per folder, the app's folders only; a folder made later is watched from
// the change that names it. -> an EventEmitter with close(), as fs.watch's.
function watchEachFolder(root, ignored, changed) {
  const EventEmitter = require('events');
  const path = require('path');
  const group = new EventEmitter();
  const watchers = new Map();  // relative folder -> fs.FSWatcher
  const add = (rel) => {
    if (watchers.has(rel) || (rel && ignored(rel + '/'))) return;
    const abs = path.join(root, rel);
    let w;
    try {
      w = fs.watch(abs, (event, name) => {
        const file = name ? (rel ? `${rel}/${name}` : String(name)) : null;
        if (file) {
          try {
            if (fs.statSync(path.join(root, file)).isDirectory()) add(file);
          } catch (e) {
            // gone again: only the change counts
          }
        }
        changed(file);
      });
    } catch (e) {
      if (rel === '') throw e;
      return;  // a folder that went away meanwhile
    }
    w.on('error', () => {
      w.close();
      watchers.delete(rel);
    });
    watchers.set(rel, w);
    let entries = [];
    try {
      entries = fs.readdirSync(abs, {withFileTypes: true});
    } catch (e) {
      return;
    }
    for (const entry of entries) {
      if (entry.isDirectory()) add(rel ? `${rel}/${entry.name}` : entry.name);
    }
  };
  add('');
  group.close = () => {
    for (const w of watchers.values()) w.close();
    watchers.clear();
  };
  return group;
}

module.exports = {
  watchFolder, ignoreTest, patternRegExp, PatternError, DEFAULT_IGNORED,
  watchEachFolderForTesting: watchEachFolder,
};
