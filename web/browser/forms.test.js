// Browser tests of the html5 page (fcdoc2html --to html5) as people use it:
// in standards mode and a monospaced font; Select all and Copy gives the
// document's text (the native program's --to text) line for line; every
// character shows bold, underlined and emphasised as the design's page shows
// it, by the browser's computed style; axe-core finds no violation of the
// WCAG rules. The pages are those of the sample and of the table of bodies
// the tools' checks use (tests/tools/forms.py), made by the native program.
// The web page offers the same three forms, the design's page by default and
// the choice remembered, and each of its pages is byte for byte the native
// program's.
//
//   FCDOC2HTML=build/fcdoc2html node --test web/browser/forms.test.js
//   FCDOC_BROWSER=firefox FCDOC2HTML=build/fcdoc2html node --test web/browser/forms.test.js
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');
const { execFileSync } = require('node:child_process');
const { AxePuppeteer } = require('@axe-core/puppeteer');
const h = require('./harness');

const WAIT_MS = 60000;
const WCAG = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'];

let browser;
let server;
let work;
let names;

before(async () => {
  work = h.tempFolder('forms');
  execFileSync('python3', [path.join(h.root, 'tests', 'tools', 'forms.py'), 'make', work]);
  names = fs.readdirSync(work).filter((n) => n.endsWith('.doc')).map((n) => n.slice(0, -4)).sort();
  for (const name of names) {
    const doc = path.join(work, `${name}.doc`);
    execFileSync(h.nativeProgram, ['--to', 'html5', '-o', path.join(work, `${name}.html`), doc]);
    execFileSync(h.nativeProgram, ['--to', 'html', '-o', path.join(work, `${name}.design.html`), doc]);
    execFileSync(h.nativeProgram, ['--to', 'text', '-o', path.join(work, `${name}.txt`), doc]);
  }
  browser = await h.launchBrowser(path.join(work, 'profile'));
  server = await h.startServer();
  server.mounts = { '/': h.site, '/pages/': work };
});

after(async () => {
  await browser?.close();
  if (server) await h.stopServer(server);
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

async function open(file) {
  const page = await browser.newPage();
  const url = `http://127.0.0.1:${server.address().port}/pages/${encodeURIComponent(file)}`;
  await h.withinLimit(page.goto(url, { waitUntil: 'load' }), WAIT_MS, `opening ${file}`);
  return page;
}

// The printable ASCII characters of a page's text (of <main>, or of <PRE> in
// the design's page), each with the elements' formatting the browser shows
// for it: 1 underlined, 2 bold, 4 emphasised. Characters outside ASCII are
// left out, as the two pages write the upper half and the controls
// differently; the design page's frame has no such character.
function styledCharacters(page, selector) {
  return page.evaluate((selector) => {
    const root = document.querySelector(selector);
    const out = [];
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const style = getComputedStyle(node.parentElement);
      let underline = false;
      for (let e = node.parentElement; e && e !== root.parentElement; e = e.parentElement) {
        underline ||= getComputedStyle(e).textDecorationLine.includes('underline');
      }
      const bits = (underline ? 1 : 0) | (Number(style.fontWeight) >= 600 ? 2 : 0) | (style.fontStyle === 'italic' ? 4 : 0);
      for (const c of node.data) if (c > ' ' && c <= '~') out.push(`${c}${bits}`);
    }
    return out;
  }, selector);
}

// What Select all and Copy gives: the clipboard's text in Chromium, the
// selection's text (what a copy takes) in Firefox, where a page cannot read
// the clipboard.
async function copyAll(page) {
  await page.evaluate(() => document.execCommand('selectAll'));
  if (h.FIREFOX) return page.evaluate(() => window.getSelection().toString());
  const origin = new URL(page.url()).origin;
  await browser.defaultBrowserContext().overridePermissions(origin, ['clipboard-read', 'clipboard-write']);
  await page.evaluate(() => document.execCommand('copy'));
  return page.evaluate(() => navigator.clipboard.readText());
}

describe('the html5 page in the browser', () => {
  test('standards mode, a monospaced font, and no violation of the WCAG rules axe-core checks', async () => {
    for (const name of names) {
      const page = await open(`${name}.html`);
      assert.equal(await page.evaluate(() => document.compatMode), 'CSS1Compat', name);
      assert.match(await page.evaluate(() => getComputedStyle(document.querySelector('main')).fontFamily), /monospace/, name);
      const results = await new AxePuppeteer(page).withTags(WCAG).analyze();
      assert.deepEqual(results.violations.map((v) => `${v.id}: ${v.help}`), [], name);
      await page.close();
    }
  });

  test('Select all and Copy gives the document\'s text, line for line', async () => {
    for (const name of names) {
      const page = await open(`${name}.html`);
      // A browser copies U+00A0 (a run of spaces' or the document's own) as
      // a space; the page writes a form feed as the screen's character,
      // which XML tools can read.
      // A line break at the very end ends the last line and starts none; the
      // browsers differ in whether the page's source line after the text
      // gives one more.
      const lines = (s) => s.replace(/\n$/, '').split('\n');
      const copied = lines((await copyAll(page)).replaceAll('\u00a0', ' '));
      const text = lines(fs.readFileSync(path.join(work, `${name}.txt`), 'utf8').replaceAll('\u00a0', ' ')
        .replaceAll('\f', '\u2640'));
      // Firefox selects the source's line end after the text of an empty
      // page, and copies it as a space.
      if (h.FIREFOX && name === 'empty' && copied.join('') === ' ') copied[0] = '';
      assert.deepEqual(copied, text, name);
      await page.close();
    }
  });

  test('every character shows bold, underlined and emphasised as the design\'s page shows it', async () => {
    for (const name of names) {
      const design = await open(`${name}.design.html`);
      const expected = await styledCharacters(design, 'pre');
      await design.close();
      const page = await open(`${name}.html`);
      const shown = await styledCharacters(page, 'main');
      await page.close();
      assert.ok(expected.length > 0 || name === 'empty', `${name}: no characters to compare`);
      assert.deepEqual(shown, expected, name);
    }
  });
});

describe('the web page\'s forms', () => {
  const FORMS = ['html', 'html5', 'text'];

  // The documents of the table, the sample, and one large enough to be
  // converted in pieces.
  let documents;
  before(() => {
    const large = path.join(work, 'large.doc');
    h.writeTextDocument(large, 17, true, 31);
    documents = [...names.map((name) => path.join(work, `${name}.doc`)), large];
  });

  async function openSite() {
    const page = await browser.newPage();
    const url = `http://127.0.0.1:${server.address().port}/index.html`;
    await h.withinLimit(page.goto(url, { waitUntil: 'load' }), WAIT_MS, 'opening the web page');
    return page;
  }

  test('the design\'s page is the default, and the choice is remembered', async () => {
    const page = await openSite();
    await page.evaluate(() => localStorage.clear());
    await page.reload({ waitUntil: 'load' });
    assert.equal(await page.$eval('#page-form', (select) => select.value), 'html');
    for (const form of ['text', 'html5', 'html']) {
      await page.select('#page-form', form);
      await page.reload({ waitUntil: 'load' });
      assert.equal(await page.$eval('#page-form', (select) => select.value), form);
    }
    await page.close();
  });

  for (const form of FORMS) {
    test(`--to ${form}: every page the web page makes is the command line's`, async () => {
      const page = await openSite();
      await page.select('#page-form', form);
      await (await page.$('#file-input')).uploadFile(...documents);
      await h.waitForOutcomes(page, documents.length);
      const rows = await h.readRows(page);
      const downloads = await h.collectDownloads(page, fs.mkdtempSync(path.join(work, `downloads-${form}-`)));
      assert.ok(rows.at(-1).pieces > 1, `the large document in ${rows.at(-1).pieces} piece(s)`);
      const links = await page.$$('li.doc a.save');
      assert.equal(links.length, documents.length);
      for (const [i, doc] of documents.entries()) {
        const expectedName = path.basename(doc, '.doc') + (form === 'text' ? '.txt' : '.html');
        assert.equal(rows[i].outcome, 'converted', `${rows[i].name}: ${rows[i].outcomeText} ${rows[i].detail}`);
        assert.equal(rows[i].pageName, expectedName);
        const native = execFileSync(h.nativeProgram, ['--to', form, '-o', '-', doc], { maxBuffer: 1 << 30 });
        // Firefox's downloads are told complete by a size that stays, so an
        // empty one (the empty document's text) cannot be told from one not
        // begun, and the page may fetch nothing: Chromium checks that one.
        if (h.FIREFOX && native.length === 0) continue;
        await links[i].click();
        const download = await downloads.next();
        assert.ok(fs.readFileSync(download.file).equals(native), `${expectedName} in --to ${form}`);
      }
      await page.evaluate(() => localStorage.clear());
      await page.close();
    });
  }
});
