// Browser tests of the web page: the built page in the system's Chromium,
// opened from disk and from a static server, given documents through its
// file input. Every page it makes must be the native program's page for the
// same document, byte for byte.
//
//   FCDOC2HTML=build/fcdoc2html node --test web/browser/page.test.js
// FCDOC_WEB_SITE names the built page's folder (default build-web/site);
// FCDOC_WEB_RATE_MIB the size of the documents the rates are measured on.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');
const { execFileSync } = require('node:child_process');
const { unzipSync } = require('fflate');
const h = require('./harness');

const RANDOM_DOCUMENTS = 300;
const RATE_MIB = Number(process.env.FCDOC_WEB_RATE_MIB || 128);
const MiB = 1024 * 1024;

// Names that test the page name and the title: markup and non-ASCII
// characters, no extension, several dots, a backslash (a directory
// separator on the command line too).
const SPECIAL_NAMES = ['M\u00fcller & S\u00f6hne.doc', '<i>R&amp;D "x".doc', 'noextension', 'x.y.z', 'dir.old\\letter.doc'];

let browser;
let server;
let work;

before(async () => {
  h.checkPrerequisites();
  work = h.tempFolder('test');
  browser = await h.launchBrowser(path.join(work, 'profile'));
  server = await h.startServer();
});

after(async () => {
  await browser?.close();
  server?.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

// A new tab on the page, which records every request it makes and every
// dialog that opens.
async function openPage(origin) {
  const page = await browser.newPage();
  const requests = [];
  const dialogs = [];
  page.on('request', (request) => requests.push(request.url()));
  page.on('dialog', async (dialog) => {
    dialogs.push(dialog.message());
    await dialog.dismiss();
  });
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  const url = origin === 'file'
    ? `file://${h.site}/index.html`
    : `http://127.0.0.1:${server.address().port}/index.html`;
  await page.goto(url);
  return { page, requests, dialogs, errors, base: new URL('.', url).href };
}

// Requests that are not the page's own files, nor the Blob URLs it makes
// itself (the worker's script, pages, the preview, the zip).
function foreignRequests({ requests, base }) {
  const ownBlob = base.startsWith('file:') ? 'blob:null/' : `blob:${new URL(base).origin}/`;
  return requests.filter((url) => !url.startsWith(base) && !url.startsWith(ownBlob));
}

async function upload(page, files) {
  const input = await page.$('#file-input');
  await input.uploadFile(...files);
}

// The documents of the main comparison: the shipped sample, random ones,
// specially named ones, a Word file and an empty file.
function makeDocumentSet(folder) {
  fs.mkdirSync(folder, { recursive: true });
  const r = h.randomSource(20240601);
  const files = [path.join(folder, 'memo.doc')];
  fs.copyFileSync(path.join(h.root, 'samples', 'memo.doc'), files[0]);
  for (let i = 0; i < RANDOM_DOCUMENTS; i++) {
    const file = path.join(folder, `random-${String(i).padStart(3, '0')}.doc`);
    fs.writeFileSync(file, h.randomDocument(r, h.randomSize(r, i)));
    files.push(file);
  }
  for (const name of SPECIAL_NAMES) {
    const file = path.join(folder, name);
    fs.writeFileSync(file, h.randomDocument(r, 600 + r.below(2000)));
    files.push(file);
  }
  // A second document named memo.doc, from another folder.
  fs.mkdirSync(path.join(folder, 'other'));
  const secondMemo = path.join(folder, 'other', 'memo.doc');
  fs.writeFileSync(secondMemo, h.randomDocument(r, 3000));
  files.push(secondMemo);
  // Files of other programs, which the command line refuses.
  const foreign = {
    'report.doc': Buffer.from([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]),
    'scan.doc': Buffer.from('%PDF-1.4\n'),
    'letter.rtf': Buffer.from('{\\rtf1\\ansi '),
  };
  for (const [name, start] of Object.entries(foreign)) {
    const file = path.join(folder, name);
    fs.writeFileSync(file, Buffer.concat([start, Buffer.alloc(4096, 0x20)]));
    files.push(file);
  }
  const empty = path.join(folder, 'empty.doc');
  fs.writeFileSync(empty, '');
  files.push(empty);
  return files;
}

// The kind the command line names when it refuses a document.
function refusedKind(output) {
  const match = /Error: not a pfs First Choice document \((.*)\): /.exec(output);
  return match ? match[1] : null;
}

for (const origin of ['file', 'http']) {
  describe(`the page opened from ${origin === 'file' ? 'disk (file://)' : 'a static server'}`, () => {
    let tab;
    let downloads;

    before(async () => {
      tab = await openPage(origin);
      downloads = await h.collectDownloads(tab.page, fs.mkdtempSync(path.join(work, 'downloads-')));
    });

    after(async () => {
      await tab.page.close();
    });

    test('converts every document as the command line does, byte for byte', async () => {
      const files = makeDocumentSet(path.join(work, `documents-${origin}`));
      const native = h.nativeResults(files, path.join(work, `native-${origin}`));
      await upload(tab.page, files);
      await h.waitForOutcomes(tab.page, files.length);
      const rows = await h.readRows(tab.page);
      assert.deepEqual(rows.map((row) => row.name), files.map((file) => path.basename(file)));

      rows.forEach((row, i) => {
        const expected = native[i];
        if (expected.page) {
          assert.equal(row.outcome, 'converted', `${row.name}: ${row.outcomeText}`);
          assert.equal(row.pageName, path.basename(expected.pageFile.replaceAll('\\', '/')), row.name);
          assert.equal(row.saveName, row.pageName, row.name);
        } else {
          const kind = refusedKind(expected.output);
          assert.ok(kind, `the command line failed on ${row.name} without refusing it: ${expected.output}`);
          assert.equal(row.outcome, 'foreign', row.name);
          assert.equal(row.outcomeText, `not a First Choice document (${kind})`);
        }
      });
      const word = rows.find((row) => row.name === 'report.doc');
      assert.equal(word.outcomeText, 'not a First Choice document (Microsoft Word 97-2003 or other OLE2 file)');
      assert.equal(rows.find((row) => row.name === 'empty.doc').outcome, 'converted');

      // Every converted page, through "Save all"; the second memo.html
      // is numbered so that it does not replace the first.
      await tab.page.click('#save-all');
      const zip = await downloads.next();
      assert.equal(zip.state, 'completed');
      assert.equal(zip.name, 'pages.zip');
      const entries = unzipSync(fs.readFileSync(zip.file));
      const secondMemo = files.findIndex((file) => file.endsWith(path.join('other', 'memo.doc')));
      const zipName = (row, i) => (i === secondMemo ? 'memo (2).html' : row.pageName);
      const expected = rows.map((row, i) => (row.outcome === 'converted' ? zipName(row, i) : null)).filter(Boolean);
      assert.deepEqual(Object.keys(entries).sort(), expected.sort());
      rows.forEach((row, i) => {
        if (row.outcome !== 'converted') return;
        assert.ok(Buffer.from(entries[zipName(row, i)]).equals(native[i].page), `the page of ${row.name} differs`);
      });

      // One page through its own Save link.
      const memo = (await tab.page.$$('li.doc'))[0];
      await (await memo.$('a.save')).click();
      const saved = await downloads.next();
      assert.equal(saved.name, 'memo.html');
      assert.ok(fs.readFileSync(saved.file).equals(native[0].page));
      assert.ok(fs.readFileSync(saved.file).equals(fs.readFileSync(path.join(h.root, 'samples', 'expected', 'memo.html'))));
    });

    test('requests nothing beyond its own files', () => {
      assert.deepEqual(foreignRequests(tab), []);
      assert.deepEqual(tab.errors, []);
    });
  });
}

describe('a document holding markup', () => {
  test('shows <script> text in the preview and runs nothing', async () => {
    const tab = await openPage('file');
    const file = path.join(work, 'script.doc');
    fs.writeFileSync(file, Buffer.concat([h.header(), Buffer.from('before <script>alert(1)</script> after\r<img src=x onerror=alert(2)>')]));
    await upload(tab.page, [file]);
    await h.waitForOutcomes(tab.page, 1);
    await tab.page.click('li.doc button.show');
    const frame = await (await tab.page.waitForSelector('#preview:not([hidden])')).contentFrame();
    await frame.waitForFunction(() => document.body && document.body.innerText.includes('after'));
    const text = await frame.evaluate(() => document.body.innerText);
    assert.match(text, /before <script>alert\(1\)<\/script> after/);
    assert.match(text, /<img src=x onerror=alert\(2\)>/);
    assert.equal(await tab.page.$eval('#preview', (iframe) => iframe.getAttribute('sandbox')), '');
    assert.deepEqual(tab.dialogs, []);
    assert.deepEqual(foreignRequests(tab), []);
    await tab.page.close();
  });
});

// Drags `files` onto the point (x, y) of the page and drops them there.
async function dropFiles(page, files, x, y) {
  const session = await page.createCDPSession();
  const data = { items: [], files, dragOperationsMask: 1 };
  for (const type of ['dragEnter', 'dragOver', 'drop']) {
    await session.send('Input.dispatchDragEvent', { type, x, y, data });
  }
  await session.detach();
}

describe('the drop zone', () => {
  test('takes the documents dropped on it', async () => {
    const tab = await openPage('file');
    const folder = fs.mkdtempSync(path.join(work, 'drop-'));
    const memo = path.join(folder, 'memo.doc');
    fs.copyFileSync(path.join(h.root, 'samples', 'memo.doc'), memo);
    const word = path.join(folder, 'letter.doc');
    fs.writeFileSync(word, Buffer.concat([Buffer.from([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]), Buffer.alloc(600)]));

    const zone = await (await tab.page.$('#drop-zone')).boundingBox();
    await dropFiles(tab.page, [memo, word], zone.x + zone.width / 2, zone.y + zone.height / 2);
    await h.waitForOutcomes(tab.page, 2);
    const rows = await h.readRows(tab.page);
    assert.deepEqual(rows.map((row) => [row.name, row.outcome]), [['memo.doc', 'converted'], ['letter.doc', 'foreign']]);
    await tab.page.close();
  });
});

describe('keyboard and screen readers', () => {
  test('every control has a name, and the keyboard reaches and works them', async () => {
    const tab = await openPage('file');
    const folder = fs.mkdtempSync(path.join(work, 'keyboard-'));
    const files = ['memo.doc', 'notes.doc'].map((name) => path.join(folder, name));
    fs.copyFileSync(path.join(h.root, 'samples', 'memo.doc'), files[0]);
    fs.writeFileSync(files[1], Buffer.concat([h.header(), Buffer.from('notes')]));
    await upload(tab.page, files);
    await h.waitForOutcomes(tab.page, files.length);

    const unnamed = [];
    const controls = [];
    const visit = (node) => {
      if (['button', 'link', 'progressbar', 'Iframe'].includes(node.role)) {
        controls.push(`${node.role}: ${node.name}`);
        if (!node.name?.trim()) unnamed.push(node.role);
      }
      (node.children || []).forEach(visit);
    };
    visit(await tab.page.accessibility.snapshot());
    assert.deepEqual(unnamed, [], controls.join('\n'));
    assert.ok(controls.includes('button: Choose documents…'), controls.join('\n'));
    assert.ok(controls.includes('button: Preview notes.html'), controls.join('\n'));
    assert.ok(controls.includes('link: Save notes.html'), controls.join('\n'));

    // Tab from the start of the page to the second row's Preview button.
    const focused = () => tab.page.evaluate(() => document.activeElement.getAttribute('aria-label') || document.activeElement.id);
    const seen = [];
    for (let i = 0; i < 12 && seen.at(-1) !== 'Preview notes.html'; i++) {
      await tab.page.keyboard.press('Tab');
      seen.push(await focused());
    }
    assert.equal(seen[0], 'file-input');
    assert.equal(seen.at(-1), 'Preview notes.html', seen.join(', '));
    await tab.page.keyboard.press('Enter');
    const pressed = await tab.page.$$eval('button.show', (buttons) => buttons.map((b) => b.getAttribute('aria-pressed')));
    assert.deepEqual(pressed, ['false', 'true']);
    const frame = await (await tab.page.$('#preview')).contentFrame();
    await frame.waitForFunction(() => document.body && document.body.innerText.includes('notes'));
    await tab.page.close();
  });
});

describe('the Content-Security-Policy', () => {
  test('stops the page itself from making a connection', async () => {
    const tab = await openPage('http');
    const own = `http://127.0.0.1:${server.address().port}/index.html`;
    const outcome = await tab.page.evaluate(async (url) => {
      try {
        await fetch(url);
        return 'fetched';
      } catch (error) {
        return 'refused';
      }
    }, own);
    assert.equal(outcome, 'refused');
    await tab.page.close();
  });
});

// Follows the progress bar of the row `index`: every value it shows before
// the row's outcome is set, and the outcome.
function watchProgress(page, index) {
  return page.evaluate((i) => new Promise((resolve) => {
    const seen = [];
    const observe = () => {
      const row = document.querySelectorAll('li.doc')[i];
      if (!row) return setTimeout(observe, 10);
      const bar = row.querySelector('progress');
      const observer = new MutationObserver(() => {
        if (!bar.hidden && bar.value > 0 && !['converted', 'foreign', 'unreadable'].includes(row.dataset.outcome)) {
          if (seen.at(-1) !== bar.value) seen.push(bar.value);
        }
        if (['converted', 'foreign', 'unreadable'].includes(row.dataset.outcome)) {
          observer.disconnect();
          resolve({ seen, max: bar.max, outcome: row.dataset.outcome });
        }
      });
      observer.observe(row, { attributes: true, subtree: true, childList: true, characterData: true });
    };
    observe();
  }), index);
}

describe('large documents', () => {
  test('a 64 MiB document shows progress before it completes; a document changed after it was chosen could not be read', async () => {
    const tab = await openPage('file');
    const downloads = await h.collectDownloads(tab.page, fs.mkdtempSync(path.join(work, 'downloads-')));
    const big = path.join(work, 'big.doc');
    h.writeTextDocument(big, 64, false, 64);
    const changed = path.join(work, 'changed.doc');
    fs.writeFileSync(changed, Buffer.concat([h.header(), Buffer.from('first version')]));
    const watching = watchProgress(tab.page, 0);
    await upload(tab.page, [big, changed]);
    // The browser took a snapshot of the file when it was chosen; the
    // worker reads it only after the large one.
    fs.writeFileSync(changed, Buffer.concat([h.header(), Buffer.from('second, longer version')]));
    const progress = await watching;
    await h.waitForOutcomes(tab.page, 2);
    assert.equal(progress.outcome, 'converted');
    assert.ok(progress.seen.length >= 2, `progress values shown: ${progress.seen}`);
    assert.ok(progress.seen.every((value, i) => value > 0 && value < progress.max && (i === 0 || value > progress.seen[i - 1])));
    const rows = await h.readRows(tab.page);
    assert.equal(rows[1].outcome, 'unreadable');
    assert.equal(rows[1].outcomeText, 'could not be read');

    await (await tab.page.$('li.doc a.save')).click();
    const saved = await downloads.next();
    const [native] = h.nativeResults([big], path.join(work, 'native-big'));
    assert.equal(h.sha256OfFile(saved.file), h.sha256(native.page));
    assert.deepEqual(foreignRequests(tab), []);
    await tab.page.close();
  });

  test(`conversion rate of ${RATE_MIB} MiB documents in the browser and natively`, async (t) => {
    const tab = await openPage('file');
    const downloads = await h.collectDownloads(tab.page, fs.mkdtempSync(path.join(work, 'downloads-')));
    const lines = [];
    for (const [index, kind] of ['plain', 'formatted'].entries()) {
      const file = path.join(work, `${kind}.doc`);
      h.writeTextDocument(file, RATE_MIB, kind === 'formatted', 437 + index);
      const watching = watchProgress(tab.page, index);
      await upload(tab.page, [file]);
      const progress = await watching;
      assert.equal(progress.outcome, 'converted');
      assert.ok(progress.seen.length >= 2, `progress values shown: ${progress.seen}`);
      const { ms } = (await h.readRows(tab.page))[index];

      // The native program on the same file, best of three runs.
      const folder = fs.mkdtempSync(path.join(work, 'native-rate-'));
      const copy = path.join(folder, `${kind}.doc`);
      fs.copyFileSync(file, copy);
      let nativeMs = Infinity;
      for (let run = 0; run < 3; run++) {
        const start = process.hrtime.bigint();
        execFileSync(h.nativeProgram, [copy], { stdio: 'ignore' });
        nativeMs = Math.min(nativeMs, Number(process.hrtime.bigint() - start) / 1e6);
      }
      await (await tab.page.$$('li.doc a.save'))[index].click();
      const saved = await downloads.next();
      assert.equal(h.sha256OfFile(saved.file), h.sha256OfFile(path.join(folder, `${kind}.html`)));
      fs.rmSync(saved.file);
      fs.rmSync(folder, { recursive: true });
      fs.rmSync(file);

      const size = RATE_MIB * MiB + 512;
      const rate = (milliseconds) => (size / MiB / (milliseconds / 1000)).toFixed(0);
      lines.push(`${kind}: browser ${rate(ms)} MiB/s (${ms.toFixed(0)} ms), native ${rate(nativeMs)} MiB/s (${nativeMs.toFixed(0)} ms)`);
    }
    for (const line of lines) {
      t.diagnostic(line);
      console.log(`conversion rate, ${line}`);
    }
    await tab.page.close();
  });
});
