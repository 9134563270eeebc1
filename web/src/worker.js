// Runs relalg and relalg-check (WebAssembly) on one input file, off the page's own thread.
// Message in: {bytes: Uint8Array}. Message out: {report, stderr, status, check, checkStatus}
// with the report as bytes and the other outputs as text, or {error} when the run itself broke.
import { WASI, File, OpenFile, ConsoleStdout, PreopenDirectory } from './shim/index.js';

const modules = {};
function module(name) {
  modules[name] ??= WebAssembly.compileStreaming(fetch(`${name}.wasm`));
  return modules[name];
}

function chunks() {
  const parts = [];
  return {
    sink: new ConsoleStdout((bytes) => parts.push(bytes.slice())),
    bytes() {
      const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
      let at = 0;
      for (const p of parts) { out.set(p, at); at += p.length; }
      return out;
    },
  };
}

// One program run in a fresh in-memory folder holding input.txt: its exit status, standard
// output and error, and the folder's files afterwards.
async function run(name, args, bytes) {
  const stdout = chunks();
  const stderr = chunks();
  const folder = new PreopenDirectory('.', new Map([['input.txt', new File(bytes)]]));
  const wasi = new WASI([name, ...args], [], [new OpenFile(new File([])), stdout.sink, stderr.sink, folder]);
  const instance = await WebAssembly.instantiate(await module(name), {
    wasi_snapshot_preview1: wasi.wasiImport,
  });
  const status = wasi.start(instance);
  return { status, stdout: stdout.bytes(), stderr: stderr.bytes(), files: folder.dir.contents };
}

const text = (bytes) => new TextDecoder('utf-8').decode(bytes);

self.onmessage = async ({ data }) => {
  try {
    const started = performance.now();
    const main = await run('relalg', ['input.txt', 'report.txt'], data.bytes);
    const check = await run('relalg-check', ['input.txt'], data.bytes);
    const report = main.files.get('report.txt');
    self.postMessage({
      report: report ? report.data : new Uint8Array(),
      stderr: text(main.stderr),
      status: main.status,
      check: text(check.stdout) + text(check.stderr),
      checkStatus: check.status,
      millis: Math.round(performance.now() - started),
    });
  } catch (e) {
    self.postMessage({ error: String(e && e.stack ? e.stack : e) });
  }
};
