// The clock shows a whole second (since the epoch); it writes only when that changes.
let clockSecond = null;
function showClockSecond(second) {
  if (second === clockSecond) return;
  clockSecond = second;
  const at = new Date(second * 1000);
  const two = (n) => String(n).padStart(2, '0');
  const clock = $('clock');
  const put = (sel, text) => { const e = clock.querySelector(sel); if (e.textContent !== text) e.textContent = text; };
  put('.clk-h', two(at.getHours()));
  put('.clk-m', two(at.getMinutes()));
  put('.clk-s', two(at.getSeconds()));
  const dim = at.getSeconds() % 2 === 1;
  clock.querySelectorAll('.clock-sep').forEach((e) => e.classList.toggle('dim', dim));
}

// The clock keeps its own second, whatever the sampling interval, but every change on screen repaints the whole
// window: so a second that starts within half a second of a snapshot's frame changes in that frame, and the timer
// only writes the seconds no frame is near. The clock is never more than half a second early or late.
// A hidden page keeps no clock; it starts again when the page is visible.
const CLOCK_SLACK_MS = 500;
let clockTimer = null;
let clockStarted = false;
let lastFrameAt = null;
let framePeriod = null;

function nextFrameDue() {
  return lastFrameAt !== null && framePeriod !== null ? lastFrameAt + framePeriod : null;
}

function scheduleClock() {
  clearTimeout(clockTimer);
  const now = Date.now();
  const boundary = (Math.floor(now / 1000) + 1) * 1000;
  const due = nextFrameDue();
  // A frame due just after the second: the timer waits for it, and writes the second itself only if it is late.
  const at = due !== null && due > boundary && due <= boundary + CLOCK_SLACK_MS ? boundary + CLOCK_SLACK_MS : boundary;
  clockTimer = setTimeout(runClock, at - now);
}

function startClock() {
  clockStarted = true;
  runClock();
}

function runClock() {
  clockTimer = null;
  if (document.visibilityState === 'hidden') return;
  showClockSecond(Math.floor(Date.now() / 1000));
  scheduleClock();
}

function clockWithFrame() {
  const now = Date.now();
  if (lastFrameAt !== null && now > lastFrameAt) framePeriod = now - lastFrameAt;
  lastFrameAt = now;
  showClockSecond(Math.round(now / 1000));
  scheduleClock();
}

// Minutes and hours keep a tenth: 60 samples of 2.5 s are 2.5m, not 3m.
function fmtSpan(seconds) {
  const tenths = (v) => String(Math.round(v * 10) / 10);
  if (seconds < 120) return Math.round(seconds) + 's';
  if (seconds < 7200) return tenths(seconds / 60) + 'm';
  return tenths(seconds / 3600) + 'h';
}

// The desktop program's sampling interval, fixed for the run: the charts hold LEN samples of it.
function showInterval(ms) {
  if (typeof ms !== 'number' || !Number.isFinite(ms) || ms <= 0) return;
  const rate = Math.round(ms) + 'ms';
  putText($('rate'), rate);
  putText($('win-label'), fmtSpan(LEN * ms / 1000) + ' · ' + rate);
  fitChartHead();
}

// The chart head on one line where it can: the window label shows whole or not at all (cut short, "60s · 1000ms"
// would read as "60s · 100"), and only where the readout beside it keeps its hardware label whole. Decided from the
// sizes the head's size observer reported and from the texts' widths, so a snapshot lays the page out only once.
// Fonts and gaps are read once: the head is a size container, so reading its elements' style lays the page out.
const headBoxes = {};
let headLook = null;
function textWidth(el, font) {
  headLook.measure.font = font;
  return headLook.measure.measureText(el.textContent).width;
}

function noteHeadBoxes(entries) {
  for (const e of entries) {
    const box = e.target.classList.contains('chart-head') ? e.contentBoxSize[0] : e.borderBoxSize[0];
    headBoxes[e.target.dataset.fit] = box.inlineSize;
  }
  fitChartHead();
}

function fitChartHead() {
  const b = headBoxes;
  if (b.head === undefined || b.val === undefined) return;
  const label = $('win-label'), hw = $('c-hw');
  if (!headLook) {
    headLook = {
      measure: document.createElement('canvas').getContext('2d'),
      gap: parseFloat(getComputedStyle(document.querySelector('.chart-head')).columnGap) || 0,
      readoutGap: parseFloat(getComputedStyle(document.querySelector('.readout')).columnGap) || 0,
      hwFont: getComputedStyle(hw).font,
      labelFont: getComputedStyle(label).font,
    };
  }
  const { gap, readoutGap } = headLook;
  const hwText = textWidth(hw, headLook.hwFont);
  const whole = b.val + b.delta + hwText + 2 * readoutGap;
  const fits = b.tabs + b.mode + whole + textWidth(label, headLook.labelFont) + 3 * gap <= b.head;
  if (label.classList.contains('away') === fits) label.classList.toggle('away', !fits);
  // A hardware label with room for a letter or two says nothing: it goes (its tooltip keeps the text).
  const room = b.readout - b.val - b.delta - 2 * readoutGap;
  const tooNarrow = room < 30 && hwText > room;
  if ((hw.style.visibility === 'hidden') !== tooNarrow) hw.style.visibility = tooNarrow ? 'hidden' : '';
}
