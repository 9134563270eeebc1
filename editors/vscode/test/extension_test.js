// The extension's own logic, with VS Code, the language client and relalg-lsp --claims replaced
// by fakes that record what the extension asks of them: the server it starts and when, the .txt
// files it claims by the server's rule, and the Run command's request and the editor it opens.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const Module = require('node:module');
const path = require('node:path');

// The fake rule of relalg-lsp --claims: a text whose line 1 holds "(" or is one word.
const fakeRule = (text) => /^(\w+\(|\w+$)/m.test(text.split('\n')[0]);

function fakes({ serverPath, documents }) {
  const calls = { clients: [], claimed: [], asked: [], requests: [], shown: [], commands: {}, listeners: {} };
  const uri = (fsPath) => ({ scheme: 'file', fsPath, toString: () => `file://${fsPath}` });
  const vscode = {
    ViewColumn: { Beside: -2 },
    Uri: { file: uri },
    Range: class {
      constructor(a, b, c, d) {
        this.lines = c;
      }
    },
    workspace: {
      getConfiguration: (section) => ({ get: (key) => (section === 'relalg' && key === 'server.path' ? serverPath : undefined) }),
      textDocuments: documents,
      onDidOpenTextDocument: (f) => (calls.listeners.open = f),
      onDidChangeConfiguration: (f) => (calls.listeners.config = f),
      openTextDocument: async (u) => ({ uri: u }),
    },
    languages: { setTextDocumentLanguage: async (doc, id) => calls.claimed.push([doc.fileName, id]) },
    commands: { registerCommand: (name, f) => (calls.commands[name] = f) },
    window: {
      activeTextEditor: undefined,
      createOutputChannel: () => ({ appendLine() {}, append() {}, show() {}, dispose() {} }),
      showTextDocument: async (doc, options) => calls.shown.push([doc.uri.fsPath, options]),
      showInformationMessage() {},
      showErrorMessage() {},
    },
  };
  class LanguageClient {
    constructor(id, name, server, client) {
      this.stopped = false;
      calls.clients.push({ id, server, client, self: this });
    }
    async start() {}
    async stop() {
      this.stopped = true;
    }
    async sendRequest(method, params) {
      calls.requests.push([method, params]);
      return { report: '/course/staff.report.txt', messages: '' };
    }
  }
  const childProcess = {
    execFile(command, args, options, done) {
      let input = Buffer.alloc(0);
      const stdin = {
        on() {},
        end(bytes) {
          input = Buffer.from(bytes);
          calls.asked.push([command, args, input.toString()]);
          setImmediate(() => done(fakeRule(input.toString()) ? null : new Error('exit 1')));
        },
      };
      return { stdin };
    },
  };
  return { vscode, client: { LanguageClient, TransportKind: { stdio: 0 } }, childProcess, calls, uri };
}

// Loads a fresh copy of extension.js against the fakes.
function load(f) {
  const original = Module._load;
  Module._load = function (request, ...rest) {
    if (request === 'vscode') return f.vscode;
    if (request === 'vscode-languageclient/node') return f.client;
    if (request === 'node:child_process') return f.childProcess;
    return original.call(this, request, ...rest);
  };
  const file = require.resolve('../extension.js');
  delete require.cache[file];
  try {
    return require(file);
  } finally {
    Module._load = original;
  }
}

const doc = (fileName, languageId, text, u) => ({
  fileName,
  languageId,
  lineCount: text.split('\n').length,
  getText: () => text,
  uri: u,
});

test('starts the server the setting names once a relalg document is open, and not before', async () => {
  for (const [setting, command] of [[undefined, 'relalg-lsp'], ['/opt/relalg/bin/relalg-lsp', '/opt/relalg/bin/relalg-lsp']]) {
    const f = fakes({ serverPath: setting, documents: [doc('/c/notes.txt', 'plaintext', 'Exercise 2: boats')] });
    await load(f).activate({ subscriptions: [] });
    assert.equal(f.calls.clients.length, 0, 'no server for other text');
    await f.calls.listeners.open(doc('/c/a.ra', 'relalg', 'R'));
    await f.calls.listeners.open(doc('/c/b.ra', 'relalg', 'S'));
    assert.equal(f.calls.clients.length, 1);
    assert.equal(f.calls.clients[0].server.command, command);
    assert.deepEqual(f.calls.clients[0].client.documentSelector, [{ language: 'relalg' }]);
    assert.equal(f.calls.asked[0][0], command);
    assert.deepEqual(f.calls.asked[0][1], ['--claims']);
  }
});

test('claims the .txt files the server rule reads as relalg input, open before or after activation', async () => {
  const f = fakes({ documents: [doc('/c/a.txt', 'plaintext', 'Exercise 2\n\nselect(R, EQ(a, 1))')] });
  await load(f).activate({ subscriptions: [] });
  for (const d of [
    doc('/c/b.TXT', 'plaintext', 'union(R, S)\n\nR(a int)'),
    doc('/c/notes.txt', 'plaintext', 'Exercise 2: boats'),
    doc('/c/c.md', 'markdown', 'select(R, EQ(a, 1))'),
  ])
    await f.calls.listeners.open(d);
  // The rule sees the text as it is, and decides: the fake rule takes b.TXT alone.
  assert.deepEqual(f.calls.asked.map((a) => a[2].split('\n')[0]), ['Exercise 2', 'union(R, S)', 'Exercise 2: boats']);
  assert.deepEqual(f.calls.claimed, [['/c/b.TXT', 'relalg']]);
});

test('the manifest has no first-line rule of its own', () => {
  const manifest = require('../package.json');
  assert.equal(manifest.contributes.languages[0].firstLine, undefined);
  assert.deepEqual(manifest.contributes.languages[0].extensions, ['.ra', '.relalg']);
  assert.equal(manifest.main, './dist/extension.js');
});

test('Run asks the server for relalg.run and opens the report beside the editor', async () => {
  const f = fakes({ documents: [] });
  await load(f).activate({ subscriptions: [] });
  f.vscode.window.activeTextEditor = { document: doc('/course/staff.txt', 'relalg', 'R', f.uri('/course/staff.txt')) };
  await f.calls.commands['relalg.runFile']();
  assert.deepEqual(f.calls.requests, [
    ['workspace/executeCommand', { command: 'relalg.run', arguments: ['file:///course/staff.txt', { show: false }] }],
  ]);
  assert.equal(f.calls.shown[0][0], '/course/staff.report.txt');
  assert.equal(f.calls.shown[0][1].viewColumn, f.vscode.ViewColumn.Beside);
});

test('a new server path restarts a running client', async () => {
  const f = fakes({ documents: [doc('/c/a.ra', 'relalg', 'R')] });
  await load(f).activate({ subscriptions: [] });
  await f.calls.listeners.config({ affectsConfiguration: (key) => key === 'relalg.server.path' });
  assert.equal(f.calls.clients.length, 2);
  assert.equal(f.calls.clients[0].self.stopped, true);
});
