'use strict';
// Watching an application's folder for changes, the same way for qor-run
// --watch and the emulator's reload: editors save in bursts (temporary
// file, rename, touch), so one call follows a burst once it settles; hidden,
// back-up and dependency files are not the app's.

const fs = require('fs');

const SETTLE_MS = 120;
const IGNORED = /(^|[\\/])(\.|#|node_modules([\\/]|$))|~$/;

// onChange(file) after each settled burst (file: the last one named, or
// null). -> the fs.FSWatcher (close() ends it); throws if the folder cannot
// be watched.
function watchFolder(dir, onChange) {
  let timer = null;
  let last = null;
  const watcher = fs.watch(dir, {recursive: true}, (event, file) => {
    if (file && IGNORED.test(file)) return;
    last = file || null;
    clearTimeout(timer);
    timer = setTimeout(() => onChange(last), SETTLE_MS);
  });
  const close = watcher.close.bind(watcher);
  watcher.close = () => {
    clearTimeout(timer);
    close();
  };
  return watcher;
}

module.exports = {watchFolder};
