'use strict';
// Source maps (version 3) for the scripts qor-run evaluates, so that an app
// compiled from TypeScript, or bundled, reads its errors in its own files and
// lines. Node's --enable-source-maps covers modules it loads itself, not code
// given to vm.Script, so the tool maps the stack texts it prints.

const fs = require('fs');
const path = require('path');

const BASE64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const DIGIT = new Map([...BASE64].map((c, i) => [c, i]));

class SourceMapError extends Error {}

// One segment's base64 VLQ text -> its signed integers.
function decodeVlq(text) {
  const values = [];
  let value = 0;
  let shift = 0;
  for (const c of text) {
    const digit = DIGIT.get(c);
    if (digit === undefined) throw new SourceMapError(`"${c}" is not a base64 digit`);
    value += (digit & 31) * 2 ** shift;
    if (digit & 32) {
      shift += 5;
      if (shift > 30) throw new SourceMapError('a number longer than 32 bits');
      continue;
    }
    values.push(value % 2 === 1 ? -(value - 1) / 2 : value / 2);
    value = 0;
    shift = 0;
  }
  if (shift !== 0) throw new SourceMapError('a number ends unfinished');
  return values;
}

// The "mappings" text -> per generated line (0-based) the segments
// [column, source, line, column, name?], all 0-based and absolute, in
// column order.
function decodeMappings(mappings) {
  const lines = [];
  let source = 0;
  let line = 0;
  let column = 0;
  let name = 0;
  for (const lineText of mappings.split(';')) {
    const segments = [];
    let generated = 0;
    for (const text of lineText.split(',')) {
      if (text === '') continue;
      const v = decodeVlq(text);
      if (v.length !== 1 && v.length !== 4 && v.length !== 5) {
        throw new SourceMapError(`a segment of ${v.length} numbers`);
      }
      generated += v[0];
      if (v.length === 1) continue;  // generated code of no source
      source += v[1];
      line += v[2];
      column += v[3];
      if (v.length === 5) name += v[4];
      segments.push(v.length === 5 ? [generated, source, line, column, name] : [generated, source, line, column]);
    }
    segments.sort((a, b) => a[0] - b[0]);
    lines.push(segments);
  }
  return lines;
}

class SourceMap {
  // map: the parsed JSON; dir: where relative sources are found.
  constructor(map, dir) {
    if (map === null || typeof map !== 'object' || map.version !== 3 || typeof map.mappings !== 'string' ||
        !Array.isArray(map.sources)) {
      throw new SourceMapError('not a version 3 source map');
    }
    const root = typeof map.sourceRoot === 'string' ? map.sourceRoot : '';
    this.sources = map.sources.map((s) => (/^[a-z]+:/i.test(s) ? s : path.resolve(dir, root, String(s))));
    this.names = Array.isArray(map.names) ? map.names : [];
    this._lines = decodeMappings(map.mappings);
  }

  // line, column: 1-based, as stack traces give them. -> {source, line,
  // column} (1-based), or null where the map says nothing.
  lookup(line, column) {
    const segments = this._lines[line - 1];
    if (!segments || segments.length === 0) return null;
    let low = 0;
    let high = segments.length - 1;
    let found = -1;
    while (low <= high) {
      const mid = (low + high) >> 1;
      if (segments[mid][0] <= column - 1) {
        found = mid;
        low = mid + 1;
      } else {
        high = mid - 1;
      }
    }
    // A column before the first segment belongs to the line's first mapping.
    const s = segments[found < 0 ? 0 : found];
    if (s[1] >= this.sources.length) return null;
    return {source: this.sources[s[1]], line: s[2] + 1, column: s[3] + 1};
  }
}

// The map a script names with its last `//# sourceMappingURL=` comment
// (a file beside it or a data: URL), or null when it names none. Throws
// SourceMapError when the map named cannot be read.
function sourceMapOf(file, code) {
  const matches = [...code.matchAll(/^\/\/[#@] sourceMappingURL=(\S+)\s*$/gm)];
  if (matches.length === 0) return null;
  const url = matches[matches.length - 1][1];
  let dir = path.dirname(file);
  let text;
  const data = /^data:application\/json(?:;charset=[^;,]+)?(;base64)?,(.*)$/i.exec(url);
  if (data) {
    try {
      text = data[1] ? Buffer.from(data[2], 'base64').toString('utf8') : decodeURIComponent(data[2]);
    } catch (e) {
      throw new SourceMapError(`a data: URL that does not decode (${e.message})`);
    }
  } else if (/^[a-z]+:/i.test(url) && !url.startsWith('file:')) {
    throw new SourceMapError(`${url}: only files and data: URLs are read`);
  } else {
    let mapFile;
    try {
      mapFile = url.startsWith('file:') ? new URL(url).pathname : path.resolve(dir, decodeURIComponent(url));
    } catch (e) {
      throw new SourceMapError(`${url}: not a file name (${e.message})`);
    }
    dir = path.dirname(mapFile);
    try {
      text = fs.readFileSync(mapFile, 'utf8');
    } catch (e) {
      throw new SourceMapError(`${path.relative(process.cwd(), mapFile)}: ${e.code === 'ENOENT' ? 'no such file' : e.message}`);
    }
  }
  let map;
  try {
    map = JSON.parse(text);
  } catch (e) {
    throw new SourceMapError(`not JSON (${e.message})`);
  }
  return new SourceMap(map, dir);
}

// Rewrites the "file:line:column" places of a stack text whose file has a
// map (maps: Map of file -> SourceMap); places the maps do not cover stay.
function mapStack(text, maps) {
  if (maps.size === 0 || typeof text !== 'string') return text;
  // Node puts the compiled line above an uncaught error's stack ("file:3",
  // the code, a caret): of a mapped file it shows what the app did not
  // write, so it goes; the frames below name the source.
  const header = /^([^\s()]+):(\d+)\n.*\n[ \t]*\^+[ \t]*\n\n/.exec(text);
  if (header && maps.has(header[1])) text = text.slice(header[0].length);
  return text.replace(/([^\s()]+):(\d+):(\d+)/g, (whole, file, line, column) => {
    const map = maps.get(file);
    if (!map) return whole;
    const place = map.lookup(Number(line), Number(column));
    if (!place) return whole;
    const source = place.source.startsWith(process.cwd() + path.sep) ?
        path.relative(process.cwd(), place.source) : place.source;
    return `${source}:${place.line}:${place.column}`;
  });
}

module.exports = {SourceMap, SourceMapError, decodeVlq, decodeMappings, sourceMapOf, mapStack};
