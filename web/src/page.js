// What the page's parts share: its elements by id, a time as the page says it, and a download.

export const $ = (id) => document.getElementById(id);

export const seconds = (ms) => (ms < 1000 ? `${Math.round(ms)} ms` : `${(ms / 1000).toFixed(1)} s`);

// Hands `bytes` to the browser as a download called `name`.
export function download(bytes, name, type = 'text/plain') {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes], { type }));
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}
