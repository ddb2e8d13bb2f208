// SignalSubscriber: subscriptions to the TV daemon's signals. Each callback
// added gets a watch id from the page's signalListener table; the native side
// puts that id into every event of the registration.
function SignalSubscriber() {
  this._createNative();
}

// The watch ids of a disposed subscriber stay in the listener table.
_defineHandleClass(SignalSubscriber, {
  name: 'SignalSubscriber',
  create: 'SignalSubscriber_signalSubscriberCreate',
  destroy: 'SignalSubscriber_signalSubscriberDestroy',
  handle: 'subscriberHandle'
});

// Both signal commands send the subscriber, the signal by number and by name
// and the pipeline, then `moreArgs`/`moreValues`; returns the call result.
SignalSubscriber.prototype._signalCall = function(funcName, signal, nativePipeline, moreArgs,
                                                  moreValues) {
  var callArgs = new QORPluginCallerArgs(funcName, [
    {name: 'subscriberHandle', type: types_.LONG},
    {name: 'signal', type: types_.ENUM, values: _enumValues(ESignal)},
    {name: 'signalKey', type: types_.ENUM, values: Object.keys(ESignal)},
    {name: 'pipeline', type: types_.DICTIONARY}
  ].concat(moreArgs));
  var values = [callArgs, this._subscriberHandle, ESignal[signal], signal, nativePipeline];
  return this._sync_plugin_call.apply(this, values.concat(moreValues));
};

// `signal` is an ESignal name. The callback is in the table before the
// native call, as events may arrive before the call returns; a failed call
// leaves it there. Returns the call result, whose `result` is the watch id.
SignalSubscriber.prototype.addReceivedSignalCallback = function(signal, pipeline, onSignal) {
  this._validCheck();
  var nativePipeline = _toNativePipeline(pipeline);
  if (typeof onSignal !== 'function') {
    throw new WebAPIException(WebAPIException.TYPE_MISMATCH_ERR, 'onSignal must be a function!');
  }
  var watchId = signalListener.addListener(onSignal);
  var moreArgs = [{name: 'onSignal', type: types_.FUNCTION}, {name: 'watchId', type: types_.LONG}];
  return this._signalCall('SignalSubscriber_addReceivedSignalCallback', signal, nativePipeline,
                          moreArgs, [onSignal, watchId]);
};

// The native side removes every callback of the signal on the pipeline; the
// watch id only selects the page's callback.
SignalSubscriber.prototype.removeReceivedSignalCallback = function(signal, pipeline, watchId) {
  this._validCheck();
  var nativePipeline = _toNativePipeline(pipeline);
  if (!signalListener.removeListener(watchId)) {
    throw new WebAPIException(WebAPIException.NOT_FOUND_ERR,
                              'Can not find Listener by this id [' + watchId + ']');
  }
  console.log('[test_api.js] removeSignalListener id: ' + watchId);
  return this._signalCall('SignalSubscriber_removeReceivedSignalCallback', signal,
                          nativePipeline, [{name: 'watchId', type: types_.LONG}], [watchId]);
};
