'use strict';
// The TV service's object families the simulator counts, and a count of
// each: the leak check of the panel, the emulator's HTTP route and
// scenario expectations.

const FAMILIES = [
  'HString', 'HWString', 'HObjectVector', 'HServiceData', 'HCriteriaHelper', 'IServiceNavigation', 'IService',
  'IAVControl', 'IVideoControl', 'ILockControl', 'ISourceControl', 'ISignalSubscriber',
];

// -> {families: {name: live count}, total}
function liveObjectCounts(sim) {
  const families = {};
  let total = 0;
  for (const name of FAMILIES) {
    const n = sim.liveObjects(name);
    families[name] = n;
    if (n > 0) total += n;
  }
  return {families, total};
}

module.exports = {FAMILIES, liveObjectCounts};
