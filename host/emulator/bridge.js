// One emulated page's connection to the library: an instance of the
// extension, raw message text in and out. The browser runs the script text;
// here only the instance lives, so that the page's commands reach the library
// exactly as the television's runtime would deliver them.
'use strict';

// The host opens a page with its instance and evaluates the script text for
// it; the emulator takes over that page's `extension` object (reachable from
// inside the script's scope through the host's evaluate door) and carries
// its traffic to and from the browser instead of the Node-side script.
function openRawPage(extension, onMessage) {
  const page = extension.openPage();
  let channel;
  try {
    channel = page.evaluate('extension');
    channel.setMessageListener((text) => onMessage(String(text)));
  } catch (e) {
    page.close();
    throw e;
  }
  return {
    instanceId: page.instanceId,
    // The reply text, or '' when the library set none.
    sendSync(text) {
      const reply = channel.sendSyncMessage(text);
      return reply === null || reply === undefined ? '' : String(reply);
    },
    close() {
      page.close();
    },
    get closed() {
      return page.closed;
    },
  };
}

module.exports = { openRawPage };
