// The text kept in the browser (store.js): saved a moment after the typing stops and as the page
// goes away, and brought back on the next visit. The other tabs of this page hear of it: a tab
// that shares this one's id (a duplicated tab) is told, and takes a new one; a newer text of
// this tab's document kept in another tab is offered here.
import { replaceText } from './editor.js';
import { $ } from './page.js';
import * as store from './store.js';

// How long the typing must stop before a save.
const kSavePause = 500;

// `page`: {input, reference() (the reference query's editor, made when first asked for),
// referenceText(), load(bytes, name, what) and setBytes(bytes, name, undoable) (loading.js),
// quietly(job) (sharing.js: the link in the address bar stays while `job` puts text in)}.
export function makeKeeping(page) {
  const { input } = page;
  const status = $('status');
  let saveTimer = 0;
  let saves = 0;
  let unsaved = false;
  // The text's line of descent: a load starts a new one, a new tab continues the latest tab's, and
  // a tab hears when another tab keeps a newer text of the same one.
  let documentId = store.newId();
  // The other tabs of this page.
  const tabsChannel = typeof BroadcastChannel === 'function' ? new BroadcastChannel('relalg-tabs') : null;
  let newerTab = null;

  function keptRecord(at) {
    return { bytes: input.bytes(), name: input.fileName(), reference: page.referenceText(), document: documentId, at };
  }

  function saveNow() {
    clearTimeout(saveTimer);
    if (!unsaved) return;
    unsaved = false;
    const serial = ++saves;
    const record = keptRecord(Date.now());
    store.save(record)
      .then(() => {
        if (serial === saves) document.body.dataset.saved = 'true';
        tabsChannel?.postMessage({ kind: 'saved', tab: store.tabId(), document: record.document, at: record.at });
      })
      .catch(() => { status.textContent = 'this browser does not keep the text: save it with a file'; });
  }

  function saveSoon() {
    clearTimeout(saveTimer);
    unsaved = true;
    document.body.dataset.saved = 'false';
    // A large text takes a moment to store: wait a little longer for the typing to stop.
    saveTimer = setTimeout(saveNow, kSavePause + input.view.state.doc.length / 50000);
  }

  // The page is going away (a reload, a closed tab, another app on a phone): the text is kept now,
  // and a small one also at once, in case the store's save does not finish in time.
  function saveAsLeaving() {
    if (!unsaved) return;
    if (input.areLines(input.bytes())) {
      store.savePending({
        text: input.view.state.doc.toString(), name: input.fileName(), reference: page.referenceText(), document: documentId, at: Date.now(),
      });
    }
    saveNow();
  }
  window.addEventListener('pagehide', saveAsLeaving);
  document.addEventListener('visibilitychange', () => { if (document.visibilityState === 'hidden') saveAsLeaving(); });

  tabsChannel?.addEventListener('message', (e) => {
    const m = e.data;
    if (m.kind === 'hello' && m.tab === store.tabId()) tabsChannel.postMessage({ kind: 'taken', tab: m.tab });
    else if (m.kind === 'taken' && m.tab === store.tabId()) store.renewTabId();
    else if (m.kind === 'saved' && m.tab !== store.tabId() && m.document === documentId) {
      newerTab = m.tab;
      $('other-tab').hidden = false;
    }
  });
  tabsChannel?.postMessage({ kind: 'hello', tab: store.tabId() });
  $('other-tab-open').addEventListener('click', async () => {
    const record = newerTab && await store.recordOf(newerTab);
    $('other-tab').hidden = true;
    if (!record) return;
    const keep = documentId;
    await page.load(record.bytes ?? new TextEncoder().encode(record.text ?? ''), record.name || 'input.txt', 'The other tab\'s text');
    documentId = keep;
    input.view.focus();
  });
  $('other-tab-close').addEventListener('click', () => { $('other-tab').hidden = true; });

  // The text kept from the last visit (`saved`, from store.restore()), put in while nothing was
  // typed yet.
  async function restore(saved) {
    if (!saved || input.view.state.doc.length !== 0 || input.version !== 0) return;
    await page.quietly(async () => {
      await page.setBytes(saved.bytes ?? new TextEncoder().encode(saved.text ?? ''), saved.name || 'input.txt', false);
      if (saved.reference) replaceText(page.reference(), saved.reference, { undoable: false });
    });
    if (saved.document) documentId = saved.document;
    // What was restored is kept already; a text written as the page went away is not, yet. A
    // new tab keeps its own copy of the text it continues, quietly: the text is no newer.
    if (saved.bytes !== undefined) {
      clearTimeout(saveTimer);
      unsaved = false;
      document.body.dataset.saved = 'true';
      if (saved.fromTab) store.save(keptRecord(saved.at)).catch(() => {});
    }
  }

  return {
    saveSoon,
    restore,
    // A load starts a new line of descent.
    newDocument: () => { documentId = store.newId(); },
  };
}
