'use strict';
// Launches Debian's chromium through playwright-core and opens the page with
// the recording bridge, or with the program's own bridge script over the
// recording stand-in of the program's side (config.realBridge). Every request
// that leaves 127.0.0.1 is refused and counted, so a test can prove the page
// never reaches the network.
const assert = require('node:assert/strict');
const { before, after } = require('node:test');
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { startServer } = require('./server');
const { installMockBridge } = require('./mock-bridge');
const { bridgeNames, bridgeScript } = require('./bridge-script');
const { defaultSettings, snapshot } = require('./fixtures');
const { checkCallsAgainstContract } = require('./contract');

const CHROMIUM = process.env.VELTO_CHROMIUM || '/usr/bin/chromium';
const FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run'];
const ARTIFACTS = process.env.VELTO_BROWSER_ARTIFACTS || path.resolve(__dirname, '..', 'artifacts');

// How long any wait of a test gives the page: generous, for a busy machine.
// A wait ends as soon as its condition holds; only a page that never gets
// there takes this long.
const WAIT_MS = 60000;

// Where the page's clock stands when a test opens it on a clock of its own
// (pageOptions.clock): a whole second.
const CLOCK_START = Date.UTC(2026, 2, 2, 9, 30, 0);

async function launch() {
  // Playwright gives every launch a fresh temporary profile of its own.
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: FLAGS });
}

// A test session: one browser, one server, fresh pages.
async function session(serverOptions) {
  const server = await startServer(serverOptions);
  const browser = await launch();
  const s = {
    server,
    async open(config = {}, pageOptions = {}) { return openPage(browser, server, config, pageOptions); },
    // A page past its loading overlay, with its fonts loaded.
    async ready(config = {}, pageOptions = {}) {
      const p = await s.open(config, pageOptions);
      await p.loaded();
      await p.page.evaluate(() => document.fonts.ready);
      return p;
    },
    async close() { await browser.close(); await server.close(); },
  };
  return s;
}

// The session of a test file: started before its first test, closed after
// its last one.
function fileSession(serverOptions) {
  let s;
  before(async () => { s = await session(serverOptions); });
  after(async () => { await s.close(); });
  return {
    get server() { return s.server; },
    open: (config, pageOptions) => s.open(config, pageOptions),
    ready: (config, pageOptions) => s.ready(config, pageOptions),
  };
}

async function openPage(browser, server, config, pageOptions) {
  const full = Object.assign({ settings: defaultSettings(config.settingsOverrides), snapshot: snapshot() }, config);
  const context = await browser.newContext({ viewport: pageOptions.viewport || { width: 1400, height: 850 }, acceptDownloads: true });
  const page = await context.newPage();
  page.setDefaultTimeout(WAIT_MS);
  const diag = { consoleErrors: [], consoleWarnings: [], pageErrors: [], offHost: [] };
  page.on('console', (msg) => {
    if (msg.type() === 'error') diag.consoleErrors.push(msg.text());
    if (msg.type() === 'warning') diag.consoleWarnings.push(msg.text());
  });
  page.on('pageerror', (err) => diag.pageErrors.push(String(err)));
  await page.route('**/*', (route) => {
    const url = new URL(route.request().url());
    if (url.hostname === '127.0.0.1') return route.continue();
    diag.offHost.push(route.request().url());
    return route.abort();
  });
  page.on('dialog', (d) => {
    const answer = (pageOptions.dialogs || []).shift();
    if (answer === true) d.accept(); else d.dismiss();
  });
  if (full.realBridge) full.nativeEnd = bridgeNames();
  await page.addInitScript(installMockBridge, full);
  if (full.realBridge) await page.addInitScript(bridgeScript(full.nativeEnd));
  // The page's timers, frames and dates on a stopped clock that only the test
  // moves on: what the page does after so many milliseconds is then exact, on
  // an idle machine or a busy one. Installed an hour early, as an installed
  // clock runs on in real time until paused: installed at the start, it may
  // have passed it by the time the pause comes, and a pause cannot go back.
  if (pageOptions.clock) {
    await page.clock.install({ time: CLOCK_START - 3600 * 1000 });
    await page.clock.pauseAt(CLOCK_START);
  }
  await page.goto(server.url);
  // A frame of a page on a stopped clock comes only as the test moves it on.
  const noFrameWait = () => assert.ok(!pageOptions.clock, 'a page on a stopped clock draws no frame of its own: use emit and advance');

  const api = {
    page,
    diag,
    nativeEnd: full.nativeEnd,
    // Until the loading overlay has gone.
    loaded: () => page.locator('#loading-overlay.hidden').waitFor({ state: 'attached' }),
    // The one wait of the tests: until `condition` (run in the page with `arg`) holds.
    until: (condition, arg) => page.waitForFunction(condition, arg),
    // Until the page has sent `cmd` at least `count` times.
    untilCalled: (cmd, count = 1) => api.until(([c, n]) => window.__mock.calls.filter((x) => x.cmd === c).length >= n, [cmd, count]),
    // Until the page has had the answers to `count` calls of `cmd`, and what
    // it does on them right away is done.
    untilAnswered: (cmd, count = 1) => api.until(([c, n]) => window.__mock.calls.filter((x) => x.cmd === c && x.answered).length >= n, [cmd, count]),
    // Until the page has drawn two frames, the layout of a resize among them.
    painted: () => {
      noFrameWait();
      return page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));
    },
    // Until the element's text is `text`.
    untilText: (selector, text) => api.until(([sel, t]) => document.querySelector(sel)?.textContent === t, [selector, text]),
    calls: () => page.evaluate(() => window.__mock.calls.map((c) => Object.assign({}, c))),
    // The arguments of each call of `cmd`, in order.
    sent: (cmd) => api.calls().then((calls) => calls.filter((c) => c.cmd === cmd).map((c) => c.args)),
    visible: (selector) => page.locator(selector).isVisible(),
    // The notice once it shows.
    toast: async () => { await page.locator('#toast.show').waitFor(); return api.text('#toast'); },
    // The texts the real bridge script posted to the program's side.
    messages: () => page.evaluate(() => window.__mock.messages.slice()),
    commands: async () => (await api.calls()).filter((c) => c.cmd !== 'listen').map((c) => c.cmd),
    // Moves the page's stopped clock on by `ms`, firing its timers and frames as they fall due.
    advance: (ms) => page.clock.runFor(ms),
    emit: (event, payload) => page.evaluate(([e, p]) => window.__mock.emit(e, p), [event, payload]),
    // Feeds one snapshot as the desktop program's event and waits until the page drew it.
    // Behind the real bridge script the page's subscription cannot be seen; it is
    // made right after the first frame asked for its snapshot, before the
    // platform question that follows the answer.
    feed: async (snap) => {
      noFrameWait();
      if (full.realBridge) await api.untilCalled('get_platform_info');
      else await api.until(() => (window.__mock.listeners['velto://snapshot'] || []).length > 0);
      await page.evaluate((s) => window.__mock.emit('velto://snapshot', s), snap);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
    },
    close: () => context.close(),
    state: () => page.evaluate(() => JSON.parse(JSON.stringify(window.__mock.state))),
    text: (selector) => page.locator(selector).textContent(),
    cspViolations: () => page.evaluate(() => window.__cspViolations.slice()),
    // The contract and the health of the page are checked at the end of every test.
    async finish({ allowConsoleErrors = false } = {}) {
      const calls = await api.calls();
      checkCallsAgainstContract(calls);
      assert.deepEqual(diag.pageErrors, [], 'uncaught page errors');
      assert.deepEqual(diag.offHost, [], 'requests that left 127.0.0.1');
      assert.deepEqual(await api.cspViolations(), [], 'content security policy violations');
      if (!allowConsoleErrors) assert.deepEqual(diag.consoleErrors, [], 'console errors');
      await context.close();
    },
  };
  return api;
}

async function screenshot(page, name) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  const file = path.join(ARTIFACTS, name);
  await page.screenshot({ path: file });
  return file;
}

module.exports = { session, fileSession, screenshot, ARTIFACTS };
