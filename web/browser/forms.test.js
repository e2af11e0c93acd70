// Browser tests of the html5 page (fcdoc2html --to html5) as people use it:
// in standards mode and a monospaced font; Select all and Copy gives the
// document's text (the native program's --to text) line for line; every
// character shows bold, underlined and emphasised as the design's page shows
// it, by the browser's computed style; axe-core finds no violation of the
// WCAG rules. The pages are those of the sample and of the table of bodies
// the tools' checks use (tests/tools/forms.py), made by the native program.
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
  server.mounts = { '/': work };
});

after(async () => {
  await browser?.close();
  if (server) await h.stopServer(server);
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

async function open(file) {
  const page = await browser.newPage();
  const url = `http://127.0.0.1:${server.address().port}/${encodeURIComponent(file)}`;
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
