'use strict';
// WebAPIException as the television's runtime gives it to pages.
//
// A script names the type of the exception by a constant of the constructor:
//
//   throw new WebAPIException(WebAPIException.TYPE_MISMATCH_ERR, 'Bad value');
//
// The constants are the types' names ('TypeMismatchError', ...), because two
// types share the legacy code 0 (UnknownError and ServiceNotAvailableError)
// and a number could not tell them apart. The instance carries .name, the
// numeric .code and .message, and is an Error (with a stack).
//
// Also accepted, as the runtime does: a legacy code number in place of the
// constant (the first type with that code), or an error object
// {name, message}, whose name picks the type and whose message is used when
// no message is given.

const TYPES = Object.freeze({
  UNKNOWN_ERR: {name: 'UnknownError', code: 0},
  NO_DATA_ALLOWED_ERR: {name: 'NoDataAllowedError', code: 6},
  NOT_FOUND_ERR: {name: 'NotFoundError', code: 8},
  NOT_SUPPORTED_ERR: {name: 'NotSupportedError', code: 9},
  INVALID_STATE_ERR: {name: 'InvalidStateError', code: 11},
  INVALID_ACCESS_ERR: {name: 'InvalidAccessError', code: 15},
  VALIDATION_ERR: {name: 'ValidationError', code: 16},
  TYPE_MISMATCH_ERR: {name: 'TypeMismatchError', code: 17},
  SECURITY_ERR: {name: 'SecurityError', code: 18},
  SERVICE_NOT_AVAILABLE_ERR: {name: 'ServiceNotAvailableError', code: 0},
});

const BY_NAME = new Map();
const BY_CODE = new Map();
for (const type of Object.values(TYPES)) {
  BY_NAME.set(type.name, type);
  if (!BY_CODE.has(type.code)) BY_CODE.set(type.code, type);
}

function typeOf(kind) {
  if (typeof kind === 'string' && BY_NAME.has(kind)) return BY_NAME.get(kind);
  if (typeof kind === 'number' && BY_CODE.has(kind)) return BY_CODE.get(kind);
  if (kind !== null && typeof kind === 'object' && typeof kind.name === 'string' &&
      BY_NAME.has(kind.name)) {
    return BY_NAME.get(kind.name);
  }
  return TYPES.UNKNOWN_ERR;
}

class WebAPIException extends Error {
  constructor(kind, message) {
    if (message === undefined && kind !== null && typeof kind === 'object' &&
        typeof kind.message === 'string') {
      message = kind.message;
    }
    super(message === undefined ? '' : String(message));
    const type = typeOf(kind);
    Object.defineProperty(this, 'name', {value: type.name, enumerable: true, writable: true,
                                         configurable: true});
    Object.defineProperty(this, 'code', {value: type.code, enumerable: true, writable: true,
                                         configurable: true});
  }
}

for (const [constant, type] of Object.entries(TYPES)) {
  Object.defineProperty(WebAPIException, constant, {value: type.name, enumerable: true});
}

module.exports = {WebAPIException, WEB_API_EXCEPTION_TYPES: TYPES};
