// ListenerManager: the page's table of signal callbacks by watch id. Events
// posted by the native side name the table ("listenerId") and the watch id
// of the registration; the table calls the callback kept under that id.
function ListenerManager(native, listenerName) {
  this.listeners = {};
  this.nextId = 1;
  this.native = native;
  this.listenerName = listenerName;
}

// Keeps `callback` under a new watch id and returns the id; ids are never
// reused within a page.
ListenerManager.prototype.addListener = function(callback) {
  console.log('[addListener]');
  var id = this.nextId;
  this.native.addListener(this.listenerName, this.onListenerCalled.bind(this));
  this.listeners[id] = callback;
  ++this.nextId;
  return id;
};

ListenerManager.prototype.removeListener = function(watchId) {
  console.log('[removeListener]');
  if (Object.prototype.hasOwnProperty.call(this.listeners, watchId)) {
    delete this.listeners[watchId];
    return true;
  }
  console.log('[removeListener] Can not find Listener by this id [' + watchId + ']');
  return false;
};

// An event for a watch id no longer in the table is dropped.
ListenerManager.prototype.onListenerCalled = function(msg) {
  console.log('[onListenerCalled] msg:' + msg);
  console.log('[onListenerCalled] watchId:' + msg.watchId);
  for (var key in this.listeners) {
    // Keys are strings, watch ids numbers: the loose comparison is meant.
    if (Object.prototype.hasOwnProperty.call(this.listeners, key) && key == msg.watchId) {
      console.log('[onListenerCalled] signal: ' + msg.signal + ' received for watchId: ' + key);
      this.listeners[key](msg);
    }
  }
};

var signalListener = new ListenerManager(native_, 'SignalListener');
