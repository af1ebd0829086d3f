'use strict';
// The manual that the desktop program opens: one file that needs nothing from
// the network, whose links all land inside it.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { chromium } = require('playwright-core');
const { screenshot } = require('./lib/harness');

const MANUAL = path.resolve(__dirname, '..', '..', 'gui', 'manual', 'manual.html');

let browser;
before(async () => {
  browser = await chromium.launch({ executablePath: process.env.VELTO_CHROMIUM || '/usr/bin/chromium', headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking'] });
});
after(async () => { await browser.close(); });

describe('the manual', () => {
  it('loads nothing from elsewhere and every link lands on a section of its own', async () => {
    const context = await browser.newContext({ viewport: { width: 1000, height: 800 } });
    const page = await context.newPage();
    const requests = [];
    page.on('request', (r) => requests.push(r.url()));
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    const url = pathToFileURL(MANUAL).href;
    await page.goto(url);
    assert.deepEqual(requests, [url], 'the manual fetched something besides itself');
    assert.deepEqual(errors, []);

    const links = await page.locator('a').evaluateAll((as) => as.map((a) => a.getAttribute('href')));
    assert.ok(links.length > 10, `only ${links.length} links`);
    for (const href of links) {
      assert.match(href, /^#[a-z-]+$/, `a link out of the manual: ${href}`);
      assert.equal(await page.locator(href).count(), 1, `no section ${href}`);
    }
    for (const section of ['desktop-keys', 'terminal-keys', 'settings', 'config', 'protocol', 'example', 'install']) {
      assert.equal(await page.locator(`h2#${section}`).count(), 1, section);
    }
    assert.equal(await page.locator('script, link, img, iframe, object').count(), 0, 'elements that could load more');
    await screenshot(page, 'manual.png');
    await context.close();
  });
});
