// The WebAssembly programs (relalg.wasm, relalg-check.wasm, relalg-explain.wasm, relalg-sql.wasm,
// relalg-compare.wasm) under Node's WASI against the native build, byte for byte: exit status, standard output (the
// findings, steps, script or comparison), standard error (the messages) and every file the run
// leaves in its folder (the report, CSV files, the counterexample). The WebAssembly build is also the one build with a 32-bit
// size_t and 32-bit pointers.
//
// usage: node compare.mjs --native DIR --wasm DIR --work DIR [--cases DIR] [--check-cases DIR]
//                         [--explain-cases DIR] [--sql-cases DIR] [--compare-cases DIR]
//                         [--inputs DIR]...
//                         [--corpus DIR]... [--limit N] [--variants DIR]
//   --native, --wasm  the folders holding the native programs and their .wasm builds
//   --work            a scratch folder (emptied first); inputs on which the builds differ are
//                     kept in its `differ` folder
//   --cases           end-to-end case folders (see tests/run_case.sh), run as the case says
//   --check-cases, --explain-cases, --sql-cases, --compare-cases
//                     the case folders of relalg-check, relalg-explain, relalg-sql and
//                     relalg-compare (see tests/run_check_case.sh)
//   --inputs          a folder of input files: each runs through every program as
//                     `relalg input.txt report.txt`, `relalg-check input.txt`,
//                     `relalg-explain input.txt`, `relalg-sql input.txt` and
//                     `relalg-compare input.txt reference.txt --counterexample c.txt
//                     --generated 20`, the reference being the file's query with one word
//                     changed (union for minus, NEQ for EQ, ...)
//   --corpus          like --inputs, at most --limit files (default 1000), spread evenly over
//                     the sorted names (a fuzz corpus)
//   --variants        like --inputs, for each file a variant with a few seeded edits that
//                     relalg's format lets through: short or unquoted texts, stray commas,
//                     spaces, quotes, line ends
// Inputs of a corpus whose query could make the run grow without limit are not evaluated (by
// relalg and relalg-explain), as the fuzz targets skip them.
// Runs the native programs alongside the WebAssembly ones. Exits 1 on any difference, 2 on
// wrong arguments.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import v8 from 'node:v8';
import { WASI } from 'node:wasi';
import { importedMemoryPages } from '../../web/src/programs.js';

// Node 20 crashed now and then in long runs of this script (a segfault inside V8, with many
// WebAssembly instances come and gone); with V8's fast API calls off, and with the folders
// closed after each run (closeFolders), it has not since. They save nothing measurable here.
v8.setFlagsFromString('--no-turbo-fast-api-calls');

const options = { inputs: [], corpus: [] };
{
  const keys = ['native', 'wasm', 'work', 'cases', 'checkCases', 'explainCases', 'sqlCases',
    'compareCases', 'inputs', 'corpus', 'variants', 'limit'];
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '').replace(/-(.)/g, (_, c) => c.toUpperCase());
    if (!keys.includes(key) || argv[i + 1] === undefined) {
      console.error(`compare.mjs: unknown or incomplete option ${argv[i]}`);
      process.exit(2);
    }
    if (Array.isArray(options[key])) options[key].push(argv[i + 1]);
    else options[key] = argv[i + 1];
  }
  if (!options.native || !options.wasm || !options.work) {
    console.error('usage: node compare.mjs --native DIR --wasm DIR --work DIR [--cases DIR] ' +
      '[--check-cases DIR] [--explain-cases DIR] [--sql-cases DIR] [--compare-cases DIR] [--inputs DIR]... ' +
      '[--corpus DIR]... [--limit N] [--variants DIR]');
    process.exit(2);
  }
}
const work = path.resolve(options.work);
fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(path.join(work, 'differ'), { recursive: true });

const programs = ['relalg', 'relalg-check', 'relalg-explain', 'relalg-sql', 'relalg-compare'];
const native = Object.fromEntries(programs.map((p) => [p, path.resolve(options.native, p)]));
// Each program imports its memory (the page sets how far it may grow) and a hook its allocator
// calls when that memory cannot grow; here the memory may grow to wasm32's whole 4 GB.
const modules = {};
const initialPages = {};
for (const program of programs) {
  const bytes = fs.readFileSync(path.resolve(options.wasm, `${program}.wasm`));
  modules[program] = await WebAssembly.compile(bytes);
  initialPages[program] = importedMemoryPages(bytes);
}
const kMostPages = 65536;
const devNull = fs.openSync('/dev/null', 'r');

// What one run did: its status, its output streams, and the files of its folder afterwards.
function snapshot(dir) {
  const files = {};
  const walk = (at, prefix) => {
    for (const entry of fs.readdirSync(at, { withFileTypes: true })) {
      const name = prefix + entry.name;
      if (entry.isDirectory()) {
        files[name + '/'] = null;
        walk(path.join(at, entry.name), name + '/');
      } else {
        files[name] = fs.readFileSync(path.join(at, entry.name));
      }
    }
  };
  walk(dir, '');
  return files;
}

// The native relalg asks the shell to run PAUSE after a complete run; where there is no such
// command the shell says so on standard error. The WebAssembly build has no shell to ask.
const pauseLine = /^sh: [0-9]+: PAUSE: not found\n/gm;

function runNative(program, args, dir) {
  return new Promise((resolve) => {
    const child = spawn(native[program], args, { cwd: dir, stdio: ['ignore', 'pipe', 'pipe'] });
    const out = [], err = [];
    child.stdout.on('data', (b) => out.push(b));
    child.stderr.on('data', (b) => err.push(b));
    child.on('close', (code, signal) => {
      const stderr = Buffer.concat(err);
      resolve({
        status: signal ? `signal ${signal}` : String(code),
        stdout: Buffer.concat(out),
        stderr: program === 'relalg'
          ? Buffer.from(stderr.toString('latin1').replace(pauseLine, ''), 'latin1') : stderr,
        files: snapshot(dir),
      });
    });
  });
}

// Node's WASI never closes the folders it opens for a program, and a few thousand runs would
// use up the file descriptors: they are found by what they name and closed after the run.
function closeFolders(folders) {
  const names = new Set(folders.map((f) => fs.realpathSync(f)));
  for (const fd of fs.readdirSync('/proc/self/fd').map(Number)) {
    let name;
    try {
      name = fs.readlinkSync(`/proc/self/fd/${fd}`);
    } catch {
      continue;  // the listing's own descriptor, closed by now
    }
    if (names.has(name)) fs.closeSync(fd);
  }
}

// Runs in `dir`, which the program sees as its current folder; an argument naming a /dev device
// gets /dev as well.
async function runWasm(program, args, dir) {
  const outPath = path.join(work, 'wasm.stdout'), errPath = path.join(work, 'wasm.stderr');
  const stdout = fs.openSync(outPath, 'w'), stderr = fs.openSync(errPath, 'w');
  const preopens = { '.': dir };
  if (args.some((a) => a.startsWith('/dev/'))) preopens['/dev'] = '/dev';
  const wasi = new WASI({ version: 'preview1', args: [program, ...args], env: {}, preopens,
    stdin: devNull, stdout, stderr, returnOnExit: true });
  let status;
  try {
    const memory = new WebAssembly.Memory({ initial: initialPages[program], maximum: kMostPages });
    const instance = await WebAssembly.instantiate(modules[program], {
      env: { memory },
      relalg: { out_of_memory: () => { throw new Error('out of memory'); } },
      wasi_snapshot_preview1: wasi.wasiImport,
    });
    // A process's status is a byte: relalg's -1 is 255 in both builds.
    status = String(wasi.start(instance) & 255);
  } catch (e) {
    status = `trap: ${e.message}`;
  }
  fs.closeSync(stdout);
  fs.closeSync(stderr);
  closeFolders(Object.values(preopens));
  return {
    status, stdout: fs.readFileSync(outPath), stderr: fs.readFileSync(errPath), files: snapshot(dir),
  };
}

// A fresh folder for one program of one build, prepared by `prepare`.
function folder(build, program, prepare) {
  const dir = path.join(work, 'run', build, program);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  prepare(dir);
  return dir;
}

// Both builds run each program with its arguments in folders that start alike. The native
// programs run in processes of their own meanwhile.
async function runBoth(jobs, prepare) {
  const natives =
    jobs.map(([program, args]) => runNative(program, args, folder('native', program, prepare)));
  const wasms = [];
  for (const [program, args] of jobs) {
    wasms.push(await runWasm(program, args, folder('wasm', program, prepare)));
  }
  const results = await Promise.all(natives);
  return results.map((native, i) => ({ native, wasm: wasms[i] }));
}

const show = (bytes) => {
  const text = bytes.toString('latin1');
  return text.length > 600 ? `${text.slice(0, 600)}... (${text.length} bytes)` : text;
};

// The first difference between two runs, or '' when they agree.
function difference(a, b) {
  if (a.status !== b.status) return `exit status: native ${a.status}, wasm ${b.status}`;
  for (const stream of ['stdout', 'stderr']) {
    if (!a[stream].equals(b[stream])) {
      return `${stream}:\n--- native\n${show(a[stream])}\n--- wasm\n${show(b[stream])}`;
    }
  }
  const names = [...new Set([...Object.keys(a.files), ...Object.keys(b.files)])].sort();
  for (const name of names) {
    const x = a.files[name], y = b.files[name];
    if (x === undefined || y === undefined) {
      return `file ${name}: only in the ${x === undefined ? 'wasm' : 'native'} run`;
    }
    if (x !== null && !x.equals(y)) {
      return `file ${name}:\n--- native\n${show(x)}\n--- wasm\n${show(y)}`;
    }
  }
  return '';
}

// Each part's outcome is told as soon as it is known.
const tell = (line) => console.log(line);
let differences = 0;
function record(name, program, runs, input) {
  const diff = difference(runs.native, runs.wasm);
  if (!diff) return true;
  if (++differences <= 10) console.log(`DIFFERS ${name} (${program})\n${diff}\n`);
  if (input !== undefined) {
    fs.writeFileSync(path.join(work, 'differ', name.replace(/[^\w.-]+/g, '_')), input);
  }
  return false;
}

const argWords = (file) => fs.readFileSync(file, 'utf8').split(/\s+/).filter(Boolean);

// End-to-end cases: the argument words of run_case.sh, with the paths made relative to the
// run's folder, which both builds can name alike.
if (options.cases) {
  let agreed = 0, differed = 0;
  const skipped = [];
  for (const name of fs.readdirSync(options.cases).sort()) {
    const dir = path.join(options.cases, name);
    if (!fs.statSync(dir).isDirectory()) continue;
    const has = (f) => fs.existsSync(path.join(dir, f));
    if (has('memory_limit')) {
      skipped.push(`${name} (a native address-space limit; the WebAssembly memory has its own)`);
      continue;
    }
    const words = has('args') ? argWords(path.join(dir, 'args')) : ['IN', 'OUT'];
    const args = words.map((w) => w.replaceAll('IN', 'input.txt').replaceAll('OUT', 'report.txt')
      .replaceAll('FOLDER', '.'));
    if (args.some((a) => a.startsWith('/dev/') && !fs.existsSync(a))) {
      skipped.push(`${name} (no ${args.find((a) => a.startsWith('/dev/'))} here)`);
      continue;
    }
    const [runs] = await runBoth([['relalg', args]], (d) => {
      if (has('input.txt')) fs.copyFileSync(path.join(dir, 'input.txt'), path.join(d, 'input.txt'));
      if (has('before.txt')) fs.copyFileSync(path.join(dir, 'before.txt'), path.join(d, 'report.txt'));
    });
    if (record(`case ${name}`, 'relalg', runs)) agreed++; else differed++;
  }
  tell(`end-to-end cases: ${agreed} agree, ${differed} differ, ${skipped.length} skipped` +
    skipped.map((s) => `\n  skipped: ${s}`).join(''));
}

// The case folders of relalg-check, relalg-explain and relalg-sql. A WebAssembly relalg-check has
// no file system of its own to ask about OUTPUT (check_main.cpp), so a case whose native findings
// speak of OUTPUT is skipped.
async function runCaseFolders(cases, program) {
  let agreed = 0, differed = 0;
  const skipped = [];
  for (const name of fs.readdirSync(cases).sort()) {
    const dir = path.join(cases, name);
    if (!fs.statSync(dir).isDirectory()) continue;
    const has = (f) => fs.existsSync(path.join(dir, f));
    const words = has('args') ? argWords(path.join(dir, 'args')) : ['IN'];
    const args = words.map((w) => w.replaceAll('IN', 'input.txt').replaceAll('OUT', 'report.txt'));
    const [runs] = await runBoth([[program, args]], (d) => {
      for (const file of ['input.txt', 'reference.txt']) {
        if (has(file)) fs.copyFileSync(path.join(dir, file), path.join(d, file));
      }
    });
    if (program === 'relalg-check' && args.length === 2 && runs.native.stdout.toString('latin1')
      .split('\n').some((line) => line.startsWith(`${args[1]}: `))) {
      skipped.push(`${name} (a finding about OUTPUT, which only the native build makes)`);
      continue;
    }
    if (record(`${program} case ${name}`, program, runs)) agreed++; else differed++;
  }
  tell(`${program} cases: ${agreed} agree, ${differed} differ, ${skipped.length} skipped` +
    skipped.map((s) => `\n  skipped: ${s}`).join(''));
}
if (options.checkCases) await runCaseFolders(options.checkCases, 'relalg-check');
if (options.explainCases) await runCaseFolders(options.explainCases, 'relalg-explain');
if (options.sqlCases) await runCaseFolders(options.sqlCases, 'relalg-sql');
if (options.compareCases) await runCaseFolders(options.compareCases, 'relalg-compare');

function occurrences(text, word) {
  let n = 0;
  for (let at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) n++;
  return n;
}

// The fuzz target's bound (fuzz/relalg_fuzz.cpp): inputs whose products or doubled messages
// could grow without limit say nothing about the builds, only about patience.
function bounded(input) {
  const text = input.toString('latin1');
  const nl = text.indexOf('\n');
  const query = nl < 0 ? text : text.slice(0, nl);
  const doubling =
    ['union', 'minus', 'product', 'AND', 'OR'].reduce((n, w) => n + occurrences(query, w), 0);
  if (doubling > 10) return false;
  let records = occurrences(text, '\n') + 1;
  for (let i = occurrences(query, 'product'); i > 0; i--) records *= records;
  return records <= 1e5;
}

// splitmix32-like: the same variants on every machine.
function seeded(seed) {
  let s = seed >>> 0;
  return (n) => {
    s = (s + 0x9e3779b9) >>> 0;
    let z = s;
    z = Math.imul(z ^ (z >>> 16), 0x85ebca6b) >>> 0;
    z = Math.imul(z ^ (z >>> 13), 0xc2b2ae35) >>> 0;
    return ((z ^ (z >>> 16)) >>> 0) % n;
  };
}

// A few edits of the kinds people make and relalg's format lets through, mostly in the data
// lines: a text field cut short or left without quotes, and stray bytes.
function variant(input, seed) {
  const below = seeded(seed);
  let text = input.toString('latin1');
  const edits = 1 + below(4);
  for (let e = 0; e < edits; e++) {
    const fields = [...text.matchAll(/'[^'\n,]*'/g)];
    const kind = below(3);
    if (kind === 0 && fields.length > 0) {
      const f = fields[below(fields.length)];
      const inner = f[0].slice(1, -1);
      const into = ['', "'", inner.slice(0, 1), inner, `'${inner}`, ` ${f[0]}`][below(6)];
      text = text.slice(0, f.index) + into + text.slice(f.index + f[0].length);
    } else {
      const at = below(text.length + 1);
      if (kind === 1 && at < text.length) {
        text = text.slice(0, at) + text.slice(at + 1);
      } else {
        const byte = [',', "'", ' ', '\n', '\r', '(', ')', 'A', '-'][below(9)];
        text = text.slice(0, at) + byte + text.slice(at);
      }
    }
  }
  return Buffer.from(text, 'latin1');
}

// Inputs of a fuzz corpus may hold any query: relalg and relalg-explain run only those the fuzz
// targets would run; relalg-check and relalg-sql, which evaluate nothing, all of them.
// The input's query with its first comparison or set operation changed, for relalg-compare to
// tell apart: a reference over the same schema, so that the search for a counterexample runs.
function mutated(input) {
  const text = input.toString('latin1');
  const end = text.indexOf('\n');
  const query = end < 0 ? text : text.slice(0, end);
  for (const [from, to] of [['minus(', 'union('], ['union(', 'minus('], ['NEQ(', 'EQ('], ['EQ(', 'NEQ('],
    ['LT(', 'GTE('], ['GT(', 'LTE('], ['LTE(', 'GT('], ['GTE(', 'LT(']]) {
    if (query.includes(from)) return Buffer.from(query.replace(from, to), 'latin1');
  }
  return Buffer.from(query, 'latin1');
}

// relalg-compare runs on generated inputs only, each against a changed query of its own.
async function runInputs(label, files, corpus = false, compare = false) {
  let agreed = 0, differed = 0, notEvaluated = 0;
  for (const [name, input] of files) {
    const jobs = [['relalg-check', ['input.txt']], ['relalg-sql', ['input.txt']]];
    if (!corpus || bounded(input)) {
      jobs.push(['relalg', ['input.txt', 'report.txt']], ['relalg-explain', ['input.txt']]);
    } else {
      notEvaluated++;
    }
    if (compare) {
      jobs.push(['relalg-compare',
        ['input.txt', 'reference.txt', '--counterexample', 'c.txt', '--generated', '20']]);
    }
    const runs = await runBoth(jobs, (d) => {
      fs.writeFileSync(path.join(d, 'input.txt'), input);
      if (compare) fs.writeFileSync(path.join(d, 'reference.txt'), mutated(input));
    });
    // Every run is recorded, so that each difference is told.
    if (runs.map((r, i) => record(`${label}/${name}`, jobs[i][0], r, input)).every(Boolean)) agreed++;
    else differed++;
  }
  tell(`${label}: ${agreed} inputs agree, ${differed} differ` + (notEvaluated ? ` (${notEvaluated} ` +
    'through relalg-check and relalg-sql only: their queries could grow without limit, so the ' +
    'fuzz targets skip them too)' : ''));
}

function listed(dir, limit = Infinity) {
  let names = fs.readdirSync(dir).filter((n) => fs.statSync(path.join(dir, n)).isFile()).sort();
  if (names.length > limit) {
    names = Array.from({ length: limit }, (_, i) => names[Math.floor(i * names.length / limit)]);
  }
  return names.map((n) => [n, fs.readFileSync(path.join(dir, n))]);
}

for (const dir of options.inputs) await runInputs(path.basename(dir), listed(dir), false, true);
for (const dir of options.corpus) {
  await runInputs(path.basename(dir), listed(dir, Number(options.limit ?? 1000)), true);
}
if (options.variants) {
  await runInputs(`variants of ${path.basename(options.variants)}`,
    listed(options.variants).map(([n, input], i) => [n, variant(input, i + 1)]));
}

if (differences > 0) {
  console.log(`${differences} runs differ; their inputs are in ${path.join(work, 'differ')}`);
  process.exit(1);
}
console.log('the WebAssembly build agrees with the native build');
