// Test helpers for the emulator: plain HTTP requests with full control of
// method, headers and body, and a reader of server-sent event streams.
'use strict';

const http = require('http');

function request(baseUrl, method, path, { body, headers } = {}) {
  return new Promise((resolve, reject) => {
    // The path is sent as written (no URL normalisation), so tests can send
    // what a hostile client would.
    const base = new URL(baseUrl);
    const options = { host: base.hostname, port: base.port, path, method, headers: Object.assign({}, headers) };
    const req = http.request(options, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const text = Buffer.concat(chunks).toString('utf8');
        let json;
        try {
          json = JSON.parse(text);
        } catch (e) {
          json = undefined;
        }
        resolve({ status: res.statusCode, headers: res.headers, text, json });
      });
    });
    req.on('error', reject);
    if (body !== undefined) req.write(typeof body === 'string' || Buffer.isBuffer(body) ? body : JSON.stringify(body));
    req.end();
  });
}

// Reads an event stream; next(match) resolves with the first event (past or
// future) that match() accepts and that no earlier next() took.
function openEvents(baseUrl, path) {
  return new Promise((resolve, reject) => {
    const events = [];
    const waiters = [];
    let buffer = '';
    const req = http.get(new URL(path, baseUrl), (res) => {
      if (res.statusCode !== 200) {
        reject(new Error(`event stream ${path} answered ${res.statusCode}`));
        res.resume();
        return;
      }
      res.setEncoding('utf8');
      res.on('data', (chunk) => {
        buffer += chunk;
        let end;
        while ((end = buffer.indexOf('\n\n')) >= 0) {
          const frame = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          const ev = { event: 'message', data: '' };
          const data = [];
          for (const line of frame.split('\n')) {
            if (line.startsWith('event: ')) ev.event = line.slice(7);
            else if (line.startsWith('data: ')) data.push(line.slice(6));
          }
          if (data.length === 0) continue;
          ev.data = data.join('\n');
          try {
            ev.json = JSON.parse(ev.data);
          } catch (e) {
            ev.json = undefined;
          }
          events.push(ev);
          pump();
        }
      });
      resolve({
        events,
        next(match, timeoutMs = 5000) {
          return new Promise((ok, fail) => {
            const waiter = { match, ok, timer: null };
            waiter.timer = setTimeout(() => {
              waiters.splice(waiters.indexOf(waiter), 1);
              fail(new Error(`no matching event on ${path} within ${timeoutMs} ms; seen: ` +
                JSON.stringify(events.map((e) => e.data)).slice(0, 2000)));
            }, timeoutMs);
            waiters.push(waiter);
            pump();
          });
        },
        close() {
          req.destroy();
        },
      });
    });
    req.on('error', (e) => {
      if (e.code !== 'ECONNRESET') reject(e);
    });

    function pump() {
      for (const w of [...waiters]) {
        const i = events.findIndex((e) => !e.taken && w.match(e));
        if (i >= 0) {
          events[i].taken = true;
          clearTimeout(w.timer);
          waiters.splice(waiters.indexOf(w), 1);
          w.ok(events[i]);
        }
      }
    }
  });
}

module.exports = { request, openEvents };
