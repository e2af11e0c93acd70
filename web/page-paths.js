// Where a page goes among the pages of one zip or one folder: the folders
// its document came in, then the page's name, with a page whose path another
// page already has numbered. The page loads this file for the zip, and the
// build puts it into the workers' source for the pages they write into a
// folder.
//
//   PagePaths.of(path, pageName)   the document's folders (from its `path`)
//                                  and the page's name
//   PagePaths.unique(name, taken)  `name`, or "memo (2).html" and so on when
//                                  `taken` (a Set) has it; adds it to `taken`
'use strict';

const PagePaths = (() => {
  function of(path, pageName) {
    const slash = path.lastIndexOf('/');
    return slash < 0 ? pageName : `${path.slice(0, slash + 1)}${pageName}`;
  }

  // Paths that differ only in case are one file on Windows and macOS, so
  // `taken` holds them in lower case.
  function unique(name, taken) {
    let candidate = name;
    const slash = name.lastIndexOf('/');
    const dot = name.lastIndexOf('.');
    for (let n = 2; taken.has(candidate.toLowerCase()); n++) {
      candidate = dot > slash + 1 ? `${name.slice(0, dot)} (${n})${name.slice(dot)}` : `${name} (${n})`;
    }
    taken.add(candidate.toLowerCase());
    return candidate;
  }

  return Object.freeze({ of, unique });
})();
