'use strict';
// The help and settings overlay, the plugin manager, the about box and the
// update notice.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { fileSession } = require('./lib/harness');
const { defaultSettings } = require('./lib/fixtures');

const s = fileSession();

const NEWER = { current: '1.5.1', latest: '1.6.0', is_newer: true, url: 'https://velto.invalid/releases/1.6.0', notes: 'Faster' };

describe('overlays', () => {
  it('fills the settings controls from the stored record', async () => {
    const p = await s.ready({});
    const cases = [
      { drop: ['tray_display_mode', 'enable_tray'], set: { tray_show_text: false, telemetry_enabled: true },
        want: { telem: true, tray: true, close: true, mode: 'chart', updates: false } },
      { drop: [], set: { tray_display_mode: 'sparkles', tray_show_text: true, enable_tray: false, check_updates_on_startup: true },
        want: { telem: false, tray: false, close: true, mode: 'chart+text', updates: true } },
      { drop: ['close_to_tray'], set: { tray_display_mode: 'text' }, want: { telem: false, tray: true, close: true, mode: 'text', updates: false } },
    ];
    for (const c of cases) {
      await p.page.evaluate(({ drop, set, base }) => {
        const st = Object.assign({}, base, set);
        for (const k of drop) delete st[k];
        window.__mock.state.settings = st;
      }, Object.assign({ base: defaultSettings() }, c));
      // Opening while open keeps it open and refills it, as the tray's settings item does.
      await p.emit('velto://open-settings', null);
      // The settings are answered before the list that is asked after them.
      await p.untilAnswered('plugins_list', cases.indexOf(c) + 1);
      const got = await p.page.evaluate(() => ({
        telem: document.getElementById('telem-toggle-cb').checked, tray: document.getElementById('tray-enable-cb').checked,
        close: document.getElementById('tray-close-cb').checked, mode: document.getElementById('tray-mode-select').value,
        updates: document.getElementById('update-startup-cb').checked,
      }));
      assert.deepEqual(got, c.want, JSON.stringify(c.set));
      assert.ok(await p.visible('#help-overlay'));
    }
    assert.deepEqual(await p.page.locator('#tray-mode-select option').evaluateAll((os) => os.map((o) => [o.value, o.textContent])),
      [['chart', 'Chart only'], ['chart+text', 'Chart + text'], ['text', 'Text only (shows chart + text here)']]);
    await p.finish();
  });

  it('stores every overlay change without losing a quick second one', async () => {
    // Slow answers: each change is sent at once all the same, in order.
    const p = await s.ready({ latency: { get_settings: 150, save_settings: 150 } });
    const asked = (await p.sent('get_settings')).length;
    await p.page.keyboard.press('?');
    await p.untilAnswered('get_settings', asked + 1);
    await p.page.click('.toggle-switch:has(#tray-enable-cb)');
    await p.page.click('.toggle-switch:has(#tray-close-cb)');
    await p.page.selectOption('#tray-mode-select', 'chart');
    await p.untilAnswered('save_settings', 3);
    const st = (await p.state()).settings;
    assert.deepEqual([st.enable_tray, st.close_to_tray, st.tray_display_mode, st.tray_show_text], [false, false, 'chart', false]);
    const order = (await p.calls()).filter((c) => c.cmd === 'get_settings' || c.cmd === 'save_settings').slice(-4).map((c) => c.cmd);
    assert.deepEqual(order, ['get_settings', 'save_settings', 'save_settings', 'save_settings'], 'the box read them, no save reads again');
    await p.page.selectOption('#tray-mode-select', 'chart+text');
    await p.untilCalled('save_settings', 4);
    const last = (await p.sent('save_settings')).at(-1).settings;
    assert.deepEqual([last.tray_display_mode, last.tray_show_text, last.anonymous_id], ['chart+text', true, defaultSettings().anonymous_id]);
    await p.page.selectOption('#tray-mode-select', 'text');
    await p.untilCalled('save_settings', 5);
    const text = (await p.sent('save_settings')).at(-1).settings;
    assert.deepEqual([text.tray_display_mode, text.tray_show_text], ['text', true]);

    await p.page.click('.toggle-switch:has(#telem-toggle-cb)');
    assert.equal(await p.toast(), 'Telemetry enabled');
    assert.deepEqual(await p.sent('set_telemetry_choice'), [{ enabled: true }]);
    await p.finish();
  });

  it('tells the user, with the cause, when a choice cannot be stored', async () => {
    const cause = 'writing /home/u/.config/velto/settings.toml: Read-only file system (os error 30)';
    const p = await s.ready({ responses: { save_settings: { error: cause }, set_telemetry_choice: { error: cause } } });
    const asked = (await p.sent('get_settings')).length;
    await p.page.keyboard.press('?');
    await p.untilAnswered('get_settings', asked + 1);
    const cases = [
      { control: '.toggle-switch:has(#tray-enable-cb)', notice: 'Settings not saved: ' + cause },
      { control: '.toggle-switch:has(#telem-toggle-cb)', notice: 'Telemetry choice not saved: ' + cause },
    ];
    for (const c of cases) {
      await p.page.click(c.control);
      await p.untilText('#toast', c.notice);
      assert.ok(await p.page.locator('#toast.show').count(), c.control);
    }
    await p.finish();
  });

  it('manages plugins: list, switch, remove and add', async () => {
    const plugins = [
      { name: 'gpu-probe', binary_path: '/p/gpu-probe', description: 'Reads fan curves', version: '0.3.1', author: 'x', args: [], enabled: true },
      { name: 'bare', binary_path: '/p/bare', description: '', version: '', author: '', args: [], enabled: false },
    ];
    const p = await s.ready({ plugins, responses: {} }, { dialogs: [false, true] });
    await p.page.keyboard.press('?');
    await p.page.locator('#plugins-rows .plugin-row').nth(1).waitFor();
    assert.equal(await p.visible('#plugins-empty'), false);
    const shown = await p.page.locator('#plugins-rows .plugin-row').evaluateAll((rows) => rows.map((r) => [
      r.querySelector('.plugin-name').textContent, r.querySelector('.plugin-version').textContent, r.querySelector('.plugin-desc').textContent,
      r.querySelector('input').checked, r.querySelector('.toggle-switch').title]));
    assert.deepEqual(shown, [
      ['gpu-probe', 'v0.3.1', 'Reads fan curves', true, 'Disable plugin'],
      ['bare', '', '(no description)', false, 'Enable plugin'],
    ]);

    await p.page.evaluate(() => { window.__mock.responses.plugins_set_enabled = { error: "write /home/u/.config/velto/plugins.toml" }; });
    await p.page.locator('#plugins-rows .toggle-switch').first().click();
    assert.equal(await p.toast(), 'Failed: write /home/u/.config/velto/plugins.toml');
    assert.equal(await p.page.locator('#plugins-rows input').first().isChecked(), true, 'the switch goes back');
    await p.page.evaluate(() => { delete window.__mock.responses.plugins_set_enabled; });
    await p.page.locator('#plugins-rows .toggle-switch').nth(1).click();
    await p.untilText('#toast', 'Enabled bare');

    await p.page.locator('.plugin-remove').first().click();
    assert.deepEqual(await p.sent('plugins_remove'), [], 'a declined question removes nothing');
    await p.page.locator('.plugin-remove').first().click();
    await p.untilText('#toast', 'Uninstalled gpu-probe');
    await p.until(() => document.querySelectorAll('#plugins-rows .plugin-row').length === 1);
    assert.deepEqual(await p.sent('plugins_remove'), [{ name: 'gpu-probe' }]);

    await p.page.click('#add-plugin-btn');
    await p.untilAnswered('plugins_pick_file');
    assert.deepEqual(await p.sent('plugins_add'), [], 'a cancelled picker installs nothing');
    await p.page.evaluate(() => { window.__mock.state.pickedPath = '/home/u/bin/net-probe'; });
    await p.page.click('#add-plugin-btn');
    await p.untilText('#toast', 'Installed net-probe');
    assert.deepEqual(await p.sent('plugins_add'), [{ path: '/home/u/bin/net-probe', args: [] }]);
    await p.until(() => document.querySelectorAll('#plugins-rows .plugin-row').length === 2);
    await p.page.evaluate(() => { window.__mock.responses.plugins_pick_file = { error: 'no display' }; });
    await p.page.click('#add-plugin-btn');
    await p.untilText('#toast', 'File picker failed: no display');
    // A second Add while the first picker is open is refused (on Windows, where the window owns its one
    // picker); the first picker's file still installs.
    await p.page.evaluate(() => { window.__mock.responses.plugins_pick_file = { hold: true }; });
    await p.page.click('#add-plugin-btn');
    await p.until(() => (window.__mock.held.plugins_pick_file || []).length === 1);
    await p.page.evaluate(() => { window.__mock.responses.plugins_pick_file = { error: 'A file picker is already open' }; });
    await p.page.click('#add-plugin-btn');
    await p.untilText('#toast', 'File picker failed: A file picker is already open');
    await p.page.evaluate(() => window.__mock.release('plugins_pick_file', { value: '/home/u/bin/disk-probe' }));
    await p.untilText('#toast', 'Installed disk-probe');
    assert.deepEqual((await p.sent('plugins_add')).map((a) => a.path), ['/home/u/bin/net-probe', '/home/u/bin/disk-probe']);

    await p.page.click('#open-plugins-docs');
    await p.page.click('#open-manual-btn');
    await p.untilCalled('open_manual', 2);
    assert.deepEqual(await p.sent('open_url'), []);
    assert.deepEqual(await p.sent('open_manual'), [{ section: 'plugins' }, {}], 'the plugin guide is a chapter of the manual');
    // Where no program opens the manual, the notice says so and where it is.
    await p.page.evaluate(() => { window.__mock.responses.open_manual = { error: 'no program opened /opt/velto/share/velto/manual.html: no handler' }; });
    await p.page.click('#open-manual-btn');
    assert.equal(await p.toast(), 'Manual not opened: no program opened /opt/velto/share/velto/manual.html: no handler');
    // A click on the box keeps the overlay, a click on the backdrop closes it.
    await p.page.click('.help-box .pane-title >> nth=0');
    assert.ok(await p.visible('#help-overlay'));
    await p.page.mouse.click(3, 3);
    assert.equal(await p.visible('#help-overlay'), false);
    await p.finish();
  });

  it('keeps the plugin list true to what a failed removal left, and tells what a failed probe saw', async () => {
    const plugins = [
      { name: 'gpu-probe', binary_path: '/p/gpu-probe', description: '', version: '', author: '', args: [], enabled: true },
      { name: 'bare', binary_path: '/p/bare', description: '', version: '', author: '', args: [], enabled: true },
    ];
    const saw = 'parse probe response: <b>not json</b> \\x1b[31m';
    const p = await s.ready({ plugins, pickedPath: '/home/u/bin/mute', probeFailure: saw }, { dialogs: [true] });
    await p.page.keyboard.press('?');
    await p.page.locator('#plugins-rows .plugin-row').nth(1).waitFor();
    const names = () => p.page.locator('#plugins-rows .plugin-name').allTextContents();
    const listed = async () => (await p.sent('plugins_list')).length;

    // The entry went from plugins.toml, then its program file could not be deleted.
    await p.page.evaluate(() => {
      window.__mock.state.plugins.shift();
      window.__mock.responses.plugins_remove = { error: 'the file of plugin gpu-probe stayed: Access is denied' };
    });
    const before = await listed();
    await p.page.locator('.plugin-remove').first().click();
    assert.equal(await p.toast(), 'Remove failed: the file of plugin gpu-probe stayed: Access is denied');
    assert.equal(await listed(), before + 1, 'the list is asked again');
    await p.until(() => document.querySelectorAll('#plugins-rows .plugin-row').length === 1);
    assert.deepEqual(await names(), ['bare']);

    await p.page.click('#add-plugin-btn');
    await p.until(() => document.getElementById('toast').textContent.startsWith('Installed mute'));
    assert.equal(await p.text('#toast'), 'Installed mute without a manifest (' + saw + '); named after its file');
    assert.equal(await p.page.locator('#toast b').count(), 0, 'the plugin\'s text is shown as text');
    await p.until(() => document.querySelectorAll('#plugins-rows .plugin-row').length === 2);
    assert.deepEqual(await names(), ['bare', 'mute']);
    await p.finish();
  });

  it('keeps a notice up for its own time, whatever the one before it asked', async () => {
    const p = await s.ready({}, { clock: true });
    // Then a long notice, and the page's time moved on past the earlier notice's end.
    const second = async (after) => {
      await p.page.evaluate(() => showToast('second', 60000));
      await p.advance(after);
      return p.page.evaluate(() => {
        const t = document.getElementById('toast');
        return [t.textContent, t.classList.contains('show')];
      });
    };
    await p.page.evaluate(() => showToast('first', 50));
    assert.deepEqual(await second(100), ['second', true], 'a short notice');
    await p.page.keyboard.press('?');
    await p.page.click('.toggle-switch:has(#telem-toggle-cb)');
    await p.untilText('#toast', 'Telemetry enabled');
    assert.deepEqual(await second(2100), ['second', true], 'the telemetry choice');
    await p.finish();
  });

  it('turns the version into a link when a newer release exists', async () => {
    const p = await s.ready({ update: NEWER });
    await p.page.keyboard.press('?');
    await p.page.click('#check-update-btn');
    assert.equal(await p.toast(), 'Velto v1.6.0 is available');
    assert.equal(await p.text('#update-status'), 'v1.6.0 available');
    assert.equal(await p.text('#app-version'), 'v1.5.1 → v1.6.0 ↑');
    assert.equal(await p.page.locator('#app-version').getAttribute('title'), 'Velto v1.6.0 is available — click to view release');
    await p.page.keyboard.press('Escape');
    await p.page.click('#app-version');
    assert.deepEqual(await p.sent('open_url'), [{ url: NEWER.url }]);
    await p.page.evaluate(() => { window.__mock.responses.open_url = { error: 'no program for https' }; });
    await p.page.click('#app-version');
    assert.equal(await p.toast(), 'Link not opened: no program for https');
    await p.page.evaluate(() => { delete window.__mock.responses.open_url; });
    assert.equal(await p.visible('#about-overlay'), false, 'the version link does not open the about box');
    await p.page.click('.logo', { position: { x: 4, y: 8 } });
    assert.ok(await p.visible('#about-overlay'));
    assert.equal(await p.text('#about-version'), 'v1.5.1');

    await p.page.evaluate(() => { window.__mock.state.update = null; });
    await p.page.keyboard.press('x');
    await p.page.keyboard.press('?');
    await p.page.click('#check-update-btn');
    await p.untilText('#update-status', 'Update check failed');
    assert.equal(await p.toast(), 'Update check failed: GitHub Releases API request failed');
    // Told in the plain look, not in the green of the release found before.
    const look = () => p.page.locator('#update-status').evaluate((e) => {
      const cs = getComputedStyle(e);
      return [cs.color, cs.fontWeight];
    });
    const plain = await p.page.locator('.set-row span').first().evaluate((e) => {
      const cs = getComputedStyle(e);
      return [cs.color, cs.fontWeight];
    });
    assert.deepEqual(await look(), plain);
    // The program's cause is shown as it words it, and stays on the status line's tooltip.
    const cause = 'GitHub Releases API request failed: HTTP 500 Internal Server Error';
    await p.page.evaluate((e) => { window.__mock.responses.check_for_update = { error: e }; }, cause);
    await p.page.click('#check-update-btn');
    await p.untilText('#toast', 'Update check failed: ' + cause);
    assert.equal(await p.page.locator('#update-status').getAttribute('title'), cause);
    await p.finish();
  });

  it('takes the update offer back when a later check finds no newer release', async () => {
    const p = await s.ready({ update: NEWER });
    await p.untilText('#app-version', 'v1.5.1');
    const look = () => p.page.locator('#app-version').evaluate((e) => {
      const cs = getComputedStyle(e);
      return { text: e.textContent, title: e.getAttribute('title'), color: cs.color, cursor: cs.cursor };
    });
    const plain = await look();
    await p.page.keyboard.press('?');
    await p.page.click('#check-update-btn');
    await p.untilText('#update-status', 'v1.6.0 available');
    // A check that fails learns nothing about the release: the offer stays.
    await p.page.evaluate(() => { window.__mock.responses.check_for_update = { error: 'timed out' }; });
    await p.page.click('#check-update-btn');
    await p.untilText('#update-status', 'Update check failed');
    assert.equal(await p.text('#app-version'), 'v1.5.1 → v1.6.0 ↑');
    await p.page.evaluate(() => {
      delete window.__mock.responses.check_for_update;
      window.__mock.state.update = { current: '1.5.1', latest: '1.5.1', is_newer: false, url: '', notes: '' };
    });
    await p.page.click('#check-update-btn');
    await p.untilText('#update-status', 'Up to date (v1.5.1)');
    assert.deepEqual(await look(), plain);
    await p.page.keyboard.press('Escape');
    await p.page.click('#app-version');
    assert.deepEqual(await p.sent('open_url'), [], 'the version opens no release page');
    await p.finish();
  });

  it('checks silently at start when asked to', async () => {
    const cases = [
      { update: NEWER, status: 'v1.6.0 available', toast: 'Update available: Velto v1.6.0' },
      { update: { current: '1.5.1', latest: '1.5.1', is_newer: false, url: '', notes: '' }, status: 'Up to date (v1.5.1)', toast: null },
      { update: null, status: 'Updates', toast: null },
    ];
    for (const c of cases) {
      const p = await s.ready({ update: c.update, settingsOverrides: { check_updates_on_startup: true } });
      await p.untilAnswered('check_for_update');
      assert.equal(await p.text('#update-status'), c.status);
      if (c.toast) assert.equal(await p.toast(), c.toast);
      else assert.doesNotMatch(await p.page.locator('#toast').getAttribute('class') || '', /show/);
      await p.finish();
    }
  });
});
