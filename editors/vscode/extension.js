// The relalg extension: claims relalg's input files by relalg-check's own reading of line 1
// (relalg-lsp --claims), starts relalg-lsp once such a file is open, and runs relalg with the
// report in an editor beside the input.
'use strict';
const { execFile } = require('node:child_process');
const vscode = require('vscode');
const { LanguageClient, TransportKind } = require('vscode-languageclient/node');

// How much of a file the first-line rule reads: line 1 and the lines that tell a title or a
// header (relalg-lsp reads no more).
const CLAIM_BYTES = 64 * 1024;

let client;
let starting;
let output;

function serverPath() {
  return vscode.workspace.getConfiguration('relalg').get('server.path') || 'relalg-lsp';
}

// Starts the client once, when the first relalg document is there.
function startClient() {
  if (!starting) {
    client = new LanguageClient(
      'relalg',
      'relalg',
      { command: serverPath(), transport: TransportKind.stdio },
      { documentSelector: [{ language: 'relalg' }], outputChannel: output },
    );
    starting = client.start();
  }
  return starting;
}

async function stopClient() {
  if (!client) return;
  const old = client;
  client = undefined;
  starting = undefined;
  await old.stop();
}

// True when relalg-lsp --claims reads `text` as relalg's: the rule relalg-check has for line 1.
function claims(text) {
  return new Promise((resolve) => {
    const child = execFile(serverPath(), ['--claims'], { timeout: 10000 }, (error) => resolve(!error));
    child.stdin.on('error', () => {});
    child.stdin.end(Buffer.from(text).subarray(0, CLAIM_BYTES));
  });
}

// A plain .txt file becomes relalg's when the rule claims it; a relalg document starts the
// server.
async function claim(document) {
  if (document.languageId === 'relalg') {
    await startClient();
    return;
  }
  if (document.languageId !== 'plaintext' || !document.fileName.toLowerCase().endsWith('.txt')) return;
  const head = document.getText(new vscode.Range(0, 0, Math.min(document.lineCount, 400), 0));
  if (await claims(head)) await vscode.languages.setTextDocumentLanguage(document, 'relalg');
}

async function runFile() {
  const editor = vscode.window.activeTextEditor;
  if (!editor || editor.document.languageId !== 'relalg') {
    vscode.window.showInformationMessage('relalg: open an input file first');
    return;
  }
  if (editor.document.uri.scheme !== 'file') {
    vscode.window.showInformationMessage('relalg: the report goes beside the file; save it first');
    return;
  }
  let result;
  try {
    await startClient();
    // The report is shown here, beside the editor, not by the server's showDocument.
    result = await client.sendRequest('workspace/executeCommand', {
      command: 'relalg.run',
      arguments: [editor.document.uri.toString(), { show: false }],
    });
  } catch (error) {
    vscode.window.showErrorMessage(`relalg: ${error.message}`);
    return;
  }
  const report = await vscode.workspace.openTextDocument(vscode.Uri.file(result.report));
  await vscode.window.showTextDocument(report, {
    viewColumn: vscode.ViewColumn.Beside,
    preserveFocus: true,
    preview: false,
  });
  if (result.messages) {
    output.appendLine(`relalg wrote on ${editor.document.fileName}:`);
    output.append(result.messages);
    output.show(true);
  }
}

async function activate(context) {
  output = vscode.window.createOutputChannel('relalg');
  context.subscriptions.push(output);
  context.subscriptions.push(vscode.commands.registerCommand('relalg.runFile', runFile));
  context.subscriptions.push(vscode.workspace.onDidOpenTextDocument(claim));
  context.subscriptions.push(
    vscode.workspace.onDidChangeConfiguration(async (event) => {
      if (!event.affectsConfiguration('relalg.server.path')) return;
      const running = Boolean(client);
      await stopClient();
      if (running) await startClient();
    }),
  );
  // The files already open when the extension wakes: the one that woke it among them.
  await Promise.all(vscode.workspace.textDocuments.map(claim));
}

function deactivate() {
  return stopClient();
}

module.exports = { activate, deactivate, claims };
