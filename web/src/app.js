// The page: an input file in an editor, relalg's result and report, relalg-explain's steps,
// relalg-sql's script, relalg-check's findings. The programs run in workers (worker.js): one for
// Run and then the steps and the SQL of its result (each with a Cancel that ends the worker),
// and one that checks the text a moment after each edit.
import { undo } from '@codemirror/commands';
import { ChangeSet } from '@codemirror/state';
import {
  createEditor, replaceText, showMarks, loadedText, markStep, selectInEditor,
} from './editor.js';
import { parseFindings, columnOffset, markLength, markMessage } from './findings.js';
import { loadProgram } from './programs.js';
import { Runner } from './runner.js';
import { relationTable, findingBlocks, plural } from './views.js';
import { drawStepsTree, stepDetail, stepPlace, placeOfByte } from './steps.js';
import { textBytes, primeTextBytes, decodeText } from './text_bytes.js';
import { makeFragment, readFragment } from './link.js';
import * as store from './store.js';

const $ = (id) => document.getElementById(id);
const status = $('status');
const runButton = $('run');

// A page cannot lay out tens of megabytes of text: the whole report shows its first 2 MB and
// each table its first rows; the downloads have everything.
const kShownReportBytes = 2 << 20;
const kShownFindings = 500;
const kCheckPause = 400;
const kSavePause = 500;
const kLinkBytes = 100000;
// How far the programs' memory may grow, in 64 KiB pages: 4 GiB, or "?memory=MB" for a test.
const kMaxPages = (() => {
  const mb = Number(new URLSearchParams(location.search).get('memory'));
  return mb > 0 ? Math.ceil(mb * 16) : 65536;
})();

const utf8 = new TextDecoder('utf-8', { ignoreBOM: true });
const seconds = (ms) => (ms < 1000 ? `${Math.round(ms)} ms` : `${(ms / 1000).toFixed(1)} s`);

// ---- Problems and notices

function showProblem(text) {
  const box = $('problem');
  box.textContent = text;
  box.hidden = false;
}
function clearProblem() {
  $('problem').hidden = true;
}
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
  undo(view);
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
program('relalg');
program('relalg-check');

const runner = new Runner(program, kMaxPages);
const checker = new Runner(program, kMaxPages);

// ---- The text and what the programs get

// Counts edits: a result or a check belongs to the version of the text it was made from.
let version = 0;
// A loaded file: its bytes go to the programs while the text is still as loaded.
let loaded = null;
let fileName = 'input.txt';

function inputBytes(doc = view.state.doc) {
  if (loaded && (doc === loaded.doc || (doc.length === loaded.doc.length && doc.eq(loaded.doc)))) return loaded.bytes;
  return textBytes(doc);
}

// A name the programs can open in their folder.
function safeName(name) {
  const base = name.split(/[\\/]/).pop().replace(/[^\w.+-]/g, '_');
  return base && base !== '.' && base !== '..' ? base : 'input.txt';
}

// ---- Findings: the list under the editor and the marks in the text

let checked = { version: -1, list: [] };
let checkTimer = 0;
let checking = null;  // {version, promise}

function placeOf(f) {
  const { doc } = view.state;
  if (f.line < 1 || f.line > doc.lines) return null;
  const line = doc.line(f.line);
  const offset = columnOffset(line.text, f.column);
  return { from: line.from + offset, to: line.from + offset + markLength(line.text, offset) };
}

function showFindings(output) {
  const list = parseFindings(output);
  const items = [];
  const marks = [];
  for (const f of list.slice(0, kShownFindings)) {
    const item = document.createElement('li');
    item.className = f.level;
    const place = placeOf(f);
    if (place) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = `Go to ${f.where}`;
      button.addEventListener('click', () => goTo(f));
      item.append(button);
      if (f.level !== 'note') {
        marks.push({ ...place, severity: f.level === 'error' ? 'error' : 'warning', message: markMessage(f) });
      }
    }
    item.append(...findingBlocks(f.text));
    items.push(item);
  }
  $('findings').replaceChildren(...items);
  $('findings-count').textContent = `(${list.length})`;
  $('findings-status').textContent = list.length === 0 ? 'No findings: relalg does what this text says.'
    : list.length > kShownFindings ? `The first ${kShownFindings} are shown.` : '';
  showMarks(view, marks);
}

// Puts the cursor on a finding's line and column.
function goTo(f) {
  const place = placeOf(f);
  if (!place) return;
  view.dispatch({ selection: { anchor: place.from }, scrollIntoView: true });
  view.focus();
}

// relalg-check's output for the current text; resolves to null when a newer text overtook it.
// `bytes`, when given, are the current text's.
function checkNow(bytes) {
  if (checked.version === version) return Promise.resolve(checked);
  if (checking && checking.version === version) return checking.promise;
  if (checker.busy) checker.stop();
  const at = version;
  const promise = checker.job('relalg-check', bytes ?? inputBytes(), fileName).then((out) => {
    if (checking && checking.version === at) checking = null;
    if (out.cancelled || at !== version) return null;
    if (out.error || out.trap) {
      $('findings-status').textContent = 'relalg-check could not check this text.';
      return null;
    }
    checked = { version: at, output: utf8.decode(out.stdout) + utf8.decode(out.stderr) };
    showFindings(checked.output);
    return checked;
  });
  checking = { version: at, promise };
  return promise;
}

// ---- Runs

let running = null;  // the run going on: {started, timer, shown} from timed()
let explaining = null;  // the steps being worked out, the same way
let writingSql = null;  // the SQL being written, the same way
// The last run's outputs: {version, report, stderr} and what its steps need: the text it
// ran on (`doc`, or the loaded file's bytes as `input`) and its name, the bytes of its line 1,
// the edits made since (`changes`), and the steps once worked out.
let result = null;

function setRunning(on) {
  runButton.textContent = on ? 'Cancel' : 'Run';
  runButton.title = on ? 'Stop this run' : 'Run (Ctrl+Enter)';
  runButton.classList.toggle('cancel', on);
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
  // The steps of the last result run in the same worker: a new run takes their place.
  if (explaining) cancelSteps();
  if (writingSql) cancelSql();
  clearTimeout(checkTimer);
  const at = version;
  const mine = timed($('elapsed'));
  running = mine;
  setRunning(true);
  status.textContent = 'running…';
  const { doc } = view.state;
  const bytes = inputBytes();
  const [out] = await Promise.all([runner.job('relalg', bytes, fileName), checkNow(bytes)]);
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
    keepForSteps(doc, bytes);
  }
  markStale();
  const report = $('report');
  report.dataset.runs = String(Number(report.dataset.runs) + 1);
  if (result && result.version === at && !$('panel-steps').hidden) explainSteps();
  if (result && result.version === at && !$('panel-sql').hidden) writeSql();
}

// What a trap means for the person who pressed Run.
function trapText(program, trap) {
  return {
    memory: `${program} ran out of memory: a product of large relations?`,
    stack: `${program} ran out of stack: a query nested too deeply?`,
    fault: `${program} stopped before it finished, on a fault in ${program} itself (${trap.detail}): there is no ${{ relalg: 'report', 'relalg-sql': 'script' }[program] ?? 'tree of steps'}. Please report this input.`,
  }[trap.kind];
}

function showTrap(trap, millis) {
  showProblem(trapText('relalg', trap));
  status.textContent = `stopped after ${seconds(millis)}: no report`;
  result = null;
  markStep(view, null);
  stepsNote('none', 'There is no report, so there are no steps to show.');
  sqlNote('none', 'There is no report, so there is no SQL to show.');
  $('result').replaceChildren();
  $('relations').replaceChildren();
  $('relations-heading').hidden = true;
  $('report').textContent = '';
  $('diagnostics').textContent = '';
  $('diagnostics-note').textContent = '';
  $('download').disabled = true;
  $('download-messages').hidden = true;
}

function showResult(out, at) {
  result = { version: at, report: out.report, stderr: out.stderr };
  const { blocks } = out.blocks;
  const resultBlock = blocks[blocks.length - 1];
  $('result').replaceChildren(resultBlock ? relationTable(resultBlock, 'result') : '');

  const shape = out.stderrShape;
  $('diagnostics').textContent = utf8.decode(out.stderr.subarray(0, shape.shown));
  const hidden = shape.lines - shape.shownLines;
  $('diagnostics-note').textContent = shape.lines === 0 ? 'No messages.'
    : hidden > 0 ? `${plural(hidden, 'more line')} (${plural(out.stderr.length - shape.shown, 'byte')}) not shown: Download the messages has them all.`
      : '';
  $('download-messages').hidden = shape.lines === 0;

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

  let shown = out.report;
  if (shown.length > kShownReportBytes) shown = shown.subarray(0, shown.lastIndexOf(10, kShownReportBytes) + 1);
  $('report').textContent = utf8.decode(shown);
  $('report-note').textContent = shown.length < out.report.length
    ? `The report has ${plural(out.report.length, 'byte')}: the first ${shown.length.toLocaleString('en')} are shown, and Download has them all.`
    : `${plural(out.report.length, 'byte')}.`;
  $('download').disabled = false;

  const findings = checked.version === at ? parseFindings(checked.output).length : null;
  status.textContent = `done in ${seconds(out.millis)}, ${plural(shape.lines, 'message')}` +
    (findings === null ? '' : `, ${plural(findings, 'finding')}`) +
    (out.status === 0 ? '' : `; relalg ended with status ${out.status}`);

  // On a narrow screen the output sits below the editor: bring the result into view.
  const top = $('output').getBoundingClientRect().top;
  if (top > window.innerHeight * 0.6 || top < 0) $('output').scrollIntoView({ block: 'start' });
}

// ---- Steps: relalg-explain's tree of the last run's query, worked out when the Steps tab shows.
// They run in Run's worker after the run, with a Cancel of their own; Run stays Run meanwhile,
// and a new run takes their place.

let lastOpened = null;  // {index, call} of the step opened last, to open again after a run

function keepForSteps(doc, bytes) {
  const lineEnd = bytes.indexOf(10);
  Object.assign(result, {
    doc, name: fileName, input: loaded && bytes === loaded.bytes ? bytes : null,
    line: bytes.slice(0, lineEnd < 0 ? bytes.length : lineEnd),
    changes: ChangeSet.empty(doc.length), steps: null, stepsCancelled: false,
  });
  markStep(view, null);
  stepsNote('waiting', 'Open this tab to work out each step of the query.', false);
  result.sql = {};
  result.sqlCancelled = false;
  sqlNote('waiting', 'Open this tab to write the query as SQL.', false);
}

// The Steps tab without a tree: `state` for tests (none, waiting, working, cancelled, failed),
// `text` for people, and a button that starts the work when `offer` is true.
function stepsNote(state, text, offer = false) {
  $('panel-steps').dataset.state = state;
  $('steps-note').textContent = text;
  $('steps-start').hidden = !offer;
  $('steps-cancel').hidden = state !== 'working';
  $('steps-tree').replaceChildren();
  $('step-detail').replaceChildren();
  $('step-said').textContent = '';
}

async function explainSteps() {
  const of = result;
  if (!of || of.steps || running || explaining) return;
  const mine = timed($('steps-elapsed'));
  explaining = mine;
  stepsNote('working', 'Working out each step of the query…');
  let out;
  try {
    out = await runner.job('relalg-explain', of.input ?? inputBytes(of.doc), of.name);
  } catch (e) {
    out = { error: String(e && e.message ? e.message : e) };
  }
  if (explaining !== mine) return;  // cancelled
  untimed(mine);
  explaining = null;
  if (out.cancelled) return;
  if (out.trap) {
    runner.stop();
    stepsNote('failed', trapText('relalg-explain', out.trap), true);
  } else if (out.error || !out.steps) {
    const why = out.error ?? utf8.decode(out.stderr ?? new Uint8Array()).split('\n')[0];
    stepsNote('failed', `relalg-explain could not show the steps${why ? `: ${why}` : '.'}`, true);
  } else {
    of.steps = out.steps;
    drawSteps(of);
  }
}

function drawSteps(of) {
  const { steps, total } = of.steps;
  stepsNote('done', total > steps.length
    ? `The first ${steps.length.toLocaleString('en')} of ${plural(total, 'step')} are shown. Open one (click, or Enter) to see its result and mark its text in the input.`
    : `${plural(total, 'step')}. Open one (click, or Enter) to see its result and mark its text in the input.`);
  const tree = drawStepsTree($('steps-tree'), steps, (i) => openStep(of, i));
  // After another run of a query much like the last, the step opened before opens again.
  if (lastOpened && steps[lastOpened.index] && steps[lastOpened.index].call === lastOpened.call) {
    tree.select(lastOpened.index);
    openStep(of, lastOpened.index);
  }
}

// Where a step's text stands in the editor now: its bytes in line 1 as it was run, moved along
// by the edits made since; null for a text that stands nowhere or was edited away.
function stepRange(of, step) {
  if (step.start === null || step.end <= step.start) return null;
  const from = of.changes.mapPos(placeOfByte(of.line, step.start), 1);
  const to = of.changes.mapPos(placeOfByte(of.line, step.end), -1);
  return to > from ? { from, to } : null;
}

function openStep(of, index) {
  const step = of.steps.steps[index];
  lastOpened = { index, call: step.call };
  const range = stepRange(of, step);
  markStep(view, range);
  const text = step.start === null ? step.text : utf8.decode(of.line.subarray(step.start, step.end));
  const parts = stepDetail(step, text);
  const where = document.createElement('p');
  if (range) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = 'Select it in the input';
    button.addEventListener('click', () => {
      const now = stepRange(of, step);
      if (now) selectInEditor(view, now);
    });
    where.append(button);
  } else {
    where.className = 'muted';
    where.textContent = step.start === null ? 'This operand stands nowhere in the query.'
      : step.end <= step.start ? 'Its text is empty.' : 'Its text has since been edited away.';
  }
  parts.push(where);
  $('step-detail').replaceChildren(...parts);
  $('step-said').textContent = `${step.text}: ${plural(step.count, 'record')}`;
}

function cancelSteps() {
  if (!explaining) return;
  const spent = untimed(explaining);
  explaining = null;
  runner.stop();
  if (result) result.stepsCancelled = true;
  stepsNote('cancelled', `Working out the steps was cancelled after ${seconds(spent)}.`, true);
  // The SQL waiting behind them in the same worker ended with it.
  cancelSql();
}

$('steps-start').addEventListener('click', () => {
  if (result) result.stepsCancelled = false;
  explainSteps();
});
$('steps-cancel').addEventListener('click', () => {
  cancelSteps();
  $('steps-start').focus();
});

// ---- SQL: relalg-sql's script of the last run's input in the chosen dialect, written when the
// SQL tab shows, the same way as the steps: in Run's worker, with a Cancel of its own. Each
// dialect's outcome is kept with the result, so that switching back shows it at once.

const dialectNames = { sqlite: 'SQLite', duckdb: 'DuckDB', postgres: 'PostgreSQL' };

// The SQL tab without a script: `state` for tests (none, waiting, working, cancelled, failed,
// findings, done), `text` for people, `shown` in the <pre> (a script or findings), and a
// button that starts the work when `offer` is true.
function sqlNote(state, text, offer = false, shown = '') {
  $('panel-sql').dataset.state = state;
  $('sql-note').textContent = text;
  $('sql-start').hidden = !offer;
  $('sql-cancel').hidden = state !== 'working';
  $('sql-copy').hidden = state !== 'done';
  $('sql').textContent = shown;
  $('sql').classList.toggle('findings', state === 'findings');
}

function showSql(outcome, dialect) {
  if (outcome.script !== undefined) {
    sqlNote('done', `The query as one ${dialectNames[dialect]} script with the same result.`, false, outcome.script);
  } else {
    sqlNote('findings', 'relalg-sql cannot write this input as SQL:', false, outcome.findings);
  }
}

async function writeSql() {
  const of = result;
  if (!of || !of.sql || running || writingSql) return;
  const dialect = $('sql-dialect').value;
  if (of.sql[dialect]) {
    showSql(of.sql[dialect], dialect);
    return;
  }
  const mine = timed($('sql-elapsed'));
  writingSql = mine;
  sqlNote('working', `Writing the query as ${dialectNames[dialect]}…`);
  let out;
  try {
    out = await runner.job('relalg-sql', of.input ?? inputBytes(of.doc), of.name, { dialect });
  } catch (e) {
    out = { error: String(e && e.message ? e.message : e) };
  }
  if (writingSql !== mine) return;  // cancelled
  untimed(mine);
  writingSql = null;
  if (out.cancelled) return;
  if (out.trap) {
    runner.stop();
    sqlNote('failed', trapText('relalg-sql', out.trap), true);
  } else if (out.error || (out.status !== 0 && out.status !== 1)) {
    const why = out.error ?? utf8.decode(out.stderr ?? new Uint8Array()).split('\n')[0];
    sqlNote('failed', `relalg-sql could not write the SQL${why ? `: ${why}` : '.'}`, true);
  } else {
    of.sql[dialect] = out.status === 0 ? { script: utf8.decode(out.stdout) } : { findings: utf8.decode(out.stderr) };
    showSql(of.sql[dialect], dialect);
  }
  // The dialect may have changed meanwhile.
  if (result === of && $('sql-dialect').value !== dialect && !$('panel-sql').hidden) writeSql();
}

function cancelSql() {
  if (!writingSql) return;
  const spent = untimed(writingSql);
  writingSql = null;
  runner.stop();
  if (result) result.sqlCancelled = true;
  sqlNote('cancelled', `Writing the SQL was cancelled after ${seconds(spent)}.`, true);
  cancelSteps();
}

$('sql-start').addEventListener('click', () => {
  if (result) result.sqlCancelled = false;
  writeSql();
});
$('sql-cancel').addEventListener('click', () => {
  cancelSql();
  $('sql-start').focus();
});
$('sql-dialect').addEventListener('change', () => {
  if (result && result.sql && !result.sqlCancelled) writeSql();
});
$('sql-copy').addEventListener('click', async () => {
  try {
    await navigator.clipboard.writeText($('sql').textContent);
    $('sql-note').textContent = 'The script is copied.';
  } catch {
    $('sql-note').textContent = 'This browser did not let the page copy: select the script and copy it.';
  }
});

function markStale() {
  const stale = result !== null && result.version !== version;
  $('stale').hidden = !stale;
  $('output').classList.toggle('stale', stale);
}

function download(bytes, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes], { type: 'text/plain' }));
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}
$('download').addEventListener('click', () => { if (result) download(result.report, 'report.txt'); });
$('download-messages').addEventListener('click', () => { if (result) download(result.stderr, 'messages.txt'); });

runButton.addEventListener('click', () => (running ? cancel() : run()));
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
  if (tab.id === 'tab-steps' && result && !result.stepsCancelled) explainSteps();
  if (tab.id === 'tab-sql' && result && !result.sqlCancelled) writeSql();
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
function saveSoon() {
  clearTimeout(saveTimer);
  // A large text takes a moment to store: wait a little longer for the typing to stop.
  document.body.dataset.saved = 'false';
  const serial = ++saves;
  saveTimer = setTimeout(() => {
    store.save({ bytes: inputBytes(), name: fileName })
      .then(() => { if (serial === saves) document.body.dataset.saved = 'true'; })
      .catch(() => { status.textContent = 'this browser does not keep the text: save it with a file'; });
  }, kSavePause + view.state.doc.length / 50000);
}

function onChange(update) {
  version++;
  if (result && result.changes) result.changes = result.changes.compose(update.changes);
  markStale();
  saveSoon();
  clearTimeout(checkTimer);
  checkTimer = setTimeout(() => checkNow(), kCheckPause);
  // A link in the address bar holds an older text once this one is edited: a reload would
  // bring that back, so the link goes.
  if (!update.transactions.some((t) => t.annotation(loadedText)) && location.hash) {
    history.replaceState(null, '', location.pathname + location.search);
  }
}

const view = createEditor($('editor'), { onChange, onRun: run });
window.relalgEditor = view;  // for tests and for the console

// Puts a file's bytes into the editor; the programs get those very bytes until the text is
// edited. Returns the text it replaced.
async function setBytes(bytes, name, undoable) {
  const text = await decodeText(bytes, (done) => {
    status.textContent = `loading ${name}: ${Math.round(100 * done)}%`;
  });
  const before = view.state.doc;
  fileName = safeName(name);
  replaceText(view, text, { undoable });
  loaded = { doc: view.state.doc, bytes, valid: isValidUtf8(bytes) };
  if (loaded.valid) primeTextBytes(view.state.doc, bytes);
  if (status.textContent.startsWith('loading')) status.textContent = '';
  return { before, valid: loaded.valid };
}

// Loads bytes as the new text; the old text stays one Undo away.
async function load(bytes, name, what) {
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

$('share').addEventListener('click', async () => {
  const fragment = await makeFragment(inputBytes());
  if (fragment.length > kLinkBytes) {
    status.textContent = 'this input is too large for a link: send the file instead';
    return;
  }
  history.replaceState(null, '', `#${fragment}`);
  shownFragment = fragment;
  try {
    await navigator.clipboard.writeText(location.href);
    status.textContent = 'link copied';
  } catch {
    status.textContent = 'the link is in the address bar';
  }
});

// The fragment last loaded or made here, so that only another link loads.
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
  await load(link.bytes, 'input.txt', 'The link\'s input');
}
window.addEventListener('hashchange', openLink);

// The text kept from the last visit, then a link's input on top of it (one Undo away).
async function start() {
  const saved = await store.restore();
  if (saved && view.state.doc.length === 0) {
    await setBytes(saved.bytes ?? new TextEncoder().encode(saved.text ?? ''), saved.name || 'input.txt', false);
  }
  await openLink();
  if (view.state.doc.length > 0) checkNow();
  document.body.dataset.ready = 'true';
  document.body.dataset.readyMillis = String(Math.round(performance.now()));
}
start();
