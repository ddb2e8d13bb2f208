// VideoControl: the window the video of one pipeline is shown in.
function VideoControl(pipeline) {
  this._createNative(pipeline);
}

_defineHandleClass(VideoControl, {
  name: 'VideoControl',
  create: 'VideoControl_videoControlCreate',
  destroy: 'VideoControl_videoControlDestroy',
  handle: 'videoControlHandle',
  pipeline: true
});

VideoControl.prototype.getWindowId = function(successCallback, errorCallback) {
  this._validCheck();
  var callArgs = new QORPluginCallerArgs('VideoControl_getWindowId',
                                         [{name: 'videoControlHandle', type: types_.LONG}]);
  this._async_plugin_call(callArgs, this._videoControlHandle, successCallback, errorCallback);
};

// The native side keeps the low 32 bits: -1 is the id with every bit set.
VideoControl.prototype.setWindowId = function(windowId, successCallback, errorCallback) {
  this._validCheck();
  var callArgs = new QORPluginCallerArgs('VideoControl_setWindowId', [
    {name: 'videoControlHandle', type: types_.LONG},
    {name: 'windowId', type: types_.LONG}
  ]);
  this._async_plugin_call(callArgs, this._videoControlHandle, windowId, successCallback,
                          errorCallback);
};

VideoControl.prototype.setDefaultSize = function(successCallback, errorCallback) {
  this._validCheck();
  var callArgs = new QORPluginCallerArgs('VideoControl_setDefaultSize',
                                         [{name: 'videoControlHandle', type: types_.LONG}]);
  this._async_plugin_call(callArgs, this._videoControlHandle, successCallback, errorCallback);
};
