// The CRC-32 that zip and PNG files carry (the reflected polynomial
// 0xEDB88320), written once for the page's zip (zip.js) and the build's
// icons (make-icons.js, which requires this file under node).
//
//   Crc32.of(bytes)  the CRC-32 of `bytes` (any iterable of byte values)
'use strict';

const Crc32 = (() => {
  const table = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });

  function of(bytes) {
    let crc = 0xffffffff;
    for (const byte of bytes) crc = table[(crc ^ byte) & 0xff] ^ (crc >>> 8);
    return (crc ^ 0xffffffff) >>> 0;
  }

  return Object.freeze({ of });
})();

if (typeof module === 'object') module.exports = Crc32;
