// ---------------------------------------------------------------------------
// Process watchlist
// ---------------------------------------------------------------------------
let searchQuery = '';
let selectedPid = null;
let searchVisible = false;
let pendingKill = null;
let groupedView = false;
const expandedGroups = new Set();
const _rowCache = new Map();
// Below this table width the percentage columns would cut the widest figures ("123.4 GB", "1600.0", the status
// badge): the watchlist turns compact (see .watchlist.compact) and sizes are written short.
const COMPACT_TABLE_WIDTH = 540;
let compactTable = false;
// Narrower still, columns give way so that the name keeps about 80 pixels (the compact columns take 262): the
// status words first (their mark stays, in 24 pixels), then VRAM, then PID. The name is the last to give way.
const NARROW_FORMS = [['status-mark', 342], ['no-vram', 306], ['no-pid', 256]];

function setTableForm(width) {
  const wl = $('watchlist-panel');
  for (const [cls, below] of NARROW_FORMS) wl.classList.toggle(cls, width < below);
  setCompactTable(width < COMPACT_TABLE_WIDTH);
}

function fmtMBCell(mb) { return compactTable ? fmtMBShort(mb) : fmtMB(mb); }

function setCompactTable(compact) {
  if (compact === compactTable) return;
  compactTable = compact;
  $('watchlist-panel').classList.toggle('compact', compact);
  // Every size cell changes its form: build the rows afresh.
  for (const entry of _rowCache.values()) entry.row.remove();
  _rowCache.clear();
  upProcs();
}
const nameCollator = new Intl.Collator();
const SORT_COLUMNS = ['name', 'pid', 'cpu', 'mem', 'vram'];
const SORT_HEADERS = { name: 'NAME', pid: 'PID', cpu: 'CPU%', mem: 'MEM', vram: 'VRAM' };
const CAT_MARKS = { ai: ['●', 'ai'], dev: ['■', 'dev'], watch: ['★', 'watch'] };

function _rowDot(cat) { return (CAT_MARKS[cat] || ['·'])[0]; }
function _rowDotCls(cat) { return (CAT_MARKS[cat] || [null, 'none'])[1]; }
function _cpuCls(cpu) { const v = num(cpu); return 'pcpu' + (v > 20 ? ' crit' : v > 12 ? ' warn' : ''); }
function _cpuText(cpu) { return cpu === null || cpu === undefined ? '—' : fix(cpu, 1); }

function procComparator(by) {
  switch (by) {
    case 'name': return (a, b) => nameCollator.compare(a.name.toLowerCase(), b.name.toLowerCase());
    case 'pid': return (a, b) => num(a.pid) - num(b.pid);
    case 'cpu': return (a, b) => num(a.cpu) - num(b.cpu);
    case 'vram': return (a, b) => num(a.vram) - num(b.vram);
    default: return (a, b) => num(a.mem) - num(b.mem);
  }
}

function getFilteredProcs() {
  let list = PROCS.slice();
  if (activeCat !== 'all') list = list.filter((p) => p.cat === activeCat);
  const q = searchQuery.toLowerCase();
  if (q !== '') list = list.filter((p) => p.name.toLowerCase().includes(q));
  const cmp = procComparator(S.sortBy);
  const dir = S.sortAsc ? 1 : -1;
  // Array sort is stable: equal keys keep their snapshot order in both directions.
  list.sort((a, b) => dir * cmp(a, b) || 0);
  return list;
}

function bestCategory(members) {
  for (const cat of ['watch', 'ai', 'dev']) if (members.some((p) => p.cat === cat)) return cat;
  return null;
}

function buildGroupDescriptors(list) {
  const byName = new Map();
  for (const p of list) {
    let g = byName.get(p.name);
    if (!g) { g = { name: p.name, members: [] }; byName.set(p.name, g); }
    g.members.push(p);
  }
  const groups = Array.from(byName.values());
  for (const g of groups) {
    g.cpuTotal = g.members.reduce((a, p) => a + num(p.cpu), 0);
    g.memTotal = g.members.reduce((a, p) => a + num(p.mem), 0);
    g.vramTotal = g.members.reduce((a, p) => a + num(p.vram), 0);
    g.bestCat = bestCategory(g.members);
  }
  let key;
  switch (S.sortBy) {
    case 'name': key = null; break;
    case 'pid': key = (g) => num(g.members[0].pid); break;
    case 'cpu': key = (g) => g.cpuTotal; break;
    case 'vram': key = (g) => g.vramTotal; break;
    default: key = (g) => g.memTotal;
  }
  const dir = S.sortAsc ? 1 : -1;
  groups.sort((a, b) => dir * (key ? key(a) - key(b)
                                   : nameCollator.compare(a.name.toLowerCase(), b.name.toLowerCase())) || 0);
  const out = [];
  for (const g of groups) {
    if (g.members.length === 1) {
      out.push({ key: 'p:' + g.members[0].pid, kind: 'proc', proc: g.members[0], child: false });
      continue;
    }
    const expanded = expandedGroups.has(g.name);
    out.push({ key: 'g:' + g.name, kind: 'group', group: g, expanded });
    if (expanded) for (const p of g.members) out.push({ key: 'p:' + p.pid + ':c', kind: 'proc', proc: p, child: true });
  }
  return out;
}

function sigFor(d) {
  if (d.kind === 'group') {
    const g = d.group;
    return ['g', g.bestCat || '', d.expanded ? 1 : 0, g.cpuTotal.toFixed(1), g.memTotal.toFixed(0),
            g.vramTotal.toFixed(0), g.members.length].join('|');
  }
  const p = d.proc;
  // As JSON: a name or label with the separator in it cannot make two rows alike.
  return JSON.stringify(['p', p.cat || '', p.ai || '', _cpuText(p.cpu), num(p.mem).toFixed(0), p.vram === null ? 0 : p.vram,
                         p.pid === selectedPid ? 1 : 0, d.child ? 1 : 0, p.name, p.label]);
}

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}

function setIfChanged(entry, field, value, apply) {
  if (entry.vals[field] === value) return;
  entry.vals[field] = value;
  apply(value);
}

function procRowClass(d) {
  const p = d.proc;
  return 'proc-row ' + (p.cat ? 'cat-' + p.cat : 'default') + (p.pid === selectedPid ? ' selected' : '') +
         (d.child ? ' group-child' : '');
}

function createProcRow(d) {
  const tr = el('tr');
  tr.dataset.key = d.key;
  tr.dataset.pid = String(d.proc.pid);
  if (d.child) tr.dataset.child = '1';
  const c1 = el('td'), c2 = el('td'), c3 = el('td'), c4 = el('td'), c5 = el('td'), c6 = el('td');
  const parts = {};
  if (!d.child) { parts.dot = el('span', 'cat-dot'); c1.appendChild(parts.dot); }
  parts.name = el('span', 'pname');
  // A plugin's label for the process, after the name: the first to be cut when the column is narrow.
  parts.label = el('span', 'plabel');
  c1.append(parts.name, parts.label);
  parts.nameCell = c1;
  c2.appendChild(el('span', 'ppid', String(d.proc.pid)));
  parts.cpu = el('span');
  c3.appendChild(parts.cpu);
  parts.mem = el('span', 'pmem');
  c4.appendChild(parts.mem);
  parts.vram = el('span');
  c5.appendChild(parts.vram);
  parts.badge = el('span');
  const kill = el('button', 'row-kill', '✕');
  kill.title = 'Kill process';
  c6.append(parts.badge, kill);
  tr.append(c1, c2, c3, c4, c5, c6);
  const entry = { row: tr, kind: 'proc', sig: null, parts, vals: {} };
  updateProcRow(entry, d);
  return entry;
}

function updateProcRow(entry, d) {
  const p = d.proc, parts = entry.parts, tr = entry.row;
  setIfChanged(entry, 'cls', procRowClass(d), (v) => { tr.className = v; });
  if (parts.dot) {
    setIfChanged(entry, 'dot', p.cat || '', (cat) => { parts.dot.textContent = _rowDot(cat); parts.dot.className = 'cat-dot ' + _rowDotCls(cat); });
  }
  setIfChanged(entry, 'name', p.name, (v) => { parts.name.textContent = v; });
  setIfChanged(entry, 'label', p.label, (v) => { parts.label.textContent = v === null ? '' : v; });
  setIfChanged(entry, 'title', p.label === null ? p.name : p.name + ' · ' + p.label, (v) => { parts.nameCell.title = v; });
  setIfChanged(entry, 'cpu', _cpuText(p.cpu), (v) => { parts.cpu.textContent = v; });
  setIfChanged(entry, 'cpuCls', _cpuCls(p.cpu), (v) => { parts.cpu.className = v; });
  setIfChanged(entry, 'mem', fmtMBCell(p.mem), (v) => { parts.mem.textContent = v; });
  setIfChanged(entry, 'vram', p.vram === null ? null : fmtMBCell(p.vram), (v) => {
    parts.vram.className = v === null ? 'pvram none' : 'pvram';
    parts.vram.textContent = v === null ? '—' : v;
  });
  setIfChanged(entry, 'ai', p.ai || '', (ai) => {
    parts.badge.title = AI_STATE_WORDS[ai] || '';
    if (ai === 'inf') {
      parts.badge.className = 'badge inf';
      parts.badge.replaceChildren(el('span', 'bd', '●'), el('span', 'blabel', ' infer'));
    } else if (ai === 'ld') {
      parts.badge.className = 'badge ld';
      parts.badge.replaceChildren(document.createTextNode('◐'), el('span', 'blabel', ' load'));
    } else if (ai === 'ild') {
      parts.badge.className = 'badge ild';
      parts.badge.replaceChildren(document.createTextNode('○'), el('span', 'blabel', ' idle'));
    } else {
      parts.badge.className = 'pnone';
      parts.badge.replaceChildren(document.createTextNode('—'));
    }
  });
}

function createGroupRow(d) {
  const tr = el('tr');
  tr.dataset.key = d.key;
  tr.dataset.group = d.group.name;
  const c1 = el('td'), c2 = el('td'), c3 = el('td'), c4 = el('td'), c5 = el('td'), c6 = el('td');
  const parts = {
    arrow: el('span', 'group-arrow'), dot: el('span', 'cat-dot'), name: el('span', 'pname'), count: el('span', 'group-count'),
    cpu: el('span'), mem: el('span', 'pmem'), vram: el('span'),
  };
  c1.append(parts.arrow, parts.dot, parts.name, parts.count);
  c3.appendChild(parts.cpu);
  c4.appendChild(parts.mem);
  c5.appendChild(parts.vram);
  const kill = el('button', 'row-kill', '✕');
  c6.appendChild(kill);
  parts.kill = kill;
  tr.append(c1, c2, c3, c4, c5, c6);
  const entry = { row: tr, kind: 'group', sig: null, parts, vals: {} };
  updateGroupRow(entry, d);
  return entry;
}

function updateGroupRow(entry, d) {
  const g = d.group, parts = entry.parts, tr = entry.row;
  setIfChanged(entry, 'cls', 'proc-row group-header ' + (g.bestCat ? 'cat-' + g.bestCat : 'default'), (v) => { tr.className = v; });
  setIfChanged(entry, 'arrow', d.expanded ? '▾' : '▸', (v) => { parts.arrow.textContent = v; });
  setIfChanged(entry, 'dot', g.bestCat || '', (cat) => { parts.dot.textContent = _rowDot(cat); parts.dot.className = 'cat-dot ' + _rowDotCls(cat); });
  setIfChanged(entry, 'name', g.name, (v) => { parts.name.textContent = v; parts.kill.title = 'Kill all ' + v; });
  setIfChanged(entry, 'count', '(' + g.members.length + ')', (v) => { parts.count.textContent = v; });
  setIfChanged(entry, 'cpu', g.cpuTotal.toFixed(1), (v) => { parts.cpu.textContent = v; });
  setIfChanged(entry, 'cpuCls', _cpuCls(g.cpuTotal), (v) => { parts.cpu.className = v; });
  setIfChanged(entry, 'mem', fmtMBCell(g.memTotal), (v) => { parts.mem.textContent = v; });
  setIfChanged(entry, 'vram', g.vramTotal > 0 ? fmtMBCell(g.vramTotal) : null, (v) => {
    parts.vram.className = v === null ? 'pvram none' : 'pvram';
    parts.vram.textContent = v === null ? '—' : v;
  });
}

// Only the rows in and near the visible part of the table are in the document,
// between two spacer rows that keep the scroll height: laying out a thousand
// rows on every snapshot would cost the page seconds of CPU time each second.
const ROW_WINDOW_SPARE = 12;
let _rowDescriptors = [];
let _rowHeight = 0;
let _rowWindowQueued = false;

function spacerRow(name) {
  const tr = el('tr', 'row-spacer');
  tr.dataset.spacer = name;
  tr.setAttribute('aria-hidden', 'true');
  // One cell of the first column: a cell spanning all six would keep room for the columns a narrow table hides.
  tr.appendChild(el('td'));
  return tr;
}
const _spacerTop = spacerRow('top');
const _spacerBottom = spacerRow('bottom');

// The table area's height and scroll position as its resize observer and
// scroll events last saw them: read afresh on every snapshot, they would lay
// the page out once more, right after the panels changed.
let _tableView = null;

function noteTableArea(area) {
  _tableView = { height: area.clientHeight, scrollTop: area.scrollTop };
}

// [first, end) of the rows to have in the document; before a row was measured, the first few.
function rowWindow(total) {
  const area = document.querySelector('.table-area');
  const h = _rowHeight;
  if (!area || !h) return [0, Math.min(total, 4 * ROW_WINDOW_SPARE)];
  if (!_tableView) noteTableArea(area);
  const count = Math.ceil(_tableView.height / h) + 2 * ROW_WINDOW_SPARE;
  const first = Math.min(Math.max(0, Math.floor(_tableView.scrollTop / h) - ROW_WINDOW_SPARE), Math.max(0, total - count));
  return [first, Math.min(total, first + count)];
}

function setSpacer(row, height, before) {
  const tbody = $('proctbody');
  if (height <= 0) { row.remove(); return; }
  row.firstChild.style.height = height + 'px';
  if (before === undefined) { if (tbody.lastChild !== row) tbody.appendChild(row); }
  else if (tbody.firstChild !== row) tbody.insertBefore(row, tbody.firstChild);
}

function reconcileRows(descriptors) {
  // Keys are made unique over the whole list, so a row keeps its key while it scrolls.
  const seen = new Set();
  for (const d of descriptors) {
    // Two snapshot entries with one pid would share a key; keep each row distinct.
    let key = d.key, n = 1;
    while (seen.has(key)) key = d.key + '#' + (n++);
    seen.add(key);
    d.key = key;
  }
  _rowDescriptors = descriptors;
  renderRowWindow();
}

function renderRowWindow() {
  const descriptors = _rowDescriptors;
  const tbody = $('proctbody');
  const [first, end] = rowWindow(descriptors.length);
  const shown = new Set();
  const lead = first > 0 ? 1 : 0;
  setSpacer(_spacerTop, first * _rowHeight, 'top');
  for (let i = first; i < end; i++) {
    const d = descriptors[i];
    shown.add(d.key);
    const sig = sigFor(d);
    let entry = _rowCache.get(d.key);
    if (!entry || entry.kind !== d.kind) {
      if (entry) entry.row.remove();
      entry = d.kind === 'group' ? createGroupRow(d) : createProcRow(d);
      entry.sig = sig;
      _rowCache.set(d.key, entry);
    } else if (entry.sig !== sig) {
      if (d.kind === 'group') updateGroupRow(entry, d); else updateProcRow(entry, d);
      entry.sig = sig;
    }
    const at = tbody.children[lead + i - first];
    if (at !== entry.row) {
      if (at) tbody.insertBefore(entry.row, at); else tbody.appendChild(entry.row);
    }
  }
  for (const [key, entry] of _rowCache) {
    if (!shown.has(key)) { entry.row.remove(); _rowCache.delete(key); }
  }
  setSpacer(_spacerBottom, (descriptors.length - end) * _rowHeight);
  if (!_rowHeight && end > first) {
    const h = _rowCache.get(descriptors[first].key).row.getBoundingClientRect().height;
    if (h > 0) { _rowHeight = h; renderRowWindow(); }
  }
}

function queueRowWindow() {
  if (_rowWindowQueued) return;
  _rowWindowQueued = true;
  requestAnimationFrame(() => { _rowWindowQueued = false; renderRowWindow(); });
}

function upProcs() {
  $('tree-toggle-btn').classList.toggle('on', groupedView);
  const list = getFilteredProcs();
  const n = list.length;
  if (searchVisible) $('search-count').textContent = n === 1 ? '1 match' : n + ' matches';
  const narrowed = searchQuery !== '' || activeCat !== 'all';
  // Kill All counts what it will ask for: Velto's own processes and kernel threads are left out.
  const killable = list.filter(isKillable).length;
  const selected = selectedPid === null ? undefined : list.find((p) => p.pid === selectedPid);
  const bar = $('kill-bar'), info = $('kill-info'), killOne = $('kill-selected-btn'), killAll = $('kill-all-btn');
  if (selected) {
    bar.classList.remove('hidden');
    info.replaceChildren(el('b', null, selected.name), document.createTextNode(' (PID ' + selected.pid + ')'));
    killOne.classList.remove('hidden');
    killAll.textContent = 'Kill All (' + killable + ')';
    killAll.classList.toggle('hidden', !(narrowed && n > 1 && killable > 0));
  } else {
    selectedPid = null;
    if (narrowed && n > 0) {
      bar.classList.remove('hidden');
      info.replaceChildren(el('b', null, String(n)), document.createTextNode(n === 1 ? ' process matches' : ' processes match'));
      killOne.classList.add('hidden');
      killAll.textContent = 'Kill All (' + killable + ')';
      killAll.classList.toggle('hidden', killable === 0);
    } else if (!bar.classList.contains('hidden')) {
      bar.classList.add('hidden');
    }
  }
  const descriptors = groupedView ? buildGroupDescriptors(list)
                                  : list.map((p) => ({ key: 'p:' + p.pid, kind: 'proc', proc: p, child: false }));
  reconcileRows(descriptors);
  // A filter or search that leaves nothing says so, rather than show an empty table.
  const empty = $('proc-empty');
  if (empty.classList.contains('hidden') !== !(narrowed && n === 0)) empty.classList.toggle('hidden');
}

// The plugin dock: the plugins the latest snapshot reports, with their states; running ones count as active.
let _dockShown = '';

function upPlugins() {
  const stamp = JSON.stringify(PLUGINS);
  if (stamp === _dockShown) return;
  _dockShown = stamp;
  const active = PLUGINS.filter((p) => p.state === 'running').length;
  putText(document.querySelector('.dock-count'), active + ' active');
  $('dock-list').replaceChildren(...PLUGINS.map((p) => {
    const row = el('div', 'dock-plugin');
    const name = el('span', 'dp-name', p.name);
    name.title = p.name;
    row.append(name, el('span', 'dp-state ' + p.state, p.state));
    return row;
  }));
  show($('dock-empty'), PLUGINS.length === 0);
}

function markSort() {
  document.querySelectorAll('.sbtn[data-sort]').forEach((b) => b.classList.toggle('on', b.dataset.sort === S.sortBy));
  document.querySelectorAll('th[data-sort]').forEach((th) => {
    const col = th.dataset.sort;
    const active = col === S.sortBy;
    th.classList.toggle('active', active);
    th.textContent = SORT_HEADERS[col] + (active ? (S.sortAsc ? ' ▲' : ' ▼') : '');
  });
}

function setSort(col) {
  if (col === S.sortBy) {
    S.sortAsc = !S.sortAsc;
  } else {
    S.sortBy = col;
    S.sortAsc = col === 'name' || col === 'pid';
  }
  markSort();
  upProcs();
  saveSettings('sort_column', 'sort_ascending');
}

function openSearch() {
  searchVisible = true;
  $('proc-search').classList.remove('hidden');
  $('search-input').focus();
  upProcs();
}

function closeSearch() {
  searchVisible = false;
  searchQuery = '';
  $('search-input').value = '';
  $('proc-search').classList.add('hidden');
  selectedPid = null;
  upProcs();
}
