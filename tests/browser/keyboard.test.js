'use strict';
// The key map with its precedence, the split between chart and watchlist,
// the save of each interface choice as it is made and the snapshot download.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { fileSession } = require('./lib/harness');
const { snapshot, gpu, startTimeOf } = require('./lib/fixtures');

const s = fileSession();

const watchlistWidth = (p) => p.page.locator('#watchlist-panel').evaluate((e) => Math.round(e.getBoundingClientRect().width));
const settingsCalls = (p) => p.calls().then((c) => c.filter((x) => x.cmd === 'get_settings' || x.cmd === 'save_settings'));

describe('keyboard', () => {
  it('gives the kill modal every key, then the overlays, then the search', async () => {
    const p = await s.ready({});
    await p.page.click('tr[data-pid="812"]');
    await p.page.keyboard.press('x');
    assert.ok(await p.visible('#kill-modal.visible'));
    await p.page.keyboard.press('Shift');
    assert.equal(await p.visible('#kill-modal.visible'), false, 'a lone Shift cancels');
    await p.page.keyboard.press('x');
    await p.page.keyboard.press('Y');
    await p.page.locator('#toast.show').waitFor();
    assert.deepEqual((await p.calls()).filter((c) => c.cmd === 'kill_process').map((c) => c.args),
      [{ process: { pid: 812, name: 'Xorg', start_time: startTimeOf(812) } }]);

    await p.page.keyboard.press('?');
    assert.ok(await p.visible('#help-overlay'));
    // The settings box keeps its keys from the page behind it; Escape closes it.
    await p.page.keyboard.press('a');
    assert.ok(await p.visible('#help-overlay'), 'a letter does not close the settings box');
    assert.equal(await p.visible('#about-overlay'), false, 'nor acts behind it');
    await p.page.keyboard.press('Escape');
    assert.equal(await p.visible('#help-overlay'), false);
    assert.equal(await p.visible('#about-overlay'), false, 'the closing key does not also act');
    await p.page.keyboard.press('a');
    assert.ok(await p.visible('#about-overlay'));
    await p.page.keyboard.press('c');
    assert.equal(await p.visible('#about-overlay'), false);

    await p.page.keyboard.press('/');
    await p.page.keyboard.type('t1[');
    assert.equal(await p.page.inputValue('#search-input'), 't1[');
    assert.equal(await p.page.evaluate(() => [groupedView, activeCat]).then(JSON.stringify), '[false,"all"]');
    await p.page.keyboard.press('Enter');
    await p.page.keyboard.press('t');
    assert.equal(await p.page.evaluate(() => groupedView), true, 'after Enter the keys act again');
    assert.equal(await p.page.inputValue('#search-input'), 't1[');
    await p.page.keyboard.press('Escape');
    assert.equal(await p.visible('#proc-search'), false);
    await p.finish();
  });

  it('kills all matching with Shift+X only when the list is narrowed', async () => {
    const p = await s.ready({});
    await p.page.click('tr[data-pid="812"]');
    await p.page.keyboard.press('Shift+X');
    assert.equal(await p.visible('#kill-modal.visible'), false);
    await p.page.keyboard.press('3');
    await p.page.keyboard.press('Shift+X');
    assert.equal(await p.text('#kill-modal-msg'), 'Kill 2 processes (code)?');
    await p.page.keyboard.press('Escape');
    assert.equal(await p.visible('#kill-modal.visible'), false);
    assert.deepEqual((await p.calls()).filter((c) => c.cmd.startsWith('kill')), []);
    await p.finish();
  });

  it('switches charts, filters and sort columns by key', async () => {
    const p = await s.ready({ settingsOverrides: { sort_column: 'cpu' } });
    const steps = [
      { key: 'Tab', sort: 'MEM ▼' },
      { key: 'Tab', sort: 'VRAM ▼' },
      { key: 'Shift+Tab', sort: 'NAME ▲' },
      { key: 'Tab', sort: 'PID ▲' },
      { key: 'g', tab: 'gpu' },
      { key: 'Control+c', tab: 'cpu' },
      { key: 'D', tab: 'disk' },
      { key: '2', cat: 'ai' },
      { key: '1', cat: 'all' },
    ];
    for (const st of steps) {
      await p.page.keyboard.press(st.key);
      if (st.sort) assert.deepEqual(await p.page.locator('th.active').allTextContents(), [st.sort], st.key);
      if (st.tab) assert.deepEqual(await p.page.locator('.tab.on').evaluateAll((t) => t.map((x) => x.dataset.m)), [st.tab], st.key);
      if (st.cat) assert.deepEqual(await p.page.locator('.cat-tab.on').evaluateAll((t) => t.map((x) => x.dataset.cat)), [st.cat], st.key);
    }
    await p.finish();
  });

  it('shows why the interface choices could not be saved', async () => {
    const cause = 'writing /home/u/.config/velto/settings.toml: No space left on device (os error 28)';
    const p = await s.ready({ responses: { save_settings: { error: cause } } });
    await p.page.keyboard.press('g');
    await p.untilText('#toast', 'Settings not saved: ' + cause);
    assert.ok(await p.page.locator('#toast.show').count());
    await p.finish();
  });

  it('sends each change to the program at once, whole in one message, with no timer to wait for', async () => {
    const p = await s.ready({ settingsOverrides: { enable_tray: false, check_updates_on_startup: true, start_in_tray: true } },
      { clock: true });
    // The start's own questions: the stored settings, then, a moment later, the update probe's.
    await p.advance(1500);
    await p.untilAnswered('get_settings', 2);
    const before = (await settingsCalls(p)).length;
    // The clock stands still from here on: nothing waits on a timer.
    const keys = ['g', 'm', 'n', 'h'];
    for (const [i, key] of keys.entries()) {
      await p.page.keyboard.press(key);
      await p.untilCalled('save_settings', i + 1);
    }
    const writes = (await settingsCalls(p)).slice(before);
    assert.deepEqual(writes.map((c) => c.cmd), keys.map(() => 'save_settings'), 'no read before a write');
    assert.deepEqual(writes.map((c) => [c.args.settings.chart_tab, c.args.settings.chart_mode]),
      [['gpu', 'default'], ['mem', 'default'], ['net', 'default'], ['net', 'horizon']]);
    const saved = writes.at(-1).args.settings;
    assert.equal(saved.refresh_ms, 500);
    assert.equal(saved.split_pct, 58);
    assert.equal(saved.sort_column, 'memory');
    assert.equal(saved.enable_tray, false);
    assert.equal(saved.check_updates_on_startup, true);
    assert.equal(saved.start_in_tray, true);
    await p.finish();
  });

  it('sends a choice before a quit the page asks for right after it', async () => {
    const p = await s.ready({});
    await p.page.evaluate(() => document.addEventListener('keydown', () => invoke('quit_app')));
    await p.page.keyboard.press('m');
    await p.untilCalled('quit_app');
    const calls = (await p.calls()).filter((c) => c.cmd === 'save_settings' || c.cmd === 'quit_app');
    assert.deepEqual(calls.map((c) => c.cmd), ['save_settings', 'quit_app']);
    assert.equal(calls[0].args.settings.chart_tab, 'mem');
    await p.finish();
  });

  it('works the settings box from the keyboard alone', async () => {
    const p = await s.ready({ plugins: [{ name: 'gpu-fan', version: '1.0', description: 'fan curve', enabled: true }] });
    const focused = () => p.page.evaluate(() => document.activeElement.id || document.activeElement.className);
    const sortBefore = await p.page.evaluate(() => S.sortBy);
    // A button of the page keeps the focus after its click; behind the box, Space and Enter leave it alone.
    await p.page.click('#tree-toggle-btn');
    await p.page.keyboard.press('?');
    await p.page.locator('#plugins-rows .plugin-row').waitFor();
    await p.page.keyboard.press('Space');
    await p.page.keyboard.press('Enter');
    assert.equal(await p.page.evaluate(() => groupedView), true, 'the tree button behind the box was pressed');
    // Tab walks the box's controls in order and comes round again; Shift+Tab walks back.
    const walk = [];
    for (let i = 0; i < 12; i++) { await p.page.keyboard.press('Tab'); walk.push(await focused()); }
    assert.deepEqual(walk, ['open-manual-btn', 'telem-toggle-cb', 'tray-enable-cb', 'tray-close-cb', 'tray-mode-select',
      'update-startup-cb', 'check-update-btn', 'add-plugin-btn', '', 'plugin-remove', 'open-plugins-docs', 'open-manual-btn']);
    await p.page.keyboard.press('Shift+Tab');
    assert.equal(await focused(), 'open-plugins-docs');
    assert.equal(await p.page.evaluate(() => S.sortBy), sortBefore, 'Tab does not change the sort behind the box');
    assert.ok(await p.visible('#help-overlay'));
    // Space and Enter act on the control in focus.
    const cases = [
      { control: 'tray-enable-cb', key: 'Space', saved: { enable_tray: false } },
      { control: 'update-startup-cb', key: 'Enter', saved: { check_updates_on_startup: true } },
      { control: 'tray-close-cb', key: 'Enter', saved: { close_to_tray: false } },
    ];
    for (const c of cases) {
      while (await focused() !== c.control) await p.page.keyboard.press('Tab');
      const before = (await settingsCalls(p)).filter((x) => x.cmd === 'save_settings').length;
      await p.page.keyboard.press(c.key);
      await p.untilCalled('save_settings', before + 1);
      const saved = (await settingsCalls(p)).filter((x) => x.cmd === 'save_settings').at(-1).args.settings;
      for (const [k, v] of Object.entries(c.saved)) assert.equal(saved[k], v, c.control + ' ' + c.key);
      assert.ok(await p.visible('#help-overlay'), c.key + ' does not close the box');
    }
    while (await focused() !== 'check-update-btn') await p.page.keyboard.press('Tab');
    await p.page.keyboard.press('Enter');
    await p.untilCalled('check_for_update');
    await p.page.keyboard.press('Escape');
    assert.equal(await p.visible('#help-overlay'), false);
    assert.equal(await p.page.evaluate(() => document.activeElement === document.body), true, 'the focus leaves the closed box');
    // Closed, Tab cycles the sort again.
    await p.page.keyboard.press('Tab');
    assert.notEqual(await p.page.evaluate(() => S.sortBy), sortBefore);
    await p.finish();
  });

  it('writes back the stored value of every choice the user left alone', async () => {
    const p = await s.ready({ settingsOverrides: { refresh_ms: 2000, split_pct: 67, sort_column: 'pid', sort_ascending: true } });
    // A change in the settings box meanwhile goes back with the next one too.
    await p.page.keyboard.press('?');
    await p.page.click('.toggle-switch:has(#tray-close-cb)');
    await p.untilCalled('save_settings');
    await p.page.keyboard.press('Escape');
    await p.page.keyboard.press('g');
    await p.untilCalled('save_settings', 2);
    const saved = (await settingsCalls(p)).filter((c) => c.cmd === 'save_settings').at(-1).args.settings;
    assert.deepEqual([saved.chart_tab, saved.refresh_ms, saved.split_pct, saved.sort_column, saved.sort_ascending, saved.close_to_tray],
      ['gpu', 2000, 67, 'pid', true, false]);
    await p.finish();
  });

  it('resizes the watchlist by key and by dragging, within its limits', async () => {
    const p = await s.ready({ settingsOverrides: { split_pct: 20 } });
    assert.equal(await watchlistWidth(p), 345);
    await p.page.keyboard.press('[');
    assert.equal(await watchlistWidth(p), 375);
    await p.page.keyboard.press(']');
    await p.page.keyboard.press(']');
    assert.equal(await watchlistWidth(p), 315);
    for (let i = 0; i < 10; i++) await p.page.keyboard.press(']');
    assert.equal(await watchlistWidth(p), 200, 'never narrower than 200');
    const handle = await p.page.locator('#resize-handle').boundingBox();
    await p.page.mouse.move(handle.x + 3, handle.y + 100);
    await p.page.mouse.down();
    assert.match(await p.page.locator('#resize-handle').getAttribute('class'), /active/);
    await p.page.mouse.move(handle.x + 3 - 2000, handle.y + 100, { steps: 4 });
    await p.page.mouse.up();
    assert.equal(await watchlistWidth(p), 1400 - 200, 'never wider than the row less 200');
    assert.doesNotMatch(await p.page.locator('#resize-handle').getAttribute('class'), /active/);
    // Each of the 13 steps, then the drag's end, goes to the program at once; the program writes the file once.
    await p.untilCalled('save_settings', 14);
    const saved = (await p.calls()).filter((c) => c.cmd === 'save_settings');
    assert.equal(saved.length, 14);
    assert.equal(saved.at(-1).args.settings.split_pct, 14);
    await p.finish();
  });

  it('offers the shell snapshot as a text download', async () => {
    const cases = [
      { snap: snapshot({ load: 23.45, usedGB: 12.34, totalGB: 31.25, memPct: 39.49, gpus: [gpu('RTX 4090', { util: 61.25 }), gpu('A2000', { util: 0 })] }),
        lines: ['', 'CPU: AMD Ryzen 9 7950X 16-Core Processor — 23.4%', 'Memory: 12.3 / 31.3 GB (39.5%)', 'GPU: RTX 4090 61.3%, A2000 0.0%', 'Processes: 8'] },
      { snap: { cpu: { name: '', total_load: 0, per_core_load: [], temperature: null, power: null },
        memory: { used_percent: 0, used_gb: 0, total_gb: 0, swap_used_percent: 0 }, gpus: [], network: { interfaces: [] },
        disk: { devices: [], total_read_bytes_per_sec: 0, total_write_bytes_per_sec: 0 }, processes: [], nvml_available: false,
        lhm_connected: false, hostname: 'init' },
        lines: ['', 'CPU:  — 0.0%', 'Memory: 0.0 / 0.0 GB (0.0%)', 'GPU: N/A', 'Processes: 0'] },
    ];
    for (const c of cases) {
      const p = await s.ready({ snapshot: c.snap });
      const [download] = await Promise.all([p.page.waitForEvent('download'), p.page.keyboard.press('s')]);
      const name = download.suggestedFilename();
      const m = /^velto-snapshot-(\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z)\.txt$/.exec(name);
      assert.ok(m, name);
      const text = fs.readFileSync(await download.path(), 'utf8');
      const lines = text.split('\n');
      assert.equal(lines[0], 'Velto snapshot — ' + m[1]);
      assert.deepEqual(lines.slice(1), c.lines);
      assert.ok(!text.endsWith('\n'));
      await p.page.locator('#toast.show').waitFor();
      // The notice names the folder the desktop program puts downloads in.
      assert.equal(await p.text('#toast'), 'Snapshot saved in /home/user/Downloads');
      await p.finish();
    }
  });

  it('names the downloads folder also when s comes before the program said where it is', async () => {
    const p = await s.ready({ responses: { get_platform_info: { hold: true } } });
    await Promise.all([p.page.waitForEvent('download'), p.page.keyboard.press('s')]);
    await p.page.evaluate(() => {
      const mock = window.__mock;
      delete mock.responses.get_platform_info;
      for (const h of mock.held.get_platform_info || []) {
        h.record.answered = true;
        h.resolve(JSON.parse(JSON.stringify(mock.state.platformInfo)));
      }
    });
    await p.untilText('#toast', 'Snapshot saved in /home/user/Downloads');
    await p.finish();
  });
});
