'use strict';
// A channel list application on the simulator's default line-up: TV services
// sorted by number, their names, zapping around the end of the list, and
// everything released when the page goes away.
const test = require('node:test');
const assert = require('node:assert/strict');

const {host, PRIVILEGE, MAIN, openPage, succeed} = require('./page_support');

// The air/DVB television services a viewer can zap through, by number:
// hidden and eliminated services, radio and data services are left out.
const EXPECTED = [
  [1, 'Kanal Eins HD'], [2, 'Zweite Welle HD'], [3, 'Télé Lumière'], [4, 'Nordwelle'],
  [5, 'Süd-Info 24'], [6, 'Ελληνικό Κανάλι'], [7, 'Новости 24'], [8, 'Kinderkiste'],
  [9, 'Sport Arena HD'], [10, 'Premium Film HD'], [11, 'Premium Serien'],
  [12, 'Ultra Natur UHD'], [13, 'Regional West'], [21, 'Analog 1'], [22, 'Analog 2'],
  [300, 'Stadt TV Virtual'],
];
// Names in the preferred language (English) where a service carries one.
const ENGLISH = {3: 'Light TV', 6: 'Hellenic Channel', 7: 'News 24'};

const FAMILIES = ['HServiceData', 'HCriteriaHelper', 'IServiceNavigation', 'HString', 'HWString',
                  'HObjectVector'];

test('list TV services by number, read their names, zap around the end', async () => {
  host.sim.reset();
  host.platform.setPrivileges(PRIVILEGE);
  const liveBefore = FAMILIES.map((family) => host.sim.liveObjects(family));
  const page = openPage();
  try {
    const qor = page.api;
    const navigation = new qor.ServiceNavigation(MAIN);
    const criteria = new qor.CriteriaHelper();
    const filled = new qor.NavigationCriteria().getNavigationCriteria(
        criteria, 'NAVIGATION_SORT_MODE_BY_DEFAULT', 'NAVIGATION_MODE_TV');
    assert.equal(filled.ok, true);

    // The TV's mode comes back by name and goes straight back in.
    const tvMode = await succeed(navigation, 'getTvMode');
    assert.deepEqual(tvMode, {antennaMode: 'ANTENNA_MODE_AIR', serviceMode: 'SERVICE_MODE_DVB'});
    const list = await succeed(navigation, 'getServiceList', criteria, tvMode,
                               'SERVICE_LIST_NAVIGABLE', false);
    assert.ok(list.every((service) => service instanceof qor.ServiceData));

    const read = list.map((service) => [service.getValueOfTag('SDTAG_CHANNEL_NUMBER').result,
                                        service.getValueOfTag('SDTAG_SERVICE_NAME').result]);
    assert.deepEqual(read, EXPECTED);
    const preferred = list.map((service) => service.getServiceName().result);
    assert.deepEqual(preferred, EXPECTED.map(([number, name]) => ENGLISH[number] || name));
    const ids = list.map((service) => service.getServiceId().result);
    const first = ids[0];
    const last = ids[ids.length - 1];

    // Tune to the last service, then zap up past the end and back down.
    const current = new qor.ServiceData();
    await succeed(navigation, 'setService', last, 'SERVICE_CHANGE_DIRECTION_DIRECT', false,
                  'org.example.channels');
    await succeed(navigation, 'getCurrentServiceInfo', criteria, tvMode, current);
    assert.equal(current.getServiceId().result, last);

    await succeed(navigation, 'setNextService', criteria, current);
    assert.equal(current.getServiceId().result, first);
    assert.equal(host.sim.state().pipelines['1/0'].currentServiceId, first);
    await succeed(navigation, 'getCurrentServiceInfo', criteria, tvMode, current);
    assert.equal(current.getServiceId().result, first);
    assert.equal(current.getServiceName().result, 'Kanal Eins HD');

    await succeed(navigation, 'setPreviousService', criteria, current);
    assert.equal(current.getServiceId().result, last);
    await succeed(navigation, 'setPreviousService', criteria, current);
    assert.equal(current.getServiceId().result, ids[ids.length - 2]);

    // Looking at neighbours around the end tunes nothing.
    const probe = new qor.ServiceData();
    await succeed(navigation, 'getNextServiceInfo', criteria, tvMode, last, probe);
    assert.equal(probe.getServiceId().result, first);
    await succeed(navigation, 'getPreviousServiceInfo', criteria, tvMode, first, probe);
    assert.equal(probe.getServiceId().result, last);
    await succeed(navigation, 'getCurrentServiceInfo', criteria, tvMode, current);
    assert.equal(current.getServiceId().result, ids[ids.length - 2]);

    for (const service of list) service.dispose();
  } finally {
    page.close();
  }
  // The page's objects went with it; the temporaries never outlived a call.
  assert.deepEqual(FAMILIES.map((family) => host.sim.liveObjects(family)), liveBefore);
});
