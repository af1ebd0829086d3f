'use strict';
// The catch-up event of a window shown again: the latest snapshot with the
// points the page missed while hidden, which go into every chart's history
// before the latest, so the charts run on without a gap.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { fileSession } = require('./lib/harness');
const { snapshot, gpu } = require('./lib/fixtures');

const s = fileSession();

const histories = (p) => p.page.evaluate(() => ({
  cpu: S.cpu.raw, candles: S.cpu.hist.map((c) => c.mean), mem: S.mem.hist, down: S.net.dh, up: S.net.uh,
  read: S.disk.rh, write: S.disk.wh, gpu: S.gpus[0] ? S.gpus[0].hist : [],
}));

// Sample i as the program sends it, and as a missed point.
const sampleSnap = (i) => snapshot({ load: i, memPct: i + 0.5, read: 10 * i, write: 20 * i,
  gpus: [gpu('GPU', { util: i + 1 })], interfaces: [{ name: 'a', rx_bytes_per_sec: 100 * i, tx_bytes_per_sec: i },
    { name: 'b', rx_bytes_per_sec: 1, tx_bytes_per_sec: 2 }] });
const missedPoint = (i) => ({ cpu: i, memory: i + 0.5, net_down: 100 * i + 1, net_up: i + 2, disk_read: 10 * i,
  disk_write: 20 * i, gpus: [i + 1] });
// What every history holds after samples `ids`, as the page keeps them from snapshots.
const expected = (ids) => ({
  cpu: ids, candles: ids, mem: ids.map((i) => i + 0.5), down: ids.map((i) => 100 * i + 1), up: ids.map((i) => i + 2),
  read: ids.map((i) => 10 * i), write: ids.map((i) => 20 * i), gpu: ids.map((i) => i + 1),
});
// What the web view tells a page when its window is hidden or shown.
const visibility = (p, state) => p.page.evaluate((st) => {
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => st });
  document.dispatchEvent(new Event('visibilitychange'));
}, state);
const range = (from, to) => Array.from({ length: to - from + 1 }, (_, k) => from + k);

describe('catch-up after a hidden window', () => {
  const cases = [
    // name, samples seen before hiding, missed while hidden, the latest
    { name: 'a short absence', seen: range(1, 5), missed: range(6, 11), latest: 12, after: range(1, 12) },
    { name: 'nothing missed but the latest', seen: range(1, 3), missed: [], latest: 4, after: range(1, 4) },
    // The program keeps only what the charts hold: 59 points and the latest.
    { name: 'longer than the charts hold', seen: range(1, 30), missed: range(42, 100), latest: 101, after: range(42, 101) },
  ];
  for (const c of cases) {
    it(`folds the missed points in before the latest: ${c.name}`, async () => {
      const p = await s.ready({ snapshot: sampleSnap(c.seen[0]) });
      for (const i of c.seen.slice(1)) await p.feed(sampleSnap(i));
      assert.deepEqual(await histories(p), expected(c.seen));

      await p.feed(Object.assign(sampleSnap(c.latest), { hostname: 'back-again', missed: c.missed.map(missedPoint) }));
      assert.deepEqual(await histories(p), expected(c.after));
      assert.equal(await p.text('#hostname'), 'back-again');
      // The next plain snapshot follows on.
      await p.feed(sampleSnap(c.latest + 1));
      assert.deepEqual((await histories(p)).cpu.slice(-2), [c.latest, c.latest + 1]);
      await p.finish();
    });
  }

  it('ignores ill-formed missed points and still takes the latest', async () => {
    const p = await s.ready({ snapshot: sampleSnap(1) });
    await p.feed(Object.assign(sampleSnap(3), { missed: [null, 'x', missedPoint(2)] }));
    assert.deepEqual(await histories(p), expected([1, 2, 3]));
    await p.feed(Object.assign(sampleSnap(4), { missed: 'not a list' }));
    assert.deepEqual(await histories(p), expected([1, 2, 3, 4]));
    await p.finish();
  });
});

describe('a page hidden when its catch-up comes', () => {
  it('draws what it took in as soon as it is visible again', async () => {
    const p = await s.ready({ snapshot: sampleSnap(1) });
    await p.feed(sampleSnap(2));
    assert.equal(await p.text('#t-cpu'), '2.0%');
    await visibility(p, 'hidden');
    await p.feed(Object.assign(sampleSnap(9), { missed: [missedPoint(3)] }));
    assert.equal(await p.text('#t-cpu'), '2.0%', 'a hidden page draws nothing');
    await visibility(p, 'visible');
    assert.equal(await p.text('#t-cpu'), '9.0%');
    assert.deepEqual((await histories(p)).cpu, [1, 2, 3, 9]);
    await p.finish();
  });

  it('keeps no clock while hidden and starts it again when visible', async () => {
    const p = await s.ready({ snapshot: sampleSnap(1) }, { clock: true });
    await visibility(p, 'hidden');
    const second = await p.text('#clock .clk-s');
    await p.advance(2200);
    assert.equal(await p.text('#clock .clk-s'), second, 'the hidden clock moved');
    await visibility(p, 'visible');
    assert.notEqual(await p.text('#clock .clk-s'), second);
    const now = await p.text('#clock .clk-s');
    await p.advance(1000);
    assert.notEqual(await p.text('#clock .clk-s'), now, 'the clock stood still after the page was shown');
    await p.finish();
  });
});
