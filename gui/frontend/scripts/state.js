'use strict';
// ---------------------------------------------------------------------------
// Bridge to the desktop program: window.veltoBridge.invoke(name, args) answers
// a promise; window.veltoBridge.listen(event, handler) registers for events.
// ---------------------------------------------------------------------------
const LEN = 60;
let invoke = null;
let listenFn = null;

function findBridge() {
  try {
    const b = window.veltoBridge;
    if (b && typeof b.invoke === 'function') invoke = b.invoke.bind(b);
    if (b && typeof b.listen === 'function') listenFn = b.listen.bind(b);
  } catch (e) {
    console.error('Bridge lookup failed:', e);
  }
}

function $(id) { return document.getElementById(id); }
function num(v) { return (typeof v === 'number' && Number.isFinite(v)) ? v : 0; }
function fix(v, n) { return num(v).toFixed(n); }
function whole(v) { return String(Math.round(num(v))); }
function errText(e) {
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string') return e.message;
  return String(e);
}

// ---------------------------------------------------------------------------
// Page state
// ---------------------------------------------------------------------------
const S = {
  metric: 'cpu', chartMode: 'default', gpu: 'all', cat: 'all', sortBy: 'cpu', sortAsc: false,
  cpu: { hist: [], raw: [], cores: [], temp: null, power: null },
  gpus: [],
  mem: { hist: [], usedGB: 0, totalGB: 1, swapPct: 0 },
  net: { dh: [], uh: [], down: 0, up: 0 },
  disk: { rh: [], wh: [], read: 0, write: 0 },
};
let GPUS = [];
let PLATFORM_INFO = null;
let PROCS = [];
// The pids the program refuses to kill: Velto itself, what it runs under and its own helper processes (the
// snapshot names them; a snapshot without the list names none).
let OWN_PIDS = new Set();
// The kernel's own threads, which no kill ends: never offered (the snapshot names them).
let KERNEL_PIDS = new Set();
let PLUGINS = [];
let dashOffset = 0;
let activeCat = 'all';
let pollTimer = null;
let APP_VERSION = null;
let samplesSeen = 0;
// Snapshots the program sent as events so far.
let snapshotsSent = 0;

function push(list, value) {
  list.push(value);
  if (list.length > LEN) list.shift();
}

function makeCandle(mean, variance) {
  const v = Math.abs(variance);
  const min = Math.max(0, mean - 0.7 * v);
  const max = Math.min(100, mean + 0.6 * v);
  return { mean, min, max, p25: min + 0.4 * (mean - min), p75: mean + 0.4 * (max - mean) };
}

function mapCategory(p) {
  if (p.category === 'Watch') return 'watch';
  if (p.category === 'Ai' || p.is_ai_workload === true) return 'ai';
  if (p.category === 'Dev') return 'dev';
  return null;
}

// What each AI state code stands for, in the words the pill and the badges' tooltips use.
const AI_STATE_WORDS = { inf: 'inferring', ld: 'loading', ild: 'idle' };

function mapAiState(p) {
  if (p.ai_state === 'Inferring') return 'inf';
  if (p.ai_state === 'Loading') return 'ld';
  if (p.ai_state === 'Idle') return 'ild';
  return null;
}

function optionalReading(v) {
  return (typeof v === 'number' && Number.isFinite(v) && v !== 0) ? v : null;
}

// Notices. An answer to what the user just did shows at once (showToast); what the page tells of its own accord
// (what could not be read at start, a newer release found at start) waits its turn (tellInTurn), so notices that come
// together are each shown their whole time, one after the other. An answer that cuts such a notice short puts it back
// at the head of the line. Every notice ends at its own time: the timer of the one it replaced goes with it.
let toastTimer = null;
let toastShown = null;
const toastsWaiting = [];
// Between two notices in turn: the first fades out before the next one shows, so the change is seen.
const TOAST_GAP_MS = 400;

function putToast(notice) {
  const t = $('toast');
  if (!t) return;
  t.textContent = notice.message;
  t.classList.add('show');
  toastShown = notice;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => {
    toastShown = null;
    t.classList.remove('show');
    toastTimer = toastsWaiting.length ? setTimeout(() => putToast(toastsWaiting.shift()), TOAST_GAP_MS) : null;
  }, notice.duration);
}

function showToast(message, duration) {
  if (toastShown && toastShown.inTurn) toastsWaiting.unshift(toastShown);
  putToast({ message, duration: duration === undefined ? 2400 : duration, inTurn: false });
}

function tellInTurn(message, duration) {
  const notice = { message, duration, inTurn: true };
  if (toastShown || toastTimer !== null) toastsWaiting.push(notice);
  else putToast(notice);
}
