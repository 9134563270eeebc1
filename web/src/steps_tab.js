// The Steps tab: relalg-explain's tree of the last run's query (program_tab.js runs it). A
// step opened shows its result under the tree and marks its text in the editor, where the
// edits made since the run moved it.
import { ProgramTab } from './program_tab.js';
import { ReportView } from './report_view.js';
import { withFirstLine } from './compare_tab.js';
import { drawStepsTree, stepDetail, placeOfByte, stepsPicture, kPictureSteps } from './steps.js';
import { markStep, selectInEditor } from './editor.js';
import { plural } from './views.js';

const $ = (id) => document.getElementById(id);
const utf8 = new TextDecoder('utf-8', { ignoreBOM: true });
const narrow = window.matchMedia('(max-width: 60rem)');

// Where a step's text stands in the editor now: its bytes in line 1 as it was run, moved along
// by the edits made since; null for a text that stands nowhere or was edited away.
function stepRange(of, step) {
  if (step.start === null || step.end <= step.start) return null;
  const from = of.changes.mapPos(placeOfByte(of.line, step.start), 1);
  const to = of.changes.mapPos(placeOfByte(of.line, step.end), -1);
  return to > from ? { from, to } : null;
}

// The tab, on the page's `host` (program_tab.js; `host.editor()` gives the editor).
export function makeStepsTab(host) {
  let lastOpened = null;  // {index, call} of the step opened last, to open again after a run
  let drawnSteps = null;  // the steps the tree shows

  function openStep(of, data, index, byHand = true) {
    const view = host.editor();
    const step = data.steps[index];
    lastOpened = { index, call: step.call };
    const range = stepRange(of, step);
    markStep(view, range);
    // On a phone the step's result may be a screen below the tree: bring it into sight (its
    // "Select it in the input" goes to the marked text).
    if (byHand && narrow.matches) setTimeout(() => $('step-detail').scrollIntoView({ block: 'start' }), 50);
    const text = step.start === null ? step.text : utf8.decode(of.line.subarray(step.start, step.end));
    const parts = stepDetail(step, text);
    if (step.count > step.records.length && step.start !== null && step.end > step.start) {
      parts.push(allRecords(of, step));
    }
    const where = document.createElement('p');
    if (range) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = 'Select it in the input';
      button.addEventListener('click', () => {
        const now = stepRange(of, step);
        if (!now) return;
        selectInEditor(view, now);
        if (narrow.matches) setTimeout(() => document.querySelector('.cm-step')?.scrollIntoView({ block: 'center' }), 50);
      });
      where.append(button);
    } else {
      where.className = 'muted';
      where.textContent = step.start === null ? 'This operand stands nowhere in the query.'
        : step.end <= step.start ? 'Its text is empty.' : 'Its text has since been edited away.';
    }
    parts.push(where);
    $('step-detail').replaceChildren(...parts);
    for (const node of $('steps-picture').querySelectorAll('.node')) node.classList.toggle('open', node.dataset.index === String(index));
    $('step-said').textContent = `${step.text}: ${plural(step.count, 'record')}`;
  }

  // A button that shows every record of a step: relalg run with the step's text as the query
  // (which gives the step's result, as relalg-explain says), drawn a screen at a time.
  function allRecords(of, step) {
    const box = document.createElement('div');
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = `Show all ${plural(step.count, 'record')}`;
    const said = document.createElement('span');
    said.setAttribute('role', 'status');
    box.append(button, ' ', said);
    button.addEventListener('click', async () => {
      if (host.running()) {
        said.textContent = 'A run is going on: try again when it is done.';
        return;
      }
      button.disabled = true;
      said.textContent = 'Running this step as the query…';
      const input = withFirstLine(host.input(of), of.line.subarray(step.start, step.end));
      const out = await host.runner.job('relalg', input, of.name);
      button.disabled = false;
      if (out.cancelled || out.trap || out.error) {
        said.textContent = out.trap ? host.trapText('relalg', out.trap) : 'The step could not be run again.';
        if (out.trap) host.runner.stop();
        return;
      }
      const { blocks } = out.blocks;
      const result = blocks[blocks.length - 1];
      if (!result) return;
      const view = document.createElement('div');
      view.className = 'report-view';
      view.tabIndex = 0;
      view.setAttribute('role', 'region');
      view.setAttribute('aria-label', `All records of ${result.name}`);
      box.replaceChildren(view);
      new ReportView(view).show(out.report, out.lineStarts.subarray(result.line, result.line + result.count + 2));
    });
    return box;
  }

  function drawSteps(data, of, key, tab) {
    if (drawnSteps === data) return;
    const { steps, total } = data;
    tab.note('done', total > steps.length
      ? `The first ${steps.length.toLocaleString('en')} of ${plural(total, 'step')} are shown. Open one (click, or Enter) to see its result and mark its text in the input.`
      : `${plural(total, 'step')}. Open one (click, or Enter) to see its result and mark its text in the input.`);
    drawnSteps = data;
    const tree = drawStepsTree($('steps-tree'), steps, (i) => openStep(of, data, i));
    const pictured = steps.length === total && steps.length <= kPictureSteps;
    $('steps-picture-box').hidden = !pictured;
    if (pictured) {
      $('steps-picture').replaceChildren(stepsPicture(steps, of.line, (i) => {
        tree.select(i);
        openStep(of, data, i);
      }));
    }
    // After another run of a query much like the last, the step opened before opens again.
    if (lastOpened && steps[lastOpened.index] && steps[lastOpened.index].call === lastOpened.call) {
      tree.select(lastOpened.index);
      openStep(of, data, lastOpened.index, false);
    }
  }

  return new ProgramTab(host, 'steps', {
    program: 'relalg-explain',
    texts: {
      waiting: 'Open this tab to work out each step of the query.',
      none: 'There is no report, so there are no steps to show.',
      working: () => 'Working out each step of the query…',
      cancelled: 'Working out the steps',
      failed: 'relalg-explain could not show the steps',
    },
    key: () => '',
    options: () => ({}),
    outcome: (out) => out.steps ?? null,
    show: drawSteps,
    clear: () => {
      drawnSteps = null;
      $('steps-tree').replaceChildren();
      $('steps-picture').replaceChildren();
      $('steps-picture-box').hidden = true;
      $('step-detail').replaceChildren();
      $('step-said').textContent = '';
    },
  });
}
