// ---------------------------------------------------------------------------
// Snapshot intake
// ---------------------------------------------------------------------------
// The sampler's first reading is taken before any CPU delta exists and shows as a full load.
// Only the first one: on a machine that is really fully loaded the next readings count.
function firstSampleKept(load) {
  return !(load >= 99 && S.cpu.hist.length === 0 && samplesSeen++ === 0);
}

function growGpus(count) {
  while (S.gpus.length < count) S.gpus.push({ hist: [], util: 0, vram: 0, temp: 0, power: 0 });
}

// One missed sample as the program kept it for the charts: {cpu, memory, net_down, net_up, disk_read, disk_write, gpus}.
function pushSample(m) {
  const load = num(m.cpu);
  if (!firstSampleKept(load)) return;
  push(S.cpu.hist, makeCandle(load, load * 0.3 + 2));
  push(S.cpu.raw, load);
  const gpus = Array.isArray(m.gpus) ? m.gpus : [];
  growGpus(gpus.length);
  gpus.forEach((u, i) => push(S.gpus[i].hist, num(u)));
  push(S.mem.hist, num(m.memory));
  push(S.net.dh, num(m.net_down));
  push(S.net.uh, num(m.net_up));
  push(S.disk.rh, num(m.disk_read));
  push(S.disk.wh, num(m.disk_write));
}

// What the program says of itself (the no-GPU notice, the interval, the downloads folder): asked until one answer
// has come; a failure is ignored and asked again next time.
function askPlatformInfo() {
  return invoke('get_platform_info').then((info) => {
    if (!info || typeof info !== 'object' || PLATFORM_INFO !== null) return;
    PLATFORM_INFO = info;
    showInterval(info.interval_ms);
  }, () => {});
}

async function tick(snap) {
  if (!invoke) {
    findBridge();
    if (!invoke) return;
  }
  if (snap === undefined || snap === null) {
    const sentBefore = snapshotsSent;
    try {
      snap = await invoke('get_snapshot');
    } catch (e) {
      console.error('Failed to get snapshot:', e);
      return;
    }
    // The answer can come after snapshots the program sent meanwhile (the first frame's question often does, on a
    // busy machine): it is no newer than they are, and taken in it would put an old point after newer ones.
    if (snapshotsSent !== sentBefore) return;
  } else {
    snapshotsSent++;
  }
  if (!snap || typeof snap !== 'object') {
    console.warn('Ignoring a snapshot that is not an object:', snap);
    return;
  }

  if (PLATFORM_INFO === null) askPlatformInfo();

  const overlay = $('loading-overlay');
  if (overlay && !overlay.classList.contains('hidden')) overlay.classList.add('hidden');

  if (typeof snap.hostname === 'string' && snap.hostname !== '') putText($('hostname'), snap.hostname);

  const cpu = (snap.cpu && typeof snap.cpu === 'object') ? snap.cpu : {};
  const load = num(cpu.total_load);
  // A window that was hidden gets the points it missed with the latest snapshot: they go in first.
  if (Array.isArray(snap.missed)) snap.missed.forEach((m) => { if (m && typeof m === 'object') pushSample(m); });
  if (!firstSampleKept(load)) return;

  S.cpu.cores = Array.isArray(cpu.per_core_load) ? cpu.per_core_load.map(num) : [];
  S.cpu.name = (typeof cpu.name === 'string' && cpu.name !== '') ? cpu.name : 'CPU';
  S.cpu.temp = optionalReading(cpu.temperature);
  S.cpu.power = optionalReading(cpu.power);
  push(S.cpu.hist, makeCandle(load, load * 0.3 + 2));
  push(S.cpu.raw, load);

  const gpus = Array.isArray(snap.gpus) ? snap.gpus : [];
  growGpus(gpus.length);
  gpus.forEach((g, i) => {
    g = g || {};
    const s = S.gpus[i];
    s.util = num(g.utilization);
    s.vram = num(g.vram_used_mb);
    s.temp = num(g.temperature);
    s.power = num(g.power_watts);
    push(s.hist, s.util);
  });
  if (GPUS.length === 0 && gpus.length > 0) {
    GPUS = gpus.map((g) => ({
      name: String((g && g.name) || '').replace('NVIDIA ', '').replace('GeForce ', ''),
      vramMax: num(g && g.vram_total_mb),
      powerMax: Math.max(3 * num(g && g.power_watts), 250),
    }));
    document.querySelectorAll('.gpu-tab').forEach((tab) => {
      const g = tab.dataset.g;
      if (/^\d+$/.test(g) && GPUS[Number(g)]) tab.textContent = GPUS[Number(g)].name;
      if (g === '1' && GPUS.length < 2) tab.style.display = 'none';
    });
  }

  const mem = (snap.memory && typeof snap.memory === 'object') ? snap.memory : {};
  S.mem.usedGB = num(mem.used_gb);
  S.mem.totalGB = num(mem.total_gb);
  S.mem.swapPct = num(mem.swap_used_percent);
  push(S.mem.hist, num(mem.used_percent));

  const ifs = (snap.network && Array.isArray(snap.network.interfaces)) ? snap.network.interfaces : [];
  let down = 0, up = 0, busiest = -1, busiestRate = 0;
  ifs.forEach((itf, i) => {
    const rx = num(itf && itf.rx_bytes_per_sec), tx = num(itf && itf.tx_bytes_per_sec);
    down += rx;
    up += tx;
    if (rx + tx > 0 && rx + tx > busiestRate) { busiest = i; busiestRate = rx + tx; }
  });
  if (busiest >= 0) S.net.ifName = String(ifs[busiest].name ?? '');
  else if (ifs.length > 0) S.net.ifName = String((ifs[0] && ifs[0].name) ?? '');
  S.net.down = down;
  S.net.up = up;
  push(S.net.dh, down);
  push(S.net.uh, up);

  const disk = (snap.disk && typeof snap.disk === 'object') ? snap.disk : {};
  S.disk.read = num(disk.total_read_bytes_per_sec);
  S.disk.write = num(disk.total_write_bytes_per_sec);
  push(S.disk.rh, S.disk.read);
  push(S.disk.wh, S.disk.write);

  const procs = Array.isArray(snap.processes) ? snap.processes : [];
  PROCS = procs.filter((p) => p && typeof p === 'object').map((p) => ({
    name: String(p.name ?? ''),
    pid: p.pid,
    // Decimal text, passed back unchanged with a kill: it tells this process from a later one under the same pid.
    startTime: typeof p.start_time === 'string' ? p.start_time : null,
    cpu: (typeof p.cpu_percent === 'number' && Number.isFinite(p.cpu_percent)) ? p.cpu_percent : null,
    mem: num(p.memory_bytes) / 1048576,
    vram: (typeof p.vram_bytes === 'number' && p.vram_bytes !== 0) ? p.vram_bytes / 1048576 : null,
    ai: mapAiState(p),
    cat: mapCategory(p),
    label: (typeof p.plugin_label === 'string' && p.plugin_label !== '') ? p.plugin_label : null,
  }));
  OWN_PIDS = new Set(Array.isArray(snap.own_pids) ? snap.own_pids.filter((pid) => Number.isInteger(pid)) : []);
  KERNEL_PIDS = new Set(Array.isArray(snap.kernel_thread_pids)
    ? snap.kernel_thread_pids.filter((pid) => Number.isInteger(pid)) : []);

  const plugins = Array.isArray(snap.plugins) ? snap.plugins : [];
  PLUGINS = plugins.filter((p) => p && typeof p === 'object')
    .map((p) => ({ name: String(p.name ?? ''), state: String(p.state ?? '') }));
}

const PANEL_UPDATES = [
  ['upTopBar', () => upTopBar()], ['upMainChart', () => upMainChart()], ['upCores', () => upCores()],
  ['upGPU', () => upGPU()], ['upMEM', () => upMEM()], ['upNET', () => upNET()], ['upProcs', () => upProcs()],
  ['upPlugins', () => upPlugins()],
];

async function frame(snap) {
  try {
    await tick(snap);
  } catch (e) {
    console.error('tick:', e);
  }
  if (document.visibilityState === 'hidden') return;
  dashOffset -= 0.6;
  drawPanels();
  clockWithFrame();
}

function drawPanels() {
  for (const [name, fn] of PANEL_UPDATES) {
    try { fn(); } catch (e) { console.error(name + ':', e); }
  }
}

// A window shown again may get its catch-up snapshot before the page counts as visible: drawn now, not a sample later.
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState !== 'visible') return;
  drawPanels();
  if (clockStarted && !clockTimer) runClock();
});
