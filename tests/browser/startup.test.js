'use strict';
// Start-up: the order in which the page asks the desktop program for things,
// the telemetry question, the stored interface choices and the fallbacks when
// the bridge is missing or incomplete.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { fileSession } = require('./lib/harness');
const { snapshot } = require('./lib/fixtures');

const s = fileSession();

const label = (c) => (c.cmd === 'listen' ? 'listen ' + c.event : c.cmd);

function assertInOrder(sequence, expected) {
  let at = -1;
  for (const want of expected) {
    const next = sequence.indexOf(want, at + 1);
    assert.ok(next > at, `${want} should follow ${expected.slice(0, expected.indexOf(want)).join(', ')} in ${sequence.join(', ')}`);
    at = next;
  }
}

describe('start-up', () => {
  it('asks the telemetry question on a first start and only then takes snapshots', async () => {
    const p = await s.open({ settingsOverrides: { telemetry_prompted: false } });
    await p.page.locator('#telem-modal.visible').waitFor();
    let seq = (await p.calls()).map(label);
    assert.deepEqual(seq.slice(0, 3), ['get_app_version', 'listen velto://open-settings', 'get_settings']);
    assert.ok(!seq.includes('get_snapshot') && !seq.includes('listen velto://snapshot'), 'no snapshot while the question is open');
    assert.equal(await p.page.locator('#loading-overlay').getAttribute('class'), 'loading-overlay');
    assert.equal(await p.text('#telem-modal .telem-q'), 'Help improve Velto by sharing anonymous usage data?');
    // The choice is the settings box's, not a file's.
    assert.equal(await p.text('#telem-modal .telem-foot'), 'You can change this later in the settings (press ?)');
    // Nothing ticks behind the question, the clock neither: a timer of the page's own that is due after the clock's
    // next second has fired, and the clock still shows its initial text.
    await p.page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 1100)));
    assert.equal(await p.text('#clock'), '--:--:--');

    await p.page.click('#telem-no');
    await p.untilCalled('get_platform_info');
    seq = (await p.calls()).map(label);
    assertInOrder(seq, ['get_app_version', 'listen velto://open-settings', 'get_settings', 'get_telemetry_prompted',
      'set_telemetry_choice', 'get_snapshot', 'listen velto://snapshot', 'get_platform_info']);
    assert.equal(seq.filter((c) => c === 'get_settings').length, 2, 'load and the update probe each read the settings once');
    const choice = (await p.calls()).find((c) => c.cmd === 'set_telemetry_choice');
    assert.deepEqual(choice.args, { enabled: false });
    assert.equal((await p.state()).settings.telemetry_prompted, true);
    await p.page.locator('#telem-modal:not(.visible)').waitFor({ state: 'attached' });
    await p.loaded();
    await p.finish();
  });

  it('gives the first-run question the keyboard: nothing acts behind it, Tab reaches its answers', async () => {
    const focused = (p) => p.page.evaluate(() => document.activeElement && document.activeElement.id);
    // Tab or Shift+Tab from no focus, to the answer Enter or Space then gives.
    const cases = [
      { keys: ['Tab', 'Enter'], enabled: true },
      { keys: ['Tab', 'Tab', 'Space'], enabled: false },
      { keys: ['Shift+Tab', 'Tab', 'Tab', 'Enter'], enabled: false },
    ];
    for (const c of cases) {
      const p = await s.open({ settingsOverrides: { telemetry_prompted: false } });
      await p.page.locator('#telem-modal.visible').waitFor();
      assert.ok(!['telem-yes', 'telem-no'].includes(await focused(p)), 'no answer has the focus at first');
      const view = () => p.page.evaluate(() => JSON.stringify([S.metric, S.chartMode, activeCat, S.sortBy,
        $('watchlist-panel').style.width]));
      const before = await view();
      for (const key of ['s', '?', 'a', 'g', '3', 'h', '[', 'Tab', 'Shift+Tab']) await p.page.keyboard.press(key);
      assert.equal(await p.visible('#help-overlay'), false, '? opens nothing behind the question');
      assert.equal(await p.visible('#about-overlay'), false);
      assert.equal(await view(), before, 'no key changed the view behind the question');
      // Tab went to the answers; back to none for the stray keys.
      await p.page.evaluate(() => document.activeElement.blur());
      for (const key of ['Enter', 'Space']) await p.page.keyboard.press(key);
      let cmds = (await p.calls()).map((x) => x.cmd);
      assert.ok(!cmds.includes('get_snapshot'), 's took no snapshot');
      assert.ok(!cmds.includes('set_telemetry_choice'), 'a stray Enter answers nothing');
      assert.ok(await p.visible('#telem-modal.visible'));

      for (const key of c.keys.slice(0, -1)) await p.page.keyboard.press(key);
      assert.equal(await focused(p), c.enabled ? 'telem-yes' : 'telem-no', c.keys.join(' '));
      assert.equal(await view(), before, 'Tab did not cycle the sort column');
      await p.page.keyboard.press(c.keys[c.keys.length - 1]);
      await p.untilCalled('get_platform_info');
      cmds = (await p.calls()).filter((x) => x.cmd === 'set_telemetry_choice');
      assert.deepEqual(cmds.map((x) => x.args), [{ enabled: c.enabled }], c.keys.join(' '));
      await p.page.locator('#telem-modal:not(.visible)').waitFor({ state: 'attached' });
      // Answered, the keys act on the page again.
      await p.page.keyboard.press('g');
      assert.equal(await p.page.evaluate(() => S.metric), 'gpu');
      await p.finish();
    }
  });

  it('goes straight to the snapshots when the question was answered before', async () => {
    const p = await s.open({});
    await p.untilCalled('get_platform_info');
    const seq = (await p.calls()).map(label);
    assert.ok(!seq.includes('set_telemetry_choice'));
    assert.ok(!(await p.page.locator('#telem-modal').getAttribute('class')).includes('visible'));
    assertInOrder(seq, ['get_telemetry_prompted', 'get_snapshot', 'listen velto://snapshot']);
    assert.equal(await p.text('#app-version'), 'v1.5.1');
    assert.equal(await p.text('#about-version'), 'v1.5.1');
    assert.equal(await p.text('#hostname'), 'workstation-7');
    await p.finish();
  });

  it('goes on when the telemetry choice cannot be stored', async () => {
    const p = await s.open({
      settingsOverrides: { telemetry_prompted: false },
      responses: { set_telemetry_choice: { error: 'writing /home/u/.config/velto/settings.toml' } },
    });
    await p.page.locator('#telem-modal.visible').waitFor();
    await p.page.click('#telem-yes');
    await p.loaded();
    assert.ok(!(await p.page.locator('#telem-modal').getAttribute('class')).includes('visible'));
    assert.equal(await p.text('#toast'), 'Telemetry choice not saved: writing /home/u/.config/velto/settings.toml');
    const seq = (await p.calls()).map(label);
    assertInOrder(seq, ['set_telemetry_choice', 'get_snapshot', 'listen velto://snapshot']);
    assert.equal(seq.filter((c) => c === 'set_telemetry_choice').length, 1);
    await p.finish();
  });

  it('applies the stored interface choices before the first frame', async () => {
    const cases = [
      { stored: { chart_tab: 'mem', chart_mode: 'horizon', sort_column: 'name', sort_ascending: true, category_filter: 'ai', split_pct: 58 },
        tab: 'mem', cat: 'ai', header: 'NAME ▲', badge: 'HORIZON', width: 588 },
      { stored: { chart_tab: 'net', sort_column: 'memory', split_pct: 20 }, tab: 'net', cat: 'all', header: 'MEM ▼', badge: 'AREA', width: 345 },
      { stored: { chart_tab: 'cpu', sort_column: 'pid', sort_ascending: 'yes', split_pct: 90 }, tab: 'cpu', cat: 'all', header: 'PID ▼', badge: 'CANDLE', width: 345 },
    ];
    for (const c of cases) {
      const p = await s.ready({ settingsOverrides: c.stored });
      const where = JSON.stringify(c.stored);
      assert.deepEqual(await p.page.locator('.tab.on').evaluateAll((els) => els.map((e) => e.dataset.m)), [c.tab], where);
      assert.deepEqual(await p.page.locator('.cat-tab.on').evaluateAll((els) => els.map((e) => e.dataset.cat)), [c.cat], where);
      const active = await p.page.locator('th.active').allTextContents();
      assert.deepEqual(active, c.header ? [c.header] : [], where);
      assert.equal(await p.text('#chart-mode'), c.badge, where);
      const width = await p.page.locator('#watchlist-panel').evaluate((e) => e.getBoundingClientRect().width);
      assert.equal(Math.round(width), c.width, where);
      await p.finish();
    }
  });

  it('marks MEM for the memory column, whatever name the stored choice gives it', async () => {
    // "memory" is the stored default and what the terminal program writes; the watchlist sorts by memory for a text it
    // has no column for.
    for (const stored of ['memory', 'size']) {
      const p = await s.ready({ settingsOverrides: { sort_column: stored } });
      const header = () => p.page.locator('th.active').allTextContents();
      assert.deepEqual(await header(), ['MEM ▼'], stored);
      assert.deepEqual(await p.page.locator('.sbtn.on').evaluateAll((bs) => bs.map((b) => b.dataset.sort)), ['mem'], stored);
      // It is the column sorted by: a click turns its direction, Tab goes on to the next column.
      await p.page.click('th[data-sort="mem"]');
      assert.deepEqual(await header(), ['MEM ▲'], stored);
      await p.page.keyboard.press('Tab');
      assert.deepEqual(await header(), ['VRAM ▼'], stored);
      await p.finish();
    }
  });

  it('shows what the program could not read at start, each notice in turn', async () => {
    const notices = [
      'velto.toml could not be read: Failed to parse config from velto.toml: invalid type: string "fast", expected u64; defaults in use',
      'Some settings in /home/u/.config/velto/settings.toml could not be read and take their defaults: split_pct (invalid value: integer `99999`, expected u16)',
      // Texts the program does not know are named as it gives them, as text.
      'Some settings in /home/u/.config/velto/settings.toml could not be read and take their defaults: chart_tab ("<b>bogus</b>" is not one of cpu, gpu, mem, net, disk)',
    ];
    const p = await s.open({ responses: { get_start_notices: { value: notices } } });
    for (const notice of notices) {
      await p.untilText('#toast', notice);
      assert.ok(await p.page.locator('#toast.show').count(), notice);
    }
    assert.equal((await p.commands()).filter((c) => c === 'get_start_notices').length, 1);
    await p.finish();
  });

  it('shows notices that come together each for its whole time, one after the other', async () => {
    const mode = 'Some settings in /home/u/.config/velto/settings.toml could not be read and take their defaults: '
      + 'tray_display_mode ("sparkles" is not one of chart, chart+text, text; tray_show_text decides)';
    const update = 'Update available: Velto v1.6.0';
    const newer = { current: '1.5.1', latest: '1.6.0', is_newer: true, url: 'https://velto.invalid/releases/1.6.0', notes: '' };
    // The release check runs a moment after start, while the start notice is up. An answer to something the user
    // did shows at once; the notice it cut short is shown again afterwards, whole.
    const cases = [
      { cutIn: false, seen: [[1600, mode], [7900, mode], [8500, update], [12300, update], [12600, null]] },
      { cutIn: true, seen: [[2000, 'Telemetry enabled'], [2600, mode], [10400, mode], [11000, update], [14800, update], [15100, null]] },
    ];
    for (const c of cases) {
      const p = await s.ready({
        update: newer, settingsOverrides: { check_updates_on_startup: true, tray_display_mode: 'sparkles' },
        responses: { get_start_notices: { value: [mode] } },
      }, { clock: true });
      const shown = () => p.page.evaluate(() => {
        const t = document.getElementById('toast');
        return t.classList.contains('show') ? t.textContent : null;
      });
      await p.untilAnswered('get_start_notices');
      let now = 100;
      await p.advance(now);
      assert.equal(await shown(), mode, 'at start');
      if (c.cutIn) {
        await p.page.keyboard.press('?');
        await p.page.click('.toggle-switch:has(#telem-toggle-cb)');
        await p.untilText('#toast', 'Telemetry enabled');
      }
      for (const [at, text] of c.seen) {
        await p.advance(at - now);
        now = at;
        if (at > 1500) await p.untilAnswered('check_for_update');
        assert.equal(await shown(), text, (c.cutIn ? 'cut in, ' : '') + at + ' ms');
      }
      await p.finish();
    }
  });

  it('keeps showing CONNECTING without a bridge and keeps trying', async () => {
    const p = await s.open({ noBridge: true }, { clock: true });
    // Past the first polling frame.
    await p.advance(1300);
    assert.equal(await p.page.locator('#loading-overlay').getAttribute('class'), 'loading-overlay');
    assert.equal(await p.text('.load-text'), 'CONNECTING');
    assert.equal(await p.text('#app-version'), 'v…');
    // A bridge that turns up later is found by the polling frames.
    await p.page.evaluate(() => {
      window.veltoBridge = { invoke: () => Promise.resolve({ cpu: { total_load: 10 }, hostname: 'late-host' }) };
    });
    await p.advance(1000);
    await p.loaded();
    assert.equal(await p.text('#hostname'), 'late-host');
    assert.ok(p.diag.consoleWarnings.some((w) => w.includes('polling')), 'the missing event bridge is reported');
    await p.finish();
  });

  it('polls get_snapshot once a second when the bridge has no events', async () => {
    const p = await s.open({ noListen: true, snapshot: snapshot({ load: 42 }) }, { clock: true });
    const polled = async () => (await p.commands()).filter((c) => c === 'get_snapshot').length;
    // The first frame's own question, before the polling starts.
    await p.untilCalled('get_snapshot');
    assert.equal(await polled(), 1);
    for (let second = 1; second <= 3; second++) {
      await p.advance(1000);
      assert.equal(await polled(), 1 + second, `polls after ${second} s`);
    }
    assert.equal(await p.text('#t-cpu'), '42.0%');
    await p.finish();
  });
});
