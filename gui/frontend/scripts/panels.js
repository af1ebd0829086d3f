// ---------------------------------------------------------------------------
// Dashboard panels
// ---------------------------------------------------------------------------
function fmtB(rate) {
  const r = num(rate);
  if (r < 1000) return r.toFixed(0) + ' B/s';
  if (r < 1000000) return (r / 1000).toFixed(1) + ' KB/s';
  return (r / 1000000).toFixed(1) + ' MB/s';
}

function fmtMB(mb) {
  const m = num(mb);
  if (m >= 1024) return (m / 1024).toFixed(1) + ' GB';
  return m.toFixed(0) + ' MB';
}

// The same size in the short form of a compact table: "820M", "6.0G".
function fmtMBShort(mb) {
  const m = num(mb);
  if (m >= 1024) return (m / 1024).toFixed(1) + 'G';
  return m.toFixed(0) + 'M';
}

const flashPending = new WeakSet();

function setText(id, text) {
  const el = $(id);
  if (!el || el.textContent === text) return;
  el.textContent = text;
  el.classList.remove('flash');
  if (!flashPending.has(el)) {
    flashPending.add(el);
    requestAnimationFrame(() => { flashPending.delete(el); el.classList.add('flash'); });
  }
}

// Writes only what changed: rewriting an element with the same text or class
// still makes the web view lay out and repaint around it.
function putText(el, text) {
  if (el.textContent !== text) el.textContent = text;
}

function putClass(el, cls) {
  if (el.className !== cls) el.className = cls;
}

function show(el, visible, display) {
  if (!el) return;
  const want = visible ? (display || '') : 'none';
  if (el.style.display !== want) el.style.display = want;
}

function prevOf(hist, current) {
  return hist.length >= 2 ? num(hist[hist.length - 2]) : current;
}

function combinedGpuSeries() {
  const a = S.gpus[0] ? S.gpus[0].hist : [], b = S.gpus[1] ? S.gpus[1].hist : [];
  return a.map((v, i) => (num(v) + num(b[i])) / 2);
}

function seriesMax(floor, ...lists) {
  let m = floor;
  for (const list of lists) for (const v of list) m = Math.max(m, num(v));
  return m;
}

function withColour(series, col) {
  const copy = series.slice();
  copy.col = col;
  return copy;
}

function upTopBar() {
  const hist = S.cpu.hist;
  setText('t-cpu', fix(hist.length ? hist[hist.length - 1].mean : 0, 1) + '%');
  const gs = S.gpus;
  if (gs.length) {
    setText('t-gpu', fix(gs.reduce((a, g) => a + num(g.util), 0) / gs.length, 1) + '%');
    const vramUsed = gs.reduce((a, g) => a + num(g.vram), 0);
    const vramMax = GPUS.reduce((a, g) => a + num(g.vramMax), 0) || 1;
    setText('t-vram', whole(vramUsed) + '/' + whole(vramMax) + 'MB');
    setText('t-tmp', fix(Math.max(...gs.map((g) => num(g.temp))), 1) + '°C');
  } else {
    for (const id of ['t-gpu', 't-vram', 't-tmp']) setText(id, '—');
  }
  setText('t-mem', fix(S.mem.usedGB / (S.mem.totalGB || 1) * 100, 1) + '%');
  const tempPill = $('cpu-temp-pill');
  if (S.cpu.temp !== null && S.cpu.temp > 0) {
    show(tempPill, true);
    setText('t-cpu-tmp', fix(S.cpu.temp, 0) + '°C');
  } else {
    show(tempPill, false);
  }
  setText('t-dn', '↓ ' + fmtB(S.net.down));
  setText('t-up', '↑ ' + fmtB(S.net.up));
  const aiProc = PROCS.find((p) => Object.hasOwn(AI_STATE_WORDS, p.ai));
  if (aiProc) {
    setText('t-ai', aiProc.name + ' — ' + AI_STATE_WORDS[aiProc.ai]);
    show($('ai-pill'), true);
  } else {
    show($('ai-pill'), false);
  }
}

function upDelta(current, previous, unit) {
  const d = current - previous;
  const el = $('c-delta');
  putText(el, (d >= 0 ? '+' : '') + fix(d, 1) + unit);
  putClass(el, 'c-delta ' + (Math.abs(d) < 0.05 ? 'flat' : d > 0 ? 'up' : 'dn'));
}

function setBadge(kind) {
  const badge = $('chart-mode');
  const text = { candle: 'CANDLE', area: 'AREA', horizon: 'HORIZON' }[kind];
  const cls = 'chart-mode-badge' + (kind === 'area' ? '' : ' ' + kind);
  if (badge.textContent !== text) badge.textContent = text;
  if (badge.className !== cls) badge.className = cls;
}

function flatDelta(text) {
  const el = $('c-delta');
  putText(el, text);
  putClass(el, 'c-delta flat');
}

// Title and body of the notice shown where GPU figures would be.
function noGpuNotice() {
  if (PLATFORM_INFO && PLATFORM_INFO.title) return [String(PLATFORM_INFO.title), String(PLATFORM_INFO.body ?? ''), 'platform'];
  return ['No GPU', 'No GPU detected', 'fallback'];
}

function clearChart(canvas) {
  const s = prep(canvas);
  if (s) s.ctx.clearRect(0, 0, s.W, s.H);
}

function upMainChart() {
  const canvas = $('mainCanvas');
  const horizon = S.chartMode === 'horizon';
  const m = S.metric;
  // Without a GPU the GPU tab has nothing to chart: no picture, delta, mode or thresholds, only the notice.
  const noGpu = m === 'gpu' && !S.gpus.length;
  const notice = $('chart-notice');
  if (noGpu) {
    const [title, body] = noGpuNotice();
    putText(notice.firstElementChild, title);
    putText(notice.lastElementChild, body);
    if (notice.style.display === 'none') clearChart(canvas);
  }
  show(notice, noGpu, 'flex');
  show($('c-delta'), !noGpu);
  show($('chart-mode'), !noGpu);
  show($('thresh-legend'), !noGpu && (m === 'cpu' || m === 'gpu' || m === 'mem'), 'flex');
  let value = null, label;
  if (m === 'cpu') {
    const hist = S.cpu.hist;
    setBadge(horizon ? 'horizon' : 'candle');
    if (!hist.length) {
      label = 'Waiting...';
    } else {
      const cur = hist[hist.length - 1].mean;
      value = fix(cur, 1) + '%';
      upDelta(cur, hist.length >= 2 ? hist[hist.length - 2].mean : cur, '%');
      label = S.cpu.name || 'CPU';
      if (horizon) { if (S.cpu.raw.length >= 2) drawHorizon(canvas, S.cpu.raw, '#38bdf8', 0, 100, 80, 90); }
      else if (hist.length >= 2) drawCandle(canvas, hist, '#38bdf8', 0, 100, 80, 90);
    }
  } else if (m === 'gpu') {
    const gs = S.gpus;
    if (!gs.length) {
      value = 'N/A';
      label = noGpuNotice()[0];
    } else if (gs.length === 1) {
      const g = gs[0];
      value = fix(g.util, 1) + '%';
      upDelta(num(g.util), prevOf(g.hist, num(g.util)), '%');
      label = (GPUS[0] && GPUS[0].name) || 'GPU';
      const ceil = seriesMax(10, g.hist);
      setBadge(horizon ? 'horizon' : 'area');
      if (horizon) drawHorizon(canvas, g.hist, '#a78bfa', 0, ceil, 0.85 * ceil, 0.95 * ceil);
      else drawArea(canvas, g.hist, '#a78bfa', 0, ceil, 0.85 * ceil, 0.95 * ceil);
    } else {
      const combined = combinedGpuSeries();
      const cur = combined.length ? combined[combined.length - 1] : 0;
      value = fix(cur, 1) + '%';
      upDelta(cur, prevOf(combined, cur), '%');
      label = GPUS.map((g) => g.name).join(' + ') + ' (avg util)';
      const ceil = seriesMax(10, gs[0].hist, gs[1].hist);
      setBadge(horizon ? 'horizon' : 'area');
      if (horizon) drawHorizon(canvas, gs[0].hist, '#a78bfa', 0, ceil, 0.85 * ceil, 0.95 * ceil);
      else drawArea(canvas, gs[0].hist, '#a78bfa', 0, ceil, 0.85 * ceil, 0.95 * ceil, withColour(gs[1].hist, '#db2777'));
    }
  } else if (m === 'mem') {
    const v = S.mem.usedGB / (S.mem.totalGB || 1) * 100;
    value = fix(v, 1) + '%';
    upDelta(v, prevOf(S.mem.hist, v), '%');
    label = memFigures();
    setBadge(horizon ? 'horizon' : 'area');
    if (horizon) drawHorizon(canvas, S.mem.hist, '#34d399', 0, 100, 80, 90);
    else drawArea(canvas, S.mem.hist, '#34d399', 0, 100, 80, 90);
  } else if (m === 'net') {
    value = fmtB(S.net.down);
    flatDelta('↑ ' + fmtB(S.net.up));
    label = S.net.ifName === undefined ? 'Network' : S.net.ifName;
    const ceil = 1.1 * seriesMax(10000, S.net.dh, S.net.uh);
    setBadge(horizon ? 'horizon' : 'area');
    if (horizon) drawHorizon(canvas, S.net.dh, '#38bdf8', 0, ceil);
    else drawArea(canvas, S.net.dh, '#38bdf8', 0, ceil, null, null, withColour(S.net.uh, '#fb923c'));
  } else {
    value = '↓' + fmtB(S.disk.read);
    flatDelta('↑ ' + fmtB(S.disk.write));
    label = 'Disk I/O';
    const ceil = 1.1 * seriesMax(10000, S.disk.rh, S.disk.wh);
    setBadge(horizon ? 'horizon' : 'area');
    if (horizon) drawHorizon(canvas, S.disk.rh, '#eab308', 0, ceil);
    else drawArea(canvas, S.disk.rh, '#eab308', 0, ceil, null, null, withColour(S.disk.wh, '#fb923c'));
  }
  setText('c-val', value === null ? '—' : value);
  const valEl = $("c-val");
  const cls = "c-val " + m + (valEl.classList.contains("flash") ? " flash" : "");
  if (valEl.className !== cls) valEl.className = cls;
  setText('c-hw', label);
  const hw = $('c-hw');
  if (hw.title !== label) hw.title = label;
  // The readout's texts decide whether the window label has room.
  fitChartHead();
}

function coreColour(v) {
  return v > 90 ? 'var(--crit)' : v > 75 ? 'var(--warn)' : 'var(--cpu)';
}

function upCores() {
  if (S.cpu.name) setText('cpu-sub', S.cpu.name);
  const grid = $('cores');
  const cores = S.cpu.cores;
  while (grid.children.length < cores.length) {
    const i = grid.children.length;
    const cell = document.createElement('div');
    cell.className = 'core';
    const lbl = document.createElement('span');
    lbl.className = 'core-lbl';
    lbl.textContent = 'C' + i;
    const track = document.createElement('span');
    track.className = 'core-track';
    const fill = document.createElement('span');
    fill.className = 'core-fill';
    track.appendChild(fill);
    const pct = document.createElement('span');
    pct.className = 'core-pct';
    pct.textContent = '0%';
    cell.append(lbl, track, pct);
    grid.appendChild(cell);
  }
  while (grid.children.length > cores.length) grid.lastChild.remove();
  for (let i = 0; i < cores.length; i++) {
    const v = num(cores[i]);
    const cell = grid.children[i];
    const fill = cell.children[1].firstChild, pct = cell.children[2];
    const width = Math.min(v, 100) + '%';
    if (fill.style.width !== width) fill.style.width = width;
    const col = coreColour(v);
    if (fill._col !== col) { fill._col = col; fill.style.background = col; }
    const text = fix(v, 1) + '%';
    if (pct.textContent !== text) pct.textContent = text;
  }

  const sensors = $('cpu-sensors');
  const temp = S.cpu.temp, power = S.cpu.power;
  if (temp === null && power === null) {
    sensors._shown = null;
    show(sensors, false);
  } else if (sensors._shown !== temp + '|' + power) {
    sensors._shown = temp + '|' + power;
    const rows = [];
    if (temp !== null) {
      rows.push(sensorRow('temp', 'Temp', Math.min(temp / 105 * 100, 100), temp > 90 ? 'var(--crit)' : 'var(--warn)', fix(temp, 0) + '°C'));
    }
    if (power !== null) {
      rows.push(sensorRow('powr', 'Powr', Math.min(power / 200 * 100, 100), 'var(--net-up)', fix(power, 0) + 'W'));
    }
    sensors.replaceChildren(...rows);
    show(sensors, true);
  }
  drawArea($('sp-cpu'), S.cpu.hist.map((c) => c.mean), '#38bdf8', 0, 100, null, null, null, true);
}

function sensorRow(kind, key, pct, colour, value) {
  const row = document.createElement('div');
  row.className = 'sens-row ' + kind;
  const k = document.createElement('span');
  k.className = 'sens-key';
  k.textContent = key;
  const track = document.createElement('span');
  track.className = 'strack';
  const fill = document.createElement('span');
  fill.className = 'sfill';
  fill.style.width = pct + '%';
  fill.style.background = colour;
  track.appendChild(fill);
  const v = document.createElement('span');
  v.className = 'sens-val';
  v.textContent = value;
  row.append(k, track, v);
  return row;
}

let gpuStatRows = null;

function upGPU() {
  const stats = $('gpu-stats');
  if (!gpuStatRows) gpuStatRows = Array.from(stats.children);
  const tabs = document.querySelector('.gpu-tabs');
  const gs = S.gpus;
  if (!gs.length) {
    show(tabs, false);
    show($('sp-gpu'), false);
    const [titleText, bodyText, stamp] = noGpuNotice();
    if (stats.dataset.emptyStamp !== stamp) {
      const box = document.createElement('div');
      box.className = 'gpu-empty';
      box.append(el('div', 'title', titleText), el('div', 'body', bodyText));
      stats.replaceChildren(box);
      stats.dataset.emptyStamp = stamp;
    }
    return;
  }
  show(tabs, true, 'flex');
  show($('sp-gpu'), true);
  if (stats.dataset.emptyStamp) {
    stats.replaceChildren(...gpuStatRows);
    delete stats.dataset.emptyStamp;
  }
  let util, vramPct, vramText, temp, power, powerPct, hist;
  if (S.gpu === 'all') {
    util = gs.reduce((a, g) => a + num(g.util), 0) / gs.length;
    const vramSum = gs.reduce((a, g) => a + num(g.vram), 0);
    vramPct = vramSum / (GPUS.reduce((a, g) => a + num(g.vramMax), 0) || 1) * 100;
    vramText = fmtMB(vramSum);
    temp = Math.max(...gs.map((g) => num(g.temp)));
    power = gs.reduce((a, g) => a + num(g.power), 0);
    powerPct = power / (GPUS.reduce((a, g) => a + num(g.powerMax), 0) || 1) * 100;
    hist = gs.length >= 2 ? combinedGpuSeries() : gs[0].hist;
  } else {
    const i = Number(S.gpu);
    const g = S.gpus[i], def = GPUS[i];
    if (!g || !def) return;
    util = num(g.util);
    vramPct = def.vramMax ? num(g.vram) / def.vramMax * 100 : 0;
    vramText = fmtMB(g.vram);
    temp = num(g.temp);
    power = num(g.power);
    powerPct = def.powerMax ? power / def.powerMax * 100 : 0;
    hist = g.hist;
  }
  $('g-util').style.width = util + '%';
  setText('g-util-v', fix(util, 1) + '%');
  $('g-vram').style.width = vramPct + '%';
  setText('g-vram-v', vramText);
  $('g-temp').style.width = temp + '%';
  setText('g-temp-v', fix(temp, 1) + '°C');
  $('g-powr').style.width = powerPct + '%';
  setText('g-powr-v', fix(power, 0) + 'W');
  drawArea($('sp-gpu'), hist, '#a78bfa', 0, seriesMax(1, hist), null, null, null, true);
}

function memFigures() {
  return fix(S.mem.usedGB, 1) + ' / ' + fix(S.mem.totalGB, 1) + ' GB';
}

function upMEM() {
  const pct = S.mem.usedGB / (S.mem.totalGB || 1) * 100;
  $('m-used').style.width = pct + '%';
  setText('m-used-v', fix(pct, 1) + '%');
  setText('mem-sub', memFigures());
  const swapVisible = S.mem.swapPct > 0.1;
  show($("swap-row"), swapVisible);
  $("m-swap").style.width = S.mem.swapPct + "%";
  setText("m-swap-v", fix(S.mem.swapPct, 1) + "%");
  drawArea($('sp-mem'), S.mem.hist, '#34d399', 0, 100, null, null, null, true);
}

function upNET() {
  setText('n-dn', fmtB(S.net.down));
  setText('n-up', fmtB(S.net.up));
  if (S.net.ifName !== undefined) setText('net-iface', S.net.ifName);
  drawDual($('sp-net'), S.net.dh, S.net.uh, '#38bdf8', '#fb923c');
}
