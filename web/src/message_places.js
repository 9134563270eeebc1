// Where relalg's messages come from: each kind of message with a button that selects its place
// in the query, and relalg-check's words on that place, since relalg-check names the message
// relalg writes at each place.
import { selectInEditor } from './editor.js';
import { $ } from './page.js';
import { messageKind } from './language.js';

// Places shown at most: the first kinds are the ones read.
const kShownPlaces = 20;

// The places of the messages in `text` (relalg's standard error), from the check of the text
// of version `at` (`checks`, checks.js), as buttons that select them in `view`.
export function showMessagePlaces(text, at, checks, view) {
  const seen = new Set();
  const items = [];
  for (const message of text.split('\n')) {
    if (seen.has(message) || items.length >= kShownPlaces) continue;
    seen.add(message);
    // A line of its own of relalg's (the count of a message's repeats left out) has no place.
    if (messageKind(message) === null) continue;
    const source = checks.sourceOf(message, at);
    if (!source) continue;
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = 'Show in the query';
    button.setAttribute('aria-label', `Show in the query: ${message}`);
    button.addEventListener('click', () => selectInEditor(view, checks.sourceOf(message, at)?.place ?? source.place));
    const code = document.createElement('code');
    code.textContent = message;
    const why = document.createElement('p');
    why.className = 'message-why';
    const { finding } = source;
    why.textContent = finding.message + (finding.fix === null ? '' : `. Fix: ${finding.fix}`);
    item.append(button, ' ', code, why);
    items.push(item);
  }
  $('message-places').replaceChildren(...items);
}
