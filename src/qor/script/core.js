// What every class file shares: the page classes that own a native object,
// the export of a class on the API object, and the helpers that read the
// page's arguments. Class files come after this one and may use all of it.

// Makes `Class` (whose constructor calls this._createNative) a class that owns
// one native object behind a handle, and exports it. `options`:
//   name      the class's name on the API object ("AVControl")
//   create    the create command ("AVControl_avControlCreate")
//   destroy   the destroy command ("AVControl_avControlDestroy")
//   handle    the handle's argument name ("avControlHandle"); the object keeps
//             the handle as "_" + handle
//   pipeline  true when the create command takes the page's pipeline
function _defineHandleClass(Class, options) {
  var field = '_' + options.handle;
  Class.prototype = Object.create(QORDisposable.prototype);
  Class.prototype.constructor = Class;

  Class.prototype._createNative = function(pipeline) {
    QORDisposable.call(this);
    var callArgs = new QORPluginCallerArgs(options.create);
    if (options.pipeline) {
      var nativePipeline = _toNativePipeline(pipeline);
      callArgs.args = [{name: 'pipeline', type: types_.DICTIONARY}];
      this[field] = this._create(callArgs, nativePipeline);
    } else {
      this[field] = this._create(callArgs);
    }
  };

  Class.prototype.dispose = function() {
    var callArgs =
        new QORPluginCallerArgs(options.destroy, [{name: options.handle, type: types_.LONG}]);
    QORDisposable.prototype.dispose.call(this, callArgs, this[field]);
    this[field] = undefined;
  };

  _exportClass(options.name, Class);
}

// A page constructs the class as `new kelmiro.qor.<name>(...)`.
function _exportClass(name, Class) {
  QORManager.prototype[name] = Class;
}

// The pipeline as the native side reads it: the profile type by its number
// (the page names it), the screen id as given.
function _toNativePipeline(pipeline) {
  if (pipeline === undefined || pipeline === null) {
    throw new WebAPIException(WebAPIException.TYPE_MISMATCH_ERR, 'Invalid pipeline arg passed!');
  }
  return {profileType: EProfileType[pipeline.profileType], screenId: pipeline.screenId};
}

// What is known of each frozen enumeration table, made on first use: its
// numbers (a frozen array, which the validator may match through a set made
// once) and a map from member name to number. A frozen table cannot change, so neither can these;
// the tag table has 148 members and is looked up twice on every tag command.
var _enumIndexes = new WeakMap();

function _enumIndex(table) {
  var index = _enumIndexes.get(table);
  if (index === undefined && Object.isFrozen(table)) {
    var numbers = new Map();
    Object.getOwnPropertyNames(table).forEach(function(name) {
      numbers.set(name, table[name]);
    });
    index = {values: Object.freeze(_enumValuesOf(table)), numbers: numbers};
    _enumIndexes.set(table, index);
  }
  return index;
}

function _enumValuesOf(table) {
  return Object.keys(table).map(function(name) {
    return table[name];
  });
}

// The numbers of an enumeration table, for ENUM validation.
function _enumValues(table) {
  var index = _enumIndex(table);
  return index === undefined ? _enumValuesOf(table) : index.values;
}

// The number of a member named by the page; undefined for a name the table
// does not have (inherited names such as "toString" included).
function _enumNumber(table, name) {
  if (typeof name === 'string') {
    var index = _enumIndex(table);
    if (index !== undefined) {
      return index.numbers.get(name);
    }
  }
  return Object.prototype.hasOwnProperty.call(table, name) ? table[name] : undefined;
}

function _checkCriteriaHelperArg(criteriaHelper) {
  if (!(criteriaHelper instanceof CriteriaHelper)) {
    throw new WebAPIException(WebAPIException.TYPE_MISMATCH_ERR,
                              'Invalid criteriaHelper arg passed!');
  }
}

function _checkServiceDataArg(serviceData) {
  if (!(serviceData instanceof ServiceData)) {
    throw new WebAPIException(WebAPIException.TYPE_MISMATCH_ERR, 'Invalid serviceData arg passed!');
  }
}

// The number of a tag named by the page, or undefined.
function _serviceDataTagNumber(tag) {
  return _enumNumber(EServiceDataTag, tag);
}

// The value type of a tag named by the page, or undefined.
function _serviceDataTagType(tag) {
  var number = _serviceDataTagNumber(tag);
  return number === undefined ? undefined : ServiceDataTagTypeMap.get(number);
}

// The names of every tag: EServiceDataTag is frozen, so the list is made once,
// on first use, rather than on every tag command.
var _serviceDataTagNames = null;

// "tag" (the number) and "tagKey" (the name) as every tag command sends them.
function _serviceDataTagArgs() {
  if (_serviceDataTagNames === null) {
    _serviceDataTagNames = Object.freeze(Object.keys(EServiceDataTag));
  }
  return [
    {name: 'tag', type: types_.ENUM, values: _enumValues(EServiceDataTag)},
    {name: 'tagKey', type: types_.ENUM, values: _serviceDataTagNames}
  ];
}
