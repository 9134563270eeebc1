// The page's pure parts under node's test runner: the cuts of relalg's report into tables and
// of relalg-check's output into findings, and the byte columns of findings.
//
// usage: node --test tests/web/units_test.mjs
import test from 'node:test';
import assert from 'node:assert/strict';
import { parseRecord, parseReport, cellText } from '../../web/src/report.js';
import { parseFindings, columnOffset, markMessage } from '../../web/src/findings.js';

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
