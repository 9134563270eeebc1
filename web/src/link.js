// A link that carries an input file in its fragment: "#in=LENGTH.CRC.DATA", DATA being the
// file compressed (deflate-raw) in base64url, LENGTH its size in bytes and CRC the CRC-32 of
// its bytes in hex; and, for the Compare tab, a reference file the same way as "&ref=...". A
// link cut short or altered on its way fails the check instead of loading part of a file. Links made before compression ("#input=DATA", the bytes themselves) still
// load.

const kCrcTable = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

export function crc32(bytes) {
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) c = kCrcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function toBase64Url(bytes) {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fromBase64Url(text) {
  const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

async function through(stream, bytes) {
  const out = new Response(new Blob([bytes]).stream().pipeThrough(stream));
  return new Uint8Array(await out.arrayBuffer());
}

async function packed(bytes) {
  const data = await through(new CompressionStream('deflate-raw'), bytes);
  return `${bytes.length}.${crc32(bytes).toString(16).padStart(8, '0')}.${toBase64Url(data)}`;
}

// The bytes a packed value holds, or null when it fails its check.
async function unpacked(value) {
  const m = /^(\d+)\.([0-9a-f]{8})\.([A-Za-z0-9_-]*)$/.exec(value);
  if (!m) return null;
  try {
    const bytes = await through(new DecompressionStream('deflate-raw'), fromBase64Url(m[3]));
    return bytes.length === Number(m[1]) && crc32(bytes) === parseInt(m[2], 16) ? bytes : null;
  } catch {
    return null;
  }
}

// The fragment (without "#") that carries `bytes`, and `reference` unless it is empty.
export async function makeFragment(bytes, reference = new Uint8Array()) {
  const input = `in=${await packed(bytes)}`;
  return reference.length ? `${input}&ref=${await packed(reference)}` : input;
}

// What a fragment holds: {bytes, reference} for a link's input (reference: the bytes of its
// reference file, or null), {broken: true} for a link that fails its check, or null for a
// fragment that is no link.
export async function readFragment(fragment) {
  const params = new URLSearchParams(fragment);
  const old = params.get('input');
  if (old !== null) {
    try {
      return { bytes: fromBase64Url(old), reference: null };
    } catch {
      return { broken: true };
    }
  }
  const value = params.get('in');
  if (value === null) return null;
  const bytes = await unpacked(value);
  const ref = params.get('ref');
  const reference = ref === null ? null : await unpacked(ref);
  if (bytes === null || (ref !== null && reference === null)) return { broken: true };
  return { bytes, reference };
}
