'use strict';
// The code points a TrueType font has glyphs for, read from its cmap table
// (subtable formats 4 and 12, which every font the page serves carries).
const fs = require('node:fs');

function fontCodePoints(file) {
  const buf = fs.readFileSync(file);
  let cmap = null;
  for (let i = 0, n = buf.readUInt16BE(4); i < n; i++) {
    const record = 12 + 16 * i;
    if (buf.toString('latin1', record, record + 4) === 'cmap') cmap = buf.readUInt32BE(record + 8);
  }
  if (cmap === null) throw new Error(`${file} has no cmap table`);
  const points = new Set();
  for (let i = 0, n = buf.readUInt16BE(cmap + 2); i < n; i++) {
    const sub = cmap + buf.readUInt32BE(cmap + 4 + 8 * i + 4);
    const format = buf.readUInt16BE(sub);
    if (format === 4) {
      const segments = buf.readUInt16BE(sub + 6) / 2;
      const ends = sub + 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments, offsets = deltas + 2 * segments;
      for (let s = 0; s < segments; s++) {
        const end = buf.readUInt16BE(ends + 2 * s), start = buf.readUInt16BE(starts + 2 * s);
        const delta = buf.readInt16BE(deltas + 2 * s), rangeOffset = buf.readUInt16BE(offsets + 2 * s);
        for (let c = start; c <= end && c !== 0xffff; c++) {
          let glyph = rangeOffset === 0 ? c : buf.readUInt16BE(offsets + 2 * s + rangeOffset + 2 * (c - start));
          if (rangeOffset === 0 || glyph !== 0) glyph = (glyph + delta) & 0xffff;
          if (glyph !== 0) points.add(c);
        }
      }
    } else if (format === 12) {
      for (let g = 0, n = buf.readUInt32BE(sub + 12); g < n; g++) {
        const at = sub + 16 + 12 * g;
        const start = buf.readUInt32BE(at), end = buf.readUInt32BE(at + 4), firstGlyph = buf.readUInt32BE(at + 8);
        for (let c = start; c <= end; c++) if (firstGlyph + (c - start) !== 0) points.add(c);
      }
    }
  }
  return points;
}

module.exports = { fontCodePoints };
