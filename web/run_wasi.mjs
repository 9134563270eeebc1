// Runs a WebAssembly program built for WASI under Node, in the current folder (which the program
// sees as its own), with the arguments given, and exits with its status. For the build, which
// runs web/engine_words.cpp this way: the WebAssembly build makes no program for the machine it
// runs on.
//
// usage: node run_wasi.mjs PROGRAM.wasm [ARGUMENT...]
import fs from 'node:fs';
import { WASI } from 'node:wasi';
import { importedMemoryPages } from './src/programs.js';

const [programPath, ...args] = process.argv.slice(2);
if (!programPath) {
  console.error('usage: node run_wasi.mjs PROGRAM.wasm [ARGUMENT...]');
  process.exit(2);
}
const bytes = fs.readFileSync(programPath);
const wasi = new WASI({ version: 'preview1', args: [programPath, ...args], env: {}, preopens: { '.': '.' }, returnOnExit: true });
const initial = importedMemoryPages(bytes);
const instance = await WebAssembly.instantiate(await WebAssembly.compile(bytes), {
  env: { memory: new WebAssembly.Memory({ initial, maximum: Math.max(initial, 16384) }) },
  wasi_snapshot_preview1: wasi.wasiImport,
});
process.exitCode = wasi.start(instance);
