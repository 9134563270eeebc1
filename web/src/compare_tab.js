// The Compare tab: relalg-compare's answer to "why is my answer wrong?" for the last run's
// input and a reference query (program_tab.js runs it when Compare is pressed). Where the two
// differ it shows the records only one side gives, then the smallest counterexample as a table
// per relation and both results on it (relalg's own reports of the counterexample, with each
// query on its line 1), and offers the counterexample as the input. Its Hint button gives
// relalg-compare's hint a line per press (where, what, the fix), and Apply makes the fix.
import { ProgramTab } from './program_tab.js';
import { relationTable } from './views.js';

const $ = (id) => document.getElementById(id);
const utf8 = new TextDecoder('utf-8', { ignoreBOM: true });
const kLineFeed = 10;

// `bytes` with its line 1 replaced by line 1 of `other`.
export function withFirstLine(bytes, other) {
  const end = bytes.indexOf(kLineFeed);
  const otherEnd = other.indexOf(kLineFeed);
  const line = otherEnd < 0 ? other : other.subarray(0, otherEnd);
  const rest = end < 0 ? new Uint8Array() : bytes.subarray(end);
  const out = new Uint8Array(line.length + rest.length);
  out.set(line);
  out.set(rest, line.length);
  return out;
}

// relalg-compare's text cut into what the tab draws: its first line, the records only one side
// gives (up to the counterexample), and whether the counterexample is the smallest or only the
// smallest found, and from a generated database; and the hint's lines, without their "hint: ".
export function readComparison(text) {
  const all = text.split('\n');
  // The hint's lines come last; a record (indented) or a name never starts a line so.
  const hints = all.filter((l) => l.startsWith('hint: ')).map((l) => l.slice('hint: '.length));
  const lines = all.filter((l) => !l.startsWith('hint: '));
  // "the smallest counterexample (3 records):", "a small counterexample (...), a generated
  // database, ...:" (and the older "smallest counterexample found (...):"); an input named
  // counterexample.txt only ever follows "only".
  const at = lines.findIndex((l) => /^(the |a )?(smallest |small )?counterexample( found)? \(/.test(l));
  const differing = (at < 0 ? lines.slice(1) : lines.slice(1, at)).join('\n').trimEnd();
  return { first: lines[0], differing, counterexampleLine: at < 0 ? '' : lines[at], hints };
}

function resultOf(out) {
  const { blocks } = out.blocks;
  return blocks.length ? blocks[blocks.length - 1] : null;
}

function figureWithHeading(text, figure) {
  const box = document.createElement('div');
  const heading = document.createElement('h4');
  heading.textContent = text;
  box.append(heading, figure ?? '');
  return box;
}

// The tab, on the page's `host` (program_tab.js; `host.load(bytes, name, what)` puts a file in
// the editor one Undo away) and `reference()`, the bytes of the reference file.
// `host.replaceFirstLine(text, what)` puts `text` in place of the input's line 1, one Undo away.
export function makeCompareTab(host, reference) {
  // The hint's lines shown so far of `outcome`, one more per press of Hint (kept with the
  // outcome, so that the tab shown again shows as many).
  function showHints(outcome) {
    const { hints } = readComparison(outcome.text);
    const shown = Math.min(outcome.hintsShown ?? 0, hints.length);
    $('compare-hint').hidden = hints.length === 0 || shown === hints.length;
    $('compare-hint').textContent = ['Hint', 'Hint: what is wrong there', 'Hint: the fix'][Math.min(shown, 2)];
    const items = hints.slice(0, shown).map((line, i) => {
      const item = document.createElement('li');
      item.textContent = line.replace(/^./, (c) => c.toUpperCase());
      // The last of three lines is the fix, which Apply makes.
      if (i === 2 && outcome.fixed) {
        const apply = document.createElement('button');
        apply.type = 'button';
        apply.id = 'compare-apply';
        apply.textContent = 'Apply';
        apply.addEventListener('click', () => applyFix(outcome));
        item.append(' ', apply);
      }
      return item;
    });
    $('compare-hints').replaceChildren(...items);
    $('compare-hints').hidden = shown === 0;
  }

  // Line 1 of the fixed file that relalg-compare wrote goes in place of the input's line 1, so
  // that the page never builds a query itself; then the query runs and Compare again.
  async function applyFix(outcome) {
    const fixed = outcome.fixed;
    const end = fixed.indexOf(kLineFeed);
    host.replaceFirstLine(utf8.decode(end < 0 ? fixed : fixed.subarray(0, end)), 'The hint\'s fix');
    await host.run();
    await tab.start();
    // Apply went with the hint it stood in; the keyboard goes on from Compare.
    if (!$('compare-start').hidden) $('compare-start').focus();
  }

  function show(outcome, of, key, tab) {
    if (outcome.same) {
      tab.note('same', `Same result: relalg gives the same records for ${of.name} and the reference query.`);
      $('compare-said').textContent = outcome.text.trimEnd();
      return;
    }
    const { first, differing, counterexampleLine } = readComparison(outcome.text);
    tab.note('different', `Different results${first === 'different results' ? '' : ` (${first})`}.`);
    $('compare-said').textContent = differing;
    showHints(outcome);
    if (!outcome.counterexample) return;
    const name = of.name;
    const relations = outcome.mine.blocks.blocks.slice(0, -1).map((b) => relationTable(b, 'loaded'));
    $('compare-counterexample-heading').hidden = false;
    $('compare-counterexample-heading').textContent = counterexampleLine.replace(/:$/, '').replace(/^./, (c) => c.toUpperCase());
    $('compare-relations').replaceChildren(...relations);
    $('compare-results').replaceChildren(
      figureWithHeading(`On it, ${name} gives`, relationTable(resultOf(outcome.mine), 'result', `What ${name} gives on the counterexample`)),
      figureWithHeading('On it, the reference gives', relationTable(resultOf(outcome.theirs), 'result', 'What the reference gives on the counterexample')));
    $('compare-open').hidden = false;
  }

  const tab = new ProgramTab(host, 'compare', {
    program: 'relalg-compare',
    manual: true,
    texts: {
      waiting: 'Write the reference query (or open a reference file), then press Compare.',
      none: 'Compare runs the query, then compares its result with the reference query\'s.',
      working: () => 'Comparing with the reference…',
      cancelled: 'Comparing',
      failed: 'relalg-compare could not compare',
    },
    key: () => utf8.decode(reference()),
    blocked: () => (reference().length === 0 || reference()[0] === kLineFeed
      ? 'Line 1 of the reference is empty: write the reference query there.' : ''),
    options: () => ({ reference: reference() }),
    // The comparison, then relalg on the counterexample with each query, for the tables.
    run: async (of) => {
      const ref = reference();
      const out = await host.runner.job('relalg-compare', host.input(of), of.name, { reference: ref });
      if (out.cancelled || out.trap || out.error || out.status !== 1 || !out.counterexample) return out;
      const mine = await host.runner.job('relalg', out.counterexample, 'counterexample.txt');
      if (mine.cancelled || mine.trap || mine.error) return mine;
      const theirs = await host.runner.job('relalg', withFirstLine(out.counterexample, ref), 'counterexample.txt');
      if (theirs.cancelled || theirs.trap || theirs.error) return theirs;
      return { ...out, mine, theirs };
    },
    outcome: (out) => (out.status === 0 ? { same: true, text: utf8.decode(out.stdout) }
      : out.status === 1 ? {
        text: utf8.decode(out.stdout),
        counterexample: out.counterexample,
        fixed: out.fixed,
        mine: out.mine && { blocks: out.mine.blocks },
        theirs: out.theirs && { blocks: out.theirs.blocks },
      } : null),
    show,
    clear: () => {
      $('compare-said').textContent = '';
      $('compare-counterexample-heading').hidden = true;
      $('compare-relations').replaceChildren();
      $('compare-results').replaceChildren();
      $('compare-open').hidden = true;
      $('compare-hint').hidden = true;
      $('compare-hints').replaceChildren();
      $('compare-hints').hidden = true;
      $('compare-hint-said').textContent = '';
    },
  });

  $('compare-hint').addEventListener('click', () => {
    const kept = tab.of && tab.kept(tab.of).outcomes.get(tab.plan.key());
    if (!kept || kept.same) return;
    kept.hintsShown = (kept.hintsShown ?? 0) + 1;
    showHints(kept);
    // The button goes once the last line shows: the keyboard moves on to Apply, or to the lines.
    if ($('compare-hint').hidden) ($('compare-apply') ?? $('compare-hints')).focus();
    const lines = $('compare-hints').children;
    $('compare-hint-said').textContent = lines.length ? lines[lines.length - 1].firstChild.textContent : '';
  });

  $('compare-open').addEventListener('click', () => {
    const kept = tab.of && tab.kept(tab.of).outcomes.get(tab.plan.key());
    if (kept && kept.counterexample) host.load(kept.counterexample, 'counterexample.txt', 'The counterexample');
  });
  return tab;
}
