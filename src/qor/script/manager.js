// The object a page receives as kelmiro.qor: the class constructors, so that
// a page writes `new kelmiro.qor.ServiceNavigation(...)`, and the version.
function QORManager() {}

QORManager.prototype.getVersion = function() {
  var callArgs = new QORPluginCallerArgs('QORManager_getVersion');
  var result = new QORPluginCaller()._sync_plugin_call(callArgs);
  if (result.ok) {
    return result.result;
  }
  throw new WebAPIException(WebAPIException.UNKNOWN_ERR, 'Unknown error occurred!');
};
