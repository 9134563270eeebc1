// Runs relalg, relalg-check, relalg-explain, relalg-sql or relalg-compare (WebAssembly) on one
// input file, off the page's own thread. The page stops a run by ending this worker and starting
// another.
//
// In:  {programs: {name: {module, initialPages}}, maxPages} before a program's first job, and
//      jobs {id, program: 'relalg' | 'relalg-check' | 'relalg-explain' | 'relalg-sql' |
//      'relalg-compare', bytes, name, options} (options: relalg-sql's dialect; relalg-check's
//      `fix`, for --fix; relalg-compare's `reference`, the bytes of the reference file).
// Out: {id, status, stdout, stderr, report, millis} with the outputs as bytes (for relalg: its
//      report, its blocks cut by parseReport, its lines' starts (lineStarts) and its
//      diagnostics' size; for relalg-explain:
//      its JSON's steps flattened by flattenSteps, or null when its output is no JSON; for
//      relalg-check --fix: `fixed`, the bytes of the fixed file; for relalg-compare:
//      `counterexample`, the bytes of the counterexample file, or null when none was written, and
//      `fixed`, the bytes of the input with the hint's fix made, or null when there is no hint), or
//      {id, trap} when the program stopped on a WebAssembly trap, or {id, error} when the page
//      itself broke.
import { WASI, File, OpenFile, ConsoleStdout, PreopenDirectory } from '@bjorn3/browser_wasi_shim';
import { parseReport, lineStarts } from './report.js';
import { flattenSteps } from './steps.js';

// Rows per block that the page can draw; the whole report has the rest.
const kRowsPerBlock = 1000;
// Diagnostics drawn at most; the download has the rest.
const kShownDiagnostics = 1 << 20;
// Steps of a query that the page draws, and records it shows of each.
const kShownSteps = 2000;
// Records shown per step (the step's table scrolls); its count says how many there are.
const kStepRows = '50';
const kPageBytes = 65536;

let programs = {};
let maxPages = 65536;

function concat(parts) {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

function sink() {
  const parts = [];
  return { fd: new ConsoleStdout((bytes) => parts.push(bytes)), bytes: () => concat(parts) };
}

// A file that grows by doubling: the shim's own files copy all their bytes on every write that
// makes them longer, which turns a long report into minutes of copying.
class GrowingFile extends File {
  constructor() {
    super(new ArrayBuffer(0));
  }
  get data() {
    return this.store.subarray(0, this.length);
  }
  set data(bytes) {
    this.store = bytes;
    this.length = bytes.length;
  }
  append(bytes) {
    if (this.length + bytes.length > this.store.length) {
      const larger = new Uint8Array(Math.max(2 * this.store.length, this.length + bytes.length, 1 << 16));
      larger.set(this.data);
      this.store = larger;
    }
    this.store.set(bytes, this.length);
    this.length += bytes.length;
  }
  path_open(oflags, rights, fdflags) {
    const opened = super.path_open(oflags, rights, fdflags);
    if (opened.fd_obj) opened.fd_obj = new GrowingFd(this);
    return opened;
  }
}

class GrowingFd extends OpenFile {
  fd_write(bytes) {
    if (this.file_pos !== BigInt(this.file.length)) return super.fd_write(bytes);
    this.file.append(bytes);
    this.file_pos += BigInt(bytes.length);
    return { ret: 0, nwritten: bytes.length };
  }
}

// Thrown by the programs' allocator when the memory cannot grow (out_of_memory.cpp).
class OutOfMemory extends Error {}

// What a stop means for the person who pressed Run.
function explainTrap(error, memory) {
  const message = String(error && error.message);
  const nearLimit = memory.buffer.byteLength + (64 << 20) >= maxPages * kPageBytes;
  if (error instanceof OutOfMemory || /out of memory|allocation failed|maximum memory/i.test(message)) {
    return { kind: 'memory', detail: 'out of memory' };
  }
  if (/call stack/i.test(message)) return { kind: 'stack', detail: message };
  // Anything else this close to the limit most likely comes of the limit too.
  if (nearLimit) return { kind: 'memory', detail: message };
  return { kind: 'fault', detail: message };
}

function isTrap(error) {
  return error instanceof OutOfMemory || error instanceof WebAssembly.RuntimeError || error instanceof RangeError;
}

// One program run in a fresh in-memory folder holding the input under its own name.
async function run(program, bytes, name, options = {}) {
  const stdout = sink();
  const stderr = sink();
  const report = new GrowingFile();
  const files = new Map([[name, new File(bytes)]]);
  const args = [program, name];
  if (program === 'relalg') {
    const output = name === 'report.txt' ? 'relalg-report.txt' : 'report.txt';
    files.set(output, report);
    args.push(output);
  } else if (program === 'relalg-explain') {
    args.push('--format', 'json', '--rows', kStepRows);
  } else if (program === 'relalg-sql') {
    args.push('--dialect', options.dialect ?? 'sqlite');
  } else if (program === 'relalg-check' && options.fix) {
    const output = name === 'fixed.txt' ? 'relalg-fixed.txt' : 'fixed.txt';
    files.set(output, report);
    args.splice(1, 0, '--fix');
    args.push(output);
  } else if (program === 'relalg-compare') {
    const reference = name === 'reference.txt' ? 'relalg-reference.txt' : 'reference.txt';
    files.set(reference, new File(options.reference ?? new Uint8Array()));
    args.push(reference, '--counterexample', counterexampleName(name), '--fixed-query', fixedQueryName(name));
  }
  const folder = new PreopenDirectory('.', files);
  // The shim logs every call unless told not to.
  const wasi = new WASI(args, [], [new OpenFile(new File([])), stdout.fd, stderr.fd, folder], { debug: false });
  const { module, initialPages } = programs[program];
  const memory = new WebAssembly.Memory({ initial: initialPages, maximum: Math.max(maxPages, initialPages) });
  const instance = await WebAssembly.instantiate(module, {
    env: { memory },
    relalg: { out_of_memory: () => { throw new OutOfMemory('out of memory'); } },
    wasi_snapshot_preview1: wasi.wasiImport,
  });
  let status;
  try {
    status = wasi.start(instance);
  } catch (e) {
    if (isTrap(e)) return { trap: explainTrap(e, memory) };
    throw e;
  }
  const out = { status, stdout: stdout.bytes(), stderr: stderr.bytes(), report: report.data };
  if (program === 'relalg-check' && options.fix) out.fixed = out.report;
  if (program === 'relalg-compare') {
    // Written beside its name and renamed, so looked up when the program is done.
    const written = folder.dir.contents.get(counterexampleName(name));
    out.counterexample = written ? new Uint8Array(written.data) : null;
    const fixed = folder.dir.contents.get(fixedQueryName(name));
    out.fixed = fixed ? new Uint8Array(fixed.data) : null;
  }
  return out;
}

// Where relalg-compare writes its counterexample: a name the input does not have.
const counterexampleName = (name) => (name === 'counterexample.txt' ? 'relalg-counterexample.txt' : 'counterexample.txt');

// Where relalg-compare writes the input with its hint's fix made (--fixed-query, which also asks
// for the hint lines): a name neither the input, the reference nor the counterexample has.
const fixedQueryName = (name) => (name === 'fixed-query.txt' ? 'relalg-fixed-query.txt' : 'fixed-query.txt');

// The size of a diagnostics text and the part of it the page draws: whole lines up to the cap.
function diagnosticsShape(bytes) {
  let lines = 0;
  for (let at = bytes.indexOf(10); at >= 0; at = bytes.indexOf(10, at + 1)) lines++;
  if (bytes.length && bytes[bytes.length - 1] !== 10) lines++;
  let shown = bytes.length;
  if (shown > kShownDiagnostics) shown = bytes.lastIndexOf(10, kShownDiagnostics - 1) + 1 || kShownDiagnostics;
  let shownLines = 0;
  for (let at = bytes.indexOf(10); at >= 0 && at < shown; at = bytes.indexOf(10, at + 1)) shownLines++;
  if (shown === bytes.length) shownLines = lines;
  return { lines, shown, shownLines };
}

// relalg-explain's steps: {query, rows, steps, total}, or null for an output that is no JSON.
function explained(out) {
  if (out.status !== 0) return null;
  let json;
  try {
    json = JSON.parse(new TextDecoder().decode(out.stdout));
  } catch {
    return null;
  }
  return { query: json.query, rows: json.rows, ...flattenSteps(json.root, kShownSteps) };
}

self.onmessage = async ({ data }) => {
  if (data.programs) {
    programs = { ...programs, ...data.programs };
    maxPages = data.maxPages ?? maxPages;
    return;
  }
  const { id, program, bytes, name, options } = data;
  try {
    const started = performance.now();
    const out = await run(program, bytes, name, options);
    const millis = Math.round(performance.now() - started);
    if (out.trap) {
      self.postMessage({ id, trap: out.trap, millis });
      return;
    }
    const message = { id, millis, ...out };
    if (program === 'relalg') {
      message.blocks = parseReport(out.report, kRowsPerBlock);
      message.stderrShape = diagnosticsShape(out.stderr);
      message.lineStarts = lineStarts(out.report);
    } else if (program === 'relalg-explain') {
      message.steps = explained(out);
    }
    const buffers = new Set([out.stdout.buffer, out.stderr.buffer, out.report.buffer]);
    if (message.lineStarts) buffers.add(message.lineStarts.buffer);
    self.postMessage(message, [...buffers]);
  } catch (e) {
    self.postMessage({ id, error: String(e && e.stack ? e.stack : e) });
  }
};
