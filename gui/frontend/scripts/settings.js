// ---------------------------------------------------------------------------
// Settings: the program's record as the page knows it, read once at start and then changed only by the page's own
// saves (the program's record takes no other change while it runs). Each change goes to the program at once, whole
// in one message, so it reaches the program before anything the page sends after it, a quit among them; the
// program writes it, and writes what it still holds before it ends, however it ends.
// ---------------------------------------------------------------------------
let programSettings = null;
let programSettingsRead = null;
// Changes not sent yet: while the record is being read, or after its read failed (the next change reads again).
let unsentSettings = {};

function readProgramSettings() {
  if (!programSettingsRead) {
    programSettingsRead = invoke('get_settings').then((s) => {
      if (!programSettings) programSettings = s;
    }).finally(() => { programSettingsRead = null; });
  }
  return programSettingsRead;
}

// values: settings keys with their new values. Resolves once the program has written them, or rejects with why not.
function sendSettings(values) {
  if (!invoke) return Promise.resolve();
  Object.assign(unsentSettings, values);
  if (!programSettings) return readProgramSettings().then(() => sendSettings({}));
  if (Object.keys(unsentSettings).length === 0) return Promise.resolve();
  programSettings = Object.assign({}, programSettings, unsentSettings);
  unsentSettings = {};
  return invoke('save_settings', { settings: programSettings });
}

function currentSplit() {
  const wl = $('watchlist-panel'), row = $('main-row');
  if (!wl || !row) return 58;
  const rowW = row.getBoundingClientRect().width;
  if (!rowW) return 58;
  return Math.round((1 - wl.getBoundingClientRect().width / rowW) * 100);
}

// The interface choices by their settings keys. A save sends only those the user changed in the page; every other
// key goes back as the program gave it, and the program writes only what changed.
const CHOICES = {
  chart_tab: () => S.metric,
  chart_mode: () => S.chartMode,
  sort_column: () => S.sortBy,
  sort_ascending: () => S.sortAsc,
  category_filter: () => activeCat,
  split_pct: () => currentSplit(),
};

// keys: the settings keys of the choices that changed.
function saveSettings(...keys) {
  const values = Object.fromEntries(keys.map((key) => [key, CHOICES[key]()]));
  sendSettings(values).catch((e) => {
    // The program keeps what it could not write, for its next write and its end.
    console.warn('Settings save failed:', e);
    showToast('Settings not saved: ' + errText(e), 4500);
  });
}

async function loadSettings() {
  if (!invoke) return;
  try {
    await readProgramSettings();
    const s = programSettings;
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
