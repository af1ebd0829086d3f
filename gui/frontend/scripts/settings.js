// ---------------------------------------------------------------------------
// Settings: every write goes through one queue, so a read-merge-write never
// overlaps another and a quick second change cannot lose the first.
// ---------------------------------------------------------------------------
let settingsQueue = Promise.resolve();

function queueSettingsWrite(job) {
  const run = settingsQueue.then(job, job);
  settingsQueue = run.catch(() => {});
  return run;
}

function currentSplit() {
  const wl = $('watchlist-panel'), row = $('main-row');
  if (!wl || !row) return 58;
  const rowW = row.getBoundingClientRect().width;
  if (!rowW) return 58;
  return Math.round((1 - wl.getBoundingClientRect().width / rowW) * 100);
}

// The interface choices by their settings keys. A save writes only those the user changed in the page; every
// other key goes back as the program gave it (the terminal program may have stored a choice since).
const CHOICES = {
  chart_tab: () => S.metric,
  chart_mode: () => S.chartMode,
  sort_column: () => S.sortBy,
  sort_ascending: () => S.sortAsc,
  category_filter: () => activeCat,
  split_pct: () => currentSplit(),
};
const changedChoices = new Set();

// keys: the settings keys of the choices that changed.
function saveSettings(...keys) {
  for (const key of keys) changedChoices.add(key);
  if (saveTimer) clearTimeout(saveTimer);
  saveTimer = setTimeout(() => {
    saveTimer = null;
    if (!invoke) return;
    queueSettingsWrite(async () => {
      const changed = Array.from(changedChoices);
      changedChoices.clear();
      try {
        const values = Object.fromEntries(changed.map((key) => [key, CHOICES[key]()]));
        const s = await invoke('get_settings');
        await invoke('save_settings', { settings: Object.assign({}, s, values) });
      } catch (e) {
        // Sent again with the next change.
        for (const key of changed) changedChoices.add(key);
        console.warn('Settings save failed:', e);
        showToast('Settings not saved: ' + errText(e), 4500);
      }
    });
  }, 2000);
}

async function loadSettings() {
  if (!invoke) return;
  try {
    const s = await invoke('get_settings');
    const text = (v) => typeof v === 'string' && v !== '';
    if (text(s.chart_tab)) S.metric = s.chart_tab;
    if (text(s.chart_mode)) S.chartMode = s.chart_mode;
    // The stored default and the terminal program name the memory column "memory", and the watchlist sorts by memory
    // for any text it has no column for: MEM is then the column sorted by, marked and cycled on from.
    if (text(s.sort_column)) S.sortBy = SORT_COLUMNS.includes(s.sort_column) ? s.sort_column : 'mem';
    if (text(s.category_filter)) { S.cat = s.category_filter; activeCat = s.category_filter; }
    if (typeof s.sort_ascending === 'boolean') S.sortAsc = s.sort_ascending;
    document.querySelectorAll('.tab').forEach((t) => t.classList.toggle('on', t.dataset.m === S.metric));
    document.querySelectorAll('.cat-tab').forEach((t) => t.classList.toggle('on', t.dataset.cat === S.cat));
    markSort();
    const sp = s.split_pct;
    if (typeof sp === 'number' && sp >= 25 && sp <= 85) {
      const rowW = $('main-row').getBoundingClientRect().width;
      setWatchlistWidth(Math.round(rowW * (1 - sp / 100)));
    }
  } catch (e) {
    console.warn('Settings load failed, using defaults:', e);
  }
}
