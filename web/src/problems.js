// What went wrong, and what a load did, said above the editor: a problem (the page itself failed,
// or a program stopped on a trap) until it is closed or a good run clears it; a short notice
// after a load replaced the text, with an Undo that brings the old text back.
import { $ } from './page.js';

export function showProblem(text) {
  $('problem-text').textContent = text;
  $('problem').hidden = false;
}

export function clearProblem() {
  $('problem').hidden = true;
}

// What a trap means for the person who pressed Run (or opened a tab that runs `name`).
export function trapText(name, trap) {
  return {
    memory: `${name} ran out of memory: a product of large relations?`,
    stack: `${name} ran out of stack: a query nested too deeply?`,
    fault: `${name} stopped before it finished, on a fault in ${name} itself (${trap.detail}): there is no ${{ relalg: 'report', 'relalg-sql': 'script', 'relalg-compare': 'comparison' }[name] ?? 'tree of steps'}. Please report this input.`,
  }[trap.kind];
}

// A short note after a load replaced the text, with an Undo when `undoable`.
export function notice(text, undoable) {
  $('notice-text').textContent = text;
  $('notice-undo').hidden = !undoable;
  $('notice').hidden = false;
}

// The notice's note belongs to the text it loaded: an edit that is no load ends it.
export function endNotice() {
  $('notice').hidden = true;
}

// The buttons of both, and the page's own failures shown as problems; the notice's Undo calls
// `undo`, then gives the editor back the focus (`focus`).
export function watchProblems({ undo, focus }) {
  $('problem-close').addEventListener('click', clearProblem);
  window.addEventListener('error', (e) => showProblem(`The page itself failed: ${e.message}`));
  window.addEventListener('unhandledrejection', (e) => {
    showProblem(`The page itself failed: ${e.reason && e.reason.message ? e.reason.message : e.reason}`);
  });
  $('notice-undo').addEventListener('click', () => {
    undo();
    $('notice').hidden = true;
    focus();
  });
  $('notice-close').addEventListener('click', () => { $('notice').hidden = true; });
}
