// ---------------------------------------------------------------------------
// Chart renderers
// ---------------------------------------------------------------------------
const canvasSizes = new WeakMap();
// Each chart canvas's box as its resize observer last saw it. Asking the
// canvas for its box after the panels' text changed would lay the page out
// once more for every chart, each tick.
const observedBoxes = new WeakMap();

function noteCanvasBox(entry) {
  const [box] = entry.borderBoxSize;
  observedBoxes.set(entry.target, { width: box.inlineSize, height: box.blockSize });
}

function prep(canvas) {
  if (!canvas) return null;
  const dpr = window.devicePixelRatio || 1;
  const box = observedBoxes.get(canvas) || canvas.getBoundingClientRect();
  const W = box.width, H = box.height;
  if (W < 1 || H < 1) return null;
  const ctx = canvas.getContext('2d');
  const rec = canvasSizes.get(canvas);
  if (!rec || rec.w !== W || rec.h !== H || rec.dpr !== dpr) {
    canvas.width = W * dpr;
    canvas.height = H * dpr;
    ctx.scale(dpr, dpr);
    canvasSizes.set(canvas, { w: W, h: H, dpr });
  }
  return { ctx, W, H };
}

// A smooth curve through the points that stays between the heights top and bottom: a curve lies within its control
// points, so keeping them in the plot keeps a spike beside a run of zeros from dipping below the baseline.
function bezier(ctx, pts, top, bottom, t = 0.27) {
  const inPlot = (v) => Math.min(bottom, Math.max(top, v));
  for (let i = 0; i < pts.length - 1; i++) {
    const p0 = pts[i === 0 ? i : i - 1], p1 = pts[i], p2 = pts[i + 1], p3 = pts[i + 2 < pts.length ? i + 2 : i + 1];
    ctx.bezierCurveTo(p1.x + (p2.x - p0.x) * t, inPlot(p1.y + (p2.y - p0.y) * t),
                      p2.x - (p3.x - p1.x) * t, inPlot(p2.y - (p3.y - p1.y) * t), p2.x, p2.y);
  }
}

function yMapper(top, ph, lo, hi) {
  return (v) => {
    const f = Math.min(1, Math.max(0, (num(v) - lo) / (hi - lo)));
    return top + ph * (1 - f);
  };
}

function drawGrid(ctx, left, top, pw, ph) {
  ctx.strokeStyle = 'rgba(255,255,255,.03)';
  ctx.lineWidth = 1;
  for (let i = 1; i <= 3; i++) {
    const y = top + ph * i / 4;
    ctx.beginPath(); ctx.moveTo(left, y); ctx.lineTo(left + pw, y); ctx.stroke();
  }
}

function drawThresholds(ctx, left, pw, y, warn, crit) {
  const lines = [[warn, 'rgba(251,191,36,.4)', [5, 4]], [crit, 'rgba(248,113,113,.4)', [3, 3]]];
  for (const [v, colour, dash] of lines) {
    if (v === null || v === undefined) continue;
    ctx.strokeStyle = colour;
    ctx.lineWidth = 1;
    ctx.setLineDash(dash);
    ctx.lineDashOffset = dashOffset;
    ctx.beginPath(); ctx.moveTo(left, y(v)); ctx.lineTo(left + pw, y(v)); ctx.stroke();
    ctx.setLineDash([]);
    ctx.lineDashOffset = 0;
  }
}

function liveDot(ctx, x, y, color) {
  ctx.fillStyle = color;
  ctx.beginPath(); ctx.arc(x, y, 3, 0, Math.PI * 2); ctx.fill();
  ctx.strokeStyle = color + '55';
  ctx.lineWidth = 1.5;
  ctx.beginPath(); ctx.arc(x, y, 5.5, 0, Math.PI * 2); ctx.stroke();
}

// Clears the canvas and draws the plot area's grid and threshold lines;
// null when there is nothing to draw yet (fewer than two samples). A canvas
// with something laid over its top (data-plot-top, in pixels) starts its plot
// below it.
function chartFrame(canvas, series, [L, R, top, B], lo, hi, warn, crit) {
  const T = Math.max(top, Number(canvas.dataset.plotTop) || 0);
  const s = prep(canvas);
  if (!s || !series || series.length < 2) return null;
  const { ctx, W, H } = s;
  const pw = W - L - R, ph = H - T - B;
  const y = yMapper(T, ph, lo, hi);
  ctx.clearRect(0, 0, W, H);
  drawGrid(ctx, L, T, pw, ph);
  drawThresholds(ctx, L, pw, y, warn, crit);
  return { ctx, W, H, L, R, T, B, pw, ph, y };
}

function drawCandle(canvas, candleData, color, lo = 0, hi = 100, warn = null, crit = null) {
  const f = chartFrame(canvas, candleData, [6, 10, 14, 6], lo, hi, warn, crit);
  if (!f) return;
  const { ctx, L, pw, y } = f;
  const gap = pw / LEN, bw = Math.max(2, gap * 0.55), last = candleData.length - 1;
  const xOf = (i) => L + i * gap + gap / 2;
  // One path for each kind of stroke or fill, not three for every candle: the
  // candles never overlap one another, so drawn kind by kind they look the same.
  ctx.strokeStyle = color + '45';
  ctx.lineWidth = 1;
  ctx.beginPath();
  candleData.forEach((c, i) => { ctx.moveTo(xOf(i), y(c.max)); ctx.lineTo(xOf(i), y(c.min)); });
  ctx.stroke();
  const body = (i) => {
    const c = candleData[i], ya = y(c.p25), yb = y(c.p75);
    ctx.rect(xOf(i) - bw / 2, Math.min(ya, yb), bw, Math.max(2, Math.abs(ya - yb)));
  };
  const meanLine = (i) => { const ym = y(candleData[i].mean); ctx.moveTo(xOf(i) - bw / 2, ym); ctx.lineTo(xOf(i) + bw / 2, ym); };
  ctx.fillStyle = color + '60';
  ctx.beginPath();
  for (let i = 0; i < last; i++) body(i);
  ctx.fill();
  ctx.fillStyle = color + 'cc';
  ctx.beginPath(); body(last); ctx.fill();
  ctx.strokeStyle = color + '99';
  ctx.lineWidth = 1.5;
  ctx.beginPath();
  for (let i = 0; i < last; i++) meanLine(i);
  ctx.stroke();
  ctx.strokeStyle = color;
  ctx.lineWidth = 2;
  ctx.beginPath(); meanLine(last); ctx.stroke();
  const ym = y(candleData[last].mean);
  ctx.strokeStyle = color + '50';
  ctx.lineWidth = 1;
  ctx.setLineDash([4, 5]);
  ctx.lineDashOffset = 0;
  ctx.beginPath(); ctx.moveTo(L, ym); ctx.lineTo(L + pw, ym); ctx.stroke();
  ctx.setLineDash([]);
  liveDot(ctx, L + pw, ym, color);
}

function drawArea(canvas, hist, color, lo = 0, hi = 100, warn = null, crit = null, secondary = null, straight = false) {
  const f = chartFrame(canvas, hist, [4, 8, 12, 6], lo, hi, warn, crit);
  if (!f) return;
  const { ctx, H, L, T, B, pw, ph, y } = f;
  const points = (series) => series.map((v, i) => ({ x: L + (i / (LEN - 1)) * pw, y: y(v) }));
  const trace = (pts) => {
    if (straight) for (let i = 1; i < pts.length; i++) ctx.lineTo(pts[i].x, pts[i].y);
    else bezier(ctx, pts, T, T + ph);
  };
  if (secondary && secondary.length) {
    const sp = points(secondary);
    ctx.beginPath(); ctx.moveTo(sp[0].x, sp[0].y); trace(sp);
    ctx.globalAlpha = 0.55;
    ctx.lineWidth = 1.2;
    ctx.strokeStyle = secondary.col || '#94a3b8';
    ctx.stroke();
    ctx.globalAlpha = 1;
  }
  const pts = points(hist), first = pts[0], lastPt = pts[pts.length - 1];
  ctx.beginPath();
  ctx.moveTo(first.x, H - B);
  ctx.lineTo(first.x, first.y);
  trace(pts);
  ctx.lineTo(lastPt.x, H - B);
  ctx.closePath();
  const grad = ctx.createLinearGradient(0, T, 0, H);
  grad.addColorStop(0, color + '40');
  grad.addColorStop(1, color + '00');
  ctx.fillStyle = grad;
  ctx.fill();
  ctx.beginPath(); ctx.moveTo(first.x, first.y); trace(pts);
  ctx.strokeStyle = color;
  ctx.lineWidth = 1.8;
  ctx.stroke();
  liveDot(ctx, lastPt.x, lastPt.y, color);
}

function drawDual(canvas, h1, h2, c1, c2) {
  const s = prep(canvas);
  if (!s) return;
  const { ctx, W, H } = s;
  ctx.clearRect(0, 0, W, H);
  let maxN = 10000;
  for (const v of h1) maxN = Math.max(maxN, num(v));
  for (const v of h2) maxN = Math.max(maxN, num(v));
  for (const [series, color] of [[h1, c1], [h2, c2]]) {
    if (series.length < 2) continue;
    const pts = series.map((v, i) => ({
      x: (i / (LEN - 1)) * W,
      y: H - 2 - Math.min(1, Math.max(0, num(v) / maxN)) * (H - 4),
    }));
    ctx.beginPath();
    ctx.moveTo(pts[0].x, H);
    for (const p of pts) ctx.lineTo(p.x, p.y);
    ctx.lineTo(pts[pts.length - 1].x, H);
    ctx.closePath();
    const grad = ctx.createLinearGradient(0, 0, 0, H);
    grad.addColorStop(0, color + '28');
    grad.addColorStop(1, color + '00');
    ctx.fillStyle = grad;
    ctx.fill();
    ctx.beginPath();
    ctx.moveTo(pts[0].x, pts[0].y);
    for (let i = 1; i < pts.length; i++) ctx.lineTo(pts[i].x, pts[i].y);
    ctx.strokeStyle = color;
    ctx.lineWidth = 1.2;
    ctx.stroke();
  }
}

const HORIZON_BANDS = [[0.25, 0.5], [0.55, 0.7], [1.0, 1.0]];

function drawHorizon(canvas, hist, color, lo = 0, hi = 100, warn = null, crit = null, numBands = 3) {
  const f = chartFrame(canvas, hist, [6, 10, 14, 6], lo, hi, warn, crit);
  if (!f) return;
  const { ctx, L, T, pw, ph, y } = f;
  const m = /^#?([0-9a-fA-F]{2})([0-9a-fA-F]{2})([0-9a-fA-F]{2})/.exec(color || '');
  const rgb = m ? [parseInt(m[1], 16), parseInt(m[2], 16), parseInt(m[3], 16)] : [56, 189, 248];
  const band = (b) => {
    const [factor, alpha] = HORIZON_BANDS[Math.min(b, 2)];
    return { fill: 'rgb(' + rgb.map((c) => Math.round(c * factor)).join(',') + ')', alpha };
  };
  const bandRange = (hi - lo) / numBands;
  const gap = pw / LEN, cw = Math.max(1, gap - 1);
  const edge = [];
  hist.forEach((raw, i) => {
    const clamped = Math.min(hi, Math.max(lo, num(raw)));
    const v = clamped - lo;
    const x = L + i * gap;
    const k = Math.min(Math.floor(v / bandRange), numBands - 1);
    for (let b = 0; b <= k; b++) {
      const h = b < k ? ph : ph * (v - b * bandRange) / bandRange;
      const st = band(b);
      ctx.globalAlpha = st.alpha;
      ctx.fillStyle = st.fill;
      ctx.fillRect(x, T + ph - h, cw, h);
    }
    edge.push({ x: x + cw / 2, y: y(clamped) });
  });
  ctx.globalAlpha = 1;
  ctx.beginPath(); ctx.moveTo(edge[0].x, edge[0].y); bezier(ctx, edge, T, T + ph);
  ctx.strokeStyle = color;
  ctx.lineWidth = 1.5;
  ctx.stroke();
  const lastPt = edge[edge.length - 1];
  liveDot(ctx, lastPt.x, lastPt.y, color);
}
