// relalg-check's findings as the page shows them: one entry per finding (its line, its place in
// the text, and its whole block as relalg-check prints it), and the place in the editor's text
// that a line and a byte column name.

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

// The message a mark shows: the finding's block without the "NAME:LINE:COLUMN: " of its lines
// and without the source line and the caret, which the editor itself shows.
export function markMessage(finding) {
  const lines = finding.text.split('\n');
  if (lines.length >= 3 && /^[ \t]*\^/.test(lines[2])) lines.splice(1, 2);
  return lines.map((l) => l.replace(/^.*?:\d+:\d+: /, '')).join('\n');
}
