// The page: an input file in an editor, relalg's result and report, relalg-check's findings
// (checks.js, with their sure fixes one click away), and tabs for what other programs make of the last
// run (program_tab.js): relalg-explain's steps (steps_tab.js), relalg-sql's script
// (sql_tab.js), relalg-compare's comparison with a reference query (compare_tab.js). The programs run in
// workers (worker.js): one for Run and then the tabs' work (each with a Cancel that ends the
// worker), and one that checks the text a moment after each edit.
import { ChangeSet } from '@codemirror/state';
import {
  createEditor, createReferenceEditor, replaceText, replaceFirstLine, markStep, selectInEditor, undoEdit, redoEdit, fileNameOf, loadedText,
} from './editor.js';
import { Checks } from './checks.js';
import { makeSplitter } from './splitter.js';
import { loadProgram } from './programs.js';
import { Runner } from './runner.js';
import { makeStepsTab } from './steps_tab.js';
import { makeSqlTab } from './sql_tab.js';
import { makeCompareTab } from './compare_tab.js';
import { relationTable, plural } from './views.js';
import { ReportView } from './report_view.js';
import { parseReport, relationCsv } from './report.js';
import { textBytes, primeTextBytes, decodeText } from './text_bytes.js';
import { makeFragment, readFragment } from './link.js';
import * as store from './store.js';

// The text kept from the last visit is asked for first: the browser opens its store while
// this script builds the page.
const restored = store.restore();

const $ = (id) => document.getElementById(id);
const status = $('status');
const runButton = $('run');

// A page cannot lay out tens of megabytes of text: the whole report draws the lines in sight
// (report_view.js), each table its first rows, the SQL its first tables; the downloads have
// everything.
const kSavePause = 500;
const kLinkBytes = 100000;
// Run turns into Cancel only after this long, so that a second click or a click after
// Ctrl+Enter does not cancel the run it started.
const kCancelArming = 600;
// How far the programs' memory may grow, in 64 KiB pages: 4 GiB, or "?memory=MB" for a test.
const kMaxPages = (() => {
  const mb = Number(new URLSearchParams(location.search).get('memory'));
  return mb > 0 ? Math.ceil(mb * 16) : 65536;
})();

const utf8 = new TextDecoder('utf-8', { ignoreBOM: true });
const seconds = (ms) => (ms < 1000 ? `${Math.round(ms)} ms` : `${(ms / 1000).toFixed(1)} s`);

// ---- Problems and notices

function showProblem(text) {
  $('problem-text').textContent = text;
  $('problem').hidden = false;
}
function clearProblem() {
  $('problem').hidden = true;
}
$('problem-close').addEventListener('click', clearProblem);
window.addEventListener('error', (e) => showProblem(`The page itself failed: ${e.message}`));
window.addEventListener('unhandledrejection', (e) => {
  showProblem(`The page itself failed: ${e.reason && e.reason.message ? e.reason.message : e.reason}`);
});

// A short note after a load replaced the text, with an Undo that brings the old text back.
function notice(text, undoable) {
  $('notice-text').textContent = text;
  $('notice-undo').hidden = !undoable;
  $('notice').hidden = false;
}
$('notice-undo').addEventListener('click', () => {
  undoEdit(view);
  $('notice').hidden = true;
  view.focus();
});
$('notice-close').addEventListener('click', () => { $('notice').hidden = true; });

// ---- The programs and their workers

// Each program is fetched and compiled once, when first asked for.
const compiled = new Map();
function program(name) {
  if (!compiled.has(name)) compiled.set(name, loadProgram(name));
  return compiled.get(name);
}

const runner = new Runner(program, kMaxPages);
const checker = new Runner(program, kMaxPages);

// ---- The text and what the programs get

// Counts edits: a result or a check belongs to the version of the text it was made from.
let version = 0;
// A loaded file: its bytes go to the programs while the text is still as loaded.
let loaded = null;
// The input's file name follows its text (a load's Undo brings the old name back).
const fileName = () => fileNameOf(view);

function inputBytes(doc = view.state.doc) {
  if (loaded && (doc === loaded.doc || (doc.length === loaded.doc.length && doc.eq(loaded.doc)))) return loaded.bytes;
  return textBytes(doc);
}

// A name the programs can open in their folder.
function safeName(name) {
  const base = name.split(/[\\/]/).pop().replace(/[^\w.+-]/g, '_');
  return base && base !== '.' && base !== '..' ? base : 'input.txt';
}

// What a download is called: the input's name without its extension, then `what`.
const downloadName = (what, name = fileName()) => `${name.replace(/\.[^.]*$/, '') || 'input'}-${what}`;

// ---- Findings: relalg-check's, a moment after each edit (checks.js)

const checks = new Checks({
  runner: checker,
  editor: () => view,
  version: () => version,
  // The text's bytes, and whether they are its lines (a loaded file that is not UTF-8 is not).
  input: () => {
    const bytes = inputBytes();
    return { bytes, name: fileName(), lines: !(loaded && bytes === loaded.bytes && !loaded.valid) };
  },
});

// ---- Runs

let running = null;  // the run going on: {started, timer, shown} from timed()
let armTimer = 0;
// The last run's outputs: {version, report, stderr} and what the tabs need: the text it ran on
// (`doc`, or the loaded file's bytes as `input`) and its name, the bytes of its line 1, the
// edits made since (`changes`), and what each tab kept (program_tab.js).
let result = null;

function setRunning(on) {
  clearTimeout(armTimer);
  runButton.classList.toggle('cancel', on);
  runButton.textContent = on ? 'Running…' : 'Run';
  runButton.title = on ? 'Running' : 'Run (Ctrl+Enter)';
  runButton.dataset.armed = 'false';
  if (!on) return;
  armTimer = setTimeout(() => {
    runButton.textContent = 'Cancel';
    runButton.title = 'Stop this run';
    runButton.dataset.armed = 'true';
  }, kCancelArming);
}

// A job that shows the time it has taken in `shown` until it ends.
function timed(shown) {
  const started = performance.now();
  const timer = setInterval(() => { shown.textContent = seconds(performance.now() - started); }, 100);
  return { started, timer, shown };
}
function untimed(job) {
  clearInterval(job.timer);
  job.shown.textContent = '';
  return performance.now() - job.started;
}

function cancel() {
  if (!running) return;
  const spent = untimed(running);
  running = null;
  runner.stop();
  setRunning(false);
  status.textContent = `cancelled after ${seconds(spent)}`;
}

async function run() {
  if (running) cancel();
  // The tabs' work runs in the same worker: a new run takes its place.
  for (const tab of programTabs) tab.cancel();
  checks.hold();
  const at = version;
  const mine = timed($('elapsed'));
  running = mine;
  setRunning(true);
  status.textContent = 'running…';
  const { doc } = view.state;
  const bytes = inputBytes();
  const [out] = await Promise.all([runner.job('relalg', bytes, fileName()), checks.now()]);
  if (running !== mine) return;  // cancelled, or overtaken by another run
  untimed(mine);
  running = null;
  setRunning(false);
  if (out.cancelled) return;
  if (out.error) {
    showProblem(`The page itself failed: ${out.error.split('\n')[0]}`);
    status.textContent = 'the run failed';
  } else if (out.trap) {
    runner.stop();  // its memory may be spent
    showTrap(out.trap, out.millis);
  } else {
    clearProblem();
    showResult(out, at);
    keepForTabs(doc, bytes);
  }
  markStale();
  const report = $('report');
  report.dataset.runs = String(Number(report.dataset.runs) + 1);
  if (result && result.version === at) for (const tab of programTabs) if (tab.shown) tab.showing();
}

// What a trap means for the person who pressed Run.
function trapText(name, trap) {
  return {
    memory: `${name} ran out of memory: a product of large relations?`,
    stack: `${name} ran out of stack: a query nested too deeply?`,
    fault: `${name} stopped before it finished, on a fault in ${name} itself (${trap.detail}): there is no ${{ relalg: 'report', 'relalg-sql': 'script', 'relalg-compare': 'comparison' }[name] ?? 'tree of steps'}. Please report this input.`,
  }[trap.kind];
}

function showTrap(trap, millis) {
  showProblem(trapText('relalg', trap));
  status.textContent = `stopped after ${seconds(millis)}: no report`;
  result = null;
  markStep(view, null);
  for (const tab of programTabs) tab.reset(null);
  $('result').replaceChildren();
  $('relations').replaceChildren();
  $('relations-heading').hidden = true;
  reportView.show(new Uint8Array(), new Uint32Array([0]));
  $('report-note').textContent = '';
  $('diagnostics').textContent = '';
  $('diagnostics-note').textContent = '';
  $('messages-heading').hidden = true;
  $('message-places').replaceChildren();
  $('download').disabled = true;
  $('download-messages').hidden = true;
  $('download-csv').hidden = true;
}

// Each kind of message with a button that selects where it comes from, and relalg-check's
// words on that place: relalg-check names the message relalg writes at each place.
function showMessagePlaces(text, at) {
  const seen = new Set();
  const items = [];
  for (const message of text.split('\n')) {
    if (seen.has(message) || items.length >= 20) continue;
    seen.add(message);
    const source = checks.sourceOf(message, at);
    if (!source) continue;
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = 'Show in the query';
    button.setAttribute('aria-label', `Show in the query: ${message}`);
    button.addEventListener('click', () => selectInEditor(view, checks.sourceOf(message, at)?.place ?? source.place));
    const code = document.createElement('code');
    code.textContent = message;
    const why = document.createElement('p');
    why.className = 'message-why';
    const { finding } = source;
    why.textContent = finding.message + (finding.fix === null ? '' : `. Fix: ${finding.fix}`);
    item.append(button, ' ', code, why);
    items.push(item);
  }
  $('message-places').replaceChildren(...items);
}

function showResult(out, at) {
  result = { version: at, report: out.report, stderr: out.stderr, name: fileName() };
  const { blocks } = out.blocks;
  const resultBlock = blocks[blocks.length - 1];
  $('result').replaceChildren(resultBlock ? relationTable(resultBlock, 'result') : '');
  $('download-csv').hidden = !resultBlock;

  const shape = out.stderrShape;
  const shownMessages = utf8.decode(out.stderr.subarray(0, shape.shown));
  $('diagnostics').textContent = shownMessages;
  $('messages-heading').hidden = shape.lines === 0;
  const hidden = shape.lines - shape.shownLines;
  $('diagnostics-note').textContent = shape.lines === 0 ? 'No messages.'
    : hidden > 0 ? `${plural(hidden, 'more line')} (${plural(out.stderr.length - shape.shown, 'byte')}) not shown: Download the messages has them all.`
      : '';
  $('download-messages').hidden = shape.lines === 0;
  showMessagePlaces(shownMessages.slice(0, 1 << 16), at);

  const relations = blocks.slice(0, -1).map((b) => {
    const details = document.createElement('details');
    const summary = document.createElement('summary');
    summary.textContent = `${b.name}: ${plural(b.count, 'record')}`;
    details.append(summary);
    details.addEventListener('toggle', () => {
      if (details.open && details.childElementCount === 1) details.append(relationTable(b, 'loaded'));
    });
    return details;
  });
  $('relations').replaceChildren(...relations);
  $('relations-heading').hidden = relations.length === 0;
  $('relations-heading').textContent = `Loaded relations (${relations.length})`;

  reportView.show(out.report, out.lineStarts);
  $('report-note').textContent = `${plural(reportView.count, 'line')}, ${plural(out.report.length, 'byte')}.`;
  $('download').disabled = false;

  const findings = checks.count(at);
  status.textContent = `done in ${seconds(out.millis)}, ${plural(shape.lines, 'message')}` +
    (findings === null ? '' : `, ${plural(findings, 'finding')}`) +
    (out.status === 0 ? '' : `; relalg ended with status ${out.status}`);

  // On a narrow screen the output sits below the editor: bring the result into view.
  const top = $('output').getBoundingClientRect().top;
  if (top > window.innerHeight * 0.6 || top < 0) $('output').scrollIntoView({ block: 'start' });
}

function keepForTabs(doc, bytes) {
  const lineEnd = bytes.indexOf(10);
  Object.assign(result, {
    doc, name: fileName(), input: loaded && bytes === loaded.bytes ? bytes : null,
    line: bytes.slice(0, lineEnd < 0 ? bytes.length : lineEnd),
    changes: ChangeSet.empty(doc.length),
  });
  markStep(view, null);
  for (const tab of programTabs) tab.reset(result);
}

// What the tabs need of the page.
const host = {
  runner,
  running: () => running !== null,
  run: () => run(),
  input: (of) => of.input ?? inputBytes(of.doc),
  trapText,
  timed,
  untimed,
  seconds,
  cancelled: (stopped) => { for (const tab of programTabs) if (tab !== stopped) tab.cancel(); },
  download: (bytes, what) => download(bytes, downloadName(what)),
  editor: () => view,
  load: (bytes, name, what) => load(bytes, name, what),
  // `text` in place of the input's line 1, one Undo away, and a note that says so.
  replaceFirstLine: (text, what) => {
    replaceFirstLine(view, text);
    notice(`${what} is on line 1.`, true);
  },
};

// ---- The tabs that run a program on the last run's input: relalg-explain's steps, relalg-sql's
// script, relalg-compare's comparison with the reference query.
const stepsTab = makeStepsTab(host);
const sqlTab = makeSqlTab(host);
const referenceText = () => (referenceView ? referenceView.state.doc.toString() : '');
const referenceBytes = () => new TextEncoder().encode(referenceText());
const compareTab = makeCompareTab(host, referenceBytes);

// Every tab that runs a program on the last run's input.
const programTabs = [stepsTab, sqlTab, compareTab];

const reportView = new ReportView($('report'));
// The whole report as the view holds it, for tests and for the console.
window.relalgReportText = () => reportView.text();

function markStale() {
  const stale = result !== null && result.version !== version;
  $('stale').hidden = !stale;
  $('output').classList.toggle('stale', stale);
}

function download(bytes, name, type = 'text/plain') {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes], { type }));
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}
$('download').addEventListener('click', () => { if (result) download(result.report, downloadName('report.txt', result.name)); });
$('download-messages').addEventListener('click', () => { if (result) download(result.stderr, downloadName('messages.txt', result.name)); });
$('download-csv').addEventListener('click', () => {
  if (!result) return;
  const { blocks } = parseReport(result.report, Infinity);
  if (blocks.length) download(relationCsv(blocks[blocks.length - 1]), downloadName('result.csv', result.name), 'text/csv');
});

// A double click's second click, and a click meant as Run just after Ctrl+Enter, leave a run
// alone.
runButton.addEventListener('click', (e) => {
  if (e.detail > 1) return;
  if (!running) run();
  else if (runButton.dataset.armed === 'true') cancel();
});
document.addEventListener('keydown', (e) => {
  if (e.key === 'Enter' && (e.ctrlKey || e.metaKey) && !e.defaultPrevented) {
    e.preventDefault();
    run();
  }
});

// ---- Tabs

const tabs = [...document.querySelectorAll('[role="tab"]')];
function selectTab(tab) {
  for (const t of tabs) {
    const on = t === tab;
    t.setAttribute('aria-selected', String(on));
    t.tabIndex = on ? 0 : -1;
    $(t.getAttribute('aria-controls')).hidden = !on;
  }
  if (tab.id === 'tab-compare') reference();
  // The opened step's mark in the text belongs to the Steps tab.
  if (tab.id !== 'tab-steps') markStep(view, null);
  if (tab.id === 'tab-report') reportView.draw();
  programTabs.find((p) => `tab-${p.id}` === tab.id)?.showing();
}
for (const tab of tabs) {
  tab.addEventListener('click', () => selectTab(tab));
  tab.addEventListener('keydown', (e) => {
    const shown = tabs.filter((t) => !t.hidden);
    const i = shown.indexOf(tab);
    const next = { ArrowRight: i + 1, ArrowLeft: i - 1, Home: 0, End: shown.length - 1 }[e.key];
    if (next === undefined) return;
    e.preventDefault();
    const target = shown[(next + shown.length) % shown.length];
    selectTab(target);
    target.focus();
  });
}

// ---- Edits, saving, loading

let saveTimer = 0;
let saves = 0;
let unsaved = false;
// The text's line of descent: a load starts a new one, a new tab continues the latest tab's, and
// a tab hears when another tab keeps a newer text of the same one.
let documentId = store.newId();

function keptRecord(at) {
  return { bytes: inputBytes(), name: fileName(), reference: referenceText(), document: documentId, at };
}

function saveNow() {
  clearTimeout(saveTimer);
  if (!unsaved) return;
  unsaved = false;
  const serial = ++saves;
  const record = keptRecord(Date.now());
  store.save(record)
    .then(() => {
      if (serial === saves) document.body.dataset.saved = 'true';
      tabsChannel?.postMessage({ kind: 'saved', tab: store.tabId(), document: record.document, at: record.at });
    })
    .catch(() => { status.textContent = 'this browser does not keep the text: save it with a file'; });
}

function saveSoon() {
  clearTimeout(saveTimer);
  unsaved = true;
  document.body.dataset.saved = 'false';
  // A large text takes a moment to store: wait a little longer for the typing to stop.
  saveTimer = setTimeout(saveNow, kSavePause + view.state.doc.length / 50000);
}

// The page is going away (a reload, a closed tab, another app on a phone): the text is kept now,
// and a small one also at once, in case the store's save does not finish in time.
function saveAsLeaving() {
  if (!unsaved) return;
  const exact = !(loaded && inputBytes() === loaded.bytes && !loaded.valid);
  if (exact) {
    store.savePending({
      text: view.state.doc.toString(), name: fileName(), reference: referenceText(), document: documentId, at: Date.now(),
    });
  }
  saveNow();
}
window.addEventListener('pagehide', saveAsLeaving);
document.addEventListener('visibilitychange', () => { if (document.visibilityState === 'hidden') saveAsLeaving(); });

// The other tabs of this page: a tab that shares this one's id (a duplicated tab) is told, and
// takes a new one; a newer text of this tab's document kept in another tab is offered here.
const tabsChannel = typeof BroadcastChannel === 'function' ? new BroadcastChannel('relalg-tabs') : null;
let newerTab = null;
tabsChannel?.addEventListener('message', (e) => {
  const m = e.data;
  if (m.kind === 'hello' && m.tab === store.tabId()) tabsChannel.postMessage({ kind: 'taken', tab: m.tab });
  else if (m.kind === 'taken' && m.tab === store.tabId()) store.renewTabId();
  else if (m.kind === 'saved' && m.tab !== store.tabId() && m.document === documentId) {
    newerTab = m.tab;
    $('other-tab').hidden = false;
  }
});
tabsChannel?.postMessage({ kind: 'hello', tab: store.tabId() });
$('other-tab-open').addEventListener('click', async () => {
  const record = newerTab && await store.recordOf(newerTab);
  $('other-tab').hidden = true;
  if (!record) return;
  const keep = documentId;
  await load(record.bytes ?? new TextEncoder().encode(record.text ?? ''), record.name || 'input.txt', 'The other tab\'s text');
  documentId = keep;
  view.focus();
});
$('other-tab-close').addEventListener('click', () => { $('other-tab').hidden = true; });

// True while the link's own input, or the text kept from the last visit, goes in: the link in
// the address bar stays.
let keepLink = false;

function onChange(update) {
  version++;
  // The note of a load belongs to the text it loaded: the next edit (or its Undo) ends it.
  if (!update.transactions.some((tr) => tr.annotation(loadedText))) $('notice').hidden = true;
  if (result && result.changes) result.changes = result.changes.compose(update.changes);
  markStale();
  saveSoon();
  checks.edited();
  // A link in the address bar holds an older text once this one changed: a reload would bring
  // that back, so the link goes, and opening it again loads it again.
  if (!keepLink && location.hash) {
    history.replaceState(null, '', location.pathname + location.search);
    shownFragment = '';
  }
  $('share-status').textContent = '';
}

const view = createEditor($('editor'), { onChange, onRun: run });
window.relalgEditor = view;  // for tests and for the console

// The reference query of the Compare tab: an edit shows the comparison kept for its text, or
// offers Compare; Ctrl+Enter there compares (after a run, when there is none yet).
const compareNow = () => compareTab.start();
// Made when first needed (the Compare tab shown, a kept or linked reference), so that the
// page is ready sooner.
let referenceView = null;
function reference() {
  if (referenceView) return referenceView;
  referenceView = createReferenceEditor($('reference-editor'), {
    input: () => view,
    onChange: () => {
      if (compareTab.shown) compareTab.showing();
      saveSoon();
      if (!keepLink && location.hash) {
        history.replaceState(null, '', location.pathname + location.search);
        shownFragment = '';
      }
    },
    onCompare: compareNow,
  });
  window.relalgReference = referenceView;  // for tests and for the console
  return referenceView;
}

$('reference-file').addEventListener('change', async (e) => {
  const file = e.target.files[0];
  e.target.value = '';
  if (!file) return;
  const text = await decodeText(new Uint8Array(await file.arrayBuffer()), () => {});
  replaceText(reference(), text);
  notice(`The reference ${file.name} loaded: line 1 is the reference query.`, false);
});

makeSplitter($('splitter'), document.querySelector('.panes'));

$('undo').addEventListener('click', () => { undoEdit(view); view.focus(); });
$('redo').addEventListener('click', () => { redoEdit(view); view.focus(); });

// Puts a file's bytes into the editor; the programs get those very bytes until the text is
// edited. Returns the text it replaced.
async function setBytes(bytes, name, undoable) {
  const text = await decodeText(bytes, (done) => {
    status.textContent = `loading ${name}: ${Math.round(100 * done)}%`;
  });
  const before = view.state.doc;
  replaceText(view, text, { undoable, name: safeName(name) });
  loaded = { doc: view.state.doc, bytes, valid: isValidUtf8(bytes) };
  if (loaded.valid) primeTextBytes(view.state.doc, bytes);
  if (status.textContent.startsWith('loading')) status.textContent = '';
  return { before, valid: loaded.valid };
}

// Loads bytes as the new text; the old text stays one Undo away.
async function load(bytes, name, what) {
  documentId = store.newId();
  const { before, valid } = await setBytes(bytes, name, true);
  const replaced = before.length > 0 && !before.eq(view.state.doc);
  notice(`${what} loaded${replaced ? ' in place of your text' : ''}.` +
    (valid ? '' : ' It is not valid UTF-8: the editor shows replacement marks, and Run uses the bytes as they are until you edit.'),
  replaced);
}

function isValidUtf8(bytes) {
  try {
    new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    return true;
  } catch {
    return false;
  }
}

$('file').addEventListener('change', async (e) => {
  const file = e.target.files[0];
  e.target.value = '';
  if (file) await load(new Uint8Array(await file.arrayBuffer()), file.name, `${file.name} (${plural(file.size, 'byte')})`);
});

for (const button of document.querySelectorAll('[data-example]')) {
  button.addEventListener('click', async () => {
    const name = button.dataset.example;
    const response = await fetch(`examples/${name}`);
    if (!response.ok) throw new Error(`cannot load examples/${name}: ${response.status}`);
    await load(new Uint8Array(await response.arrayBuffer()), name, `The example ${name}`);
  });
}

let shareTimer = 0;
function shareSays(text) {
  clearTimeout(shareTimer);
  $('share-status').textContent = text;
  shareTimer = setTimeout(() => { $('share-status').textContent = ''; }, 6000);
}

$('share').addEventListener('click', async () => {
  const fragment = await makeFragment(inputBytes(), referenceBytes());
  if (fragment.length > kLinkBytes) {
    shareSays('Too large for a link: send the file instead.');
    return;
  }
  history.replaceState(null, '', `#${fragment}`);
  shownFragment = fragment;
  // The reference rides in the link as plainly as the input: whoever opens it can read it.
  const carries = referenceText() === '' ? '' : ' It carries the reference query too: whoever opens it can read it.';
  try {
    await navigator.clipboard.writeText(location.href);
    shareSays(`Link copied.${carries}`);
  } catch {
    shareSays(`The link is in the address bar.${carries}`);
  }
});

// The fragment last loaded or made here, so that only another link, or a link opened again
// after an edit, loads.
let shownFragment = '';
async function openLink() {
  const fragment = location.hash.slice(1);
  if (fragment === shownFragment) return;
  shownFragment = fragment;
  const link = await readFragment(fragment);
  if (!link) return;
  if (link.broken) {
    showProblem('This link is cut short or altered: it does not hold the input it was made from, so nothing was loaded. Ask for the whole link again.');
    return;
  }
  clearProblem();
  keepLink = true;
  try {
    await load(link.bytes, 'input.txt', 'The link\'s input');
    // A link with a reference opens on the Compare tab, ready to compare.
    if (link.reference) {
      replaceText(reference(), await decodeText(link.reference, () => {}));
      selectTab($('tab-compare'));
    }
  } finally {
    keepLink = false;
  }
}
window.addEventListener('hashchange', openLink);

// The text kept from the last visit, then a link's input on top of it (one Undo away). The
// programs are fetched and compiled once the editor is ready, unless a check needs one sooner:
// until then the page's own script has the machine.
async function restore(saved) {
  if (!saved || view.state.doc.length !== 0 || version !== 0) return;
  keepLink = true;
  await setBytes(saved.bytes ?? new TextEncoder().encode(saved.text ?? ''), saved.name || 'input.txt', false);
  if (saved.reference) replaceText(reference(), saved.reference, { undoable: false });
  keepLink = false;
  if (saved.document) documentId = saved.document;
  // What was restored is kept already; a text written as the page went away is not, yet. A
  // new tab keeps its own copy of the text it continues, quietly: the text is no newer.
  if (saved.bytes !== undefined) {
    clearTimeout(saveTimer);
    unsaved = false;
    document.body.dataset.saved = 'true';
    if (saved.fromTab) store.save(keptRecord(saved.at)).catch(() => {});
  }
}

async function start() {
  // A first visit opens the card of the language; later visits keep it one click away.
  if (!store.mayHaveKept() && !location.hash) $('card').open = true;
  // On a first visit the page does not wait for the store; a text kept before the store's
  // flag existed still comes back when the store answers, if nothing was typed meanwhile.
  if (store.mayHaveKept()) await restore(await restored);
  else restored.then(restore);
  await openLink();
  if (view.state.doc.length > 0) checks.now();
  document.body.dataset.ready = 'true';
  document.body.dataset.readyMillis = String(Math.round(performance.now()));
  program('relalg-check');
  program('relalg');
}
start();
