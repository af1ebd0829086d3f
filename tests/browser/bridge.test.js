'use strict';
// The page over the desktop program's own bridge script (gui/frontend/bridge.js)
// and over the stand-in bridge the other tests use: both carry the page's
// commands, answers, failures and events alike.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { fileSession } = require('./lib/harness');
const { snapshot } = require('./lib/fixtures');

const s = fileSession();

const BRIDGES = [
  { name: 'the stand-in bridge', realBridge: false },
  { name: 'the real bridge script', realBridge: true },
  { name: "the real bridge script over a web view's message channel", realBridge: 'webview' },
];

for (const bridge of BRIDGES) {
  describe(`the page over ${bridge.name}`, () => {
    it('starts with the answers of its first commands', async () => {
      const p = await s.ready({ realBridge: bridge.realBridge });
      await p.untilCalled('get_platform_info');
      assert.equal(await p.text('#app-version'), 'v1.5.1');
      assert.equal(await p.text('#hostname'), 'workstation-7');
      const commands = await p.commands();
      for (const cmd of ['get_app_version', 'get_settings', 'get_telemetry_prompted', 'get_snapshot', 'get_platform_info']) {
        assert.ok(commands.includes(cmd), `${cmd} in ${commands.join(', ')}`);
      }
      await p.finish();
    });

    it('draws the snapshots the program delivers', async () => {
      const p = await s.ready({ realBridge: bridge.realBridge });
      await p.feed(snapshot({ hostname: 'delivered-host' }));
      assert.equal(await p.text('#hostname'), 'delivered-host');
      await p.feed(snapshot({ hostname: 'second-host' }));
      assert.equal(await p.text('#hostname'), 'second-host');
      await p.finish();
    });

    it('shows the text of a command that failed', async () => {
      const p = await s.open({
        realBridge: bridge.realBridge,
        settingsOverrides: { telemetry_prompted: false },
        responses: { set_telemetry_choice: { error: 'writing /home/u/.config/velto/settings.toml' } },
      });
      await p.page.locator('#telem-modal.visible').waitFor();
      await p.page.click('#telem-yes');
      await p.loaded();
      assert.equal(await p.text('#toast'), 'Telemetry choice not saved: writing /home/u/.config/velto/settings.toml');
      const choice = (await p.calls()).find((c) => c.cmd === 'set_telemetry_choice');
      assert.deepEqual(choice.args, { enabled: true });
      await p.finish();
    });

    it("opens the settings on the tray's event", async () => {
      const p = await s.ready({ realBridge: bridge.realBridge });
      assert.ok(!(await p.page.locator('#help-overlay').isVisible()));
      await p.emit('velto://open-settings', null);
      await p.page.locator('#help-overlay').waitFor({ state: 'visible' });
      await p.finish();
    });
  });
}

describe('the real bridge script', () => {
  // Over a channel without replies each call carries its own number.
  for (const realBridge of [true, 'webview']) {
    it(`posts every call as one JSON text with the run token, the command and its arguments (${realBridge})`, async () => {
      const p = await s.ready({ realBridge });
      await p.untilCalled('get_platform_info');
      const messages = await p.messages();
      const calls = await p.calls();
      assert.equal(messages.length, calls.length);
      messages.forEach((text, i) => {
        assert.equal(typeof text, 'string');
        const expected = { token: p.nativeEnd.token, command: calls[i].cmd, args: calls[i].args };
        assert.deepEqual(JSON.parse(text), realBridge === 'webview' ? Object.assign({ id: i + 1 }, expected) : expected);
      });
      // The page cannot swap the bridge for another.
      const kept = await p.page.evaluate(() => {
        try { window.veltoBridge = { invoke: () => Promise.resolve('forged') }; } catch (e) { /* strict code throws */ }
        return window.veltoBridge.invoke('get_app_version');
      });
      assert.equal(kept, '1.5.1');
      await p.finish();
    });
  }
});
