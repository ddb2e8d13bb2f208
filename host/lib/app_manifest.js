'use strict';
// The application's manifest, read the same way by qor-run and
// qor-emulator: app.json, else manifest.json, in the application's folder.
//   {"privileges": ["http://tizen.org/privilege/...", ...], "start": "index.html"}
// Both members are optional; the start page defaults to index.html.

const fs = require('fs');
const path = require('path');

const MANIFEST_NAMES = ['app.json', 'manifest.json'];
const DEFAULT_START = 'index.html';

class ManifestError extends Error {}

// -> {file, privileges, start}; file is null when the folder has none.
function readManifest(appDir) {
  for (const name of MANIFEST_NAMES) {
    const file = path.join(appDir, name);
    if (!fs.existsSync(file)) continue;
    let manifest;
    try {
      manifest = JSON.parse(fs.readFileSync(file, 'utf8'));
    } catch (e) {
      throw new ManifestError(`${file}: ${e.message}`);
    }
    if (manifest === null || typeof manifest !== 'object' || Array.isArray(manifest)) {
      throw new ManifestError(`${file}: a JSON object is expected`);
    }
    const privileges = manifest.privileges === undefined ? [] : manifest.privileges;
    if (!Array.isArray(privileges) || !privileges.every((p) => typeof p === 'string')) {
      throw new ManifestError(`${file}: "privileges" must be an array of strings`);
    }
    const start = manifest.start === undefined ? DEFAULT_START : manifest.start;
    if (typeof start !== 'string' || start === '' || path.isAbsolute(start) ||
        path.normalize(start).split(path.sep)[0] === '..') {
      throw new ManifestError(`${file}: "start" must name a file inside the application's folder`);
    }
    return {file, privileges, start};
  }
  return {file: null, privileges: [], start: DEFAULT_START};
}

// The application's folder for a script or page given by itself: the
// nearest folder upwards with a manifest, else the file's own.
function appFolderOf(file) {
  const own = path.dirname(path.resolve(file));
  for (let dir = own; ; dir = path.dirname(dir)) {
    if (MANIFEST_NAMES.some((name) => fs.existsSync(path.join(dir, name)))) return dir;
    if (path.dirname(dir) === dir) return own;
  }
}

// The scripts a start page loads, in order: {file} for a local src, {code}
// for an inline script. Remote scripts cannot run off the television's
// network and are reported in `skipped`.
function scriptsOfPage(pageFile) {
  const html = fs.readFileSync(pageFile, 'utf8');
  const scripts = [];
  const skipped = [];
  const re = /<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi;
  let m;
  while ((m = re.exec(html)) !== null) {
    const attrs = m[1];
    const type = /\btype\s*=\s*["']?([^"'\s>]+)/i.exec(attrs);
    if (type && !/^(text|application)\/(javascript|ecmascript)$/i.test(type[1])) continue;
    const src = /\bsrc\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+))/i.exec(attrs);
    if (!src) {
      if (m[2].trim() !== '') scripts.push({code: m[2], name: `${path.basename(pageFile)} (inline)`});
      continue;
    }
    const url = src[1] !== undefined ? src[1] : src[2] !== undefined ? src[2] : src[3];
    if (/^[a-z][a-z0-9+.-]*:|^\/\//i.test(url)) {
      skipped.push(url);
      continue;
    }
    const file = path.resolve(path.dirname(pageFile), decodeURIComponent(url.split(/[?#]/)[0]));
    scripts.push({file});
  }
  return {scripts, skipped};
}

module.exports = {readManifest, scriptsOfPage, appFolderOf, ManifestError, MANIFEST_NAMES, DEFAULT_START};
