// The page's pure parts under node's test runner: the cuts of relalg's report into tables (and
// CSV) and of relalg-check's output into findings in plain words, the byte columns of findings,
// the line changes of relalg-check's sure fixes, relalg-explain's tree as the Steps view lists
// it, relalg-sql's script cut query first, the links that carry an input (and a reference), the
// Compare tab's counterexample and text, the engine's words and messages as the page takes them,
// and the editor's text as bytes.
//
// usage: node --test tests/web/units_test.mjs
// The text-bytes tests need the editor's packages (npm ci in web/); without them they are
// skipped, and say so. The engine's words and messages come from the web build
// (build-web/web/engine_words.js, or the file RELALG_ENGINE_WORDS names), as the bundle's do.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { register } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { deflateRawSync, inflateRawSync } from 'node:zlib';

const engineWords = process.env.RELALG_ENGINE_WORDS ??
  fileURLToPath(new URL('../../build-web/web/engine_words.js', import.meta.url));
if (!fs.existsSync(engineWords)) {
  console.error(`${engineWords} is missing: build the page first (cmake --workflow --preset web)`);
  process.exit(1);
}
register('./engine_words_hook.mjs', import.meta.url, { data: { url: pathToFileURL(engineWords).href } });

// After the hook: these modules take the engine's words.
const { parseRecord, parseReport, cellText, relationCsv, lineStarts } = await import('../../web/src/report.js');
const {
  parseFindings, columnOffset, markMessage, plainFinding, findingOfMessage, callLength, suggestionOf, kindOf,
} = await import('../../web/src/findings.js');
const { lineChanges, changeFor, fixedPlaces } = await import('../../web/src/fixes.js');
const { splitScript, sqlTokens } = await import('../../web/src/sql_script.js');
const { makeFragment, readFragment, crc32 } = await import('../../web/src/link.js');
const { flattenSteps, placeOfByte, stepPlace, pictureLayout, conditionOf } = await import('../../web/src/steps.js');
const { withFirstLine, readComparison } = await import('../../web/src/compare_tab.js');
const { kOperatorWords, kConditionWords, kConditionOperators, messageKind } = await import('../../web/src/language.js');

test('a record line cuts into its printed values', () => {
  const rows = [
    ["1,'Ann',4200", ['1', "'Ann'", '4200']],
    ["'a,b','c'", ["'a,b'", "'c'"]],      // a text may hold a comma
    ["''Cleo',2", ["''Cleo'", '2']],      // and a quote mark
    ["'',-3", ["''", '-3']],
    ['', ['']],
  ];
  for (const [line, values] of rows) assert.deepEqual(parseRecord(line), values, line);
  assert.equal(cellText("''Cleo'"), "'Cleo");
  assert.equal(cellText('42'), '42');
});

test('a report cuts into its relations, the result last', () => {
  const report = 'project(R, zz)\n\nR(a int, b char(8))\n1,\'x\'\n2,\'y\'\n\nS(c int)\n\nprojection of R()\n\n\n';
  const { query, blocks } = parseReport(new TextEncoder().encode(report), 1);
  assert.equal(query, 'project(R, zz)');
  assert.deepEqual(blocks.map((b) => [b.name, b.count, b.rows.length]),
    [['R', 2, 1], ['S', 0, 0], ['projection of R', 1, 1]]);
  assert.deepEqual(blocks[0].attributes, [{ name: 'a', type: 'int' }, { name: 'b', type: 'char(8)' }]);
  // Where each block's header stands among the report's lines, for a view of its lines.
  assert.deepEqual(blocks.map((b) => b.line), [2, 6, 8]);
  assert.deepEqual(blocks[2].attributes, []);
});

test("relalg-check's output cuts into one entry per finding", () => {
  const output = [
    "in.txt:1:26: warning: no attribute 'salray' in 'Staff' (id, name, salary) (did you mean 'salary'?)",
    'project(select(Staff, GT(salray, 3000)), name)',
    '                         ^',
    'in.txt:1:26: note: neither operand is an attribute, so the condition holds for every record',
    'in.txt:5:3: warning: a space before this field',
    "2, 'Bob', 2800",
    '  ^',
    'in.txt:9:1: note: 40 more findings like this one are not shown',
    'in.txt: error: cannot read the file',
  ].join('\n');
  const list = parseFindings(output);
  assert.deepEqual(list.map((f) => [f.line, f.column, f.level]),
    [[1, 26, 'warning'], [5, 3, 'warning'], [9, 1, 'note'], [0, 0, 'error']]);
  assert.equal(list[0].text.split('\n').length, 4);
  assert.equal(markMessage(list[0]), "No attribute 'salray' in 'Staff' (id, name, salary) (did you mean 'salary'?)\n" +
    'Neither operand is an attribute, so the condition holds for every record');
});

test('a finding reads in plain words: no file name, place, caret or level; its notes and fix apart', () => {
  const output = [
    "input.txt:5:3: warning: a space before this field",
    "2, 'Bob', 2800",
    '  ^',
    "input.txt:5:3: note: relalg drops a text field's first and last characters",
    "input.txt:5:3: fix: 2,'Bob',2800",
    "input.txt:1:1: error: 'union' has 1 operand",
    'union(R)',
    '^',
    'input.txt: error: cannot read the file',
  ].join('\n');
  assert.deepEqual(parseFindings(output).map(plainFinding), [
    { message: 'A space before this field', notes: ["relalg drops a text field's first and last characters"], fix: "2,'Bob',2800" },
    { message: "'union' has 1 operand", notes: [], fix: null },
    { message: 'Cannot read the file', notes: [], fix: null },
  ]);
});

test("the report's lines start where the view needs them, a last line without a line feed too", () => {
  const rows = [['', [0]], ['a', [0, 1]], ['a\n', [0, 2]], ['a\nbc', [0, 2, 4]], ['\n\n', [0, 1, 2]], ['é\nx\n', [0, 3, 5]]];
  for (const [text, starts] of rows) assert.deepEqual([...lineStarts(new TextEncoder().encode(text))], starts, JSON.stringify(text));
});

test("each of relalg's messages leads to the finding that names it, and to the whole call there", () => {
  const output = [
    "in.txt:1:1: error: 'join' is not an operator",
    'join(Staff, Staff)',
    '^',
    'in.txt:1:1: note: relalg writes "debug please" and uses the empty relation; the operators are rename, project, select, product, union and minus',
    "in.txt:1:15: warning: 'id' is an integer and 'name' a text",
    'select(Staff, EQ(id, name))',
    '              ^',
    'in.txt:1:15: note: relalg writes "type mismatch in selection at param 0, 1" for every record and keeps them all',
    "in.txt:1:9: error: no relation named 'Staf' (did you mean 'Staff'?)",
    'in.txt:1:9: note: relalg writes "relation named >>Staf<< not found" and uses the empty relation',
  ].join('\n');
  const list = parseFindings(output);
  const rows = [
    ['debug please', "'join' is not an operator"],
    ['type mismatch in selection at param 0, 1', "'id' is an integer and 'name' a text"],
    ['relation named >>Staf<< not found', "No relation named 'Staf' (did you mean 'Staff'?)"],
    ['type mismatch in selection at param 1, 0', null],  // another place's message names no finding here
    ['wrong expr in selection', null],
  ];
  for (const [message, said] of rows) {
    const f = findingOfMessage(list, message);
    assert.equal(f && plainFinding(f).message, said, message);
  }
  const calls = [
    ['join(Staff, Staff)', 0, 'join(Staff, Staff)'],
    ['select(Staff, EQ(id, name))', 14, 'EQ(id, name)'],
    ['project(Staf, name)', 8, 'Staf'],
    ["select(R, EQ(a, ')'))", 10, "EQ(a, ')"],  // quotes protect no parenthesis, for relalg either
    ['union(R, minus(S', 9, 'minus(S'],          // a call never closed runs to the line's end
  ];
  for (const [line, from, span] of calls) assert.equal(line.slice(from, from + callLength(line, from)), span, line);
});

test('a mistake repeated on many lines is one kind, and a suggested name is offered', () => {
  const list = parseFindings([
    'in.txt:4:3: warning: a space before this field',
    "in.txt:4:3: note: relalg drops a text field's first and last characters, whatever they are: it stores the text «'N0»",
    'in.txt:5:3: warning: a space before this field',
    'in.txt:7:3: note: 27 more like "a space before this field" in the records of \'Staff\', from here on, not shown',
    "in.txt:1:9: error: no relation named 'Staf' (did you mean 'Staff'?)",
    "in.txt:1:20: error: no relation named 'Dpt' (did you mean 'Dept'?)",
    "in.txt:1:30: warning: no attribute 'x' in 'Staff' (id, name)",
  ].join('\n'));
  assert.deepEqual(list.map(kindOf), ['A space before this field', 'A space before this field', 'A space before this field',
    "No relation named '…' (did you mean '…'?)", "No relation named '…' (did you mean '…'?)", "No attribute '…' in '…' (id, name)"]);
  assert.deepEqual(list.map(suggestionOf), [null, null, null, 'Staff', 'Dept', null]);
});

test("a selection's condition is its text after its first operand's, as relalg-explain places them", () => {
  const line = new TextEncoder().encode("project(select(Staff, AND(GT(id, 1), EQ(name, 'Ö'))), name)");
  const steps = [
    { call: 'project', start: 0, end: line.length, parent: -1 },
    { call: 'select', start: 8, end: 53, parent: 0 },
    { call: 'relation', start: 15, end: 20, parent: 1 },
  ];
  assert.deepEqual(steps.map((_, i) => conditionOf(steps, i, line)), ['', "AND(GT(id, 1), EQ(name, 'Ö'))", '']);
});

test("a finding's byte column is a place in the line's characters", () => {
  const rows = [['abc', 3, 2], ['äbc', 3, 1], ['äbc', 4, 2], ['€x', 4, 1], ['😀x', 5, 2], ['ab', 9, 2]];
  for (const [line, column, offset] of rows) assert.equal(columnOffset(line, column), offset, `${line}:${column}`);
});

// A step of relalg-explain's JSON with what the list keeps of it.
const node = (call, text, operands = []) => ({
  call, text, start: 0, end: text.length, header: 'R(a int)', count: 1, records: ['1'], messages: 0,
  first_messages: [], own_messages: 0, first_own_messages: [], used_twice: false, dropped_all: false,
  held_for_all: false, merged: 0, marks: [], operands,
});

test("relalg-explain's tree lists as its text form draws it, each step with its place in the tree", () => {
  const root = node('union', 'u', [
    node('product', 'p', [node('relation', 'A'), node('relation', 'B')]),
    node('select', 's', [node('relation', 'C')]),
  ]);
  const { steps, total } = flattenSteps(root);
  assert.equal(total, 6);
  assert.deepEqual(steps.map((s) => [s.text, s.depth, s.parent, s.position, s.siblings, s.after]), [
    ['u', 1, -1, 1, 1, 6],
    ['p', 2, 0, 1, 2, 4],
    ['A', 3, 1, 1, 2, 3],
    ['B', 3, 1, 2, 2, 4],
    ['s', 2, 0, 2, 2, 6],
    ['C', 3, 4, 1, 1, 6],
  ]);
  // The picture: a leaf per column, a caller over the middle of its operands, a row per depth.
  assert.deepEqual(pictureLayout(steps).map((p) => [p.x, p.y]), [[1.25, 0], [0.5, 1], [0, 2], [1, 2], [2, 1], [2, 2]]);
  // Past the cap the steps are counted, not kept, and the kept ones end at the cap.
  const capped = flattenSteps(root, 3);
  assert.equal(capped.total, 6);
  assert.deepEqual(capped.steps.map((s) => [s.text, s.after]), [['u', 3], ['p', 3], ['A', 3]]);
});

test('a query nested thousands of calls deep lists without recursion', () => {
  let root = node('relation', 'R');
  for (let i = 0; i < 20000; i++) root = node('project', `p${i}`, [root]);
  const { steps } = flattenSteps(root);
  assert.equal(steps.length, 20001);
  assert.deepEqual([steps[20000].depth, steps[20000].parent, steps[0].after], [20001, 19999, 20001]);
});

test("a step's byte offsets in line 1 become the editor's places", () => {
  const line = new TextEncoder().encode("union(select(R, EQ(b, '😀é€')), R)");
  const rows = [[0, 0], [13, 13], [23, 23], [27, 25], [29, 26], [32, 27], [36, 31], [37, 32]];
  for (const [bytes, place] of rows) assert.equal(placeOfByte(line, bytes), place, `byte ${bytes}`);
  assert.deepEqual([stepPlace({ start: 8, end: 148 }), stepPlace({ start: 3, end: 4 }), stepPlace({ start: null, end: null })],
    ['1:9-148', '1:4', 'nowhere']);
});

test("relalg-check's fixed file lines up with the input as one change per place", () => {
  const rows = [
    // [input lines, fixed lines, changes as [from, to, into]]
    [['q', '', 'R(a int)', "1, 'x'", "2,'y'"], ['q', '', 'R(a int)', "1,'x'", "2,'y'"], [[3, 4, ["1,'x'"]]]],
    // a mistake fixed on every line of a block is a change per line
    [['q', '', 'R', ' 1', ' 2', ' 3', '', 'S'], ['q', '', 'R', '1', '2', '3', '', 'S'], [[3, 4, ['1']], [4, 5, ['2']], [5, 6, ['3']]]],
    // a line deleted, an empty line added before a header, a line end added at the end
    [['q', '', '# c', 'R(a int)', '1', 'S(b int)', '2'], ['q', '', 'R(a int)', '1', '', 'S(b int)', '2', ''],
      [[2, 3, []], [5, 5, ['']], [7, 7, ['']]]],
    // empty lines alike on both sides do not lead the walk astray
    [['q', '', '', 'x', '', '', 'y'], ['q', '', '', 'X', '', '', 'y'], [[3, 4, ['X']]]],
    // many empty lines taken away at once
    [['q', ...Array(60).fill(''), 'R(a int)', '1'], ['q', '', 'R(a int)', '1'], [[2, 61, []]]],
  ];
  for (const [a, b, want] of rows) {
    const got = lineChanges(a, b);
    assert.deepEqual(got.map((c) => [c.from, c.to, c.into]), want, JSON.stringify(a));
    // Making every change gives the fixed file.
    const made = [];
    let at = 0;
    for (const c of got) {
      made.push(...a.slice(at, c.from), ...c.into);
      at = c.to;
    }
    made.push(...a.slice(at));
    assert.deepEqual(made, b);
  }
});

test("a finding's fix is the change at its line, or lines added just before or after it", () => {
  const changes = [{ from: 2, to: 3, into: [] }, { from: 5, to: 5, into: [''] }, { from: 7, to: 7, into: [''] }];
  assert.deepEqual([3, 6, 7, 1, 2].map((line) => changeFor(changes, line)),
    [changes[0], changes[1], changes[2], null, null]);
  assert.deepEqual([...fixedPlaces("in.txt:5:3: fixed: a space\nin.txt:1:15: fixed: 'OR' has 3\nfixed.txt: note: 2 fixes made\n")],
    ['5:3', '1:15']);
});

test('a relation as CSV: names, then values as the table shows them, quoted where needed', () => {
  const block = { attributes: [{ name: 'id', type: 'int' }, { name: 'name', type: 'char(12)' }],
    rows: [['1', "'Ann'"], ['-2', "'O\"Neil, B'"], ['3', "'it''s'"]] };
  assert.equal(relationCsv(block), 'id,name\r\n1,Ann\r\n-2,"O""Neil, B"\r\n3,it\'\'s\r\n');
});

test("relalg-sql's script cuts into its tables and its query", () => {
  const script = '-- head\nCREATE TABLE "R" ("a" INTEGER);\n\n-- the query: R\nWITH\n  s1 AS (SELECT 1)\nSELECT * FROM s1;\n';
  assert.deepEqual(splitScript(script), {
    tables: '-- head\nCREATE TABLE "R" ("a" INTEGER);\n\n',
    query: '-- the query: R\nWITH\n  s1 AS (SELECT 1)\nSELECT * FROM s1;\n',
  });
  assert.deepEqual(splitScript('SELECT 1;\n'), { tables: '', query: 'SELECT 1;\n' });
});

test('a link carries its input exactly, and a link cut short or altered says so', async () => {
  const inputs = ['', 'project(R, a)\n\nR(a int)\n1\n', "q\r\n\tx\u00a0'😀'\n", 'x'.repeat(70000)]
    .map((t) => new TextEncoder().encode(t));
  inputs.push(Uint8Array.from([0xef, 0xbb, 0xbf, 0xff, 0x00, 0x0a]));  // a BOM, a byte no UTF-8 holds, NUL
  for (const bytes of inputs) {
    const fragment = await makeFragment(bytes);
    assert.match(fragment, /^in=\d+\.[0-9a-f]{8}\.[A-Za-z0-9_-]*$/);
    assert.deepEqual((await readFragment(fragment)).bytes, bytes);
    // DATA is plain raw deflate both ways: any other deflater's output opens, and zlib reads the page's.
    const data = fragment.split('.')[2];
    assert.deepEqual(new Uint8Array(inflateRawSync(Buffer.from(data, 'base64url'))), bytes);
    const other = `in=${bytes.length}.${crc32(bytes).toString(16).padStart(8, '0')}.` +
      deflateRawSync(bytes, { level: 1 }).toString('base64url');
    assert.deepEqual((await readFragment(other)).bytes, bytes);
  }
  const good = await makeFragment(inputs[1]);
  const [length, crc, data] = good.slice(3).split('.');
  const broken = [good.slice(0, -4), `in=${Number(length) + 1}.${crc}.${data}`,
    `in=${length}.${(crc32(inputs[1]) ^ 1).toString(16).padStart(8, '0')}.${data}`, 'in=12.zz.abc', 'in=5.00000000.%%%'];
  for (const fragment of broken) assert.deepEqual(await readFragment(fragment), { broken: true }, fragment);
  assert.equal(await readFragment('section-2'), null);
  // A link whose data unpacks to more than it says stops there: a megabyte of zeros claimed as 5 bytes.
  const zeros = new Uint8Array(1 << 20);
  const bomb = `in=5.${crc32(zeros.subarray(0, 5)).toString(16).padStart(8, '0')}.${deflateRawSync(zeros).toString('base64url')}`;
  assert.deepEqual(await readFragment(bomb), { broken: true });
  // A reference file rides along; a reference cut short spoils the link too.
  const withReference = await makeFragment(inputs[1], inputs[2]);
  const both = await readFragment(withReference);
  assert.deepEqual([both.bytes, both.reference], [inputs[1], inputs[2]]);
  assert.equal((await readFragment(good)).reference, null);
  assert.deepEqual(await readFragment(withReference.slice(0, -3)), { broken: true });
  // A link made before compression still loads.
  assert.deepEqual((await readFragment('input=cQo')).bytes, Uint8Array.from([0x71, 0x0a]));
  // A link that Chromium made with its 'deflate-raw' stream opens where that stream is missing
  // (Debian 12's Node 18; Chromium before 103).
  const made = await readFragment('in=59.1aba393a.KyjKz0pNLtEILklMS9NRyEvMTdXk4gLzNDJTFDLzSiCCCskZiUUahgaamlyGOuqOeXnqXAA' +
    '&ref=19.4452b266.KyjKz0pNLtEILklMS9NRyEzR5AIA');
  assert.deepEqual([made.bytes, made.reference].map((b) => new TextDecoder().decode(b)),
    ["project(Staff, name)\n\nStaff(id int, name char(10))\n1,'Ann'\n", 'project(Staff, id)\n']);
  assert.equal(crc32(new TextEncoder().encode('123456789')), 0xcbf43926);
});

test("the page takes relalg's words and tells its messages by kind, as the engine writes them", () => {
  assert.ok(kOperatorWords.includes('project') && kOperatorWords.includes('minus'), String(kOperatorWords));
  assert.ok(kConditionWords.includes('EQ') && kConditionWords.includes('NOT'), String(kConditionWords));
  assert.deepEqual(kConditionOperators, ['select']);
  const rows = [
    ['debug please', 'debugPlease'],
    ['wrong expr in selection', 'wrongExpr'],
    ['relation named >>Staf<< not found', 'relationNotFound'],
    ['relation named >><< not found', 'relationNotFound'],  // the name may be empty
    ['relation named >>a<< not found<< not found', 'relationNotFound'],
    ['type mismatch in selection at param 0, 1', 'typeMismatch'],
    // Lines of relalg's that are none of its messages, and near misses.
    ['repeated 3 more times: debug please', null],
    ['debug please ', null],
    ['relation named >>Staf', null],
    ['type mismatch in selection at param 0', null],
    ['', null],
  ];
  for (const [line, kind] of rows) assert.equal(messageKind(line), kind, line);
});

// The editor's text as UTF-8 bytes, kept per leaf of its tree; needs the editor's packages.
const textBytesModule = await import('../../web/src/text_bytes.js').catch(() => null);
const needsEditor = textBytesModule ? {} : { skip: 'the editor packages are not installed: npm ci in web/' };

test("the editor's text becomes its file's bytes, after edits too", needsEditor, async () => {
  const { textBytes, primeTextBytes, decodeText } = textBytesModule;
  const decode = (b) => new TextDecoder('utf-8', { ignoreBOM: true }).decode(b);
  let big = 'project(R, b)\r\n\r\nR(a int, b char(8))\r\n';
  for (let i = 0; i < 5000; i++) big += `${i},'é${i}😀'\n`;
  for (const source of ['', '\n', 'a', 'a\nb\n', '\ufeffq\n\n', big]) {
    const bytes = new TextEncoder().encode(source);
    const text = await decodeText(bytes, () => {});
    assert.equal(text.toString(), source);
    assert.deepEqual(textBytes(text), bytes, JSON.stringify(source.slice(0, 30)));
    // Bytes taken from the file for unchanged leaves, encoded anew for the edited ones.
    primeTextBytes(text, bytes);
    const insert = await decodeText(new TextEncoder().encode('Ä\n'), () => {});
    const edited = text.replace(Math.min(3, text.length), Math.min(5, text.length), insert);
    const want = source.slice(0, Math.min(3, source.length)) + 'Ä\n' + source.slice(Math.min(5, source.length));
    assert.equal(decode(textBytes(edited)), want);
    assert.deepEqual(textBytes(text), bytes);
  }
});

test('the SQL highlights by kind of word and joins back into the script', () => {
  const script = `-- the query: R\nSELECT "a", 'it''s' FROM s1 WHERE "b" > 30;\n`;
  const tokens = sqlTokens(script);
  assert.equal(tokens.map(([t]) => t).join(''), script);
  assert.deepEqual(tokens.filter(([, k]) => k).map(([t, k]) => `${k}:${t}`), [
    '-- the query: R'.replace(/^/, 'comment:'), 'keyword:SELECT', 'name:"a"', "string:'it''s'", 'keyword:FROM',
    'keyword:WHERE', 'name:"b"', 'number:30',
  ]);
});

test("the counterexample gets the reference's line 1, and relalg-compare's text is cut where the tab draws it", () => {
  const bytes = (t) => new TextEncoder().encode(t);
  const text = (b) => new TextDecoder().decode(b);
  for (const [file, reference, want] of [
    ['mine(R)\n\nR(a int)\n1\n', 'theirs(R)\r\nmore\n', 'theirs(R)\r\n\nR(a int)\n1\n'],
    ['mine(R)', 'theirs(R)', 'theirs(R)'],
    ['mine(R)\n', 'theirs(R)', 'theirs(R)\n'],
  ]) assert.equal(text(withFirstLine(bytes(file), bytes(reference))), want);
  assert.deepEqual(readComparison("different results\nonly a.txt gives 1 record:\n  'Bob'\nsmallest counterexample (3 records):\n  q\n"),
    { first: 'different results', differing: "only a.txt gives 1 record:\n  'Bob'", counterexampleLine: 'smallest counterexample (3 records):', hints: [] });
  assert.equal(readComparison('same result on the data, different on a generated database\nsmallest counterexample found (2 records, a generated database):\n').counterexampleLine,
    'smallest counterexample found (2 records, a generated database):');
  const rows = [
    ["different results\nonly counterexample.txt gives 1 record:\n  'Bob'\nthe smallest counterexample (3 records):\n  q\n",
      "only counterexample.txt gives 1 record:\n  'Bob'", 'the smallest counterexample (3 records):'],
    ['x\nonly a.txt gives 1 record:\n  1\na small counterexample (2 records), a generated database, not taken from the data:\n  q\n',
      'only a.txt gives 1 record:\n  1', 'a small counterexample (2 records), a generated database, not taken from the data:'],
  ];
  for (const [text, differing, line] of rows) {
    const got = readComparison(text);
    assert.deepEqual([got.differing, got.counterexampleLine], [differing, line], text);
  }
  // The hint's lines, last, are no part of what differs, with or without a counterexample.
  const hinted = readComparison("different results\nonly a.txt gives 1 record:\n  'hint: x'\n" +
    'hint: look at the condition of the selection at 1:15\nhint: a comparison there should also hold for equal values\n' +
    'hint: write GTE(grade, 50) for GT(grade, 50)\n');
  assert.deepEqual([hinted.differing, hinted.hints], ["only a.txt gives 1 record:\n  'hint: x'",
    ['look at the condition of the selection at 1:15', 'a comparison there should also hold for equal values',
      'write GTE(grade, 50) for GT(grade, 50)']]);
  assert.deepEqual(readComparison('different results\nthe smallest counterexample (1 record):\n  q\nhint: no small change found\n').hints,
    ['no small change found']);
});
