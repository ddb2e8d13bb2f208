// The pipeline as the native side reads it: the profile type by its number
// (the page names it), the screen id as given. Shared by every class that
// takes a pipeline.
function _toNativePipeline(pipeline) {
  if (pipeline === undefined || pipeline === null) {
    throw new WebAPIException(WebAPIException.TYPE_MISMATCH_ERR, 'Invalid pipeline arg passed!');
  }
  return {profileType: EProfileType[pipeline.profileType], screenId: pipeline.screenId};
}

// The numbers of an enumeration table, for ENUM validation.
function _enumValues(table) {
  return Object.keys(table).map(function(name) {
    return table[name];
  });
}

// SourceControl: the state of the input source on one pipeline.
function SourceControl(pipeline) {
  QORDisposable.call(this);
  var nativePipeline = _toNativePipeline(pipeline);
  var callArgs = new QORPluginCallerArgs();
  callArgs.funcName = 'SourceControl_sourceControlCreate';
  callArgs.args = [{name: 'pipeline', type: types_.DICTIONARY}];
  this._sourceControlHandle = this._create(callArgs, nativePipeline);
}

SourceControl.prototype = Object.create(QORDisposable.prototype);
SourceControl.prototype.constructor = SourceControl;

SourceControl.prototype.dispose = function() {
  var callArgs = new QORPluginCallerArgs();
  callArgs.funcName = 'SourceControl_sourceControlDestroy';
  callArgs.args = [{name: 'sourceControlHandle', type: types_.LONG}];
  QORDisposable.prototype.dispose.call(this, callArgs, this._sourceControlHandle);
  this._sourceControlHandle = undefined;
};

// The success callback receives the state's number (an ESourceState value).
SourceControl.prototype.getSourceState = function(successCallback, errorCallback) {
  this._validCheck();
  var callArgs = new QORPluginCallerArgs();
  callArgs.funcName = 'SourceControl_getSourceState';
  callArgs.args = [{name: 'sourceControlHandle', type: types_.LONG}];
  this._async_plugin_call(callArgs, this._sourceControlHandle, successCallback, errorCallback);
};
