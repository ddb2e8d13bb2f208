// The emulator's refusals: an HTTP status and a message that says what is
// wrong. Shared by the server and the controller that runs in the browser,
// where the status goes back over the relay or to the panel.
'use strict';

class HttpError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

function parseJsonBody(text, what) {
  if (text.trim() === '') throw new HttpError(400, `${what}: the body is empty, a JSON object is expected`);
  let value;
  try {
    value = JSON.parse(text);
  } catch (e) {
    throw new HttpError(400, `${what}: the body is not JSON (${e.message})`);
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw new HttpError(400, `${what}: the body must be a JSON object`);
  }
  return value;
}

module.exports = { HttpError, parseJsonBody };
