// ServiceStorage: finds the service a criteria query selects.

function ServiceStorage() {
  this._createNative();
}

_defineHandleClass(ServiceStorage, {
  name: 'ServiceStorage',
  create: 'ServiceStorage_serviceStorageCreate',
  destroy: 'ServiceStorage_serviceStorageDestroy',
  handle: 'serviceStorageHandle'
});

// Writes the service `criteriaHelper` selects into `serviceData`; returns the
// call result (ok, error, result). The found service is read through
// `serviceData` afterwards.
ServiceStorage.prototype.findService = function(criteriaHelper, serviceData) {
  _checkCriteriaHelperArg(criteriaHelper);
  _checkServiceDataArg(serviceData);
  this._validCheck();
  var callArgs = new QORPluginCallerArgs('ServiceStorage_serviceStorageFindService', [
    {name: 'serviceStorageHandle', type: types_.LONG},
    {name: 'criteriaHelperHandle', type: types_.LONG},
    {name: 'serviceDataHandle', type: types_.LONG}
  ]);
  return this._sync_plugin_call(callArgs, this._serviceStorageHandle,
                                criteriaHelper._criteriaHelperHandle,
                                serviceData._serviceDataHandle);
};
