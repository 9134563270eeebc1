// Loading a text into the editor: a file picked, an example, and the reference query's file. The
// programs get a loaded file's very bytes until the text is edited; the old text stays one Undo
// away, with a notice that says what came in.
import { replaceText } from './editor.js';
import { $ } from './page.js';
import { notice } from './problems.js';
import { safeName } from './input.js';
import { primeTextBytes, decodeText } from './text_bytes.js';
import { plural } from './views.js';

function isValidUtf8(bytes) {
  try {
    new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    return true;
  } catch {
    return false;
  }
}

// `page`: {input, newDocument() (keeping.js: a load starts a new line of descent), reference()
// (the reference query's editor)}.
export function makeLoading(page) {
  const { input } = page;
  const status = $('status');

  // Puts a file's bytes into the editor; the programs get those very bytes until the text is
  // edited. Returns the text it replaced, and whether the bytes are UTF-8.
  async function setBytes(bytes, name, undoable) {
    const text = await decodeText(bytes, (done) => {
      status.textContent = `loading ${name}: ${Math.round(100 * done)}%`;
    });
    const { view } = input;
    const before = view.state.doc;
    replaceText(view, text, { undoable, name: safeName(name) });
    input.loaded = { doc: view.state.doc, bytes, valid: isValidUtf8(bytes) };
    if (input.loaded.valid) primeTextBytes(view.state.doc, bytes);
    if (status.textContent.startsWith('loading')) status.textContent = '';
    return { before, valid: input.loaded.valid };
  }

  // Loads bytes as the new text; the old text stays one Undo away.
  async function load(bytes, name, what) {
    page.newDocument();
    const { before, valid } = await setBytes(bytes, name, true);
    const replaced = before.length > 0 && !before.eq(input.view.state.doc);
    notice(`${what} loaded${replaced ? ' in place of your text' : ''}.` +
      (valid ? '' : ' It is not valid UTF-8: the editor shows replacement marks, and Run uses the bytes as they are until you edit.'),
    replaced);
  }

  $('reference-file').addEventListener('change', async (e) => {
    const file = e.target.files[0];
    e.target.value = '';
    if (!file) return;
    const text = await decodeText(new Uint8Array(await file.arrayBuffer()), () => {});
    replaceText(page.reference(), text);
    notice(`The reference ${file.name} loaded: line 1 is the reference query.`, false);
  });

  $('file').addEventListener('change', async (e) => {
    const file = e.target.files[0];
    e.target.value = '';
    if (file) await load(new Uint8Array(await file.arrayBuffer()), file.name, `${file.name} (${plural(file.size, 'byte')})`);
  });

  for (const button of document.querySelectorAll('[data-example]')) {
    button.addEventListener('click', async () => {
      const name = button.dataset.example;
      const response = await fetch(`examples/${name}`);
      if (!response.ok) throw new Error(`cannot load examples/${name}: ${response.status}`);
      await load(new Uint8Array(await response.arrayBuffer()), name, `The example ${name}`);
    });
  }

  return { setBytes, load };
}
