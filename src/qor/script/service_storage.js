// ServiceStorage: finds the service a criteria query selects.

function ServiceStorage() {
  QORDisposable.call(this);
  var callArgs = new QORPluginCallerArgs();
  callArgs.funcName = 'ServiceStorage_serviceStorageCreate';
  this._serviceStorageHandle = this._create(callArgs);
}

ServiceStorage.prototype = Object.create(QORDisposable.prototype);
ServiceStorage.prototype.constructor = ServiceStorage;

ServiceStorage.prototype.dispose = function() {
  var callArgs = new QORPluginCallerArgs();
  callArgs.funcName = 'ServiceStorage_serviceStorageDestroy';
  callArgs.args = [{name: 'serviceStorageHandle', type: types_.LONG}];
  QORDisposable.prototype.dispose.call(this, callArgs, this._serviceStorageHandle);
  this._serviceStorageHandle = undefined;
};

// Writes the service `criteriaHelper` selects into `serviceData`; returns the
// call result (ok, error, result). The found service is read through
// `serviceData` afterwards.
ServiceStorage.prototype.findService = function(criteriaHelper, serviceData) {
  _checkCriteriaHelperArg(criteriaHelper);
  _checkServiceDataArg(serviceData);
  this._validCheck();
  var callArgs = new QORPluginCallerArgs();
  callArgs.funcName = 'ServiceStorage_serviceStorageFindService';
  callArgs.args = [
    {name: 'serviceStorageHandle', type: types_.LONG},
    {name: 'criteriaHelperHandle', type: types_.LONG},
    {name: 'serviceDataHandle', type: types_.LONG}
  ];
  return this._sync_plugin_call(callArgs, this._serviceStorageHandle,
                                criteriaHelper._criteriaHelperHandle,
                                serviceData._serviceDataHandle);
};
