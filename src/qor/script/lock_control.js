// LockControl: temporary unmute and unlocks of the viewer-protection locks on
// one pipeline.
function LockControl(pipeline) {
  this._createNative(pipeline);
}

_defineHandleClass(LockControl, {
  name: 'LockControl',
  create: 'LockControl_lockControlCreate',
  destroy: 'LockControl_lockControlDestroy',
  handle: 'lockControlHandle',
  pipeline: true
});

// A command on the handle alone.
LockControl.prototype._handleCall = function(funcName, successCallback, errorCallback) {
  this._validCheck();
  var callArgs =
      new QORPluginCallerArgs(funcName, [{name: 'lockControlHandle', type: types_.LONG}]);
  this._async_plugin_call(callArgs, this._lockControlHandle, successCallback, errorCallback);
};

LockControl.prototype._statusCall = function(funcName, unlockStatus, successCallback,
                                             errorCallback) {
  this._validCheck();
  var callArgs = new QORPluginCallerArgs(funcName, [
    {name: 'lockControlHandle', type: types_.LONG},
    {name: 'unlockStatus', type: types_.BOOLEAN}
  ]);
  this._async_plugin_call(callArgs, this._lockControlHandle, unlockStatus, successCallback,
                          errorCallback);
};

LockControl.prototype.setTemporaryServiceChildUnlockStatus = function(unlockStatus,
                                                                      successCallback,
                                                                      errorCallback) {
  this._statusCall('LockControl_SetTemporaryServiceChildUnlockStatus', unlockStatus,
                   successCallback, errorCallback);
};

// The success callback receives the status number.
LockControl.prototype.getTemporaryServiceChildUnlockStatus = function(successCallback,
                                                                      errorCallback) {
  this._handleCall('LockControl_GetTemporaryServiceChildUnlockStatus', successCallback,
                   errorCallback);
};

LockControl.prototype.setTemporaryZEDariUnlockStatus = function(unlockStatus, successCallback,
                                                                errorCallback) {
  this._statusCall('LockControl_SetTemporaryZEDariUnlockStatus', unlockStatus, successCallback,
                   errorCallback);
};

LockControl.prototype.getTemporaryZEDariUnlockStatus = function(successCallback,
                                                                errorCallback) {
  this._handleCall('LockControl_GetTemporaryZEDariUnlockStatus', successCallback, errorCallback);
};

// `ratingLevel` is an ERatingSystemInfo name.
LockControl.prototype.setTemporaryRatingUnlockLevel = function(ratingLevel, successCallback,
                                                               errorCallback) {
  this._validCheck();
  var callArgs = new QORPluginCallerArgs('LockControl_SetTemporaryRatingUnlockLevel', [
    {name: 'lockControlHandle', type: types_.LONG},
    {name: 'ratingLevel', type: types_.ENUM, values: _enumValues(ERatingSystemInfo)},
    {name: 'ratingLevelKey', type: types_.ENUM, values: Object.keys(ERatingSystemInfo)}
  ]);
  this._async_plugin_call(callArgs, this._lockControlHandle, ERatingSystemInfo[ratingLevel],
                          ratingLevel, successCallback, errorCallback);
};

LockControl.prototype.temporaryServiceUnmute = function(successCallback, errorCallback) {
  this._handleCall('LockControl_TemporaryServiceUnmute', successCallback, errorCallback);
};
