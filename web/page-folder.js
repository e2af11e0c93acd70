// The folder the user chose for the pages, as the coordinator writes into
// it: each page's path there, numbered as in a zip, whether a page already
// there may be replaced, and pages made in memory written into it.
//
// From messages.js: REPORT.
// From page-paths.js: PagePaths.
// From helper-jobs.js: HelperJobs.
'use strict';

const PageFolder = (() => {
  // Whether the folder `folder` has a file or folder at `savedAs`.
  async function hasEntry(folder, savedAs) {
    const names = savedAs.split('/');
    const name = names.pop();
    try {
      let dir = folder;
      for (const part of names) dir = await dir.getDirectoryHandle(part);
      await dir.getFileHandle(name);
      return true;
    } catch (error) {
      return error.name !== 'NotFoundError';
    }
  }

  // The folder, for as long as the page writes into it. Whether a page
  // already there may be replaced is asked of the user once, with the first
  // such page (`ask(savedAs)`), and holds for every page after.
  class Destination {
    constructor(folder, ask) {
      Object.assign(this, { folder, ask, taken: new Set(), replace: null, answer: null });
    }

    // Where the page `pageName` of the document at `path` goes: { folder,
    // savedAs, existed }, or { savedAs, declined } when a page is there that may
    // not be replaced.
    async place(path, pageName) {
      const savedAs = PagePaths.unique(PagePaths.of(path, pageName), this.taken);
      const existed = await hasEntry(this.folder, savedAs);
      if (existed && !(await this.mayReplace(savedAs))) return { savedAs, declined: true };
      return { folder: this.folder, savedAs, existed };
    }

    // A page's path that was not written after all, free for another page.
    release(savedAs) {
      this.taken.delete(savedAs.toLowerCase());
    }

    mayReplace(savedAs) {
      if (this.replace === null) {
        this.replace = new Promise((resolve) => {
          this.answer = resolve;
        });
        this.ask(savedAs);
      }
      return this.replace;
    }

    answered(agreed) {
      this.answer?.(agreed === true);
    }
  }

  function notReplaced(savedAs) {
    return `the folder has a page ${savedAs} already, which was not to be replaced`;
  }

  // Writes a page made in memory into the folder of `destination`: gives {
  // page, savedAs } with the page as its file, or { notSaved } with the
  // reason.
  async function writePage(destination, path, page, pageName) {
    const place = await destination.place(path, pageName);
    if (place.declined) return { notSaved: notReplaced(place.savedAs) };
    const out = new HelperJobs.PageInFolder(place);
    out.add(page);
    try {
      return { page: await out.finish(), savedAs: place.savedAs };
    } catch (error) {
      destination.release(place.savedAs);
      return { notSaved: String(error.message || error) };
    }
  }

  // The folder the pages go into (`destination`, null: none), and the pages
  // made before it was chosen, written into it in order; `report` tells the
  // page.
  class FolderWriter {
    constructor(report) {
      Object.assign(this, { report, destination: null, writes: Promise.resolve() });
    }

    // The folder the pages go into from now on (null: none).
    saveTo(folder) {
      this.destination?.answered(false);
      this.destination = folder ? new Destination(folder, (savedAs) => this.report({ type: REPORT.ASK_REPLACE, savedAs })) : null;
    }

    // Pages made before the folder was chosen, written into it in order.
    write(docs) {
      for (const { id, path, pageName, page } of docs) {
        this.writes = this.writes.then(async () => {
          if (!this.destination) return;
          const written = await this.writePage(path, page, pageName);
          if (written.notSaved) this.report({ id, type: REPORT.NOT_SAVED, message: written.notSaved });
          else this.report({ id, type: REPORT.SAVED, ...written });
        });
      }
    }

    writePage(path, page, pageName) {
      return writePage(this.destination, path, page, pageName);
    }
  }

  return Object.freeze({ FolderWriter, notReplaced });
})();
