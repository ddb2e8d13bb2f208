// CriteriaHelper: a query over the service database, built step by step.
// Every step answers at once with the call result (ok, error, result).

function CriteriaHelper() {
  this._createNative();
}

_defineHandleClass(CriteriaHelper, {
  name: 'CriteriaHelper',
  create: 'CriteriaHelper_createCriteriaHelper',
  destroy: 'CriteriaHelper_criteriaHelperDestroy',
  handle: 'criteriaHelperHandle'
});

// A step on one tag: the handle, the tag's number ("tag") and name ("tagKey"),
// then `moreArgs` with their `moreValues`.
CriteriaHelper.prototype._tagCall = function(funcName, tag, moreArgs, moreValues) {
  var handleArg = {name: 'criteriaHelperHandle', type: types_.LONG};
  var callArgs =
      new QORPluginCallerArgs(funcName, [handleArg].concat(_serviceDataTagArgs(), moreArgs));
  var values = [callArgs, this._criteriaHelperHandle, _serviceDataTagNumber(tag), tag]
                   .concat(moreValues);
  return this._sync_plugin_call.apply(this, values);
};

// The condition command of a tag type and the value it sends. `unsupportedErr`
// is the exception type for tags whose values cannot be compared (text,
// vectors, unknown tags); the two ways in differ there.
CriteriaHelper.prototype._condition = function(tag, tagValue, commands, unsupportedErr) {
  this._validCheck();
  var funcName;
  var value = tagValue;
  switch (_serviceDataTagType(tag)) {
    case ServiceDataTagType.LONG_SD_TYPE:
      funcName = commands.long;
      break;
    case ServiceDataTagType.UNSIGNED_SHORT_SD_TYPE:
      funcName = commands.ushort;
      break;
    case ServiceDataTagType.BOOLEAN_SD_TYPE:
      if (typeof tagValue !== 'boolean') {
        throw new WebAPIException(WebAPIException.INVALID_ACCESS_ERR, 'Wrong type of value passed!');
      }
      funcName = commands.long;
      value = tagValue ? 1 : 0;
      break;
    case undefined:
    case ServiceDataTagType.STRING_SD_TYPE:
    case ServiceDataTagType.WSTRING_SD_TYPE:
    case ServiceDataTagType.VECTOR_SD_TYPE:
      throw new WebAPIException(unsupportedErr, 'Plugin does not support provided tag!');
    case ServiceDataTagType.NOT_ACCESSIBLE_SD_TYPE:
      throw new WebAPIException(WebAPIException.NO_DATA_ALLOWED_ERR,
                                'Supported but not accessible tag!');
    default:
      throw new WebAPIException(WebAPIException.TYPE_MISMATCH_ERR,
                                'Invalid service data type for tag! This is plugin issue!');
  }
  return this._tagCall(funcName, tag, [{name: 'tagValue', type: types_.LONG}], [value]);
};

// Services whose `tag` equals `tagValue`; booleans are compared as 1 and 0.
CriteriaHelper.prototype.addWhere = function(tag, tagValue) {
  return this._condition(tag, tagValue, {
    long: 'CriteriaHelper_addWhereInt',
    ushort: 'CriteriaHelper_addWhereUShort'
  }, WebAPIException.NOT_FOUND_ERR);
};

// Services whose `tag` differs from `tagValue`; one command serves every type.
CriteriaHelper.prototype.addWhereNot = function(tag, tagValue) {
  return this._condition(tag, tagValue, {
    long: 'CriteriaHelper_addWhereNotInt',
    ushort: 'CriteriaHelper_addWhereNotInt'
  }, WebAPIException.NO_DATA_ALLOWED_ERR);
};

// `serviceId` is decimal text (64 bits).
CriteriaHelper.prototype.addWhereServiceId = function(serviceId) {
  this._validCheck();
  var callArgs = new QORPluginCallerArgs('CriteriaHelper_addWhereServiceId', [
    {name: 'criteriaHelperHandle', type: types_.LONG},
    {name: 'serviceId', type: types_.STRING}
  ]);
  return this._sync_plugin_call(callArgs, this._criteriaHelperHandle, serviceId);
};

CriteriaHelper.prototype.resetWhere = function(tag) {
  this._validCheck();
  return this._tagCall('CriteriaHelper_resetWhere', tag, [], []);
};

CriteriaHelper.prototype.fetch = function(tag) {
  this._validCheck();
  return this._tagCall('CriteriaHelper_fetch', tag, [], []);
};

// `sortOrder` is an ESortOrder name, "SORT_ORDER_DEFAULT" when left out; its
// number travels as "sortOrder", the name as "sortOrderKey".
CriteriaHelper.prototype.orderBy = function(tag, sortOrder) {
  this._validCheck();
  var order = sortOrder === undefined ? 'SORT_ORDER_DEFAULT' : sortOrder;
  return this._tagCall('CriteriaHelper_orderBy', tag, [
    {name: 'sortOrder', type: types_.ENUM, values: _enumValues(ESortOrder)},
    {name: 'sortOrderKey', type: types_.ENUM, values: Object.keys(ESortOrder)}
  ], [_enumNumber(ESortOrder, order), order]);
};

CriteriaHelper.prototype.groupBy = function(tag) {
  this._validCheck();
  return this._tagCall('CriteriaHelper_groupBy', tag, [], []);
};
