// AVControl: exclusive AV sessions and audio/video mute on one pipeline.
function AVControl(pipeline) {
  this._createNative(pipeline);
}

_defineHandleClass(AVControl, {
  name: 'AVControl',
  create: 'AVControl_avControlCreate',
  destroy: 'AVControl_avControlDestroy',
  handle: 'avControlHandle',
  pipeline: true
});

AVControl.prototype._sessionCall = function(funcName, successCallback, errorCallback) {
  this._validCheck();
  var callArgs = new QORPluginCallerArgs(funcName, [{name: 'avControlHandle', type: types_.LONG}]);
  this._async_plugin_call(callArgs, this._avControlHandle, successCallback, errorCallback);
};

// `mode` is an EMuteMode name; its number travels as "mode", the name as
// "modeKey".
AVControl.prototype._muteCall = function(funcName, mode, onoff, successCallback, errorCallback) {
  this._validCheck();
  var callArgs = new QORPluginCallerArgs(funcName, [
    {name: 'avControlHandle', type: types_.LONG},
    {name: 'mode', type: types_.ENUM, values: _enumValues(EMuteMode)},
    {name: 'modeKey', type: types_.ENUM, values: Object.keys(EMuteMode)},
    {name: 'onoff', type: types_.BOOLEAN}
  ]);
  this._async_plugin_call(callArgs, this._avControlHandle, EMuteMode[mode], mode, onoff,
                          successCallback, errorCallback);
};

AVControl.prototype.startExclusiveAVSession = function(successCallback, errorCallback) {
  this._sessionCall('AVControl_StartExclusiveAVSession', successCallback, errorCallback);
};

AVControl.prototype.endExclusiveAVSession = function(successCallback, errorCallback) {
  this._sessionCall('AVControl_EndExclusiveAVSession', successCallback, errorCallback);
};

AVControl.prototype.muteVideo = function(mode, onoff, successCallback, errorCallback) {
  this._muteCall('AVControl_MuteVideo', mode, onoff, successCallback, errorCallback);
};

AVControl.prototype.muteAudio = function(mode, onoff, successCallback, errorCallback) {
  this._muteCall('AVControl_MuteAudio', mode, onoff, successCallback, errorCallback);
};
