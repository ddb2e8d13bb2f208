// ServiceNavigation: the TV mode, service lists, the current, next, previous
// and optimum service, and tuning on one pipeline. Everything but create and
// dispose answers later, through the success or error callback.

// A TV mode as the native side reads it: both members by their numbers (the
// page names them). An unknown name leaves its member out, which the native
// side rejects.
function _toNativeTvMode(tvMode) {
  if (tvMode === undefined || tvMode === null) {
    throw new WebAPIException(WebAPIException.TYPE_MISMATCH_ERR, 'Invalid tvMode arg passed!');
  }
  return {
    antennaMode: _enumNumber(EAntennaMode, tvMode.antennaMode),
    serviceMode: _enumNumber(EServiceMode, tvMode.serviceMode)
  };
}

function ServiceNavigation(pipeline) {
  this._createNative(pipeline);
}

_defineHandleClass(ServiceNavigation, {
  name: 'ServiceNavigation',
  create: 'ServiceNavigation_serviceNavigationCreate',
  destroy: 'ServiceNavigation_serviceNavigationDestroy',
  handle: 'serviceNavigationHandle',
  pipeline: true
});

// The calls that write the service the criteria pick into `serviceData`:
// after the navigation and criteria handles come `moreArgs`/`moreValues` (the
// TV mode and, for next/previous, the reference service), then the service
// data. The arguments are checked before the object's own validity.
ServiceNavigation.prototype._criteriaCall = function(funcName, criteriaHelper, moreArgs,
                                                     moreValues, serviceData, successCallback,
                                                     errorCallback) {
  this._validCheck();
  var callArgs = new QORPluginCallerArgs(funcName, [
    {name: 'serviceNavigationHandle', type: types_.LONG},
    {name: 'criteriaHelperHandle', type: types_.LONG}
  ].concat(moreArgs, [{name: 'serviceDataHandle', type: types_.LONG}]));
  var values = [callArgs, this._serviceNavigationHandle, criteriaHelper._criteriaHelperHandle]
                   .concat(moreValues, [serviceData._serviceDataHandle, successCallback,
                                        errorCallback]);
  this._async_plugin_call.apply(this, values);
};

// The info calls: the TV mode, then `moreArgs`/`moreValues`.
ServiceNavigation.prototype._infoCall = function(funcName, criteriaHelper, tvMode, moreArgs,
                                                 moreValues, serviceData, successCallback,
                                                 errorCallback) {
  _checkCriteriaHelperArg(criteriaHelper);
  _checkServiceDataArg(serviceData);
  var nativeTvMode = _toNativeTvMode(tvMode);
  this._criteriaCall(funcName, criteriaHelper,
                     [{name: 'tvMode', type: types_.DICTIONARY}].concat(moreArgs),
                     [nativeTvMode].concat(moreValues), serviceData, successCallback,
                     errorCallback);
};

// getCurrentServiceInfo, getCurrentLumoServiceInfo, getOptimumService.
ServiceNavigation.prototype._serviceInfoCall = function(funcName, criteriaHelper, tvMode,
                                                        serviceData, successCallback,
                                                        errorCallback) {
  this._infoCall(funcName, criteriaHelper, tvMode, [], [], serviceData, successCallback,
                 errorCallback);
};

// getNextServiceInfo, getPreviousServiceInfo: the neighbour of the reference
// service (a decimal service id).
ServiceNavigation.prototype._neighbourInfoCall = function(funcName, criteriaHelper, tvMode,
                                                          referenceServiceId, serviceData,
                                                          successCallback, errorCallback) {
  this._infoCall(funcName, criteriaHelper, tvMode,
                 [{name: 'referenceServiceId', type: types_.STRING}], [referenceServiceId],
                 serviceData, successCallback, errorCallback);
};

// setNextService, setPreviousService: tunes and writes the new service into
// `serviceData`.
ServiceNavigation.prototype._stepCall = function(funcName, criteriaHelper, serviceData,
                                                 successCallback, errorCallback) {
  _checkCriteriaHelperArg(criteriaHelper);
  _checkServiceDataArg(serviceData);
  this._criteriaCall(funcName, criteriaHelper, [], [], serviceData, successCallback,
                     errorCallback);
};

// The TV mode travels before the service data here, unlike the info calls.
ServiceNavigation.prototype.getOptimumService = function(criteriaHelper, tvMode, serviceData,
                                                         successCallback, errorCallback) {
  this._serviceInfoCall('ServiceNavigation_getOptimumService', criteriaHelper, tvMode,
                        serviceData, successCallback, errorCallback);
};

ServiceNavigation.prototype.getCurrentServiceInfo = function(criteriaHelper, tvMode, serviceData,
                                                             successCallback, errorCallback) {
  this._serviceInfoCall('ServiceNavigation_getCurrentServiceInfo', criteriaHelper, tvMode,
                        serviceData, successCallback, errorCallback);
};

ServiceNavigation.prototype.getCurrentLumoServiceInfo = function(criteriaHelper, tvMode,
                                                                 serviceData, successCallback,
                                                                 errorCallback) {
  this._serviceInfoCall('ServiceNavigation_getCurrentLumoServiceInfo', criteriaHelper, tvMode,
                        serviceData, successCallback, errorCallback);
};

ServiceNavigation.prototype.getNextServiceInfo = function(criteriaHelper, tvMode,
                                                          referenceServiceId, serviceData,
                                                          successCallback, errorCallback) {
  this._neighbourInfoCall('ServiceNavigation_getNextServiceInfo', criteriaHelper, tvMode,
                          referenceServiceId, serviceData, successCallback, errorCallback);
};

ServiceNavigation.prototype.getPreviousServiceInfo = function(criteriaHelper, tvMode,
                                                              referenceServiceId, serviceData,
                                                              successCallback, errorCallback) {
  this._neighbourInfoCall('ServiceNavigation_getPreviousServiceInfo', criteriaHelper, tvMode,
                          referenceServiceId, serviceData, successCallback, errorCallback);
};

// `serviceId` is decimal text (64 bits); `changeDirection` an
// EServiceChangeDirection name, sent as its number and as "changeDirectionKey".
ServiceNavigation.prototype.setService = function(serviceId, changeDirection, cacheOnly, appId,
                                                  successCallback, errorCallback) {
  this._validCheck();
  var callArgs = new QORPluginCallerArgs('ServiceNavigation_setService', [
    {name: 'serviceNavigationHandle', type: types_.LONG},
    {name: 'serviceId', type: types_.STRING},
    {name: 'changeDirection', type: types_.ENUM, values: _enumValues(EServiceChangeDirection)},
    {name: 'changeDirectionKey', type: types_.ENUM, values: Object.keys(EServiceChangeDirection)},
    {name: 'cacheOnly', type: types_.BOOLEAN},
    {name: 'appId', type: types_.STRING}
  ]);
  this._async_plugin_call(callArgs, this._serviceNavigationHandle, serviceId,
                          _enumNumber(EServiceChangeDirection, changeDirection), changeDirection,
                          cacheOnly, appId, successCallback, errorCallback);
};

ServiceNavigation.prototype.setNextService = function(criteriaHelper, serviceData,
                                                      successCallback, errorCallback) {
  this._stepCall('ServiceNavigation_setNextService', criteriaHelper, serviceData,
                 successCallback, errorCallback);
};

ServiceNavigation.prototype.setPreviousService = function(criteriaHelper, serviceData,
                                                          successCallback, errorCallback) {
  this._stepCall('ServiceNavigation_setPreviousService', criteriaHelper, serviceData,
                 successCallback, errorCallback);
};

// The success callback receives one new ServiceData per listed service; each
// owns its native object from then on and is released by its dispose().
ServiceNavigation.prototype.getServiceList = function(criteriaHelper, tvMode, serviceListType,
                                                      includeDefaultCurrent, successCallback,
                                                      errorCallback) {
  _checkCriteriaHelperArg(criteriaHelper);
  var nativeTvMode = _toNativeTvMode(tvMode);
  this._validCheck();
  var callArgs = new QORPluginCallerArgs('ServiceNavigation_getServiceList', [
    {name: 'serviceNavigationHandle', type: types_.LONG},
    {name: 'criteriaHelperHandle', type: types_.LONG},
    {name: 'tvMode', type: types_.DICTIONARY},
    {name: 'serviceListType', type: types_.ENUM, values: _enumValues(EServiceListType)},
    {name: 'serviceListKey', type: types_.ENUM, values: Object.keys(EServiceListType)},
    {name: 'includeDefaultCurrent', type: types_.BOOLEAN}
  ]);
  callArgs.resultCallback = function(handles) {
    return handles.map(function(handle) {
      return new ServiceData(handle);
    });
  };
  this._async_plugin_call(callArgs, this._serviceNavigationHandle,
                          criteriaHelper._criteriaHelperHandle, nativeTvMode,
                          _enumNumber(EServiceListType, serviceListType), serviceListType,
                          includeDefaultCurrent, successCallback, errorCallback);
};

// The success callback receives {antennaMode, serviceMode}, both by name.
ServiceNavigation.prototype.getTvMode = function(successCallback, errorCallback) {
  this._validCheck();
  var callArgs = new QORPluginCallerArgs('ServiceNavigation_getTvMode',
                                         [{name: 'serviceNavigationHandle', type: types_.LONG}]);
  this._async_plugin_call(callArgs, this._serviceNavigationHandle, successCallback,
                          errorCallback);
};
