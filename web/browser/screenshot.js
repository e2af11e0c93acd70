// Takes the README's screenshot of the built page in headless Chromium: a
// chosen folder with the shipped sample converted beside a skipped Word file.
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
    const page = await h.newPage(browser);
    await page.setViewport({ width: Number(width), height: 720 });
    await page.goto(`file://${h.site}/index.html`);
    const folder = path.join(work, 'letters');
    fs.mkdirSync(path.join(folder, '1991'), { recursive: true });
    fs.copyFileSync(path.join(h.root, 'samples', 'memo.doc'), path.join(folder, '1991', 'memo.doc'));
    const word = path.join(folder, 'minutes.doc');
    fs.writeFileSync(word, Buffer.concat([Buffer.from([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]), Buffer.alloc(1024)]));
    await (await page.$('#folder-input')).uploadFile(folder);
    await h.waitForOutcomes(page, 2);
    // The preview runs no script: it is looked at from outside until it shows the page.
    const frame = await (await page.$('#preview')).contentFrame();
    for (let i = 0; i < 100 && !(await frame.evaluate(() => document.body?.innerText.includes('end'))); i++) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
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
