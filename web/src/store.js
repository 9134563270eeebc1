// The input kept in the browser (IndexedDB), so that a reload or a closed tab loses nothing.
// One record: {text, name} for an edited text, or {bytes, name} for a loaded file that is
// still as it was loaded (its bytes, which the text may not hold exactly).

const kKey = 'input';
// Set once a text has been kept: a first visit need not wait for the store to open to learn
// that it holds nothing.
const kKeptFlag = 'relalg-kept';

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

export async function save(record) {
  const store = (await db()).transaction('saved', 'readwrite').objectStore('saved');
  await new Promise((resolve, reject) => {
    const request = store.put(record, kKey);
    request.onsuccess = resolve;
    request.onerror = () => reject(request.error);
  });
  try {
    localStorage.setItem(kKeptFlag, '1');
  } catch {
    // Without the flag the next visit waits for the store, as before.
  }
}

// The saved record, or null.
export async function restore() {
  try {
    const store = (await db()).transaction('saved', 'readonly').objectStore('saved');
    return await new Promise((resolve, reject) => {
      const request = store.get(kKey);
      request.onsuccess = () => resolve(request.result ?? null);
      request.onerror = () => reject(request.error);
    });
  } catch {
    return null;
  }
}
