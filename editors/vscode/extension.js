// The relalg extension: starts relalg-lsp for relalg's input files, claims a .txt file whose
// first line is a query, and runs relalg with the report in an editor beside the input.
'use strict';
const vscode = require('vscode');
const { LanguageClient, TransportKind } = require('vscode-languageclient/node');

// The first-line rule: a file whose first line opens with an operator's call is an input file.
const QUERY_LINE = /^\s*(rename|project|select|product|union|minus)\s*\(/;

let client;
let output;

function serverPath() {
  return vscode.workspace.getConfiguration('relalg').get('server.path') || 'relalg-lsp';
}

async function startClient() {
  client = new LanguageClient(
    'relalg',
    'relalg',
    { command: serverPath(), transport: TransportKind.stdio },
    { documentSelector: [{ language: 'relalg' }], outputChannel: output },
  );
  await client.start();
}

// A plain .txt file becomes relalg's when its first line is a query.
function claim(document) {
  if (document.languageId !== 'plaintext' || !document.fileName.toLowerCase().endsWith('.txt')) return;
  if (document.lineCount > 0 && QUERY_LINE.test(document.lineAt(0).text)) {
    vscode.languages.setTextDocumentLanguage(document, 'relalg');
  }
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
    result = await client.sendRequest('workspace/executeCommand', {
      command: 'relalg.run',
      arguments: [editor.document.uri.toString()],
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
  vscode.workspace.textDocuments.forEach(claim);
  context.subscriptions.push(vscode.workspace.onDidOpenTextDocument(claim));
  context.subscriptions.push(vscode.commands.registerCommand('relalg.runFile', runFile));
  context.subscriptions.push(
    vscode.workspace.onDidChangeConfiguration(async (event) => {
      if (!event.affectsConfiguration('relalg.server.path')) return;
      if (client) await client.stop();
      await startClient();
    }),
  );
  await startClient();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate, QUERY_LINE };
