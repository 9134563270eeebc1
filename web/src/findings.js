// relalg-check's findings as the page shows them: one entry per finding (its line, its place in
// the text, and its whole block as relalg-check prints it), and the place in the editor's text
// that a line and a byte column name.
import { kOperatorWords } from './language.js';

// "NAME:LINE:COLUMN: LEVEL: TEXT" starts a finding; the lines after it (the source line, the
// caret, further notes) belong to it. A note at the same place right after a finding is that
// finding's note; any other note is a finding of its own. "NAME: error: TEXT" is about the
// whole file.
export function parseFindings(output) {
  const out = [];
  const placed = /^.*?:(\d+):(\d+): (warning|error|note): /;
  const whole = /^[^:\n]*: (warning|error|note): /;
  for (const line of output.split('\n')) {
    if (line === '') continue;
    const m = placed.exec(line);
    const last = out[out.length - 1];
    if (m && (m[3] !== 'note' || !last || last.where !== `${m[1]}:${m[2]}` || last.hasNote)) {
      out.push({ line: +m[1], column: +m[2], level: m[3], where: `${m[1]}:${m[2]}`, text: line,
        hasNote: m[3] === 'note' });
    } else if (!m && whole.test(line)) {
      out.push({ line: 0, column: 0, level: whole.exec(line)[1], where: '', text: line, hasNote: false });
    } else if (last) {
      last.text += `\n${line}`;
      if (m) last.hasNote = true;
    }
  }
  return out;
}

// The offset in `lineText` of byte column `column` (1-based) of that line's UTF-8 form.
export function columnOffset(lineText, column) {
  let bytes = 0;
  let i = 0;
  while (i < lineText.length && bytes < column - 1) {
    const code = lineText.codePointAt(i);
    bytes += code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    i += code >= 0x10000 ? 2 : 1;
  }
  return i;
}

// The span a mark covers from offset `from` of `lineText`: the word that starts there, or one
// character.
export function markLength(lineText, from) {
  const word = /^[\p{L}\p{N}_]+/u.exec(lineText.slice(from, from + 200));
  if (word) return word[0].length;
  return from < lineText.length ? 1 : 0;
}

// A finding in plain words, as the page shows it: {message, notes, fix}: its first line's text
// without the file name, place and level, what relalg does instead (its notes), and what to
// write instead (or null). The source line and its caret are left to the editor, which marks
// the place itself.
export function plainFinding(finding) {
  const [first, ...rest] = finding.text.split('\n');
  const message = first.replace(/^.*?(:\d+:\d+)?: (warning|error|note): /, '');
  const notes = [];
  let fix = null;
  for (const line of rest) {
    const m = /^.*?:\d+:\d+: (note|fix): (.*)$/.exec(line);
    if (!m) continue;
    if (m[1] === 'fix') fix = m[2];
    else notes.push(m[2]);
  }
  return { message: sentence(message), notes: notes.map(sentence), fix };
}

// Words whose case matters: relalg's name and its operators'.
const kCasedWords = new RegExp(`^(${['relalg', ...kOperatorWords].join('|')})\\b`);

// A text as a sentence: a capital first letter, unless it starts with a quoted name or a word
// of the language, whose case matters.
function sentence(text) {
  return /^[a-z]/.test(text) && !kCasedWords.test(text) ? text[0].toUpperCase() + text.slice(1) : text;
}

// The message a mark shows: the finding in plain words, its notes and fix on lines of their own.
export function markMessage(finding) {
  const { message, notes, fix } = plainFinding(finding);
  return [message, ...notes, ...(fix === null ? [] : [`Fix: ${fix}`])].join('\n');
}

// The finding that says where one of relalg's own messages comes from: relalg-check's note on a
// place names the message relalg writes there ('relalg writes "debug please" ...'). Null when no
// finding names it.
export function findingOfMessage(list, message) {
  const said = `relalg writes "${message}"`;
  return list.find((f) => f.line > 0 && f.text.includes(said)) ?? null;
}

// The span a message's place covers from offset `from` of `lineText`: a call (a word and its
// parenthesized operands, as relalg cuts them, quotes protecting nothing) or the word there.
export function callLength(lineText, from) {
  const word = markLength(lineText, from);
  if (lineText[from + word] !== '(') return word;
  let depth = 0;
  for (let i = from + word; i < lineText.length; i++) {
    if (lineText[i] === '(') depth++;
    else if (lineText[i] === ')' && --depth === 0) return i + 1 - from;
  }
  return lineText.length - from;
}

// The name a finding suggests ("did you mean 'Staff'?"), or null.
export function suggestionOf(finding) {
  const m = /\(did you mean '([^']+)'\?\)/.exec(finding.text.split('\n')[0]);
  return m ? m[1] : null;
}

// What findings of one kind share: the first line's words with their quoted names left out, so
// that a mistake repeated on many lines is one kind; a note that counts more of a kind ('27 more
// like "a space before this field" in ...') is of that kind.
export function kindOf(finding) {
  const like = /more like "(.*?)" in /.exec(finding.text.split('\n')[0]);
  const message = plainFinding(like ? { text: `-:1:1: warning: ${like[1]}` } : finding).message;
  return message.replace(/'[^']*'/g, "'…'");
}
