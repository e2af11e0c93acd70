// The counts of the documents by state and outcome, kept as they change,
// and the line that shows them: "350 of 2,015 converted · 3 refused ·
// 1 failed", with a bar of the documents finished, and one line for screen
// readers once every document has its outcome.
//
//   const tally = Summary.create({ busy, rows, reading })
//     busy() whether the page still has work; rows() how many rows there
//     are; reading() what the line says while a folder is read, or ''
//   tally.count(outcome, by)      `by` more (or fewer) of an outcome
//   tally.countOf(...outcomes)    how many have any of them
//   tally.skippedWithoutRow(by)   files of folders skipped without a row,
//                                 `by` more; gives how many
//   tally.update()                the line and its bar, once a frame
//   tally.now()                   the line is written at the next update
//   tally.sayWhenFinished()
//
// Uses REPORT (messages.js), Rows (rows.js).
'use strict';

const Summary = (() => {
  // The line changes at most this often, and at once when nothing is left
  // to do: a line that changes every frame cannot be read.
  const INTERVAL_MS = 250;
  const number = (n) => n.toLocaleString('en-US');

  function create({ busy, rows, reading }) {
    const byId = (id) => document.getElementById(id);
    const line = byId('summary-line');
    const summary = byId('summary');
    const overall = byId('overall');
    const status = byId('status');
    const { WAITING, CONVERTING, SKIPPED } = Rows.STATE;
    const counts = new Map();
    let skipped = 0;
    let writtenAt = -Infinity;
    let timer = null;

    const count = (outcome, by) => counts.set(outcome, (counts.get(outcome) || 0) + by);
    const countOf = (...outcomes) => outcomes.reduce((sum, outcome) => sum + (counts.get(outcome) || 0), 0);

    function skippedWithoutRow(by = 0) {
      skipped += by;
      return skipped;
    }

    // The bar is kept current every frame; the documents are the rows but
    // those skipped. While the browser still reads a folder, the line says so.
    function update() {
      const total = rows() - countOf(SKIPPED);
      const left = countOf(WAITING, CONVERTING);
      const read = reading();
      overall.hidden = left === 0 && !read;
      overall.max = Math.max(1, total);
      overall.value = total - left;
      const wait = writtenAt + INTERVAL_MS - performance.now();
      if (wait > 0 && busy()) {
        timer ??= setTimeout(() => {
          timer = null;
          update();
        }, wait);
        return;
      }
      writtenAt = performance.now();
      const parts = [`${number(countOf(REPORT.CONVERTED))} of ${number(total)} converted`];
      const more = [[countOf(...Rows.REFUSED), 'refused'], [countOf(...Rows.FAILED), 'failed'], [countOf(REPORT.CANCELLED), 'cancelled'],
        [countOf(SKIPPED) + skipped, 'skipped']];
      for (const [n, what] of more) if (n > 0) parts.push(`${number(n)} ${what}`);
      if (read) parts.push(read);
      const text = rows() === 0 && read ? read : parts.join(' · ');
      if (summary.textContent !== text) summary.textContent = text;
      line.hidden = rows() === 0 && skipped === 0 && !read;
    }

    function sayWhenFinished() {
      if ((rows() === 0 && skipped === 0) || busy()) return;
      const text = `${countOf(REPORT.CONVERTED)} converted, ${countOf(...Rows.REFUSED)} refused, ${countOf(...Rows.FAILED)} failed, `
        + `${countOf(REPORT.CANCELLED)} cancelled, ${countOf(SKIPPED) + skipped} skipped.`;
      if (status.textContent !== text) status.textContent = text;
    }

    return { count, countOf, skippedWithoutRow, update, now: () => { writtenAt = -Infinity; }, sayWhenFinished };
  }

  return Object.freeze({ create });
})();
