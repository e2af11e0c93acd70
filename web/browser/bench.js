// The web page at archive scale, measured: COUNT small documents (2-20 KiB,
// from bench/make_documents.py --small, in 500 folders) given to the built
// page opened from disk, in headless Chromium (the folder chosen with
// "Choose a folder…") or Firefox (its automation cannot put a folder into
// a file input: the same files chosen with "Choose documents…"). For each
// count it prints:
//   - the browser's own stall handing the files over, on a bare page with
//     nothing but a file input, measured the same way;
//   - how long after the hand-over the counting line first counts, and
//     first counts a document converted;
//   - the longest frame from the hand-over until all are converted (and, in
//     Chromium, the longest task the browser reports);
//   - the rate of the first tenth of the documents converted and of the
//     last tenth, and the whole time;
//   - the elements in the page at the end, its JavaScript heap (Chromium)
//     and the memory of all the browser's processes.
// Figures, not judgements: nothing here passes or fails.
//
//   node web/browser/bench.js [COUNT...]        (default 5000 20000 50000)
//   FCDOC_BROWSER=firefox node web/browser/bench.js 5000
// FCDOC_WEB_SITE names the built page's folder (default build-web/site);
// FCDOC_BENCH_LIMIT_S ends one count's run after that many seconds
// (default 900, multiplied by FCDOC_TEST_TIME_SCALE), printing how far it
// came.
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');

const FOLDERS = 500;
const LIMIT_MS = h.scaled(1000 * Number(process.env.FCDOC_BENCH_LIMIT_S || 900));

// Writes COUNT documents into a new folder below `work`; gives the folder
// and its files' paths, in the order a folder walk takes them.
function makeDocuments(work, count) {
  const folder = path.join(work, `documents-${count}`);
  execFileSync('python3', [path.join(h.root, 'bench', 'make_documents.py'), '--small', folder, String(count), String(FOLDERS)]);
  const files = [];
  for (const sub of fs.readdirSync(folder).sort()) {
    for (const name of fs.readdirSync(path.join(folder, sub)).sort()) files.push(path.join(folder, sub, name));
  }
  return { folder, files };
}

// Puts the documents into `input` of `page`: the folder in Chromium, its
// files in Firefox.
async function choose(page, input, documents) {
  const handle = await page.$(input);
  if (h.FIREFOX) await handle.uploadFile(...documents.files);
  else await handle.uploadFile(documents.folder);
}

// Starts recording, in `page`, every frame's time and what the counting
// line says at it, the moment the file input `input` gets its files, and
// (where the browser has them) long tasks.
function startRecording(page, input) {
  return page.evaluate((selector) => {
    const record = { frames: [], counts: [], handedOver: null, longestTask: null, stop: false };
    window.benchRecord = record;
    document.querySelector(selector).addEventListener('change', () => {
      record.handedOver = performance.now();
    }, { capture: true });
    if (PerformanceObserver.supportedEntryTypes?.includes('longtask')) {
      record.longestTask = 0;
      new PerformanceObserver((entries) => {
        for (const entry of entries.getEntries()) {
          if (record.handedOver !== null && entry.startTime >= record.handedOver) record.longestTask = Math.max(record.longestTask, entry.duration);
        }
      }).observe({ type: 'longtask' });
    }
    const summary = document.getElementById('summary');
    const overall = document.getElementById('overall');
    const tick = () => {
      const now = performance.now();
      record.frames.push(now);
      // "350 of 2,015 converted · …": the line's count, which shows; the bar
      // beside it, kept current every frame, for the rates.
      const match = summary && /^([\d,]+) of ([\d,]+) converted/.exec(summary.textContent);
      if (match) {
        const [shown, total] = [match[1], match[2]].map((n) => Number(n.replaceAll(',', '')));
        const finished = Math.max(shown, overall?.value ?? 0);
        const last = record.counts[record.counts.length - 1];
        if (!last || last[1] !== finished || last[2] !== total || last[3] !== shown) record.counts.push([now, finished, total, shown]);
      }
      if (!record.stop) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    return performance.now();
  }, input);
}

// The longest gap between two of `frames` from `from` on.
function longestGap(frames, from, until = Infinity) {
  let gap = 0;
  for (let i = 1; i < frames.length && frames[i - 1] < until; i++) {
    if (frames[i] >= from) gap = Math.max(gap, frames[i] - Math.max(from, frames[i - 1]));
  }
  return gap;
}

// The first time at which `counts` shows at least `n` converted.
function timeOf(counts, n) {
  return counts.find(([, converted]) => converted >= n)?.[0] ?? null;
}

// The browser's own stall: a bare page with nothing but the input gets the
// documents; its longest frame gap from the hand-over until a second after.
async function bareStall(browser, work, documents) {
  const bare = path.join(work, 'bare.html');
  const input = h.FIREFOX ? '<input type="file" id="input" multiple>' : '<input type="file" id="input" webkitdirectory multiple>';
  fs.writeFileSync(bare, `<!DOCTYPE html><title>bare</title>${input}`);
  const page = await h.newPage(browser);
  await page.goto(`file://${bare}`);
  await startRecording(page, '#input');
  await choose(page, '#input', documents);
  await page.waitForFunction(() => window.benchRecord.handedOver !== null, { timeout: LIMIT_MS, polling: 50 });
  await h.sleep(1000);
  const record = await page.evaluate(() => {
    window.benchRecord.stop = true;
    return window.benchRecord;
  });
  await page.close();
  return { stall: longestGap(record.frames, record.handedOver), longestTask: record.longestTask };
}

async function measure(browser, work, count) {
  const documents = makeDocuments(work, count);
  const bare = await bareStall(browser, work, documents);
  const page = await h.newPage(browser);
  page.on('pageerror', (error) => console.log(`page error: ${error}`));
  await page.goto(`file://${h.site}/index.html`);
  const input = h.FIREFOX ? '#file-input' : '#folder-input';
  const started = await startRecording(page, input);
  await choose(page, input, documents);
  let finished = true;
  try {
    await page.waitForFunction((n) => {
      const { counts } = window.benchRecord;
      return counts.length > 0 && counts[counts.length - 1][3] === n;
    }, { timeout: LIMIT_MS, polling: 500 }, count);
  } catch {
    finished = false;
  }
  const record = await page.evaluate(() => {
    window.benchRecord.stop = true;
    return window.benchRecord;
  });
  const end = await page.evaluate(() => ({
    elements: document.getElementsByTagName('*').length,
    heap: performance.memory?.usedJSHeapSize ?? null,
  }));
  const memory = h.browserMemory(browser);
  await page.close();
  fs.rmSync(documents.folder, { recursive: true, force: true });

  const { counts, frames, handedOver } = record;
  const last = counts[counts.length - 1] || [performance.now(), 0, 0];
  const firstCount = counts.find(([, , total]) => total > 0)?.[0] ?? null;
  const firstConverted = timeOf(counts, 1);
  const tenth = Math.max(1, Math.floor(count / 10));
  const rate = (from, to, n) => (from === null || to === null || to <= from ? null : (1000 * n) / (to - from));
  const firstRate = rate(firstConverted, timeOf(counts, tenth), tenth - 1);
  const lastRate = finished ? rate(timeOf(counts, count - tenth), timeOf(counts, count), tenth) : null;
  const taskNote = (ms) => (ms === null ? '' : ms === 0 ? ' (no task over 50 ms)' : ` (longest task ${ms.toFixed(0)} ms)`);
  const s = (ms) => (ms === null ? '-' : `${(ms / 1000).toFixed(2)} s`);
  const perS = (r) => (r === null ? '-' : `${r.toFixed(0)}/s`);
  const MiB = (bytes) => (bytes === null ? '-' : `${(bytes / (1024 * 1024)).toFixed(0)} MiB`);
  const lines = [
    `${h.BROWSER}, ${count.toLocaleString('en-US')} documents in ${FOLDERS} folders${h.FIREFOX ? ' (chosen as files)' : ' (a chosen folder)'}:`,
    `  hand-over ${s(handedOver - started)} after the files were given; bare page's stall ${bare.stall.toFixed(0)} ms`
      + taskNote(bare.longestTask),
    `  first count ${s(firstCount === null ? null : firstCount - handedOver)} after the hand-over, first converted ${s(firstConverted === null ? null : firstConverted - handedOver)}`,
    `  longest frame after the hand-over ${longestGap(frames, handedOver).toFixed(0)} ms`
      + taskNote(record.longestTask),
    `  rate: first tenth ${perS(firstRate)}, last tenth ${perS(lastRate)}${firstRate && lastRate ? ` (${(lastRate / firstRate).toFixed(2)}x)` : ''}`,
    finished ? `  all ${count.toLocaleString('en-US')} converted in ${s(last[0] - handedOver)} after the hand-over`
      : `  stopped after ${s(last[0] - handedOver)}: ${last[1].toLocaleString('en-US')} converted of ${last[2].toLocaleString('en-US')} counted`,
    `  at the end: ${end.elements.toLocaleString('en-US')} elements, JavaScript heap ${MiB(end.heap)}, the browser's processes ${MiB(memory)}`,
  ];
  console.log(lines.join('\n'));
}

async function main() {
  h.checkPrerequisites();
  const counts = process.argv.slice(2).map(Number);
  if (counts.some((n) => !(Number.isInteger(n) && n > 0))) throw new Error('usage: node web/browser/bench.js [COUNT...]');
  const work = h.tempFolder('bench');
  const browser = await h.launchBrowser(path.join(work, 'profile'));
  try {
    for (const count of counts.length ? counts : [5000, 20000, 50000]) await measure(browser, work, count);
  } finally {
    await browser.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
