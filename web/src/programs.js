// The WebAssembly programs, compiled once for the page and handed to each worker it starts.
// Each program imports its memory, so that the page decides how far it may grow.

// The smallest memory (in 64 KiB pages) that a module's imported memory asks for: the import
// section (id 2) lists each import as module name, field name, kind, and for a memory (kind 2)
// its limits.
export function importedMemoryPages(bytes) {
  let at = 8;
  const leb = () => {
    let value = 0;
    let shift = 0;
    for (;;) {
      const byte = bytes[at++];
      value += (byte & 0x7f) * 2 ** shift;
      if (byte < 0x80) return value;
      shift += 7;
    }
  };
  const skipName = () => { const length = leb(); at += length; };
  while (at < bytes.length) {
    const id = bytes[at++];
    const size = leb();
    const next = at + size;
    if (id === 2) {
      for (let count = leb(); count > 0; count--) {
        skipName();
        skipName();
        const kind = bytes[at++];
        if (kind === 2) {
          at++;  // the limits' flags; the minimum follows
          return leb();
        }
        if (kind === 0) {
          leb();  // a function's type index
        } else if (kind === 1) {
          at++;  // a table's element type, then its limits
          const flags = bytes[at++];
          leb();
          if (flags & 1) leb();
        } else if (kind === 3) {
          at += 2;  // a global's type and mutability
        } else {
          return 0;
        }
      }
    }
    at = next;
  }
  return 0;
}

// {module, initialPages} for `name`.wasm.
export async function loadProgram(name) {
  const response = await fetch(`${name}.wasm`);
  if (!response.ok) throw new Error(`cannot load ${name}.wasm: ${response.status}`);
  const bytes = new Uint8Array(await response.arrayBuffer());
  return { module: await WebAssembly.compile(bytes), initialPages: importedMemoryPages(bytes) };
}
