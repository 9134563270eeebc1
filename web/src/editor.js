// The input editor: the query on line 1 and the relation blocks after it, highlighted; names
// completed from the file; the checker's findings as marks. The text is kept exactly as given:
// only "\n" ends a line, so carriage returns, tabs and a byte-order mark stay where they are.
//
// The editor takes typing before its completion, search, marks and bracket matching arrive:
// those packages are fetched once it shows (`extras`), so that the page is ready sooner.
import {
  EditorState, RangeSetBuilder, Annotation, Transaction, StateField, StateEffect, Compartment,
} from '@codemirror/state';
import {
  EditorView, ViewPlugin, Decoration, keymap, lineNumbers, highlightActiveLine,
  highlightActiveLineGutter, highlightSpecialChars, drawSelection, placeholder,
} from '@codemirror/view';
import {
  defaultKeymap, history, historyKeymap, isolateHistory, invertedEffects, undo, redo,
} from '@codemirror/commands';
import { kOperatorWords, kConditionWords } from './language.js';

// The packages that come after the editor shows, fetched once for every editor of the page.
let extrasLoaded = null;
function extras() {
  extrasLoaded ??= Promise.all([
    import('@codemirror/autocomplete'), import('@codemirror/lint'), import('@codemirror/search'),
    import('@codemirror/language'),
  ]).then(([autocomplete, lint, search, language]) => ({ autocomplete, lint, search, language }));
  return extrasLoaded;
}
// Where those packages go in each editor's configuration: completion before the default keys,
// the rest after them.
const firstExtras = new Compartment();
const lastExtras = new Compartment();

// Marks a change that loaded a whole text (an example, a file, a link) rather than an edit.
export const loadedText = Annotation.define();

const isEmptyLine = (text) => text === '' || text === '\r';

// What a line is: the query (line 1), a header (the first non-empty line after the query or
// after an empty line), or a data line.
function lineKind(doc, line) {
  if (line.number === 1) return 'query';
  if (isEmptyLine(line.text)) return 'empty';
  if (line.number === 2 || isEmptyLine(doc.line(line.number - 1).text)) return 'header';
  return 'data';
}

const mark = (cls) => Decoration.mark({ class: cls });
const marks = {
  op: mark('tok-op'), cond: mark('tok-cond'), str: mark('tok-str'), num: mark('tok-num'),
  rel: mark('tok-rel'), attr: mark('tok-attr'), type: mark('tok-type'), name: mark('tok-name'),
};
const operatorSet = new Set(kOperatorWords);
const conditionSet = new Set(kConditionWords);

// The tokens of one line as [from, to, mark] within the line.
function tokens(kind, text) {
  const out = [];
  if (kind === 'query' || kind === 'data') {
    const re = /'[^']*'?|-?\d+|[A-Za-z_][\w.]*/g;
    for (let m; (m = re.exec(text));) {
      const t = m[0];
      let k;
      if (t[0] === "'") k = marks.str;
      else if (/^-?\d/.test(t)) k = marks.num;
      else if (kind === 'query' && operatorSet.has(t)) k = marks.op;
      else if (kind === 'query' && conditionSet.has(t)) k = marks.cond;
      else if (kind === 'query') k = marks.name;
      if (k) out.push([m.index, m.index + t.length, k]);
    }
  } else if (kind === 'header') {
    const open = text.indexOf('(');
    out.push([0, open < 0 ? text.length : open, marks.rel]);
    if (open >= 0) {
      const re = /([^\s(),]+)(\s+)(int|char)?(\((\d+)\))?/g;
      re.lastIndex = open + 1;
      for (let m; (m = re.exec(text));) {
        out.push([m.index, m.index + m[1].length, marks.attr]);
        if (m[3]) {
          const at = m.index + m[1].length + m[2].length;
          out.push([at, at + m[3].length, marks.type]);
          if (m[5]) out.push([at + m[3].length + 1, at + m[3].length + 1 + m[5].length, marks.num]);
        }
      }
    }
  }
  return out.filter(([from, to]) => to > from);
}

// Highlights only the lines on screen: each line's kind follows from its neighbour alone, so a
// file of millions of lines costs no more than a short one.
const highlighter = ViewPlugin.fromClass(class {
  constructor(view) {
    this.decorations = this.build(view);
  }
  update(update) {
    if (update.docChanged || update.viewportChanged) this.decorations = this.build(update.view);
  }
  build(view) {
    const builder = new RangeSetBuilder();
    const { doc } = view.state;
    for (const { from, to } of view.visibleRanges) {
      for (let pos = from; pos <= to;) {
        const line = doc.lineAt(pos);
        if (line.length <= 10000) {
          for (const [a, b, k] of tokens(lineKind(doc, line), line.text)) builder.add(line.from + a, line.from + b, k);
        }
        pos = line.to + 1;
      }
    }
    return builder.finish();
  }
}, { decorations: (plugin) => plugin.decorations });

// The relations and attributes that the file's headers declare: found when first asked for,
// and kept while the edits stay on the query line, so that completing a query over a file of
// millions of lines does not walk them on every keystroke.
function findDeclared(doc) {
  const names = { relations: new Set(), attributes: new Set() };
  let previousEmpty = false;
  let number = 0;
  for (const iter = doc.iterLines(); !iter.next().done;) {
    const text = iter.value;
    number++;
    if (number >= 2 && !isEmptyLine(text) && (number === 2 || previousEmpty)) {
      const open = text.indexOf('(');
      if (open > 0) {
        names.relations.add(text.slice(0, open).trim());
        for (const part of text.slice(open + 1).split(',')) {
          const name = part.trim().split(/\s+/)[0];
          if (/^[A-Za-z_]\w*$/.test(name)) names.attributes.add(name);
        }
      }
    }
    previousEmpty = isEmptyLine(text);
  }
  return names;
}

const declaredField = StateField.define({
  create: () => ({ names: null }),
  update(value, tr) {
    if (!tr.docChanged) return value;
    let onQueryLine = true;
    const firstLineEnd = tr.startState.doc.line(1).to;
    tr.changes.iterChanges((fromA, toA, fromB, toB, inserted) => {
      if (toA > firstLineEnd || inserted.lines > 1) onQueryLine = false;
    });
    return onQueryLine ? value : { names: null };
  },
});

function declared(state) {
  const cache = state.field(declaredField);
  cache.names ??= findDeclared(state.doc);
  return cache.names;
}

// A word completed with its "(": the place after that "(", so that a "(" typed right there
// (by a hand used to typing it) steps over it instead of making "((". Any other change or move
// forgets it.
const setOpenedAt = StateEffect.define();
const openedAtField = StateField.define({
  create: () => -1,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setOpenedAt)) return e.value;
    return tr.docChanged || tr.selection ? -1 : value;
  },
});

const stepOverOpen = EditorView.inputHandler.of((view, from, to, text) => {
  if (text !== '(' || from !== to || view.state.field(openedAtField) !== from) return false;
  view.dispatch({ selection: { anchor: from } });
  return true;
});

// Completes a word of the language with its "(". `pickedCompletion` comes with the completion
// package.
function withOpen(word, pickedCompletion) {
  return (view, completion, from, to) => {
    const insert = view.state.sliceDoc(to, to + 1) === '(' ? word : `${word}(`;
    view.dispatch({
      changes: { from, to, insert },
      selection: { anchor: from + word.length + 1 },
      effects: setOpenedAt.of(from + word.length + 1),
      annotations: pickedCompletion.of(completion),
      userEvent: 'input.complete',
    });
  };
}

// Completes on the query line the language's words and the names `names(context)` gives
// ({relations, attributes}); on a header line, the types.
const completeWith = (names, pickedCompletion) => (context) => {
  const line = context.state.doc.lineAt(context.pos);
  const word = context.matchBefore(/[A-Za-z_]\w*/);
  if (!word && !context.explicit) return null;
  const from = word ? word.from : context.pos;
  const kind = lineKind(context.state.doc, line);
  let options = [];
  if (kind === 'query') {
    const { relations, attributes } = names(context);
    options = [
      ...kOperatorWords.map((w) => ({ label: w, type: 'keyword', apply: withOpen(w, pickedCompletion), detail: 'operator' })),
      ...kConditionWords.map((w) => ({ label: w, type: 'keyword', apply: withOpen(w, pickedCompletion), detail: 'condition' })),
      ...[...relations].map((w) => ({ label: w, type: 'class', detail: 'relation' })),
      ...[...attributes].map((w) => ({ label: w, type: 'property', detail: 'attribute' })),
    ];
  } else if (kind === 'header') {
    options = [{ label: 'int', type: 'type' }, { label: 'char', type: 'type', apply: withOpen('char', pickedCompletion) }];
  }
  return options.length ? { from, options, validFor: /^\w*$/ } : null;
};

// Text that arrives as one insertion (a paste through the keyboard's input path, or a test's
// fill) goes in as it is: the browser would otherwise cut it into paragraphs and drop its
// carriage returns. Single typed characters take the editor's own path (completion, brackets).
function exactInsertion(view) {
  view.contentDOM.addEventListener('beforeinput', (event) => {
    const { inputType, data } = event;
    if (inputType !== 'insertText' && inputType !== 'insertReplacementText') return;
    if (!data || !/[\r\n]/.test(data)) return;
    event.preventDefault();
    let { from, to } = view.state.selection.main;
    const selection = document.getSelection();
    if (selection && selection.rangeCount) {
      const range = selection.getRangeAt(0);
      if (view.contentDOM.contains(range.startContainer) && view.contentDOM.contains(range.endContainer)) {
        from = view.posAtDOM(range.startContainer, range.startOffset);
        to = view.posAtDOM(range.endContainer, range.endOffset);
      }
    }
    view.dispatch({
      changes: { from, to, insert: data },
      selection: { anchor: from + data.length },
      userEvent: 'input.paste',
      scrollIntoView: true,
    });
  }, true);
}

// Puts the packages that come later into `view` once they arrive: completion with the names
// `names(state)` gives, bracket matching, and what `more(packages)` adds.
function addExtras(view, names, more) {
  extras().then((packages) => view.dispatch({
    effects: [
      firstExtras.reconfigure([
        packages.autocomplete.autocompletion({
          override: [completeWith((context) => names(context.state), packages.autocomplete.pickedCompletion)],
          icons: false,
        }),
        keymap.of(packages.autocomplete.completionKeymap),
      ]),
      lastExtras.reconfigure([packages.language.bracketMatching(), ...more(packages)]),
    ],
  }));
}

// The file name of the text, which follows the text through Undo and Redo: a load sets it, and
// the Undo of a load brings the name before it back.
const setFileName = StateEffect.define();
const fileNameField = StateField.define({
  create: () => 'input.txt',
  update(name, tr) {
    for (const e of tr.effects) if (e.is(setFileName)) name = e.value;
    return name;
  },
});
const fileNameHistory = invertedEffects.of((tr) => tr.effects.filter((e) => e.is(setFileName))
  .map(() => setFileName.of(tr.startState.field(fileNameField))));

// The name of the file the editor's text came from ("input.txt" for a typed one).
export function fileNameOf(view) {
  return view.state.field(fileNameField);
}

// What the two editors share: one line end, wrapping, history, the highlighter, the step marks,
// `hint` while empty, Ctrl+Enter for `onModEnter`, completion's keys before the default ones,
// `attributes` on the text, and `onChange(update)` for every change; `own` adds the rest.
function newEditor(parent, { own, hint, onModEnter, attributes, onChange }) {
  return new EditorView({
    parent,
    state: EditorState.create({
      doc: '',
      extensions: [
        EditorState.lineSeparator.of('\n'),
        // A long query stays in sight on a narrow screen.
        EditorView.lineWrapping,
        highlightSpecialChars(),
        history(),
        drawSelection(),
        highlighter,
        openedAtField,
        stepOverOpen,
        ...own,
        placeholder(hint),
        keymap.of([{ key: 'Mod-Enter', run: () => { onModEnter(); return true; } }]),
        // Completion's keys come before the default ones (Enter takes a completion).
        firstExtras.of([]),
        // Tab is left to the browser, so that the keyboard can leave the editor.
        keymap.of([...defaultKeymap, ...historyKeymap]),
        lastExtras.of([]),
        // tabindex tells checkers what browsers know anyway: the text can take the focus.
        EditorView.contentAttributes.of({ ...attributes, spellcheck: 'false', tabindex: '0' }),
        EditorView.updateListener.of((update) => { if (update.docChanged) onChange(update); }),
      ],
    }),
  });
}

// The editor in `parent`; `onChange(update)` hears of every change of the text.
export function createEditor(parent, { onChange, onRun }) {
  const view = newEditor(parent, {
    own: [
      lineNumbers(), highlightActiveLineGutter(), highlightActiveLine(),
      fileNameField, fileNameHistory, declaredField, stepMarkField,
    ],
    hint: 'Type a query on line 1, then the relation blocks; or pick an example above.',
    onModEnter: onRun,
    attributes: { id: 'input', 'aria-label': 'Input file' },
    onChange,
  });
  exactInsertion(view);
  addExtras(view, declared, ({ lint, search }) => [
    search.highlightSelectionMatches(), lint.lintGutter(),
    keymap.of([...search.searchKeymap, ...lint.lintKeymap]),
  ]);
  return view;
}

// The reference query's editor in `parent`: line 1 highlighted and completed with the names
// that the input file (`input()`, the input's editor) declares; `onChange(update)` hears of every
// change, Ctrl+Enter calls `onCompare`.
export function createReferenceEditor(parent, { input, onChange, onCompare }) {
  const view = newEditor(parent, {
    own: [],
    hint: 'The reference query, e.g. project(Students, name)',
    onModEnter: onCompare,
    attributes: { id: 'reference', 'aria-labelledby': 'reference-heading' },
    onChange,
  });
  exactInsertion(view);
  addExtras(view, () => declared(input().state), () => []);
  return view;
}

// Replaces the whole text (a string or a Text), as one step that Undo takes back unless
// `undoable` is false; `name`, when given, is the file name of the new text.
export function replaceText(view, text, { undoable = true, name } = {}) {
  view.dispatch({
    changes: { from: 0, to: view.state.doc.length, insert: text },
    effects: name === undefined || !view.state.field(fileNameField, false) ? [] : [setFileName.of(name)],
    selection: { anchor: 0 },
    annotations: [loadedText.of(true), isolateHistory.of('full'), Transaction.addToHistory.of(undoable)],
    scrollIntoView: true,
  });
}

// Puts `text` in place of line 1, as one step of its own that Undo takes back; the note that
// says so stays (as after a load).
export function replaceFirstLine(view, text) {
  const line = view.state.doc.line(1);
  view.dispatch({
    changes: { from: line.from, to: line.to, insert: text },
    annotations: [loadedText.of(true), isolateHistory.of('full'), Transaction.userEvent.of('input.fix')],
  });
}

// The findings of relalg-check as marks: `list` holds {from, to, severity, message}. Marks
// asked for before the marks' package arrived are drawn when it does, in the order asked.
export function showMarks(view, list) {
  extras().then(({ lint }) => view.dispatch(lint.setDiagnostics(view.state, list)));
}

// The text of a step of the query that the Steps view opened: one mark, which follows the
// edits made after it.
const setStepMark = StateEffect.define();
const stepMark = Decoration.mark({ class: 'cm-step' });
const stepMarkField = StateField.define({
  create: () => Decoration.none,
  update(value, tr) {
    let marks = value.map(tr.changes);
    for (const e of tr.effects) {
      if (!e.is(setStepMark)) continue;
      marks = e.value && e.value.to > e.value.from ? Decoration.set([stepMark.range(e.value.from, e.value.to)]) : Decoration.none;
    }
    return marks;
  },
  provide: (field) => EditorView.decorations.from(field),
});

// Marks {from, to} as the opened step's text (null takes the mark away) and scrolls the editor,
// not the page, to show it: the Steps view stays where the student is looking.
export function markStep(view, range) {
  view.dispatch({ effects: setStepMark.of(range) });
  if (!range) return;
  const reveal = (again) => view.requestMeasure({
    read: () => ({ at: view.coordsAtPos(range.from), box: view.scrollDOM.getBoundingClientRect() }),
    write: ({ at, box }) => {
      if (!at) {
        // Not drawn yet: far from where the editor is scrolled to.
        view.scrollDOM.scrollTop = view.lineBlockAt(range.from).top;
        if (again) reveal(false);
      } else if (at.top < box.top || at.bottom > box.bottom) {
        view.scrollDOM.scrollTop += at.top - box.top - box.height / 3;
      }
    },
  });
  reveal(true);
}

// Takes back or makes again the last change, as the Undo and Redo buttons do.
export const undoEdit = (view) => undo(view);
export const redoEdit = (view) => redo(view);

// Selects {from, to} and gives the editor the focus, the text in view.
export function selectInEditor(view, range) {
  view.dispatch({ selection: { anchor: range.from, head: range.to }, scrollIntoView: true });
  view.focus();
}
