// The names the page and the conversion workers use in their messages, and
// how long either waits for a worker, written once for both: the page loads
// this file before its own script, and the build puts it into the workers'
// source (see make-worker-source.js). Its names are its frozen tables and
// START_LIMIT_MS.
//
// The workers run one script in two roles, told by the first message:
//
// The coordinator, which the page starts from a Blob URL of the workers'
// script (named WORKER_NAME.COORDINATOR), gets { type: 'start' }. It has
// the page start up to eight helpers (one fewer than the processors), one at
// a time, from the same script (named WORKER_NAME.HELPER), each with a
// MessagePort to the coordinator: no worker starts a worker. It reads each
// document's size and date, and hands the work
// to the helpers: small documents whole, the body of a large one in pieces
// of PIECE_BODY bytes, each cut where the conversion starts afresh, whose
// page text it puts together in order. Where no helper can start, it
// converts every document itself, whole; while none is ready in time, it
// runs jobs itself beside them.
//
// From the page:  { type: 'judge', files: [{ id, file }] }  files found in a folder, to be
//                     judged by their first bytes; a file taken is kept for its 'add'
//                 { type: 'add', docs: [{ id, file, path, form }] }  documents, started in this
//                     order (no `file` for one taken by 'judge')
//                 { type: 'cancel', ids }                 stops these documents' work
//                 { type: 'forget', ids }                 these rows are gone (null: every
//                     row): their pages are free for documents given after
//                 { type: 'save-to', folder }             from now on every page goes into
//                     this folder (a FileSystemDirectoryHandle; null: none)
//                 { type: 'write', docs: [{ id, path, pageName, page }] }  pages made before,
//                     to be written into the folder
//                 { type: 'replace', agreed }             the user's answer to 'ask-replace'
//                 { type: 'helper-port', helperId, port }  the helper asked for is
//                     started: `port` (transferred) talks to it
//                 { type: 'no-helper', helperId }         no helper could be started:
//                     the coordinator converts everything itself
//                 { type: 'helper-failed', helperId, message }  the helper's error
// To the page:    { type: 'start-helper', helperId }  a helper to start
//                 { type: 'end-helper', helperId }    a helper to end
//                 { type: 'reports', reports } with reports, in order, of
//                 { type: 'ready' }  once the converter is ready
//                 { id, type: 'judged', verdict, kind, message }  (see VERDICT)
//                 { id, type: 'named', pageName, size, time }  when it comes
//                 { id, type: 'started' }
//                 { id, type: 'progress', done, total }
//                 { id, type: 'converted', page (Blob), ms, pieces, savedAs, notSaved, judged }
//                     (pieces: of the body, 1 when whole; savedAs: the page's path in the
//                     folder it was written into; notSaved: why it was not; judged: what
//                     the file was, see JUDGED)
//                 { id, type: 'foreign', kind }
//                 { id, type: 'page-taken', page, by }  refused: `page`, its page's path,
//                     is the page of the document at `by`, given before in this run
//                 { id, type: 'unreadable' | 'nomemory' | 'failed', message }
//                 { id, type: 'cancelled' }
//                 { id, type: 'saved', page, savedAs } | { id, type: 'not-saved', message }
//                     for a page of 'write'
//                 { type: 'ask-replace', savedAs }  the folder has a page of this name: may
//                     pages there be replaced? Asked at most once for each folder.
//                 { type: 'restart' }  when this worker converts alone and its
//                                      converter crashed: it does nothing more,
//                                      and a new one must take its documents
//                 { type: 'stopped', message }  the converter could not be made
//                                      ready: nothing will be converted
//
// A helper gets { type: 'help', port } from the page, and over `port` answers
// { type: 'ready' }; then it gets jobs { type: 'job', job } (see runJob) and
// { type: 'abort', jobId } there, each answered by { type: 'result', jobId,
// result } or, for progress on a whole document, { type: 'progress', jobId,
// done }.
'use strict';

// The types of the messages themselves.
const MESSAGE = Object.freeze({
  // The page to the coordinator.
  START: 'start',
  JUDGE: 'judge',
  ADD: 'add',
  CANCEL: 'cancel',
  FORGET: 'forget',
  SAVE_TO: 'save-to',
  WRITE: 'write',
  REPLACE: 'replace',
  HELPER_PORT: 'helper-port',
  NO_HELPER: 'no-helper',
  HELPER_FAILED: 'helper-failed',
  // The coordinator to the page.
  START_HELPER: 'start-helper',
  END_HELPER: 'end-helper',
  REPORTS: 'reports',
  // The page, the coordinator and its helpers.
  HELP: 'help',
  READY: 'ready',
  JOB: 'job',
  ABORT: 'abort',
  RESULT: 'result',
  PROGRESS: 'progress',
});

// How long a worker may take to answer before another is started or run
// beside it: the page starts another coordinator beside one not ready after
// this long; the coordinator runs jobs itself while no helper is ready after
// this long, and runs a job again beside a helper that has said nothing of it
// for this long. A worker is ready in well under a second, but on a slow or
// busy computer it may take far longer; none is given up while it may still
// answer.
const START_LIMIT_MS = 10000;

// The names the page gives the workers it starts, which tell their roles
// in the browser's tools.
const WORKER_NAME = Object.freeze({
  COORDINATOR: 'coordinator',
  HELPER: 'helper',
});

// The types of the reports in a 'reports' message.
const REPORT = Object.freeze({
  READY: 'ready',
  JUDGED: 'judged',
  NAMED: 'named',
  STARTED: 'started',
  PROGRESS: 'progress',
  CONVERTED: 'converted',
  FOREIGN: 'foreign',
  PAGE_TAKEN: 'page-taken',
  UNREADABLE: 'unreadable',
  NOMEMORY: 'nomemory',
  FAILED: 'failed',
  CANCELLED: 'cancelled',
  SAVED: 'saved',
  NOT_SAVED: 'not-saved',
  ASK_REPLACE: 'ask-replace',
  RESTART: 'restart',
  STOPPED: 'stopped',
});

// What a file is, by its first bytes, as the command line judges it: a
// First Choice document; a file of another known format (refused, its kind
// named); one with no signature and of no known format, or an empty one
// (converted when given on its own, with a note on its row; passed over in
// a folder). The converter numbers them in this order.
const JUDGED = Object.freeze({
  DOCUMENT: 'document',
  FOREIGN: 'foreign',
  UNSIGNED: 'unsigned',
  EMPTY: 'empty',
});
const JUDGED_BY_NUMBER = Object.freeze([JUDGED.DOCUMENT, JUDGED.FOREIGN, JUDGED.UNSIGNED, JUDGED.EMPTY]);

// What becomes of a file found in a folder: a document, taken; any other
// file, skipped (`kind` says what it is); or one that could not be read
// (`message` says why).
const VERDICT = Object.freeze({
  TAKE: 'take',
  SKIP: 'skip',
  UNREADABLE: 'unreadable',
});

// The reports that end a document: after one of these, none come for it.
const OUTCOMES = Object.freeze([
  REPORT.CONVERTED, REPORT.FOREIGN, REPORT.PAGE_TAKEN, REPORT.UNREADABLE, REPORT.NOMEMORY, REPORT.FAILED, REPORT.CANCELLED,
]);

// A helper's job is a whole document or a piece of one's body.
const JOB = Object.freeze({
  WHOLE: 'whole',
  PIECE: 'piece',
});

// The result of a job: an outcome as the page is told it (converted,
// foreign, unreadable, nomemory or failed), or one of these.
const RESULT = Object.freeze({
  PIECE: 'piece',      // a piece's page text and edges
  ABORTED: 'aborted',  // the job was stopped before it was done
});
