'use strict';
// The page at its smallest and with long texts: every figure of the watchlist
// stays readable, notices and plugin names stay inside the window, the manual
// button draws with the page's own font, and no link leads anywhere that
// cannot work.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { fileSession, screenshot } = require('./lib/harness');
const { snapshot, proc, gpu, stream } = require('./lib/fixtures');
const { loadManifest } = require('./lib/server');
const { fontCodePoints } = require('./lib/font-cmap');

const s = fileSession();

const SMALLEST = { width: 900, height: 600 };

// The widest figures each column can meet: a seven-digit pid, a process busy on
// sixteen cores, sizes past 100 GB, both status badges.
function widestProcesses() {
  return [
    proc(4194304, 'trainer', { cpu: 1599.9, memMB: 126362, vramMB: 81920, ai: true, state: 'Inferring', cat: 'Ai' }),
    proc(4194303, 'trainer', { cpu: 812.4, memMB: 1023, vramMB: 1023, ai: true, state: 'Idle', cat: 'Ai' }),
    proc(3999999, 'a-process-with-a-name-far-longer-than-its-column', { cpu: 100, memMB: 6144, cat: 'Dev' }),
    proc(12, 'kworker', { cpu: 0, memMB: 0.2 }),
  ];
}

// Cells and headers whose text does not fit, as "row:column text".
function cutFigures(page) {
  return page.evaluate(() => {
    const cut = [];
    document.querySelectorAll('.ptable th').forEach((th, i) => {
      if (th.scrollWidth > th.clientWidth) cut.push(`head:${i} ${th.textContent}`);
    });
    document.querySelectorAll('#proctbody tr').forEach((tr, r) => {
      tr.querySelectorAll('td').forEach((td, i) => {
        // Names may end in an ellipsis; figures may not.
        if (i > 0 && td.scrollWidth > td.clientWidth) cut.push(`${r}:${i} ${td.textContent}`);
      });
    });
    const table = document.querySelector('.ptable'), area = document.querySelector('.table-area');
    if (table.getBoundingClientRect().width > area.clientWidth + 0.5) cut.push('table wider than its area');
    return cut;
  });
}

describe('the page at its smallest and with long texts', () => {
  it('keeps every figure of the watchlist readable from the smallest window up', async () => {
    const cases = [
      { viewport: SMALLEST, mem: '123.4G', cpu: '1599.9' },
      { viewport: { width: 1100, height: 700 }, mem: '123.4G', cpu: '1599.9' },
      { viewport: { width: 1400, height: 850 }, mem: '123.4 GB', cpu: '1599.9' },
      { viewport: { width: 1600, height: 1000 }, mem: '123.4 GB', cpu: '1599.9' },
    ];
    for (const c of cases) {
      const label = `${c.viewport.width}x${c.viewport.height}`;
      const p = await s.ready({}, { viewport: c.viewport });
      await p.feed(snapshot({ processes: widestProcesses(), gpus: [gpu('NVIDIA H100', { vramTotal: 81559 })] }));
      assert.deepEqual(await cutFigures(p.page), [], `${label}: cut figures`);
      const first = await p.page.locator('#proctbody tr').first().locator('td').allTextContents();
      assert.equal(first[3], c.mem, label);
      assert.equal(first[2], c.cpu, label);
      // Tree view adds group sums, the widest figures of all.
      await p.page.keyboard.press('t');
      await p.page.locator('#proctbody tr.group-header').first().click();
      assert.deepEqual(await cutFigures(p.page), [], `${label}: cut figures in tree view`);
      await p.finish();
    }
  });

  it('switches the size form when the watchlist is resized across the limit', async () => {
    const p = await s.ready({}, { viewport: SMALLEST });
    await p.feed(snapshot());
    const memOf = () => p.page.locator('#proctbody tr[data-pid="2001"] .pmem').textContent();
    assert.equal(await memOf(), '6.0G');
    const handle = await p.page.locator('#resize-handle').boundingBox();
    await p.page.mouse.move(handle.x + 3, handle.y + 100);
    await p.page.mouse.down();
    await p.page.mouse.move(handle.x - 250, handle.y + 100, { steps: 5 });
    await p.page.mouse.up();
    await p.until(() => !document.getElementById('watchlist-panel').classList.contains('compact'));
    assert.equal(await memOf(), '6.0 GB');
    assert.deepEqual(await cutFigures(p.page), []);
    await p.finish();
  });

  it('keeps the process name readable down to the narrowest watchlist', async () => {
    // Columns give way in this order: the status words (to their mark), VRAM, then PID; the name never does.
    const steps = [
      { width: 330, heads: ['NAME', 'PID', 'CPU%', 'MEM ▼', 'VRAM', ''] },
      { width: 300, heads: ['NAME', 'PID', 'CPU%', 'MEM ▼', ''] },
      { width: 260, heads: ['NAME', 'PID', 'CPU%', 'MEM ▼', ''] },
      { width: 220, heads: ['NAME', 'CPU%', 'MEM ▼', ''] },
      { width: 200, heads: ['NAME', 'CPU%', 'MEM ▼', ''] },
    ];
    // A long list has only the rows near the visible part in the document, and spacer rows for the rest.
    const lists = [
      { name: 'a few processes', extra: 0 },
      { name: 'a long list', extra: 300 },
    ];
    for (const list of lists) {
      const extra = Array.from({ length: list.extra }, (_, i) => proc(10000 + i, 'worker-' + i, { memMB: 10 + i }));
      const p = await s.ready({}, { viewport: SMALLEST });
      await p.feed(snapshot({ processes: widestProcesses().concat([proc(2001, 'python3', { cpu: 88.4, memMB: 6144 })], extra) }));
      const handle = await p.page.locator('#resize-handle').boundingBox();
      await p.page.mouse.move(handle.x + 3, handle.y + 100);
      await p.page.mouse.down();
      // From wide to the 200 pixels the handle stops at; ']' then cannot narrow it further.
      for (const step of steps) {
        const label = `${list.name}, ${step.width}`;
        await p.page.mouse.move(SMALLEST.width - step.width - 3, handle.y + 100, { steps: 3 });
        await p.until((w) => Math.abs(document.getElementById('watchlist-panel').getBoundingClientRect().width - w) < 2, step.width);
        await p.until((n) => Array.from(document.querySelectorAll('.ptable th')).filter((th) => th.getClientRects().length).length === n, step.heads.length);
        const look = await p.page.evaluate(() => {
          const names = Array.from(document.querySelectorAll('#proctbody tr .pname'), (n) => n.closest('td'));
          return {
            nameColumn: document.querySelector('#proctbody tr td').getBoundingClientRect().width,
            python3: (() => { const td = names.find((td) => td.textContent.includes('python3')); return td.scrollWidth <= td.clientWidth; })(),
            heads: Array.from(document.querySelectorAll('.ptable th'), (th) => th.getClientRects().length ? th.innerText : null).filter((t) => t !== null),
            dashes: Array.from(document.querySelectorAll('#proctbody .pnone')).filter((e) => e.getClientRects().length).length,
          };
        });
        assert.ok(look.nameColumn >= 70, `${label}: the name column keeps ${look.nameColumn} px`);
        assert.ok(look.python3, `${label}: python3 shows whole`);
        assert.deepEqual(look.heads, step.heads, label);
        assert.equal(look.dashes, 0, `${label}: no column of dashes for processes without a state`);
        assert.deepEqual(await cutFigures(p.page), [], `${label}: cut figures`);
      }
      await p.page.mouse.up();
      for (let i = 0; i < 3; i++) await p.page.keyboard.press(']');
      assert.equal(await p.page.locator('#watchlist-panel').evaluate((e) => e.getBoundingClientRect().width), 200);
      if (!list.extra) await screenshot(p.page, 'fit-watchlist-200.png');
      await p.finish();
    }
  });

  it('keeps every figure of the chart head and the core grid readable at the smallest window', async () => {
    // Cut text, or text outside the head: the value, the delta, the mode, the CPU's name and the window label.
    const unreadable = (page) => page.evaluate(() => {
      const out = [];
      const head = document.querySelector('.chart-head').getBoundingClientRect();
      for (const sel of ['#c-val', '#c-delta', '#chart-mode', '#c-hw', '.win-label']) {
        const e = document.querySelector(sel), r = e.getBoundingClientRect();
        // The window label may give way, but whole: never cut to a figure it does not show.
        if (sel === '.win-label' && e.classList.contains('away')) continue;
        // The hardware label gives way with an ellipsis and keeps its whole text on hover.
        if (sel === '#c-hw' && e.title === e.textContent && r.width > 0) continue;
        if (e.scrollWidth > e.clientWidth || r.width === 0 || r.left < head.left || r.right > head.right + 0.5 || r.bottom > head.bottom)
          out.push(`${sel} "${e.textContent}" ${Math.round(r.left)}-${Math.round(r.right)} in ${Math.round(head.left)}-${Math.round(head.right)}`);
      }
      document.querySelectorAll('#cores .core').forEach((cell, i) => {
        const pct = cell.querySelector('.core-pct'), c = cell.getBoundingClientRect(), r = pct.getBoundingClientRect();
        if (pct.scrollWidth > pct.clientWidth || r.right > c.right + 0.5) out.push(`core ${i} "${pct.textContent}"`);
      });
      return out;
    });
    const busy = snapshot({ load: 100, cores: Array.from({ length: 16 }, () => 100) });
    const cases = [
      { note: 'opened at the smallest size', open: SMALLEST, oneLine: true },
      { note: 'made smaller after the stored split was applied', open: { width: 1400, height: 850 }, resize: SMALLEST },
      { note: 'a wide watchlist', open: SMALLEST, settings: { split_pct: 40 } },
      { note: 'half and half', open: SMALLEST, settings: { split_pct: 50 }, oneLine: true },
    ];
    // The value and its delta on the tabs' line.
    const onOneLine = (page) => page.evaluate(() => {
      const tabs = document.querySelector('.tabs').getBoundingClientRect();
      return ['#c-val', '#c-delta'].every((sel) => document.querySelector(sel).getBoundingClientRect().top < tabs.bottom);
    });
    for (const c of cases) {
      const p = await s.ready({ settingsOverrides: c.settings || {} }, { viewport: c.open });
      await p.feed(busy);
      await p.feed(busy);
      if (c.resize) {
        await p.page.setViewportSize(c.resize);
        await p.painted();
      }
      assert.deepEqual(await unreadable(p.page), [], c.note);
      if (c.oneLine) assert.ok(await onOneLine(p.page), `${c.note}: the readout moved to a line of its own`);
      assert.equal(await p.text('.win-label'), '60s · 1000ms', c.note);
      await screenshot(p.page, `fit-head-${cases.indexOf(c)}.png`);
      await p.finish();
    }
  });

  it('wraps a long notice inside the window', async () => {
    const error = 'failed to copy /home/someone/Downloads/builds/2024-06/release-candidate/plugins/gpu-fan-curve-plugin-x86_64 → ' +
      '/home/someone/.config/velto/plugins/gpu-fan-curve-plugin-x86_64: No space left on device (os error 28)';
    const p = await s.ready({ pickedPath: '/home/someone/gpu-fan-curve-plugin-x86_64', responses: { plugins_add: { error } } }, { viewport: SMALLEST });
    await p.page.keyboard.press('?');
    await p.page.click('#add-plugin-btn');
    await p.until(() => document.getElementById('toast').classList.contains('show'));
    assert.equal(await p.text('#toast'), 'Install failed: ' + error);
    const box = await p.page.locator('#toast').boundingBox();
    assert.ok(box.x >= 0 && box.x + box.width <= SMALLEST.width, `notice spans ${box.x} to ${box.x + box.width}`);
    assert.ok(box.height > 40, 'the notice runs over several lines');
    await screenshot(p.page, 'fit-notice-900x600.png');
    await p.finish();
  });

  it('cuts a long plugin name with an ellipsis and shows it whole on hover', async () => {
    const name = 'com.example.observability.gpu-memory-bandwidth-and-thermal-throttling-watcher-nightly';
    const plugins = [{ name, binary_path: '/plugins/w', description: 'Watches GPUs', version: '0.9.1', author: '', args: [], enabled: true }];
    const p = await s.ready({ plugins }, { viewport: SMALLEST });
    await p.page.keyboard.press('?');
    await p.page.locator('#plugins-rows .plugin-row').waitFor();
    const look = await p.page.evaluate(() => {
      const el = document.querySelector('.plugin-name'), pane = document.querySelector('.pane-right');
      const box = document.querySelector('.help-box').getBoundingClientRect();
      return {
        cut: el.scrollWidth > el.clientWidth, overflow: getComputedStyle(el).textOverflow, title: el.title,
        paneScrolls: pane.scrollWidth > pane.clientWidth, boxInside: box.left >= 0 && box.right <= window.innerWidth,
        controls: document.querySelector('.plugin-ctrl').getBoundingClientRect().right <= pane.getBoundingClientRect().right,
        version: document.querySelector('.plugin-version').textContent,
      };
    });
    assert.deepEqual(look, { cut: true, overflow: 'ellipsis', title: name, paneScrolls: false, boxInside: true, controls: true, version: 'v0.9.1' });
    await screenshot(p.page, 'fit-plugins-900x600.png');
    await p.finish();
  });

  it('draws the manual button with a glyph of the page\'s own font', async () => {
    const p = await s.ready({}, { viewport: SMALLEST });
    const text = await p.text('#open-manual-btn');
    const manifest = loadManifest();
    for (const file of manifest.fonts.files) {
      const points = fontCodePoints(path.join(manifest.fonts.system_dir, file));
      const missing = [...text].filter((ch) => !points.has(ch.codePointAt(0)));
      assert.deepEqual(missing, [], `${file} lacks ${missing.join(' ')}`);
    }
    assert.match(text, /^\S Open full manual$/);
    await p.finish();
  });

  it('opens the manual from every documentation link and leads nowhere else', async () => {
    const p = await s.ready({}, { viewport: SMALLEST });
    const links = await p.page.locator('a').evaluateAll((as) => as.map((a) => ({ href: a.getAttribute('href'), manual: a.hasAttribute('data-open-manual'), text: a.textContent })));
    assert.equal(links.length, 5, JSON.stringify(links));
    for (const link of links) assert.deepEqual([link.href, link.manual], ['#', true], link.text);

    const start = p.page.url();
    await p.page.click('.dock-head a');
    await p.page.click('.dock-hint a');
    await p.page.keyboard.press('?');
    await p.page.click('#open-plugins-docs');
    await p.page.click('#open-manual-btn');
    await p.page.keyboard.press('Escape');
    await p.page.keyboard.press('a');
    for (const a of await p.page.locator('.about-links a').all()) await a.click();
    await p.untilCalled('open_manual', 6);
    const commands = await p.commands();
    assert.equal(commands.filter((c) => c === 'open_manual').length, 6);
    const chapters = (await p.calls()).filter((c) => c.cmd === 'open_manual').map((c) => c.args.section || 'top');
    assert.deepEqual(chapters, ['plugins', 'plugins', 'plugins', 'top', 'top', 'plugins'], 'every plugin guide link opens its chapter');
    assert.equal(commands.filter((c) => c === 'open_url').length, 0);
    assert.equal(p.page.url(), start, 'no link navigated the page');
    assert.ok(await p.page.locator('#about-overlay').isVisible(), 'a link click leaves the overlay open');
    await p.finish();
  });

  it('looks right at the smallest and the default window, with hostile names and churning processes', async () => {
    const hostile = [
      '<img src=x onerror=alert(1)>', 'evil\u202Egnp.exe', 'zero\u200Bwidth\u200Bname', '🔥🔥 render-farm 🔥🔥',
      'a'.repeat(200), '   ', 'velto-gui',
    ];
    // Processes come and go from one sample to the next; a plugin labels some of them.
    const churn = (snap, i) => {
      const extra = hostile.map((name, k) => proc(50000 + k * 10 + (i % 3), name,
        { cpu: (i * 7 + k * 13) % 100, memMB: 50 + k * 300, label: k % 2 ? '<b>job ' + k + '</b>' : undefined, cat: 'Watch' }))
        .filter((_, k) => (i + k) % 4 !== 0);
      const own = extra.filter((q) => q.name === 'velto-gui').map((q) => q.pid);
      return Object.assign(snap, { processes: snap.processes.concat(extra), own_pids: own });
    };
    for (const viewport of [SMALLEST, { width: 1400, height: 850 }]) {
      const size = `${viewport.width}x${viewport.height}`;
      const p = await s.ready({}, { viewport: viewport });
      const snaps = stream(20, { gpus: 2 }).map(churn);
      for (const snap of snaps) await p.feed(snap);
      assert.deepEqual(await cutFigures(p.page), [], size);
      assert.equal(await p.page.locator('#proctbody img, #proctbody b').count(), 0, `${size}: names are text`);
      await screenshot(p.page, `fit-${size}.png`);
      await p.page.keyboard.press('4');
      await p.page.keyboard.press('Shift+X');
      assert.match(await p.text('#kill-modal-msg .kill-spared'), /^Velto's own process \(velto-gui\) is left out\.$/);
      await screenshot(p.page, `fit-${size}-kill-all.png`);
      await p.page.keyboard.press('n');
      await p.page.keyboard.press('?');
      await p.page.keyboard.press('Tab');
      await p.page.keyboard.press('Tab');
      await screenshot(p.page, `fit-${size}-settings.png`);
      await p.page.keyboard.press('Escape');
      await p.page.keyboard.press('1');
      for (let i = 0; i < 14; i++) await p.page.keyboard.press(']');
      await p.until(() => document.getElementById('watchlist-panel').classList.contains('no-pid'));
      await p.feed(snaps[0]);
      assert.deepEqual(await cutFigures(p.page), [], `${size}, narrowest watchlist`);
      await screenshot(p.page, `fit-${size}-narrow.png`);
      await p.finish();
    }
  });
});
