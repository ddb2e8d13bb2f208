// Debian's chromium driven by playwright-core, for the tests that open the
// emulator in a real browser: what is missing makes them skip, and the
// browser gets no sanitizer runtime (the sanitizer build preloads one for the
// processes that load the library; chromium is not one of them).
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');

const { devPackage, toolEnv } = require('../script/dev_tools');

const CHROMIUM = process.env.QOR_CHROMIUM || '/usr/bin/chromium';
const FLAGS = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];
const playwrightPath = devPackage('playwright-core');
const playwright = playwrightPath ? require(playwrightPath) : null;

// Why the browser tests cannot run here, or false.
const unavailable = !fs.existsSync(CHROMIUM)
  ? `chromium is not installed at ${CHROMIUM} (tools/setup-browser installs it)`
  : !playwright
    ? 'playwright-core is not installed (tools/setup-browser runs npm ci in tests/)'
    : false;

// A headless chromium with a profile of its own; close() removes both.
// options: more of playwright's context options (acceptDownloads, ...).
async function launch(viewport = { width: 1720, height: 1000 }, options = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'qor-chromium-'));
  const context = await playwright.chromium.launchPersistentContext(profile, Object.assign({
    executablePath: CHROMIUM, headless: true, args: FLAGS, env: toolEnv(), viewport,
  }, options));
  const page = context.pages()[0] || (await context.newPage());
  return {
    context,
    page,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

module.exports = { CHROMIUM, FLAGS, playwright, unavailable, launch };
