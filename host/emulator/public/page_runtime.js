// kelmiro.qor for an app page inside the emulator page: the library runs in
// the emulator page around this frame (the WebAssembly module), which gives
// this page the runtime's utilities, its `extension` object and the
// library's own script text, as the television's runtime does before the
// page's own scripts run.
(function () {
  'use strict';
  var emulator = null;
  try {
    emulator = window.parent !== window ? window.parent.__qorEmulator : null;
  } catch (e) {
    emulator = null; // another origin's page around this one
  }
  if (!emulator || typeof emulator.attachPage !== 'function') {
    var text = 'qor-emulator: this page runs inside the emulator page; open the emulator (/) instead of the app\'s page';
    console.error(text);
    throw new Error(text);
  }
  emulator.attachPage(window);
})();
