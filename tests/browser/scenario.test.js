'use strict';
// A whole session against a stream of real-looking snapshots, under the same
// content security policy the desktop program sends; plus the policy itself.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { session, fileSession, screenshot } = require('./lib/harness');
const { pageText } = require('./lib/server');
const { stream } = require('./lib/fixtures');

const s = fileSession();

const inkOn = (p, id) => p.page.evaluate((cid) => {
  const c = document.getElementById(cid);
  const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let inked = 0;
  for (let i = 3; i < data.length; i += 4) if (data[i] > 0) inked++;
  return inked;
}, id);

function inlineScriptHashes(text) {
  return [...text.matchAll(/<script>([\s\S]*?)<\/script>/g)]
    .map((m) => `'sha256-${crypto.createHash('sha256').update(m[1], 'utf8').digest('base64')}'`);
}

describe('full scenario', () => {
  it('runs a whole session with live charts and no policy violation or console error', async () => {
    const snaps = stream(70, { gpus: 2 });
    const p = await s.open({ settingsOverrides: { telemetry_prompted: false }, snapshot: snaps[0], update: {
      current: '1.5.1', latest: '1.5.1', is_newer: false, url: '', notes: '' } });
    await p.page.click('#telem-yes');
    await p.loaded();
    for (const snap of snaps.slice(1, 66)) await p.feed(snap);

    for (const id of ['mainCanvas', 'sp-cpu', 'sp-gpu', 'sp-mem', 'sp-net']) assert.ok(await inkOn(p, id) > 0, `${id} is drawn`);
    assert.equal(await p.page.evaluate(() => S.cpu.hist.length), 60);
    assert.equal(await p.page.locator('#proctbody tr').count(), 8);
    assert.equal(await p.page.locator('#cores .core').count(), 16);
    assert.match(await p.text('#clock'), /^\d\d:\d\d:\d\d$/);
    assert.match(await p.text('#t-ai'), /^python3 — inferring$/);
    assert.equal(await p.text('#c-hw'), 'AMD Ryzen 9 7950X 16-Core Processor');
    await screenshot(p.page, 'dashboard-1400x850.png');

    // The page's own font is served from its own origin and used.
    assert.ok(await p.page.evaluate(async () => { await document.fonts.ready; return document.fonts.check('600 11px "JetBrains Mono"'); }));
    assert.ok(s.server.served.some((u) => u.startsWith('/fonts/jetbrains-mono/')));

    for (const key of ['g', 'h', 'm', 'n', 'd', 'h', 'c', 't', '2', '1', 'Tab', '[', ']']) {
      await p.page.keyboard.press(key);
      await p.feed(snaps[66]);
    }
    await p.page.keyboard.press('/');
    await p.page.keyboard.type('code');
    await p.page.keyboard.press('Enter');
    await p.page.keyboard.press('Shift+X');
    await p.page.keyboard.press('y');
    await p.page.locator('#toast.show').waitFor();
    await p.page.keyboard.press('Escape');
    await p.page.keyboard.press('?');
    await p.page.click('#check-update-btn');
    await p.untilText('#update-status', 'Up to date (v1.5.1)');
    await screenshot(p.page, 'settings-overlay.png');
    await p.page.keyboard.press('Escape');
    await p.page.keyboard.press('a');
    await screenshot(p.page, 'about-overlay.png');
    await p.page.keyboard.press('a');
    const [download] = await Promise.all([p.page.waitForEvent('download'), p.page.keyboard.press('s')]);
    assert.match(download.suggestedFilename(), /^velto-snapshot-.*\.txt$/);
    await p.feed(snaps[67]);
    // The save's timers run to their end before the page's health is checked: its notice goes last.
    await p.page.locator('#toast:not(.show)').waitFor({ state: 'attached' });
    await p.finish();
  });

  it('fits the smallest window', async () => {
    const p = await s.open({ snapshot: stream(1)[0] }, { viewport: { width: 900, height: 600 } });
    for (const snap of stream(40, { gpus: 1 })) await p.feed(snap);
    const box = (sel) => p.page.locator(sel).evaluate((e) => { const r = e.getBoundingClientRect(); return [Math.round(r.width), Math.round(r.height)]; });
    assert.deepEqual(await box('.topbar'), [900, 34]);
    assert.equal((await box('#main-row'))[1], 374);
    assert.equal((await box('.bottom-row'))[1], 170);
    assert.equal((await box('.statusbar'))[1], 22);
    assert.equal((await box('#watchlist-panel'))[0], 378, 'the stored split of 58 %');
    assert.equal(await p.page.evaluate(() => document.scrollingElement.scrollHeight), 600, 'the document never scrolls');
    await screenshot(p.page, 'dashboard-900x600.png');
    await p.page.keyboard.press('?');
    await screenshot(p.page, 'settings-overlay-900x600.png');
    await p.finish();
  });
});

describe('content security policy', () => {
  it('holds the hashes of the inline scripts of the current page', async () => {
    assert.deepEqual(s.server.policy.script_hashes, inlineScriptHashes(pageText()),
      'the build output is stale or the hashing step is wrong: rebuild');
    const policy = s.server.policy.content_security_policy;
    assert.doesNotMatch(policy, /https?:/, 'no remote origin');
    assert.match(policy, /style-src-attr 'unsafe-inline'/);
  });

  it('gives every answer fresh style nonces and the same script hashes', async () => {
    const answers = [];
    for (let i = 0; i < 2; i++) {
      const res = await fetch(s.server.url);
      const body = await res.text();
      const csp = res.headers.get('content-security-policy');
      const nonces = [...body.matchAll(/<style nonce="(\d+)">/g)].map((m) => m[1]);
      assert.equal(nonces.length, 2);
      for (const n of nonces) assert.ok(csp.includes(`'nonce-${n}'`), csp);
      answers.push({ nonces, scripts: csp.split('; ').find((d) => d.startsWith('script-src ')) });
    }
    assert.equal(answers[0].scripts, answers[1].scripts);
    assert.notDeepEqual(answers[0].nonces, answers[1].nonces);
    assert.notEqual(answers[0].nonces[0], answers[0].nonces[1]);
  });

  it('refuses an inline script that changed after it was hashed', async () => {
    const tampered = pageText().replace("const LEN = 60;", "const LEN = 61;");
    const other = await session({ page: tampered });
    try {
      const p = await other.open({});
      await p.until(() => window.__cspViolations.length > 0);
      const violations = await p.cspViolations();
      assert.ok(violations.every((v) => v.directive.startsWith('script-src')), JSON.stringify(violations));
      assert.equal(await p.page.evaluate(() => typeof frame), 'undefined', 'the first script did not run');
      assert.equal(await p.page.evaluate(() => typeof openSettingsOverlay), 'function', 'the second script ran');
      await p.close();
    } finally {
      await other.close();
    }
  });
});
