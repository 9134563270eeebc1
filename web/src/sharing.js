// Links that carry the input (and the reference query): Share puts one in the address bar and on
// the clipboard; opening one loads its input, one Undo away. A link in the address bar goes once
// the text it holds is edited, so that a reload does not bring an older text back.
import { replaceText } from './editor.js';
import { $ } from './page.js';
import { showProblem, clearProblem } from './problems.js';
import { makeFragment, readFragment } from './link.js';
import { decodeText } from './text_bytes.js';

// Larger inputs go as files: a link this long is past what some browsers and chats keep.
const kLinkBytes = 100000;

// `page`: {input, reference() (the reference query's editor), referenceText(), referenceBytes(),
// load(bytes, name, what) (loading.js), selectTab(tab)}.
export function makeSharing(page) {
  // The fragment last loaded or made here, so that only another link, or a link opened again
  // after an edit, loads.
  let shownFragment = '';
  // True while the link's own input, or the text kept from the last visit, goes in: the link in
  // the address bar stays.
  let keepLink = false;
  let shareTimer = 0;

  function shareSays(text) {
    clearTimeout(shareTimer);
    $('share-status').textContent = text;
    shareTimer = setTimeout(() => { $('share-status').textContent = ''; }, 6000);
  }

  $('share').addEventListener('click', async () => {
    const fragment = await makeFragment(page.input.bytes(), page.referenceBytes());
    if (fragment.length > kLinkBytes) {
      shareSays('Too large for a link: send the file instead.');
      return;
    }
    history.replaceState(null, '', `#${fragment}`);
    shownFragment = fragment;
    // The reference rides in the link as plainly as the input: whoever opens it can read it.
    const carries = page.referenceText() === '' ? '' : ' It carries the reference query too: whoever opens it can read it.';
    try {
      await navigator.clipboard.writeText(location.href);
      shareSays(`Link copied.${carries}`);
    } catch {
      shareSays(`The link is in the address bar.${carries}`);
    }
  });

  // Runs `job`, which puts text in that the link in the address bar stays with.
  async function quietly(job) {
    keepLink = true;
    try {
      return await job();
    } finally {
      keepLink = false;
    }
  }

  async function openLink() {
    const fragment = location.hash.slice(1);
    if (fragment === shownFragment) return;
    shownFragment = fragment;
    const link = await readFragment(fragment);
    if (!link) return;
    if (link.broken) {
      showProblem('This link is cut short or altered: it does not hold the input it was made from, so nothing was loaded. Ask for the whole link again.');
      return;
    }
    clearProblem();
    await quietly(async () => {
      await page.load(link.bytes, 'input.txt', 'The link\'s input');
      // A link with a reference opens on the Compare tab, ready to compare.
      if (link.reference) {
        replaceText(page.reference(), await decodeText(link.reference, () => {}));
        page.selectTab($('tab-compare'));
      }
    });
  }
  window.addEventListener('hashchange', openLink);

  // A text of the link changed: the link in the address bar holds an older one, so it goes, and
  // opening it again loads it again.
  function textChanged() {
    if (!keepLink && location.hash) {
      history.replaceState(null, '', location.pathname + location.search);
      shownFragment = '';
    }
  }

  return {
    openLink,
    quietly,
    referenceChanged: textChanged,
    // The input changed: what Share said is about the text before.
    inputChanged: () => {
      textChanged();
      $('share-status').textContent = '';
    },
  };
}
