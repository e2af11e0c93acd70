// The web page of a release, where its user has it: the folder the .deb
// installed or the web zip was unpacked into, opened from disk in Chromium
// (or Firefox). The shipped sample must convert to the expected page, byte
// for byte, saved through its row's Save link, with no request beyond the
// page's own files.
//
//   FCDOC_WEB_SITE=/usr/share/fcdoc2html/web node --test web/browser/release.test.js
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, test } = require('node:test');
const h = require('./harness');

const sample = path.join(h.root, 'samples', 'memo.doc');
const expected = path.join(h.root, 'samples', 'expected', 'memo.html');

let browser;
let work;

before(async () => {
  assert.ok(fs.existsSync(path.join(h.site, 'index.html')), `no web page in ${h.site}`);
  work = h.tempFolder('release');
  browser = await h.launchBrowser(path.join(work, 'profile'));
});

after(async () => {
  await browser?.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

test(`the page in ${h.site}, opened from disk, converts the sample to the expected page`, async () => {
  const page = await browser.newPage();
  const requests = [];
  const errors = [];
  page.on('request', (request) => requests.push(request.url()));
  page.on('pageerror', (error) => errors.push(String(error)));
  const base = `file://${h.site}/`;
  await page.goto(`${base}index.html`);
  const downloads = await h.collectDownloads(page, fs.mkdtempSync(path.join(work, 'downloads-')));

  await (await page.$('#file-input')).uploadFile(sample);
  await h.waitForOutcomes(page, 1);
  const [row] = await h.readRows(page);
  assert.deepEqual([row.name, row.outcome, row.saveName], ['memo.doc', 'converted', 'memo.html']);
  await (await page.$('li.doc a.save')).click();
  const saved = await downloads.next();
  assert.ok(fs.readFileSync(saved.file).equals(fs.readFileSync(expected)), 'the saved page is not samples/expected/memo.html');

  assert.deepEqual(requests.filter((url) => !url.startsWith(base) && !url.startsWith('blob:null/')), []);
  assert.deepEqual(errors, []);
  await page.close();
});
