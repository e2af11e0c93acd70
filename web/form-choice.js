// The form of the pages the web page makes, as the command line's --to
// names them: the design's page (the default), html5 or text, numbered as
// the converter's functions take them. The user's choice is remembered in
// the browser (localStorage) from one visit to the next.
'use strict';

const PAGE_FORMS = [
  { form: 0, name: 'html' },
  { form: 1, name: 'html5' },
  { form: 2, name: 'text' },
];
const PAGE_FORM_KEY = 'fcdoc2html.form';

// The form `storage` remembers, or the design's page. A browser that keeps
// no storage (or refuses it) gives the default.
function rememberedForm(storage) {
  let name = null;
  try {
    name = storage?.getItem(PAGE_FORM_KEY) ?? null;
  } catch {
    name = null;
  }
  return PAGE_FORMS.find((f) => f.name === name)?.form ?? 0;
}

// Sets `select` (its options' values the forms' names) to the form
// remembered, and remembers every choice made in it. Returns a function
// that gives the form chosen now.
function bindFormChoice(select, storage) {
  select.value = PAGE_FORMS[rememberedForm(storage)].name;
  select.addEventListener('change', () => {
    try {
      storage?.setItem(PAGE_FORM_KEY, select.value);
    } catch {
      // Not remembered: the choice still holds for this visit.
    }
  });
  return () => PAGE_FORMS.find((f) => f.name === select.value)?.form ?? 0;
}

// How the page's bytes of `form` are read for the preview: the design's
// page names no character set, and a browser reads it as windows-1252; the
// other two are UTF-8.
function pageDecoder(form) {
  return new TextDecoder(form === 0 ? 'windows-1252' : 'utf-8');
}

// A text page as a page for the preview: its lines as they are, in a PRE.
function textAsPage(text) {
  const escaped = text.replaceAll('&', '&amp;').replaceAll('<', '&lt;').replaceAll('>', '&gt;');
  return `<!DOCTYPE html><meta charset="utf-8"><pre>${escaped}</pre>`;
}
