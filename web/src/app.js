// The page: an input file in an editor, relalg's report and messages, relalg-check's findings.
// The programs run in worker.js; this file only moves text between the page and the worker.

const $ = (id) => document.getElementById(id);
const input = $('input');
const gutter = $('gutter');
const report = $('report');
const diagnostics = $('diagnostics');
const findings = $('findings');
const status = $('status');

// Larger files run from their bytes; the editor shows only their beginning.
const kEditorBytes = 2 << 20;
const kShownLines = 1000;
const kShownReportBytes = 2 << 20;

// The bytes of a loaded file, sent as they are while the editor still shows what was loaded.
let loaded = null;
let reportBytes = new Uint8Array();
let running = false;
const worker = new Worker('worker.js', { type: 'module' });

function showPageError(message) {
  const box = $('page-error');
  box.hidden = false;
  box.textContent = `The page itself failed: ${message}`;
}
window.addEventListener('error', (e) => showPageError(e.message));
window.addEventListener('unhandledrejection', (e) => showPageError(String(e.reason)));
worker.addEventListener('error', (e) => { running = false; showPageError(e.message || 'the worker failed'); });

function renumber() {
  const lines = input.value.split('\n').length;
  let numbers = '';
  for (let i = 1; i <= lines; i++) numbers += `${i}\n`;
  gutter.textContent = numbers;
  gutter.scrollTop = input.scrollTop;
}
input.addEventListener('input', renumber);
input.addEventListener('scroll', () => { gutter.scrollTop = input.scrollTop; });

function load(bytes, name) {
  const text = new TextDecoder('utf-8').decode(bytes);
  if (bytes.length > kEditorBytes) {
    const head = text.split('\n', kShownLines).join('\n');
    input.value = head;
    input.readOnly = true;
    status.textContent = `${name}: ${bytes.length.toLocaleString()} bytes; the editor shows the first ${kShownLines} lines, Run uses the whole file`;
  } else {
    input.value = text;
    input.readOnly = false;
    status.textContent = `${name} loaded`;
  }
  loaded = { bytes, shown: input.value };
  renumber();
}

// What the programs get: a loaded file byte for byte while unchanged, else the editor's text as
// UTF-8 with LF line ends.
function inputBytes() {
  if (loaded && input.value === loaded.shown) return loaded.bytes;
  return new TextEncoder().encode(input.value.replace(/\r\n?/g, '\n'));
}

// relalg-check's output, one entry per finding: the finding line, the source and caret lines,
// and its note.
function parseFindings(textOut) {
  const out = [];
  const head = /^.*?:(\d+):(\d+): (warning|error|note): /;
  for (const line of textOut.split('\n')) {
    if (line === '') continue;
    const m = head.exec(line);
    const last = out[out.length - 1];
    if (m && (m[3] !== 'note' || !last || last.where !== `${m[1]}:${m[2]}` || last.hasNote)) {
      out.push({ line: +m[1], column: +m[2], level: m[3], where: `${m[1]}:${m[2]}`, text: line, hasNote: m[3] === 'note' });
    } else if (last) {
      last.text += `\n${line}`;
      if (m) last.hasNote = true;
    }
  }
  return out;
}

// Puts the cursor at a line and a byte column of the editor's text.
function goTo(line, column) {
  const lines = input.value.split('\n');
  if (line > lines.length) return;
  let offset = 0;
  for (let i = 0; i < line - 1; i++) offset += lines[i].length + 1;
  const bytes = new TextEncoder().encode(lines[line - 1]);
  const prefix = new TextDecoder('utf-8').decode(bytes.slice(0, Math.max(0, column - 1)));
  offset += Math.min(prefix.length, lines[line - 1].length);
  input.focus();
  input.setSelectionRange(offset, offset);
  const lineHeight = parseFloat(getComputedStyle(input).lineHeight) || 16;
  input.scrollTop = Math.max(0, (line - 5) * lineHeight);
}

function showFindings(list) {
  findings.replaceChildren();
  for (const f of list) {
    const item = document.createElement('li');
    item.className = f.level;
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = f.text;
    button.addEventListener('click', () => goTo(f.line, f.column));
    item.append(button);
    findings.append(item);
  }
}

function run() {
  if (running) return;
  running = true;
  status.textContent = 'running…';
  worker.postMessage({ bytes: inputBytes() });
}

worker.addEventListener('message', ({ data }) => {
  running = false;
  if (data.error) {
    showPageError(data.error);
    status.textContent = 'the run failed';
    return;
  }
  reportBytes = data.report;
  // A page cannot lay out tens of megabytes of text; a long report shows its beginning.
  let shown = data.report;
  if (shown.length > kShownReportBytes) {
    const cut = shown.lastIndexOf(10, kShownReportBytes);
    shown = shown.subarray(0, cut + 1);
  }
  report.textContent = new TextDecoder('utf-8').decode(shown);
  diagnostics.textContent = data.stderr;
  const list = parseFindings(data.check);
  showFindings(list);
  $('download').disabled = reportBytes.length === 0;
  status.textContent = `relalg exit status ${data.status}; ${list.length} finding${list.length === 1 ? '' : 's'}; ${data.millis} ms` +
    (shown.length < data.report.length
      ? `; the report has ${data.report.length.toLocaleString()} bytes: the first ${shown.length.toLocaleString()} are shown, Download has them all`
      : '');
  report.dataset.runs = String(Number(report.dataset.runs) + 1);
});

$('run').addEventListener('click', run);
document.addEventListener('keydown', (e) => {
  if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
    e.preventDefault();
    run();
  }
});

$('file').addEventListener('change', async (e) => {
  const file = e.target.files[0];
  if (file) load(new Uint8Array(await file.arrayBuffer()), file.name);
  e.target.value = '';
});

$('example').addEventListener('change', async (e) => {
  const name = e.target.value;
  if (!name) return;
  const response = await fetch(`examples/${name}`);
  if (!response.ok) throw new Error(`cannot load examples/${name}: ${response.status}`);
  load(new Uint8Array(await response.arrayBuffer()), name);
});

$('download').addEventListener('click', () => {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([reportBytes], { type: 'text/plain' }));
  link.download = 'report.txt';
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
});

// A link that holds the input, so that a student can send a teacher the exact case.
function toBase64Url(bytes) {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}
function fromBase64Url(text) {
  const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

$('share').addEventListener('click', async () => {
  const bytes = inputBytes();
  if (bytes.length > 200000) {
    status.textContent = 'this input is too large for a link; send the file instead';
    return;
  }
  history.replaceState(null, '', `#input=${toBase64Url(bytes)}`);
  try {
    await navigator.clipboard.writeText(location.href);
    status.textContent = 'link copied';
  } catch {
    status.textContent = 'the link is in the address bar';
  }
});

const fragment = new URLSearchParams(location.hash.slice(1)).get('input');
if (fragment) load(fromBase64Url(fragment), 'the link\'s input');
renumber();
