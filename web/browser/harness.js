// What the browser tests share: the system's Chromium or Firefox driven by
// puppeteer-core (FCDOC_BROWSER=chromium, the default, or firefox: Chromium
// over its DevTools protocol, Firefox over WebDriver BiDi), a static server
// for the built page, the native program's pages for comparison, downloads,
// the documents the tests make, the memory of the browser's processes, and
// waits that each have a time limit.
//
// A limit only ends a wait that would hang: no test passes or fails by how
// fast the machine is. Every limit is multiplied by FCDOC_TEST_TIME_SCALE
// (a positive number, default 1), which a slow or busy machine may raise.
'use strict';

const { execFileSync, spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const root = path.resolve(__dirname, '..', '..');
const site = path.resolve(process.env.FCDOC_WEB_SITE || path.join(root, 'build-web', 'site'));
const nativeProgram = path.resolve(process.env.FCDOC2HTML || path.join(root, 'build', 'fcdoc2html'));

// The number every time limit is multiplied by.
function readTimeScale(text = process.env.FCDOC_TEST_TIME_SCALE) {
  if (text === undefined || text === '') return 1;
  const scale = Number(text);
  if (!(scale > 0 && Number.isFinite(scale))) throw new Error(`FCDOC_TEST_TIME_SCALE is a positive number, not "${text}"`);
  return scale;
}
const TIME_SCALE = readTimeScale();

// A time limit of `ms` milliseconds on this machine.
const scaled = (ms) => Math.round(ms * TIME_SCALE);

// The limit of a wait that has none of its own: the browser starting, a
// page loading, a wait for something on a page, a call into the browser.
const WAIT_LIMIT_MS = scaled(60000);
const CALL_LIMIT_MS = scaled(180000);

const BROWSER = process.env.FCDOC_BROWSER || 'chromium';
const FIREFOX = BROWSER === 'firefox';
if (!['chromium', 'firefox'].includes(BROWSER)) throw new Error(`FCDOC_BROWSER is chromium or firefox, not ${BROWSER}`);

function findProgram(variable, names) {
  if (process.env[variable]) return process.env[variable];
  for (const name of names) {
    const found = spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' });
    if (found.status === 0) return found.stdout.trim();
  }
  return `/usr/bin/${names[0]}`;
}

const browserProgram = () => (FIREFOX ? findProgram('FIREFOX', ['firefox-esr', 'firefox']) : findProgram('CHROMIUM', ['chromium', 'chromium-browser']));

// Firefox saves every download into one folder, set when it starts.
async function launchBrowser(profile) {
  if (FIREFOX) {
    const downloads = `${profile}-downloads`;
    fs.mkdirSync(downloads, { recursive: true });
    const browser = await puppeteer.launch({
      browser: 'firefox', executablePath: browserProgram(), headless: true, userDataDir: profile,
      timeout: WAIT_LIMIT_MS, protocolTimeout: CALL_LIMIT_MS,
      extraPrefsFirefox: {
        'browser.download.dir': downloads,
        'browser.download.folderList': 2,
        'browser.download.useDownloadDir': true,
        'browser.download.always_ask_before_handling_new_types': false,
        'browser.download.start_downloads_in_tmp_dir': false,
      },
    });
    browser.downloadFolder = downloads;
    return browser;
  }
  const args = [
    '--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
  ];
  // Chromium's own sandbox cannot start as root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: browserProgram(), headless: true, args, timeout: WAIT_LIMIT_MS, protocolTimeout: CALL_LIMIT_MS });
}

// A new tab whose waits without a limit of their own (puppeteer's are
// 30 s) have WAIT_LIMIT_MS.
async function newPage(browser) {
  const page = await browser.newPage();
  page.setDefaultTimeout(WAIT_LIMIT_MS);
  return page;
}

// `promise`, or a failure naming `what` once `ms` (a limit already scaled)
// have passed without it.
function withinLimit(promise, ms, what) {
  let timer;
  const limit = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: nothing after ${ms} ms`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8',
  '.png': 'image/png',
  '.webmanifest': 'application/manifest+json',
};

// Serves folders on 127.0.0.1, as a static server would. `server.mounts`
// maps a path's start to the folder served there (the built page at /);
// `server.indexes` says whether a folder's URL is answered with its
// index.html, as many servers but not all do; `server.headers` go with every
// file. `server.requests` lists the paths asked for.
function startServer() {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    server.requests.push(name);
    const mount = Object.keys(server.mounts).filter((start) => name.startsWith(start)).sort((a, b) => b.length - a.length)[0];
    const folder = mount === undefined ? null : server.mounts[mount];
    let file = folder && path.join(folder, name.slice(mount.length));
    if (file && name.endsWith('/')) file = server.indexes ? path.join(file, 'index.html') : null;
    if (!file || !file.startsWith(folder + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { ...server.headers, 'Content-Type': contentTypes[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  Object.assign(server, { requests: [], mounts: { '/': site }, indexes: true, headers: {} });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

// Stops `server` and drops its open connections, as a network gone away.
function stopServer(server) {
  return new Promise((resolve) => {
    server.close(resolve);
    server.closeAllConnections();
  });
}

// A deterministic random source (mulberry32), so that a failure can be
// reproduced from its seed.
function randomSource(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return { next, below: (n) => Math.floor(next() * n), pick: (items) => items[Math.floor(next() * items.length)] };
}

const HEADER_SIZE = 512;

// 512 header bytes with the First Choice signature at offset 9.
function header() {
  const data = Buffer.alloc(HEADER_SIZE);
  for (let i = 0; i < 9; i++) data[i] = i + 1;
  data.write('GERBILDOC', 9, 'latin1');
  return data;
}

const SHORT_LINE_END = [0x0d, 0x80];
const LONG_LINE_END = [0x0d, 0xe0, 0x81];

// Pieces of a body chosen to meet every rule: text with markup characters,
// both line ends, formatted pairs (plain and upper-half), stray high bytes,
// a CR before a high byte, and raw random bytes.
const bodyPieces = [
  (r) => Buffer.from(r.pick(['memo ', 'a<b ', 'R&D ', '</PRE> ', 'x > y', '\t', ' '])),
  () => SHORT_LINE_END,
  () => LONG_LINE_END,
  (r) => [0x80 + 0x20 + r.below(0x5f), 0x80 | r.below(8)],
  (r) => [0x80 + r.below(0x80), 0x88 | r.below(8)],
  (r) => [0x80 + r.below(0x80)],
  (r) => [0x0d, 0x80 + r.below(0x80)],
  (r) => [0x0d, 0xe0],
  (r) => Array.from({ length: 1 + r.below(8) }, () => r.below(256)),
];

function randomBody(r, size) {
  const body = Buffer.alloc(size);
  let used = 0;
  while (used < size) {
    const piece = r.pick(bodyPieces)(r);
    for (let i = 0; i < piece.length && used < size; i++) body[used++] = piece[i];
  }
  return body;
}

// A whole document of `size` bytes: the First Choice header (or, one time
// in ten, random header bytes) and a random body.
function randomDocument(r, size) {
  const document = Buffer.alloc(size);
  const head = r.next() < 0.9 ? header() : Buffer.from(Array.from({ length: HEADER_SIZE }, () => r.below(256)));
  head.copy(document, 0, 0, Math.min(size, HEADER_SIZE));
  if (size > HEADER_SIZE) randomBody(r, size - HEADER_SIZE).copy(document, HEADER_SIZE);
  return document;
}

// Sizes from empty to a few MiB, most of them small, with the edges of the
// header and the signature among them.
function randomSize(r, index) {
  const edges = [0, 1, 17, 18, 19, 511, 512, 513, 514];
  if (index < edges.length) return edges[index];
  const band = r.next();
  if (band < 0.6) return r.below(4096);
  if (band < 0.9) return 4096 + r.below(256 * 1024);
  if (band < 0.98) return 256 * 1024 + r.below(1024 * 1024);
  return 1024 * 1024 + r.below(3 * 1024 * 1024);
}

const WORDS = ('the of and to in is that for it as was with be by on not this are or from at which '
  + 'but have an they you were her she there been one all would their budget memo quarter figures '
  + 'report meeting account letter office').split(' ');
const ACCENTED = [0x82, 0x85, 0x8a, 0x81, 0x84, 0x94, 0xe1, 0xa4, 0x87, 0xa0];

// A 4 MiB block of text in lines of 60-80 bytes with both line ends; with
// `formatted`, about 5% of the words bold, underlined or emphasised and
// about 1% of the characters upper-half ones.
function textBlock(r, formatted) {
  const size = 4 * 1024 * 1024;
  const out = Buffer.alloc(size + 1024);
  let used = 0;
  let line = 0;
  let width = 60 + r.below(21);
  const put = (bytes) => { for (const b of bytes) out[used++] = b; };
  while (used < size) {
    const word = Buffer.from(r.pick(WORDS));
    if (formatted && r.next() < 0.06) {
      const cut = r.below(word.length + 1);
      put(word.subarray(0, cut));
      put([r.pick(ACCENTED), 0x88]);
      put(word.subarray(cut));
    } else if (formatted && r.next() < 0.05) {
      const bits = r.pick([0x01, 0x02, 0x04]);
      for (const c of word) put([c + 0x80, 0x80 | bits]);
    } else {
      put(word);
    }
    put([0x20]);
    line += word.length + 1;
    if (line >= width) {
      put(r.next() < 0.5 ? LONG_LINE_END : SHORT_LINE_END);
      line = 0;
      width = 60 + r.below(21);
    }
  }
  return out.subarray(0, size);
}

// Writes a large text document of `mib` MiB after the header.
function writeTextDocument(file, mib, formatted, seed) {
  const block = textBlock(randomSource(seed), formatted);
  const fd = fs.openSync(file, 'w');
  try {
    fs.writeSync(fd, header());
    for (let left = mib * 1024 * 1024; left > 0; left -= block.length) {
      fs.writeSync(fd, block, 0, Math.min(left, block.length));
    }
  } finally {
    fs.closeSync(fd);
  }
}

// What the command line does with each of `documents` (paths): a page's
// bytes, or its refusal message. Each document is converted from a copy in
// a folder of its own, as a user would convert it where it lies. The copy
// has the name the web page gives the document: the last component at "\"
// or "/", as on Windows, where a browser's names come from; on Linux the
// program keeps a "\" in a name, and in the page's title.
function nativeResults(documents, work) {
  return documents.map((document, index) => {
    const folder = path.join(work, `native-${index}`);
    fs.mkdirSync(folder, { recursive: true });
    const copy = path.join(folder, path.win32.basename(document));
    fs.copyFileSync(document, copy);
    const before = new Set(fs.readdirSync(folder));
    const run = spawnSync(nativeProgram, [copy], { encoding: 'latin1' });
    const made = fs.readdirSync(folder).filter((name) => !before.has(name));
    // Its notes, naming the document as the page names a file given alone.
    const notes = run.stderr.split('\n').filter((line) => line.startsWith('Note: ')).map((line) => line.replace(copy, path.basename(document)));
    if (run.status === 0 && made.length === 1) {
      return { page: fs.readFileSync(path.join(folder, made[0])), pageFile: made[0], output: run.stdout, notes };
    }
    return { page: null, status: run.status, output: run.stdout, notes };
  });
}

function sha256(data) {
  return crypto.createHash('sha256').update(data).digest('hex');
}

function sha256OfFile(file) {
  const hash = crypto.createHash('sha256');
  const fd = fs.openSync(file, 'r');
  const buffer = Buffer.alloc(4 * 1024 * 1024);
  try {
    for (let n; (n = fs.readSync(fd, buffer, 0, buffer.length, null)) > 0;) hash.update(buffer.subarray(0, n));
  } finally {
    fs.closeSync(fd);
  }
  return hash.digest('hex');
}

const DOWNLOAD_LIMIT_MS = scaled(60000);

// Downloads of a page land in `folder`; `next()` resolves with { name, file,
// state } for the next download that completes, and fails if none does
// within DOWNLOAD_LIMIT_MS.
async function collectDownloads(page, folder) {
  if (FIREFOX) return firefoxDownloads(page.browser().downloadFolder, folder);
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: folder, eventsEnabled: true });
  const names = new Map();
  const waiting = [];
  const done = [];
  session.on('Browser.downloadWillBegin', (event) => names.set(event.guid, event.suggestedFilename));
  session.on('Browser.downloadProgress', (event) => {
    if (event.state !== 'completed' && event.state !== 'canceled') return;
    const result = { name: names.get(event.guid), file: path.join(folder, event.guid), state: event.state };
    if (waiting.length) waiting.shift()(result);
    else done.push(result);
  });
  const next = () => (done.length ? Promise.resolve(done.shift()) : new Promise((resolve) => waiting.push(resolve)));
  return { next: () => withinLimit(next(), DOWNLOAD_LIMIT_MS, 'waiting for a download') };
}

// Firefox's downloads: a file in its download folder with no ".part" file
// beside it, not empty and of the same size in three looks 100 ms apart
// (Firefox makes the file before it writes it, and may write it under
// another name first), is complete. It is moved into `folder` under a
// number, so that the next download of the same name keeps its name. What
// an earlier test left there is dropped first.
function firefoxDownloads(downloadFolder, folder) {
  for (const name of fs.readdirSync(downloadFolder)) fs.rmSync(path.join(downloadFolder, name), { force: true, recursive: true });
  let taken = 0;
  const seen = new Map();  // name -> [size, looks]
  const sizeOf = (name) => {
    try {
      return fs.statSync(path.join(downloadFolder, name)).size;
    } catch {
      return -1;
    }
  };
  async function next() {
    for (;;) {
      const names = fs.readdirSync(downloadFolder);
      const name = names.find((n) => {
        if (n.endsWith('.part') || names.includes(`${n}.part`)) return false;
        const size = sizeOf(n);
        const [before, looks] = seen.get(n) || [-1, 0];
        seen.set(n, [size, size > 0 && size === before ? looks + 1 : 0]);
        return looks + 1 >= 3 && size === before;
      });
      if (name) {
        seen.delete(name);
        const file = path.join(folder, String(++taken));
        fs.renameSync(path.join(downloadFolder, name), file);
        return { name, file, state: 'completed' };
      }
      await sleep(100);
    }
  }
  return { next: () => withinLimit(next(), DOWNLOAD_LIMIT_MS, 'waiting for a download') };
}

// The rows of the page, as the user sees them: the list draws only the rows
// in view and a few around them, so its box is scrolled from the top to the
// end, each row read as it is drawn, by its place in the list
// (aria-posinset), and scrolled back where it was.
async function readRows(page) {
  return page.evaluate(async () => {
    const box = document.getElementById('documents-view');
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const read = (row) => ({
      name: row.querySelector('.doc-name').textContent,
      pageName: row.querySelector('.page-name').textContent,
      outcome: row.dataset.outcome,
      outcomeText: row.querySelector('.outcome').textContent,
      detail: row.querySelector('.detail').textContent,
      note: row.querySelector('.note').textContent,
      ms: Number(row.dataset.ms),
      pieces: Number(row.dataset.pieces),
      saveName: row.querySelector('a.save')?.getAttribute('download') ?? null,
    });
    const was = box.scrollTop;
    const rows = [];
    let size = 0;
    box.scrollTop = 0;
    await frame();
    for (;;) {
      for (const row of document.querySelectorAll('li.doc')) {
        size = Number(row.getAttribute('aria-setsize'));
        rows[Number(row.getAttribute('aria-posinset')) - 1] = read(row);
      }
      const end = box.scrollTop + box.clientHeight >= box.scrollHeight - 1;
      if (end) break;
      box.scrollTop += Math.max(1, box.clientHeight);
      await frame();
    }
    box.scrollTop = was;
    await frame();
    rows.length = size;
    return [...rows];
  });
}

// The outcomes a row ends with.
const FINISHED = ['converted', 'foreign', 'page-taken', 'unreadable', 'nomemory', 'failed', 'cancelled', 'skipped'];

// Waits until `count` rows have an outcome: the list has that many rows
// (aria-setsize), the page has none waiting or converting (the bar of the
// documents finished is hidden) and the rows drawn have theirs, and then
// every row read has one; a row read without one (the bar is hidden until
// the frame after new rows are drawn) is waited for again. Past `timeout`
// (scaled), fails naming the rows that have none.
async function waitForOutcomes(page, count, timeout = scaled(120000)) {
  const end = Date.now() + timeout;
  let rows = [];
  try {
    for (;;) {
      await page.waitForFunction((n, finished) => {
        const drawn = [...document.querySelectorAll('li.doc')];
        const size = drawn.length ? Number(drawn[0].getAttribute('aria-setsize')) : 0;
        return size === n && document.getElementById('overall').hidden && drawn.every((row) => finished.includes(row.dataset.outcome));
      }, { timeout: Math.max(1, end - Date.now()), polling: 50 }, count, FINISHED);
      rows = await readRows(page);
      if (rows.length === count && rows.every((row) => row && FINISHED.includes(row.outcome))) return;
      if (Date.now() > end) throw new Error(`rows without an outcome after ${timeout} ms`);
      await sleep(50);
    }
  } catch (error) {
    rows = await readRows(page).catch(() => rows);
    const open = rows.filter((row) => !row || !FINISHED.includes(row.outcome)).map((row) => (row ? `${row.name}: ${row.outcomeText} ${row.detail}` : 'a row not read'));
    throw new Error(`${error.message}: ${rows.length} of ${count} rows, without an outcome: ${open.join('; ') || 'none'}`);
  }
}

// The browser's processes: the one started for the tests and all below it.
function processTree(rootPid) {
  const children = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      // The parent is the second field after the command in parentheses.
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(name));
    } catch {
      // The process ended meanwhile.
    }
  }
  const tree = [rootPid];
  for (let i = 0; i < tree.length; i++) tree.push(...(children.get(tree[i]) || []));
  return tree;
}

// The memory of the browser's processes in bytes: each one's proportional
// set size, so that pages they share are counted once.
function browserMemory(browser) {
  let total = 0;
  for (const pid of processTree(browser.process().pid)) {
    try {
      const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      total += Number(/^Pss:\s+(\d+) kB/m.exec(rollup)[1]) * 1024;
    } catch {
      // The process ended meanwhile.
    }
  }
  return total;
}

// Samples browserMemory every `interval` ms until `stop()`, which gives the
// highest sample.
function sampleMemory(browser, interval = 25) {
  let peak = browserMemory(browser);
  // Unreferenced: a test that fails before stop() must not keep the test
  // process alive.
  const timer = setInterval(() => {
    peak = Math.max(peak, browserMemory(browser));
  }, interval).unref();
  return {
    stop() {
      clearInterval(timer);
      return Math.max(peak, browserMemory(browser));
    },
  };
}

function tempFolder(name) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `fcdoc-web-${name}-`));
}

function checkPrerequisites() {
  const missing = [];
  if (!fs.existsSync(path.join(site, 'index.html'))) missing.push(`the built page (${site}/index.html): run web/build.sh`);
  if (!fs.existsSync(nativeProgram)) missing.push(`the native program (${nativeProgram}): build it, or set FCDOC2HTML`);
  if (missing.length) throw new Error(`missing ${missing.join('; ')}`);
  execFileSync(browserProgram(), ['--version']);
}

module.exports = {
  root, site, nativeProgram, launchBrowser, newPage, startServer, stopServer, randomSource, randomDocument,
  randomSize, randomBody, textBlock, writeTextDocument, nativeResults, sha256, sha256OfFile,
  collectDownloads, readRows, waitForOutcomes, tempFolder, checkPrerequisites, header, browserMemory,
  sampleMemory, withinLimit, sleep, scaled, WAIT_LIMIT_MS, FINISHED, HEADER_SIZE, BROWSER, FIREFOX,
};
