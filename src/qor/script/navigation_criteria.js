// NavigationCriteria: fills a CriteriaHelper with the TV service's ready-made
// queries. It owns no native object; each call answers at once with the call
// result (ok, error, result).

function NavigationCriteria() {
  QORPluginCaller.call(this);
}

NavigationCriteria.prototype = Object.create(QORPluginCaller.prototype);
NavigationCriteria.prototype.constructor = NavigationCriteria;
_exportClass('NavigationCriteria', NavigationCriteria);

// The handle of `criteriahelper`, whose own validity the native side checks.
// `moreArgs`/`moreValues` come between the handle and the navigation mode.
NavigationCriteria.prototype._fill = function(funcName, criteriahelper, moreArgs, moreValues,
                                              mode) {
  _checkCriteriaHelperArg(criteriahelper);
  var callArgs = new QORPluginCallerArgs(
      funcName, [{name: 'criteriaHelperHandle', type: types_.LONG}].concat(moreArgs, [
        {name: 'mode', type: types_.ENUM, values: _enumValues(ENavigationMode)},
        {name: 'modeKey', type: types_.ENUM, values: Object.keys(ENavigationMode)}
      ]));
  var values = [callArgs, criteriahelper._criteriaHelperHandle].concat(
      moreValues, [_enumNumber(ENavigationMode, mode), mode]);
  return this._sync_plugin_call.apply(this, values);
};

// `sortmode` an ENavigationSortMode name, `mode` an ENavigationMode name.
NavigationCriteria.prototype.getNavigationCriteria = function(criteriahelper, sortmode, mode) {
  return this._fill('NavigationCriteria_getNavigationCriteria', criteriahelper, [
    {name: 'sortmode', type: types_.ENUM, values: _enumValues(ENavigationSortMode)},
    {name: 'sortmodeKey', type: types_.ENUM, values: Object.keys(ENavigationSortMode)}
  ], [_enumNumber(ENavigationSortMode, sortmode), sortmode], mode);
};

// `subId` is decimal text (64 bits).
NavigationCriteria.prototype.getNavigationSubCriteria = function(criteriahelper, subId, mode) {
  return this._fill('NavigationCriteria_getNavigationSubCriteria', criteriahelper,
                    [{name: 'subId', type: types_.STRING}], [subId], mode);
};

// The TV service keeps the low 16 bits of each channel number.
NavigationCriteria.prototype.getDirectTuningCriteria = function(criteriahelper, major, minor,
                                                                mode) {
  return this._fill('NavigationCriteria_getDirectTuningCriteria', criteriahelper, [
    {name: 'major', type: types_.LONG},
    {name: 'minor', type: types_.LONG}
  ], [major, minor], mode);
};
