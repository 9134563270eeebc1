// The page's pure parts under node's test runner: the cuts of relalg's report into tables and
// of relalg-check's output into findings, the byte columns of findings, and relalg-explain's
// tree as the Steps view lists it.
//
// usage: node --test tests/web/units_test.mjs
import test from 'node:test';
import assert from 'node:assert/strict';
import { parseRecord, parseReport, cellText } from '../../web/src/report.js';
import { parseFindings, columnOffset, markMessage } from '../../web/src/findings.js';
import { flattenSteps, placeOfByte, stepPlace } from '../../web/src/steps.js';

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
  assert.equal(markMessage(list[0]), "warning: no attribute 'salray' in 'Staff' (id, name, salary) (did you mean 'salary'?)\n" +
    'note: neither operand is an attribute, so the condition holds for every record');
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
