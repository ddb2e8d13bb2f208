// The call protocol every class uses: a method describes its command in a
// QORPluginCallerArgs, the caller validates the values against it, sends the
// command and turns a failed reply into the matching WebAPIException.

// One command call: the validator descriptors of its arguments in call order,
// the command name and the conversion applied to a successful result. A
// method names the command and its descriptors as it makes one.
function QORPluginCallerArgs(funcName, args) {
  this.args = args || [];
  this.funcName = funcName || '';
  this.resultCallback = function(result) {
    return result;
  };
  // A call made once and used again keeps the list of its sync descriptors
  // here (see _callDescriptors), so each use allocates none.
  this.descriptors = null;
}

// Outcome of a sync call. Errors that are not thrown (no data, a failed TV
// service call) reach the application here with ok false.
function QORCallResult() {
  this.ok = true;
  this.error = undefined;
  this.result = undefined;
}

function QORPluginCaller() {}

QORPluginCaller.prototype._validate_result = function(result) {
  if (!(result instanceof QORCallResult)) {
    throw new WebAPIException(WebAPIException.VALIDATION_ERR, 'Invalid arg! This is plugin issue!');
  }
  if (result.ok) {
    return;
  }
  var code = result.error ? result.error.code : undefined;
  var message = result.error ? result.error.message : undefined;
  switch (code) {
    case EQORErrorCodes.QOR_ERROR_API_FAILED:
    case EQORErrorCodes.QOR_ERROR_NO_DATA:
      // Not exceptional: the caller inspects ok and error.
      return;
    case EQORErrorCodes.QOR_ERROR_NOT_PERMITTED:
      throw new WebAPIException(WebAPIException.SECURITY_ERR, message);
    case EQORErrorCodes.QOR_ERROR_NOT_SUPPORTED:
      throw new WebAPIException(WebAPIException.NOT_SUPPORTED_ERR, message);
    case EQORErrorCodes.QOR_ERROR_OUT_OF_MEMORY:
      throw new WebAPIException(WebAPIException.INVALID_STATE_ERR, message);
    case EQORErrorCodes.QOR_ERROR_IPC_FAILED:
      throw new WebAPIException(WebAPIException.SERVICE_NOT_AVAILABLE_ERR, message);
    case EQORErrorCodes.QOR_ERROR_INVALID_PARAMETER:
      throw new WebAPIException(WebAPIException.TYPE_MISMATCH_ERR, message);
    default:
      throw new WebAPIException(WebAPIException.UNKNOWN_ERR,
                                'Unknown error code! This is plugin issue!');
  }
};

// The descriptors of every value of a call: the callArgs themselves, the
// call's arguments, then `extra`.
function _callDescriptors(callArgs, extra) {
  return [{name: 'callArgs', type: types_.DICTIONARY}].concat(callArgs.args, extra);
}

// Validates `values` (the arguments after callArgs, then `extra` descriptors)
// and builds the command's argument object from the callArgs descriptors.
// Values are bound to descriptors by position, so a method that passes too few
// values fails validation before anything is sent.
QORPluginCaller.prototype._build_call_data = function(callArgs, values, extra) {
  if (!(callArgs instanceof QORPluginCallerArgs)) {
    throw new WebAPIException(WebAPIException.VALIDATION_ERR, 'Invalid arg! This is plugin issue!');
  }
  var descriptors = callArgs.descriptors !== null && extra.length === 0 ?
      callArgs.descriptors :
      _callDescriptors(callArgs, extra);
  var validated = validator_.validateArgsStrict(values, descriptors);
  var data = {};
  for (var i = 0; i < callArgs.args.length; ++i) {
    var name = callArgs.args[i].name;
    if (name !== 'callArgs') {
      data[name] = validated[name];
    }
  }
  return {data: data, validated: validated};
};

// (callArgs, values...) -> QORCallResult
QORPluginCaller.prototype._sync_plugin_call = function(callArgs) {
  var call = this._build_call_data(callArgs, arguments, []);
  var reply = native_.callSync(callArgs.funcName, call.data);
  var result = new QORCallResult();
  if (native_.isFailure(reply)) {
    result.ok = false;
    result.error = native_.getErrorObject(reply);
    this._validate_result(result);
  } else {
    result.result = callArgs.resultCallback(native_.getResultObject(reply));
  }
  return result;
};

// (callArgs, values..., successCallback, errorCallback). The reply arrives
// later on the event loop; failures of the immediate answer (privilege,
// device, arguments) throw here, except the codes a caller is to inspect
// rather than catch, which reach the error callback as a queued call's
// failure would.
QORPluginCaller.prototype._async_plugin_call = function(callArgs) {
  var call = this._build_call_data(callArgs, arguments, [
    {name: 'successCallback', type: types_.FUNCTION, optional: true, nullable: true},
    {name: 'errorCallback', type: types_.FUNCTION, optional: true, nullable: true},
  ]);
  var successCallback = call.validated.successCallback;
  var errorCallback = call.validated.errorCallback;
  var callback = function(message) {
    if (native_.isFailure(message)) {
      native_.callIfPossible(errorCallback, native_.getErrorObject(message));
    } else {
      native_.callIfPossible(successCallback,
                             callArgs.resultCallback(native_.getResultObject(message)));
    }
  };
  var reply = native_.call(callArgs.funcName, call.data, callback);
  if (native_.isFailure(reply)) {
    var result = new QORCallResult();
    result.ok = false;
    result.error = native_.getErrorObject(reply);
    this._validate_result(result);
    // Not thrown, and no answer will be posted for a call refused at once:
    // the error callback hears of it, after this call returned, as it does
    // of every other failure of an async call.
    Promise.resolve().then(function() {
      native_.callIfPossible(errorCallback, result.error);
    });
  }
};

// Base of every class that owns a native handle: invalid until _create
// succeeds, valid until dispose succeeds.
function QORDisposable() {
  QORPluginCaller.call(this);
  this._valid = false;
}

QORDisposable.prototype = Object.create(QORPluginCaller.prototype);
QORDisposable.prototype.constructor = QORDisposable;

// Called like _sync_plugin_call; returns the new handle.
QORDisposable.prototype._create = function() {
  var result = this._sync_plugin_call.apply(this, arguments);
  if (result.ok) {
    this._valid = true;
    return result.result;
  }
  this._validate_result(result);
  throw new WebAPIException(WebAPIException.UNKNOWN_ERR, 'Unknown error occurred!');
};

// Called like _sync_plugin_call with the destroy command. A failed destroy
// leaves the object valid; a retry can succeed for every module but the
// signal subscriber, whose handle leaves the native registry whatever the
// client library answers, so its retry is answered -22.
QORDisposable.prototype.dispose = function() {
  this._validCheck();
  var result = this._sync_plugin_call.apply(this, arguments);
  if (result.ok) {
    this._valid = false;
    return;
  }
  this._validate_result(result);
  throw new WebAPIException(WebAPIException.UNKNOWN_ERR, 'Unknown error occurred!');
};

QORDisposable.prototype._validCheck = function() {
  if (!this._valid) {
    throw new WebAPIException(WebAPIException.INVALID_ACCESS_ERR, 'Call on disposed object!');
  }
};
