// A link that carries an input file in its fragment: "#in=LENGTH.CRC.DATA", DATA being the
// file compressed (raw deflate) in base64url, LENGTH its size in bytes and CRC the CRC-32 of
// its bytes in hex; and, for the Compare tab, a reference file the same way as "&ref=...". A
// link cut short or altered on its way fails the check instead of loading part of a file. Links
// made before compression ("#input=DATA", the bytes themselves) still load.
//
// Raw deflate goes through the 'gzip' format of CompressionStream, the one every browser and
// Node with those streams knows ('deflate-raw' came later: Chromium 103, Node 21): gzip is raw
// deflate between a header and a trailer of the CRC-32 and the length, the two numbers the link
// already carries. So a link made by any browser opens in any other, and links made with
// 'deflate-raw' open unchanged.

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

// `bytes` through a compression stream; null once the output passes `limit` bytes, so that a
// link that claims a small file cannot unpack into gigabytes.
async function through(stream, bytes, limit = Infinity) {
  const reader = new Blob([bytes]).stream().pipeThrough(stream).getReader();
  const parts = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.length;
    if (total > limit) {
      await reader.cancel();
      return null;
    }
    parts.push(value);
  }
  const out = new Uint8Array(total);
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

const kGzipHeaderSize = 10;
const kGzipTrailerSize = 8;

// The raw deflate stream inside a gzip member: the fixed header and any optional fields
// (a name, a comment, extra bytes, a header CRC) left out, and the trailer.
function deflateOfGzip(gzip) {
  const flags = gzip[3];
  let at = kGzipHeaderSize;
  if (flags & 4) at += 2 + (gzip[at] | (gzip[at + 1] << 8));
  for (const bit of [8, 16]) {
    if (flags & bit) {
      while (gzip[at] !== 0) at++;
      at++;
    }
  }
  if (flags & 2) at += 2;
  return gzip.subarray(at, gzip.length - kGzipTrailerSize);
}

// A gzip member around a raw deflate stream, for bytes of this length and CRC-32.
function gzipOfDeflate(deflate, length, crc) {
  const gzip = new Uint8Array(kGzipHeaderSize + deflate.length + kGzipTrailerSize);
  gzip.set([0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0xff]);
  gzip.set(deflate, kGzipHeaderSize);
  const trailer = new DataView(gzip.buffer, kGzipHeaderSize + deflate.length);
  trailer.setUint32(0, crc, true);
  trailer.setUint32(4, length % 0x100000000, true);
  return gzip;
}

async function packed(bytes) {
  const data = deflateOfGzip(await through(new CompressionStream('gzip'), bytes));
  return `${bytes.length}.${crc32(bytes).toString(16).padStart(8, '0')}.${toBase64Url(data)}`;
}

// The bytes a packed value holds, or null when it fails its check.
async function unpacked(value) {
  const m = /^(\d+)\.([0-9a-f]{8})\.([A-Za-z0-9_-]*)$/.exec(value);
  if (!m) return null;
  try {
    const [length, crc] = [Number(m[1]), parseInt(m[2], 16)];
    const gzip = gzipOfDeflate(fromBase64Url(m[3]), length, crc);
    const bytes = await through(new DecompressionStream('gzip'), gzip, length);
    return bytes !== null && bytes.length === length && crc32(bytes) === crc ? bytes : null;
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
