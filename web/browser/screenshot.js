// Takes the README's screenshot of the built page in headless Chromium:
// the shipped sample converted beside a refused Word file.
//
//   node web/browser/screenshot.js OUT.png [WIDTH]
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');

async function main() {
  const [out, width = '880'] = process.argv.slice(2);
  const work = h.tempFolder('screenshot');
  const browser = await h.launchBrowser(path.join(work, 'profile'));
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: Number(width), height: 720 });
    await page.goto(`file://${h.site}/index.html`);
    const word = path.join(work, 'minutes.doc');
    fs.writeFileSync(word, Buffer.concat([Buffer.from([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]), Buffer.alloc(1024)]));
    await (await page.$('#file-input')).uploadFile(path.join(h.root, 'samples', 'memo.doc'), word);
    await h.waitForOutcomes(page, 2);
    const frame = await (await page.$('#preview')).contentFrame();
    await frame.waitForFunction(() => document.body && document.body.innerText.includes('end'));
    await page.screenshot({ path: out, fullPage: true });
  } finally {
    await browser.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
