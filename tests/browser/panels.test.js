'use strict';
// Dashboard panels: the texts, widths and colours each panel shows for
// fixture snapshots, table by table.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { fileSession } = require('./lib/harness');
const { snapshot, proc, gpu } = require('./lib/fixtures');

const s = fileSession();

const texts = (p, ids) => p.page.evaluate((list) => Object.fromEntries(list.map((id) => [id, document.getElementById(id).textContent])), ids);

describe('dashboard panels', () => {
  it('formats rates and sizes', async () => {
    const p = await s.ready({});
    const got = await p.page.evaluate(() => ({
      rates: [0, 999, 1000, 1500000, 999.6, 999960].map(fmtB),
      sizes: [512, 1536, 1023.6, 1024].map(fmtMB),
    }));
    assert.deepEqual(got.rates, ['0 B/s', '999 B/s', '1.0 KB/s', '1.5 MB/s', '1000 B/s', '1000.0 KB/s']);
    assert.deepEqual(got.sizes, ['512 MB', '1.5 GB', '1024 MB', '1.0 GB']);
    await p.finish();
  });

  it('shows the change of the CPU load in the delta chip', async () => {
    const p = await s.ready({ snapshot: snapshot({ load: 33 }) });
    const check = async (text, cls, value, note) => {
      assert.equal(await p.text('#c-delta'), text, note);
      assert.equal(await p.page.locator('#c-delta').getAttribute('class'), 'c-delta ' + cls, note);
      assert.equal(await p.text('#c-val'), value, note);
    };
    await check('+0.0%', 'flat', '33.0%', 'a single candle');
    const cases = [
      { loads: [40, 40.04], text: '+0.0%', cls: 'flat' },
      { loads: [40, 39.96], text: '-0.0%', cls: 'flat' },
      { loads: [40, 45], text: '+5.0%', cls: 'up' },
      { loads: [45, 40], text: '-5.0%', cls: 'dn' },
    ];
    for (const c of cases) {
      for (const load of c.loads) await p.feed(snapshot({ load }));
      await check(c.text, c.cls, c.loads[1].toFixed(1) + '%', c.loads.join(' → '));
    }
    await p.finish();
  });

  it('fills the top bar', async () => {
    const cases = [
      {
        note: 'no GPU, hot CPU, idle AI process listed first',
        snap: snapshot({ load: 12.25, cpuTemp: 91, usedGB: 8, totalGB: 32, gpus: [],
          interfaces: [{ name: 'eth0', rx_bytes_per_sec: 2048, tx_bytes_per_sec: 999 }],
          processes: [proc(1, 'sshd'), proc(2, 'ollama', { state: 'Idle' }), proc(3, 'python3', { state: 'Inferring' })] }),
        want: { 't-cpu': '12.3%', 't-gpu': '—', 't-vram': '—', 't-mem': '25.0%', 't-tmp': '—', 't-cpu-tmp': '91°C',
          't-dn': '↓ 2.0 KB/s', 't-up': '↑ 999 B/s', 't-ai': 'ollama — idle' },
        tempPill: true, aiPill: true,
      },
      {
        note: 'two GPUs, no CPU temperature, a loading process, empty memory',
        snap: snapshot({ load: 50, usedGB: 0, totalGB: 0, cpuTemp: 0,
          gpus: [gpu('NVIDIA GeForce RTX 4090', { util: 20, vramUsed: 1000.4, vramTotal: 24564, temp: 61.25 }),
            gpu('NVIDIA GeForce RTX 3060', { util: 61, vramUsed: 234, vramTotal: 12288, temp: 70 })],
          processes: [proc(7, 'llama-server', { state: 'Loading' })] }),
        want: { 't-cpu': '50.0%', 't-gpu': '40.5%', 't-vram': '1234/36852MB', 't-mem': '0.0%', 't-tmp': '70.0°C',
          't-ai': 'llama-server — loading' },
        tempPill: false, aiPill: true,
      },
      {
        note: 'no AI process',
        snap: snapshot({ processes: [proc(1, 'bash')] }),
        want: {}, tempPill: false, aiPill: false,
      },
    ];
    // One page takes the cases in order: the first has no GPU, as GPUs once seen stay.
    const p = await s.ready({ snapshot: cases[0].snap });
    for (const c of cases) {
      if (c !== cases[0]) await p.feed(c.snap);
      assert.deepEqual(await texts(p, Object.keys(c.want)), c.want, c.note);
      assert.equal(await p.page.locator('#cpu-temp-pill').isVisible(), c.tempPill, c.note);
      assert.equal(await p.page.locator('#ai-pill').isVisible(), c.aiPill, c.note);
    }
    await p.finish();
  });

  it('draws each metric in the main chart with its own value, label and badge', async () => {
    const first = snapshot({ load: 40, usedGB: 12.3, totalGB: 63.886185, memPct: 19.25, read: 2000, write: 3000,
      gpus: [gpu('NVIDIA GeForce RTX 4090', { util: 0 })],
      interfaces: [{ name: 'enp5s0', rx_bytes_per_sec: 1500000, tx_bytes_per_sec: 20000 }] });
    const second = snapshot({ load: 45, usedGB: 12.3, totalGB: 63.886185, memPct: 19.25, read: 999, write: 1000000,
      gpus: [gpu('NVIDIA GeForce RTX 4090', { util: 35 })],
      interfaces: [{ name: 'enp5s0', rx_bytes_per_sec: 1500000, tx_bytes_per_sec: 20000 }] });
    const p = await s.ready({ snapshot: first });
    await p.feed(second);
    const cases = [
      { key: 'c', val: '45.0%', hw: 'AMD Ryzen 9 7950X 16-Core Processor', delta: '+5.0%', dcls: 'up', badge: 'CANDLE', legend: true, cls: 'cpu' },
      { key: 'g', val: '35.0%', hw: 'RTX 4090', delta: '+35.0%', dcls: 'up', badge: 'AREA', legend: true, cls: 'gpu' },
      { key: 'm', val: '19.3%', hw: '12.3 / 63.9 GB', delta: '+0.0%', dcls: 'flat', badge: 'AREA', legend: true, cls: 'mem' },
      { key: 'n', val: '1.5 MB/s', hw: 'enp5s0', delta: '↑ 20.0 KB/s', dcls: 'flat', badge: 'AREA', legend: false, cls: 'net' },
      { key: 'd', val: '↓999 B/s', hw: 'Disk I/O', delta: '↑ 1.0 MB/s', dcls: 'flat', badge: 'AREA', legend: false, cls: 'disk' },
    ];
    for (const c of cases) {
      await p.page.keyboard.press(c.key);
      assert.equal(await p.text('#c-val'), c.val, c.key);
      assert.equal(await p.text('#c-hw'), c.hw, c.key);
      assert.equal(await p.text('#c-delta'), c.delta, c.key);
      assert.equal(await p.page.locator('#c-delta').getAttribute('class'), 'c-delta ' + c.dcls, c.key);
      assert.equal(await p.text('#chart-mode'), c.badge, c.key);
      assert.equal(await p.page.locator('#thresh-legend').isVisible(), c.legend, c.key);
      assert.match(await p.page.locator('#c-val').getAttribute('class'), new RegExp('^c-val ' + c.cls + '( flash)?$'), c.key);
      await p.page.keyboard.press('h');
      assert.equal(await p.text('#chart-mode'), 'HORIZON', c.key);
      await p.page.keyboard.press('h');
    }
    await p.finish();
  });

  it('averages two GPUs in the main chart and shows the no-GPU notice without them', async () => {
    const p = await s.ready({ settingsOverrides: { chart_tab: 'gpu' }, snapshot: snapshot({
      gpus: [gpu('NVIDIA GeForce RTX 4090', { util: 20 }), gpu('NVIDIA GeForce RTX 3060', { util: 60 })] }) });
    assert.equal(await p.text('#c-val'), '40.0%');
    assert.equal(await p.text('#c-hw'), 'RTX 4090 + RTX 3060 (avg util)');
    assert.equal(await p.page.evaluate(() => (upMainChart(), S.gpus.length)), 2);
    await p.finish();

    const q = await s.ready({ settingsOverrides: { chart_tab: 'gpu' }, snapshot: snapshot({ gpus: [] }),
      platformInfo: { title: 'No GPU here', body: 'Nothing to sample' } });
    await q.feed(snapshot({ gpus: [] }));
    assert.equal(await q.text('#c-val'), 'N/A');
    assert.equal(await q.text('#c-hw'), 'No GPU here');
    assert.equal(await q.text('#gpu-stats .gpu-empty .title'), 'No GPU here');
    assert.equal(await q.text('#gpu-stats .gpu-empty .body'), 'Nothing to sample');
    assert.equal(await q.page.locator('.gpu-tabs').isVisible(), false);
    assert.equal(await q.page.locator('#sp-gpu').isVisible(), false);
    // The first GPU puts the figures back for good.
    await q.feed(snapshot({ gpus: [gpu('NVIDIA GeForce RTX 4090', { util: 50, vramUsed: 1536, vramTotal: 24576, temp: 65, power: 100 })] }));
    assert.deepEqual(await texts(q, ['g-util-v', 'g-vram-v', 'g-temp-v', 'g-powr-v']),
      { 'g-util-v': '50.0%', 'g-vram-v': '1.5 GB', 'g-temp-v': '65.0°C', 'g-powr-v': '100W' });
    assert.equal(await q.page.locator('#g-temp').evaluate((e) => e.style.width), '65%');
    const powerWidth = parseFloat(await q.page.locator('#g-powr').evaluate((e) => e.style.width));
    assert.ok(Math.abs(powerWidth - 100 / 3) < 0.01, `power bar at 100 W of 300 W: ${powerWidth}`);
    await q.page.click('.gpu-tab[data-g="0"]');
    assert.equal(await q.page.locator('#g-vram').evaluate((e) => e.style.width), '6.25%');
    await q.finish();
  });

  it('draws nothing but the notice on the GPU tab of a machine without a GPU', async () => {
    const p = await s.ready({ platformInfo: { title: 'No GPU here', body: 'Nothing to sample', interval_ms: 1000 } });
    for (const load of [20, 60, 35]) await p.feed(snapshot({ load, gpus: [] }));
    const look = () => p.page.evaluate(() => {
      const c = document.getElementById('mainCanvas');
      const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let painted = 0;
      for (let i = 3; i < px.length; i += 4) if (px[i]) painted++;
      const shown = (id) => document.getElementById(id).getClientRects().length > 0;
      return { painted: painted > 0, delta: shown('c-delta'), badge: shown('chart-mode'), legend: shown('thresh-legend'),
        notice: shown('chart-notice') ? document.getElementById('chart-notice').innerText.split('\n') : null,
        value: document.getElementById('c-val').textContent, label: document.getElementById('c-hw').textContent };
    });
    assert.deepEqual(await look(), { painted: true, delta: true, badge: true, legend: true, notice: null,
      value: '35.0%', label: 'AMD Ryzen 9 7950X 16-Core Processor' });
    await p.page.keyboard.press('g');
    const noGpu = { painted: false, delta: false, badge: false, legend: false, notice: ['No GPU here', 'Nothing to sample'],
      value: 'N/A', label: 'No GPU here' };
    assert.deepEqual(await look(), noGpu, 'from the CPU chart to the GPU tab');
    await p.page.keyboard.press('h');
    await p.feed(snapshot({ load: 50, gpus: [] }));
    assert.deepEqual(await look(), noGpu, 'in horizon mode and after a sample');
    await p.page.keyboard.press('c');
    assert.deepEqual(await look(), { painted: true, delta: true, badge: true, legend: true, notice: null,
      value: '50.0%', label: 'AMD Ryzen 9 7950X 16-Core Processor' });
    await p.finish();
  });

  it('shows the sampling interval in force and keeps the clock going between samples', async () => {
    const cases = [
      { info: { title: 'No GPU', body: 'No GPU detected', interval_ms: 1000 }, window: '60s · 1000ms', rate: '1000ms' },
      { info: { title: 'No GPU', body: 'No GPU detected', interval_ms: 3000 }, window: '3m · 3000ms', rate: '3000ms' },
      { info: { title: 'No GPU', body: 'No GPU detected', interval_ms: 1500 }, window: '90s · 1500ms', rate: '1500ms' },
      { info: { title: 'No GPU', body: 'No GPU detected', interval_ms: 2500 }, window: '2.5m · 2500ms', rate: '2500ms' },
      { info: { title: 'No GPU', body: 'No GPU detected', interval_ms: 150000 }, window: '2.5h · 150000ms', rate: '150000ms' },
    ];
    for (const c of cases) {
      const p = await s.ready({ platformInfo: c.info });
      await p.until(() => PLATFORM_INFO !== null);
      assert.deepEqual(await texts(p, ['win-label', 'rate']), { 'win-label': c.window, rate: c.rate }, JSON.stringify(c.info));
      await p.finish();
    }
    // No snapshot arrives while the clock is watched: it still moves on every second.
    const p = await s.ready({ platformInfo: cases[1].info });
    const seconds = [];
    for (let i = 0; i < 3; i++) {
      await p.until((last) => document.querySelector('#clock .clk-s').textContent !== last, seconds.at(-1) ?? '--');
      seconds.push(await p.text('#clock .clk-s'));
    }
    assert.equal((await p.commands()).filter((c) => c === 'get_snapshot').length, 1, 'only the first frame asked for a snapshot');
    await p.finish();
  });

  it('changes the clock with a snapshot near its second, never more than half a second off', async () => {
    // Every change on screen repaints the whole window: a second that starts
    // near a snapshot's frame changes in that frame, not in a paint of its own.
    for (const phase of [250, 750]) {
      const sample = (i) => snapshot({ load: 10 + i, memPct: 20 + i });
      const p = await s.ready({ snapshot: sample(0) }, { clock: true });
      await p.page.evaluate(() => {
        const batches = window.__batches = [];
        const inClock = (r) => (r.target.nodeType === Node.TEXT_NODE ? r.target.parentElement : r.target).closest('#clock');
        // The second the clock shows, as a count since the epoch: the nearest with its time of day.
        const shown = (now) => {
          const day = new Date(now);
          day.setHours(...document.getElementById('clock').textContent.split(':').map(Number), 0);
          return Math.round((day.getTime() + Math.round((now - day.getTime()) / 86400000) * 86400000) / 1000);
        };
        new MutationObserver((records) => {
          const now = Date.now();
          batches.push({ at: now, clock: records.some(inClock), alone: records.every(inClock), second: shown(now) });
        }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
      });
      // The page started at a whole second.
      await p.advance(phase);
      // As the program sends them: one interval plus the sampler's own work apart.
      for (let i = 1; i <= 7; i++) {
        await p.emit('velto://snapshot', sample(i));
        await p.advance(1015);
      }
      const seen = await p.page.evaluate(() => window.__batches.filter((b) => b.clock));
      const at = `phase ${phase}: ${JSON.stringify(seen)}`;
      for (const change of seen) {
        assert.ok(change.second * 1000 - change.at <= 500, 'early ' + at);
        assert.ok(change.at - change.second * 1000 <= 500, 'late ' + at);
      }
      // The first two frames give the pace; after them at most one stray change of its own.
      assert.ok(seen.slice(2).filter((c) => c.alone).length <= 1, 'the clock painted alone ' + at);
      // Every second shown, in order.
      assert.ok(seen.length >= 5, 'too few changes ' + at);
      for (let i = 1; i < seen.length; i++) assert.equal(seen[i].second - seen[i - 1].second, 1, 'skipped or back ' + at);
      await p.finish();
    }
  });

  it('counts and lists the plugins of the latest snapshot in the dock', async () => {
    const p = await s.ready({});
    const dock = () => p.page.evaluate(() => ({
      count: document.querySelector('.dock-count').textContent,
      rows: Array.from(document.querySelectorAll('#dock-list .dock-plugin'), (r) => [r.querySelector('.dp-name').textContent, r.querySelector('.dp-state').textContent]),
      empty: document.getElementById('dock-empty').getClientRects().length > 0,
    }));
    const cases = [
      { plugins: [{ name: 'GPU fan curve', state: 'running' }, { name: 'slow-start', state: 'starting' }, { name: 'flaky', state: 'unhealthy' }],
        want: { count: '1 active', rows: [['GPU fan curve', 'running'], ['slow-start', 'starting'], ['flaky', 'unhealthy']], empty: false } },
      { plugins: [{ name: 'GPU fan curve', state: 'running' }, { name: '<b>x</b>', state: 'running' }],
        want: { count: '2 active', rows: [['GPU fan curve', 'running'], ['<b>x</b>', 'running']], empty: false } },
      { plugins: [], want: { count: '0 active', rows: [], empty: true } },
    ];
    for (const c of cases) {
      await p.feed(snapshot({ plugins: c.plugins }));
      assert.deepEqual(await dock(), c.want, JSON.stringify(c.plugins));
    }
    await p.finish();
  });

  it('colours each plugin state in the dock', async () => {
    const states = ['running', 'starting', 'slow', 'unhealthy', 'crashed'];
    const p = await s.ready({ snapshot: snapshot({ plugins: states.map((state) => ({ name: 'p-' + state, state })) }) });
    await p.page.locator('#dock-list .dock-plugin').nth(states.length - 1).waitFor();
    const got = await p.page.evaluate(() => {
      const root = getComputedStyle(document.documentElement);
      const names = Object.fromEntries(['--green', '--muted', '--warn', '--crit'].map((v) => {
        const probe = document.createElement('span');
        probe.style.color = root.getPropertyValue(v);
        document.body.append(probe);
        const colour = getComputedStyle(probe).color;
        probe.remove();
        return [colour, v];
      }));
      return Array.from(document.querySelectorAll('#dock-list .dp-state'),
        (e) => [e.textContent, names[getComputedStyle(e).color] || getComputedStyle(e).color]);
    });
    assert.deepEqual(got, [['running', '--green'], ['starting', '--muted'], ['slow', '--warn'], ['unhealthy', '--warn'], ['crashed', '--crit']]);
    await p.finish();
  });

  it('colours the cores and the CPU sensors by their thresholds', async () => {
    const p = await s.ready({ snapshot: snapshot({ cores: [90, 75, 90.1, 130, 0], cpuTemp: 91, cpuPower: 250 }) });
    const cores = await p.page.locator('#cores .core').evaluateAll((cells) => cells.map((c) => ({
      label: c.querySelector('.core-lbl').textContent, width: c.querySelector('.core-fill').style.width,
      colour: c.querySelector('.core-fill').style.background, text: c.querySelector('.core-pct').textContent,
    })));
    assert.deepEqual(cores, [
      { label: 'C0', width: '90%', colour: 'var(--warn)', text: '90.0%' },
      { label: 'C1', width: '75%', colour: 'var(--cpu)', text: '75.0%' },
      { label: 'C2', width: '90.1%', colour: 'var(--crit)', text: '90.1%' },
      { label: 'C3', width: '100%', colour: 'var(--crit)', text: '130.0%' },
      { label: 'C4', width: '0%', colour: 'var(--cpu)', text: '0.0%' },
    ]);
    const sensors = await p.page.locator('#cpu-sensors .sens-row').evaluateAll((rows) => rows.map((r) => [
      r.querySelector('.sens-key').textContent, r.querySelector('.sfill').style.width, r.querySelector('.sfill').style.background,
      r.querySelector('.sens-val').textContent]));
    assert.equal(sensors[0][0], 'Temp');
    assert.ok(Math.abs(parseFloat(sensors[0][1]) - 86.6667) < 0.01);
    assert.deepEqual(sensors[0].slice(2), ['var(--crit)', '91°C']);
    assert.deepEqual(sensors[1], ['Powr', '100%', 'var(--net-up)', '250W']);
    // Fewer cores remove cells from the end; no sensor readings hide the block.
    await p.feed(snapshot({ cores: [10, 20] }));
    assert.equal(await p.page.locator('#cores .core').count(), 2);
    assert.equal(await p.page.locator('#cpu-sensors').isVisible(), false);
    await p.finish();
  });

  it('shows memory, swap and network figures', async () => {
    const cases = [
      { snap: snapshot({ usedGB: 0, totalGB: 0, swapPct: 0.2, interfaces: [] }),
        want: { 'm-used-v': '0.0%', 'mem-sub': '0.0 / 0.0 GB', 'm-swap-v': '0.2%', 'n-dn': '0 B/s', 'net-iface': '—' }, swap: true },
      { snap: snapshot({ usedGB: 12.3, totalGB: 63.886185, swapPct: 0.1, interfaces: [{ name: 'wlp2s0', rx_bytes_per_sec: 999960, tx_bytes_per_sec: 1000 }] }),
        want: { 'm-used-v': '19.3%', 'mem-sub': '12.3 / 63.9 GB', 'n-dn': '1000.0 KB/s', 'n-up': '1.0 KB/s', 'net-iface': 'wlp2s0' }, swap: false },
    ];
    const p = await s.ready({ snapshot: cases[0].snap });
    for (const c of cases) {
      if (c !== cases[0]) await p.feed(c.snap);
      assert.deepEqual(await texts(p, Object.keys(c.want)), c.want);
      assert.equal(await p.page.locator('#swap-row').isVisible(), c.swap);
    }
    await p.finish();
  });

  it('leaves the page alone when a snapshot repeats the last one, but for the clock', async () => {
    // Any write, even of the same text or class, makes the web view lay out
    // and repaint around the element once a second.
    const snap = snapshot({
      hostname: 'build-box', cpuTemp: 55, gpus: [gpu('NVIDIA GeForce RTX 4090', { util: 40, vramUsed: 8000 })],
      processes: Array.from({ length: 60 }, (_, i) => proc(100 + i, 'worker-' + i, { cpu: i % 7, memMB: 10 + i }))
        .concat([proc(400, 'ollama', { state: 'Inferring', ai: true, cat: 'AI', vramMB: 4000 })]),
    });
    const p = await s.ready({ snapshot: snap });
    for (let i = 0; i < 3; i++) await p.feed(snap);
    await p.page.evaluate(() => {
      window.__writes = [];
      new MutationObserver((records) => {
        for (const r of records) {
          const target = r.target.nodeType === Node.TEXT_NODE ? r.target.parentElement : r.target;
          if (!target.closest('#clock')) window.__writes.push(r.type + ' ' + (target.id || target.className || target.tagName));
        }
      }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    });
    await p.feed(snap);
    assert.deepEqual(await p.page.evaluate(() => window.__writes), []);

    // Skipping a repeat must not keep a panel hidden when its figures come back unchanged.
    await p.feed(Object.assign({}, snap, { cpu: Object.assign({}, snap.cpu, { temperature: null }) }));
    assert.equal(await p.page.locator('#cpu-sensors').isVisible(), false);
    await p.feed(snap);
    assert.equal(await p.page.locator('#cpu-sensors').isVisible(), true);
    assert.match(await p.text('#cpu-sensors'), /55°C/);
    await p.finish();
  });

  it('draws the candles below the threshold legend and keeps a smoothed curve above its baseline', async () => {
    const p = await s.ready({});
    // Pixels drawn on the main chart inside a box of page pixels relative to the canvas.
    const inked = (box) => p.page.evaluate((b) => {
      const c = document.getElementById('mainCanvas'), k = c.width / c.getBoundingClientRect().width;
      const [x0, y0] = [Math.floor(b.left * k), Math.floor(b.top * k)];
      const data = c.getContext('2d').getImageData(x0, y0, Math.ceil(b.right * k) - x0, Math.ceil(b.bottom * k) - y0).data;
      let n = 0;
      for (let i = 3; i < data.length; i += 4) if (data[i] > 0) n++;
      return n;
    }, box);
    const feedAll = async (snaps) => {
      await p.feed(snaps[0]);
      await p.page.evaluate((list) => list.forEach((snap) => window.__mock.emit('velto://snapshot', snap)), snaps.slice(1));
      await p.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
    };
    // A full hour of candles at 100 %: the legend sits in a band of its own above them.
    await feedAll([snapshot({ load: 50 })].concat(Array.from({ length: 60 }, () => snapshot({ load: 100 }))));
    const legend = await p.page.evaluate(() => {
      const c = document.getElementById('mainCanvas').getBoundingClientRect(), l = document.getElementById('thresh-legend').getBoundingClientRect();
      return { left: l.left - c.left, top: l.top - c.top, right: l.right - c.left, bottom: l.bottom - c.top };
    });
    assert.equal(await inked(legend), 0, 'pixels of the chart under the legend ' + JSON.stringify(legend));
    // A spike beside runs of no traffic: the smooth curve never dips below the chart's baseline (6 pixels above the
    // bottom), away from the live dot at the right end.
    await p.page.keyboard.press('d');
    await feedAll(Array.from({ length: 60 }, (_, i) => snapshot({ read: i % 6 === 3 ? 5000000 : 0, write: 0 })));
    const size = await p.page.evaluate(() => { const r = document.getElementById('mainCanvas').getBoundingClientRect(); return { w: r.width, h: r.height }; });
    assert.equal(await inked({ left: 0, top: size.h - 4, right: size.w - 16, bottom: size.h }), 0, 'pixels below the baseline');
    await p.finish();
  });

  it('lays the page out once a snapshot and keeps each chart the size of its box', async () => {
    // Asking a chart or the table for its size after the panels' texts changed
    // lays the whole page out again, once for each of them, every second.
    const sample = (i) => snapshot({
      load: 20 + i, memPct: 30 + i, read: 4096 * (i + 1), cores: [10 + i, 20, 30, 40],
      processes: Array.from({ length: 300 }, (_, k) => proc(100 + k, 'worker-' + k, { cpu: (k + i) % 9, memMB: 10 + k + i })),
    });
    const p = await s.ready({ snapshot: sample(0) });
    for (let i = 1; i < 4; i++) await p.feed(sample(i));
    const cdp = await p.page.context().newCDPSession(p.page);
    await cdp.send('Performance.enable');
    const layouts = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'LayoutCount').value;
    // The clock's second lays the page out too, between snapshots: the median
    // of the counts leaves those out.
    const counts = [];
    for (let i = 4; i < 15; i++) {
      const before = await layouts();
      await p.feed(sample(i));
      counts.push(await layouts() - before);
    }
    counts.sort((a, b) => a - b);
    assert.ok(counts[5] <= 1, `layouts a snapshot: ${counts.join(' ')}`);

    const backing = () => p.page.evaluate(() => ['mainCanvas', 'sp-cpu', 'sp-mem', 'sp-net'].map((id) => {
      const c = document.getElementById(id), box = c.getBoundingClientRect();
      return { id, width: c.width, height: c.height, want: [box.width, box.height].map((v) => Math.floor(v * devicePixelRatio)) };
    }));
    for (const viewport of [{ width: 1000, height: 640 }, { width: 1400, height: 850 }]) {
      await p.page.setViewportSize(viewport);
      await p.feed(sample(20));
      for (const c of await backing()) {
        assert.ok(Math.abs(c.width - c.want[0]) <= 1 && Math.abs(c.height - c.want[1]) <= 1,
          `${viewport.width}x${viewport.height} ${c.id}: ${c.width}x${c.height} for ${c.want.join('x')}`);
      }
    }
    await p.finish();
  });
});
