'use strict';
// Snapshot records in the JSON form the sampler serializes, and a stream of
// real-looking samples for the scenario tests.

const MiB = 1048576;

function defaultSettings(overrides = {}) {
  return Object.assign({
    chart_tab: 'cpu', chart_mode: 'default', sort_column: 'memory', sort_ascending: false, category_filter: 'all',
    split_pct: 58, refresh_ms: 500, anonymous_id: '0b8f3c52-6f1e-4c4a-9d3e-2f7a1c9b5e10', telemetry_prompted: true,
    telemetry_enabled: false, enable_tray: true, close_to_tray: true, start_in_tray: false, tray_show_text: true,
    tray_display_mode: 'chart+text', check_updates_on_startup: false,
  }, overrides);
}

// The start time the program gives a process, as decimal text: a Windows start time, beyond what a script's number
// holds exactly, so a page that read it as a number would send another one back.
function startTimeOf(pid) {
  return (133801234567890123n + BigInt(pid) * 10007n).toString();
}

function proc(pid, name, opts = {}) {
  const p = {
    pid, name,
    cpu_percent: opts.cpu ?? 0.5,
    memory_bytes: Math.round((opts.memMB ?? 100) * MiB),
    vram_bytes: opts.vramMB === undefined || opts.vramMB === null ? null : Math.round(opts.vramMB * MiB),
    is_ai_workload: opts.ai ?? false,
    ai_state: opts.state ?? 'None',
    category: opts.cat ?? 'None',
  };
  if (opts.label) p.plugin_label = opts.label;
  p.start_time = opts.startTime ?? startTimeOf(pid);
  return p;
}

function gpu(name, opts = {}) {
  return {
    name,
    utilization: opts.util ?? 0,
    vram_used_mb: opts.vramUsed ?? 0,
    vram_total_mb: opts.vramTotal ?? 24564,
    temperature: opts.temp ?? 40,
    power_watts: opts.power ?? 50,
  };
}

function snapshot(o = {}) {
  const cores = o.cores ?? [12.5, 30, 76, 91, 4, 8.25, 15, 22];
  return {
    cpu: {
      name: o.cpuName ?? 'AMD Ryzen 9 7950X 16-Core Processor',
      total_load: o.load ?? 23.4,
      per_core_load: cores,
      temperature: o.cpuTemp === undefined ? null : o.cpuTemp,
      power: o.cpuPower === undefined ? null : o.cpuPower,
    },
    memory: {
      used_percent: o.memPct ?? 38.5,
      used_gb: o.usedGB ?? 12.3,
      total_gb: o.totalGB ?? 31.25,
      swap_used_percent: o.swapPct ?? 0,
    },
    gpus: o.gpus ?? [],
    network: { interfaces: o.interfaces ?? [{ name: 'eth0', rx_bytes_per_sec: 1500000, tx_bytes_per_sec: 20000 }] },
    disk: {
      devices: [{ name: 'nvme0n1', read_bytes_per_sec: o.read ?? 4096, write_bytes_per_sec: o.write ?? 65536 }],
      total_read_bytes_per_sec: o.read ?? 4096,
      total_write_bytes_per_sec: o.write ?? 65536,
    },
    processes: o.processes ?? defaultProcesses(),
    nvml_available: (o.gpus ?? []).length > 0,
    lhm_connected: false,
    hostname: o.hostname ?? 'workstation-7',
    plugins: o.plugins ?? [],
  };
}

function defaultProcesses() {
  return [
    proc(1, 'systemd', { cpu: 0.1, memMB: 12 }),
    proc(812, 'Xorg', { cpu: 3.2, memMB: 240 }),
    proc(1450, 'code', { cpu: 14.5, memMB: 820, cat: 'Dev' }),
    proc(1451, 'code', { cpu: 2.5, memMB: 410, cat: 'Dev' }),
    proc(2001, 'python3', { cpu: 88.4, memMB: 6144, vramMB: 10240, ai: true, state: 'Inferring', cat: 'Ai' }),
    proc(2002, 'ollama', { cpu: 1.2, memMB: 2048, vramMB: 4096, ai: true, state: 'Idle', cat: 'Ai' }),
    proc(3100, 'postgres', { cpu: 0.8, memMB: 350, cat: 'Watch' }),
    proc(3101, 'firefox-esr', { cpu: 12.1, memMB: 1800 }),
  ];
}

// A deterministic stream of samples that move like a busy workstation.
function stream(count, o = {}) {
  let seed = o.seed ?? 7;
  const rand = () => {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    return seed / 0x7fffffff;
  };
  const out = [];
  for (let i = 0; i < count; i++) {
    const load = 25 + 20 * Math.sin(i / 6) + 10 * rand();
    const cores = Array.from({ length: 16 }, (_, c) => Math.max(0, Math.min(100, load + 40 * (rand() - 0.5) + (c % 4) * 6)));
    const gpus = (o.gpus ?? 1) >= 1 ? [gpu('NVIDIA GeForce RTX 4090', {
      util: Math.max(0, Math.min(100, 60 + 30 * Math.sin(i / 4) + 5 * rand())), vramUsed: 14000 + 200 * rand(), vramTotal: 24564,
      temp: 62 + 4 * rand(), power: 280 + 40 * rand(),
    })] : [];
    if ((o.gpus ?? 1) >= 2) {
      gpus.push(gpu('NVIDIA GeForce RTX 3060', { util: 20 + 10 * rand(), vramUsed: 3000, vramTotal: 12288, temp: 48, power: 90 }));
    }
    out.push(snapshot({
      load, cores, gpus,
      cpuTemp: 55 + 10 * rand(), cpuPower: 95 + 30 * rand(),
      memPct: 40 + 2 * Math.sin(i / 10), usedGB: 25.6 + Math.sin(i / 10), totalGB: 63.886185, swapPct: 3.4,
      interfaces: [
        { name: 'lo', rx_bytes_per_sec: 2000, tx_bytes_per_sec: 2000 },
        { name: 'enp5s0', rx_bytes_per_sec: 2500000 + 2000000 * Math.sin(i / 5), tx_bytes_per_sec: 300000 + 100000 * rand() },
      ],
      read: 5e6 * rand(), write: 2e7 * rand(),
      processes: defaultProcesses().map((p) => Object.assign({}, p, { cpu_percent: Math.round(p.cpu_percent * (0.5 + rand()) * 10) / 10 })),
    }));
  }
  return out;
}

module.exports = { defaultSettings, proc, startTimeOf, gpu, snapshot, stream, defaultProcesses, MiB };
