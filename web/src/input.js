// The input: the editor's text, the count of its edits, and a loaded file whose bytes go to the
// programs while the text is still as loaded; the names the programs and the downloads use.
import { fileNameOf } from './editor.js';
import { textBytes } from './text_bytes.js';

export class Input {
  constructor() {
    this.view = null;  // the input's editor, once made
    // Counts edits: a result or a check belongs to the version of the text it was made from.
    this.version = 0;
    // A loaded file: {doc, bytes, valid}, its text as loaded, its bytes, and whether they are
    // UTF-8.
    this.loaded = null;
  }

  // The input's file name, which follows its text (a load's Undo brings the old name back).
  fileName() {
    return fileNameOf(this.view);
  }

  // The bytes the programs get for `doc`: the loaded file's while the text is as loaded.
  bytes(doc = this.view.state.doc) {
    const { loaded } = this;
    if (loaded && (doc === loaded.doc || (doc.length === loaded.doc.length && doc.eq(loaded.doc)))) return loaded.bytes;
    return textBytes(doc);
  }

  // Whether `bytes` (from bytes()) are the text's lines: a loaded file that is not UTF-8 is not.
  areLines(bytes) {
    return !(this.loaded && bytes === this.loaded.bytes && !this.loaded.valid);
  }

  // What a download is called: the input's name without its extension, then `what`.
  downloadName(what, name = this.fileName()) {
    return `${name.replace(/\.[^.]*$/, '') || 'input'}-${what}`;
  }
}

// A name the programs can open in their folder.
export function safeName(name) {
  const base = name.split(/[\\/]/).pop().replace(/[^\w.+-]/g, '_');
  return base && base !== '.' && base !== '..' ? base : 'input.txt';
}
