// relalg's language as the page needs it, from what the engine exports: its operator and
// condition words, and its messages by kind. The engine's part is written as the page is built
// (web/engine_words.cpp), so that the page never holds a copy of its own.
import { kOperators, kConditionWords, kMessages } from '@relalg/engine-words';

export { kConditionWords, kMessages };

// The operators' words, in the engine's order.
export const kOperatorWords = kOperators.map((o) => o.word);

// The operators whose second operand is a condition (select).
export const kConditionOperators = kOperators.filter((o) => o.second === 'condition').map((o) => o.word);

// Whether `line` is made of `pieces` in order with any text between them (what the message
// names), all of it.
function madeOf(line, pieces) {
  if (pieces.length === 1) return line === pieces[0];
  const last = pieces[pieces.length - 1];
  if (!line.startsWith(pieces[0]) || !line.endsWith(last)) return false;
  let at = pieces[0].length;
  for (const piece of pieces.slice(1, -1)) {
    const found = line.indexOf(piece, at);
    if (found < 0) return false;
    at = found + piece.length;
  }
  return at <= line.length - last.length;
}

// The kind of relalg's message `line` (a key of kMessages), or null for a line that is none of
// relalg's messages.
export function messageKind(line) {
  for (const [kind, pieces] of Object.entries(kMessages)) if (madeOf(line, pieces)) return kind;
  return null;
}
