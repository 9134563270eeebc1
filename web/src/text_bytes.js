// The UTF-8 bytes of the editor's text, fast enough for a file of 50 MB that is being edited.
// The editor keeps its text as a tree whose unchanged parts every version shares, so the bytes
// of each leaf (a few dozen lines) are kept, and an edit re-encodes only the leaves it touched.
import { Text } from '@codemirror/state';

const leafBytes = new WeakMap();
const encoder = new TextEncoder();

function leaves(text, out) {
  if (text.children) for (const child of text.children) leaves(child, out);
  else out.push(text);
  return out;
}

// Lines in a leaf are joined by "\n", and so are neighbouring leaves.
export function textBytes(text) {
  const parts = leaves(text, []);
  let size = parts.length - 1;
  const encoded = parts.map((leaf) => {
    let bytes = leafBytes.get(leaf);
    if (!bytes) {
      bytes = encoder.encode(leaf.toString());
      leafBytes.set(leaf, bytes);
    }
    size += bytes.length;
    return bytes;
  });
  const out = new Uint8Array(Math.max(size, 0));
  let at = 0;
  encoded.forEach((bytes, i) => {
    if (i > 0) out[at++] = 10;
    out.set(bytes, at);
    at += bytes.length;
  });
  return out;
}

// Lets textBytes take a text's bytes from the file it was decoded from, which must be valid
// UTF-8: each leaf's lines are the next lines of the file.
export function primeTextBytes(text, bytes) {
  let at = 0;
  for (const leaf of leaves(text, [])) {
    let end = at;
    for (let lines = leaf.lines; lines > 1; lines--) end = bytes.indexOf(10, end) + 1;
    end = bytes.indexOf(10, end);
    if (end < 0) end = bytes.length;
    leafBytes.set(leaf, bytes.subarray(at, end));
    at = end + 1;
  }
}

const breathe = () => new Promise((resolve) => {
  const channel = new MessageChannel();
  channel.port1.onmessage = resolve;
  channel.port2.postMessage(0);
});

// Builds a text from the bytes of a file a part at a time, giving the page room to breathe
// between parts; `progress(done)` hears how far it got, as a fraction.
export async function decodeText(bytes, progress) {
  const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
  const kPart = 1 << 20;
  let text = null;
  let carry = '';
  for (let at = 0; at < bytes.length || text === null; at += kPart) {
    const last = at + kPart >= bytes.length;
    const chunk = carry + decoder.decode(bytes.subarray(at, at + kPart), { stream: !last });
    // A part ends at its last line end, so that no line is cut in two.
    const cut = last ? chunk.length : chunk.lastIndexOf('\n');
    if (cut < 0) {
      carry = chunk;
      continue;
    }
    const lines = chunk.slice(0, cut).split('\n');
    carry = chunk.slice(cut + 1);
    const part = Text.of(lines);
    text = text === null ? part : text.append(Text.of(['', ''])).append(part);
    if (!last) {
      progress(at / bytes.length);
      await breathe();
    }
  }
  return text;
}
