// relalg-check's findings on the text being edited, a moment after each edit: as a list in
// plain words under the editor (each with its place, and Apply beside a sure fix), and as
// marks in the text and its gutter, every line of a mistake repeated beyond the findings shown
// marked too. The checks run in a worker of their own (runner.js); the sure fixes come from a
// second pass, `relalg-check --fix`, whose fixed file is lined up with the text (fixes.js).
import { showMarks } from './editor.js';
import {
  parseFindings, columnOffset, markLength, markMessage, plainFinding, findingOfMessage, callLength, suggestionOf, kindOf,
} from './findings.js';
import { lineChanges, changeFor, fixedPlaces } from './fixes.js';
import { plural } from './views.js';

const $ = (id) => document.getElementById(id);
const utf8 = new TextDecoder('utf-8', { ignoreBOM: true });
// A page cannot lay out every finding of a file of millions of lines.
const kShownFindings = 500;
// Findings whose words the list's status reads out.
const kHeardFindings = 3;
// Lines marked for a mistake repeated beyond the findings shown.
const kRepeatMarks = 20000;
// How long the typing must stop before a check.
const kCheckPause = 400;

function plainText(className, text) {
  const p = document.createElement('p');
  p.className = className;
  p.textContent = text;
  return p;
}

export class Checks {
  // `page`: {runner, editor(), version() (the page's count of edits), input() ({bytes, name,
  // lines}: the text's bytes, its file name, and whether the bytes are the text's lines)}.
  constructor(page) {
    this.page = page;
    // The last check: its version, relalg-check's output, and its sure fixes once worked out
    // ({changes, places}: the line changes of `relalg-check --fix`, the places it fixed).
    this.checked = { version: -1, output: '', fixes: null };
    this.checking = null;  // {version, promise}
    this.timer = 0;
  }

  get view() {
    return this.page.editor();
  }

  // The text changed: the fixes offered were for the text before, and a check follows soon.
  edited() {
    for (const button of $('findings').querySelectorAll('button.apply')) button.disabled = true;
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.now(), kCheckPause);
  }

  // No check soon: one runs now (as part of a run).
  hold() {
    clearTimeout(this.timer);
  }

  // How many findings the text of version `at` has, or null when it was not checked.
  count(at) {
    return this.checked.version === at ? parseFindings(this.checked.output).length : null;
  }

  // relalg-check's output for the current text; resolves to null when a newer text overtook it.
  now() {
    const { runner, version } = this.page;
    const at = version();
    if (this.checked.version === at) return Promise.resolve(this.checked);
    if (this.checking && this.checking.version === at) return this.checking.promise;
    if (runner.busy) runner.stop();
    const { doc } = this.view.state;
    const input = this.page.input();
    const promise = runner.job('relalg-check', input.bytes, input.name).then((out) => {
      if (this.checking && this.checking.version === at) this.checking = null;
      if (out.cancelled || at !== version()) return null;
      if (out.error || out.trap) {
        $('findings-status').textContent = 'relalg-check could not check this text.';
        return null;
      }
      this.checked = { version: at, output: utf8.decode(out.stdout) + utf8.decode(out.stderr), fixes: null };
      this.show();
      this.findFixes(at, doc, input);
      return this.checked;
    });
    this.checking = { version: at, promise };
    return promise;
  }

  // The sure fixes of the text checked as `at`: worked out only when the findings offer a fix
  // or count repeats, since they take another pass of relalg-check.
  async findFixes(at, doc, input) {
    if (!/: fix: |more like "/.test(this.checked.output) || !input.lines) return;
    const out = await this.page.runner.job('relalg-check', input.bytes, input.name, { fix: true });
    if (out.cancelled || out.error || out.trap || !out.fixed || at !== this.page.version() || this.checked.version !== at) return;
    const changes = lineChanges(doc.toString().split('\n'), utf8.decode(out.fixed).split('\n'));
    this.checked.fixes = { changes, places: fixedPlaces(utf8.decode(out.stdout)) };
    this.show();
  }

  // Where a finding stands in the text: the word at its line and byte column (or the whole call
  // there, when `call`), or null.
  placeOf(f, call = false) {
    const { doc } = this.view.state;
    if (f.line < 1 || f.line > doc.lines) return null;
    const line = doc.line(f.line);
    const offset = columnOffset(line.text, f.column);
    const length = (call ? callLength : markLength)(line.text, offset);
    return { from: line.from + offset, to: line.from + offset + length };
  }

  // Where one of relalg's own messages comes from in the text checked as `at`, and what the
  // finding there says in plain words: {place, finding} or null.
  sourceOf(message, at) {
    if (this.checked.version !== at) return null;
    this.checked.list ??= parseFindings(this.checked.output);
    const finding = findingOfMessage(this.checked.list, message);
    const place = finding && this.placeOf(finding, true);
    return place ? { place, finding: plainFinding(finding) } : null;
  }

  // Puts the cursor on a finding's place.
  goTo(f) {
    const place = this.placeOf(f);
    if (!place) return;
    this.view.dispatch({ selection: { anchor: place.from }, scrollIntoView: true });
    this.view.focus();
  }

  // The edit in `doc` that makes `change`, which replaces whole lines of the text checked.
  static edit(change, doc) {
    let from;
    let to;
    let insert = change.into.join('\n');
    if (change.to > change.from) {
      from = doc.line(change.from + 1).from;
      to = doc.line(change.to).to;
      // Lines taken away take a line end with them.
      if (change.into.length === 0) {
        if (change.to < doc.lines) to = doc.line(change.to + 1).from;
        else if (change.from > 0) from = doc.line(change.from).to;
      }
    } else if (change.from < doc.lines) {
      from = doc.line(change.from + 1).from;
      to = from;
      insert += '\n';
    } else {
      from = doc.length;
      to = from;
      insert = `\n${insert}`;
    }
    return { from, to, insert };
  }

  // Makes fixes as one edit (one Undo takes them back): `changes` replace whole lines of the
  // text they were checked on; `said` tells what was done. The keyboard focus stays in the list,
  // on the finding in the place of the one fixed.
  apply(changes, said, index) {
    if (this.checked.version !== this.page.version()) return;  // an edit came first: the next check offers it again
    const { view } = this;
    const { doc } = view.state;
    view.dispatch({ changes: changes.map((c) => Checks.edit(c, doc)), userEvent: 'input.fix' });
    this.afterFix(said, index);
  }

  // Puts a suggested name in the place of the one a finding names.
  rename(f, name, index) {
    if (this.checked.version !== this.page.version()) return;
    const place = this.placeOf(f);
    if (!place) return;
    this.view.dispatch({ changes: { ...place, insert: name }, userEvent: 'input.fix' });
    this.afterFix(`Line ${f.line}: '${name}' written`, index);
  }

  afterFix(said, index) {
    const list = $('findings');
    if (list.contains(document.activeElement)) {
      this.refocus = index;
      list.focus();
    }
    $('findings-status').textContent = said;
    this.hold();
    this.now();
  }

  // One finding as an item of the list; the marks it makes go into `marks`.
  item(f, marks, markedLines, index, group) {
    const { fixes } = this.checked;
    const item = document.createElement('li');
    item.className = f.level;
    const { message, notes, fix } = plainFinding(f);
    const head = document.createElement('p');
    head.className = 'finding-head';
    const place = this.placeOf(f);
    const level = document.createElement('span');
    level.className = 'level';
    level.textContent = { error: 'Error', warning: 'Warning', note: 'Note' }[f.level];
    head.append(level);
    if (place) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'go';
      const character = place.from - this.view.state.doc.line(f.line).from + 1;
      button.textContent = `Line ${f.line}, character ${character}`;
      button.title = 'Put the cursor there';
      button.addEventListener('click', () => this.goTo(f));
      head.append(button);
      if (f.level !== 'note') {
        marks.push({ ...place, severity: f.level === 'error' ? 'error' : 'warning', message: markMessage(f) });
        markedLines.add(f.line);
      }
    }
    item.append(head, plainText('message', message), ...notes.map((n) => plainText('finding-note', n)));
    if (fix !== null) {
      const line = plainText('fix', 'Fix: ');
      const code = document.createElement('code');
      code.textContent = fix;
      line.append(code);
      const change = fixes && fixes.places.has(f.where) ? changeFor(fixes.changes, f.line) : null;
      if (change) {
        const apply = document.createElement('button');
        apply.type = 'button';
        apply.className = 'apply';
        apply.textContent = 'Apply';
        apply.setAttribute('aria-label', `Apply the fix on line ${f.line}`);
        apply.addEventListener('click', () => this.apply([change], `Fixed line ${f.line}: ${message}`, index));
        line.prepend(apply, ' ');
        if (group && group.length > 1) {
          const all = document.createElement('button');
          all.type = 'button';
          all.className = 'apply apply-all';
          all.textContent = `Apply all ${group.length}`;
          all.setAttribute('aria-label', `Apply all ${group.length}: this fix on every line with this mistake`);
          all.addEventListener('click', () => this.apply(group, `Fixed ${group.length} lines: ${message}`, index));
          line.insertBefore(all, apply.nextSibling);
          line.insertBefore(document.createTextNode(' '), all);
        }
      }
      item.append(line);
    }
    const suggested = suggestionOf(f);
    if (suggested !== null && fix === null && place) {
      const line = plainText('fix', '');
      const apply = document.createElement('button');
      apply.type = 'button';
      apply.className = 'apply';
      apply.textContent = `Write '${suggested}'`;
      apply.setAttribute('aria-label', `Write '${suggested}' on line ${f.line}`);
      apply.addEventListener('click', () => this.rename(f, suggested, index));
      line.append(apply);
      item.append(line);
    }
    return item;
  }

  // The sure fixes of each kind of finding (kindOf): those of the findings listed, and of the
  // lines of a mistake repeated beyond them ("N more like ..."), each with the finding before it.
  fixGroups(shown) {
    const groups = new Map();
    const { fixes } = this.checked;
    if (!fixes) return groups;
    const used = new Set();
    const add = (key, change) => {
      if (used.has(change)) return;
      used.add(change);
      if (!groups.has(key)) groups.set(key, []);
      groups.get(key).push(change);
    };
    for (const f of shown) {
      const change = fixes.places.has(f.where) ? changeFor(fixes.changes, f.line) : null;
      if (change) add(kindOf(f), change);
    }
    const like = shown.filter((f) => /more like "/.test(f.text));
    for (const c of fixes.changes) {
      if (used.has(c)) continue;
      const near = like.filter((f) => f.line <= c.from + 1).pop();
      if (near) add(kindOf(near), c);
    }
    return groups;
  }

  // The last check's findings, in the list and as marks.
  show() {
    const list = parseFindings(this.checked.output);
    const { fixes } = this.checked;
    const marks = [];
    const markedLines = new Set();
    const shown = list.slice(0, kShownFindings);
    const groups = this.fixGroups(shown);
    const items = shown.map((f, i) => this.item(f, marks, markedLines, i, groups.get(kindOf(f))));
    // The lines of a mistake repeated beyond the findings shown, which only the fixed file shows.
    if (fixes) {
      const like = list.map((f) => ({ line: f.line, what: /more like "(.*)" in /.exec(f.text) })).filter((n) => n.what);
      const { doc } = this.view.state;
      let extra = 0;
      for (const c of fixes.changes) {
        for (let line = c.from + 1; line <= Math.max(c.to, c.from + 1) && extra < kRepeatMarks; line++) {
          if (markedLines.has(line) || line > doc.lines) continue;
          const near = like.filter((n) => n.line <= line).pop();
          const text = doc.line(line);
          marks.push({
            from: text.from, to: text.to, severity: 'warning',
            message: near ? `Like line ${near.line}: ${near.what[1]}` : `relalg-check would write this as: ${c.into.join('\n')}`,
          });
          markedLines.add(line);
          extra++;
        }
      }
    }
    // The keyboard focus stays on the finding at the same place in the list, or after a fix on
    // the one that took the fixed one's place.
    const shownList = $('findings');
    const focused = [...shownList.children].findIndex((li) => li.contains(document.activeElement));
    const refocus = focused >= 0 ? focused : document.activeElement === shownList ? this.refocus : null;
    shownList.replaceChildren(...items);
    if (refocus !== null && refocus !== undefined) {
      const item = items[Math.min(refocus, items.length - 1)];
      if (item) item.querySelector('button.apply, button.go')?.focus();
      else shownList.focus();
    }
    $('findings-count').textContent = `(${list.length})`;
    // Screen readers hear the first findings themselves, not only how many there are.
    const heard = list.filter((f) => f.level !== 'note').slice(0, kHeardFindings)
      .map((f) => `${f.line > 0 ? `Line ${f.line}: ` : ''}${plainFinding(f).message}`).join('. ');
    $('findings-status').textContent = list.length === 0 ? 'No findings: relalg does what this text says.'
      : `${plural(list.length, 'finding')}${list.length > kShownFindings ? `: the first ${kShownFindings} are shown` : ''}. ${heard}`;
    showMarks(this.view, marks);
  }
}
