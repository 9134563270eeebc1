// A link that carries an input file in its fragment: "#in=LENGTH.CRC.DATA", DATA being the
// file compressed (deflate-raw) in base64url, LENGTH its size in bytes and CRC the CRC-32 of
// its bytes in hex. A link cut short or altered on its way fails the check instead of loading
// part of the file. Links made before compression ("#input=DATA", the bytes themselves) still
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

// The fragment (without "#") that carries `bytes`.
export async function makeFragment(bytes) {
  const packed = await through(new CompressionStream('deflate-raw'), bytes);
  return `in=${bytes.length}.${crc32(bytes).toString(16).padStart(8, '0')}.${toBase64Url(packed)}`;
}

// What a fragment holds: {bytes} for a link's input, {broken: true} for a link that fails its
// check, or null for a fragment that is no link.
export async function readFragment(fragment) {
  const params = new URLSearchParams(fragment);
  const old = params.get('input');
  if (old !== null) {
    try {
      return { bytes: fromBase64Url(old) };
    } catch {
      return { broken: true };
    }
  }
  const value = params.get('in');
  if (value === null) return null;
  const m = /^(\d+)\.([0-9a-f]{8})\.([A-Za-z0-9_-]*)$/.exec(value);
  if (!m) return { broken: true };
  try {
    const bytes = await through(new DecompressionStream('deflate-raw'), fromBase64Url(m[3]));
    if (bytes.length !== Number(m[1]) || crc32(bytes) !== parseInt(m[2], 16)) return { broken: true };
    return { bytes };
  } catch {
    return { broken: true };
  }
}
