// Browser tests of the web page: the built page in the system's Chromium or
// Firefox, opened from disk and from a static server, given documents
// through its file inputs and by drops. Every page it makes must be the
// native program's page for the same document, byte for byte. The figures
// it prints (rates, the longest frame gap, memory) are measured, not judged.
//
//   FCDOC2HTML=build/fcdoc2html node --test web/browser/page.test.js
//   FCDOC_BROWSER=firefox FCDOC2HTML=build/fcdoc2html node --test web/browser/page.test.js
// FCDOC_WEB_SITE names the built page's folder (default build-web/site);
// FCDOC_WEB_RATE_MIB the size of the documents the rates are measured on.
// In Firefox, the tests that need what only Chromium has (its DevTools
// protocol for drops, downloads' names, installing and going offline, or
// a page writing into a folder) are skipped, each saying so.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');
const { execFileSync, spawnSync } = require('node:child_process');
const { isDeepStrictEqual } = require('node:util');
const { unzipSync } = require('fflate');
const { AxePuppeteer } = require('@axe-core/puppeteer');
const h = require('./harness');

const { FIREFOX, sleep } = h;
// The options of a test that needs what only Chromium has.
const chromiumOnly = (what) => ({ skip: FIREFOX ? `Chromium only: ${what}` : false });
const DROPS = 'drops a folder through the DevTools protocol';
// The folder "Save all into a folder" is given: one of the origin-private
// file system, a real folder as the picker would give one.
const PICK_PRIVATE_FOLDER = (page) => page.evaluateOnNewDocument(() => {
  window.showDirectoryPicker = async () => (await navigator.storage.getDirectory()).getDirectoryHandle('pages', { create: true });
});
const FOLDERS = 'writes into a folder (showDirectoryPicker), which Firefox has not';
// Keeps on the page, as window[field], the last value of `field` that the
// conversion worker's messages to the page carried.
const KEEP_FROM_WORKER = (field) => (page) => page.evaluateOnNewDocument((field) => {
  const PageWorker = window.Worker;
  window.Worker = function Worker(url, options) {
    const worker = new PageWorker(url, options);
    worker.addEventListener('message', (event) => {
      if (event.data[field]) window[field] = event.data[field];
    });
    return worker;
  };
}, field);
// Every wait of a test has a limit, only to end a hang (see harness.js, and
// FCDOC_TEST_TIME_SCALE there); this one is for anything without its own.
const WAIT_MS = h.WAIT_LIMIT_MS;

const RANDOM_DOCUMENTS = 300;
const MANY_DOCUMENTS = 500;
const RATE_MIB = Number(process.env.FCDOC_WEB_RATE_MIB || 128);
const MiB = 1024 * 1024;
// The body of a document is converted in pieces of this size when it is larger.
const PIECE_BODY = 16 * MiB;
const WINDOW = 4096;

// Names that test the page name and the title: markup and non-ASCII
// characters, no extension, several dots, a backslash (a directory
// separator on the command line too).
const SPECIAL_NAMES = ['M\u00fcller & S\u00f6hne.doc', '<i>R&amp;D "x".doc', 'noextension', 'x.y.z', 'dir.old\\letter.doc'];
const WORD_START = Buffer.from([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]);
const WORD_KIND = 'Microsoft Word 97-2003 or other OLE2 file';

let browser;
let server;
let work;
let bigDocument;  // a plain document large enough to be cancelled part-way

before(async () => {
  h.checkPrerequisites();
  work = h.tempFolder('test');
  browser = await h.launchBrowser(path.join(work, 'profile'));
  server = await h.startServer();
  bigDocument = path.join(work, 'big.doc');
  h.writeTextDocument(bigDocument, 256, false, 256);
});

after(async () => {
  await browser?.close();
  server?.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

function pageUrl(origin, on = server) {
  return origin === 'file' ? `file://${h.site}/index.html` : `http://127.0.0.1:${on.address().port}/index.html`;
}

// A new tab on the page, which records every request it makes and every
// dialog that opens: a question (confirm) is answered by `tab.confirm`,
// any other dialog dismissed. `prepare(page)` runs before the page loads.
async function openPage(origin, { prepare, on } = {}) {
  const page = await h.newPage(browser);
  const url = pageUrl(origin, on);
  const tab = { page, requests: [], dialogs: [], errors: [], base: new URL('.', url).href, confirm: true };
  page.on('request', (request) => tab.requests.push(request.url()));
  page.on('dialog', async (dialog) => {
    tab.dialogs.push({ type: dialog.type(), message: dialog.message() });
    if (dialog.type() === 'confirm' && tab.confirm) await dialog.accept();
    else await dialog.dismiss();
  });
  page.on('pageerror', (error) => tab.errors.push(String(error)));
  if (prepare) await prepare(page);
  await page.goto(url);
  return tab;
}

// Prepares a page whose coordinating worker's script starts with `code`,
// and each helper's with `helpers`, and which keeps in window.workerReports
// what the coordinating worker reports. The page starts both from one
// script; each tells its role by the name the page gives it. With
// `noHelpers`, the page is given no worker but the coordinating one, as by
// a browser that gives a page one worker alone.
function preparedWorkers(code, { helpers = '', noHelpers = false } = {}) {
  const prefix = `if (self.name === 'helper') {\n${helpers}\n} else {\n${code}\n}\n`;
  return (page) => page.evaluateOnNewDocument((prefix, noHelpers) => {
    const PageBlob = Blob;
    window.Blob = function Blob(parts, options) {
      if (options?.type === 'text/javascript') return new PageBlob([prefix, ...parts], options);
      return new PageBlob(parts, options);
    };
    window.Blob.prototype = PageBlob.prototype;
    window.workerReports = [];
    const PageWorker = Worker;
    window.Worker = function Worker(url, options) {
      if (options?.name === 'helper' && noHelpers) throw new DOMException('no more workers here', 'SecurityError');
      const worker = new PageWorker(url, options);
      worker.addEventListener('message', (event) => {
        for (const { id, type, pageName } of event.data.reports ?? []) window.workerReports.push({ id, type, pageName });
      });
      return worker;
    };
  }, prefix, noHelpers);
}

// One helper worker, as on a machine of two processors: a document waits
// until the document in front of it is done with.
const ONE_HELPER = preparedWorkers("Object.defineProperty(navigator, 'hardwareConcurrency', { value: 2 });\n");

// Code for the coordinating worker that calls `watch(port)` with its port to
// each helper, as the page hands it over, before the coordinator sees it.
const onHelperPorts = (watch) => `self.addEventListener('message', (event) => {
  if (event.data.type === 'helper-port') (${watch})(event.data.port);
});\n`;

// Wraps the converter's functions as the compiled code sets them on its
// Module: `calls[name](real, ...args)` runs in place of each named one.
const wrapConverter = (calls) => `(() => {
  const calls = ${calls};
  for (const name of Object.keys(calls)) {
    Object.defineProperty(Object.prototype, name, {
      configurable: true,
      set(first) {
        let real = first;
        Object.defineProperty(this, name, { get: () => (...args) => calls[name](real, ...args), set: (f) => { real = f; } });
      },
    });
  }
})();\n`;

// The name of the document a conversion is of, kept as it is opened.
const NAMES = `const names = new Map(); const nameOf = (pointer, length) => new TextDecoder().decode(self.HEAPU8.subarray(pointer, pointer + length));`;

// What the coordinating worker reported of the document whose page is
// `pageName`, but its progress.
function reportsOf(page, pageName) {
  return page.evaluate((name) => {
    const { id } = window.workerReports.find((report) => report.type === 'named' && report.pageName === name);
    return window.workerReports.filter((report) => report.id === id && report.type !== 'progress').map((report) => report.type);
  }, pageName);
}

// Requests that are not the page's own files, nor the Blob URLs it makes
// itself (the workers' script, pages, the preview, the zip).
function foreignRequests({ requests, base }) {
  const ownBlob = base.startsWith('file:') ? 'blob:null/' : `blob:${new URL(base).origin}/`;
  return requests.filter((url) => !url.startsWith(base) && !url.startsWith(ownBlob));
}

async function upload(page, files, input = '#file-input') {
  await (await page.$(input)).uploadFile(...files);
}

// Drags `paths` (files and folders) onto the middle of the drop zone and
// drops them there.
async function drop(page, paths) {
  const zone = await (await page.$('#drop-zone')).boundingBox();
  const session = await page.createCDPSession();
  const data = { items: [], files: paths, dragOperationsMask: 1 };
  for (const type of ['dragEnter', 'dragOver', 'drop']) {
    await session.send('Input.dispatchDragEvent', { type, x: zone.x + zone.width / 2, y: zone.y + zone.height / 2, data });
  }
  await session.detach();
}

// Clicks `selector` from inside the page once row `index` shows progress
// while it converts, so that the click lands while the document is in work.
// Call it before the document is given to the page, and await it after.
function clickOnProgress(page, index, selector) {
  return h.withinLimit(page.evaluate((i, target) => new Promise((resolve) => {
    const observer = new MutationObserver(() => {
      const row = document.querySelectorAll('li.doc')[i];
      if (!row || row.dataset.outcome !== 'converting' || !(row.querySelector('progress').value > 0)) return;
      observer.disconnect();
      document.querySelector(target).click();
      resolve();
    });
    observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  }), index, selector), WAIT_MS, `waiting for row ${index} to show progress`);
}

// Keeps the page from getting the next change of a file input, as though it
// were slow to, until releaseChange(): the input has the Files meanwhile.
function holdNextChange(page) {
  return page.evaluate(() => {
    window.addEventListener('change', (event) => event.stopImmediatePropagation(), { capture: true, once: true });
  });
}

function releaseChange(page, input = '#file-input') {
  return page.$eval(input, (node) => node.dispatchEvent(new Event('change')));
}

// The kind the command line names when it refuses a document.
function refusedKind(output) {
  const match = /Error: not a pfs First Choice document \((.*)\): /.exec(output);
  return match ? match[1] : null;
}

// Checks each row against what the command line did with its document.
function assertRowsMatch(rows, native) {
  rows.forEach((row, i) => {
    const expected = native[i];
    if (expected.page) {
      assert.equal(row.outcome, 'converted', `${row.name}: ${row.outcomeText} ${row.detail}`);
      assert.equal(row.pageName, path.basename(expected.pageFile.replaceAll('\\', '/')), row.name);
      assert.equal(row.saveName, row.pageName, row.name);
    } else {
      const kind = refusedKind(expected.output);
      assert.ok(kind, `the command line failed on ${row.name} without refusing it: ${expected.output}`);
      assert.equal(row.outcome, 'foreign', row.name);
      assert.equal(row.outcomeText, `not a First Choice document (${kind})`);
    }
  });
}

// Names in the zip for the rows: the path's folders and the page's name,
// a second page of the same path (in any case) numbered, as the page
// numbers them.
function zipNames(rows) {
  const taken = new Set();
  return rows.map((row) => {
    if (row.outcome !== 'converted') return null;
    const folder = row.name.includes('/') ? row.name.slice(0, row.name.lastIndexOf('/') + 1) : '';
    let name = folder + row.pageName;
    for (let n = 2; taken.has(name.toLowerCase()); n++) name = `${folder}${row.pageName.replace(/(\.[^.]*)?$/, ` (${n})$1`)}`;
    taken.add(name.toLowerCase());
    return name;
  });
}

// The zip "Save all" makes, unpacked; `times`, when given, gets each
// entry's time.
async function saveAllAsZip(page, downloads, times = null) {
  await page.click('#save-all');
  const zip = await downloads.next();
  assert.equal(zip.state, 'completed');
  assert.equal(zip.name, 'pages.zip');
  const data = fs.readFileSync(zip.file);
  if (times) Object.assign(times, zipTimes(data));
  return unzipSync(data);
}

// Gives `files` (first.doc, crash.doc, second.doc, third.doc, where crash.doc
// crashes its converter) to the page in `tab`, and checks that crash.doc alone
// failed and that the others' pages in the zip are the native program's
// (`native`).
async function expectOnlyTheCrashFailed(tab, files, native) {
  await upload(tab.page, files);
  await h.waitForOutcomes(tab.page, files.length);
  const rows = await h.readRows(tab.page);
  assert.deepEqual(rows.map((row) => [row.name, row.outcome]), [
    ['first.doc', 'converted'], ['crash.doc', 'failed'], ['second.doc', 'converted'], ['third.doc', 'converted'],
  ]);
  const downloads = await h.collectDownloads(tab.page, fs.mkdtempSync(path.join(work, 'downloads-')));
  const entries = await saveAllAsZip(tab.page, downloads);
  for (const i of [0, 2, 3]) assert.ok(Buffer.from(entries[rows[i].pageName]).equals(native[i].page), rows[i].name);
}


// Each entry's time in `zip`, read from its central directory: a date and a
// time in the local time of the machine, years from 1980.
function zipTimes(zip) {
  const end = zip.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  const times = {};
  let at = zip.readUInt32LE(end + 16);
  for (let count = zip.readUInt16LE(end + 10); count > 0; count--) {
    assert.equal(zip.readUInt32LE(at), 0x02014b50);
    const [time, date] = [zip.readUInt16LE(at + 12), zip.readUInt16LE(at + 14)];
    const nameLength = zip.readUInt16LE(at + 28);
    const name = zip.toString('utf8', at + 46, at + 46 + nameLength);
    times[name] = new Date(1980 + (date >> 9), ((date >> 5) & 15) - 1, date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2);
    at += 46 + nameLength + zip.readUInt16LE(at + 30) + zip.readUInt16LE(at + 32);
  }
  return times;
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
    // Sizes from 1 byte up (the empty file comes below).
    fs.writeFileSync(file, h.randomDocument(r, Math.max(1, h.randomSize(r, i))));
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
    'report.doc': WORD_START,
    'scan.doc': Buffer.from('%PDF-1.4\n'),
    'letter.rtf': Buffer.from('{\\rtf1\\ansi '),
  };
  for (const [name, start] of Object.entries(foreign)) {
    const file = path.join(folder, name);
    fs.writeFileSync(file, Buffer.concat([start, Buffer.alloc(4096, 0x20)]));
    files.push(file);
  }
  return files;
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

    test('converts every document as the command line does, byte for byte, an empty file too; a second memo.doc is refused', async () => {
      const files = makeDocumentSet(path.join(work, `documents-${origin}`));
      const empty = path.join(work, `documents-${origin}`, 'empty.doc');
      fs.writeFileSync(empty, '');
      files.push(empty);
      const native = h.nativeResults(files, path.join(work, `native-${origin}`));
      await upload(tab.page, files);
      await h.waitForOutcomes(tab.page, files.length);
      const rows = await h.readRows(tab.page);
      assert.deepEqual(rows.map((row) => row.name), files.map((file) => path.basename(file)));
      // The second memo.doc would have the first one's page: refused, as the
      // command line refuses it when both are its to write beside each other.
      const second = files.indexOf(path.join(work, `documents-${origin}`, 'other', 'memo.doc'));
      assert.deepEqual([rows[second].outcomeText, rows[second].detail], ['page already written by this run: memo.html', 'Already the page of memo.doc']);
      const others = (list) => list.filter((_, i) => i !== second);
      assertRowsMatch(others(rows), others(native));
      assert.equal(rows.find((row) => row.name === 'report.doc').outcomeText, `not a First Choice document (${WORD_KIND})`);
      assert.equal(rows.at(-1).note, 'Note: empty.doc is empty; its page has no text.');

      // Every converted page, through "Save all".
      const entries = await saveAllAsZip(tab.page, downloads);
      const names = zipNames(rows);
      assert.deepEqual(Object.keys(entries).sort(), names.filter(Boolean).sort());
      rows.forEach((row, i) => {
        if (names[i]) assert.ok(Buffer.from(entries[names[i]]).equals(native[i].page), `the page of ${row.name} differs`);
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

// A document of `header` and `body`.
function writeDocument(file, body, header = h.header()) {
  fs.writeFileSync(file, Buffer.concat([header, body]));
}

// Text of `size` bytes, formatted or not, from `seed`.
function text(size, formatted, seed) {
  const r = h.randomSource(seed);
  const blocks = [];
  for (let left = size; left > 0; left -= 4 * MiB) blocks.push(h.textBlock(r, formatted).subarray(0, Math.min(left, 4 * MiB)));
  return Buffer.concat(blocks);
}

// `body` with `bytes` put so that they end `offset` bytes after the edge at
// `edge` (negative: before it).
function placeAtEdge(body, edge, bytes, offset = 0) {
  Buffer.from(bytes).copy(body, edge + offset - bytes.length);
  return body;
}

// Formatted pairs with no place where the conversion starts afresh.
function pairs(count) {
  return Buffer.from(Array.from({ length: count }, (_, i) => (i % 2 === 0 ? 0xc1 + (i % 20) : 0x82)));
}

describe('large documents, cut into pieces on helper workers', () => {
  test('give the command line\'s pages, whatever stands at the edges of the pieces', async () => {
    const folder = fs.mkdtempSync(path.join(work, 'pieces-'));
    const edge = (k) => k * PIECE_BODY;
    const documents = [
      // [name, body, pieces joined]
      ['plain.doc', text(2.5 * PIECE_BODY, false, 1), 3],
      ['formatted.doc', text(2 * PIECE_BODY + MiB + 3, true, 2), 3],
      ['random.doc', h.randomBody(h.randomSource(3), 3 * PIECE_BODY + 1), 4],
      ['two-whole-pieces.doc', text(2 * PIECE_BODY, true, 4), 2],
      ['just-one-piece.doc', text(PIECE_BODY, true, 5), 1],
      // No fresh start in the window in front of the second edge: the rest
      // goes through one converter from there.
      ['no-fresh-start.doc', placeAtEdge(text(3 * PIECE_BODY + MiB, true, 6), edge(2), pairs(2 * WINDOW + 2), WINDOW), 2],
      // A line end across the first edge, a pair across the second, a line
      // end ending at the third, a CR before the fourth; in front of the
      // fifth, pairs but for one plain byte at the window's start.
      ['hard-edges.doc', (() => {
        const body = text(5.5 * PIECE_BODY, true, 7);
        placeAtEdge(body, edge(1), [0x0d, 0xe0, 0x81], 1);
        placeAtEdge(body, edge(2), [0xc8, 0x82, 0xe9, 0x83], 1);
        placeAtEdge(body, edge(3), [0x0d, 0x80]);
        placeAtEdge(body, edge(4), [0x41, 0x0d]);
        placeAtEdge(body, edge(5), Buffer.concat([Buffer.from('x'), pairs(WINDOW - 1)]));
        return body;
      })(), 6],
    ];
    const files = documents.map(([name, body]) => {
      const file = path.join(folder, name);
      writeDocument(file, body);
      return file;
    });
    const wordFile = path.join(folder, 'large-word.doc');
    writeDocument(wordFile, Buffer.alloc(PIECE_BODY + 1), Buffer.concat([WORD_START, Buffer.alloc(504)]));
    files.push(wordFile);
    const native = h.nativeResults(files, path.join(folder, 'native'));

    const tab = await openPage('file');
    const downloads = await h.collectDownloads(tab.page, fs.mkdtempSync(path.join(work, 'downloads-')));
    await upload(tab.page, files);
    await h.waitForOutcomes(tab.page, files.length);
    const rows = await h.readRows(tab.page);
    assertRowsMatch(rows, native);
    assert.equal(rows.at(-1).outcomeText, `not a First Choice document (${WORD_KIND})`);
    assert.deepEqual(rows.slice(0, documents.length).map((row) => row.pieces), documents.map(([, , pieces]) => pieces));
    const entries = await saveAllAsZip(tab.page, downloads);
    rows.forEach((row, i) => {
      if (row.outcome === 'converted') assert.ok(Buffer.from(entries[row.pageName]).equals(native[i].page), `the page of ${row.name} differs`);
    });
    assert.deepEqual(foreignRequests(tab), []);
    await tab.page.close();
    fs.rmSync(folder, { recursive: true });
  });

  // A page written into the folder goes no faster than the disk: pieces
  // converted further ahead would only wait in memory. [where the page goes,
  // the most pieces out at once with eight helpers]
  const ahead = [['into a folder', 3], ['into memory', 8]];
  for (const [where, most] of ahead) {
    test(`a page made ${where}: at most ${most} pieces of its body converted at once`, where === 'into a folder' ? chromiumOnly(FOLDERS) : {}, async () => {
      const intoFolder = where === 'into a folder';
      const tab = await openPage('http', { prepare: (page) => Promise.all([PICK_PRIVATE_FOLDER(page), PIECES_COUNTED(page).then(() => KEEP_FROM_WORKER('pieces')(page))]) });
      if (intoFolder) {
        await privateFolder(tab.page, {});
        await tab.page.click('#save-folder');
        await tab.page.waitForSelector('#save-note:not([hidden])');
      }
      // Every helper ready first, so that each could take a piece.
      await tab.page.waitForFunction(() => window.pieces?.ready === 8, { timeout: WAIT_MS });
      await upload(tab.page, [bigDocument]);
      await h.waitForOutcomes(tab.page, 1);
      const [row] = await h.readRows(tab.page);
      assert.equal(row.pieces, Math.ceil((fs.statSync(bigDocument).size - h.HEADER_SIZE) / PIECE_BODY), row.detail);
      assert.equal(/saved into the folder as big\.html$/.test(row.detail), intoFolder, row.detail);
      assert.equal(await tab.page.evaluate(() => window.pieces.most), most);
      await tab.page.close();
    });
  }
});

// Eight helpers whatever the machine, as on one of nine processors or more;
// the coordinating worker tells the page how many of them are ready and the
// most pieces of a body that were out with them at once (handed out, their
// result not back).
const PIECES_COUNTED = preparedWorkers(`Object.defineProperty(navigator, 'hardwareConcurrency', { value: 9 });
  (() => {
    const out = new Set();
    let ready = 0;
    let most = 0;
    const tell = () => postMessage({ type: 'reports', reports: [], pieces: { ready, most } });
    ${onHelperPorts(`(port) => {
      const post = port.postMessage.bind(port);
      port.postMessage = (message, ...rest) => {
        if (message.type === 'job' && message.job.kind === 'piece') {
          out.add(message.job.jobId);
          most = Math.max(most, out.size);
          tell();
        }
        return post(message, ...rest);
      };
      port.addEventListener('message', (event) => {
        if (event.data.type === 'ready') ready += 1;
        if (event.data.type === 'result') out.delete(event.data.jobId);
        tell();
      });
    }`)}
  })();\n`);
// A coordinating worker (given no helper: see NO_HELPERS) whose converter
// traps while it converts crash.doc, and every call into it traps from then
// on, as after an abort.
const CRASH_ON_CRASH_DOC = `(() => {
      let dead = false;
      const crashing = new Set();
      const trap = () => { throw new WebAssembly.RuntimeError('unreachable'); };
      const calls = {
        _fc_open(open, pointer, length) {
          const conversion = open(pointer, length);
          if (new TextDecoder().decode(self.HEAPU8.subarray(pointer, pointer + length)) === 'crash.doc') crashing.add(conversion);
          return conversion;
        },
        _fc_close(close, conversion) {
          crashing.delete(conversion);
          return close(conversion);
        },
        _fc_feed(feed, conversion, size) {
          if (crashing.has(conversion)) {
            dead = true;
            trap();
          }
          return feed(conversion, size);
        },
      };
      // The compiled code sets these on its Module, which the script
      // declares before this runs; each is wrapped as it is set.
      for (const name of ['_malloc', '_free', '_fc_open', '_fc_close', '_fc_page_name', '_fc_page_name_size', '_fc_input', '_fc_feed', '_fc_finish', '_fc_output', '_fc_output_size', '_fc_output_clear']) {
        Object.defineProperty(Object.prototype, name, {
          configurable: true,
          set(first) {
            let real = first;
            Object.defineProperty(this, name, {
              get: () => (...args) => {
                if (dead) trap();
                return calls[name] ? calls[name](real, ...args) : real(...args);
              },
              set: (f) => { real = f; },
            });
          },
        });
      }
    })();\n`;

// The page given no helper worker: a browser that gives a page one worker
// alone has the coordinating worker convert everything itself.
const NO_HELPERS = { noHelpers: true };

describe('a browser that gives the page no helper worker', () => {
  test('has the one worker convert every document whole, to the same pages', async () => {
    const folder = fs.mkdtempSync(path.join(work, 'one-worker-'));
    const large = path.join(folder, 'large.doc');
    writeDocument(large, text(2 * PIECE_BODY + 5, true, 12));
    const word = path.join(folder, 'word.doc');
    fs.writeFileSync(word, Buffer.concat([WORD_START, Buffer.alloc(600)]));
    const files = [path.join(h.root, 'samples', 'memo.doc'), large, word];
    const native = h.nativeResults(files, path.join(folder, 'native'));
    const tab = await openPage('file', { prepare: preparedWorkers('', NO_HELPERS) });
    const downloads = await h.collectDownloads(tab.page, fs.mkdtempSync(path.join(work, 'downloads-')));
    await upload(tab.page, files);
    await h.waitForOutcomes(tab.page, files.length);
    const rows = await h.readRows(tab.page);
    assertRowsMatch(rows, native);
    assert.deepEqual(rows.map((row) => row.pieces || 0), [1, 1, 0]);
    const entries = await saveAllAsZip(tab.page, downloads);
    assert.ok(Buffer.from(entries['memo.html']).equals(native[0].page));
    assert.ok(Buffer.from(entries['large.html']).equals(native[1].page));
    assert.deepEqual(tab.errors, []);
    await tab.page.close();
    fs.rmSync(folder, { recursive: true });
  });

  test('replaces the worker whose converter crashed, and the documents after converts on a new one', async () => {
    const folder = fs.mkdtempSync(path.join(work, 'crash-'));
    const files = ['first.doc', 'crash.doc', 'second.doc', 'third.doc'].map((name) => path.join(folder, name));
    for (const file of files) fs.copyFileSync(path.join(h.root, 'samples', 'memo.doc'), file);
    const native = h.nativeResults(files, path.join(folder, 'native'));
    const tab = await openPage('file', { prepare: preparedWorkers(CRASH_ON_CRASH_DOC, NO_HELPERS) });
    await expectOnlyTheCrashFailed(tab, files, native);
    assert.deepEqual(tab.errors, []);
    await tab.page.close();
    fs.rmSync(folder, { recursive: true });
  });
});

// A folder as one copied off old disks holds it, beside a document of its
// own that has no First Choice signature (which a document given on its own
// needs not have): nested folders (two of them in the order a browser may
// not give them, and "sub" beside "sub 4", which a walk takes first, though
// its path sorts after "sub 4/..."), two documents whose pages share a
// name, a document whose name does not say so, Word files, files of other
// kinds, a .doc file of no known kind, an empty .doc file and an empty
// folder.
function makeFolder(parent) {
  const letters = path.join(parent, 'letters');
  const r = h.randomSource(1991);
  const doc = (size) => Buffer.concat([h.header(), h.randomBody(r, size)]);
  for (const sub of ['1991', path.join('1992', 'notes'), '1993', 'sub', 'sub 4', 'sub 5']) fs.mkdirSync(path.join(letters, sub), { recursive: true });
  const files = {
    '1991/memo.doc': fs.readFileSync(path.join(h.root, 'samples', 'memo.doc')),
    '1991/memo.DOC': doc(5000),
    '1992/notes/list.doc': doc(70000),
    'sub 5/later.doc': doc(900),
    'sub 4/earlier.doc': doc(800),
    'sub/first.doc': doc(700),
    'notes': doc(3000),
    'report.doc': Buffer.concat([WORD_START, Buffer.alloc(1000)]),
    'word97.DOC': Buffer.concat([WORD_START, Buffer.alloc(100)]),
    'plain.doc': Buffer.from('A letter typed in another program.\r\n'.repeat(20)),
    'empty.doc': Buffer.alloc(0),
    'photo.jpg': Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0xe0]), Buffer.alloc(2000)]),
    'Thumbs.db': Buffer.concat([WORD_START, Buffer.alloc(3000)]),
    'readme.txt': Buffer.from('Letters of 1991-1993.\n'),
  };
  for (const [name, data] of Object.entries(files)) fs.writeFileSync(path.join(letters, name), data);
  const top = path.join(parent, 'top.doc');
  fs.writeFileSync(top, 'A letter typed in another program, dropped on its own.\r\n'.repeat(30));
  return { letters, top };
}

// The rows a folder from makeFolder gives, in a walk's order: [path, what
// the row says]; photo.jpg, Thumbs.db and readme.txt have none.
const SKIPPED_WORD = `skipped: not a First Choice document (${WORD_KIND})`;
const FOLDER_ROWS = [
  ['letters/1991/memo.DOC', 'converted'],
  ['letters/1991/memo.doc', 'page already written by this run: letters/1991/memo.html'],
  ['letters/1992/notes/list.doc', 'converted'],
  ['letters/empty.doc', 'skipped: not a First Choice document (empty file)'],
  ['letters/notes', 'converted'],
  ['letters/plain.doc', 'skipped: not a First Choice document (no First Choice signature)'],
  ['letters/report.doc', SKIPPED_WORD],
  ['letters/sub/first.doc', 'converted'],
  ['letters/sub 4/earlier.doc', 'converted'],
  ['letters/sub 5/later.doc', 'converted'],
  ['letters/word97.DOC', SKIPPED_WORD],
];

// The line that counts the documents, and what the page tells screen readers.
function summaries(page) {
  return page.evaluate(() => ({ line: document.getElementById('summary').textContent, status: document.getElementById('status').textContent }));
}

describe('folders', () => {
  const ways = [
    ['dropped, read through file system handles', 'file', null],
    ['dropped, read through entries (a browser without handles)', 'http', (page) => page.evaluateOnNewDocument(() => {
      delete DataTransferItem.prototype.getAsFileSystemHandle;
    })],
    ['chosen with "Choose a folder"', 'file', null],
  ];
  for (const [way, origin, prepare] of ways) {
    const why = way.startsWith('chosen') ? 'puts a folder into a file input, which Firefox\'s automation cannot' : DROPS;
    test(`${way}: only its First Choice documents, in the same order, with their paths; the zip keeps the folders`, chromiumOnly(why), async () => {
      const parent = fs.mkdtempSync(path.join(work, 'folder-'));
      const { letters, top } = makeFolder(parent);
      const tab = await openPage(origin, { prepare });
      const downloads = await h.collectDownloads(tab.page, fs.mkdtempSync(path.join(work, 'downloads-')));
      const chosen = way.startsWith('chosen');
      const expected = chosen ? FOLDER_ROWS : [...FOLDER_ROWS, ['top.doc', 'converted']];
      if (chosen) await upload(tab.page, [letters], '#folder-input');
      else await drop(tab.page, [letters, top]);
      await h.waitForOutcomes(tab.page, expected.length);
      const rows = await h.readRows(tab.page);
      assert.deepEqual(rows.map((row) => [row.name, row.outcomeText]), expected);
      const converted = rows.filter((row) => row.outcome === 'converted');
      const files = converted.map((row) => (row.name === 'top.doc' ? top : path.join(parent, row.name)));
      const native = h.nativeResults(files, fs.mkdtempSync(path.join(work, 'native-folder-')));
      assertRowsMatch(converted, native);
      // A skipped row names no page, and has none to save.
      for (const row of rows.filter((r) => r.outcome === 'skipped')) assert.deepEqual([row.pageName, row.saveName], ['', null], row.name);
      const n = converted.length;
      // Chromium does not show a folder read through handles its Thumbs.db.
      const skipped = way.startsWith('dropped, read through file system handles') ? 6 : 7;
      await tab.page.waitForFunction((text) => document.getElementById('status').textContent === text, { timeout: WAIT_MS },
        `${n} converted, 0 refused, 1 failed, 0 cancelled, ${skipped} skipped.`);
      assert.equal((await summaries(tab.page)).line, `${n} of ${n + 1} converted · 1 failed · ${skipped} skipped`);

      const entries = await saveAllAsZip(tab.page, downloads);
      const names = zipNames(converted);
      assert.deepEqual(Object.keys(entries).sort(), names.slice().sort());
      const taken = rows.find((row) => row.name === 'letters/1991/memo.doc');
      assert.deepEqual([taken.detail, taken.pageName, taken.saveName], ['Already the page of letters/1991/memo.DOC', '', null]);
      converted.forEach((row, i) => assert.ok(Buffer.from(entries[names[i]]).equals(native[i].page), `the page of ${row.name} differs`));
      assert.deepEqual(tab.errors, []);
      await tab.page.close();
    });
  }

  test('a folder of more files than one read of its entries gives: every one is found', chromiumOnly(DROPS), async () => {
    const folder = fs.mkdtempSync(path.join(work, 'many-entries-'));
    const names = Array.from({ length: 250 }, (_, i) => `doc-${String(i).padStart(3, '0')}.doc`);
    for (const name of names) writeDocument(path.join(folder, name), Buffer.from(name));
    // A page opened from disk cannot read a folder's entries.
    const tab = await openPage('http', { prepare: (page) => page.evaluateOnNewDocument(() => {
      delete DataTransferItem.prototype.getAsFileSystemHandle;
    }) });
    await drop(tab.page, [folder]);
    await h.waitForOutcomes(tab.page, names.length);
    const rows = await h.readRows(tab.page);
    assert.deepEqual(rows.map((row) => [row.name, row.outcome]), names.map((name) => [`${path.basename(folder)}/${name}`, 'converted']));
    await tab.page.close();
  });

  test('a file of a dropped folder gone before it is read is "could not be read", never empty', chromiumOnly(DROPS), async () => {
    const folder = fs.mkdtempSync(path.join(work, 'gone-'));
    for (const name of ['early.doc', 'kept.doc', 'late.doc']) writeDocument(path.join(folder, name), Buffer.from(name));
    // The walk's reads of the files wait for the test, and so does the page's
    // first message of files for the worker to judge.
    const tab = await openPage('file', { prepare: (page) => page.evaluateOnNewDocument(() => {
      const getFile = FileSystemFileHandle.prototype.getFile;
      let openWalk;
      const walkGate = new Promise((resolve) => { openWalk = resolve; });
      let openJudging;
      const judgingGate = new Promise((resolve) => { openJudging = resolve; });
      window.gates = { calls: 0, held: 0, openWalk, openJudging };
      FileSystemFileHandle.prototype.getFile = function gatedGetFile() {
        window.gates.calls += 1;
        return walkGate.then(() => getFile.call(this));
      };
      const post = Worker.prototype.postMessage;
      Worker.prototype.postMessage = function heldPost(message, ...rest) {
        if (message?.type !== 'judge') return post.call(this, message, ...rest);
        window.gates.held += 1;
        judgingGate.then(() => post.call(this, message, ...rest));
        return undefined;
      };
    }) });
    await drop(tab.page, [folder]);
    await tab.page.waitForFunction(() => window.gates.calls === 1, { timeout: WAIT_MS });
    // early.doc goes before the walk has its File, late.doc after, before
    // the worker reads anything of it.
    fs.rmSync(path.join(folder, 'early.doc'));
    await tab.page.evaluate(() => window.gates.openWalk());
    await tab.page.waitForFunction(() => window.gates.held > 0 && window.gates.calls === 3, { timeout: WAIT_MS });
    await sleep(100);
    fs.rmSync(path.join(folder, 'late.doc'));
    await tab.page.evaluate(() => window.gates.openJudging());
    await h.waitForOutcomes(tab.page, 3);
    const rows = await h.readRows(tab.page);
    const base = path.basename(folder);
    assert.deepEqual(rows.map((row) => [row.name, row.outcomeText]), [
      [`${base}/early.doc`, 'could not be read'], [`${base}/kept.doc`, 'converted'], [`${base}/late.doc`, 'could not be read'],
    ]);
    // Each with the browser's reason: the walk's, and the worker's.
    assert.match(rows[0].detail, /\S/);
    assert.match(rows[2].detail, /^the browser could not read the file, which may have changed or gone since it was chosen \(.+\)$/);
    await tab.page.close();
  });

  test('a file of a chosen folder gone before it is read is "could not be read", with the reason, never empty', chromiumOnly('puts a folder into a file input, which Firefox\'s automation cannot'), async () => {
    const folder = fs.mkdtempSync(path.join(work, 'gone-chosen-'));
    for (const name of ['gone.doc', 'kept.doc']) writeDocument(path.join(folder, name), Buffer.from(name));
    fs.writeFileSync(path.join(folder, 'empty.doc'), '');
    const tab = await openPage('file');
    // gone.doc goes after it was chosen and before the page has read anything
    // of it, even its size.
    await holdNextChange(tab.page);
    await upload(tab.page, [folder], '#folder-input');
    // The browser lists the folder's files in its own time.
    await tab.page.waitForFunction(() => document.getElementById('folder-input').files.length === 3, { timeout: WAIT_MS });
    fs.rmSync(path.join(folder, 'gone.doc'));
    await releaseChange(tab.page, '#folder-input');
    await h.waitForOutcomes(tab.page, 3);
    const rows = await h.readRows(tab.page);
    const base = path.basename(folder);
    assert.deepEqual(rows.map((row) => [row.name, row.outcomeText]), [
      [`${base}/empty.doc`, 'skipped: not a First Choice document (empty file)'], [`${base}/gone.doc`, 'could not be read'], [`${base}/kept.doc`, 'converted'],
    ]);
    assert.match(rows[1].detail, /^the browser could not read the file, which may have changed or gone since it was chosen \(.+\)$/);
    await tab.page.close();
  });

  test('a folder whose files all have no row is still counted: the line says they were skipped', chromiumOnly(DROPS), async () => {
    const folder = fs.mkdtempSync(path.join(work, 'all-skipped-'));
    fs.writeFileSync(path.join(folder, 'photo.jpg'), Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0xe0]), Buffer.alloc(2000)]));
    fs.writeFileSync(path.join(folder, 'readme.txt'), 'Photographs of 1991.\n');
    const tab = await openPage('file');
    await drop(tab.page, [folder]);
    const finished = '0 converted, 0 refused, 0 failed, 0 cancelled, 2 skipped.';
    await tab.page.waitForFunction((text) => document.getElementById('status').textContent === text, { timeout: WAIT_MS }, finished);
    assert.deepEqual(await h.readRows(tab.page), []);
    assert.equal(await tab.page.$eval('#summary-line', (line) => line.hidden), false);
    assert.equal((await summaries(tab.page)).line, '0 of 0 converted · 2 skipped');
    await tab.page.close();
  });
});

// The shared table of file heads, each in a file NAME.doc of `folder`
// (written by the C++ tests' own table), or null where the suite runs
// without the program that writes them.
function writeFileHeads(folder) {
  if (!process.env.FCDOC_WRITE_FILE_HEADS) return null;
  fs.mkdirSync(folder, { recursive: true });
  execFileSync(process.env.FCDOC_WRITE_FILE_HEADS, [folder]);
  return fs.readdirSync(folder).sort().map((name) => path.join(folder, name));
}
const HEADS_SKIP = process.env.FCDOC_WRITE_FILE_HEADS ? false : 'FCDOC_WRITE_FILE_HEADS names no program writing the file heads (ctest sets it)';

describe('every kind of file, judged as the command line judges it', () => {
  test('each head of the shared table, chosen one by one: the same refusal and kind, or the same page and note', { skip: HEADS_SKIP }, async () => {
    const files = writeFileHeads(path.join(fs.mkdtempSync(path.join(work, 'heads-')), 'heads'));
    const native = h.nativeResults(files, fs.mkdtempSync(path.join(work, 'native-heads-')));
    const tab = await openPage('file');
    await upload(tab.page, files);
    await h.waitForOutcomes(tab.page, files.length);
    const rows = await h.readRows(tab.page);
    assert.deepEqual(rows.map((row) => row.name), files.map((file) => path.basename(file)));
    assertRowsMatch(rows, native);
    rows.forEach((row, i) => {
      assert.equal(row.note, native[i].notes.join(' '), row.name);
      if (native[i].page) assert.equal(row.detail.includes('KiB'), true, row.name);
    });
    // Every kind the command line refuses is among them.
    assert.ok(rows.some((row) => row.outcome === 'foreign') && rows.some((row) => row.note.includes('is empty')));
    await tab.page.close();
  });

  test('each head of the shared table in a dropped folder: passed over as the walk passes it over, with its kind', { skip: chromiumOnly(DROPS).skip || HEADS_SKIP }, async () => {
    const files = writeFileHeads(path.join(fs.mkdtempSync(path.join(work, 'heads-folder-')), 'heads'));
    const folder = path.dirname(files[0]);
    const tab = await openPage('file');
    await drop(tab.page, [folder]);
    await h.waitForOutcomes(tab.page, files.length);
    const rows = await h.readRows(tab.page);
    // The command line's walk of the same folder, once the page has read it.
    const run = spawnSync(h.nativeProgram, [folder], { encoding: 'latin1', cwd: path.dirname(folder) });
    const skipped = new Map([...run.stdout.matchAll(/^Skipped: not a pfs First Choice document \((.*)\): (.*)$/gm)].map((m) => [path.basename(m[2]), m[1]]));
    assert.deepEqual(rows.map((row) => row.name), files.map((file) => `heads/${path.basename(file)}`));
    for (const row of rows) {
      const kind = skipped.get(path.basename(row.name));
      assert.equal(row.outcomeText, kind ? `skipped: not a First Choice document (${kind})` : 'converted', row.name);
    }
    assert.equal(skipped.size, files.length);
    await tab.page.close();
  });
});

// A folder holding a document, a file and a folder whose names are not
// UTF-8, and a folder the browser is told it may not read (root reads any
// folder, so the browser's refusal is made in the page: the error Chromium
// gives for a folder without permission).
function makeAwkwardFolder(parent) {
  const folder = path.join(parent, 'floppy');
  fs.mkdirSync(path.join(folder, 'locked'), { recursive: true });
  writeDocument(path.join(folder, 'good.doc'), Buffer.from('good'));
  writeDocument(path.join(folder, 'locked', 'inside.doc'), Buffer.from('inside'));
  const raw = Buffer.from(folder);
  writeDocument(Buffer.concat([raw, Buffer.from('/bad\xff.doc', 'latin1')]), Buffer.from('bad name'));
  fs.mkdirSync(Buffer.concat([raw, Buffer.from('/old\xfe', 'latin1')]));
  return folder;
}

const LOCKED = (page) => page.evaluateOnNewDocument(() => {
  const refuse = () => Promise.reject(new DOMException('An attempt was made to write to a file or directory which could not be modified due to the state of the underlying filesystem.', 'NoModificationAllowedError'));
  const values = FileSystemDirectoryHandle.prototype.values;
  FileSystemDirectoryHandle.prototype.values = function lockedValues() {
    if (this.name !== 'locked') return values.call(this);
    return { [Symbol.asyncIterator]() { return { next: refuse }; } };
  };
});

describe('entries the browser cannot read', () => {
  const NAMELESS_REASON = 'its name is not valid text in the encoding the browser reads names in, so the browser cannot open it; rename it, or convert it with the command line';
  const LOCKED_ROW = ['floppy/locked', 'could not be read', 'the browser is not allowed to read the folder'];
  test('dropped, read through file system handles: every entry has a row with a name and a plain reason', chromiumOnly(DROPS), async () => {
    const folder = makeAwkwardFolder(fs.mkdtempSync(path.join(work, 'awkward-')));
    const tab = await openPage('file', { prepare: LOCKED });
    await drop(tab.page, [folder]);
    await h.waitForOutcomes(tab.page, 4);
    const rows = await h.readRows(tab.page);
    const shown = rows.map((row) => [row.name, row.outcomeText, row.detail.replace(/^\d+ KiB in .*/, 'KiB')]);
    // The two without a name come first, in the browser's order.
    assert.deepEqual([...shown.slice(0, 2)].sort(), [
      ['floppy/(a file whose name the browser cannot read)', 'could not be read', NAMELESS_REASON],
      ['floppy/(a folder whose name the browser cannot read)', 'could not be read', NAMELESS_REASON],
    ]);
    assert.deepEqual(shown.slice(2), [['floppy/good.doc', 'converted', 'KiB'], LOCKED_ROW]);
    assert.equal((await summaries(tab.page)).line, '1 of 4 converted · 3 failed');
    // The command line converts the document the browser cannot name.
    const run = spawnSync(h.nativeProgram, ['--batch', folder], { encoding: 'latin1' });
    assert.match(run.stdout, /Converted 3 documents/);
    await tab.page.close();
  });

  test('dropped, read through entries (a browser without handles): the entries without a name have rows naming them', chromiumOnly(DROPS), async () => {
    const folder = makeAwkwardFolder(fs.mkdtempSync(path.join(work, 'awkward-entries-')));
    // A page opened from disk cannot read a folder's entries.
    const tab = await openPage('http', { prepare: (page) => page.evaluateOnNewDocument(() => {
      delete DataTransferItem.prototype.getAsFileSystemHandle;
    }) });
    await drop(tab.page, [folder]);
    await h.waitForOutcomes(tab.page, 4);
    const rows = await h.readRows(tab.page);
    assert.deepEqual(rows.map((row) => [row.name, row.outcomeText, row.detail.replace(/^\d+ KiB in .*/, 'KiB')]).sort(), [
      ['floppy/(a file whose name the browser cannot read)', 'could not be read', NAMELESS_REASON],
      ['floppy/(a folder whose name the browser cannot read)', 'could not be read', NAMELESS_REASON],
      ['floppy/good.doc', 'converted', 'KiB'],
      ['floppy/locked/inside.doc', 'converted', 'KiB'],
    ]);
    await tab.page.close();
  });

  test('chosen with "Choose a folder": what the browser leaves out, the page\'s help says how to reach', chromiumOnly('puts a folder into a file input, which Firefox\'s automation cannot'), async () => {
    const folder = makeAwkwardFolder(fs.mkdtempSync(path.join(work, 'awkward-chosen-')));
    const tab = await openPage('file');
    await upload(tab.page, [folder], '#folder-input');
    await tab.page.waitForFunction(() => document.getElementById('status').textContent.endsWith('skipped.'), { timeout: WAIT_MS });
    const rows = await h.readRows(tab.page);
    // Each row has a name; what the browser gave no File for has none here.
    for (const row of rows) assert.match(row.name, /^floppy\/.+/);
    assert.ok(rows.some((row) => row.name === 'floppy/good.doc' && row.outcome === 'converted'));
    const hint = await tab.page.$eval('#folder-hint', (node) => node.textContent);
    assert.match(hint, /Drop the folder here instead/);
    assert.match(hint, /command line/);
    await tab.page.close();
  });
});

describe('a dropped folder still being walked', () => {
  // The page's reads of the dropped files (getFile on their handles),
  // counted; each gives its File only once the test opens the gate.
  const gated = (page) => page.evaluateOnNewDocument(() => {
    const getFile = FileSystemFileHandle.prototype.getFile;
    let open;
    const gate = new Promise((resolve) => { open = resolve; });
    window.walkGate = { calls: 0, settled: 0, open };
    FileSystemFileHandle.prototype.getFile = function gatedGetFile() {
      window.walkGate.calls += 1;
      const file = getFile.call(this).finally(() => { window.walkGate.settled += 1; });
      return gate.then(() => file);
    };
  });
  // [control, what becomes of the documents the walk finds after it]
  const cases = [['#cancel', 'cancelled'], ['#clear-all', null]];
  for (const [control, outcome] of cases) {
    test(`${control === '#cancel' ? 'Cancel' : 'Clear all'} reaches it: the documents found after it are ${outcome ? 'cancelled' : 'not added'}`, chromiumOnly(DROPS), async () => {
      const folder = fs.mkdtempSync(path.join(work, 'walked-'));
      const r = h.randomSource(2000);
      const names = Array.from({ length: 12 }, (_, i) => `doc-${String(i).padStart(2, '0')}.doc`);
      for (const name of names) writeDocument(path.join(folder, name), h.randomBody(r, 2000));
      const tab = await openPage('file', { prepare: gated });
      await drop(tab.page, [folder]);
      // The walk holds the first document's File, read, and has no row yet.
      await tab.page.waitForFunction(() => window.walkGate.calls === 1 && window.walkGate.settled === 1);
      const enabled = () => tab.page.$$eval('#cancel, #clear-all', (buttons) => buttons.map((b) => !b.disabled));
      assert.deepEqual(await enabled(), [true, true]);
      await tab.page.click(control);
      // Once the gate opens, a walk that goes on asks for the next File
      // before any other task runs.
      const calls = await tab.page.evaluate(() => {
        window.walkGate.open();
        return new Promise((resolve) => setTimeout(() => resolve(window.walkGate.calls), 0));
      });
      if (outcome) {
        await h.waitForOutcomes(tab.page, names.length);
        const rows = await h.readRows(tab.page);
        assert.deepEqual(rows.map((row) => [row.name, row.outcome]), names.map((name) => [`${path.basename(folder)}/${name}`, outcome]));
        await tab.page.waitForFunction(() => document.getElementById('cancel').disabled);
      } else {
        assert.equal(calls, 1);
        // Two frames: a document queued would have its row by then.
        await tab.page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
        assert.deepEqual(await h.readRows(tab.page), []);
        assert.deepEqual(await enabled(), [false, false]);
        assert.equal(await tab.page.evaluate(() => window.walkGate.calls), 1);
        // With no page to lose, it asked nothing.
        assert.deepEqual(tab.dialogs, []);
      }
      assert.deepEqual(tab.errors, []);
      await tab.page.close();
    });
  }
});

describe('the zip of all pages', () => {
  test('gives each page its document\'s time, within what a zip holds, and numbers names that differ only in case', async () => {
    const folder = fs.mkdtempSync(path.join(work, 'zip-'));
    const r = h.randomSource(1980);
    const local = (...parts) => new Date(...parts);
    // [document, its time, the page's name and time in the zip]
    const cases = [
      ['Memo.doc', local(1991, 2, 14, 10, 20, 30), 'Memo.html', local(1991, 2, 14, 10, 20, 30)],
      ['memo.doc', local(1992, 5, 1, 8, 0, 2), 'memo (2).html', local(1992, 5, 1, 8, 0, 2)],
      ['MEMO.doc', local(1993, 0, 2, 9, 0, 4), 'MEMO (3).html', local(1993, 0, 2, 9, 0, 4)],
      ['before-zips.doc', local(1975, 6, 1, 12, 0, 0), 'before-zips.html', local(1980, 0, 1, 12, 0, 0)],
      ['after-2099.doc', local(2150, 6, 1, 12, 0, 0), 'after-2099.html', local(2099, 11, 31, 12, 0, 0)],
    ];
    const files = cases.map(([name, time]) => {
      const file = path.join(folder, name);
      fs.writeFileSync(file, h.randomDocument(r, 3000));
      fs.utimesSync(file, time, time);
      return file;
    });
    const native = h.nativeResults(files, path.join(folder, 'native'));
    const tab = await openPage('file');
    const downloads = await h.collectDownloads(tab.page, fs.mkdtempSync(path.join(work, 'downloads-')));
    await upload(tab.page, files);
    await h.waitForOutcomes(tab.page, files.length);
    const times = {};
    const entries = await saveAllAsZip(tab.page, downloads, times);
    assert.deepEqual(Object.keys(entries).sort(), cases.map(([, , name]) => name).sort());
    cases.forEach(([document, , name, time], i) => {
      assert.equal(times[name].getTime(), time.getTime(), `${name}: ${times[name]}`);
      assert.ok(Buffer.from(entries[name]).equals(native[i].page), `the page of ${document} differs`);
    });
    assert.deepEqual(tab.errors, []);
    await tab.page.close();
  });
});

describe('cancel, remove and clear', () => {
  test('Cancel stops a large document part-way and marks the rows not done; the next document converts', async () => {
    const tab = await openPage('file', { prepare: ONE_HELPER });
    const memo = path.join(h.root, 'samples', 'memo.doc');
    const later = path.join(work, 'later.doc');
    writeDocument(later, Buffer.from('later'));
    const cancelled = clickOnProgress(tab.page, 1, '#cancel');
    await upload(tab.page, [memo, bigDocument, later]);
    await cancelled;
    const clicked = Date.now();
    let rows = await h.readRows(tab.page);
    assert.deepEqual(rows.map((row) => [row.name, row.outcome]), [['memo.doc', 'converted'], ['big.doc', 'cancelled'], ['later.doc', 'cancelled']]);
    assert.equal(await tab.page.$eval('#cancel', (b) => b.disabled), true);

    // The one helper is free again: a new document converts, and the
    // cancelled one was not converted first.
    await upload(tab.page, [memo]);
    await h.waitForOutcomes(tab.page, 4);
    const freeAfter = Date.now() - clicked;
    rows = await h.readRows(tab.page);
    assert.deepEqual(rows.map((row) => row.outcome), ['converted', 'cancelled', 'cancelled', 'converted']);
    assert.deepEqual(await reportsOf(tab.page, 'big.html'), ['named', 'started', 'cancelled']);
    await sleep(200);
    assert.deepEqual((await h.readRows(tab.page)).map((row) => row.outcome), ['converted', 'cancelled', 'cancelled', 'converted']);
    const line = `cancel: the next document converted ${freeAfter} ms after Cancel on a 256 MiB document`;
    console.log(line);
    await tab.page.close();
  });

  test('Remove takes one row away, stopping its work; Clear all takes every row, asking first while pages are not saved', async () => {
    const tab = await openPage('file', { prepare: ONE_HELPER });
    const downloads = await h.collectDownloads(tab.page, fs.mkdtempSync(path.join(work, 'downloads-')));
    const folder = fs.mkdtempSync(path.join(work, 'remove-'));
    const files = ['a.doc', 'b.doc', 'c.doc'].map((name, i) => {
      const file = path.join(folder, name);
      writeDocument(file, Buffer.from(`document ${name} ${'x'.repeat(i * 1000)}`));
      return file;
    });
    await upload(tab.page, files);
    await h.waitForOutcomes(tab.page, 3);
    // b is shown in the preview, and removed.
    await tab.page.click('li.doc:nth-child(2) button.show');
    await tab.page.click('li.doc:nth-child(2) button.remove');
    assert.deepEqual((await h.readRows(tab.page)).map((row) => row.name), ['a.doc', 'c.doc']);
    assert.equal(await tab.page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Remove c.doc');
    assert.equal(await tab.page.$eval('#preview', (frame) => frame.hidden), true);
    const entries = await saveAllAsZip(tab.page, downloads);
    assert.deepEqual(Object.keys(entries).sort(), ['a.html', 'c.html']);

    // A document removed while it converts: its work stops, and the next
    // one, which the one helper takes only once it is free, converts.
    const removed = clickOnProgress(tab.page, 2, 'li.doc:nth-child(3) button.remove');
    await upload(tab.page, [bigDocument, files[1]]);
    await removed;
    await h.waitForOutcomes(tab.page, 3);
    const rows = (await h.readRows(tab.page)).map((row) => [row.name, row.outcome]);
    assert.deepEqual(rows, [['a.doc', 'converted'], ['c.doc', 'converted'], ['b.doc', 'converted']]);
    assert.deepEqual(await reportsOf(tab.page, 'big.html'), ['named', 'started', 'cancelled']);

    // b's second page is not saved: Clear all asks, and a No keeps it.
    assert.deepEqual(tab.dialogs, []);
    tab.confirm = false;
    await tab.page.click('#clear-all');
    assert.deepEqual(tab.dialogs.map((dialog) => dialog.type), ['confirm']);
    assert.deepEqual((await h.readRows(tab.page)).map((row) => [row.name, row.outcome]), rows);
    tab.confirm = true;
    await tab.page.click('#clear-all');
    assert.equal(tab.dialogs.length, 2);
    assert.deepEqual(await h.readRows(tab.page), []);
    const state = await tab.page.evaluate(() => ({
      empty: !document.getElementById('no-documents').hidden,
      preview: document.getElementById('preview').hidden,
      disabled: ['save-all', 'cancel', 'clear-all'].map((id) => document.getElementById(id).disabled),
      focused: document.activeElement.id,
    }));
    assert.deepEqual(state, { empty: true, preview: true, disabled: [true, true, true], focused: 'choose-files' });
    await tab.page.close();
  });

  test('a reload with pages not saved asks first; once they are saved, it does not', async () => {
    const tab = await openPage('file');
    const downloads = await h.collectDownloads(tab.page, fs.mkdtempSync(path.join(work, 'downloads-')));
    await upload(tab.page, [path.join(h.root, 'samples', 'memo.doc')]);
    await h.waitForOutcomes(tab.page, 1);
    // A browser asks only on a page the user has used.
    await tab.page.click('h1');
    const asked = new Promise((resolve) => tab.page.once('dialog', (dialog) => setTimeout(() => resolve(dialog.type()), 0)));
    await tab.page.evaluate(() => setTimeout(() => location.reload(), 0));
    assert.equal(await h.withinLimit(asked, WAIT_MS, 'waiting for the question before the reload'), 'beforeunload');
    assert.equal((await h.readRows(tab.page)).length, 1);

    await tab.page.click('li.doc a.save');
    await downloads.next();
    await tab.page.reload();
    assert.deepEqual(await h.readRows(tab.page), []);
    assert.deepEqual(tab.dialogs.map((dialog) => dialog.type), ['beforeunload']);
    await tab.page.close();
  });
});

describe('cancel and late reports', () => {
  test('Cancel at once on 3,000 documents chosen: none converts, those not yet added included', async () => {
    const folder = fs.mkdtempSync(path.join(work, 'three-thousand-'));
    const files = Array.from({ length: 3000 }, (_, i) => {
      const file = path.join(folder, `doc-${String(i).padStart(4, '0')}.doc`);
      writeDocument(file, Buffer.from(`document ${i}`));
      return file;
    });
    const tab = await openPage('file', { prepare: preparedWorkers('') });
    // Cancel as the first rows come, in the same task: the worker has the
    // first batch, the rest are still to be added.
    await tab.page.evaluate(() => {
      const observer = new MutationObserver(() => {
        if (!document.querySelector('li.doc')) return;
        observer.disconnect();
        window.rowsAtCancel = document.querySelectorAll('li.doc').length;
        document.getElementById('cancel').click();
      });
      observer.observe(document.getElementById('documents'), { childList: true });
    });
    await upload(tab.page, files);
    await h.waitForOutcomes(tab.page, files.length);
    const rows = await h.readRows(tab.page);
    assert.ok(await tab.page.evaluate(() => window.rowsAtCancel) < files.length);
    assert.deepEqual(rows.filter((row) => row.outcome !== 'cancelled').map((row) => row.name), []);
    await sleep(300);
    assert.deepEqual(await tab.page.evaluate(() => window.workerReports.filter((r) => r.type === 'converted').length), 0);
    await tab.page.close();
  });

  test('a waiting document cancelled is never started on a helper (one helper, ten waiting)', async () => {
    const folder = fs.mkdtempSync(path.join(work, 'ten-waiting-'));
    const files = Array.from({ length: 10 }, (_, i) => {
      const file = path.join(folder, `waiting-${i}.doc`);
      writeDocument(file, Buffer.from(`waiting ${i}`));
      return file;
    });
    const tab = await openPage('file', { prepare: ONE_HELPER });
    const cancelled = clickOnProgress(tab.page, 0, '#cancel');
    await upload(tab.page, [bigDocument, ...files]);
    await cancelled;
    await h.waitForOutcomes(tab.page, 11);
    // Time for the helper to take anything the coordinator still held.
    await sleep(500);
    for (let i = 0; i < 10; i++) assert.deepEqual(await reportsOf(tab.page, `waiting-${i}.html`), ['named', 'cancelled'], `waiting-${i}.doc`);
    assert.deepEqual((await h.readRows(tab.page)).map((row) => row.outcome), Array(11).fill('cancelled'));
    await tab.page.close();
  });

  test('moving the focus past a Save link does not save its page: Clear all still asks', async () => {
    const tab = await openPage('file');
    await upload(tab.page, [path.join(h.root, 'samples', 'memo.doc')]);
    await h.waitForOutcomes(tab.page, 1);
    await tab.page.focus('li.doc a.save');
    await tab.page.hover('li.doc a.save');
    await tab.page.focus('#clear-all');
    tab.confirm = false;
    await tab.page.click('#clear-all');
    assert.deepEqual(tab.dialogs.map((dialog) => dialog.type), ['confirm']);
    assert.equal((await h.readRows(tab.page)).length, 1);
    await tab.page.close();
  });

  // The worker reports once more on every document it has finished, as a
  // late report would: progress, a start, a failure and a conversion.
  const LATE_REPORTS = `(() => {
    const post = self.postMessage.bind(self);
    self.postMessage = (message, ...rest) => {
      post(message, ...rest);
      const ends = (message.reports || []).filter((r) => ['converted', 'foreign', 'cancelled'].includes(r.type));
      if (ends.length === 0) return;
      setTimeout(() => post({ type: 'reports', reports: ends.flatMap(({ id }) => [
        { id, type: 'progress', done: 1, total: 2 }, { id, type: 'started' }, { id, type: 'failed', message: 'late' },
        { id, type: 'converted', page: new Blob(['late']), ms: 1, pieces: 1 },
      ]) }), 50);
    };
  })();\n`;

  test('a finished row (converted, refused, cancelled) never changes because of a late report', async () => {
    const folder = fs.mkdtempSync(path.join(work, 'late-'));
    const word = path.join(folder, 'word.doc');
    fs.writeFileSync(word, Buffer.concat([WORD_START, Buffer.alloc(600)]));
    const tab = await openPage('file', { prepare: preparedWorkers(`${LATE_REPORTS}Object.defineProperty(navigator, 'hardwareConcurrency', { value: 2 });\n`) });
    const cancelled = clickOnProgress(tab.page, 2, '#cancel');
    await upload(tab.page, [path.join(h.root, 'samples', 'memo.doc'), word, bigDocument]);
    await cancelled;
    await h.waitForOutcomes(tab.page, 3);
    const shown = () => tab.page.$$eval('li.doc', (rows) => rows.map((row) => [row.dataset.outcome, row.querySelector('.outcome').textContent,
      row.querySelector('.detail').textContent, row.querySelector('progress').hidden, row.querySelectorAll('a.save').length]));
    const before = await shown();
    assert.deepEqual(before.map(([outcome]) => outcome), ['converted', 'foreign', 'cancelled']);
    // The late reports come 50 ms after the last ones.
    await tab.page.waitForFunction(() => window.workerReports.filter((r) => r.type === 'started').length >= 6, { timeout: WAIT_MS });
    await sleep(200);
    assert.deepEqual(await shown(), before);
    await tab.page.close();
  });
});

describe('outcomes, keyboard and screen readers', () => {
  // Runs axe-core on the page, in the page itself (axe's run across frames
  // waits on the sandboxed preview, where no script runs). The preview's
  // content is the converted page, the command line's bytes, and not the
  // page's to change; its frame element is checked.
  async function axeViolations(page) {
    const results = await new AxePuppeteer(page).setLegacyMode(true).disableFrame('#preview').analyze();
    return results.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  }

  // The converter fails on failed.doc, and runs out of memory on
  // nomemory.doc, wherever it runs.
  const FAILING = wrapConverter(`(() => { ${NAMES} return {
    _fc_open(open, pointer, length) { const c = open(pointer, length); names.set(c, nameOf(pointer, length)); return c; },
    _fc_feed(feed, c, size) {
      if (names.get(c) === 'failed.doc') throw new Error('the converter failed here');
      if (names.get(c) === 'nomemory.doc') throw new RangeError('out of memory here');
      return feed(c, size);
    },
  }; })()`);

  test('every outcome says why; axe-core finds no violation on the empty page, on rows of every outcome and with the preview open', async () => {
    const tab = await openPage('file', { prepare: preparedWorkers(FAILING, { helpers: FAILING }) });
    assert.deepEqual(await axeViolations(tab.page), []);
    const folder = fs.mkdtempSync(path.join(work, 'outcomes-'));
    const word = path.join(folder, 'word.doc');
    fs.writeFileSync(word, Buffer.concat([WORD_START, Buffer.alloc(600)]));
    // A second memo.doc, whose page the first has.
    fs.mkdirSync(path.join(folder, 'other'));
    const secondMemo = path.join(folder, 'other', 'memo.doc');
    writeDocument(secondMemo, Buffer.from('another memo'));
    const gone = path.join(folder, 'gone.doc');
    writeDocument(gone, Buffer.from('removed before it was read'));
    const [failed, nomemory] = ['failed.doc', 'nomemory.doc'].map((name) => path.join(folder, name));
    for (const file of [failed, nomemory]) writeDocument(file, Buffer.from('text'));
    // gone.doc is removed after it was chosen and before the page has read
    // anything of it, even its size.
    await holdNextChange(tab.page);
    await upload(tab.page, [path.join(h.root, 'samples', 'memo.doc'), word, secondMemo, gone, failed, nomemory]);
    fs.rmSync(gone);
    await releaseChange(tab.page);
    await h.waitForOutcomes(tab.page, 6);
    const cancelled = clickOnProgress(tab.page, 6, '#cancel');
    await upload(tab.page, [bigDocument]);
    await cancelled;
    const rows = await h.readRows(tab.page);
    assert.deepEqual(rows.map((row) => [row.name, row.outcome, row.outcomeText]), [
      ['memo.doc', 'converted', 'converted'],
      ['word.doc', 'foreign', `not a First Choice document (${WORD_KIND})`],
      ['memo.doc', 'page-taken', 'page already written by this run: memo.html'],
      ['gone.doc', 'unreadable', 'could not be read'],
      ['failed.doc', 'failed', 'could not be converted'],
      ['nomemory.doc', 'nomemory', 'out of memory'],
      ['big.doc', 'cancelled', 'cancelled'],
    ]);
    // The browser's own reason, and the converter's.
    assert.match(rows[3].detail, /^the browser could not read the file, which may have changed or gone since it was chosen \(.+\)$/);
    assert.deepEqual([rows[2].detail, rows[4].detail, rows[5].detail], ['Already the page of memo.doc', 'the converter failed here', 'out of memory here']);
    // Only a converted row names its page.
    assert.deepEqual(rows.map((row) => row.pageName), ['memo.html', '', '', '', '', '', '']);
    // Every outcome is counted, the page already written among the failed,
    // as the command line counts it.
    await tab.page.waitForFunction(() => document.getElementById('status').textContent.endsWith('skipped.'), { timeout: WAIT_MS });
    assert.deepEqual(await summaries(tab.page), {
      line: '1 of 7 converted · 1 refused · 4 failed · 1 cancelled', status: '1 converted, 1 refused, 4 failed, 1 cancelled, 0 skipped.',
    });
    // "Show only problems" hides the converted and the cancelled rows, and
    // shows every row refused or failed.
    await tab.page.click('#problems-only');
    const visible = await tab.page.$$eval('li.doc', (all) => all.filter((row) => row.getClientRects().length > 0).map((row) => row.querySelector('.doc-name').textContent));
    assert.deepEqual(visible, ['word.doc', 'memo.doc', 'gone.doc', 'failed.doc', 'nomemory.doc']);
    await tab.page.click('#problems-only');
    assert.equal(await tab.page.$eval('#preview', (frame) => frame.hidden), false);
    assert.deepEqual(await axeViolations(tab.page), []);
    await tab.page.close();
  });

  test('every control has a name and works by Enter and Space; the preview is reached by Tab and scrolls by keys', chromiumOnly('reads the accessibility tree through the DevTools protocol'), async () => {
    const tab = await openPage('file');
    const folder = fs.mkdtempSync(path.join(work, 'keyboard-'));
    const files = ['memo.doc', 'notes.doc'].map((name) => path.join(folder, name));
    fs.copyFileSync(path.join(h.root, 'samples', 'memo.doc'), files[0]);
    h.writeTextDocument(files[1], 1, true, 11);
    const focused = () => tab.page.evaluate(() => document.activeElement.getAttribute('aria-label') || document.activeElement.id || document.activeElement.textContent);

    // Tab from the start of the page to the two buttons that choose, and
    // Enter and Space on them. The browser's own chooser is not one a test
    // can answer after a folder was chosen in the same browser, so the
    // clicks on the inputs are seen instead, and go no further.
    await tab.page.evaluate(() => {
      for (const input of document.querySelectorAll('input[type=file]')) {
        input.click = () => {
          input.dataset.clicks = String(Number(input.dataset.clicks || 0) + 1);
        };
      }
    });
    const clicks = () => tab.page.$$eval('input[type=file]', (inputs) => inputs.map((input) => Number(input.dataset.clicks || 0)));
    await tab.page.click('h1');
    await tab.page.keyboard.press('Tab');
    assert.equal(await focused(), 'choose-files');
    await tab.page.keyboard.press('Enter');
    await tab.page.keyboard.press(' ');
    await tab.page.keyboard.press('Tab');
    assert.equal(await focused(), 'choose-folder');
    await tab.page.keyboard.press('Enter');
    assert.deepEqual(await clicks(), [2, 1]);
    await upload(tab.page, files);
    await h.waitForOutcomes(tab.page, files.length);
    await tab.page.focus('#choose-folder');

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
    for (const control of ['button: Choose documents…', 'button: Choose a folder…', 'button: Preview notes.html', 'link: Save notes.html', 'button: Remove notes.doc', 'button: Clear all']) {
      assert.ok(controls.includes(control), `${control} in\n${controls.join('\n')}`);
    }

    // Tab on to the second row's Preview button, Enter on it, Space on the first's.
    const seen = [];
    for (let i = 0; i < 16 && seen.at(-1) !== 'Preview notes.html'; i++) {
      await tab.page.keyboard.press('Tab');
      seen.push(await focused());
    }
    assert.equal(seen.at(-1), 'Preview notes.html', seen.join(', '));
    await tab.page.keyboard.press('Enter');
    const pressed = () => tab.page.$$eval('button.show', (buttons) => buttons.map((b) => b.getAttribute('aria-pressed')));
    assert.deepEqual(await pressed(), ['false', 'true']);
    await tab.page.focus('li.doc:nth-child(1) button.show');
    await tab.page.keyboard.press(' ');
    assert.deepEqual(await pressed(), ['true', 'false']);
    await tab.page.focus('li.doc:nth-child(2) button.show');
    await tab.page.keyboard.press('Enter');

    // Tab on to the preview, once it shows the page, and down its page.
    const frame = await (await tab.page.$('#preview')).contentFrame();
    // (textContent, not innerText: that lays out the whole large page at every look.)
    await frame.waitForFunction(() => document.body && document.body.textContent.length > 1000, { polling: 100 });
    for (let i = 0; i < 4 && (await focused()) !== 'preview'; i++) await tab.page.keyboard.press('Tab');
    assert.equal(await focused(), 'preview');
    await tab.page.keyboard.press('PageDown');
    // The preview runs no script, so the test looks from outside, for a while.
    let scrolled = 0;
    for (let i = 0; i < 100 && scrolled === 0; i++) {
      await sleep(20);
      scrolled = await frame.evaluate(() => window.scrollY);
    }
    assert.ok(scrolled > 0);

    // Space on the links as on the buttons: a Save link, and the link to
    // the whole page under the cut preview (followed no further here).
    await tab.page.evaluate(() => {
      window.followed = [];
      for (const link of document.querySelectorAll('a.save, a.open-whole')) {
        link.addEventListener('click', (event) => {
          event.preventDefault();
          window.followed.push(link.className);
        });
      }
    });
    for (const link of ['li.doc:nth-child(1) a.save', 'a.open-whole']) {
      await tab.page.focus(link);
      await tab.page.keyboard.press(' ');
    }
    assert.deepEqual(await tab.page.evaluate(() => window.followed), ['save', 'open-whole']);
    await tab.page.close();
  });

  // A Save link gets its page's address only when it is about to be used, so
  // each way of following it must find the address there; a link followed
  // without it saves nothing, which the time limit catches.
  test('a Save link saves its page by a click, by Enter after the focus comes to it, and by a click with no pointer or focus first', { timeout: h.scaled(60000) }, async () => {
    const tab = await openPage('file');
    const downloads = await h.collectDownloads(tab.page, fs.mkdtempSync(path.join(work, 'downloads-')));
    const folder = fs.mkdtempSync(path.join(work, 'save-'));
    const r = h.randomSource(31);
    const files = ['pointer.doc', 'keyboard.doc', 'reader.doc'].map((name) => path.join(folder, name));
    for (const file of files) fs.writeFileSync(file, Buffer.concat([h.header(), h.randomBody(r, 20000)]));
    const native = h.nativeResults(files, folder);
    await upload(tab.page, files);
    await h.waitForOutcomes(tab.page, files.length);
    const link = (index) => `li.doc:nth-child(${index + 1}) a.save`;
    const ways = [
      (index) => tab.page.click(link(index)),
      async (index) => {
        await tab.page.focus(link(index));
        await tab.page.keyboard.press('Enter');
      },
      (index) => tab.page.$eval(link(index), (a) => a.click()),
    ];
    for (const [index, follow] of ways.entries()) {
      await follow(index);
      const saved = await downloads.next();
      assert.equal(saved.name, native[index].pageFile);
      assert.ok(fs.readFileSync(saved.file).equals(native[index].page), `the page saved from ${path.basename(files[index])} differs`);
    }
    await tab.page.close();
  });

  // A long list: 5,000 small documents, every 500th a Word file, chosen
  // one by one, so that the rows come in the order given.
  const LONG = 5000;
  const longName = (i) => `doc-${String(i).padStart(5, '0')}.doc`;
  function makeLongList() {
    const folder = fs.mkdtempSync(path.join(work, 'long-'));
    const body = Buffer.concat([h.header(), Buffer.from('a memo of the quarter\r\x80')]);
    return Array.from({ length: LONG }, (_, i) => {
      const file = path.join(folder, longName(i));
      fs.writeFileSync(file, i % 500 === 499 ? Buffer.concat([WORD_START, Buffer.alloc(600)]) : body);
      return file;
    });
  }

  // The rows drawn in the list's box: each one's place, name and edges, and
  // the box's edges, after two frames (the list draws at the next one).
  const drawnRows = (page) => page.evaluate(async () => {
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const box = document.getElementById('documents-view').getBoundingClientRect();
    const rows = [...document.querySelectorAll('li.doc')].map((row) => {
      const { top, bottom } = row.getBoundingClientRect();
      return { at: Number(row.getAttribute('aria-posinset')), size: Number(row.getAttribute('aria-setsize')), name: row.querySelector('.doc-name').textContent, outcome: row.dataset.outcome, top, bottom };
    });
    return { rows, top: box.top, bottom: box.bottom };
  });

  // The rows drawn are the list's in order, one after another with no gap,
  // and cover the box; `name(at)` is the name of the row at that place.
  function assertDrawnInView({ rows, top, bottom }, size, name) {
    assert.ok(rows.length > 0 && rows.length < 200, `${rows.length} rows drawn`);
    rows.forEach((row, i) => {
      assert.deepEqual([row.size, row.name], [size, name(row.at)], `row ${row.at}`);
      if (i > 0) {
        assert.equal(row.at, rows[i - 1].at + 1);
        assert.ok(Math.abs(row.top - rows[i - 1].bottom) < 1, `a gap or an overlap above row ${row.at}`);
      }
    });
    const seen = rows.filter((row) => row.bottom > top && row.top < bottom);
    assert.ok(seen.length > 0 && (seen[0].top <= top + 1 || seen[0].at === 1), 'the top of the box shows no row');
    assert.ok(seen[seen.length - 1].bottom >= bottom - 1 || seen[seen.length - 1].at === size, 'the bottom of the box shows no row');
  }

  test('5,000 documents: the page holds a bounded number of elements while they are added and converted', async () => {
    const files = makeLongList();
    const tab = await openPage('file');
    await tab.page.evaluate(() => {
      window.mostElements = 0;
      const tick = () => {
        window.mostElements = Math.max(window.mostElements, document.getElementsByTagName('*').length);
        if (!window.stopCounting) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    await upload(tab.page, files);
    await tab.page.waitForFunction(() => document.getElementById('summary').textContent === '4,990 of 5,000 converted · 10 refused', { timeout: h.scaled(180000), polling: 100 });
    const most = await tab.page.evaluate(() => {
      window.stopCounting = true;
      return window.mostElements;
    });
    assert.ok(most < 2000, `${most} elements at most`);
    assert.deepEqual(tab.errors, []);
    await tab.page.close();
  });

  test('5,000 documents: the rows in view are right after scrolling, after "Show only problems" and back; the list passes axe', async () => {
    const files = makeLongList();
    const tab = await openPage('file');
    await upload(tab.page, files);
    await tab.page.waitForFunction(() => document.getElementById('summary').textContent === '4,990 of 5,000 converted · 10 refused', { timeout: h.scaled(180000), polling: 100 });
    const name = (at) => longName(at - 1);
    assertDrawnInView(await drawnRows(tab.page), LONG, name);
    for (const fraction of [0.5, 0.137, 1, 0.999, 0]) {
      await tab.page.$eval('#documents-view', (box, f) => { box.scrollTop = f * (box.scrollHeight - box.clientHeight); }, fraction);
      assertDrawnInView(await drawnRows(tab.page), LONG, name);
    }
    await tab.page.$eval('#documents-view', (box) => { box.scrollTop = box.scrollHeight / 3; });
    await tab.page.click('#problems-only');
    const problems = await drawnRows(tab.page);
    assert.deepEqual(problems.rows.map((row) => [row.at, row.size, row.name, row.outcome]),
      Array.from({ length: 10 }, (_, i) => [i + 1, 10, longName(500 * i + 499), 'foreign']));
    assert.deepEqual(await axeViolations(tab.page), []);
    await tab.page.click('#problems-only');
    await tab.page.$eval('#documents-view', (box) => { box.scrollTop = box.scrollHeight / 2; });
    assertDrawnInView(await drawnRows(tab.page), LONG, name);
    assert.deepEqual(await axeViolations(tab.page), []);
    await tab.page.close();
  });

  test('5,000 documents: Tab walks down the rows past those first drawn, Shift+Tab back; the row with the focus keeps it when scrolled away; Remove gives it to the next row', async () => {
    const files = makeLongList().slice(0, 1000);
    const tab = await openPage('file');
    await upload(tab.page, files);
    await tab.page.waitForFunction(() => document.getElementById('summary').textContent === '998 of 1,000 converted · 2 refused', { timeout: h.scaled(180000), polling: 100 });
    const focused = () => tab.page.evaluate(() => {
      const row = document.activeElement.closest('li.doc');
      const box = document.getElementById('documents-view').getBoundingClientRect();
      const { top, bottom } = document.activeElement.getBoundingClientRect();
      return { at: Number(row?.getAttribute('aria-posinset')), name: row?.querySelector('.doc-name').textContent, label: document.activeElement.getAttribute('aria-label') || document.activeElement.textContent, inView: top >= box.top - 1 && bottom <= box.bottom + 1 };
    });
    await tab.page.focus('li.doc:first-child a.save');
    // Each converted row has three stops (Save, Preview, Remove), a refused one one.
    const steps = 3 * 150;
    for (let i = 0; i < steps; i++) await tab.page.keyboard.press('Tab');
    const down = await focused();
    assert.equal(down.at, 151, JSON.stringify(down));
    assert.equal(down.name, longName(150));
    assert.ok(down.inView, 'the row with the focus is out of view');
    await tab.page.keyboard.down('Shift');
    for (let i = 0; i < 3 * 20; i++) await tab.page.keyboard.press('Tab');
    await tab.page.keyboard.up('Shift');
    const up = await focused();
    assert.deepEqual([up.at, up.name, up.inView], [131, longName(130), true]);
    // Scrolled far away and back, the row keeps the focus.
    await tab.page.$eval('#documents-view', (box) => { box.scrollTop = box.scrollHeight; });
    await drawnRows(tab.page);
    assert.equal((await focused()).name, longName(130));
    await tab.page.keyboard.press('Tab');
    await tab.page.keyboard.press('Tab');
    assert.equal((await focused()).label, `Remove ${longName(130)}`);
    await tab.page.keyboard.press('Enter');
    const next = await focused();
    assert.deepEqual([next.at, next.name, next.label], [131, longName(131), `Remove ${longName(131)}`]);
    assert.ok((await drawnRows(tab.page)).rows.every((row) => row.size === 999));
    await tab.page.close();
  });
});

describe('the preview and the progress shown', () => {
  test('Preview brings the preview into view with the focus on it, and holds at most its limit of the page', async () => {
    const folder = fs.mkdtempSync(path.join(work, 'preview-'));
    const r = h.randomSource(77);
    const files = Array.from({ length: 80 }, (_, i) => {
      const file = path.join(folder, `row-${String(i).padStart(2, '0')}.doc`);
      writeDocument(file, h.randomBody(r, 600));
      return file;
    });
    const large = path.join(folder, 'zz-large.doc');
    writeDocument(large, text(MiB, true, 78));
    files.push(large);
    const native = h.nativeResults([large], path.join(folder, 'native'));
    const tab = await openPage('file');
    await tab.page.setViewport({ width: 900, height: 700 });
    await upload(tab.page, files);
    await h.waitForOutcomes(tab.page, files.length);
    // The second row's Preview, with the preview far below it.
    await tab.page.evaluate(() => window.scrollTo(0, 0));
    await tab.page.click('li.doc:nth-child(2) button.show');
    await tab.page.waitForFunction(() => document.activeElement?.id === 'preview', { timeout: WAIT_MS });
    const place = await tab.page.evaluate(() => {
      const box = document.getElementById('preview').getBoundingClientRect();
      return { top: box.top, height: window.innerHeight, below: document.querySelector('li.doc:nth-child(2)').getBoundingClientRect().top };
    });
    assert.ok(place.top >= 0 && place.top < place.height, JSON.stringify(place));
    // The first 256 KiB of the large page, as the browser reads its bytes.
    const limit = 256 * 1024;
    // The last row, drawn once the list is scrolled to its end.
    await tab.page.$eval('#documents-view', (box) => { box.scrollTop = box.scrollHeight; });
    await tab.page.waitForFunction(() => document.querySelector('li.doc:last-child .doc-name').textContent === 'zz-large.doc', { timeout: WAIT_MS });
    await tab.page.$eval('li.doc:last-child button.show', (show) => show.click());
    await tab.page.waitForFunction(() => document.getElementById('preview-note').textContent.startsWith('zz-large.html'), { timeout: WAIT_MS });
    const shown = await tab.page.$eval('#preview', (frame) => frame.srcdoc);
    assert.ok(native[0].page.length > limit);
    assert.equal(shown, new TextDecoder('windows-1252').decode(native[0].page.subarray(0, limit)));
    await tab.page.close();
  });

  test('a single page converted comes into the preview by itself, leaving the focus and the scrolling where they were', async () => {
    const tab = await openPage('file');
    await tab.page.setViewport({ width: 900, height: 400 });
    await tab.page.focus('#choose-folder');
    await upload(tab.page, [path.join(h.root, 'samples', 'memo.doc')]);
    await tab.page.waitForFunction(() => document.getElementById('preview-note').textContent.startsWith('memo.html'), { timeout: WAIT_MS });
    const state = await tab.page.evaluate(() => ({
      focused: document.activeElement.id,
      scrolled: window.scrollY,
      // The preview is out of view: shown there by itself, it would have
      // to be scrolled to.
      below: document.getElementById('preview').getBoundingClientRect().top >= window.innerHeight,
    }));
    assert.deepEqual(state, { focused: 'choose-folder', scrolled: 0, below: true });
    assert.equal(await tab.page.$eval('#preview', (frame) => frame.hidden), false);
    await tab.page.close();
  });

  test('a row shows its progress bar whenever it shows progress, and the line counts the documents as they finish', async () => {
    const tab = await openPage('file', { prepare: ONE_HELPER });
    // Every change of a row or of the line, with what it showed then.
    await tab.page.evaluate(() => {
      window.seen = { bars: [], overall: [] };
      new MutationObserver(() => {
        for (const row of document.querySelectorAll('li.doc')) {
          if (!/^\d+%$/.test(row.querySelector('.detail').textContent)) continue;
          window.seen.bars.push(row.querySelector('progress').hidden);
          const overall = document.getElementById('overall');
          window.seen.overall.push([overall.hidden, overall.value, overall.max]);
        }
      }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    });
    await upload(tab.page, [path.join(h.root, 'samples', 'memo.doc'), bigDocument]);
    await h.waitForOutcomes(tab.page, 2, h.scaled(180000));
    const seen = await tab.page.evaluate(() => window.seen);
    assert.ok(seen.bars.length > 0, 'no progress was shown');
    assert.deepEqual(seen.bars.filter((hidden) => hidden), []);
    // While the second converts, the line's bar shows the first one done.
    assert.deepEqual(seen.overall.filter(([hidden, value, max]) => hidden || value !== 1 || max !== 2), []);
    assert.equal((await summaries(tab.page)).line, '2 of 2 converted');
    assert.equal(await tab.page.$eval('#overall', (bar) => bar.hidden), true);
    await tab.page.close();
  });
});

describe('workers that fail', () => {
  // The failure comes once the first documents are given to the worker,
  // which does not get ready before: they wait when it comes.
  const onFirstDocuments = (fail) => `WebAssembly.instantiate = () => new Promise((resolve, reject) => {
    self.addEventListener('message', (event) => { if (event.data.type === 'add') (${fail})(reject); });
  });\n`;
  // [what fails, the code in front of the coordinator's script, the reason the rows give]
  const cases = [
    ['the worker cannot start', onFirstDocuments("() => setTimeout(() => { throw new Error('no worker here'); })"),
      /^the conversion worker could not be started: .*no worker here/],
    ['the converter cannot be compiled', onFirstDocuments("(reject) => reject(new WebAssembly.CompileError('no module here'))"),
      /^the converter could not be started \(.*no module here/],
  ];
  for (const [what, code, reason] of cases) {
    test(`${what}: every waiting row, and every later one, says why, and none stays waiting`, async () => {
      const tab = await openPage('file', { prepare: preparedWorkers(code) });
      const folder = fs.mkdtempSync(path.join(work, 'no-worker-'));
      const files = ['a.doc', 'b.doc'].map((name) => path.join(folder, name));
      for (const file of files) writeDocument(file, Buffer.from('text'));
      await upload(tab.page, files);
      await h.waitForOutcomes(tab.page, 2, WAIT_MS);
      await upload(tab.page, [path.join(h.root, 'samples', 'memo.doc')]);
      await h.waitForOutcomes(tab.page, 3, WAIT_MS);
      const rows = await h.readRows(tab.page);
      assert.deepEqual(rows.map((row) => row.outcome), ['failed', 'failed', 'failed']);
      for (const row of rows) assert.match(row.detail, reason);
      assert.equal(await tab.page.$eval('#cancel', (b) => b.disabled), true);
      await tab.page.close();
    });
  }

  // The page's tries to start its worker: it makes at most this many.
  const START_TRIES = 3;

  test('a worker that never starts, nor says so, gets another beside it, and the documents convert on that one', async () => {
    // The page's first worker runs a script that ignores every message.
    const tab = await openPage('file', { prepare: (page) => page.evaluateOnNewDocument(() => {
      const PageWorker = Worker;
      window.workersMade = 0;
      window.Worker = function Worker(url, options) {
        if (options?.name === 'helper') return new PageWorker(url, options);
        window.workersMade += 1;
        if (window.workersMade > 1) return new PageWorker(url, options);
        return new PageWorker(URL.createObjectURL(new Blob(['self.onmessage = () => {};'], { type: 'text/javascript' })));
      };
    }) });
    await upload(tab.page, [path.join(h.root, 'samples', 'memo.doc')]);
    await h.waitForOutcomes(tab.page, 1, WAIT_MS);
    const [row] = await h.readRows(tab.page);
    assert.equal(row.outcome, 'converted', row.detail);
    // A busy machine may have the second slow to start too, and a third
    // started beside them.
    const made = await tab.page.evaluate(() => window.workersMade);
    assert.ok(made >= 2 && made <= START_TRIES, `${made} workers made`);
    await tab.page.close();
  });

  test('workers slow to start are none given up: past the last try the rows say what they wait for, and the first ready takes the work', async () => {
    // Every coordinating worker gets its messages only once the test lets
    // it, as though it took that long to start.
    const tab = await openPage('file', { prepare: (page) => page.evaluateOnNewDocument(() => {
      const PageWorker = Worker;
      window.slowWorkers = [];
      window.Worker = function Worker(url, options) {
        if (options?.name === 'helper') return new PageWorker(url, options);
        const real = new PageWorker(url, options);
        const slow = { held: [], go: false, ended: false };
        slow.release = () => {
          slow.go = true;
          for (const sent of slow.held.splice(0)) real.postMessage(...sent);
        };
        window.slowWorkers.push(slow);
        return {
          postMessage: (...sent) => (slow.go ? real.postMessage(...sent) : slow.held.push(sent)),
          terminate: () => {
            slow.ended = true;
            real.terminate();
          },
          set onmessage(handler) { real.onmessage = handler; },
          set onerror(handler) { real.onerror = handler; },
        };
      };
    }) });
    const memo = path.join(h.root, 'samples', 'memo.doc');
    await upload(tab.page, [memo]);
    await tab.page.waitForFunction(() => document.querySelector('li.doc .detail')?.textContent === 'the conversion worker has not started yet',
      { timeout: h.scaled(3 * 60000) });
    assert.deepEqual((await h.readRows(tab.page)).map((row) => row.outcome), ['waiting']);
    assert.equal(await tab.page.evaluate(() => window.slowWorkers.length), START_TRIES);
    // The first started is the first to be ready: it converts, the others
    // are ended, and a document given after converts too.
    await tab.page.evaluate(() => window.slowWorkers[0].release());
    await h.waitForOutcomes(tab.page, 1, WAIT_MS);
    await upload(tab.page, [memo]);
    await h.waitForOutcomes(tab.page, 2, WAIT_MS);
    const rows = await h.readRows(tab.page);
    assert.deepEqual(rows.map((row) => row.outcome), ['converted', 'converted'], rows.map((row) => row.detail).join('; '));
    assert.deepEqual(await tab.page.evaluate(() => window.slowWorkers.map((slow) => slow.ended)), [false, ...Array(START_TRIES - 1).fill(true)]);
    await tab.page.close();
  });

  test('a helper whose converter crashed is replaced, and the documents after it convert', async () => {
    const folder = fs.mkdtempSync(path.join(work, 'helper-crash-'));
    const files = ['first.doc', 'crash.doc', 'second.doc', 'third.doc'].map((name) => path.join(folder, name));
    for (const file of files) fs.copyFileSync(path.join(h.root, 'samples', 'memo.doc'), file);
    const native = h.nativeResults(files, path.join(folder, 'native'));
    const crashing = wrapConverter(`(() => { ${NAMES} let dead = false; const trap = () => { throw new WebAssembly.RuntimeError('unreachable'); }; return {
      _fc_open(open, pointer, length) { if (dead) trap(); const c = open(pointer, length); names.set(c, nameOf(pointer, length)); return c; },
      _fc_feed(feed, c, size) { if (dead || names.get(c) === 'crash.doc') { dead = true; trap(); } return feed(c, size); },
      _fc_close(close, c) { if (dead) trap(); return close(c); },
    }; })()`);
    const tab = await openPage('file', { prepare: preparedWorkers("Object.defineProperty(navigator, 'hardwareConcurrency', { value: 2 });\n", { helpers: crashing }) });
    await expectOnlyTheCrashFailed(tab, files, native);
    await tab.page.close();
  });

  test('a helper that stops in the middle of a document leaves its row with the reason, and Save all usable', async () => {
    const folder = fs.mkdtempSync(path.join(work, 'helper-stops-'));
    const stops = path.join(folder, 'stops.doc');
    writeDocument(stops, text(6 * MiB, false, 5));
    const memo = path.join(h.root, 'samples', 'memo.doc');
    // Past 3 MiB of stops.doc, the helper's reads never end, and it stops
    // with an error of its own.
    const stopping = wrapConverter(`(() => { ${NAMES} const fed = new Map(); return {
      _fc_open(open, pointer, length) { const c = open(pointer, length); names.set(c, nameOf(pointer, length)); return c; },
      _fc_feed(feed, c, size) {
        fed.set(c, (fed.get(c) || 0) + size);
        if (names.get(c) === 'stops.doc' && fed.get(c) > 3 * 1024 * 1024 && !self.stopped) {
          self.stopped = true;
          ReadableStreamDefaultReader.prototype.read = () => new Promise(() => {});
          setTimeout(() => { throw new Error('the helper stopped here'); });
        }
        return feed(c, size);
      },
    }; })()`);
    const tab = await openPage('file', { prepare: preparedWorkers("Object.defineProperty(navigator, 'hardwareConcurrency', { value: 2 });\n", { helpers: stopping }) });
    await upload(tab.page, [memo, stops, memo]);
    await h.waitForOutcomes(tab.page, 3);
    const rows = await h.readRows(tab.page);
    assert.deepEqual(rows.map((row) => row.outcome), ['converted', 'failed', 'converted']);
    assert.match(rows[1].detail, /^the worker converting it stopped \(.*the helper stopped here\)$/);
    assert.equal(await tab.page.$eval('#save-all', (b) => b.disabled), false);
    await tab.page.close();
  });

  test('the helpers start one at a time, each once the one before is ready', async () => {
    // Each helper the page makes, and each first ready (as the coordinating
    // worker hears it), as reports.
    const watching = `(() => {
      const say = (type) => postMessage({ type: 'reports', reports: [{ type }] });
      ${onHelperPorts(`(port) => port.addEventListener('message', (event) => {
        if (event.data.type === 'ready') say('helper-ready');
      })`)}
    })();\n`;
    const tab = await openPage('file', { prepare: (page) => preparedWorkers(`${watching}Object.defineProperty(navigator, 'hardwareConcurrency', { value: 5 });\n`)(page)
      .then(() => page.evaluateOnNewDocument(() => {
        const PageWorker = window.Worker;
        window.Worker = function Worker(url, options) {
          if (options?.name === 'helper') window.workerReports.push({ type: 'helper-made' });
          return new PageWorker(url, options);
        };
      })) });
    await upload(tab.page, [path.join(h.root, 'samples', 'memo.doc')]);
    await h.waitForOutcomes(tab.page, 1);
    await tab.page.waitForFunction(() => window.workerReports.filter((r) => r.type === 'helper-ready').length === 4);
    const seen = await tab.page.evaluate(() => window.workerReports.filter((r) => r.type.startsWith('helper-')).map((r) => r.type));
    assert.deepEqual(seen, Array(4).fill(['helper-made', 'helper-ready']).flat());
    await tab.page.close();
  });

  // Firefox on a busy machine now and then never came back from a worker's
  // own start of another: the page starts the helpers, and no worker needs
  // Worker. A large document is cut into pieces only while helpers exist.
  test('no worker starts a worker: with none to be had in the workers, helpers convert a large document in pieces, to the command line\'s page', async () => {
    const folder = fs.mkdtempSync(path.join(work, 'no-worker-in-workers-'));
    const large = path.join(folder, 'large.doc');
    writeDocument(large, text(2 * PIECE_BODY + 5, true, 22));
    const native = h.nativeResults([large], path.join(folder, 'native'));
    const noWorker = 'self.Worker = undefined;\n';
    const tab = await openPage('file', { prepare: preparedWorkers(`${noWorker}Object.defineProperty(navigator, 'hardwareConcurrency', { value: 3 });\n`, { helpers: noWorker }) });
    const downloads = await h.collectDownloads(tab.page, fs.mkdtempSync(path.join(work, 'downloads-')));
    await upload(tab.page, [large]);
    await h.waitForOutcomes(tab.page, 1);
    const rows = await h.readRows(tab.page);
    assertRowsMatch(rows, native);
    assert.ok(rows[0].pieces > 1, `${rows[0].pieces} pieces`);
    await tab.page.click('li.doc a.save');
    const saved = await downloads.next();
    assert.equal(h.sha256OfFile(saved.file), h.sha256(native[0].page));
    assert.deepEqual(tab.errors, []);
    await tab.page.close();
    fs.rmSync(folder, { recursive: true });
  });

  // The one helper of a machine of two processors never runs, nor says so:
  // the documents convert on the coordinating worker, a large one in pieces.
  test('a helper that never starts, nor says so: the documents convert beside it, to the command line\'s pages', async () => {
    const folder = fs.mkdtempSync(path.join(work, 'helper-never-'));
    const large = path.join(folder, 'large.doc');
    writeDocument(large, text(2 * PIECE_BODY + 5, true, 21));
    const files = [path.join(h.root, 'samples', 'memo.doc'), large];
    const native = h.nativeResults(files, path.join(folder, 'native'));
    const deaf = "Object.defineProperty(self, 'onmessage', { set() {}, get: () => null });\n";
    const tab = await openPage('file', { prepare: preparedWorkers("Object.defineProperty(navigator, 'hardwareConcurrency', { value: 2 });\n", { helpers: deaf }) });
    const downloads = await h.collectDownloads(tab.page, fs.mkdtempSync(path.join(work, 'downloads-')));
    await upload(tab.page, files);
    await h.waitForOutcomes(tab.page, files.length);
    const rows = await h.readRows(tab.page);
    assertRowsMatch(rows, native);
    assert.ok(rows[1].pieces > 1, `${rows[1].pieces} pieces`);
    const entries = await saveAllAsZip(tab.page, downloads);
    assert.ok(Buffer.from(entries['memo.html']).equals(native[0].page));
    assert.ok(Buffer.from(entries['large.html']).equals(native[1].page));
    assert.deepEqual(tab.errors, []);
    await tab.page.close();
    fs.rmSync(folder, { recursive: true });
  });

  test('a helper that goes silent in the middle of a document, with no error: the document converts beside it, and those after', async () => {
    const folder = fs.mkdtempSync(path.join(work, 'helper-silent-'));
    const silent = path.join(folder, 'silent.doc');
    writeDocument(silent, text(6 * MiB, true, 6));
    const files = [path.join(h.root, 'samples', 'memo.doc'), silent, path.join(folder, 'after.doc')];
    writeDocument(files[2], text(70000, true, 7));
    const native = h.nativeResults(files, path.join(folder, 'native'));
    // Past 3 MiB of silent.doc, the helper's reads never end, and it says
    // nothing more.
    const silencing = wrapConverter(`(() => { ${NAMES} const fed = new Map(); return {
      _fc_open(open, pointer, length) { const c = open(pointer, length); names.set(c, nameOf(pointer, length)); return c; },
      _fc_feed(feed, c, size) {
        fed.set(c, (fed.get(c) || 0) + size);
        if (names.get(c) === 'silent.doc' && fed.get(c) > 3 * 1024 * 1024) ReadableStreamDefaultReader.prototype.read = () => new Promise(() => {});
        return feed(c, size);
      },
    }; })()`);
    const tab = await openPage('file', { prepare: preparedWorkers("Object.defineProperty(navigator, 'hardwareConcurrency', { value: 2 });\n", { helpers: silencing }) });
    const downloads = await h.collectDownloads(tab.page, fs.mkdtempSync(path.join(work, 'downloads-')));
    await upload(tab.page, files);
    await h.waitForOutcomes(tab.page, files.length);
    const rows = await h.readRows(tab.page);
    assertRowsMatch(rows, native);
    const entries = await saveAllAsZip(tab.page, downloads);
    rows.forEach((row, i) => assert.ok(Buffer.from(entries[row.pageName]).equals(native[i].page), row.name));
    assert.deepEqual(tab.errors, []);
    await tab.page.close();
    fs.rmSync(folder, { recursive: true });
  });

  test('a copy into the converter\'s memory is right however the memory grows while a document is read', async () => {
    const folder = fs.mkdtempSync(path.join(work, 'growth-'));
    const file = path.join(folder, 'growing.doc');
    writeDocument(file, text(40 * MiB, true, 9));
    const native = h.nativeResults([file], path.join(folder, 'native'));
    // Reads of sizes from 1 byte to 24 MiB, one after another, with the
    // converter's memory measured before each: the 24 MiB one must grow it.
    const varied = `(() => {
        const sizes = [1, 17, 18, 511, 4096, 65536, 1 << 20, 6 << 20, 24 << 20, 3, 100000, 5 << 20];
        const stream = Blob.prototype.stream;
        Blob.prototype.stream = function variedStream() {
          const reader = stream.call(this).getReader();
          let held = new Uint8Array(0);
          let turn = 0;
          let sizesSeen = new Set();
          return new ReadableStream({
            async pull(controller) {
              const want = sizes[turn++ % sizes.length];
              while (held.length < want) {
                const { value, done } = await reader.read();
                if (done) break;
                const joined = new Uint8Array(held.length + value.length);
                joined.set(held);
                joined.set(value, held.length);
                held = joined;
              }
              if (self.HEAPU8) sizesSeen.add(self.HEAPU8.buffer.byteLength);
              if (held.length === 0) {
                postMessage({ type: 'reports', reports: [], memorySizes: [...sizesSeen] });
                controller.close();
                return;
              }
              controller.enqueue(held.slice(0, want));
              held = held.slice(want);
            },
          });
        };
      })();\n`;
    const tab = await openPage('file', { prepare: (page) => preparedWorkers(varied, NO_HELPERS)(page).then(() => KEEP_FROM_WORKER('memorySizes')(page)) });
    const downloads = await h.collectDownloads(tab.page, fs.mkdtempSync(path.join(work, 'downloads-')));
    await upload(tab.page, [file]);
    await h.waitForOutcomes(tab.page, 1);
    const [row] = await h.readRows(tab.page);
    assert.equal(row.outcome, 'converted', row.detail);
    assert.ok((await tab.page.evaluate(() => window.memorySizes)).length > 1, 'the converter\'s memory did not grow');
    await tab.page.click('li.doc a.save');
    const saved = await downloads.next();
    assert.equal(h.sha256OfFile(saved.file), h.sha256(native[0].page));
    await tab.page.close();
  });
});

describe('the zip, read by every unzip there is', () => {
  // [reader, its command to unpack ZIP into DIR, whether it gives a file
  // the mode its entry holds (Python's zipfile gives none)]
  const readers = [
    ['unzip', (zip, dir) => ['unzip', ['-q', zip, '-d', dir]], true],
    ['bsdtar', (zip, dir) => ['bsdtar', ['-xf', zip, '-C', dir]], true],
    ['7z', (zip, dir) => ['7z', ['x', '-y', `-o${dir}`, zip]], true],
    ['python3', (zip, dir) => ['python3', ['-c', 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])', zip, dir]], false],
  ];
  const NAMES = ['Müller Akten/Über/Brief.doc', 'Γράμματα/Επιστολή.doc', '手紙/会議のメモ.doc', 'plain/memo.doc'];

  function tree(dir, prefix = '') {
    return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => (entry.isDirectory()
      ? tree(path.join(dir, entry.name), `${prefix}${entry.name}/`)
      : [`${prefix}${entry.name}`])).sort();
  }

  // CRC-32 as zip and zlib have it.
  function crc32(bytes) {
    let crc = 0xffffffff;
    for (const byte of bytes) {
      crc ^= byte;
      for (let k = 0; k < 8; k++) crc = crc & 1 ? (crc >>> 1) ^ 0xedb88320 : crc >>> 1;
    }
    return (crc ^ 0xffffffff) >>> 0;
  }

  // The extra fields of a header's `extra` bytes: id -> data.
  function extraFields(extra) {
    const fields = new Map();
    for (let at = 0; at + 4 <= extra.length; at += 4 + extra.readUInt16LE(at + 2)) {
      fields.set(extra.readUInt16LE(at), extra.subarray(at + 4, at + 4 + extra.readUInt16LE(at + 2)));
    }
    return fields;
  }

  // Each entry of `zip` as its central directory and its local header give
  // it: [name's bytes, extra fields] of each.
  function zipHeaders(zip) {
    const end = zip.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
    const entries = [];
    let at = zip.readUInt32LE(end + 16);
    for (let count = zip.readUInt16LE(end + 10); count > 0; count--) {
      const [nameLength, extraLength, commentLength] = [28, 30, 32].map((offset) => zip.readUInt16LE(at + offset));
      const name = zip.subarray(at + 46, at + 46 + nameLength);
      const central = [name, extraFields(zip.subarray(at + 46 + nameLength, at + 46 + nameLength + extraLength))];
      const local = zip.readUInt32LE(at + 42);
      const [localName, localExtra] = [26, 28].map((offset) => zip.readUInt16LE(local + offset));
      entries.push({
        central,
        local: [zip.subarray(local + 30, local + 30 + localName), extraFields(zip.subarray(local + 30 + localName, local + 30 + localName + localExtra))],
      });
      at += 46 + nameLength + extraLength + commentLength;
    }
    return entries;
  }

  test('names in Latin, Greek and Japanese come out as they went in, with the pages\' bytes and the mode 644 whatever the umask', async (t) => {
    const parent = fs.mkdtempSync(path.join(work, 'names-'));
    const top = path.join(parent, 'Akten');
    for (const name of NAMES) {
      fs.mkdirSync(path.dirname(path.join(top, name)), { recursive: true });
      writeDocument(path.join(top, name), Buffer.from(name));
    }
    const tab = await openPage('file');
    const downloads = await h.collectDownloads(tab.page, fs.mkdtempSync(path.join(work, 'downloads-')));
    // Firefox's automation gives no folder: the documents go in one by one,
    // their names without folders.
    const expected = FIREFOX ? NAMES.map((name) => path.basename(name)) : NAMES.map((name) => `Akten/${name}`);
    if (FIREFOX) await upload(tab.page, NAMES.map((name) => path.join(top, name)));
    else await upload(tab.page, [top], '#folder-input');
    await h.waitForOutcomes(tab.page, NAMES.length);
    const native = h.nativeResults(NAMES.map((name) => path.join(top, name)), path.join(parent, 'native'));
    await tab.page.click('#save-all');
    const zip = await downloads.next();
    const pages = expected.map((name) => name.replace(/\.doc$/, '.html'));
    // A name not in ASCII is also in the Unicode path field, in both of
    // its entry's headers: its version, the CRC-32 of the name the header
    // holds, and the name in UTF-8. A reader that finds the CRC-32 wrong
    // ignores the field.
    const data = fs.readFileSync(zip.file);
    for (const { central, local } of zipHeaders(data)) {
      for (const [name, fields] of [central, local]) {
        const field = fields.get(0x7075);
        assert.equal(Boolean(field), /[^\x00-\x7f]/.test(name.toString('utf8')), name.toString('utf8'));
        if (!field) continue;
        assert.deepEqual([field[0], field.readUInt32LE(1), field.subarray(5).toString('utf8')], [1, crc32(name), name.toString('utf8')]);
      }
    }
    // Each reader unpacks under umask 002, which would leave the pages
    // writable by the group if the zip gave no mode.
    const env = { ...process.env, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' };
    for (const [reader, command, givesModes] of readers) {
      const dir = fs.mkdtempSync(path.join(parent, `${reader}-`));
      const [program, args] = command(zip.file, dir);
      if (!fs.existsSync(program) && spawnSync('sh', ['-c', `command -v ${program}`]).status !== 0) {
        t.diagnostic(`${reader} is not installed`);
        continue;
      }
      const run = spawnSync('sh', ['-c', 'umask 002 && exec "$@"', 'sh', program, ...args], { env, encoding: 'utf8' });
      assert.equal(run.status, 0, `${reader}: ${run.stderr}`);
      assert.deepEqual(tree(dir), pages.slice().sort(), reader);
      pages.forEach((page, i) => assert.ok(fs.readFileSync(path.join(dir, page)).equals(native[NAMES.findIndex((n) => page.endsWith(path.basename(n).replace(/\.doc$/, '.html')))].page), `${reader}: ${page}`));
      if (givesModes) {
        const modes = pages.map((page) => (fs.statSync(path.join(dir, page)).mode & 0o777).toString(8));
        assert.deepEqual(modes, pages.map(() => '644'), reader);
      }
    }
    await tab.page.close();
  });
});

// Every file in the folder PICK_PRIVATE_FOLDER gives, by its path: the
// SHA-256 of its bytes. `write` first puts files there ({ path: text }) in
// place of all there was.
function privateFolder(page, write = null) {
  return page.evaluate(async (toWrite) => {
    const storage = await navigator.storage.getDirectory();
    if (toWrite) await storage.removeEntry('pages', { recursive: true }).catch(() => {});
    const root = await storage.getDirectoryHandle('pages', { create: true });
    for (const [name, content] of Object.entries(toWrite || {})) {
      const parts = name.split('/');
      const file = parts.pop();
      let dir = root;
      for (const part of parts) dir = await dir.getDirectoryHandle(part, { create: true });
      const writable = await (await dir.getFileHandle(file, { create: true })).createWritable();
      await writable.write(content);
      await writable.close();
    }
    const found = {};
    const walk = async (dir, prefix) => {
      for await (const [name, handle] of dir.entries()) {
        if (handle.kind === 'directory') {
          await walk(handle, `${prefix}${name}/`);
        } else {
          try {
            const digest = await crypto.subtle.digest('SHA-256', await (await handle.getFile()).arrayBuffer());
            found[`${prefix}${name}`] = [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
          } catch (error) {
            found[`${prefix}${name}`] = `not readable: ${error.name}`;
          }
        }
      }
    };
    await walk(root, '');
    return found;
  }, write);
}

describe('saving into a folder', () => {
  for (const agree of [true, false]) {
    test(`every page goes into the folder with its folders as it is made; a page there is replaced only ${agree ? 'once the user agreed, asked once' : 'if the user agrees: here not'}`, chromiumOnly(FOLDERS), async () => {
      const parent = fs.mkdtempSync(path.join(work, 'into-folder-'));
      const letters = path.join(parent, 'letters');
      const r = h.randomSource(agree ? 1 : 2);
      const files = { 'early.doc': 3000, 'letters/1991/memo.doc': 4000, 'letters/1992/list.doc': 70000 };
      for (const [name, size] of Object.entries(files)) {
        fs.mkdirSync(path.dirname(path.join(parent, name)), { recursive: true });
        writeDocument(path.join(parent, name), h.randomBody(r, size));
      }
      // A large one, in pieces, to be written as they are joined; without
      // agreement it is cancelled part-way and leaves nothing.
      writeDocument(path.join(letters, 'large.doc'), text(2.5 * PIECE_BODY, true, 3));
      const native = h.nativeResults(['early.doc', 'letters/1991/memo.doc', 'letters/1992/list.doc', 'letters/large.doc'].map((name) => path.join(parent, name)), path.join(parent, 'native'));
      const tab = await openPage('http', { prepare: PICK_PRIVATE_FOLDER });
      tab.confirm = agree;
      await privateFolder(tab.page, {
        'early.html': 'an early page', 'letters/1991/memo.html': 'an old page', 'letters/1992/list.html': 'another old page', 'other.txt': 'kept',
      });

      // A page made before the folder is chosen goes there once it is, and
      // is the first to ask.
      await upload(tab.page, [path.join(parent, 'early.doc')]);
      await h.waitForOutcomes(tab.page, 1);
      assert.equal(await tab.page.$eval('#save-folder', (b) => b.hidden), false);
      await tab.page.click('#save-folder');
      await h.withinLimit((async () => {
        while (tab.dialogs.length === 0) await sleep(20);
      })(), WAIT_MS, 'waiting for the question whether to replace');
      const cancelled = agree ? null : clickOnProgress(tab.page, 3, '#cancel');
      await upload(tab.page, [letters], '#folder-input');
      await cancelled;
      await h.waitForOutcomes(tab.page, 4, h.scaled(180000));
      // The first row, made before, says what became of its page once it is
      // written, or not; past the limit, what it says is checked below.
      await tab.page.waitForFunction(() => document.querySelector('li.doc .detail').textContent.includes('saved into the folder'), { timeout: WAIT_MS }).catch(() => {});
      const rows = await h.readRows(tab.page);
      assert.deepEqual(tab.dialogs.map((dialog) => dialog.type), ['confirm']);
      assert.match(tab.dialogs[0].message, /such as early\.html\./);
      const old = (text) => h.sha256(Buffer.from(text));
      const expected = agree ? {
        'early.html': h.sha256(native[0].page), 'letters/1991/memo.html': h.sha256(native[1].page),
        'letters/1992/list.html': h.sha256(native[2].page), 'letters/large.html': h.sha256(native[3].page), 'other.txt': old('kept'),
      } : {
        'early.html': old('an early page'), 'letters/1991/memo.html': old('an old page'),
        'letters/1992/list.html': old('another old page'), 'other.txt': old('kept'),
      };
      // A page cancelled while it was being written is removed once the
      // writing has stopped.
      let tree = await privateFolder(tab.page);
      for (const start = Date.now(); !isDeepStrictEqual(tree, expected) && Date.now() - start < WAIT_MS;) {
        await sleep(100);
        tree = await privateFolder(tab.page);
      }
      assert.deepEqual(tree, expected);
      assert.deepEqual(rows.map((row) => row.outcome), agree ? ['converted', 'converted', 'converted', 'converted'] : ['converted', 'converted', 'converted', 'cancelled']);
      const said = rows.map((row) => row.detail.replace(/^.* in [\d.]+ s · /, ''));
      if (agree) {
        assert.deepEqual(said, ['early.html', 'letters/1991/memo.html', 'letters/1992/list.html', 'letters/large.html'].map((name) => `saved into the folder as ${name}`));
      } else {
        assert.deepEqual(said.slice(0, 3), ['not saved into the folder: the folder has a page early.html already, which was not to be replaced',
          'not saved into the folder: the folder has a page letters/1991/memo.html already, which was not to be replaced',
          'not saved into the folder: the folder has a page letters/1992/list.html already, which was not to be replaced']);
      }
      // The pages are still the row's to save and preview; Clear all asks
      // only while one is not saved.
      const downloads = await h.collectDownloads(tab.page, fs.mkdtempSync(path.join(work, 'downloads-')));
      await tab.page.$eval('li.doc:nth-child(2) a.save', (link) => link.click());
      assert.ok(fs.readFileSync((await downloads.next()).file).equals(native[1].page));
      await tab.page.$eval('li.doc:nth-child(3) button.show', (show) => show.click());
      await tab.page.waitForFunction(() => document.getElementById('preview').srcdoc.length > 1000, { timeout: WAIT_MS });
      tab.confirm = false;
      await tab.page.click('#clear-all');
      assert.equal(tab.dialogs.length, agree ? 1 : 2);
      assert.deepEqual(tab.errors, []);
      await tab.page.close();
    });
  }

  test('Clear all stops the saving into the folder: a page converted after it stays on the page only', chromiumOnly(FOLDERS), async () => {
    const folder = fs.mkdtempSync(path.join(work, 'clear-saving-'));
    const files = ['first.doc', 'after.doc'].map((name) => path.join(folder, name));
    for (const file of files) writeDocument(file, Buffer.from(path.basename(file)));
    const native = h.nativeResults(files, path.join(folder, 'native'));
    const tab = await openPage('http', { prepare: PICK_PRIVATE_FOLDER });
    await privateFolder(tab.page, {});
    await tab.page.click('#save-folder');
    await tab.page.waitForSelector('#save-note:not([hidden])');
    await upload(tab.page, [files[0]]);
    await h.waitForOutcomes(tab.page, 1);
    assert.match((await h.readRows(tab.page))[0].detail, / · saved into the folder as first\.html$/);
    await tab.page.click('#clear-all');
    assert.equal(await tab.page.$eval('#save-note', (note) => note.hidden), true);
    await upload(tab.page, [files[1]]);
    await h.waitForOutcomes(tab.page, 1);
    const [row] = await h.readRows(tab.page);
    // A page written into the folder is there before its row says it is
    // converted.
    assert.match(row.detail, /^[\d.]+ KiB in [\d.]+ s$/);
    assert.deepEqual(await privateFolder(tab.page), { 'first.html': h.sha256(native[0].page) });
    assert.deepEqual(tab.dialogs, []);
    await tab.page.close();
  });

  // The helper writing Stalled.doc into the folder slows down once 6 MiB of
  // it are converted, each read then taking 200 ms until the next document
  // is opened, so that the page is caught while it is being written; `stop`
  // has the helper stop there with an error of its own instead, its reads
  // never ending.
  const stalling = (stop) => wrapConverter(`(() => { ${NAMES} const fed = new Map(); let slow = false; return {
    _fc_open(open, pointer, length) { slow = false; const c = open(pointer, length); names.set(c, nameOf(pointer, length)); return c; },
    _fc_feed(feed, c, size) {
      fed.set(c, (fed.get(c) || 0) + size);
      if (names.get(c) === 'Stalled.doc' && fed.get(c) > 6 * 1024 * 1024 && !self.stalled) {
        self.stalled = true;
        slow = true;
        const read = ReadableStreamDefaultReader.prototype.read;
        ReadableStreamDefaultReader.prototype.read = ${stop}
          ? () => new Promise(() => {})
          : function slowRead() { return new Promise((resolve) => setTimeout(resolve, slow ? 200 : 0)).then(() => read.call(this)); };
        if (${stop}) setTimeout(() => { throw new Error('the helper stopped here'); });
      }
      return feed(c, size);
    },
  }; })()`);

  // [what ends the save, whether the helper stops, how the test ends it, the
  // row then]. Cancelled, the document is converted again, into the place
  // its first page was to have.
  const ends = [
    ['Cancel', false, (tab) => tab.page.click('#cancel'), 'cancelled'],
    ['the helper writing it stopping', true, () => {}, 'failed'],
  ];
  for (const [what, stop, end, outcome] of ends) {
    test(`a page being written into the folder, ended by ${what}, leaves nothing there, no .crswap file either`, chromiumOnly(FOLDERS), async () => {
      const folder = fs.mkdtempSync(path.join(work, 'stalled-'));
      const stalled = path.join(folder, 'Stalled.doc');
      writeDocument(stalled, text(14 * MiB, false, 14));
      const workers = preparedWorkers("Object.defineProperty(navigator, 'hardwareConcurrency', { value: 2 });\n", { helpers: stalling(stop) });
      const tab = await openPage('http', { prepare: (page) => Promise.all([PICK_PRIVATE_FOLDER(page), workers(page)]) });
      const before = await privateFolder(tab.page, { 'other.txt': 'kept' });
      await tab.page.click('#save-folder');
      await tab.page.waitForSelector('#save-note:not([hidden])');
      await upload(tab.page, [stalled]);
      // The browser writes the page into a file of its own beside it, and
      // puts it in the page's place when it is closed.
      let tree = await privateFolder(tab.page);
      for (const start = Date.now(); !tree['Stalled.html.crswap'] && Date.now() - start < WAIT_MS;) tree = await privateFolder(tab.page);
      assert.deepEqual(Object.keys(tree).sort(), ['Stalled.html', 'Stalled.html.crswap', 'other.txt']);
      await end(tab);
      await h.waitForOutcomes(tab.page, 1);
      const [row] = await h.readRows(tab.page);
      assert.equal(row.outcome, outcome, row.detail);
      for (const start = Date.now(); !isDeepStrictEqual(tree, before) && Date.now() - start < WAIT_MS;) {
        await sleep(100);
        tree = await privateFolder(tab.page);
      }
      assert.deepEqual(tree, before);
      if (!stop) {
        await upload(tab.page, [stalled]);
        await h.waitForOutcomes(tab.page, 2);
        const again = (await h.readRows(tab.page))[1];
        assert.match(again.detail, / · saved into the folder as Stalled\.html$/);
        assert.deepEqual(Object.keys(await privateFolder(tab.page)).sort(), ['Stalled.html', 'other.txt']);
      }
      assert.deepEqual(tab.errors, []);
      await tab.page.close();
    });
  }
});

describe('saving into a folder, and a worker replaced', () => {
  test('the worker started after a converter crash writes the pages after into the folder too', chromiumOnly(FOLDERS), async () => {
    const folder = fs.mkdtempSync(path.join(work, 'crash-into-folder-'));
    const files = ['first.doc', 'crash.doc', 'second.doc'].map((name) => path.join(folder, name));
    for (const file of files) fs.copyFileSync(path.join(h.root, 'samples', 'memo.doc'), file);
    const native = h.nativeResults(files, path.join(folder, 'native'));
    const tab = await openPage('http', { prepare: async (page) => {
      await PICK_PRIVATE_FOLDER(page);
      await preparedWorkers(CRASH_ON_CRASH_DOC, NO_HELPERS)(page);
    } });
    await privateFolder(tab.page, {});
    await tab.page.click('#save-folder');
    await tab.page.waitForFunction(() => !document.getElementById('save-note').hidden);
    await upload(tab.page, files);
    await h.waitForOutcomes(tab.page, files.length);
    const rows = await h.readRows(tab.page);
    assert.deepEqual(rows.map((row) => row.outcome), ['converted', 'failed', 'converted']);
    assert.deepEqual([rows[0], rows[2]].map((row) => row.detail.replace(/^.* in [\d.]+ s · /, '')),
      ['saved into the folder as first.html', 'saved into the folder as second.html']);
    assert.deepEqual(await privateFolder(tab.page), { 'first.html': h.sha256(native[0].page), 'second.html': h.sha256(native[2].page) });
    assert.deepEqual(tab.errors, []);
    await tab.page.close();
    fs.rmSync(folder, { recursive: true });
  });
});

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

describe('the Content-Security-Policy', () => {
  test('refuses a script written into the page: an inline script, an inline handler, a script from a data: URL', async () => {
    const tab = await openPage('file');
    const ran = await tab.page.evaluate(async () => {
      window.ran = [];
      const refused = [];
      document.addEventListener('securitypolicyviolation', (event) => refused.push(event.violatedDirective));
      const script = document.createElement('script');
      script.textContent = "window.ran.push('inline script')";
      document.body.append(script);
      const handler = document.createElement('img');
      handler.setAttribute('onerror', "window.ran.push('inline handler')");
      handler.src = 'no-such-image.png';
      document.body.append(handler);
      const fromString = document.createElement('script');
      fromString.src = 'data:text/javascript,window.ran.push(%22data script%22)';
      document.body.append(fromString);
      await new Promise((resolve) => setTimeout(resolve, 300));
      return { ran: window.ran, refused };
    });
    assert.deepEqual(ran.ran, []);
    assert.equal(ran.refused.length, 3, JSON.stringify(ran.refused));
    await tab.page.close();
  });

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

// A copy of the built page in `folder`, its service worker written as the
// build writes it; `change`, when given, is added to app.js first, as a later
// build's would differ.
function copySite(folder, change = '') {
  fs.cpSync(h.site, folder, { recursive: true });
  if (change) fs.appendFileSync(path.join(folder, 'app.js'), change);
  const made = execFileSync(process.execPath, [path.join(h.root, 'web', 'make-service-worker.js'), folder, path.join(h.root, 'web', 'service-worker.js')]);
  fs.writeFileSync(path.join(folder, 'sw.js'), made);
  return /^const BUILD = '([0-9a-f]{16})';$/m.exec(made.toString())[1];
}

// Waits until the page's service worker controls it.
function waitForServiceWorker(page) {
  return page.waitForFunction(() => navigator.serviceWorker.controller !== null);
}

describe('installed and offline', () => {
  test('the served page can be installed, keeps its own files, and converts with the server gone, at its own URL, its folder\'s and a bookmark\'s', chromiumOnly('asks whether the page can be installed, and goes offline, through the DevTools protocol'), async (t) => {
    // A server that answers a folder's URL with nothing, as some do.
    const own = await h.startServer();
    t.after(() => h.stopServer(own));
    own.indexes = false;
    const tab = await openPage('http', { on: own });
    await waitForServiceWorker(tab.page);
    // Chromium checks the manifest and its icons as they are fetched.
    await tab.page.waitForFunction(() => document.querySelector('link[rel=manifest]'));
    const session = await tab.page.createCDPSession();
    let errors;
    for (let i = 0; i < 50; i++) {
      ({ installabilityErrors: errors } = await session.send('Page.getInstallabilityErrors'));
      if (errors.length === 0) break;
      await sleep(100);
    }
    assert.deepEqual(errors, []);
    const build = /^const BUILD = '([0-9a-f]{16})';$/m.exec(fs.readFileSync(path.join(h.site, 'sw.js'), 'utf8'))[1];
    assert.deepEqual(await tab.page.evaluate(() => caches.keys()), [`fcdoc2html ${tab.base} ${build}`]);
    const siteFiles = fs.readdirSync(h.site).filter((name) => name !== 'sw.js').map((name) => `/${name}`);
    const cached = await tab.page.evaluate(async () => (await (await caches.open((await caches.keys())[0])).keys()).map((r) => new URL(r.url).pathname));
    assert.deepEqual(cached.sort(), siteFiles.sort());
    // The service worker asked the server for the site's files only.
    assert.deepEqual([...new Set(own.requests)].filter((name) => !siteFiles.includes(name) && name !== '/sw.js'), []);

    // The network gone: the page comes from the cache, at index.html and
    // at its folder's URL, and converts.
    await h.stopServer(own);
    await tab.page.setOfflineMode(true);
    await tab.page.reload();
    assert.equal(await tab.page.$eval('h1', (h1) => h1.textContent), 'First Choice documents to HTML pages');
    await tab.page.goto(tab.base);
    // A bookmark to the page may carry a query of its own.
    await tab.page.goto(`${tab.base}index.html?source=bookmark`);
    assert.equal(await tab.page.$eval('h1', (h1) => h1.textContent), 'First Choice documents to HTML pages');
    const downloads = await h.collectDownloads(tab.page, fs.mkdtempSync(path.join(work, 'downloads-')));
    await upload(tab.page, [path.join(h.root, 'samples', 'memo.doc')]);
    await h.waitForOutcomes(tab.page, 1);
    await tab.page.click('li.doc a.save');
    const saved = await downloads.next();
    assert.ok(fs.readFileSync(saved.file).equals(fs.readFileSync(path.join(h.root, 'samples', 'expected', 'memo.html'))));
    assert.deepEqual(tab.errors, []);
    await tab.page.close();
  });

  test('a new build keeps its own files though the browser holds the old ones, and drops only its own earlier cache', async (t) => {
    // Two copies of the page on one host, whose files the browser may keep
    // for ten minutes, and another site's cache there.
    const folder = fs.mkdtempSync(path.join(work, 'two-copies-'));
    const [one, two] = ['one', 'two'].map((name) => path.join(folder, name));
    const firstBuild = copySite(one);
    copySite(two);
    const own = await h.startServer();
    t.after(() => h.stopServer(own));
    own.mounts = { '/one/': one, '/two/': two };
    own.headers = { 'Cache-Control': 'max-age=600' };
    const port = own.address().port;
    const open = async (name) => {
      const page = await h.newPage(browser);
      await page.goto(`http://127.0.0.1:${port}/${name}/index.html`);
      await waitForServiceWorker(page);
      return page;
    };
    const pageOne = await open('one');
    const pageTwo = await open('two');
    await pageOne.evaluate(() => caches.open('another site'));
    const cacheOf = (name, build) => `fcdoc2html http://127.0.0.1:${port}/${name}/ ${build}`;
    assert.deepEqual((await pageOne.evaluate(() => caches.keys())).sort(), ['another site', cacheOf('one', firstBuild), cacheOf('two', firstBuild)].sort());

    // A new build of the first copy, whose service worker the browser finds.
    fs.rmSync(one, { recursive: true });
    const change = '\n// a later build\n';
    const secondBuild = copySite(one, change);
    assert.notEqual(secondBuild, firstBuild);
    await h.withinLimit(pageOne.evaluate(async () => {
      const registration = await navigator.serviceWorker.getRegistration();
      await registration.update();
      const worker = registration.installing || registration.waiting;
      if (worker) await new Promise((resolve) => worker.addEventListener('statechange', () => worker.state === 'activated' && resolve()));
    }), WAIT_MS, 'waiting for the new build\'s service worker');
    const expected = ['another site', cacheOf('one', secondBuild), cacheOf('two', firstBuild)].sort();
    await pageOne.waitForFunction(async (names) => JSON.stringify((await caches.keys()).sort()) === names, {}, JSON.stringify(expected));
    const cachedApp = await pageOne.evaluate(async (name) => (await (await caches.open(name)).match('app.js')).text(), cacheOf('one', secondBuild));
    assert.ok(cachedApp.endsWith(change), 'the new cache holds the old build\'s app.js');
    assert.equal(cachedApp, fs.readFileSync(path.join(one, 'app.js'), 'utf8'));
    await pageOne.close();
    await pageTwo.close();
  });
});

// The longest gap between two frames of `page` while `action()` runs.
async function longestGapWhile(page, action) {
  await page.evaluate(() => {
    window.gaps = { last: performance.now(), longest: 0, stop: false };
    const tick = () => {
      const now = performance.now();
      window.gaps.longest = Math.max(window.gaps.longest, now - window.gaps.last);
      window.gaps.last = now;
      if (!window.gaps.stop) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  await action();
  await sleep(300);
  return page.evaluate(() => {
    window.gaps.stop = true;
    return window.gaps.longest;
  });
}

// Figures, printed: the page's smoothness while many documents are added,
// the rates of large documents against the native program's, the memory
// they take, and the preview's.
describe('figures', () => {
  function report(t, line) {
    t.diagnostic(line);
    console.log(line);
  }

  test(`${MANY_DOCUMENTS} documents of 10-50 KiB: the longest frame gap while they are added`, async (t) => {
    const folder = fs.mkdtempSync(path.join(work, 'many-'));
    const r = h.randomSource(500);
    const files = Array.from({ length: MANY_DOCUMENTS }, (_, i) => {
      const file = path.join(folder, `doc-${String(i).padStart(3, '0')}.doc`);
      fs.writeFileSync(file, h.randomDocument(r, 10240 + r.below(40 * 1024)));
      return file;
    });
    // The browser's own work when a file input gets the documents, on a page
    // with nothing but the input.
    const bare = path.join(folder, 'bare.html');
    fs.writeFileSync(bare, '<!DOCTYPE html><title>bare</title><input type="file" id="file-input" multiple>');
    const bareTab = await h.newPage(browser);
    await bareTab.goto(`file://${bare}`);
    const bareGap = await longestGapWhile(bareTab, () => upload(bareTab, files));
    await bareTab.close();

    const tab = await openPage('file');
    // Every frame's time, from now until every row has its outcome, and when
    // the page got the documents.
    await tab.page.evaluate((count) => {
      const frames = { times: [performance.now()], changed: null, allRows: null, done: null };
      window.frameTimes = frames;
      document.getElementById('file-input').addEventListener('change', () => {
        frames.changed = performance.now();
      });
      // The list draws only the rows in view: the rows are counted by the
      // list's size, and the documents converted by the counting line.
      const tick = () => {
        const now = performance.now();
        frames.times.push(now);
        const size = Number(document.querySelector('li.doc')?.getAttribute('aria-setsize') ?? 0);
        if (frames.allRows === null && size === count) frames.allRows = now;
        if (document.getElementById('summary').textContent === `${count} of ${count} converted`) frames.done = now;
        else requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    }, MANY_DOCUMENTS);
    const started = await tab.page.evaluate(() => performance.now());
    await upload(tab.page, files);
    await h.waitForOutcomes(tab.page, MANY_DOCUMENTS);
    await tab.page.waitForFunction(() => window.frameTimes.done !== null);
    const frames = await tab.page.evaluate(() => window.frameTimes);
    // The longest gap between frames from `from` to `until`.
    const longest = (from, until) => {
      let gap = 0;
      for (let i = 1; i < frames.times.length && frames.times[i - 1] < until; i++) {
        if (frames.times[i] >= from) gap = Math.max(gap, frames.times[i] - Math.max(from, frames.times[i - 1]));
      }
      return gap;
    };
    const nativeStart = process.hrtime.bigint();
    execFileSync(h.nativeProgram, ['--batch', ...files], { stdio: 'ignore' });
    const nativeMs = Number(process.hrtime.bigint() - nativeStart) / 1e6;
    assert.ok((await h.readRows(tab.page)).every((row) => row.outcome === 'converted'));
    report(t, `${MANY_DOCUMENTS} documents: longest frame gap from the page getting them on ${longest(frames.changed, frames.allRows).toFixed(0)} ms `
      + `while the rows were added, ${longest(frames.changed, frames.done).toFixed(0)} ms until all were converted; `
      + `${longest(0, frames.changed).toFixed(0)} ms before, while the browser gave the file input the documents `
      + `(${bareGap.toFixed(0)} ms on a page with nothing but a file input); `
      + `all converted in ${(frames.done - started).toFixed(0)} ms (native --batch ${nativeMs.toFixed(0)} ms)`);
    await tab.page.close();
    fs.rmSync(folder, { recursive: true });
  });

  test(`a ${RATE_MIB} MiB document saved into a folder: peak memory while converting`, chromiumOnly(FOLDERS), async (t) => {
    const tab = await openPage('http', { prepare: PICK_PRIVATE_FOLDER });
    await privateFolder(tab.page, {});
    const file = path.join(work, 'into-folder.doc');
    h.writeTextDocument(file, RATE_MIB, false, 437);
    const native = h.nativeResults([file], fs.mkdtempSync(path.join(work, 'native-into-')));
    await tab.page.click('#save-folder');
    await sleep(500);
    const idle = h.browserMemory(browser);
    const memory = h.sampleMemory(browser);
    await upload(tab.page, [file]);
    await h.waitForOutcomes(tab.page, 1);
    const peak = memory.stop();
    const [row] = await h.readRows(tab.page);
    assert.match(row.detail, /saved into the folder as into-folder\.html$/);
    assert.deepEqual(await privateFolder(tab.page), { 'into-folder.html': h.sha256(native[0].page) });
    report(t, `${RATE_MIB} MiB plain saved into a folder: browser ${(RATE_MIB * MiB / MiB / (row.ms / 1000)).toFixed(0)} MiB/s (${row.ms.toFixed(0)} ms); `
      + `browser memory ${(idle / MiB).toFixed(0)} MiB idle, peak +${((peak - idle) / MiB).toFixed(0)} MiB while converting`);
    fs.rmSync(file);
    await tab.page.close();
  });

  test(`${RATE_MIB} MiB documents: conversion rate in the browser and natively, peak memory, and the preview's memory`, async (t) => {
    const tab = await openPage('file');
    const downloads = await h.collectDownloads(tab.page, fs.mkdtempSync(path.join(work, 'downloads-')));
    // The sample first, so that the automatic preview shows a page of a few lines.
    await upload(tab.page, [path.join(h.root, 'samples', 'memo.doc')]);
    await h.waitForOutcomes(tab.page, 1);
    const lines = [];
    for (const [index, kind] of ['plain', 'formatted'].entries()) {
      const file = path.join(work, `${kind}.doc`);
      h.writeTextDocument(file, RATE_MIB, kind === 'formatted', 437 + index);
      await sleep(500);
      const idle = h.browserMemory(browser);
      const memory = h.sampleMemory(browser);
      await upload(tab.page, [file]);
      await h.waitForOutcomes(tab.page, 2 + index);
      const peak = memory.stop();
      const row = (await h.readRows(tab.page))[1 + index];
      assert.equal(row.outcome, 'converted');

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
      await (await tab.page.$$('li.doc a.save'))[1 + index].click();
      const saved = await downloads.next();
      assert.equal(h.sha256OfFile(saved.file), h.sha256OfFile(path.join(folder, `${kind}.html`)));
      fs.rmSync(saved.file);
      fs.rmSync(folder, { recursive: true });
      fs.rmSync(file);

      const size = RATE_MIB * MiB + 512;
      const rate = (milliseconds) => size / MiB / (milliseconds / 1000);
      lines.push(`${kind}: browser ${rate(row.ms).toFixed(0)} MiB/s (${row.ms.toFixed(0)} ms), native ${rate(nativeMs).toFixed(0)} MiB/s `
        + `(${nativeMs.toFixed(0)} ms), browser / native ${(rate(row.ms) / rate(nativeMs)).toFixed(2)}; `
        + `browser memory ${(idle / MiB).toFixed(0)} MiB idle, peak +${((peak - idle) / MiB).toFixed(0)} MiB while converting`);
    }

    // The preview of the formatted page in place of the sample's.
    await sleep(500);
    const before = h.browserMemory(browser);
    await tab.page.click('li.doc:nth-child(3) button.show');
    const frame = await (await tab.page.$('#preview')).contentFrame();
    await frame.waitForFunction(() => document.body && document.body.innerText.length > 100000);
    await sleep(500);
    const note = await tab.page.$eval('#preview-cut', (p) => p.textContent);
    assert.match(note, /^The preview shows the first 256 KiB of this [\d.]+ MiB page\. Open the whole page$/);
    lines.push(`preview of the formatted page: +${((h.browserMemory(browser) - before) / MiB).toFixed(0)} MiB over the sample's preview`);
    for (const line of lines) report(t, `${RATE_MIB} MiB ${line}`);
    await tab.page.close();
  });
});
