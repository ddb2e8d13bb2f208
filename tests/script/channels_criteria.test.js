'use strict';
// CriteriaHelper and NavigationCriteria through the real library in the host:
// which command each tag type takes, the values that reach the TV service,
// and the argument checks.
const test = require('node:test');
const assert = require('node:assert/strict');

const {host, withPage, lastArgs, throwsBeforeSending} = require('./page_support');

// addWhere and addWhereNot by tag type: the client call made, the value it
// receives, or the exception thrown before anything is sent.
const CONDITIONS = [
  {tag: 'SDTAG_FREQUENCY', value: -5, where: ['QORM_HCriteriaHelper_Add_WhereInt', -5],
   whereNot: ['QORM_HCriteriaHelper_Add_WhereNotInt', -5]},
  {tag: 'SDTAG_DIGITAL', value: true, where: ['QORM_HCriteriaHelper_Add_WhereInt', 1],
   whereNot: ['QORM_HCriteriaHelper_Add_WhereNotInt', 1]},
  {tag: 'SDTAG_HIDDEN', value: false, where: ['QORM_HCriteriaHelper_Add_WhereInt', 0],
   whereNot: ['QORM_HCriteriaHelper_Add_WhereNotInt', 0]},
  {tag: 'SDTAG_CHANNEL_NUMBER', value: 65537, where: ['QORM_HCriteriaHelper_Add_WhereUShort', 1],
   whereNot: ['QORM_HCriteriaHelper_Add_WhereNotInt', 65537]},
  {tag: 'SDTAG_CHANNEL_NUMBER', value: -1, where: ['QORM_HCriteriaHelper_Add_WhereUShort', 65535],
   whereNot: ['QORM_HCriteriaHelper_Add_WhereNotInt', -1]},
  // Shares its number with SDTAG_FAVORITE_ID (long), which wins.
  {tag: 'SDTAG_SERVICE_FAV', value: 3, where: ['QORM_HCriteriaHelper_Add_WhereInt', 3],
   whereNot: ['QORM_HCriteriaHelper_Add_WhereNotInt', 3]},
  {tag: 'SDTAG_LUMO_STREAM_TYPE', value: 2, where: ['QORM_HCriteriaHelper_Add_WhereUShort', 2],
   whereNot: ['QORM_HCriteriaHelper_Add_WhereNotInt', 2]},
  {tag: 'SDTAG_DIGITAL', value: 1,
   where: ['InvalidAccessError', 'Wrong type of value passed!'],
   whereNot: ['InvalidAccessError', 'Wrong type of value passed!']},
  {tag: 'SDTAG_PROVIDER_ID', value: 1,
   where: ['NotFoundError', 'Plugin does not support provided tag!'],
   whereNot: ['NoDataAllowedError', 'Plugin does not support provided tag!']},
  {tag: 'SDTAG_SERVICE_NAME', value: 1,
   where: ['NotFoundError', 'Plugin does not support provided tag!'],
   whereNot: ['NoDataAllowedError', 'Plugin does not support provided tag!']},
  {tag: 'SDTAG_BOUQUET_ID_MAP', value: 1,
   where: ['NotFoundError', 'Plugin does not support provided tag!'],
   whereNot: ['NoDataAllowedError', 'Plugin does not support provided tag!']},
  {tag: 'SDTAG_NO_SUCH_TAG', value: 1,
   where: ['NotFoundError', 'Plugin does not support provided tag!'],
   whereNot: ['NoDataAllowedError', 'Plugin does not support provided tag!']},
  {tag: 'SDTAG_FAVORITE_ORDER', value: 1,
   where: ['NoDataAllowedError', 'Supported but not accessible tag!'],
   whereNot: ['NoDataAllowedError', 'Supported but not accessible tag!']},
  {tag: 'SDTAG_SERVICE_ID', value: 1,
   where: ['TypeMismatchError', 'Invalid service data type for tag! This is plugin issue!'],
   whereNot: ['TypeMismatchError', 'Invalid service data type for tag! This is plugin issue!']},
];

test('conditions take the command of the tag type', withPage(async (qor, page) => {
  const criteria = new qor.CriteriaHelper();
  for (const c of CONDITIONS) {
    for (const method of ['addWhere', 'addWhereNot']) {
      const [first, second] = method === 'addWhere' ? c.where : c.whereNot;
      const label = `${method}(${c.tag}, ${c.value})`;
      if (first.startsWith('QORM_')) {
        const result = criteria[method](c.tag, c.value);
        assert.equal(result.ok, true, label);
        assert.deepEqual(lastArgs(first), [page.evaluate(`EServiceDataTag.${c.tag}`), second],
                         label);
        const sent = page.sent().at(-1);
        assert.equal(sent.args.tagKey, c.tag, label);
        assert.equal(typeof sent.args.tagValue, 'number', label);
      } else {
        throwsBeforeSending(page, () => criteria[method](c.tag, c.value), first, second);
      }
    }
  }
}));

test('tag steps send the tag and order by an optional sort order', withPage(async (qor, page) => {
  const criteria = new qor.CriteriaHelper();
  const lcn = page.evaluate('EServiceDataTag.SDTAG_LCN');
  for (const [method, fn] of [['fetch', 'QORM_HCriteriaHelper_Fetch'],
                              ['groupBy', 'QORM_HCriteriaHelper_GroupBy'],
                              ['resetWhere', 'QORM_HCriteriaHelper_Reset_Where']]) {
    assert.equal(criteria[method]('SDTAG_LCN').ok, true, method);
    assert.deepEqual(lastArgs(fn), [lcn], method);
    assert.deepEqual(Object.keys(page.sent().at(-1).args),
                     ['criteriaHelperHandle', 'tag', 'tagKey'], method);
    throwsBeforeSending(page, () => criteria[method]('SDTAG_NO_SUCH_TAG'), 'TypeMismatchError');
  }

  const orders = [[undefined, 0, 'SORT_ORDER_DEFAULT'], ['SORT_ORDER_ASCENDING', 0],
                  ['SORT_ORDER_DESCENDING', 1]];
  for (const [order, number, key = order] of orders) {
    assert.equal(criteria.orderBy('SDTAG_LCN', order).ok, true, String(order));
    assert.deepEqual(lastArgs('QORM_HCriteriaHelper_OrderBy'), [lcn, number], String(order));
    const args = page.sent().at(-1).args;
    assert.equal(args.sortOrder, number);
    assert.equal(args.sortOrderKey, key);
  }
  throwsBeforeSending(page, () => criteria.orderBy('SDTAG_LCN', 'SORT_ORDER_RANDOM'),
                      'TypeMismatchError');

  assert.equal(criteria.addWhereServiceId('18446744073709551615').ok, true);
  assert.deepEqual(lastArgs('QORM_HCriteriaHelper_Add_WhereServiceId'), ['18446744073709551615']);
  throwsBeforeSending(page, () => criteria.addWhereServiceId(5), 'TypeMismatchError');
}));

test('criteria objects are separate and refuse use after dispose', withPage(async (qor, page) => {
  const first = new qor.CriteriaHelper();
  const second = new qor.CriteriaHelper();
  assert.equal(second._criteriaHelperHandle, first._criteriaHelperHandle + 1);
  first.fetch('SDTAG_LCN');
  const firstObject = host.sim.lastCall('QORM_HCriteriaHelper_Fetch')[0];
  second.fetch('SDTAG_LCN');
  assert.notEqual(host.sim.lastCall('QORM_HCriteriaHelper_Fetch')[0], firstObject);

  first.dispose();
  for (const fn of [() => first.addWhere('SDTAG_LCN', 1), () => first.addWhereNot('SDTAG_LCN', 1),
                    () => first.addWhereServiceId('1'), () => first.fetch('SDTAG_LCN'),
                    () => first.orderBy('SDTAG_LCN'), () => first.groupBy('SDTAG_LCN'),
                    () => first.resetWhere('SDTAG_LCN'), () => first.dispose(),
                    // Validity comes before the tag check.
                    () => first.addWhere('SDTAG_NO_SUCH_TAG', 1)]) {
    throwsBeforeSending(page, fn, 'InvalidAccessError', 'Call on disposed object!');
  }
  assert.equal(second.fetch('SDTAG_LCN').ok, true);
}));

test('navigation criteria fill a criteria object', withPage(async (qor, page) => {
  const navigationCriteria = new qor.NavigationCriteria();
  assert.equal(page.sent().length, 0, 'the constructor makes no call');
  assert.equal(typeof navigationCriteria.dispose, 'undefined');
  const criteria = new qor.CriteriaHelper();

  const result = navigationCriteria.getNavigationCriteria(
      criteria, 'NAVIGATION_SORT_MODE_BY_NAME', 'NAVIGATION_MODE_TV');
  assert.equal(result.ok, true);
  // The mode first, the criteria object last.
  const call = host.sim.lastCall('QORM_NavigationCriteria_GetDefaultCriteria');
  assert.deepEqual(call.slice(0, 2), [11, 1]);
  assert.match(call[2], /^HCriteriaHelper#\d+$/);
  assert.deepEqual(page.sent().at(-1).args, {
    criteriaHelperHandle: criteria._criteriaHelperHandle, sortmode: 1,
    sortmodeKey: 'NAVIGATION_SORT_MODE_BY_NAME', mode: 11, modeKey: 'NAVIGATION_MODE_TV'});

  assert.equal(navigationCriteria.getNavigationSubCriteria(
      criteria, '18446744073709551615', 'NAVIGATION_MODE_FAVORITES').ok, true);
  assert.deepEqual(host.sim.lastCall('QORM_NavigationCriteria_GetDefaultSubCriteria').slice(0, 2),
                   [3, '18446744073709551615']);

  // Channel numbers keep their low 16 bits.
  assert.equal(navigationCriteria.getDirectTuningCriteria(
      criteria, 70000, -1, 'NAVIGATION_MODE_ALL').ok, true);
  assert.deepEqual(host.sim.lastCall('QORM_NavigationCriteria_GetDirectTuningCriteria').slice(0, 3),
                   [0, 4464, 65535]);
}));

test('navigation criteria check their arguments', withPage(async (qor, page) => {
  const navigationCriteria = new qor.NavigationCriteria();
  const criteria = new qor.CriteriaHelper();
  const calls = [
    (c) => navigationCriteria.getNavigationCriteria(c, 'NAVIGATION_SORT_MODE_BY_DEFAULT',
                                                    'NAVIGATION_MODE_ALL'),
    (c) => navigationCriteria.getNavigationSubCriteria(c, '1', 'NAVIGATION_MODE_ALL'),
    (c) => navigationCriteria.getDirectTuningCriteria(c, 1, 0, 'NAVIGATION_MODE_ALL'),
  ];
  for (const fn of calls) {
    for (const notCriteria of [undefined, null, 5, {_criteriaHelperHandle: 1},
                               new qor.ServiceData(1)]) {
      throwsBeforeSending(page, () => fn(notCriteria), 'TypeMismatchError',
                          'Invalid criteriaHelper arg passed!');
    }
  }
  throwsBeforeSending(page, () => navigationCriteria.getNavigationCriteria(
      criteria, 'NAVIGATION_SORT_MODE_BY_DEFAULT', 'NAVIGATION_MODE_NONE'), 'TypeMismatchError');
  throwsBeforeSending(page, () => navigationCriteria.getNavigationCriteria(
      criteria, 'NAVIGATION_SORT_MODE_RANDOM', 'NAVIGATION_MODE_ALL'), 'TypeMismatchError');
  throwsBeforeSending(page, () => navigationCriteria.getNavigationSubCriteria(
      criteria, 1, 'NAVIGATION_MODE_ALL'), 'TypeMismatchError');

  // The native side answers for a criteria object whose handle is gone.
  const stale = new qor.CriteriaHelper();
  const handle = stale._criteriaHelperHandle;
  stale.dispose();
  stale._criteriaHelperHandle = handle;
  const callsBefore = host.sim.callCount('QORM_NavigationCriteria_GetDefaultCriteria');
  assert.throws(() => calls[0](stale), {name: 'TypeMismatchError',
                                        message: 'Invalid or missing parameter or type mismatch'});
  assert.equal(host.sim.callCount('QORM_NavigationCriteria_GetDefaultCriteria'), callsBefore);
}));
