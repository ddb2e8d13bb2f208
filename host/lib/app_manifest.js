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

// The classic scripts of a page's HTML, in order, outside comments:
// {attrs, src} for a script loaded from a URL, {attrs, code} for an inline one.
function scriptTags(html) {
  const tags = [];
  const re = /<!--[\s\S]*?-->|<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi;
  let m;
  while ((m = re.exec(html)) !== null) {
    if (m[1] === undefined) continue; // a comment
    const attrs = m[1];
    const type = /\btype\s*=\s*["']?([^"'\s>]+)/i.exec(attrs);
    if (type && !/^(text|application)\/(javascript|ecmascript)$/i.test(type[1])) continue;
    const src = /\bsrc\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+))/i.exec(attrs);
    if (src) tags.push({attrs, src: src[1] !== undefined ? src[1] : src[2] !== undefined ? src[2] : src[3]});
    else tags.push({attrs, code: m[2]});
  }
  return tags;
}

// A script URL of another site (or of no site), not of the app's folder.
function isRemote(url) {
  return /^[a-z][a-z0-9+.-]*:|^\/\//i.test(url);
}

// The scripts a start page loads, in order: {file} for a local src, {code}
// for an inline script. Remote scripts cannot run off the television's
// network and are reported in `skipped`.
function scriptsOfPage(pageFile) {
  const scripts = [];
  const skipped = [];
  for (const tag of scriptTags(fs.readFileSync(pageFile, 'utf8'))) {
    if (tag.src === undefined) {
      if (tag.code.trim() !== '') scripts.push({code: tag.code, name: `${path.basename(pageFile)} (inline)`});
    } else if (isRemote(tag.src)) {
      skipped.push(tag.src);
    } else {
      scripts.push({file: path.resolve(path.dirname(pageFile), decodeURIComponent(tag.src.split(/[?#]/)[0]))});
    }
  }
  return {scripts, skipped};
}

module.exports = {readManifest, scriptsOfPage, scriptTags, isRemote, appFolderOf, ManifestError, MANIFEST_NAMES, DEFAULT_START};
