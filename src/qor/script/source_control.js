// SourceControl: the state of the input source on one pipeline.
function SourceControl(pipeline) {
  this._createNative(pipeline);
}

_defineHandleClass(SourceControl, {
  name: 'SourceControl',
  create: 'SourceControl_sourceControlCreate',
  destroy: 'SourceControl_sourceControlDestroy',
  handle: 'sourceControlHandle',
  pipeline: true
});

// The success callback receives the state's number (an ESourceState value).
SourceControl.prototype.getSourceState = function(successCallback, errorCallback) {
  this._validCheck();
  var callArgs = new QORPluginCallerArgs('SourceControl_getSourceState',
                                         [{name: 'sourceControlHandle', type: types_.LONG}]);
  this._async_plugin_call(callArgs, this._sourceControlHandle, successCallback, errorCallback);
};
