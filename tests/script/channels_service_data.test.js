'use strict';
// ServiceData through the real library in the host: the tag's value type
// picks the command, the argument checks throw before anything is sent, and
// handles from service lists are adopted as they are.
const test = require('node:test');
const assert = require('node:assert/strict');

const {host, API_FAILED, withPage, throwsBeforeSending} = require('./page_support');

// One tag of every value type: the value written, the commands and the name
// of the value argument the script must use.
const TYPED_TAGS = [
  {tag: 'SDTAG_DIGITAL', value: true, setter: 'SetBool', getter: 'GetBool', arg: 'value'},
  {tag: 'SDTAG_HIDDEN', value: false, setter: 'SetBool', getter: 'GetBool', arg: 'value'},
  {tag: 'SDTAG_FREQUENCY', value: -474000, setter: 'SetInt', getter: 'GetInt', arg: 'value'},
  {tag: 'SDTAG_CHANNEL_NUMBER', value: 65535, setter: 'SetUShort', getter: 'GetUShort', arg: 'value'},
  {tag: 'SDTAG_PROVIDER_ID', value: 'prov-1', setter: 'SetString', getter: 'GetString', arg: 'text'},
  {tag: 'SDTAG_SERVICE_NAME', value: 'Télé Lumière', setter: 'SetWString', getter: 'GetWString',
   arg: 'wstring'},
  {tag: 'SDTAG_BOUQUET_ID', value: ['1', '18446744073709551615'], setter: 'SetULLongVector',
   getter: 'GetULLongVector', arg: 'vector'},
  {tag: 'SDTAG_SERVICE_ID', value: '18446744073709551615', setter: 'SetServiceId',
   getter: 'GetServiceId', arg: 'serviceId'},
];

// The value each setter answers.
const SET_ANSWERS = {
  SetBool: (value) => value,
  SetInt: () => ({}),
  SetUShort: () => ({}),
  SetString: () => true,
  SetWString: () => true,
  SetULLongVector: () => ({}),
  SetServiceId: () => ({}),
};

test('every value type reaches its own commands and reads back', withPage(async (qor, page) => {
  const data = new qor.ServiceData();
  for (const c of TYPED_TAGS) {
    const tagNumber = page.evaluate(`EServiceDataTag.${c.tag}`);
    const set = data.setValueOfTag(c.tag, c.value);
    assert.equal(set.ok, true, c.tag);
    assert.deepEqual(set.result, SET_ANSWERS[c.setter](c.value), c.tag);
    const sentSet = page.sent().at(-1);
    assert.equal(sentSet.cmd, `ServiceData_serviceData${c.setter}`, c.tag);
    assert.deepEqual(sentSet.args, {serviceDataHandle: data._serviceDataHandle, tag: tagNumber,
                                    tagKey: c.tag, [c.arg]: c.value}, c.tag);

    const get = data.getValueOfTag(c.tag);
    assert.equal(page.sent().at(-1).cmd, `ServiceData_serviceData${c.getter}`, c.tag);
    assert.deepEqual(get.result, c.value, c.tag);
  }
}));

test('tags sharing a number share the later pair\'s type', withPage(async (qor, page) => {
  const data = new qor.ServiceData();
  const pairs = [
    // SDTAG_SERVICE_FAV is written as boolean, but SDTAG_FAVORITE_ID (long)
    // comes later with the same number.
    {tags: ['SDTAG_SERVICE_FAV', 'SDTAG_FAVORITE_ID'], value: 5, setter: 'SetInt', getter: 'GetInt'},
    {tags: ['SDTAG_TRANSPORT_STREAM_ID', 'SDTAG_LUMO_STREAM_TYPE'], value: 1025,
     setter: 'SetUShort', getter: 'GetUShort'},
    {tags: ['SDTAG_BOUQUET_ID', 'SDTAG_BOUQUET_ID_MAP'], value: ['7'], setter: 'SetULLongVector',
     getter: 'GetULLongVector'},
  ];
  for (const pair of pairs) {
    for (const tag of pair.tags) {
      assert.equal(data.setValueOfTag(tag, pair.value).ok, true, tag);
      assert.equal(page.sent().at(-1).cmd, `ServiceData_serviceData${pair.setter}`, tag);
      assert.deepEqual(data.getValueOfTag(tag).result, pair.value, tag);
      assert.equal(page.sent().at(-1).cmd, `ServiceData_serviceData${pair.getter}`, tag);
    }
  }
  // A boolean no longer fits SDTAG_SERVICE_FAV.
  throwsBeforeSending(page, () => data.setValueOfTag('SDTAG_SERVICE_FAV', true),
                      'TypeMismatchError');
  // SDTAG_FAVORITE_ORDER (long) shares its number with a tag that is not
  // accessible, written later.
  for (const tag of ['SDTAG_FAVORITE_ORDER', 'SDTAG_FAVORITE_ORDER_MAP']) {
    throwsBeforeSending(page, () => data.getValueOfTag(tag), 'NoDataAllowedError',
                        'Supported but not accessible tag!');
    throwsBeforeSending(page, () => data.setValueOfTag(tag, 1), 'NoDataAllowedError',
                        'Supported but not accessible tag!');
  }
}));

test('tags without a command are refused before sending', withPage(async (qor, page) => {
  const data = new qor.ServiceData();
  for (const tag of ['SDTAG_NO_SUCH_TAG', 'toString', '__proto__', undefined, 12]) {
    throwsBeforeSending(page, () => data.getValueOfTag(tag), 'NotFoundError',
                        'Plugin does not support provided tag!');
    throwsBeforeSending(page, () => data.setValueOfTag(tag, 1), 'NotFoundError',
                        'Plugin does not support provided tag!');
  }
  // No tag has the invalid type; a map that gave it would be a plugin fault.
  page.evaluate('ServiceDataTagTypeMap.set(EServiceDataTag.SDTAG_LCN, ' +
                'ServiceDataTagType.INVALID_SD_TYPE)');
  throwsBeforeSending(page, () => data.getValueOfTag('SDTAG_LCN'), 'TypeMismatchError',
                      'Invalid service data type for tag! This is plugin issue!');
  throwsBeforeSending(page, () => data.setValueOfTag('SDTAG_LCN', 1), 'TypeMismatchError',
                      'Invalid service data type for tag! This is plugin issue!');
}));

test('values of the wrong kind are refused before sending', withPage(async (qor, page) => {
  const data = new qor.ServiceData();
  const wrong = [
    ['SDTAG_DIGITAL', 1],
    ['SDTAG_FREQUENCY', '5'],
    ['SDTAG_CHANNEL_NUMBER', NaN],
    ['SDTAG_PROVIDER_ID', 5],
    ['SDTAG_SERVICE_NAME', null],
    ['SDTAG_BOUQUET_ID', [1, 2]],
    ['SDTAG_BOUQUET_ID', '1'],
    ['SDTAG_BOUQUET_ID', undefined],
    ['SDTAG_SERVICE_ID', 5],
  ];
  for (const [tag, value] of wrong) {
    throwsBeforeSending(page, () => data.setValueOfTag(tag, value), 'TypeMismatchError');
  }
  throwsBeforeSending(page, () => data.setServiceId(12), 'TypeMismatchError');
}));

test('a disposed object refuses every method', withPage(async (qor, page) => {
  const data = new qor.ServiceData();
  const liveBefore = host.sim.liveObjects('HServiceData');
  data.dispose();
  assert.equal(data._serviceDataHandle, undefined);
  assert.equal(host.sim.liveObjects('HServiceData'), liveBefore - 1);
  const calls = [
    () => data.dispose(),
    () => data.getValueOfTag('SDTAG_DIGITAL'),
    () => data.setValueOfTag('SDTAG_DIGITAL', true),
    // Validity comes before the tag check.
    () => data.getValueOfTag('SDTAG_NO_SUCH_TAG'),
    () => data.getServiceName(),
    () => data.getServiceId(),
    () => data.setServiceId('1'),
  ];
  for (const fn of calls) {
    throwsBeforeSending(page, fn, 'InvalidAccessError', 'Call on disposed object!');
  }
}));

test('a handle given to the constructor is adopted without a native call',
     withPage(async (qor, page) => {
       const createsBefore = host.sim.callCount('QORM_HServiceData_Create');
       // A handle no create has issued: adopting it must not check.
       const adopted = new qor.ServiceData(987654321);
       assert.ok(adopted instanceof qor.ServiceData);
       assert.equal(adopted._serviceDataHandle, 987654321);
       assert.equal(page.sent().length, 0);
       assert.equal(host.sim.callCount('QORM_HServiceData_Create'), createsBefore);
       // Valid at once: the native side answers for the unknown handle.
       assert.throws(() => adopted.getValueOfTag('SDTAG_DIGITAL'),
                     {name: 'TypeMismatchError',
                      message: 'Invalid or missing parameter or type mismatch'});
       assert.equal(page.sent().at(-1).args.serviceDataHandle, 987654321);

       const made = [new qor.ServiceData(null), new qor.ServiceData()];
       assert.deepEqual(page.sentCommands().slice(-2),
                        ['ServiceData_serviceDataCreate', 'ServiceData_serviceDataCreate']);
       assert.equal(host.sim.callCount('QORM_HServiceData_Create'), createsBefore + 2);
       assert.equal(made[1]._serviceDataHandle, made[0]._serviceDataHandle + 1);
     }));

test('service ids, names and a refused dispose', withPage(async (qor, page) => {
  const data = new qor.ServiceData();
  const id = '144115196734029825';  // above 2^53: exact only as text
  assert.deepEqual(data.setServiceId(id).ok, true);
  const read = data.getServiceId();
  assert.equal(read.ok, true);
  assert.equal(read.result, id);

  data.setValueOfTag('SDTAG_SERVICE_NAME', 'Ελληνικό Κανάλι');
  const name = data.getServiceName();
  assert.equal(page.sent().at(-1).cmd, 'ServiceUtility_getServiceName');
  assert.equal(name.ok, true);
  assert.equal(name.result, 'Ελληνικό Κανάλι');

  host.sim.injectFault('QORM_HServiceData_Destroy', API_FAILED, 0, 1);
  assert.throws(() => data.dispose(), {name: 'UnknownError', message: 'Unknown error occurred!'});
  assert.equal(data.getServiceId().result, id, 'still valid after a refused dispose');
  data.dispose();
}));

test('a tolerated native code comes back in the call result', withPage(async (qor) => {
  const data = new qor.ServiceData();
  host.sim.injectFault('QORM_HServiceData_GetInt', API_FAILED, 0, 1);
  const result = data.getValueOfTag('SDTAG_FREQUENCY');
  assert.equal(result.ok, false);
  assert.equal(result.error.code, API_FAILED);
}));
