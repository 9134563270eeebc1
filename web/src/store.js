// The input kept in the browser (IndexedDB), so that a reload or a closed tab loses nothing.
// Each browser tab keeps its own record, so that two tabs never overwrite each other's text: the
// tab's id lives in its sessionStorage, which a reload keeps and a new tab does not have. A
// record is {text, name, reference, document, at} for an edited text, or {bytes, ...} for a
// loaded file still as it was loaded (its bytes, which the text may not hold exactly);
// `document` names the text's line of descent (a load starts a new one, a new tab continues the
// latest), `at` when it was kept. A new tab starts from the latest record of any tab.
//
// A save started as the page goes away may not finish, so a small text is also written at once
// to localStorage then, and the next visit of the tab takes whichever copy is newer.

const kLatest = 'input';
const kTabs = 'tabs';
// The tabs whose records stay: each may hold a file of tens of megabytes.
const kKeptTabs = 8;
// The largest text also written to localStorage as the page goes away (its quota is a few MB).
const kPendingChars = 1 << 20;
// Set once a text has been kept: a first visit need not wait for the store to open to learn
// that it holds nothing.
const kKeptFlag = 'relalg-kept';
const kTabKey = 'relalg-tab';
const kPendingPrefix = 'relalg-pending:';

const tabKey = (id) => `tab:${id}`;

export function newId() {
  return globalThis.crypto?.randomUUID?.() ?? `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
}

let tab = null;
// This tab's id: the same across reloads of the tab.
export function tabId() {
  if (tab) return tab;
  try {
    tab = sessionStorage.getItem(kTabKey);
  } catch {
    tab = null;
  }
  if (!tab) renewTabId();
  return tab;
}

// A new id for this tab, for a tab that turns out to share its id with another (a duplicated
// tab copies its sessionStorage).
export function renewTabId() {
  tab = newId();
  try {
    sessionStorage.setItem(kTabKey, tab);
  } catch {
    // Without sessionStorage each load of the page is a new tab: it starts from the latest text.
  }
}

// False only when this browser has surely kept nothing here yet.
export function mayHaveKept() {
  try {
    return localStorage.getItem(kKeptFlag) !== null;
  } catch {
    return true;
  }
}

function open() {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open('relalg', 1);
    request.onupgradeneeded = () => request.result.createObjectStore('saved');
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

let database = null;
function db() {
  database ??= open();
  return database;
}

const done = (request) => new Promise((resolve, reject) => {
  request.onsuccess = () => resolve(request.result);
  request.onerror = () => reject(request.error);
});

// Keeps `record` as this tab's text and the latest one; the records of all but the last few
// tabs to save go.
export async function save(record) {
  const id = tabId();
  const kept = { ...record, tab: id, at: record.at ?? Date.now() };
  const saved = (await db()).transaction('saved', 'readwrite');
  const store = saved.objectStore('saved');
  store.put(kept, tabKey(id));
  store.put({ tab: id }, kLatest);
  const tabs = (await done(store.get(kTabs))) ?? {};
  tabs[id] = kept.at;
  const old = Object.keys(tabs).sort((a, b) => tabs[b] - tabs[a]).slice(kKeptTabs);
  for (const gone of old) {
    delete tabs[gone];
    store.delete(tabKey(gone));
  }
  store.put(tabs, kTabs);
  await new Promise((resolve, reject) => {
    saved.oncomplete = resolve;
    saved.onerror = () => reject(saved.error);
    saved.onabort = () => reject(saved.error);
  });
  try {
    localStorage.setItem(kKeptFlag, '1');
    const pending = localStorage.getItem(kPendingPrefix + id);
    if (pending !== null && JSON.parse(pending).at <= kept.at) localStorage.removeItem(kPendingPrefix + id);
  } catch {
    // Without the flag the next visit waits for the store, as before.
  }
}

// Writes a small text at once, for a page that is going away while its save is under way.
export function savePending(record) {
  if (record.text === undefined || record.text.length > kPendingChars) return;
  try {
    localStorage.setItem(kPendingPrefix + tabId(), JSON.stringify({ ...record, at: record.at ?? Date.now() }));
    localStorage.setItem(kKeptFlag, '1');
  } catch {
    // Over the quota: the save under way is all there is.
  }
}

// The record kept under `id`'s tab, or null.
export async function recordOf(id) {
  try {
    const store = (await db()).transaction('saved', 'readonly').objectStore('saved');
    return (await done(store.get(tabKey(id)))) ?? null;
  } catch {
    return null;
  }
}

// This tab's record, or for a new tab the latest of any tab (`fromTab`: the tab it came
// from), or null.
export async function restore() {
  let pending = null;
  try {
    pending = JSON.parse(localStorage.getItem(kPendingPrefix + tabId()) ?? 'null');
  } catch {
    pending = null;
  }
  let record = null;
  try {
    const store = (await db()).transaction('saved', 'readonly').objectStore('saved');
    record = (await done(store.get(tabKey(tabId())))) ?? null;
    if (!record && !pending) {
      const latest = (await done(store.get(kLatest))) ?? null;
      // A record kept before each tab had its own is the latest text itself.
      if (latest && latest.tab === undefined) return latest;
      if (latest) record = (await done(store.get(tabKey(latest.tab)))) ?? null;
      if (record) record = { ...record, fromTab: record.tab };
    }
  } catch {
    record = null;
  }
  if (pending && (!record || !(record.at >= pending.at))) return pending;
  return record;
}
