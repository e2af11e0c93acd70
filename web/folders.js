// The files of folders, dropped or chosen, in the same order: a dropped
// folder is walked in name order, the same way whichever interface the
// browser has (file system handles, which a page opened from disk can read
// too, or the older entries), and a chosen folder's files, which the browser
// gives in an order of its own, are put in that order.
//
//   Folders.nodes(dataTransfer)  what was dropped, as a promise of its
//       nodes, or null where the browser has neither interface; to be asked
//       for while the drop is handled
//   Folders.walk(found, files, state, onFound)  walks the nodes `found`
//       gives, or, where the browser would not give them, takes the dropped
//       `files` ({ file, path }) as they are; gives each file to
//       `onFound({ file, path, cancelled })`, or `{ file: null, path, error,
//       cancelled }` for a file or folder that could not be read: `path`
//       names it as well as the browser lets it (see NAMELESS), `error` says
//       why in plain words
//   Folders.inWalkOrder(items)  `items` ({ path }) sorted as a walk of their
//       folders would find them
//
// Which of a folder's files are First Choice documents is for the converter
// to judge, by their first bytes (see the page's 'judge' message).
//
// `state` is { cancelled, cleared }, which the page may set while the walk
// goes on: a walk that Cancel came to goes on, its documents found as
// cancelled; one that Clear all came to stops and finds nothing more.
'use strict';

const Folders = (() => {
  // A node gives { name, folder, file(), children() }.
  const compare = (a, b) => (a < b ? -1 : a > b ? 1 : 0);
  const byName = (a, b) => compare(a.name, b.name);

  // What stands for the name of an entry the browser gives without one: it
  // does so for a name that is not valid in the encoding it reads names in
  // (bytes that are not UTF-8, on Linux), and then cannot open the entry.
  const NAMELESS = { file: '(a file whose name the browser cannot read)', folder: '(a folder whose name the browser cannot read)' };
  const NAMELESS_REASON = 'its name is not valid text in the encoding the browser reads names in, so the browser cannot open it; '
    + 'rename it, or convert it with the command line';
  // Why a file or a folder could not be read, by the name of the browser's
  // error: the browser's own messages speak of URIs and of writing.
  const FILE_REASONS = {
    NotFoundError: 'the file is no longer there: it may have been moved or removed since it was dropped',
    NotReadableError: 'the browser could not read the file, which may have changed or gone since it was dropped',
    NotAllowedError: 'the browser is not allowed to read the file',
    SecurityError: 'the browser is not allowed to read the file',
    NoModificationAllowedError: 'the browser is not allowed to read the file',
  };
  const FOLDER_REASONS = {
    NotFoundError: 'the folder is no longer there: it may have been moved or removed since it was dropped',
    NotReadableError: 'the browser is not allowed to read the folder, or it changed while it was read',
    NotAllowedError: 'the browser is not allowed to read the folder',
    SecurityError: 'the browser is not allowed to read the folder',
    NoModificationAllowedError: 'the browser is not allowed to read the folder',
    // Chromium's answer to a page opened from disk reading a dropped
    // folder's entries.
    EncodingError: 'the browser does not let a page opened from disk read a dropped folder this way; '
      + 'choose the folder with "Choose a folder…", or open the page from a web server',
  };
  const FILE_REASON = 'the browser could not read the file';
  const FOLDER_REASON = 'the browser could not read the folder';

  function reasonFor(node, error) {
    if (node.name === '') return NAMELESS_REASON;
    const reasons = node.folder ? FOLDER_REASONS : FILE_REASONS;
    return reasons[error?.name] ?? (node.folder ? FOLDER_REASON : FILE_REASON);
  }

  function handleNode(handle) {
    return {
      name: handle.name,
      folder: handle.kind === 'directory',
      file: () => handle.getFile(),
      async children() {
        const children = [];
        for await (const child of handle.values()) children.push(handleNode(child));
        return children.sort(byName);
      },
    };
  }

  function entryNode(entry) {
    return {
      name: entry.name,
      folder: entry.isDirectory,
      file: () => new Promise((resolve, reject) => entry.file(resolve, reject)),
      // A reader gives the entries a batch at a time (100 in Chromium), and
      // none at the end.
      async children() {
        const reader = entry.createReader();
        const children = [];
        for (;;) {
          const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
          if (batch.length === 0) break;
          for (const child of batch) children.push(entryNode(child));
        }
        return children.sort(byName);
      },
    };
  }

  // Finds the documents below `nodes`, folders walked in name order; each
  // document's path is its place in what was dropped. A folder that cannot
  // be read is found as one entry, under its own path; one without a name
  // is not opened.
  async function walk(nodes, folder, state, found) {
    for (const node of nodes) {
      if (state.cleared) return;
      const path = `${folder}${node.name || NAMELESS[node.folder ? 'folder' : 'file']}`;
      let children = null;
      try {
        if (node.name === '') throw new Error('no name');
        if (node.folder) children = await node.children();
        else found({ file: await node.file(), path });
      } catch (error) {
        found({ file: null, path, error: reasonFor(node, error) });
        continue;
      }
      if (children) await walk(children, `${path}/`, state, found);
    }
  }

  async function walkDropped(found, files, state, onFound) {
    const take = (item) => {
      if (!state.cleared) onFound({ ...item, cancelled: state.cancelled });
    };
    const nodes = await found.catch(() => null);
    if (nodes) await walk(nodes, '', state, take);
    else for (const item of files) take(item);
  }

  function droppedNodes(dataTransfer) {
    const items = [...dataTransfer.items].filter((item) => item.kind === 'file');
    if (items.length === 0) return null;
    if (items.every((item) => item.getAsFileSystemHandle)) {
      return Promise.all(items.map((item) => item.getAsFileSystemHandle()))
        .then((handles) => handles.filter(Boolean).map(handleNode));
    }
    const entries = items.map((item) => (item.webkitGetAsEntry ? item.webkitGetAsEntry() : null));
    return entries.every(Boolean) ? Promise.resolve(entries.map(entryNode)) : null;
  }

  // A walk takes each folder's entries in name order, files and folders
  // alike, and a folder's files before the next entry: the order of the
  // paths compared a folder's name at a time. That is the order of the
  // paths with each "/" made the least character there is (no name holds
  // it), compared as plain strings: each key made once, not once for every
  // comparison, since a chosen folder may hold tens of thousands of files.
  function inWalkOrder(items) {
    const keyed = items.map((item) => ({ key: item.path.replaceAll('/', '\0'), item }));
    keyed.sort((a, b) => compare(a.key, b.key));
    return keyed.map(({ item }) => item);
  }

  return Object.freeze({ nodes: droppedNodes, walk: walkDropped, inWalkOrder, NAMELESS });
})();
