'use strict';
// The runtime's script utilities (xwalk.utils) as the host gives them to an
// extension's script: NativeManager carries commands to the native side and
// routes what it posts back; validator checks arguments strictly.
//
// Messages (the extension's own protocol):
//   sync:    {"cmd": name, "args": {...}}  ->  the reply object, parsed
//   async:   the same with a numeric args.callbackId; the native side answers
//            {} at once and later posts the reply plus "callbackId"
//   events:  posted objects with a "listenerId" go to addListener's function
//   replies: {"status":"success","result":v} or
//            {"status":"error","error":{"code","name","message"}}
//
// The `extension` object a NativeManager is built on (the host gives one to
// each page): sendSyncMessage(text) -> reply text, postMessage(text),
// setMessageListener(fn(text)), and optionally keepAlive(on), which the
// manager calls so that replies still due keep the event loop running, and
// reportUnhandledError(text), told when a failed asynchronous call finds no
// error callback to deliver to.
//
// validateArgsStrict(args, descriptors) -> {name: value, ...}
//   args:        the values in order (an array or an `arguments` object)
//   descriptors: one per value, {name, type, optional, nullable, values,
//                default}
//     type:      one of Types below
//     optional:  the value may be undefined (missing)
//     nullable:  the value may be null
//     values:    ENUM: the array of allowed values (compared with ===, NaN
//                never matches); ARRAY: the element type (a Types constant),
//                each element checked like a lone value that is neither
//                optional nor nullable; PLATFORM_OBJECT: a constructor or an
//                array of constructors the value must be an instance of
//     default:   used in the result when the value is undefined
// Nothing is converted. A value of the wrong type, an ENUM value outside its
// values, an ARRAY element of the wrong type, or a missing value that is not
// optional throws WebAPIException TypeMismatchError. Type tests use typeof
// and Array.isArray, so values made in another context pass like local ones.

const {WebAPIException} = require('./web_api_exception');

const Types = Object.freeze({
  ARRAY: 'ARRAY',
  BOOLEAN: 'BOOLEAN',
  BYTE: 'BYTE',
  DICTIONARY: 'DICTIONARY',
  DOUBLE: 'DOUBLE',
  ENUM: 'ENUM',
  FUNCTION: 'FUNCTION',
  LISTENER: 'LISTENER',
  LONG: 'LONG',
  LONG_LONG: 'LONG_LONG',
  OBJECT: 'OBJECT',
  OCTET: 'OCTET',
  PLATFORM_OBJECT: 'PLATFORM_OBJECT',
  SIMPLE_TYPE: 'SIMPLE_TYPE',
  STRING: 'STRING',
  UNSIGNED_LONG: 'UNSIGNED_LONG',
  UNSIGNED_LONG_LONG: 'UNSIGNED_LONG_LONG',
});

function isObject(value) {
  return value !== null && (typeof value === 'object' || typeof value === 'function');
}

function isInteger(value, min, max) {
  return typeof value === 'number' && Number.isInteger(value) && value >= min && value <= max;
}

// Whether `value` (neither undefined nor null here) has the descriptor's type.
function matches(value, type, values, name) {
  switch (type) {
    case Types.ARRAY:
      if (!Array.isArray(value)) return false;
      if (values === undefined) return true;
      for (let i = 0; i < value.length; ++i) {
        if (value[i] === undefined || value[i] === null) return false;
        if (!matches(value[i], values, undefined, name)) return false;
      }
      return true;
    case Types.BOOLEAN:
      return typeof value === 'boolean';
    case Types.BYTE:
      return isInteger(value, -128, 127);
    case Types.OCTET:
      return isInteger(value, 0, 255);
    case Types.DICTIONARY:
      return typeof value === 'object' && !Array.isArray(value);
    case Types.DOUBLE:
    case Types.LONG:
    case Types.LONG_LONG:
      return typeof value === 'number' && Number.isFinite(value);
    case Types.UNSIGNED_LONG:
    case Types.UNSIGNED_LONG_LONG:
      return typeof value === 'number' && Number.isFinite(value) && value >= 0;
    case Types.ENUM:
      if (!Array.isArray(values)) {
        throw new TypeError(`ENUM descriptor "${name}" needs an array of values`);
      }
      // Strict equality, as some(allowed === value) would test, without a
      // closure call per allowed value (tag lists run to 148 entries).
      return values.indexOf(value) !== -1;
    case Types.FUNCTION:
      return typeof value === 'function';
    case Types.LISTENER:
      // An object with a function for each name in `values`.
      if (!isObject(value)) return false;
      return (values || []).every((method) => typeof value[method] === 'function');
    case Types.OBJECT:
      return isObject(value);
    case Types.PLATFORM_OBJECT: {
      const classes = Array.isArray(values) ? values : [values];
      return isObject(value) &&
          classes.some((cls) => typeof cls === 'function' && value instanceof cls);
    }
    case Types.SIMPLE_TYPE:
      return typeof value === 'boolean' || typeof value === 'string' ||
          (typeof value === 'number' && Number.isFinite(value));
    case Types.STRING:
      return typeof value === 'string';
    default:
      throw new TypeError(`Unknown validator type ${String(type)} for "${name}"`);
  }
}

function describe(type, values) {
  if (type === Types.ARRAY && values !== undefined) return `ARRAY of ${values}`;
  if (type === Types.ENUM && Array.isArray(values)) {
    return `one of ${values.map((v) => JSON.stringify(v)).join(', ')}`;
  }
  return type;
}

function validateArgsStrict(args, descriptors) {
  const result = {};
  const count = descriptors.length;
  for (let i = 0; i < count; ++i) {
    const descriptor = descriptors[i];
    const name = descriptor.name;
    let value = i < args.length ? args[i] : undefined;
    if (value === undefined) {
      if (!descriptor.optional) {
        throw new WebAPIException(WebAPIException.TYPE_MISMATCH_ERR,
                                  `Argument "${name}" is missing`);
      }
      result[name] = descriptor.default;
      continue;
    }
    if (value === null) {
      if (!descriptor.nullable) {
        throw new WebAPIException(WebAPIException.TYPE_MISMATCH_ERR,
                                  `Argument "${name}" must not be null`);
      }
      result[name] = null;
      continue;
    }
    if (!matches(value, descriptor.type, descriptor.values, name)) {
      throw new WebAPIException(
          WebAPIException.TYPE_MISMATCH_ERR,
          `Argument "${name}" must be ${describe(descriptor.type, descriptor.values)}`);
    }
    result[name] = value;
  }
  return result;
}

const validator = Object.freeze({Types, validateArgsStrict});

function NativeManager(extension) {
  if (!isObject(extension) || typeof extension.sendSyncMessage !== 'function') {
    throw new TypeError('NativeManager needs the extension object');
  }
  this._extension = extension;
  this._nextCallbackId = 1;
  this._callbacks = new Map();  // callbackId -> {callback, cmd}, until it is called
  this._failureUnheard = null;  // {cmd, error} while a failed reply is delivered
  this._listeners = new Map();  // listenerId -> function(message)
  extension.setMessageListener((text) => this._onMessage(text));
}

NativeManager.prototype._parse = function(text, what) {
  if (typeof text !== 'string') {
    throw new WebAPIException(WebAPIException.UNKNOWN_ERR, `The native side gave no ${what}`);
  }
  try {
    return JSON.parse(text);
  } catch (e) {
    throw new WebAPIException(WebAPIException.UNKNOWN_ERR,
                              `The native side gave a malformed ${what}: ${e.message}`);
  }
};

NativeManager.prototype.callSync = function(cmd, args) {
  const message = JSON.stringify({cmd: cmd, args: args === undefined ? {} : args});
  return this._parse(this._extension.sendSyncMessage(message), 'reply');
};

// Sends `cmd` with a fresh "callbackId" in `args`; `callback` receives the
// posted reply with that id, once. Returns the immediate reply: {} when the
// call was queued. A call refused at once posts nothing, so its callback is
// forgotten right away.
NativeManager.prototype.call = function(cmd, args, callback) {
  const data = args === undefined || args === null ? {} : args;
  const callbackId = this._nextCallbackId++;
  data.callbackId = callbackId;
  if (typeof callback === 'function') {
    this._callbacks.set(callbackId, {callback, cmd});
    this._updateKeepAlive();
  }
  let reply;
  try {
    reply = this.callSync(cmd, data);
  } catch (e) {
    this._forget(callbackId);
    throw e;
  }
  if (this.isFailure(reply)) this._forget(callbackId);
  return reply;
};

NativeManager.prototype._forget = function(callbackId) {
  if (this._callbacks.delete(callbackId)) this._updateKeepAlive();
};

NativeManager.prototype._updateKeepAlive = function() {
  if (typeof this._extension.keepAlive === 'function') {
    this._extension.keepAlive(this._callbacks.size > 0);
  }
};

NativeManager.prototype._onMessage = function(text) {
  const message = this._parse(text, 'message');
  if (message === null || typeof message !== 'object') return;
  if (typeof message.callbackId === 'number' && this._callbacks.has(message.callbackId)) {
    const {callback, cmd} = this._callbacks.get(message.callbackId);
    this._forget(message.callbackId);
    this._failureUnheard = this.isFailure(message) ? {cmd, error: this.getErrorObject(message)} : null;
    try {
      callback(message);
    } finally {
      this._failureUnheard = null;
    }
    return;
  }
  if (typeof message.listenerId === 'string' && this._listeners.has(message.listenerId)) {
    this._listeners.get(message.listenerId)(message);
  }
  // Anything else has nobody waiting for it (a reply to a forgotten call).
};

NativeManager.prototype.addListener = function(name, listener) {
  if (typeof listener !== 'function') throw new TypeError('listener must be a function');
  this._listeners.set(String(name), listener);
};

NativeManager.prototype.removeListener = function(name, listener) {
  const key = String(name);
  if (listener === undefined || this._listeners.get(key) === listener) {
    this._listeners.delete(key);
  }
};

NativeManager.prototype.isSuccess = function(reply) {
  return !this.isFailure(reply);
};

NativeManager.prototype.isFailure = function(reply) {
  return isObject(reply) && reply.status === 'error';
};

// The reply's plain "error" object {code, name, message}: what an error
// callback receives.
NativeManager.prototype.getErrorObject = function(reply) {
  if (isObject(reply) && isObject(reply.error)) return reply.error;
  return {code: 0, name: 'UnknownError', message: 'The native side gave no error object'};
};

NativeManager.prototype.getResultObject = function(reply) {
  return isObject(reply) ? reply.result : undefined;
};

// While a failed reply is being delivered, a missing callback means the
// application never hears of the failure: the runtime is told, once.
NativeManager.prototype.callIfPossible = function(callback, ...args) {
  const failure = this._failureUnheard;
  this._failureUnheard = null;
  if (typeof callback === 'function') return callback(...args);
  if (failure && typeof this._extension.reportUnhandledError === 'function') {
    const error = failure.error;
    this._extension.reportUnhandledError(
        `${failure.cmd} failed (${error.code} ${error.name}: ${error.message}) ` +
        'and no error callback was given');
  }
  return undefined;
};

function createUtils() {
  return {NativeManager, validator};
}

module.exports = {NativeManager, validator, Types, validateArgsStrict, createUtils};
