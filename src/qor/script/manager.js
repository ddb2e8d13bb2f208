// The object a page receives as kelmiro.qor: the class constructors, so that
// a page writes `new kelmiro.qor.ServiceNavigation(...)`, and the version.
function QORManager() {}

QORManager.prototype.getVersion = function() {
  var callArgs = new QORPluginCallerArgs();
  callArgs.funcName = 'QORManager_getVersion';
  var result = new QORPluginCaller()._sync_plugin_call(callArgs);
  if (result.ok) {
    return result.result;
  }
  throw new WebAPIException(WebAPIException.UNKNOWN_ERR, 'Unknown error occurred!');
};

// Each class joins the object once its file is part of the text.
if (typeof SourceControl === 'function') QORManager.prototype.SourceControl = SourceControl;
if (typeof ServiceNavigation === 'function') QORManager.prototype.ServiceNavigation = ServiceNavigation;
if (typeof AVControl === 'function') QORManager.prototype.AVControl = AVControl;
if (typeof VideoControl === 'function') QORManager.prototype.VideoControl = VideoControl;
if (typeof LockControl === 'function') QORManager.prototype.LockControl = LockControl;
if (typeof CriteriaHelper === 'function') QORManager.prototype.CriteriaHelper = CriteriaHelper;
if (typeof NavigationCriteria === 'function') QORManager.prototype.NavigationCriteria = NavigationCriteria;
if (typeof ServiceData === 'function') QORManager.prototype.ServiceData = ServiceData;
if (typeof SignalSubscriber === 'function') QORManager.prototype.SignalSubscriber = SignalSubscriber;
if (typeof ServiceStorage === 'function') QORManager.prototype.ServiceStorage = ServiceStorage;
