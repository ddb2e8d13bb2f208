// VideoControl: the window the video of one pipeline is shown in.
function VideoControl(pipeline) {
  QORDisposable.call(this);
  var nativePipeline = _toNativePipeline(pipeline);
  var callArgs = new QORPluginCallerArgs();
  callArgs.funcName = 'VideoControl_videoControlCreate';
  callArgs.args = [{name: 'pipeline', type: types_.DICTIONARY}];
  this._videoControlHandle = this._create(callArgs, nativePipeline);
}

VideoControl.prototype = Object.create(QORDisposable.prototype);
VideoControl.prototype.constructor = VideoControl;

VideoControl.prototype.dispose = function() {
  var callArgs = new QORPluginCallerArgs();
  callArgs.funcName = 'VideoControl_videoControlDestroy';
  callArgs.args = [{name: 'videoControlHandle', type: types_.LONG}];
  QORDisposable.prototype.dispose.call(this, callArgs, this._videoControlHandle);
  this._videoControlHandle = undefined;
};

VideoControl.prototype.getWindowId = function(successCallback, errorCallback) {
  this._validCheck();
  var callArgs = new QORPluginCallerArgs();
  callArgs.funcName = 'VideoControl_getWindowId';
  callArgs.args = [{name: 'videoControlHandle', type: types_.LONG}];
  this._async_plugin_call(callArgs, this._videoControlHandle, successCallback, errorCallback);
};

// The native side keeps the low 32 bits: -1 is the id with every bit set.
VideoControl.prototype.setWindowId = function(windowId, successCallback, errorCallback) {
  this._validCheck();
  var callArgs = new QORPluginCallerArgs();
  callArgs.funcName = 'VideoControl_setWindowId';
  callArgs.args = [
    {name: 'videoControlHandle', type: types_.LONG},
    {name: 'windowId', type: types_.LONG}
  ];
  this._async_plugin_call(callArgs, this._videoControlHandle, windowId, successCallback,
                          errorCallback);
};

VideoControl.prototype.setDefaultSize = function(successCallback, errorCallback) {
  this._validCheck();
  var callArgs = new QORPluginCallerArgs();
  callArgs.funcName = 'VideoControl_setDefaultSize';
  callArgs.args = [{name: 'videoControlHandle', type: types_.LONG}];
  this._async_plugin_call(callArgs, this._videoControlHandle, successCallback, errorCallback);
};
