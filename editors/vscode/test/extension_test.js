// The extension's own logic, with VS Code and the language client replaced by fakes that record
// what the extension asks of them: the server it starts, the .txt files it claims by their first
// line, and the Run command's request and the editor it opens.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const Module = require('node:module');
const path = require('node:path');

function fakes({ serverPath, documents }) {
  const calls = { clients: [], claimed: [], requests: [], shown: [], commands: {}, listeners: {} };
  const uri = (fsPath) => ({ scheme: 'file', fsPath, toString: () => `file://${fsPath}` });
  const vscode = {
    ViewColumn: { Beside: -2 },
    Uri: { file: uri },
    workspace: {
      getConfiguration: (section) => ({ get: (key) => (section === 'relalg' && key === 'server.path' ? serverPath : undefined) }),
      textDocuments: documents,
      onDidOpenTextDocument: (f) => (calls.listeners.open = f),
      onDidChangeConfiguration: (f) => (calls.listeners.config = f),
      openTextDocument: async (u) => ({ uri: u }),
    },
    languages: { setTextDocumentLanguage: (doc, id) => calls.claimed.push([doc.fileName, id]) },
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
  return { vscode, client: { LanguageClient, TransportKind: { stdio: 0 } }, calls, uri };
}

// Loads a fresh copy of extension.js against the fakes.
function load(f) {
  const original = Module._load;
  Module._load = function (request, ...rest) {
    if (request === 'vscode') return f.vscode;
    if (request === 'vscode-languageclient/node') return f.client;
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

const doc = (fileName, languageId, firstLine, u) => ({
  fileName,
  languageId,
  lineCount: 1,
  lineAt: () => ({ text: firstLine }),
  uri: u,
});

test('starts the server the setting names, for relalg documents', async () => {
  for (const [setting, command] of [[undefined, 'relalg-lsp'], ['/opt/relalg/bin/relalg-lsp', '/opt/relalg/bin/relalg-lsp']]) {
    const f = fakes({ serverPath: setting, documents: [] });
    await load(f).activate({ subscriptions: [] });
    assert.equal(f.calls.clients.length, 1);
    assert.equal(f.calls.clients[0].server.command, command);
    assert.deepEqual(f.calls.clients[0].client.documentSelector, [{ language: 'relalg' }]);
  }
});

test('claims a .txt file whose first line is a query, and no other', async () => {
  const f = fakes({ documents: [doc('/c/a.txt', 'plaintext', "project(select(R, EQ(a, 1)), b)")] });
  await load(f).activate({ subscriptions: [] });
  for (const d of [
    doc('/c/b.TXT', 'plaintext', '  union (R, S)'),
    doc('/c/notes.txt', 'plaintext', 'Exercise 2: boats'),
    doc('/c/c.md', 'markdown', 'select(R, EQ(a, 1))'),
    doc('/c/d.txt', 'plaintext', 'selection(R)'),
  ])
    f.calls.listeners.open(d);
  assert.deepEqual(f.calls.claimed, [['/c/a.txt', 'relalg'], ['/c/b.TXT', 'relalg']]);
});

test('the first-line rule is the same in the manifest and the extension', () => {
  const manifest = require('../package.json');
  const rule = new RegExp(manifest.contributes.languages[0].firstLine);
  const { QUERY_LINE } = load(fakes({ documents: [] }));
  for (const line of ['project(R, a)', ' minus (R, S)', 'R', 'Exercise 1', 'selection(R)', 'select R'])
    assert.equal(rule.test(line), QUERY_LINE.test(line), line);
  assert.deepEqual(manifest.contributes.languages[0].extensions, ['.ra', '.relalg']);
});

test('Run asks the server for relalg.run and opens the report beside the editor', async () => {
  const f = fakes({ documents: [] });
  await load(f).activate({ subscriptions: [] });
  f.vscode.window.activeTextEditor = { document: doc('/course/staff.txt', 'relalg', 'R', f.uri('/course/staff.txt')) };
  await f.calls.commands['relalg.runFile']();
  assert.deepEqual(f.calls.requests, [
    ['workspace/executeCommand', { command: 'relalg.run', arguments: ['file:///course/staff.txt'] }],
  ]);
  assert.equal(f.calls.shown[0][0], '/course/staff.report.txt');
  assert.equal(f.calls.shown[0][1].viewColumn, f.vscode.ViewColumn.Beside);
});

test('a new server path restarts the client', async () => {
  const f = fakes({ documents: [] });
  await load(f).activate({ subscriptions: [] });
  await f.calls.listeners.config({ affectsConfiguration: (key) => key === 'relalg.server.path' });
  assert.equal(f.calls.clients.length, 2);
  assert.equal(f.calls.clients[0].self.stopped, true);
});
