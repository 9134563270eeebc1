// relalg-lsp over standard input and output: a session on course files, relalg-check's findings
// as diagnostics at the same places, hover against relalg-explain, and malformed or out-of-order
// messages, which get the protocol's errors and never end the server.
// Run: RELALG_BIN=<build> node --test tests/lsp/protocol_test.mjs
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { Client, clientPosition, utf16Column } from './client.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const bin = process.env.RELALG_BIN ?? path.join(root, 'build');
const program = (name) => path.join(bin, name);
const server = program('relalg-lsp');

after(() => Client.killAll());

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
  // On the misspelt attribute: what relalg makes of it, and what the comparison holds for.
  assert.match((await hover(0, 27)).contents.value, /`salray` names no attribute.*holds for 2 of 2 records/s);
  // On "name" in the projection: the attribute it resolves to.
  assert.match((await hover(0, 42)).contents.value, /attribute \*\*name\*\* \(char\), field 2 of `Staff/);
  // On the header's relation name: header and block line.
  assert.match((await hover(2, 1)).contents.value, /relation \*\*Staff\*\*, line 3: 2 records from 2 data lines/);
  assert.equal(await hover(3, 0), null);

  // Completion by place on "project(select(Staff, GT(salray, 3000)), name)".
  const labels = async (line, character) =>
    (await client.request('textDocument/completion', { textDocument: { uri }, position: { line, character } })).result
      .map((i) => i.label)
      .sort();
  const operators = ['minus', 'product', 'project', 'rename', 'select', 'union'];
  const conditions = ['AND', 'EQ', 'GT', 'GTE', 'LT', 'LTE', 'NEQ', 'NOT', 'OR'];
  for (const [character, expected] of [
    [0, [...operators, 'Staff'].sort()], // where the query goes
    [17, [...operators, 'Staff'].sort()], // a relation operand
    [22, conditions], // where the condition goes
    [27, ['id', 'name', 'salary']], // a comparison's operand
    [42, ['id', 'name', 'salary']], // the projection's list
  ])
    assert.deepEqual(await labels(0, character), expected, `character ${character}`);
  assert.deepEqual(await labels(3, 2), [], 'a data line');
  const signature = async (character) =>
    (await client.request('textDocument/signatureHelp', { textDocument: { uri }, position: { line: 0, character } })).result;
  assert.equal((await signature(27)).signatures[0].label, 'GT(value, value)');
  assert.equal((await signature(33)).activeParameter, 1);
  assert.equal((await signature(42)).signatures[0].label, 'project(relation, attribute, ...)');
  const hints = (
    await client.request('textDocument/inlayHint', {
      textDocument: { uri },
      range: { start: { line: 0, character: 0 }, end: { line: 0, character: 99 } },
    })
  ).result;
  assert.deepEqual(hints.map((h) => [h.position.character, h.label]), [[46, '2 records'], [39, '2 records']]);
  const folds = (await client.request('textDocument/foldingRange', { textDocument: { uri } })).result;
  assert.deepEqual(folds.map((f) => [f.startLine, f.endLine]), [[2, 4]]);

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
  // A client that shows no documents hears where the report is.
  const shown = await client.next((m) => m.method === 'window/showMessage');
  assert.match(shown.params.message, /staff\.report\.txt/);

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
    // relalg-check counts lines as relalg reads them; the client, as the protocol does.
    const expected = mainFindings(checkFindings(file)).map((f) => [
      ...clientPosition(text, f.line, f.column),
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
  const select = steps.find((s) => s.call.startsWith('select'));
  assert.match(onLiteral, /`'Databases'` is a literal, compared with \*\*title\*\* \(char\) as the text «Databases»/);
  assert.match(onLiteral, new RegExp(`holds for \\d+ of ${select.operands[0].count} records`));
  // On the condition's word: the whole condition holds for the records the selection keeps.
  const condition = fs.readFileSync(file, 'utf8').indexOf('AND(EQ(esid');
  const onCondition = (
    await client.request('textDocument/hover', { textDocument: { uri }, position: { line: 0, character: condition } })
  ).result.contents.value;
  assert.match(onCondition, new RegExp(`holds for ${select.count} of ${select.operands[0].count} records`));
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
  // Run on a file the editor does not have open says why it cannot read it, and never waits on
  // what a name leads to.
  const elsewhere = scratch();
  spawnSync('mkfifo', [path.join(elsewhere, 'fifo.txt')]);
  for (const [name, why] of [
    ['none.txt', 'no such file'],
    ['', 'it is a folder'],
    ['fifo.txt', 'it is not a regular file'],
  ]) {
    const file = path.join(elsewhere, name);
    const run = await client.request('workspace/executeCommand', {
      command: 'relalg.run',
      arguments: [pathToFileURL(file).href],
    });
    assert.equal(run.error.code, -32803);
    assert.equal(run.error.message, `cannot read ${file}: ${why}`);
  }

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

// A relation of `n` records and a query line: the input of the evaluations below.
function inputOf(query, n) {
  const lines = [query, '', 'R(a int, b char(20), c int)'];
  for (let i = 0; i < n; ++i) lines.push(`${i},'name${i}',${i * 7}`);
  return lines.join('\n') + '\n';
}

test('an evaluation past its limits is too large to show, and the server goes on', async () => {
  const client = new Client(server);
  await client.initialize();
  // 8 million records: some 3 GB and 10 s in relalg-explain.
  const uri = client.open(path.join(scratch(), 'big.txt'), inputOf('product(product(R,R),R)', 200));
  const hover = await client.request('textDocument/hover', { textDocument: { uri }, position: { line: 0, character: 2 } });
  assert.match(hover.result.contents.value, /^too large to show: working it out takes more than/);
  const hints = await client.request('textDocument/inlayHint', {
    textDocument: { uri },
    range: { start: { line: 0, character: 0 }, end: { line: 0, character: 30 } },
  });
  assert.deepEqual(hints.result, []);
  // The block's own hover needs no evaluation.
  const onHeader = await client.request('textDocument/hover', { textDocument: { uri }, position: { line: 2, character: 0 } });
  assert.match(onHeader.result.contents.value, /relation \*\*R\*\*, line 3: 200 records/);
  assert.equal(await client.stop(), 0);
});

test('a long hover waits for nothing else, and $/cancelRequest ends it with -32800', async () => {
  const client = new Client(server);
  await client.initialize();
  // 900 selections, one inside the other, over 150,000 records: seconds of work in little memory.
  const query = 'select('.repeat(900) + 'R' + ',GT(a,-1))'.repeat(900);
  const uri = client.open(path.join(scratch(), 'slow.txt'), inputOf(query, 150000));
  const started = Date.now();
  const hover = client.request('textDocument/hover', { textDocument: { uri }, position: { line: 0, character: 0 } });
  const completion = await client.request('textDocument/completion', {
    textDocument: { uri },
    position: { line: 0, character: 0 },
  });
  assert.ok(completion.result.some((i) => i.label === 'select'));
  const symbols = await client.request('textDocument/documentSymbol', { textDocument: { uri } });
  assert.equal(symbols.result[0].name, 'R');
  const waited = Date.now() - started;
  // The hover's id is the one before the completion's.
  client.notify('$/cancelRequest', { id: completion.id - 1 });
  const cancelled = await hover;
  assert.equal(cancelled.error?.code, -32800, JSON.stringify(cancelled));
  assert.ok(Date.now() - started < 8000, `cancelled after ${Date.now() - started} ms`);
  assert.ok(waited < 3000, `completion and symbols answered after ${waited} ms`);
  // A queued request is cancelled too, and the next one is answered.
  const first = client.request('textDocument/hover', { textDocument: { uri }, position: { line: 0, character: 0 } });
  const second = client.request('textDocument/hover', { textDocument: { uri }, position: { line: 2, character: 0 } });
  client.notify('$/cancelRequest', { id: client.nextId - 1 });
  client.notify('$/cancelRequest', { id: client.nextId - 2 });
  assert.equal((await second).error?.code, -32800);
  assert.equal((await first).error?.code, -32800);
  const after = await client.request('textDocument/hover', { textDocument: { uri }, position: { line: 2, character: 0 } });
  assert.match(after.result.contents.value, /relation \*\*R\*\*/);
  assert.equal(await client.stop(), 0);
});

// The peak of a process's resident memory in KiB (Linux), or undefined.
function peakKiB(pid) {
  try {
    const m = /VmHWM:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) : undefined;
  } catch {
    return undefined;
  }
}

test('a Content-Length past the maximum is refused before anything is held, and the server goes on', async () => {
  const client = new Client(server);
  await client.initialize();
  // A gigabyte announced: refused at once, nothing of it allocated.
  client.raw('Content-Length: 1073741826\r\n\r\n');
  const refused = await client.next((m) => 'error' in m);
  assert.equal(refused.error.code, -32700);
  assert.match(refused.error.message, /larger than relalg-lsp takes \(64 MiB\)/);
  const peak = peakKiB(client.proc.pid);
  if (peak !== undefined) assert.ok(peak < 512 * 1024, `the server's peak: ${peak} KiB`);
  client.proc.stdin.end();
  assert.equal(await client.exited, 1);

  // One byte past the maximum, sent whole: skipped, and the next message is read.
  const next = new Client(server);
  await next.initialize();
  next.frame(Buffer.alloc(64 * 1024 * 1024 + 1, 0x20));
  assert.equal((await next.next((m) => 'error' in m)).error.code, -32700);
  assert.equal((await next.request('no/such/method', {})).error.code, -32601);
  assert.equal(await next.stop(), 0);
});

test('--claims takes every relalg-check case input and leaves other text alone', () => {
  const cases = path.join(root, 'tests/check_cases');
  let claimed = 0;
  for (const name of fs.readdirSync(cases).sort()) {
    const file = path.join(cases, name, 'input.txt');
    if (!fs.existsSync(file)) continue;
    const run = spawnSync(server, ['--claims'], { input: fs.readFileSync(file) });
    assert.equal(run.status, 0, name);
    ++claimed;
  }
  assert.ok(claimed > 40, `${claimed} inputs`);
  for (const text of ['Exercise notes\nbring the book\n', 'Dear all,\nthe meeting (room 2)\n', '', 'TODO\n\nbuy milk\n'])
    assert.equal(spawnSync(server, ['--claims'], { input: text }).status, 1, JSON.stringify(text));
});

test('Run asks a client that shows documents to show the report', async () => {
  const dir = scratch();
  const file = path.join(dir, 'r.txt');
  fs.writeFileSync(file, 'R\n\nR(a int)\n1\n');
  const client = new Client(server);
  await client.initialize({ window: { showDocument: { support: true } } });
  const uri = client.open(file, fs.readFileSync(file, 'utf8'));
  const run = await client.request('workspace/executeCommand', { command: 'relalg.run', arguments: [uri] });
  assert.equal(run.result.report, path.join(dir, 'r.report.txt'));
  const show = await client.next((m) => m.method === 'window/showDocument');
  assert.equal(show.params.uri, pathToFileURL(path.join(dir, 'r.report.txt')).href);
  // A client that shows the report itself says so.
  await client.request('workspace/executeCommand', { command: 'relalg.run', arguments: [uri, { show: false }] });
  assert.equal(client.notes.filter((m) => m.method === 'window/showDocument').length, 0);
  assert.equal(await client.stop(), 0);
});
