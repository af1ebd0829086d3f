'use strict';
// Snapshot intake: the first-sample rule, bounded histories, the page's
// mapping of processes, GPUs and interfaces.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { fileSession } = require('./lib/harness');
const { snapshot, proc, gpu, MiB } = require('./lib/fixtures');

const s = fileSession();

const pageState = (p) => p.page.evaluate(() => JSON.parse(JSON.stringify({ S, GPUS, PROCS })));

describe('snapshot intake', () => {
  it('drops a first sample at 99% or more but still lifts the loading overlay', async () => {
    const cases = [
      { first: 99.0, kept: false },
      { first: 98.9, kept: true },
    ];
    for (const c of cases) {
      const p = await s.ready({ snapshot: snapshot({ load: c.first, hostname: 'first-host', processes: [proc(5, 'early')] }) });
      assert.equal(await p.text('#hostname'), 'first-host');
      let st = await pageState(p);
      assert.equal(st.S.cpu.hist.length, c.kept ? 1 : 0, `first load ${c.first}`);
      assert.equal(st.PROCS.length, c.kept ? 1 : 0, `first load ${c.first}`);
      assert.equal(st.S.mem.hist.length, c.kept ? 1 : 0, `first load ${c.first}`);
      // Once a sample is in, a full load is a real reading.
      await p.feed(snapshot({ load: 98.9 }));
      await p.feed(snapshot({ load: 100 }));
      st = await pageState(p);
      assert.deepEqual(st.S.cpu.raw, c.kept ? [c.first, 98.9, 100] : [98.9, 100]);
      await p.finish();
    }
  });

  it('takes the second sample of a machine that is really fully loaded', async () => {
    const p = await s.ready({ snapshot: snapshot({ load: 100, processes: [proc(5, 'early')] }) });
    await p.feed(snapshot({ load: 100, processes: [proc(6, 'busy')] }));
    const st = await pageState(p);
    assert.deepEqual(st.S.cpu.raw, [100]);
    assert.deepEqual(st.PROCS.map((x) => x.pid), [6]);
    await p.finish();
  });

  it('takes no snapshot it asked for once one came by event while the question was out', async () => {
    const p = await s.open({ responses: { get_snapshot: { hold: true } } });
    await p.untilCalled('get_snapshot');
    await p.feed(snapshot({ load: 5 }));
    await p.page.evaluate((snap) => window.__mock.release('get_snapshot', { value: snap }), snapshot({ load: 1, hostname: 'stale' }));
    await p.untilAnswered('get_snapshot');
    await p.feed(snapshot({ load: 6 }));
    assert.deepEqual((await pageState(p)).S.cpu.raw, [5, 6]);
    assert.notEqual(await p.text('#hostname'), 'stale');
    await p.finish();
  });

  it('keeps every history at the last 60 samples', async () => {
    const p = await s.ready({ snapshot: snapshot({ load: 0, gpus: [gpu('GPU', { util: 0 })] }) });
    for (let i = 1; i <= 60; i++) {
      await p.page.evaluate((snap) => window.__mock.emit('velto://snapshot', snap),
        snapshot({ load: i, memPct: i, read: i, gpus: [gpu('GPU', { util: i })], interfaces: [{ name: 'e', rx_bytes_per_sec: i, tx_bytes_per_sec: 0 }] }));
    }
    const st = await pageState(p);
    for (const [name, hist] of Object.entries({ cpu: st.S.cpu.raw, candles: st.S.cpu.hist, mem: st.S.mem.hist, down: st.S.net.dh,
      up: st.S.net.uh, read: st.S.disk.rh, write: st.S.disk.wh, gpu: st.S.gpus[0].hist })) {
      assert.equal(hist.length, 60, name);
    }
    assert.equal(st.S.cpu.raw[0], 1);
    assert.equal(st.S.cpu.raw[59], 60);
    assert.equal(st.S.mem.hist[0], 1);
    await p.finish();
  });

  it('builds candles and maps processes as the watchlist reads them', async () => {
    const p = await s.ready({ snapshot: snapshot({ processes: [
      proc(10, 'watched-ai', { cat: 'Watch', ai: true }),
      proc(11, 'dev-ai', { cat: 'Dev', ai: true }),
      proc(12, 'loader', { state: 'Loading', ai: true }),
      proc(13, 'idle', { state: 'Idle', cat: 'Ai' }),
      proc(14, 'plain', { memMB: 512, vramMB: 0 }),
      proc(15, 'gpu-user', { vramMB: 1536, cat: 'Dev' }),
    ] }) });
    const candles = await p.page.evaluate(() => [makeCandle(50, 17), makeCandle(0, 2), makeCandle(98, 31.4)]);
    const expected = [
      { mean: 50, min: 38.1, max: 60.2, p25: 42.86, p75: 54.08 },
      { mean: 0, min: 0, max: 1.2, p25: 0, p75: 0.48 },
      { mean: 98, min: 76.02, max: 100, p25: 84.812, p75: 98.8 },
    ];
    candles.forEach((c, i) => {
      for (const k of Object.keys(expected[i])) assert.ok(Math.abs(c[k] - expected[i][k]) < 1e-9, `candle ${i} ${k}: ${c[k]}`);
    });
    const procs = (await pageState(p)).PROCS;
    assert.deepEqual(procs.map((x) => [x.name, x.cat, x.ai, x.vram]), [
      ['watched-ai', 'watch', null, null],
      ['dev-ai', 'ai', null, null],
      ['loader', 'ai', 'ld', null],
      ['idle', 'ai', 'ild', null],
      ['plain', null, null, null],
      ['gpu-user', 'dev', null, 1536],
    ]);
    assert.equal(procs[4].mem, 512);
    // A loading process reads as loading, not as inferring.
    const badge = (pid) => p.page.locator(`tr[data-pid="${pid}"] .badge`)
      .evaluate((b) => [b.className, b.textContent, b.title]);
    assert.deepEqual(await badge(12), ['badge ld', '◐ load', 'loading']);
    assert.deepEqual(await badge(13), ['badge ild', '○ idle', 'idle']);
    await p.finish();
  });

  it('defines GPUs once from the first snapshot that has them', async () => {
    const p = await s.ready({ snapshot: snapshot({ gpus: [] }) });
    await p.feed(snapshot({ gpus: [gpu('NVIDIA GeForce RTX 4090', { power: 50, vramTotal: 24564 })] }));
    let st = await pageState(p);
    assert.deepEqual(st.GPUS, [{ name: 'RTX 4090', vramMax: 24564, powerMax: 250 }]);
    assert.equal(await p.text('.gpu-tab[data-g="0"]'), 'RTX 4090');
    assert.equal(await p.page.locator('.gpu-tab[data-g="1"]').isVisible(), false);
    // A second GPU that turns up later gets no definition, and a GPU that
    // vanishes keeps its last values.
    await p.feed(snapshot({ gpus: [gpu('NVIDIA GeForce RTX 4090', { util: 30, power: 120 }), gpu('NVIDIA A2000', { util: 70 })] }));
    await p.feed(snapshot({ gpus: [] }));
    st = await pageState(p);
    assert.equal(st.GPUS.length, 1);
    assert.equal(st.S.gpus.length, 2);
    assert.equal(st.S.gpus[1].util, 70);
    assert.deepEqual(st.S.gpus[0].hist, [0, 30]);
    await p.finish();

    const q = await s.ready({ snapshot: snapshot({ gpus: [gpu('NVIDIA GeForce RTX 4090', { power: 120 }), gpu('Quadro GV100', { power: 40 })] }) });
    st = await pageState(q);
    assert.deepEqual(st.GPUS.map((g) => [g.name, g.powerMax]), [['RTX 4090', 360], ['Quadro GV100', 250]]);
    assert.equal(await q.text('.gpu-tab[data-g="1"]'), 'Quadro GV100');
    await q.finish();
  });

  it('names the busiest interface and keeps the name when no interface is listed', async () => {
    const p = await s.ready({ snapshot: snapshot({ interfaces: [] }) });
    const steps = [
      { ifs: [['lo', 0, 0], ['eth0', 0, 0]], name: 'lo', note: 'all idle: the first one' },
      { ifs: [['lo', 500, 500], ['wlan0', 4000, 100], ['eth1', 4000, 100]], name: 'wlan0', note: 'ties keep the earlier one' },
      { ifs: [], name: 'wlan0', note: 'an empty list keeps the last name' },
    ];
    for (const step of steps) {
      await p.feed(snapshot({ interfaces: step.ifs.map(([name, rx, tx]) => ({ name, rx_bytes_per_sec: rx, tx_bytes_per_sec: tx })) }));
      const st = await pageState(p);
      assert.equal(st.S.net.ifName, step.name, step.note);
      assert.equal(await p.text('#net-iface'), step.name, step.note);
    }
    const st = await pageState(p);
    assert.equal(st.S.net.down, 0);
    await p.finish();
  });
});
