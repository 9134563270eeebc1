// relalg-lsp over standard input and output: a session on course files, relalg-check's findings
// as diagnostics at the same places, hover against relalg-explain, and malformed or out-of-order
// messages, which get the protocol's errors and never end the server.
// Run: RELALG_BIN=<build> node --test tests/lsp/protocol_test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Client, utf16Column } from './client.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const bin = process.env.RELALG_BIN ?? path.join(root, 'build');
const program = (name) => path.join(bin, name);
const server = program('relalg-lsp');

function scratch() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'relalg-lsp-'));
}

// relalg-check's findings on a file: line, column (both 1-based), level and text, in its order.
function checkFindings(file) {
  const run = spawnSync(program('relalg-check'), [file], { encoding: 'utf8' });
  const found = [];
  for (const line of run.stdout.split('\n')) {
    const m = /^.*?:(\d+):(\d+): (warning|error|note): (.*)$/.exec(line);
    if (m && line.startsWith(file)) found.push({ line: +m[1], column: +m[2], level: m[3], text: m[4] });
  }
  return found;
}

// The findings' main lines: a finding's own note and fix follow it at the same place.
function mainFindings(found) {
  return found.filter(
    (f, i) => !(f.level === 'note' && i > 0 && found[i - 1].line === f.line && found[i - 1].column === f.column),
  );
}

const twoMistakes = fs.readFileSync(path.join(root, 'tests/check_cases/two_mistakes/input.txt'), 'utf8');

test('a session: diagnostics, quick fix, fix-all, hover, completion, definition, symbols, run', async () => {
  // A folder whose name the URI escapes.
  const dir = path.join(scratch(), 'course 1 (ünï)');
  fs.mkdirSync(dir);
  const file = path.join(dir, 'staff.txt');
  fs.writeFileSync(file, twoMistakes);
  const client = new Client(server);
  const init = await client.initialize();
  assert.equal(init.result.capabilities.hoverProvider, true);
  assert.equal(init.result.capabilities.textDocumentSync.change, 2);
  const uri = client.open(file, twoMistakes);

  const diagnostics = await client.diagnostics(uri, 1);
  assert.deepEqual(
    diagnostics.map((d) => [d.range.start.line, d.range.start.character, d.severity]),
    [[0, 25, 2], [4, 2, 2]],
  );
  assert.match(diagnostics[0].message, /no attribute 'salray'/);
  assert.match(diagnostics[0].relatedInformation[0].message, /^note: neither operand/);
  assert.equal(diagnostics[0].range.end.character, 25 + 'salray'.length);
  assert.match(diagnostics[1].relatedInformation[1].message, /^fix: 2,'Bob',2800/);

  // The space before a field: its quick fix, applied as an edit of the document.
  const actions = (
    await client.request('textDocument/codeAction', {
      textDocument: { uri },
      range: { start: { line: 4, character: 0 }, end: { line: 4, character: 0 } },
      context: { diagnostics: [diagnostics[1]] },
    })
  ).result;
  // Asked for at a move of the cursor, the quick fix comes without the costly fix-all.
  const automatic = (
    await client.request('textDocument/codeAction', {
      textDocument: { uri },
      range: { start: { line: 4, character: 0 }, end: { line: 4, character: 0 } },
      context: { diagnostics: [], triggerKind: 2 },
    })
  ).result;
  assert.deepEqual(automatic.map((a) => a.kind), ['quickfix']);
  const quick = actions.find((a) => a.kind === 'quickfix');
  const fixAll = actions.find((a) => a.kind === 'source.fixAll');
  assert.ok(quick && fixAll, JSON.stringify(actions));
  const edits = quick.edit.changes[uri];
  client.notify('textDocument/didChange', {
    textDocument: { uri, version: 2 },
    contentChanges: edits.map((e) => ({ range: e.range, text: e.newText })),
  });
  const after = await client.diagnostics(uri, 2);
  assert.deepEqual(after.map((d) => d.range.start.line), [0]);
  // Every sure fix is what relalg-check --fix writes.
  const fixedFile = path.join(dir, 'fixed.txt');
  spawnSync(program('relalg-check'), ['--fix', file, fixedFile]);
  assert.equal(fixAll.edit.changes[uri][0].newText, fs.readFileSync(fixedFile, 'utf8'));

  const hover = async (line, character) =>
    (await client.request('textDocument/hover', { textDocument: { uri }, position: { line, character } })).result;
  // On "Staff" in the query: the relation as the lookup gives it.
  const onName = await hover(0, 16);
  assert.match(onName.contents.value, /\*\*relation\*\* `'Staff'`: 2 records/);
  assert.match(onName.contents.value, /Staff\(id int, name char\(12\), salary int\)/);
  assert.match(onName.contents.value, /its block starts at line 3/);
  // On the misspelt attribute: what relalg makes of it.
  assert.match((await hover(0, 27)).contents.value, /names no attribute.*holds for every record/s);
  // On "name" in the projection: the attribute it resolves to.
  assert.match((await hover(0, 42)).contents.value, /attribute \*\*name\*\* char\(12\), field 2/);
  // On the header's relation name: header and block line.
  assert.match((await hover(2, 1)).contents.value, /relation \*\*Staff\*\*, line 3: 2 records from 2 data lines/);
  assert.equal(await hover(3, 0), null);

  const labels = (
    await client.request('textDocument/completion', { textDocument: { uri }, position: { line: 0, character: 0 } })
  ).result.map((i) => i.label);
  for (const word of ['project', 'select', 'minus', 'EQ', 'NOT', 'Staff', 'salary']) assert.ok(labels.includes(word), word);

  const definition = (
    await client.request('textDocument/definition', { textDocument: { uri }, position: { line: 0, character: 17 } })
  ).result;
  assert.deepEqual(definition.range.start, { line: 2, character: 0 });
  const symbols = (await client.request('textDocument/documentSymbol', { textDocument: { uri } })).result;
  assert.deepEqual(symbols.map((s) => [s.name, s.range.start.line, s.range.end.line]), [['Staff', 2, 4]]);

  // Run writes relalg's report for the text in the editor beside the file.
  const run = await client.request('workspace/executeCommand', { command: 'relalg.run', arguments: [uri] });
  assert.equal(run.result.report, path.join(dir, 'staff.report.txt'));
  const edited = path.join(dir, 'edited.txt');
  fs.writeFileSync(edited, twoMistakes.replace("2, 'Bob', 2800", "2,'Bob',2800"));
  const expected = path.join(dir, 'expected.txt');
  const relalg = spawnSync(program('relalg'), [edited, expected], { encoding: 'utf8' });
  assert.equal(fs.readFileSync(run.result.report, 'utf8'), fs.readFileSync(expected, 'utf8'));
  // Less what the shell says about PAUSE, which relalg asks for as it ends.
  assert.equal(run.result.messages, relalg.stderr.replace(/^.*PAUSE.*\n/m, ''));
  assert.deepEqual(fs.readdirSync(dir).filter((f) => f.includes('partial')), []);

  client.notify('textDocument/didClose', { textDocument: { uri } });
  assert.deepEqual(await client.diagnostics(uri), []);
  assert.equal(await client.stop(), 0);
});

test('positions count UTF-16 units by default and bytes where the client takes UTF-8', async () => {
  const text = "project(Shop, city)\n\nShop(id int, city char(20))\n1,'Zoë', 'x'\n";
  for (const [capabilities, column] of [
    [{}, utf16Column("1,'Zoë', 'x'", 8)],
    [{ general: { positionEncodings: ['utf-8', 'utf-16'] } }, 8],
  ]) {
    const client = new Client(server);
    await client.initialize(capabilities);
    const uri = client.open(path.join(scratch(), 'shop.txt'), text);
    const diagnostics = await client.diagnostics(uri);
    assert.deepEqual(diagnostics.map((d) => [d.range.start.line, d.range.start.character]), [[3, column]]);
    assert.equal(await client.stop(), 0);
  }
});

test("every relalg-check finding on the checker's cases arrives as a diagnostic at its place", async () => {
  const client = new Client(server);
  await client.initialize();
  const cases = path.join(root, 'tests/check_cases');
  let compared = 0;
  for (const name of fs.readdirSync(cases).sort()) {
    const file = path.join(cases, name, 'input.txt');
    if (!fs.existsSync(file)) continue;
    const bytes = fs.readFileSync(file);
    let text;
    try {
      text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    } catch {
      continue; // the protocol carries text, not bytes
    }
    const lines = text.split('\n').map((l) => l.replace(/\r$/, ''));
    const expected = mainFindings(checkFindings(file)).map((f) => [
      f.line - 1,
      utf16Column(lines[f.line - 1], f.column - 1),
      { error: 1, warning: 2, note: 3 }[f.level],
      f.text,
    ]);
    const uri = client.open(file, text);
    const diagnostics = await client.diagnostics(uri);
    assert.deepEqual(
      diagnostics.map((d) => [d.range.start.line, d.range.start.character, d.severity, d.message]),
      expected,
      name,
    );
    client.notify('textDocument/didClose', { textDocument: { uri } });
    await client.diagnostics(uri);
    compared += expected.length;
  }
  assert.ok(compared > 10, `only ${compared} findings compared`);
  assert.equal(await client.stop(), 0);
});

test("hover on each step of the university example gives relalg-explain's count", async () => {
  const file = path.join(root, 'examples/university.txt');
  const explained = JSON.parse(
    execFileSync(program('relalg-explain'), [file, '--format', 'json'], { encoding: 'utf8' }),
  );
  const steps = [];
  const walk = (s) => {
    steps.push(s);
    s.operands.forEach(walk);
  };
  walk(explained.root);
  const client = new Client(server);
  await client.initialize();
  const uri = client.open(file, fs.readFileSync(file, 'utf8'));
  for (const s of steps) {
    const hover = (
      await client.request('textDocument/hover', { textDocument: { uri }, position: { line: 0, character: s.start } })
    ).result;
    const m = /`: (\d+) records?/.exec(hover.contents.value);
    assert.ok(m, hover.contents.value);
    assert.equal(Number(m[1]), s.count, `${s.call} at ${s.start}`);
    assert.deepEqual([hover.range.start.character, hover.range.end.character], [s.start, s.end]);
  }
  assert.ok(steps.length >= 8);
  // Inside a text literal: the call's step, not a name.
  const literal = fs.readFileSync(file, 'utf8').indexOf("'Databases'") + 2;
  const onLiteral = (
    await client.request('textDocument/hover', { textDocument: { uri }, position: { line: 0, character: literal } })
  ).result.contents.value;
  assert.match(onLiteral, /^\*\*select\*\*/);
  assert.equal(await client.stop(), 0);
});

test('malformed and out-of-order messages get errors, and the server goes on', async () => {
  const client = new Client(server);
  const error = async (send) => {
    const message = await (send() ?? client.next((m) => 'error' in m));
    return message.error.code;
  };
  // Before initialize.
  assert.equal((await client.request('textDocument/hover', {})).error.code, -32002);
  client.notify('textDocument/didOpen', { textDocument: { uri: 'file:///x.txt', text: 'R' } });
  assert.equal((await client.initialize()).error, undefined);
  assert.equal((await client.request('initialize', { capabilities: {} })).error.code, -32600);

  client.frame('{"jsonrpc": "2.0", "id": 1, "method": ');
  assert.equal(await error(() => undefined), -32700);
  client.frame('[1, 2]');
  assert.equal(await error(() => undefined), -32600);
  // Nesting deep enough to break a recursive parser or destructor.
  client.frame('['.repeat(1000000) + ']'.repeat(1000000));
  assert.equal(await error(() => undefined), -32600);
  client.frame('{"jsonrpc": "2.0", "id": {"a": 1}, "method": "shutdown"}');
  assert.equal(await error(() => undefined), -32600);
  client.raw('X-Nothing: 1\r\n\r\n');
  assert.equal(await error(() => undefined), -32700);
  client.frame('\xff\xfe not UTF-8');
  assert.equal(await error(() => undefined), -32700);

  assert.equal((await client.request('no/such/method', {})).error.code, -32601);
  assert.equal((await client.request('textDocument/hover', { textDocument: { uri: 'file:///none' } })).error.code, -32602);
  // Parameters of the wrong kinds: ignored in a notification, an error in a request.
  client.notify('textDocument/didOpen', { textDocument: { uri: 7, text: ['R'] } });
  client.notify('textDocument/didChange', { textDocument: { uri: 'file:///none' }, contentChanges: 'x' });
  const uri = client.open(path.join(scratch(), 'r.txt'), 'R\n\nR(a int)\n1\n1\n');
  assert.deepEqual(await client.diagnostics(uri), []);
  // The relation as relalg loads it: two equal lines make one record.
  const onHeader = await client.request('textDocument/hover', { textDocument: { uri }, position: { line: 2, character: 0 } });
  assert.match(onHeader.result.contents.value, /: 1 record from 2 data lines/);
  for (const position of [{ line: -1, character: 0 }, { line: 'one', character: 0 }, null]) {
    const answer = await client.request('textDocument/hover', { textDocument: { uri }, position });
    assert.equal(answer.error.code, -32602);
  }
  // Places past the end, and edits whose ranges run past it or backwards.
  assert.equal((await client.request('textDocument/hover', { textDocument: { uri }, position: { line: 99, character: 99 } })).result, null);
  client.notify('textDocument/didChange', {
    textDocument: { uri, version: 2 },
    contentChanges: [
      { range: { start: { line: 50, character: 3 }, end: { line: 1, character: 0 } }, text: 'x' },
      { range: { start: { line: 0, character: 9 }, end: { line: 0, character: 900 } }, text: 'S' },
    ],
  });
  await client.diagnostics(uri, 2);
  assert.equal((await client.request('workspace/executeCommand', { command: 'relalg.run', arguments: [42] })).error.code, -32602);
  assert.equal((await client.request('workspace/executeCommand', { command: 'rm', arguments: [] })).error.code, -32602);

  assert.equal((await client.request('shutdown', null)).result, null);
  assert.equal((await client.request('textDocument/hover', {})).error.code, -32600);
  client.notify('exit', null);
  assert.equal(await client.exited, 0);
});

test('exit without shutdown ends with status 1, and so does a closed stream', async () => {
  const client = new Client(server);
  await client.initialize();
  client.notify('exit', null);
  assert.equal(await client.exited, 1);
  const closed = new Client(server);
  closed.proc.stdin.end();
  assert.equal(await closed.exited, 1);
});
