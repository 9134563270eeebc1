// The page: an input file in an editor, relalg's result and report (runs.js), relalg-check's
// findings (checks.js, with their sure fixes one click away), and tabs for what other programs
// make of the last run (program_tab.js): relalg-explain's steps (steps_tab.js), relalg-sql's
// script (sql_tab.js), relalg-compare's comparison with a reference query (compare_tab.js). The
// programs run in workers (worker.js): one for Run and then the tabs' work (each with a Cancel
// that ends the worker), and one that checks the text a moment after each edit. The text is kept
// in the browser (keeping.js), comes from files and examples (loading.js) and goes in links
// (sharing.js). This file puts the parts together.
import {
  createEditor, createReferenceEditor, replaceFirstLine, markStep, undoEdit, redoEdit, loadedText,
} from './editor.js';
import { Checks } from './checks.js';
import { makeSplitter } from './splitter.js';
import { loadProgram } from './programs.js';
import { Runner } from './runner.js';
import { makeStepsTab } from './steps_tab.js';
import { makeSqlTab } from './sql_tab.js';
import { makeCompareTab } from './compare_tab.js';
import { ReportView } from './report_view.js';
import { $, seconds, download } from './page.js';
import { watchProblems, notice, endNotice, trapText } from './problems.js';
import { Input } from './input.js';
import { makeRuns, timed, untimed } from './runs.js';
import { makeTabs } from './tabs.js';
import { makeKeeping } from './keeping.js';
import { makeLoading } from './loading.js';
import { makeSharing } from './sharing.js';
import * as store from './store.js';

// The text kept from the last visit is asked for first: the browser opens its store while
// this script builds the page.
const restored = store.restore();

const input = new Input();
watchProblems({ undo: () => undoEdit(input.view), focus: () => input.view.focus() });

// How far the programs' memory may grow, in 64 KiB pages: 4 GiB, or "?memory=MB" for a test.
const kMaxPages = (() => {
  const mb = Number(new URLSearchParams(location.search).get('memory'));
  return mb > 0 ? Math.ceil(mb * 16) : 65536;
})();

// Each program is fetched and compiled once, when first asked for.
const compiled = new Map();
function program(name) {
  if (!compiled.has(name)) compiled.set(name, loadProgram(name));
  return compiled.get(name);
}

const runner = new Runner(program, kMaxPages);
const checker = new Runner(program, kMaxPages);

// Findings: relalg-check's, a moment after each edit.
const checks = new Checks({
  runner: checker,
  editor: () => input.view,
  version: () => input.version,
  // The text's bytes, and whether they are its lines.
  input: () => {
    const bytes = input.bytes();
    return { bytes, name: input.fileName(), lines: input.areLines(bytes) };
  },
});

// What the runs and the tabs share; the runs set `result`.
const page = { input, runner, checks, reportView: null, programTabs: [], result: null };
const runs = makeRuns(page);

// What the tabs need of the page.
const host = {
  runner,
  running: runs.running,
  run: () => runs.run(),
  input: (of) => of.input ?? input.bytes(of.doc),
  trapText,
  timed,
  untimed,
  seconds,
  cancelled: (stopped) => { for (const tab of programTabs) if (tab !== stopped) tab.cancel(); },
  download: (bytes, what) => download(bytes, input.downloadName(what)),
  editor: () => input.view,
  load: (bytes, name, what) => loading.load(bytes, name, what),
  // `text` in place of the input's line 1, one Undo away, and a note that says so.
  replaceFirstLine: (text, what) => {
    replaceFirstLine(input.view, text);
    notice(`${what} is on line 1.`, true);
  },
};

// The tabs that run a program on the last run's input: relalg-explain's steps, relalg-sql's
// script, relalg-compare's comparison with the reference query.
const stepsTab = makeStepsTab(host);
const sqlTab = makeSqlTab(host);
const referenceText = () => (referenceView ? referenceView.state.doc.toString() : '');
const referenceBytes = () => new TextEncoder().encode(referenceText());
const compareTab = makeCompareTab(host, referenceBytes);
const programTabs = [stepsTab, sqlTab, compareTab];
page.programTabs = programTabs;

const reportView = new ReportView($('report'));
page.reportView = reportView;
// The whole report as the view holds it, for tests and for the console.
window.relalgReportText = () => reportView.text();

const selectTab = makeTabs((tab) => {
  if (tab.id === 'tab-compare') reference();
  // The opened step's mark in the text belongs to the Steps tab.
  if (tab.id !== 'tab-steps') markStep(input.view, null);
  if (tab.id === 'tab-report') reportView.draw();
  programTabs.find((p) => `tab-${p.id}` === tab.id)?.showing();
});

const keeping = makeKeeping({
  input,
  reference: () => reference(),
  referenceText,
  load: (bytes, name, what) => loading.load(bytes, name, what),
  setBytes: (bytes, name, undoable) => loading.setBytes(bytes, name, undoable),
  quietly: (job) => sharing.quietly(job),
});

function onChange(update) {
  input.version++;
  // The note of a load belongs to the text it loaded: the next edit (or its Undo) ends it.
  if (!update.transactions.some((tr) => tr.annotation(loadedText))) endNotice();
  if (page.result && page.result.changes) page.result.changes = page.result.changes.compose(update.changes);
  runs.markStale();
  keeping.saveSoon();
  checks.edited();
  sharing.inputChanged();
}

input.view = createEditor($('editor'), { onChange, onRun: () => runs.run() });
window.relalgEditor = input.view;  // for tests and for the console

// The reference query of the Compare tab: an edit shows the comparison kept for its text, or
// offers Compare; Ctrl+Enter there compares (after a run, when there is none yet).
const compareNow = () => compareTab.start();
// Made when first needed (the Compare tab shown, a kept or linked reference), so that the
// page is ready sooner.
let referenceView = null;
function reference() {
  if (referenceView) return referenceView;
  referenceView = createReferenceEditor($('reference-editor'), {
    input: () => input.view,
    onChange: () => {
      if (compareTab.shown) compareTab.showing();
      keeping.saveSoon();
      sharing.referenceChanged();
    },
    onCompare: compareNow,
  });
  window.relalgReference = referenceView;  // for tests and for the console
  return referenceView;
}

const loading = makeLoading({ input, newDocument: () => keeping.newDocument(), reference });

makeSplitter($('splitter'), document.querySelector('.panes'));

$('undo').addEventListener('click', () => { undoEdit(input.view); input.view.focus(); });
$('redo').addEventListener('click', () => { redoEdit(input.view); input.view.focus(); });

const sharing = makeSharing({
  input, reference, referenceText, referenceBytes, load: loading.load, selectTab,
});

// The text kept from the last visit, then a link's input on top of it (one Undo away). The
// programs are fetched and compiled once the editor is ready, unless a check needs one sooner:
// until then the page's own script has the machine.
async function start() {
  // A first visit opens the card of the language; later visits keep it one click away.
  if (!store.mayHaveKept() && !location.hash) $('card').open = true;
  // On a first visit the page does not wait for the store; a text kept before the store's
  // flag existed still comes back when the store answers, if nothing was typed meanwhile.
  if (store.mayHaveKept()) await keeping.restore(await restored);
  else restored.then(keeping.restore);
  await sharing.openLink();
  if (input.view.state.doc.length > 0) checks.now();
  document.body.dataset.ready = 'true';
  document.body.dataset.readyMillis = String(Math.round(performance.now()));
  program('relalg-check');
  program('relalg');
}
start();
