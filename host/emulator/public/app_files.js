// The emulator page's service worker when a static file server serves it:
// the app folder the user picked is kept in a cache of this origin, and this
// worker answers the frame's requests under app/ from it (or fetches them
// from the URL of an app's folder), with the runtime script put in front of
// every HTML page's scripts, as qor-emulator's server does. The cache, not
// the worker's memory, holds the app: a browser stops idle workers.
'use strict';

const CACHE = 'qor-emulator-app';
const SETTINGS = '/__qor-app-settings__';

const TYPES = {
  html: 'text/html; charset=utf-8', htm: 'text/html; charset=utf-8', js: 'text/javascript; charset=utf-8',
  mjs: 'text/javascript; charset=utf-8', css: 'text/css; charset=utf-8', json: 'application/json; charset=utf-8',
  svg: 'image/svg+xml', png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif',
  webp: 'image/webp', ico: 'image/x-icon', woff: 'font/woff', woff2: 'font/woff2', map: 'application/json',
  txt: 'text/plain; charset=utf-8', wasm: 'application/wasm',
};

function typeOf(name) {
  const m = /\.([a-z0-9]+)$/i.exec(name);
  return (m && TYPES[m[1].toLowerCase()]) || 'application/octet-stream';
}

function appPrefix() {
  return new URL('app/', self.registration.scope);
}

function withRuntime(html) {
  const tag = `<script src="${self.registration.scope}emulator/page_runtime.js"></script>`;
  const head = /<head(\s[^>]*)?>/i.exec(html);
  if (head) return html.slice(0, head.index + head[0].length) + tag + html.slice(head.index + head[0].length);
  const first = html.search(/<script/i);
  return first >= 0 ? html.slice(0, first) + tag + html.slice(first) : tag + html;
}

function fileResponse(name, body) {
  return new Response(body, { headers: { 'Content-Type': typeOf(name), 'Cache-Control': 'no-store' } });
}

self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

// {files: [[path, ArrayBuffer], ...]} or {base: URL}: the app, replacing the
// one before.
self.addEventListener('message', (event) => {
  const data = event.data || {};
  if (data.type !== 'app') return;
  event.waitUntil((async () => {
    await caches.delete(CACHE);
    const cache = await caches.open(CACHE);
    await cache.put(SETTINGS, new Response(JSON.stringify({ base: data.base || null })));
    for (const [name, body] of data.files || []) {
      await cache.put(new URL(name, appPrefix()).href, fileResponse(name, body));
    }
    event.source.postMessage({ type: 'app-ready' });
  })());
});

async function answer(url, name) {
  const cache = await caches.open(CACHE);
  const settings = await cache.match(SETTINGS);
  const base = settings ? (await settings.json()).base : null;
  let response;
  if (base) {
    response = await fetch(new URL(name, base), { cache: 'no-store' });
  } else {
    response = await cache.match(new URL(name, appPrefix()).href);
    if (!response) {
      return new Response(`no such file in the app folder: ${name}`, { status: 404,
        headers: { 'Content-Type': 'text/plain; charset=utf-8' } });
    }
  }
  const type = response.headers.get('Content-Type') || typeOf(name);
  if (!response.ok || !type.startsWith('text/html')) return response;
  return new Response(withRuntime(await response.text()), { headers: { 'Content-Type': type, 'Cache-Control': 'no-store' } });
}

self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  const prefix = appPrefix().pathname;
  if (url.origin !== self.location.origin || !url.pathname.startsWith(prefix)) return;
  let name = decodeURIComponent(url.pathname.slice(prefix.length));
  if (name === '' || name.endsWith('/')) name += 'index.html';
  event.respondWith(answer(url, name));
});
