// What was dropped on the page, folders walked in name order, the same way
// whichever interface the browser has: file system handles (which a page
// opened from disk can read too), or the older entries.
//
//   DroppedFolders.nodes(dataTransfer)  what was dropped, as a promise of its
//       nodes, or null where the browser has neither interface; to be asked
//       for while the drop is handled
//   DroppedFolders.walk(found, files, state, onFound)  walks the nodes `found`
//       gives, or, where the browser would not give them, takes the dropped
//       `files` ({ file, path }) as they are; gives each document to
//       `onFound({ file, path, cancelled })`, or `{ file: null, path, error,
//       cancelled }` for one that could not be read
//
// `state` is { cancelled, cleared }, which the page may set while the walk
// goes on: a walk that Cancel came to goes on, its documents found as
// cancelled; one that Clear all came to stops and finds nothing more.
'use strict';

const DroppedFolders = (() => {
  // A node gives { name, folder, file(), children() }.
  const byName = (a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);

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
      // A reader gives the entries a batch at a time, and none at the end.
      async children() {
        const reader = entry.createReader();
        const children = [];
        for (;;) {
          const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
          if (batch.length === 0) break;
          children.push(...batch.map(entryNode));
        }
        return children.sort(byName);
      },
    };
  }

  // Finds the documents below `nodes`, folders walked in name order; each
  // document's path is its place in what was dropped.
  async function walk(nodes, folder, state, found) {
    for (const node of nodes) {
      if (state.cleared) return;
      const path = `${folder}${node.name}`;
      try {
        if (node.folder) await walk(await node.children(), `${path}/`, state, found);
        else found({ file: await node.file(), path });
      } catch (error) {
        found({ file: null, path, error: String(error.message || error) });
      }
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

  return Object.freeze({ nodes: droppedNodes, walk: walkDropped });
})();
