// ---------------------------------------------------------------------------
// Keyboard and panel resizing
// ---------------------------------------------------------------------------
const METRIC_KEYS = { c: 'cpu', g: 'gpu', m: 'mem', n: 'net', d: 'disk' };
const CAT_KEYS = { 1: 'all', 2: 'ai', 3: 'dev', 4: 'watch' };
let drag = null;

function setMetric(metric) {
  S.metric = metric;
  document.querySelectorAll('.tab').forEach((t) => t.classList.toggle('on', t.dataset.m === metric));
  upMainChart();
  saveSettings('chart_tab');
}

function setCategory(cat) {
  activeCat = cat;
  document.querySelectorAll('.cat-tab').forEach((t) => t.classList.toggle('on', t.dataset.cat === cat));
  upProcs();
  saveSettings('category_filter');
}

// The watchlist's share of the main row, once the user or the stored split set its width: a window that changes
// size keeps the split, so a smaller window does not leave the chart only the room the watchlist spares.
let watchlistShare = null;

function setWatchlistWidth(width) {
  $('watchlist-panel').style.width = width + 'px';
  const rowW = $('main-row').getBoundingClientRect().width;
  if (rowW) watchlistShare = width / rowW;
}

function keepSplit() {
  if (watchlistShare === null) return;
  const rowW = $('main-row').getBoundingClientRect().width;
  if (rowW) $('watchlist-panel').style.width = clampSplit(Math.round(watchlistShare * rowW)) + 'px';
}

function clampSplit(width) {
  const rowW = $('main-row').getBoundingClientRect().width;
  return Math.max(200, Math.min(width, rowW - 200));
}

function stepSplit(delta) {
  const wl = $('watchlist-panel');
  setWatchlistWidth(clampSplit(wl.getBoundingClientRect().width + delta));
  saveSettings('split_pct');
}

function overlayShown(id) {
  const o = $(id);
  return !!(o && o.classList.contains('visible'));
}

async function downloadSnapshot() {
  let snap;
  try {
    snap = await invoke('get_snapshot');
  } catch (e) {
    console.warn('Snapshot text failed:', e);
    return;
  }
  snap = snap || {};
  const stamp = new Date().toISOString().replace(/[:.]/g, '-');
  const figure = (v) => (typeof v === 'number' && Number.isFinite(v)) ? v.toFixed(1) : 'n/a';
  const cpu = snap.cpu || {}, mem = snap.memory || {};
  const gpus = Array.isArray(snap.gpus) ? snap.gpus : [];
  const gpuText = gpus.length ? gpus.map((g) => String((g && g.name) ?? '') + ' ' + figure(g && g.utilization) + '%').join(', ') : 'N/A';
  const text = [
    'Velto snapshot — ' + stamp,
    '',
    'CPU: ' + String(cpu.name ?? '') + ' — ' + figure(cpu.total_load) + '%',
    'Memory: ' + figure(mem.used_gb) + ' / ' + figure(mem.total_gb) + ' GB (' + figure(mem.used_percent) + '%)',
    'GPU: ' + gpuText,
    'Processes: ' + (Array.isArray(snap.processes) ? snap.processes.length : 0),
  ].join('\n');
  const url = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = 'velto-snapshot-' + stamp + '.txt';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
  // The desktop program puts downloads in this folder, under a name no file there has yet. Its answer may not have
  // come yet (a key pressed right after start): asked here then, so the first notice names the folder too.
  if (PLATFORM_INFO === null) await askPlatformInfo();
  const folder = PLATFORM_INFO && typeof PLATFORM_INFO.downloads_dir === 'string' ? PLATFORM_INFO.downloads_dir : '';
  showToast(folder ? 'Snapshot saved in ' + folder : 'Snapshot saved');
}

// The help and settings box takes the keyboard while it is open: Tab and Shift+Tab move between its controls and
// stay in it, Space and Enter act on the focused one, Escape (or ?, which opened it) closes it. No other key acts on
// the page behind it.
function settingsBoxKey(ev) {
  const box = $('help-overlay');
  const k = ev.key;
  if (k === 'Escape' || k === '?') {
    ev.preventDefault();
    closeOverlay(box);
    return;
  }
  if (k === 'Tab') {
    ev.preventDefault();
    const controls = Array.from(box.querySelectorAll('button, input, select, a[href]'))
      .filter((c) => !c.disabled && c.getClientRects().length > 0);
    if (!controls.length) return;
    const at = controls.indexOf(document.activeElement);
    const step = ev.shiftKey ? -1 : 1;
    const next = at < 0 ? (step > 0 ? 0 : controls.length - 1) : (at + step + controls.length) % controls.length;
    controls[next].focus();
    return;
  }
  const focused = document.activeElement;
  // A control of the page behind the box may still have the focus: Space or Enter must not press it.
  if (!focused || !box.contains(focused)) {
    ev.preventDefault();
    return;
  }
  // A switch is a checkbox: Space turns it by itself, Enter is made to.
  if (k === 'Enter' && focused.type === 'checkbox') {
    ev.preventDefault();
    focused.click();
  }
}

// The first-run question takes the keyboard while it is open: Tab and Shift+Tab move between its two answers, Enter
// and Space give the focused one, and no key acts on the page behind it. No answer has the focus at first, so a stray
// Enter answers nothing.
function telemetryPromptKey(ev) {
  ev.preventDefault();
  const answers = [$('telem-yes'), $('telem-no')];
  const at = answers.indexOf(document.activeElement);
  if (ev.key === 'Tab') {
    const step = ev.shiftKey ? -1 : 1;
    const next = at < 0 ? (step > 0 ? 0 : answers.length - 1) : (at + step + answers.length) % answers.length;
    answers[next].focus();
  } else if ((ev.key === 'Enter' || ev.key === ' ') && at >= 0 && !ev.repeat) {
    answers[at].click();
  }
}

// Hides an overlay and takes the keyboard focus out of it, so the page's keys act again.
function closeOverlay(overlay) {
  overlay.classList.remove('visible');
  if (overlay.contains(document.activeElement)) document.activeElement.blur();
}

function onKey(ev) {
  const k = ev.key;
  if (typeof k !== 'string') return;
  const lk = k.toLowerCase();
  if (overlayShown('kill-modal')) {
    ev.preventDefault();
    if (lk === 'y') $('kill-modal-yes').click(); else $('kill-modal-no').click();
    return;
  }
  if (overlayShown('help-overlay')) { settingsBoxKey(ev); return; }
  if (overlayShown('about-overlay')) { ev.preventDefault(); $('about-overlay').classList.remove('visible'); return; }
  if (overlayShown('telem-modal')) { telemetryPromptKey(ev); return; }
  if (k === '/' && document.activeElement !== $('search-input')) { ev.preventDefault(); openSearch(); return; }
  if (k === 'Escape') { if (searchVisible) { ev.preventDefault(); closeSearch(); } return; }
  if ((lk === 'x' && !ev.shiftKey) || k === 'Delete') { killSelected(); return; }
  if (k === 'X' && ev.shiftKey) {
    if (searchQuery !== '' || activeCat !== 'all') killAllListed();
    return;
  }
  if (lk === 't') { groupedView = !groupedView; upProcs(); return; }
  if (lk === 'h') {
    S.chartMode = S.chartMode === 'default' ? 'horizon' : 'default';
    upMainChart();
    saveSettings('chart_mode');
    return;
  }
  if (Object.hasOwn(METRIC_KEYS, lk)) { setMetric(METRIC_KEYS[lk]); return; }
  if (Object.hasOwn(CAT_KEYS, lk)) { setCategory(CAT_KEYS[lk]); return; }
  if (lk === 'tab') {
    ev.preventDefault();
    const i = SORT_COLUMNS.indexOf(S.sortBy);
    const next = (i < 0 || i === SORT_COLUMNS.length - 1) ? 'name' : SORT_COLUMNS[i + 1];
    // The cycle always moves to another column, so the direction is that column's own.
    setSort(next);
    return;
  }
  if (k === '[' || k === ']') { stepSplit(k === '[' ? 30 : -30); return; }
  if (lk === 's') { if (invoke) downloadSnapshot(); return; }
  if (k === '?') { if (typeof openSettingsOverlay === 'function') openSettingsOverlay(); return; }
  if (lk === 'a') { $('about-overlay').classList.add('visible'); }
}

function wireDashboard() {
  document.querySelectorAll('.tab').forEach((tab) => tab.addEventListener('click', () => setMetric(tab.dataset.m)));
  document.querySelectorAll('.gpu-tab').forEach((tab) => tab.addEventListener('click', () => {
    S.gpu = tab.dataset.g;
    document.querySelectorAll('.gpu-tab').forEach((t) => t.classList.toggle('on', t === tab));
    upGPU();
  }));
  document.querySelectorAll('[data-sort]').forEach((b) => b.addEventListener('click', () => setSort(b.dataset.sort)));
  $('tree-toggle-btn').addEventListener('click', () => { groupedView = !groupedView; upProcs(); });
  document.querySelectorAll('.cat-tab').forEach((tab) => tab.addEventListener('click', () => setCategory(tab.dataset.cat)));
  const input = $('search-input');
  input.addEventListener('input', () => { searchQuery = input.value; selectedPid = null; upProcs(); });
  input.addEventListener('keydown', (ev) => {
    ev.stopPropagation();
    if (ev.key === 'Escape') { ev.preventDefault(); closeSearch(); }
    else if (ev.key === 'Enter') { ev.preventDefault(); input.blur(); }
  });
  $('search-clear').addEventListener('click', () => closeSearch());
  $('kill-selected-btn').addEventListener('click', () => killSelected());
  $('kill-all-btn').addEventListener('click', () => killAllListed());
  // On the table area: the page pairs each press with its release itself (see pressedRow).
  document.querySelector('.table-area').addEventListener('pointerdown', onTablePress);
  document.querySelector('.table-area').addEventListener('pointerup', onTableRelease);
  // A release elsewhere, or none, ends the press too.
  for (const type of ['pointerup', 'pointercancel']) document.addEventListener(type, () => { pressedRow = null; });
  document.querySelector('.table-area').addEventListener('scroll', (ev) => {
    noteTableArea(ev.currentTarget);
    queueRowWindow();
  }, { passive: true });
  window.addEventListener('resize', () => { keepSplit(); queueRowWindow(); });
  $('kill-modal-yes').addEventListener('click', () => confirmKill());
  $('kill-modal-no').addEventListener('click', () => cancelKill());
  $('kill-modal').addEventListener('click', (ev) => { if (ev.target === ev.currentTarget) cancelKill(); });
  document.addEventListener('keydown', onKey);

  $('resize-handle').addEventListener('mousedown', (ev) => {
    ev.preventDefault();
    drag = { x: ev.clientX, width: $('watchlist-panel').getBoundingClientRect().width };
    $('resize-handle').classList.add('active');
    document.body.style.cursor = 'col-resize';
    document.body.style.userSelect = 'none';
  });
  document.addEventListener('mousemove', (ev) => {
    if (!drag) return;
    setWatchlistWidth(clampSplit(drag.width + (drag.x - ev.clientX)));
  });
  document.addEventListener('mouseup', () => {
    if (!drag) return;
    drag = null;
    $('resize-handle').classList.remove('active');
    document.body.style.cursor = '';
    document.body.style.userSelect = '';
    saveSettings('split_pct');
  });

  const redrawCharts = () => {
    for (const [name, fn] of [['upMainChart', upMainChart], ['upCores', upCores], ['upGPU', upGPU], ['upMEM', upMEM], ['upNET', upNET]]) {
      try { fn(); } catch (e) { console.error(name + ':', e); }
    }
  };
  const observer = new ResizeObserver((entries) => {
    entries.forEach(noteCanvasBox);
    redrawCharts();
  });
  for (const id of ['mainCanvas', 'sp-cpu', 'sp-gpu', 'sp-mem', 'sp-net']) observer.observe($(id));
  const headObserver = new ResizeObserver(noteHeadBoxes);
  for (const [sel, name] of [['.chart-head', 'head'], ['.tabs', 'tabs'], ['#chart-mode', 'mode'], ['.readout', 'readout'],
    ['#c-val', 'val'], ['#c-delta', 'delta']]) {
    const e = document.querySelector(sel);
    e.dataset.fit = name;
    headObserver.observe(e);
  }
  const tableArea = document.querySelector('.table-area');
  new ResizeObserver(() => {
    noteTableArea(tableArea);
    setTableForm(tableArea.clientWidth);
  }).observe(tableArea);
}
