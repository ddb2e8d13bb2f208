'use strict';
// ServiceNavigation and ServiceStorage through the real library in the host:
// argument checks and their order, what each method sends, and what reaches
// the callbacks.
const test = require('node:test');
const assert = require('node:assert/strict');

const {host, MAIN, AIR_DVB, API_FAILED, withPage, call, succeed, lastArgs,
       throwsBeforeSending} = require('./page_support');

const BAD_CRITERIA = ['TypeMismatchError', 'Invalid criteriaHelper arg passed!'];
const BAD_DATA = ['TypeMismatchError', 'Invalid serviceData arg passed!'];
const BAD_TV_MODE = ['TypeMismatchError', 'Invalid tvMode arg passed!'];
const DISPOSED = ['InvalidAccessError', 'Call on disposed object!'];

test('the constructor needs a pipeline and sends it converted', withPage(async (qor, page) => {
  for (const pipeline of [undefined, null]) {
    throwsBeforeSending(page, () => new qor.ServiceNavigation(pipeline), 'TypeMismatchError',
                        'Invalid pipeline arg passed!');
  }
  const navigation = new qor.ServiceNavigation({profileType: 'PROFILE_TYPE_PIP', screenId: 2});
  assert.deepEqual(host.sim.lastCall('QORM_IServiceNavigation_Create'),
                   [{profileType: 101, screenId: 2}]);
  const live = host.sim.liveObjects('IServiceNavigation');
  navigation.dispose();
  assert.equal(navigation._serviceNavigationHandle, undefined);
  assert.equal(host.sim.liveObjects('IServiceNavigation'), live - 1);
  throwsBeforeSending(page, () => navigation.dispose(), ...DISPOSED);
}));

test('object arguments are checked in order, then validity', withPage(async (qor, page) => {
  const navigation = new qor.ServiceNavigation(MAIN);
  const criteria = new qor.CriteriaHelper();
  const data = new qor.ServiceData();
  const methods = [
    // (criteria, service data, TV mode) placed where each method takes them
    (c, d, t) => navigation.getCurrentServiceInfo(c, t, d),
    (c, d, t) => navigation.getCurrentLumoServiceInfo(c, t, d),
    (c, d, t) => navigation.getOptimumService(c, t, d),
    (c, d, t) => navigation.getNextServiceInfo(c, t, '1', d),
    (c, d, t) => navigation.getPreviousServiceInfo(c, t, '1', d),
  ];
  for (const method of methods) {
    throwsBeforeSending(page, () => method(data, criteria, undefined), ...BAD_CRITERIA);
    throwsBeforeSending(page, () => method(criteria, criteria, undefined), ...BAD_DATA);
    throwsBeforeSending(page, () => method(criteria, data, undefined), ...BAD_TV_MODE);
    throwsBeforeSending(page, () => method(criteria, data, null), ...BAD_TV_MODE);
  }
  throwsBeforeSending(page, () => navigation.setNextService({}, data), ...BAD_CRITERIA);
  throwsBeforeSending(page, () => navigation.setPreviousService(criteria, 5), ...BAD_DATA);
  throwsBeforeSending(page, () => navigation.getServiceList(5, AIR_DVB, 'SERVICE_LIST_DISPLAYABLE',
                                                            false), ...BAD_CRITERIA);
  throwsBeforeSending(page, () => navigation.getServiceList(criteria, undefined,
                                                            'SERVICE_LIST_DISPLAYABLE', false),
                      ...BAD_TV_MODE);

  navigation.dispose();
  // The object checks come before validity; validity before anything else.
  throwsBeforeSending(page, () => methods[0](5, data, AIR_DVB), ...BAD_CRITERIA);
  for (const method of methods) {
    throwsBeforeSending(page, () => method(criteria, data, AIR_DVB), ...DISPOSED);
  }
  throwsBeforeSending(page, () => navigation.getTvMode(), ...DISPOSED);
  throwsBeforeSending(page, () => navigation.setService('1', 'SERVICE_CHANGE_DIRECTION_DIRECT',
                                                        false, ''), ...DISPOSED);
  throwsBeforeSending(page, () => navigation.setNextService(criteria, data), ...DISPOSED);
  throwsBeforeSending(page, () => navigation.getServiceList(
      criteria, AIR_DVB, 'SERVICE_LIST_DISPLAYABLE', false), ...DISPOSED);
}));

test('names become numbers and keys travel beside them', withPage(async (qor, page) => {
  const navigation = new qor.ServiceNavigation(MAIN);
  const criteria = new qor.CriteriaHelper();
  const data = new qor.ServiceData();
  await succeed(navigation, 'setService', '36369850236931', 'SERVICE_CHANGE_DIRECTION_UP', true,
                'org.example.tv');
  // The page sends the method's arguments; the utilities add the callback id.
  const {callbackId, ...sentArgs} = page.sent().at(-1).args;
  assert.equal(callbackId, undefined);
  assert.deepEqual(sentArgs, {
    serviceNavigationHandle: navigation._serviceNavigationHandle, serviceId: '36369850236931',
    changeDirection: 2, changeDirectionKey: 'SERVICE_CHANGE_DIRECTION_UP', cacheOnly: true,
    appId: 'org.example.tv'});
  assert.deepEqual(lastArgs('QORM_IServiceNavigation_SetService').slice(0, 3),
                   ['36369850236931', 2, true]);

  await succeed(navigation, 'getCurrentServiceInfo', criteria,
                {antennaMode: 'ANTENNA_MODE_AUTO', serviceMode: 'SERVICE_MODE_UNKNOWN'}, data);
  assert.deepEqual(page.sent().at(-1).args.tvMode, {antennaMode: -2, serviceMode: -1});
  assert.equal(data.getServiceId().result, '36369850236931');

  await succeed(navigation, 'getServiceList', criteria, AIR_DVB,
                'SERVICE_LIST_DISPLAYABLE_WITH_HIDDEN', true);
  const listArgs = page.sent().at(-1).args;
  assert.equal(listArgs.serviceListType, 2);
  assert.equal(listArgs.serviceListKey, 'SERVICE_LIST_DISPLAYABLE_WITH_HIDDEN');
  assert.deepEqual(lastArgs('QORM_IServiceNavigation_GetServiceList').slice(1, 4),
                   [{antennaMode: 0, serviceMode: 1}, 2, true]);

  for (const bad of [() => navigation.setService('1', 'SERVICE_CHANGE_DIRECTION_SIDEWAYS', false,
                                                 ''),
                     () => navigation.setService(1, 'SERVICE_CHANGE_DIRECTION_NONE', false, ''),
                     () => navigation.getServiceList(criteria, AIR_DVB, 'SERVICE_LIST_ALL', false),
                     () => navigation.getServiceList(criteria, AIR_DVB,
                                                     'SERVICE_LIST_DISPLAYABLE', 'yes'),
                     () => navigation.getTvMode('not a function')]) {
    throwsBeforeSending(page, bad, 'TypeMismatchError');
  }
}));

test('an unknown mode name is refused by the native side', withPage(async (qor, page) => {
  const navigation = new qor.ServiceNavigation(MAIN);
  const criteria = new qor.CriteriaHelper();
  const data = new qor.ServiceData();
  const calls = host.sim.callCount('QORM_IServiceNavigation_GetCurrentServiceInfo');
  assert.throws(() => navigation.getCurrentServiceInfo(
                    criteria, {antennaMode: 'ANTENNA_MODE_MOON', serviceMode: 'SERVICE_MODE_DVB'},
                    data),
                {name: 'TypeMismatchError', message: 'antennaMode is required in TvMode object!'});
  assert.equal(page.sent().at(-1).cmd, 'ServiceNavigation_getCurrentServiceInfo');
  assert.equal(host.sim.callCount('QORM_IServiceNavigation_GetCurrentServiceInfo'), calls);
}));

test('service lists give ServiceData objects that own their handles',
     withPage(async (qor) => {
       const navigation = new qor.ServiceNavigation(MAIN);
       const criteria = new qor.CriteriaHelper();
       criteria.addWhere('SDTAG_CHANNEL_NUMBER', 2);
       const before = new qor.ServiceData();
       const list = await succeed(navigation, 'getServiceList', criteria, AIR_DVB,
                                  'SERVICE_LIST_DISPLAYABLE', false);
       assert.equal(list.length, 1);
       assert.ok(list[0] instanceof qor.ServiceData);
       assert.equal(list[0]._serviceDataHandle, before._serviceDataHandle + 1);
       assert.equal(list[0].getServiceId().result, '36369850236930');
       assert.equal(list[0].getServiceName().result, 'Zweite Welle HD');
       assert.equal(list[0].getValueOfTag('SDTAG_CHANNEL_NUMBER').result, 2);

       const live = host.sim.liveObjects('HServiceData');
       list[0].dispose();
       assert.equal(host.sim.liveObjects('HServiceData'), live - 1);
       // The navigation object is untouched.
       assert.deepEqual(await succeed(navigation, 'getTvMode'),
                        {antennaMode: 'ANTENNA_MODE_AIR', serviceMode: 'SERVICE_MODE_DVB'});
     }));

test('TV modes no table names reach the page as the unknown names', withPage(async (qor) => {
  const navigation = new qor.ServiceNavigation(MAIN);
  const cases = [
    [{antennaMode: 3, serviceMode: 53},
     {antennaMode: 'ANTENNA_MODE_UNDEFINED', serviceMode: 'SERVICE_MODE_UNKNOWN'}],
    [{antennaMode: 2, serviceMode: -3},
     {antennaMode: 'ANTENNA_MODE_SATELLITE', serviceMode: 'SERVICE_MODE_UNKNOWN'}],
  ];
  for (const [tvMode, names] of cases) {
    assert.equal(host.sim.setState({tvMode}), 0);
    assert.deepEqual(host.sim.state().tvMode, tvMode);
    assert.deepEqual(await succeed(navigation, 'getTvMode'), names);
  }
}));

test('failures reach the error callback', withPage(async (qor) => {
  const navigation = new qor.ServiceNavigation(MAIN);
  const criteria = new qor.CriteriaHelper();
  const data = new qor.ServiceData();
  host.sim.injectFault('QORM_IServiceNavigation_SetNextService', API_FAILED, 0, 1);
  const failed = await call(navigation, 'setNextService', criteria, data);
  assert.equal(failed.ok, false);
  assert.equal(failed.value.code, API_FAILED);

  // A service data object whose handle is gone: the native side answers -22.
  const stale = new qor.ServiceData(987654321);
  const refused = await call(navigation, 'getCurrentServiceInfo', criteria, AIR_DVB, stale);
  assert.equal(refused.ok, false);
  assert.equal(refused.value.code, -22);
  assert.equal(refused.value.message, 'Invalid or missing parameter or type mismatch');
}));

test('storage finds a service and checks its arguments', withPage(async (qor, page) => {
  const storage = new qor.ServiceStorage();
  const criteria = new qor.CriteriaHelper();
  const data = new qor.ServiceData();
  criteria.addWhereServiceId('144115196734029825');
  const found = storage.findService(criteria, data);
  assert.equal(found.ok, true);
  assert.deepEqual(found.result, {});
  assert.deepEqual(page.sent().at(-1).args, {
    serviceStorageHandle: storage._serviceStorageHandle,
    criteriaHelperHandle: criteria._criteriaHelperHandle,
    serviceDataHandle: data._serviceDataHandle});
  assert.equal(data.getServiceId().result, '144115196734029825');
  assert.equal(data.getValueOfTag('SDTAG_SERVICE_NAME').result, '東方テレビ');
  // The name in the preferred language (English) where the service has one.
  assert.equal(data.getServiceName().result, 'Eastern TV');

  throwsBeforeSending(page, () => storage.findService(criteria, 5), ...BAD_DATA);
  throwsBeforeSending(page, () => storage.findService(5, 5), ...BAD_CRITERIA);
  throwsBeforeSending(page, () => storage.findService(data, data), ...BAD_CRITERIA);

  // Nothing matches: the tolerated code comes back in the call result.
  const none = new qor.CriteriaHelper();
  none.addWhereServiceId('1');
  const missing = storage.findService(none, data);
  assert.equal(missing.ok, false);
  assert.equal(missing.error.code, -120);

  storage.dispose();
  throwsBeforeSending(page, () => storage.findService(criteria, data), ...DISPOSED);
  throwsBeforeSending(page, () => storage.findService(5, data), ...BAD_CRITERIA);
}));
