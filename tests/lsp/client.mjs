// A small client of relalg-lsp for the tests: starts the server, frames messages, matches
// answers to requests and keeps the notifications it sends.
import { spawn } from 'node:child_process';
import { pathToFileURL } from 'node:url';

export class Client {
  // Every server started, so that a test that fails before stop() leaves none running (a live
  // child would keep the test file from ever ending).
  static started = new Set();

  static killAll() {
    for (const proc of Client.started) proc.kill('SIGKILL');
  }

  constructor(server) {
    this.proc = spawn(server, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    Client.started.add(this.proc);
    this.proc.on('exit', () => Client.started.delete(this.proc));
    this.buffer = Buffer.alloc(0);
    this.nextId = 1;
    this.pending = new Map();
    this.notes = [];
    this.waiters = [];
    this.exited = new Promise((resolve) => this.proc.on('exit', (code) => resolve(code)));
    this.proc.stdout.on('data', (chunk) => this.take(chunk));
  }

  take(chunk) {
    this.buffer = Buffer.concat([this.buffer, chunk]);
    for (;;) {
      const end = this.buffer.indexOf('\r\n\r\n');
      if (end < 0) return;
      const match = /Content-Length: (\d+)/i.exec(this.buffer.subarray(0, end).toString());
      if (!match) throw new Error('a message without Content-Length from the server');
      const length = Number(match[1]);
      if (this.buffer.length < end + 4 + length) return;
      const message = JSON.parse(this.buffer.subarray(end + 4, end + 4 + length).toString());
      this.buffer = this.buffer.subarray(end + 4 + length);
      if ('id' in message && !('method' in message)) {
        const resolve = this.pending.get(message.id);
        this.pending.delete(message.id);
        if (resolve) resolve(message);
        else this.notes.push(message); // an answer to a raw message
      } else {
        this.notes.push(message);
      }
      this.waiters = this.waiters.filter((w) => !w());
    }
  }

  // Sends raw bytes, framed or not.
  raw(bytes) {
    this.proc.stdin.write(bytes);
  }

  frame(body) {
    const bytes = Buffer.from(body);
    this.raw(Buffer.concat([Buffer.from(`Content-Length: ${bytes.length}\r\n\r\n`), bytes]));
  }

  // The whole answer (result or error) to a request.
  request(method, params) {
    const id = this.nextId++;
    const answer = new Promise((resolve) => this.pending.set(id, resolve));
    this.frame(JSON.stringify({ jsonrpc: '2.0', id, method, params }));
    return answer;
  }

  notify(method, params) {
    this.frame(JSON.stringify({ jsonrpc: '2.0', method, params }));
  }

  // The first kept message (removed from the list) that `test` accepts, once it comes.
  next(test) {
    return new Promise((resolve) => {
      const look = () => {
        const i = this.notes.findIndex(test);
        if (i < 0) return false;
        resolve(this.notes.splice(i, 1)[0]);
        return true;
      };
      if (!look()) this.waiters.push(look);
    });
  }

  // The diagnostics of `uri` at `version` (any version when none is given).
  diagnostics(uri, version) {
    return this.next(
      (m) =>
        m.method === 'textDocument/publishDiagnostics' &&
        m.params.uri === uri &&
        (version === undefined || m.params.version === version),
    ).then((m) => m.params.diagnostics);
  }

  async initialize(capabilities = {}) {
    const answer = await this.request('initialize', { processId: null, rootUri: null, capabilities });
    this.notify('initialized', {});
    return answer;
  }

  open(path, text, version = 1) {
    const uri = pathToFileURL(path).href;
    this.notify('textDocument/didOpen', {
      textDocument: { uri, languageId: 'relalg', version, text },
    });
    return uri;
  }

  async stop() {
    await this.request('shutdown', null);
    this.notify('exit', null);
    return this.exited;
  }
}

// The protocol's character (UTF-16 units) of byte `byte` of a line given as a string.
export function utf16Column(line, byte) {
  return Buffer.from(line).subarray(0, byte).toString().length;
}

// The client's position, [line, character] (lines ending at LF, CRLF or a carriage return alone;
// UTF-16 units), of relalg's line and byte column (both from 1; lines ending at a line feed) in
// `text`. A column past relalg's line stands for its end.
export function clientPosition(text, line, column) {
  const bytes = Buffer.from(text);
  let start = 0;
  for (let l = 1; l < line; l++) start = bytes.indexOf(10, start) + 1;
  let end = bytes.indexOf(10, start);
  if (end < 0) end = bytes.length;
  if (end > start && bytes[end - 1] === 13) end--;
  const before = bytes.subarray(0, Math.min(start + column - 1, end)).toString().split(/\r\n|\r|\n/);
  return [before.length - 1, before[before.length - 1].length];
}
