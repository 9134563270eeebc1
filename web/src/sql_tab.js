// The SQL tab: relalg-sql's script of the last run's input in the chosen dialect (program_tab.js
// runs it), the query first and the tables it reads below it, highlighted, with Copy and Save.
import { ProgramTab } from './program_tab.js';
import { selectInEditor } from './editor.js';
import { parseFindings, plainFinding, columnOffset, markLength } from './findings.js';
import { splitScript, sqlTokens } from './sql_script.js';
import { plural } from './views.js';

const $ = (id) => document.getElementById(id);
const utf8 = new TextDecoder('utf-8', { ignoreBOM: true });
const dialectNames = { sqlite: 'SQLite', duckdb: 'DuckDB', postgres: 'PostgreSQL' };
// The tables of a large input are megabytes of INSERTs: the page shows their start, and Copy
// and Save have them all.
const kShownTables = 256 << 10;

// Puts `text` into `pre`, highlighted unless it is long.
function highlighted(pre, text) {
  if (text.length > 1 << 16) {
    pre.textContent = text;
    return;
  }
  pre.replaceChildren(...sqlTokens(text).map(([t, kind]) => {
    if (!kind) return t;
    const word = document.createElement('span');
    word.className = `sql-${kind}`;
    word.textContent = t;
    return word;
  }));
}

// relalg-sql's refusals in plain words, as the findings under the editor read: each with a
// button that selects its place (where the text went since the run, after an edit).
function refusalItems(text, of, editor) {
  return parseFindings(text).map((f) => {
    const item = document.createElement('li');
    const { message, notes } = plainFinding(f);
    if (f.line >= 1 && f.line <= of.doc.lines) {
      const line = of.doc.line(f.line);
      const offset = columnOffset(line.text, f.column);
      const from = line.from + offset;
      const to = from + markLength(line.text, offset);
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'go';
      button.textContent = `Line ${f.line}, character ${offset + 1}`;
      button.title = 'Select it in the input';
      button.addEventListener('click', () => selectInEditor(editor(), {
        from: of.changes.mapPos(from, 1), to: of.changes.mapPos(to, -1),
      }));
      item.append(button, ' ');
    }
    item.append(message);
    for (const note of notes) {
      const p = document.createElement('p');
      p.className = 'finding-note';
      p.textContent = note;
      item.append(p);
    }
    return item;
  });
}

function showSql(outcome, of, dialect, tab, editor) {
  if (outcome.script === undefined) {
    tab.note('findings', 'relalg-sql cannot write this input as SQL:');
    const items = refusalItems(outcome.findings, of, editor);
    $('sql-refusals').replaceChildren(...items);
    $('sql-refusals').hidden = items.length === 0;
    // Output that is no finding at all is shown as it is.
    if (items.length === 0) $('sql').textContent = outcome.findings;
    return;
  }
  tab.note('done', `The query as one ${dialectNames[dialect]} script with the same result: the query first here, the tables it reads below (the script creates them first).`);
  const { tables, query } = splitScript(outcome.script);
  highlighted($('sql'), query);
  let shownTables = tables;
  if (tables.length > kShownTables) shownTables = tables.slice(0, tables.lastIndexOf('\n', kShownTables) + 1);
  highlighted($('sql-tables'), shownTables);
  $('sql-tables').hidden = tables === '';
  $('sql-tables-heading').hidden = tables === '';
  $('sql-tables-note').textContent = shownTables.length < tables.length
    ? `The first ${plural(shownTables.length, 'character')} of ${tables.length.toLocaleString('en')} are shown: Copy and Save as a file have the whole script.` : '';
  $('sql-copy').hidden = false;
  $('sql-download').hidden = false;
}

// The tab, on the page's `host` (program_tab.js; `host.download(bytes, what)` saves a file
// named after the input).
export function makeSqlTab(host) {
  const tab = new ProgramTab(host, 'sql', {
    program: 'relalg-sql',
    texts: {
      waiting: 'Open this tab to write the query as SQL.',
      none: 'There is no report, so there is no SQL to show.',
      working: (dialect) => `Writing the query as ${dialectNames[dialect]}…`,
      cancelled: 'Writing the SQL',
      failed: 'relalg-sql could not write the SQL',
    },
    key: () => $('sql-dialect').value,
    options: (dialect) => ({ dialect }),
    outcome: (out) => (out.status === 0 ? { script: utf8.decode(out.stdout) }
      : out.status === 1 ? { findings: utf8.decode(out.stderr) } : null),
    show: (outcome, of, dialect, tab) => showSql(outcome, of, dialect, tab, host.editor),
    clear: () => {
      $('sql').textContent = '';
      $('sql-refusals').replaceChildren();
      $('sql-refusals').hidden = true;
      $('sql-tables').textContent = '';
      $('sql-tables').hidden = true;
      $('sql-tables-heading').hidden = true;
      $('sql-tables-note').textContent = '';
      $('sql-copy').hidden = true;
      $('sql-download').hidden = true;
    },
  });

  // The whole script shown, or null.
  const script = () => {
    const kept = tab.of && tab.kept(tab.of).outcomes.get($('sql-dialect').value);
    return kept && kept.script !== undefined ? kept.script : null;
  };
  $('sql-dialect').addEventListener('change', () => tab.showing());
  $('sql-copy').addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(script() ?? '');
      $('sql-note').textContent = 'The script is copied.';
    } catch {
      $('sql-note').textContent = 'This browser did not let the page copy: Save as a file instead.';
    }
  });
  $('sql-download').addEventListener('click', () => {
    const text = script();
    if (text !== null) host.download(new TextEncoder().encode(text), `${$('sql-dialect').value}.sql`);
  });
  return tab;
}
