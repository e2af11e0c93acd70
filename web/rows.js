// A document's row: its elements, made once and reused for whichever
// document the list shows in them (row-list.js), and what a row says for
// each state and outcome. The page keeps each document as a plain object;
// a row is written from it whole.
//
//   Rows.make()                  a new row's element
//   Rows.fill(row, doc, position, size, previewed)  writes `doc` into `row`,
//       the `position`th of `size` rows of the list; `previewed`: its page
//       is the one in the preview
//   Rows.STATE, Rows.FINISHED, Rows.PROBLEMS, Rows.REFUSED, Rows.FAILED
//       the states before an outcome, the outcomes, those "Show only
//       problems" shows, and how the counting line counts them
//   Rows.size(bytes)             "12 KiB", "3.4 MiB"
//   Rows.bindLinks(list, { docOf, pageUrl })  the Save links of the rows in
//       `list` get their pages' URLs when about to be used: docOf(row) gives
//       a row's document, pageUrl(doc) its page's Blob URL; Space follows
//       the page's links as it presses its buttons
//
// Uses OUTCOMES and REPORT from messages.js.
'use strict';

const Rows = (() => {
  // A row's state before its outcome: given to the worker, then started;
  // and the outcome of a file of a folder that is not a First Choice
  // document, which has a row only when its name says it is one (*.doc).
  const STATE = Object.freeze({ WAITING: 'waiting', CONVERTING: 'converting', SKIPPED: 'skipped' });
  const FINISHED = new Set([...OUTCOMES, STATE.SKIPPED]);
  // What a row says for each state and outcome.
  const OUTCOME_TEXT = {
    [STATE.WAITING]: () => 'waiting',
    [STATE.CONVERTING]: () => 'converting',
    [REPORT.CONVERTED]: () => 'converted',
    [REPORT.FOREIGN]: (doc) => `not a First Choice document (${doc.kind})`,
    [REPORT.PAGE_TAKEN]: (doc) => `page already written by this run: ${doc.takenPage}`,
    [REPORT.UNREADABLE]: () => 'could not be read',
    [REPORT.NOMEMORY]: () => 'out of memory',
    [REPORT.FAILED]: () => 'could not be converted',
    [REPORT.CANCELLED]: () => 'cancelled',
    [STATE.SKIPPED]: (doc) => `skipped: not a First Choice document (${doc.kind})`,
  };
  // The outcomes "Show only problems" shows, and how the line counts them.
  // A document refused for a page another has is one the command line could
  // not convert, as it counts it.
  const PROBLEMS = new Set([REPORT.FOREIGN, REPORT.PAGE_TAKEN, REPORT.UNREADABLE, REPORT.NOMEMORY, REPORT.FAILED, STATE.SKIPPED]);
  const REFUSED = [REPORT.FOREIGN];
  const FAILED = [REPORT.PAGE_TAKEN, REPORT.UNREADABLE, REPORT.NOMEMORY, REPORT.FAILED];

  const parts = new WeakMap();  // row -> its elements

  function size(bytes) {
    if (bytes < 1024 * 1024) return `${Math.ceil(bytes / 1024)} KiB`;
    return `${(bytes / (1024 * 1024)).toFixed(1)} MiB`;
  }

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function button(className, text) {
    const node = element('button', className, text);
    node.type = 'button';
    return node;
  }

  // The buttons do nothing themselves: the page listens on the list for
  // clicks on them (a row shows one document, then another).
  function make() {
    const row = element('li', 'doc');
    const name = element('span', 'doc-name');
    const pageName = element('span', 'page-name');
    const state = element('div', 'state');
    const outcome = element('span', 'outcome');
    const detail = element('span', 'detail');
    const note = element('span', 'note');
    const progress = element('progress');
    state.append(outcome, ' ', detail, progress, note);
    const actions = element('div', 'actions');
    const save = element('a', 'save');
    const saveName = element('span', 'visually-hidden');
    save.append('Save', saveName);
    const show = button('show secondary', 'Preview');
    const remove = button('remove secondary', 'Remove');
    row.append(name, pageName, state, actions);
    parts.set(row, { name, pageName, outcome, detail, note, progress, actions, save, saveName, show, remove });
    return row;
  }

  // A path breaks between its parts, after each "/", and inside a part only
  // when a part alone is wider than the row (CSS).
  function writeName(node, path) {
    if (node.dataset.path === path) return;
    node.dataset.path = path;
    const pieces = path.split('/');
    node.replaceChildren();
    pieces.forEach((piece, i) => {
      if (i < pieces.length - 1) node.append(`${piece}/`, document.createElement('wbr'));
      else node.append(piece);
    });
  }

  function setText(node, text) {
    if (node.textContent !== text) node.textContent = text;
  }

  // A row that ends without a page shows no page name: there is none. Only
  // a converted row has a page to save and to preview.
  function fill(row, doc, position, count, previewed) {
    const p = parts.get(row);
    row.dataset.id = doc.id;
    row.dataset.outcome = doc.outcome;
    row.setAttribute('aria-posinset', position);
    row.setAttribute('aria-setsize', count);
    row.toggleAttribute('data-problem', PROBLEMS.has(doc.outcome));
    const converted = doc.outcome === REPORT.CONVERTED;
    if (converted) {
      row.dataset.ms = doc.ms.toFixed(1);
      row.dataset.pieces = doc.pieces;
    } else {
      delete row.dataset.ms;
      delete row.dataset.pieces;
    }
    writeName(p.name, doc.path);
    setText(p.pageName, FINISHED.has(doc.outcome) && !converted ? '' : doc.pageName ?? '');
    setText(p.outcome, OUTCOME_TEXT[doc.outcome](doc));
    setText(p.detail, doc.detail ?? '');
    setText(p.note, doc.note ?? '');
    p.note.hidden = !doc.note;
    p.progress.hidden = !doc.progress?.shown || FINISHED.has(doc.outcome);
    if (doc.progress) {
      p.progress.max = doc.progress.max;
      p.progress.value = doc.progress.value;
    }
    p.progress.setAttribute('aria-label', `Converting ${doc.path}`);
    p.remove.setAttribute('aria-label', `Remove ${doc.path}`);
    if (!converted) {
      if (p.actions.firstChild !== p.remove || p.actions.childNodes.length !== 1) p.actions.replaceChildren(p.remove);
      return;
    }
    // Its own page's URL once a pointer or the focus comes to it; a link
    // needs some address to be one meanwhile.
    if (p.save.download !== doc.pageName || p.save.dataset.id !== String(doc.id)) {
      p.save.href = '#';
      p.save.download = doc.pageName;
      p.save.dataset.id = doc.id;
      p.saveName.textContent = ` ${doc.pageName}`;
      p.show.setAttribute('aria-label', `Preview ${doc.pageName}`);
    }
    p.show.setAttribute('aria-pressed', String(previewed));
    if (p.actions.firstChild !== p.save) p.actions.replaceChildren(p.save, p.show, p.remove);
  }

  // A Save link gets its page's URL before anything can follow it: a pointer
  // over it comes before a click or a context menu, the focus before a key;
  // a click without either (a screen reader's) still comes before the link
  // is followed. Only following it saves the page.
  function bindLinks(list, { docOf, pageUrl }) {
    function linkPage(event) {
      const save = event.target.closest?.('a.save');
      const doc = docOf(save?.closest('li.doc'));
      if (!doc) return;
      save.href = pageUrl(doc);
      if (event.type === 'click') doc.saved = true;
    }
    for (const type of ['pointerover', 'focusin', 'click']) list.addEventListener(type, linkPage);
    // A browser follows a link on Enter only, and scrolls on Space.
    document.addEventListener('keydown', (event) => {
      const link = event.target.closest?.('a.save, a.open-whole');
      if (event.key !== ' ' || !link) return;
      event.preventDefault();
      if (!event.repeat) link.click();
    });
  }

  return Object.freeze({ make, fill, size, bindLinks, STATE, FINISHED, PROBLEMS, REFUSED, FAILED });
})();
