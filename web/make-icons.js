// Draws the page's icons, a white sheet with lines of text on the page's
// blue, and writes them as PNG files into FOLDER: icon-192.png and
// icon-512.png on a rounded square, icon-maskable-512.png on a full square
// with the sheet inside the middle 80% that every mask keeps.
//
//   node make-icons.js FOLDER
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const Crc32 = require('./crc32.js');

const BLUE = [0x1f, 0x5f, 0xbf];
const WHITE = [0xff, 0xff, 0xff];
const SAMPLES = 4;  // per pixel and axis, for smooth edges

// What covers the point (x, y) of the unit square, or null: the rounded
// square (or full square) behind, the sheet with a folded corner, its lines.
function colourAt(x, y, maskable) {
  const inset = maskable ? 0.2 : 0.06;
  const sheet = { left: 0.5 - (0.5 - inset) * 0.62, right: 0.5 + (0.5 - inset) * 0.62, top: inset + 0.06, bottom: 1 - inset - 0.06 };
  if (!maskable && !insideRounded(x, y, 0.04, 0.96, 0.2)) return null;
  const fold = (sheet.right - sheet.left) * 0.28;
  const inSheet = x >= sheet.left && x <= sheet.right && y >= sheet.top && y <= sheet.bottom
    && (x - (sheet.right - fold)) - (y - sheet.top) <= 0;
  if (!inSheet) return BLUE;
  const width = sheet.right - sheet.left;
  const lineHeight = (sheet.bottom - sheet.top) / 9;
  const row = Math.floor((y - sheet.top) / lineHeight);
  const inLine = row >= 2 && row <= 7 && (y - sheet.top) % lineHeight < lineHeight * 0.45;
  const lineEnd = sheet.left + width * (row % 3 === 1 ? 0.62 : 0.82);
  if (inLine && x >= sheet.left + width * 0.16 && x <= lineEnd) return BLUE;
  return WHITE;
}

function insideRounded(x, y, low, high, radius) {
  const cx = Math.min(Math.max(x, low + radius), high - radius);
  const cy = Math.min(Math.max(y, low + radius), high - radius);
  return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2;
}

// RGBA pixels of a size x size icon, each the mean of its samples.
function draw(size, maskable) {
  const pixels = Buffer.alloc(size * size * 4);
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      const sum = [0, 0, 0, 0];
      for (let sy = 0; sy < SAMPLES; sy++) {
        for (let sx = 0; sx < SAMPLES; sx++) {
          const colour = colourAt((px + (sx + 0.5) / SAMPLES) / size, (py + (sy + 0.5) / SAMPLES) / size, maskable);
          if (!colour) continue;
          for (let c = 0; c < 3; c++) sum[c] += colour[c];
          sum[3] += 255;
        }
      }
      const covered = sum[3] / 255;
      const at = (py * size + px) * 4;
      for (let c = 0; c < 3; c++) pixels[at + c] = covered ? Math.round(sum[c] / covered) : 0;
      pixels[at + 3] = Math.round(sum[3] / (SAMPLES * SAMPLES));
    }
  }
  return pixels;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(Crc32.of(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// A PNG of 8-bit RGBA pixels, each row without a filter.
function png(size, pixels) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const rows = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) pixels.copy(rows, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(rows, { level: 9 })), chunk('IEND', Buffer.alloc(0)),
  ]);
}

const [folder] = process.argv.slice(2);
for (const [name, size, maskable] of [['icon-192.png', 192, false], ['icon-512.png', 512, false], ['icon-maskable-512.png', 512, true]]) {
  fs.writeFileSync(path.join(folder, name), png(size, draw(size, maskable)));
}
