// ServiceData: one service's record, read and written tag by tag. The tag's
// value type (ServiceDataTagTypeMap) picks the command.

// The getter, the setter and the setter's value argument of each value type.
var _serviceDataAccessors = new Map([
  [ServiceDataTagType.BOOLEAN_SD_TYPE, {
    getter: 'ServiceData_serviceDataGetBool',
    setter: 'ServiceData_serviceDataSetBool',
    value: {name: 'value', type: types_.BOOLEAN}
  }],
  [ServiceDataTagType.LONG_SD_TYPE, {
    getter: 'ServiceData_serviceDataGetInt',
    setter: 'ServiceData_serviceDataSetInt',
    value: {name: 'value', type: types_.LONG}
  }],
  [ServiceDataTagType.UNSIGNED_SHORT_SD_TYPE, {
    getter: 'ServiceData_serviceDataGetUShort',
    setter: 'ServiceData_serviceDataSetUShort',
    value: {name: 'value', type: types_.LONG}
  }],
  [ServiceDataTagType.STRING_SD_TYPE, {
    getter: 'ServiceData_serviceDataGetString',
    setter: 'ServiceData_serviceDataSetString',
    value: {name: 'text', type: types_.STRING}
  }],
  [ServiceDataTagType.WSTRING_SD_TYPE, {
    getter: 'ServiceData_serviceDataGetWString',
    setter: 'ServiceData_serviceDataSetWString',
    value: {name: 'wstring', type: types_.STRING}
  }],
  [ServiceDataTagType.VECTOR_SD_TYPE, {
    getter: 'ServiceData_serviceDataGetULLongVector',
    setter: 'ServiceData_serviceDataSetULLongVector',
    value: {name: 'vector', type: types_.ARRAY, values: types_.STRING}
  }],
  [ServiceDataTagType.SERVICE_ID_SD_TYPE, {
    getter: 'ServiceData_serviceDataGetServiceId',
    setter: 'ServiceData_serviceDataSetServiceId',
    value: {name: 'serviceId', type: types_.STRING}
  }]
]);

// A handle given by a service list is adopted as it is; without one a new
// native object is made.
function ServiceData(rawHandle) {
  if (rawHandle !== undefined && rawHandle !== null) {
    QORDisposable.call(this);
    this._serviceDataHandle = rawHandle;
    this._valid = true;
    return;
  }
  this._createNative();
}

_defineHandleClass(ServiceData, {
  name: 'ServiceData',
  create: 'ServiceData_serviceDataCreate',
  destroy: 'ServiceData_serviceDataDestroy',
  handle: 'serviceDataHandle'
});

// The accessors of a tag's type, or the exception that refuses the tag.
ServiceData.prototype._accessorsOf = function(tag) {
  var type = _serviceDataTagType(tag);
  if (type === undefined) {
    throw new WebAPIException(WebAPIException.NOT_FOUND_ERR,
                              'Plugin does not support provided tag!');
  }
  if (type === ServiceDataTagType.NOT_ACCESSIBLE_SD_TYPE) {
    throw new WebAPIException(WebAPIException.NO_DATA_ALLOWED_ERR,
                              'Supported but not accessible tag!');
  }
  var accessors = _serviceDataAccessors.get(type);
  if (accessors === undefined) {
    throw new WebAPIException(WebAPIException.TYPE_MISMATCH_ERR,
                              'Invalid service data type for tag! This is plugin issue!');
  }
  return accessors;
};

// The call of each tag command, by command name, made on first use: a command
// always takes the same arguments, and nothing changes a call once made, so
// every tag read and write shares one.
var _serviceDataTagCalls = new Map();

ServiceData.prototype._tagCallArgs = function(funcName, moreArgs) {
  var callArgs = _serviceDataTagCalls.get(funcName);
  if (callArgs === undefined) {
    var handleArg = {name: 'serviceDataHandle', type: types_.LONG};
    callArgs =
        new QORPluginCallerArgs(funcName, [handleArg].concat(_serviceDataTagArgs(), moreArgs));
    callArgs.descriptors = _callDescriptors(callArgs, []);
    _serviceDataTagCalls.set(funcName, callArgs);
  }
  return callArgs;
};

// `tag` is an EServiceDataTag name; `tagValue` a boolean, a number, text,
// decimal text (service ids) or an array of decimal texts, by the tag's type.
ServiceData.prototype.setValueOfTag = function(tag, tagValue) {
  this._validCheck();
  var accessors = this._accessorsOf(tag);
  var callArgs = this._tagCallArgs(accessors.setter, [accessors.value]);
  return this._sync_plugin_call(callArgs, this._serviceDataHandle, _serviceDataTagNumber(tag), tag,
                                tagValue);
};

ServiceData.prototype.getValueOfTag = function(tag) {
  this._validCheck();
  var accessors = this._accessorsOf(tag);
  var callArgs = this._tagCallArgs(accessors.getter, []);
  return this._sync_plugin_call(callArgs, this._serviceDataHandle, _serviceDataTagNumber(tag),
                                tag);
};

// The service's name in the preferred language, as UTF-8 text in `result`.
ServiceData.prototype.getServiceName = function() {
  this._validCheck();
  var callArgs = new QORPluginCallerArgs('ServiceUtility_getServiceName',
                                         [{name: 'serviceDataHandle', type: types_.LONG}]);
  return this._sync_plugin_call(callArgs, this._serviceDataHandle);
};

// The service id as decimal text in `result`: it uses all 64 bits.
ServiceData.prototype.getServiceId = function() {
  this._validCheck();
  var callArgs = new QORPluginCallerArgs('ServiceData_serviceDataGetServiceId',
                                         [{name: 'serviceDataHandle', type: types_.LONG}]);
  return this._sync_plugin_call(callArgs, this._serviceDataHandle);
};

ServiceData.prototype.setServiceId = function(serviceId) {
  this._validCheck();
  var callArgs = new QORPluginCallerArgs('ServiceData_serviceDataSetServiceId', [
    {name: 'serviceDataHandle', type: types_.LONG},
    {name: 'serviceId', type: types_.STRING}
  ]);
  return this._sync_plugin_call(callArgs, this._serviceDataHandle, serviceId);
};
