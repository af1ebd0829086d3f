'use strict';
// Draws the bundle icons: a thick light-blue pulse line on a transparent
// background, written as PNG files plus the .ico and .icns containers that
// wrap those PNGs. Run with node from this folder; the outputs are committed.
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const COLOUR = [0x38, 0xbd, 0xf8];
// Flat, up to a peak, down below the line, up to a second peak, flat again.
const PULSE = [[0.06, 0.55], [0.3, 0.55], [0.4, 0.18], [0.52, 0.82], [0.62, 0.34], [0.7, 0.55], [0.94, 0.55]];

function distanceToSegment(px, py, [ax, ay], [bx, by]) {
  const dx = bx - ax, dy = by - ay;
  const t = Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)));
  return Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
}

function draw(size) {
  const half = Math.max(1.6, size * 0.05) / size;
  const rgba = Buffer.alloc(size * size * 4);
  const n = 4;
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      let hits = 0;
      for (let sy = 0; sy < n; sy++) {
        for (let sx = 0; sx < n; sx++) {
          const px = (x + (sx + 0.5) / n) / size, py = (y + (sy + 0.5) / n) / size;
          for (let i = 0; i + 1 < PULSE.length; i++) {
            if (distanceToSegment(px, py, PULSE[i], PULSE[i + 1]) <= half) { hits++; break; }
          }
        }
      }
      const o = (y * size + x) * 4;
      rgba[o] = COLOUR[0]; rgba[o + 1] = COLOUR[1]; rgba[o + 2] = COLOUR[2];
      rgba[o + 3] = Math.round(255 * hits / (n * n));
    }
  }
  return rgba;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

function png(size) {
  const rgba = draw(size);
  const raw = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) rgba.copy(raw, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8; header[9] = 6; header[10] = 0; header[11] = 0; header[12] = 0;
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0))]);
}

function ico(images) {
  const head = Buffer.alloc(6);
  head.writeUInt16LE(0, 0); head.writeUInt16LE(1, 2); head.writeUInt16LE(images.length, 4);
  let offset = 6 + 16 * images.length;
  const entries = images.map(([size, data]) => {
    const e = Buffer.alloc(16);
    e[0] = size >= 256 ? 0 : size; e[1] = size >= 256 ? 0 : size;
    e.writeUInt16LE(1, 4); e.writeUInt16LE(32, 6);
    e.writeUInt32LE(data.length, 8); e.writeUInt32LE(offset, 12);
    offset += data.length;
    return e;
  });
  return Buffer.concat([head, ...entries, ...images.map(([, d]) => d)]);
}

function icns(images) {
  const parts = images.map(([type, data]) => {
    const h = Buffer.alloc(8);
    h.write(type, 0, 'ascii');
    h.writeUInt32BE(data.length + 8, 4);
    return Buffer.concat([h, data]);
  });
  const total = 8 + parts.reduce((a, p) => a + p.length, 0);
  const h = Buffer.alloc(8);
  h.write('icns', 0, 'ascii');
  h.writeUInt32BE(total, 4);
  return Buffer.concat([h, ...parts]);
}

const out = __dirname;
const sizes = Object.fromEntries([16, 24, 32, 48, 64, 128, 256].map((s) => [s, png(s)]));
fs.writeFileSync(path.join(out, '32x32.png'), sizes[32]);
fs.writeFileSync(path.join(out, '128x128.png'), sizes[128]);
fs.writeFileSync(path.join(out, '128x128@2x.png'), sizes[256]);
fs.writeFileSync(path.join(out, 'icon.ico'), ico([16, 24, 32, 48, 64, 256].map((s) => [s, sizes[s]])));
fs.writeFileSync(path.join(out, 'icon.icns'), icns([['ic07', sizes[128]], ['ic08', sizes[256]]]));
