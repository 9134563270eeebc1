// Run: relalg on the input in Run's worker (with a check of the same text beside it), then its
// result first as a table, its messages with the places they come from, the loaded relations and
// the whole report; or the trap that stopped it. The button turns into Cancel while a run goes
// on; the output is marked stale once the text changes; the downloads take the last run's
// outputs whole.
import { ChangeSet } from '@codemirror/state';
import { markStep } from './editor.js';
import { $, seconds, download } from './page.js';
import { showProblem, clearProblem, trapText } from './problems.js';
import { showMessagePlaces } from './message_places.js';
import { relationTable, plural } from './views.js';
import { parseReport, relationCsv } from './report.js';

// Run turns into Cancel only after this long, so that a second click or a click after
// Ctrl+Enter does not cancel the run it started.
const kCancelArming = 600;

const utf8 = new TextDecoder('utf-8', { ignoreBOM: true });

// A job that shows the time it has taken in `shown` until it ends.
export function timed(shown) {
  const started = performance.now();
  const timer = setInterval(() => { shown.textContent = seconds(performance.now() - started); }, 100);
  return { started, timer, shown };
}
export function untimed(job) {
  clearInterval(job.timer);
  job.shown.textContent = '';
  return performance.now() - job.started;
}

// The runs of `page`: {input, runner, checks, reportView, programTabs, result}. `result` is the
// last run's outputs, which the runs set: {version, report, stderr, name} and what the tabs need:
// the text it ran on (`doc`, or the loaded file's bytes as `input`), the bytes of its line 1, the
// edits made since (`changes`), and what each tab kept (program_tab.js).
export function makeRuns(page) {
  const status = $('status');
  const runButton = $('run');
  const { input } = page;
  let running = null;  // the run going on: {started, timer, shown} from timed()
  let armTimer = 0;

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

  function cancel() {
    if (!running) return;
    const spent = untimed(running);
    running = null;
    page.runner.stop();
    setRunning(false);
    status.textContent = `cancelled after ${seconds(spent)}`;
  }

  async function run() {
    if (running) cancel();
    // The tabs' work runs in the same worker: a new run takes its place.
    for (const tab of page.programTabs) tab.cancel();
    page.checks.hold();
    const at = input.version;
    const mine = timed($('elapsed'));
    running = mine;
    setRunning(true);
    status.textContent = 'running…';
    const { doc } = input.view.state;
    const bytes = input.bytes();
    const [out] = await Promise.all([page.runner.job('relalg', bytes, input.fileName()), page.checks.now()]);
    if (running !== mine) return;  // cancelled, or overtaken by another run
    untimed(mine);
    running = null;
    setRunning(false);
    if (out.cancelled) return;
    if (out.error) {
      showProblem(`The page itself failed: ${out.error.split('\n')[0]}`);
      status.textContent = 'the run failed';
    } else if (out.trap) {
      page.runner.stop();  // its memory may be spent
      showTrap(out.trap, out.millis);
    } else {
      clearProblem();
      showResult(out, at);
      keepForTabs(doc, bytes);
    }
    markStale();
    const report = $('report');
    report.dataset.runs = String(Number(report.dataset.runs) + 1);
    const { result } = page;
    if (result && result.version === at) for (const tab of page.programTabs) if (tab.shown) tab.showing();
  }

  function showTrap(trap, millis) {
    showProblem(trapText('relalg', trap));
    status.textContent = `stopped after ${seconds(millis)}: no report`;
    page.result = null;
    markStep(input.view, null);
    for (const tab of page.programTabs) tab.reset(null);
    $('result').replaceChildren();
    $('relations').replaceChildren();
    $('relations-heading').hidden = true;
    page.reportView.show(new Uint8Array(), new Uint32Array([0]));
    $('report-note').textContent = '';
    $('diagnostics').textContent = '';
    $('diagnostics-note').textContent = '';
    $('messages-heading').hidden = true;
    $('message-places').replaceChildren();
    $('download').disabled = true;
    $('download-messages').hidden = true;
    $('download-csv').hidden = true;
  }

  function showResult(out, at) {
    page.result = { version: at, report: out.report, stderr: out.stderr, name: input.fileName() };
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
    showMessagePlaces(shownMessages.slice(0, 1 << 16), at, page.checks, input.view);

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

    page.reportView.show(out.report, out.lineStarts);
    $('report-note').textContent = `${plural(page.reportView.count, 'line')}, ${plural(out.report.length, 'byte')}.`;
    $('download').disabled = false;

    const findings = page.checks.count(at);
    status.textContent = `done in ${seconds(out.millis)}, ${plural(shape.lines, 'message')}` +
      (findings === null ? '' : `, ${plural(findings, 'finding')}`) +
      (out.status === 0 ? '' : `; relalg ended with status ${out.status}`);

    // On a narrow screen the output sits below the editor: bring the result into view.
    const top = $('output').getBoundingClientRect().top;
    if (top > window.innerHeight * 0.6 || top < 0) $('output').scrollIntoView({ block: 'start' });
  }

  function keepForTabs(doc, bytes) {
    const lineEnd = bytes.indexOf(10);
    const { loaded } = input;
    Object.assign(page.result, {
      doc, name: input.fileName(), input: loaded && bytes === loaded.bytes ? bytes : null,
      line: bytes.slice(0, lineEnd < 0 ? bytes.length : lineEnd),
      changes: ChangeSet.empty(doc.length),
    });
    markStep(input.view, null);
    for (const tab of page.programTabs) tab.reset(page.result);
  }

  // The output is stale once the text differs from the one it was made from.
  function markStale() {
    const { result } = page;
    const stale = result !== null && result.version !== input.version;
    $('stale').hidden = !stale;
    $('output').classList.toggle('stale', stale);
  }

  $('download').addEventListener('click', () => {
    const { result } = page;
    if (result) download(result.report, input.downloadName('report.txt', result.name));
  });
  $('download-messages').addEventListener('click', () => {
    const { result } = page;
    if (result) download(result.stderr, input.downloadName('messages.txt', result.name));
  });
  $('download-csv').addEventListener('click', () => {
    const { result } = page;
    if (!result) return;
    const { blocks } = parseReport(result.report, Infinity);
    if (blocks.length) download(relationCsv(blocks[blocks.length - 1]), input.downloadName('result.csv', result.name), 'text/csv');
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

  return { run, markStale, running: () => running !== null };
}
