// The Steps view: relalg-explain's tree of the query's calls, drawn as a tree a keyboard can
// walk (one Tab stop; arrows move, Enter opens a step), and one step's result beside it.
import { parseHeader, parseRecord } from './report.js';
import { relationTable, plural } from './views.js';
import { kConditionOperators } from './language.js';

// relalg-explain's JSON tree as a list in the order the text form draws it (each step, then its
// operands), at most `max` of them: a query nested a thousand calls deep needs no recursion
// here, in the structured clone to the page, nor in the page's elements. Each step keeps its
// own fields, `depth` (from 1), `position` and `siblings` among its caller's operands,
// `parent` (an index, -1 for the whole query) and `after`, the index past its last operand's
// steps.
export function flattenSteps(root, max = Infinity) {
  const steps = [];
  let total = 0;
  const pending = [{ node: root, depth: 1, parent: -1, position: 1, siblings: 1 }];
  while (pending.length) {
    const { node, ...place } = pending.pop();
    total++;
    if (steps.length >= max) {
      for (const o of node.operands ?? []) pending.push({ node: o });
      continue;
    }
    const index = steps.length;
    steps.push({
      call: node.call, text: node.text, start: node.start, end: node.end, header: node.header,
      count: node.count, records: node.records, messages: node.messages,
      firstMessages: node.first_messages, ownMessages: node.own_messages,
      firstOwnMessages: node.first_own_messages, usedTwice: node.used_twice,
      droppedAll: node.dropped_all, marks: node.marks, ...place, after: index + 1,
    });
    const list = node.operands ?? [];
    for (let i = list.length - 1; i >= 0; i--) {
      pending.push({ node: list[i], depth: place.depth + 1, parent: index, position: i + 1, siblings: list.length });
    }
  }
  // A step's operands end where the next step at its depth or above begins.
  const open = [];
  steps.forEach((s, i) => {
    while (open.length && steps[open[open.length - 1]].depth >= s.depth) steps[open.pop()].after = i;
    open.push(i);
  });
  for (const i of open) steps[i].after = steps.length;
  return { steps, total };
}

// The place in a text of byte `offset` of its UTF-8 form `bytes`, as the editor counts places
// (UTF-16 units), decoding as the editor's own text was decoded.
export function placeOfByte(bytes, offset) {
  return new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes.subarray(0, offset)).length;
}

// "1:9-148": where a step stands in line 1, in byte columns from 1, as relalg-explain's text
// form and relalg-check's findings write places.
export function stepPlace(step) {
  if (step.start === null || step.start === undefined) return 'nowhere';
  return step.end > step.start + 1 ? `1:${step.start + 1}-${step.end}` : `1:${step.start + 1}`;
}

const kCalls = { relation: 'relation', unknown: 'unknown word', too_deep: 'too deep' };
const callName = (call) => kCalls[call] ?? call;

function span(className, text) {
  const s = document.createElement('span');
  s.className = className;
  s.textContent = text;
  return s;
}

function markClass(step, mark) {
  if (step.droppedAll && mark === 'every record dropped here') return 'step-mark dropped';
  return 'step-mark';
}

// The tree of `steps` (from flattenSteps) in `parent`; `onOpen(index)` hears of a step opened
// by a click, Enter or Space. Returns {select(index)}, which shows a step as opened.
export function drawStepsTree(parent, steps, onOpen) {
  const tree = document.createElement('div');
  tree.setAttribute('role', 'tree');
  tree.setAttribute('aria-label', 'Steps of the query');
  tree.className = 'steps-tree';
  const collapsed = new Uint8Array(steps.length);
  const items = steps.map((s, i) => {
    const item = document.createElement('div');
    item.setAttribute('role', 'treeitem');
    item.setAttribute('aria-level', String(s.depth));
    item.setAttribute('aria-posinset', String(s.position));
    item.setAttribute('aria-setsize', String(s.siblings));
    item.setAttribute('aria-selected', 'false');
    item.tabIndex = i === 0 ? 0 : -1;
    item.dataset.index = String(i);
    // Deep trees stop indenting, so that a row keeps its room; the level is in aria-level.
    item.style.setProperty('--depth', String(Math.min(s.depth - 1, 12)));
    const hasOperands = s.after > i + 1;
    if (hasOperands) item.setAttribute('aria-expanded', 'true');
    const twisty = span('twisty', hasOperands ? '▾' : '');
    twisty.setAttribute('aria-hidden', 'true');
    const line = span('step-line', '');
    line.append(span(`step-call call-${s.call}`, callName(s.call)), ' ',
      span('step-text', s.text === '' ? '(empty)' : s.text), ' ', span('step-count', plural(s.count, 'record')));
    for (const m of s.marks) line.append(' ', span(markClass(s, m), m));
    if (s.ownMessages > 0) line.append(' ', span('step-mark messages', plural(s.ownMessages, 'message')));
    item.append(twisty, line);
    return item;
  });
  tree.append(...items);
  parent.replaceChildren(tree);

  const shown = (i) => !items[i].hidden;
  function setCollapsed(i, on) {
    if (!items[i].hasAttribute('aria-expanded')) return;
    collapsed[i] = on ? 1 : 0;
    items[i].setAttribute('aria-expanded', String(!on));
    items[i].firstChild.textContent = on ? '▸' : '▾';
    for (let j = i + 1; j < steps[i].after;) {
      items[j].hidden = on;
      // A collapsed operand keeps its own operands folded.
      if (!on && collapsed[j]) {
        for (let k = j + 1; k < steps[j].after; k++) items[k].hidden = true;
        j = steps[j].after;
      } else {
        j++;
      }
    }
  }
  function focus(i) {
    for (const item of items) item.tabIndex = -1;
    items[i].tabIndex = 0;
    items[i].focus();
  }
  function select(i) {
    for (const item of items) item.setAttribute('aria-selected', 'false');
    if (i < 0 || i >= items.length) return;
    for (let p = steps[i].parent; p >= 0; p = steps[p].parent) if (collapsed[p]) setCollapsed(p, false);
    items[i].setAttribute('aria-selected', 'true');
    for (const item of items) item.tabIndex = -1;
    items[i].tabIndex = 0;
  }
  const open = (i) => {
    select(i);
    onOpen(i);
  };

  tree.addEventListener('click', (e) => {
    const item = e.target.closest('[role="treeitem"]');
    if (!item) return;
    const i = Number(item.dataset.index);
    if (e.target.classList.contains('twisty')) {
      setCollapsed(i, !collapsed[i]);
      focus(i);
      return;
    }
    focus(i);
    open(i);
  });
  tree.addEventListener('keydown', (e) => {
    const item = e.target.closest('[role="treeitem"]');
    if (!item || e.altKey || e.ctrlKey || e.metaKey) return;
    const i = Number(item.dataset.index);
    const step = (from, by) => {
      for (let j = from + by; j >= 0 && j < items.length; j += by) if (shown(j)) return j;
      return from;
    };
    let next = null;
    switch (e.key) {
      case 'ArrowDown': next = step(i, 1); break;
      case 'ArrowUp': next = step(i, -1); break;
      case 'Home': next = 0; break;
      case 'End': next = step(items.length, -1); break;
      case 'ArrowRight':
        if (items[i].getAttribute('aria-expanded') === 'false') setCollapsed(i, false);
        else if (items[i].hasAttribute('aria-expanded')) next = i + 1;
        break;
      case 'ArrowLeft':
        if (items[i].getAttribute('aria-expanded') === 'true') setCollapsed(i, true);
        else if (steps[i].parent >= 0) next = steps[i].parent;
        break;
      case 'Enter':
      case ' ':
        open(i);
        break;
      default:
        return;
    }
    e.preventDefault();
    if (next !== null) focus(next);
  });
  return { select };
}

// One step's result: what it is, where it stands (`text`, its whole text), its marks, its
// header, count and first records as a table, and the messages that arose in it.
export function stepDetail(step, text) {
  const parts = [];
  const title = document.createElement('h3');
  title.id = 'step-heading';
  title.append(span(`step-call call-${step.call}`, callName(step.call)), ` at ${stepPlace(step)}`);
  parts.push(title);
  const whole = document.createElement('pre');
  whole.className = 'step-text-whole';
  whole.textContent = text === '' ? '(empty)' : text;
  parts.push(whole);
  if (step.marks.length) {
    const marks = document.createElement('p');
    step.marks.forEach((m, i) => marks.append(i ? ' ' : '', span(markClass(step, m), m)));
    parts.push(marks);
  }
  const { name, attributes } = parseHeader(step.header);
  const block = { name: name || step.header, attributes, count: step.count, rows: step.records.map((r) => parseRecord(r)) };
  // A relation without attributes prints its one record as an empty line.
  if (attributes.length === 0) block.rows = step.records.map(() => []);
  parts.push(relationTable(block, 'step'));
  if (step.ownMessages > 0 || step.messages > 0) {
    const heading = document.createElement('h4');
    heading.textContent = step.ownMessages > 0
      ? `${plural(step.ownMessages, 'message')} arose here` + (step.messages > step.ownMessages ? ` (${step.messages.toLocaleString('en')} with its operands')` : '')
      : `${plural(step.messages, 'message')}, all in its operands`;
    parts.push(heading);
    const list = step.ownMessages > 0 ? step.firstOwnMessages : [];
    if (list.length) {
      const pre = document.createElement('pre');
      pre.className = 'step-messages';
      pre.textContent = list.join('\n') + (step.ownMessages > list.length ? `\n… and ${(step.ownMessages - list.length).toLocaleString('en')} more` : '');
      parts.push(pre);
    }
  }
  return parts;
}

// Steps drawn as a picture at most: a larger tree reads better as the list.
export const kPictureSteps = 120;

// Where each of `steps` (from flattenSteps, whole: no step past a cap) stands in a picture of
// the tree: {x, y} in slots, a leaf per column from the left in the list's order, a caller
// centred over its operands, one row per depth.
export function pictureLayout(steps) {
  const at = steps.map((s) => ({ x: 0, y: s.depth - 1 }));
  let leaves = 0;
  // Operands come after their caller in the list: walking it backwards places them first.
  const children = steps.map(() => []);
  steps.forEach((s, i) => { if (s.parent >= 0) children[s.parent].push(i); });
  for (let i = 0; i < steps.length; i++) if (children[i].length === 0) at[i].x = leaves++;
  for (let i = steps.length - 1; i >= 0; i--) {
    const list = children[i];
    if (list.length) at[i].x = (at[list[0]].x + at[list[list.length - 1]].x) / 2;
  }
  return at;
}

const svgNs = 'http://www.w3.org/2000/svg';
function svg(name, attributes, text) {
  const e = document.createElementNS(svgNs, name);
  for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, String(v));
  if (text !== undefined) e.textContent = text;
  return e;
}

// A selection's condition as line 1 (`line`, its bytes) holds it: the text after its first
// operand's, as relalg-explain places them; '' for any other step.
export function conditionOf(steps, i, line) {
  const s = steps[i];
  const first = steps[i + 1];
  if (!kConditionOperators.includes(s.call) || !first || first.parent !== i || first.end === null || s.end === null) return '';
  const text = new TextDecoder('utf-8', { ignoreBOM: true }).decode(line.subarray(first.end, s.end));
  return text.replace(/^\s*,/, '').replace(/\)\s*$/, '').trim();
}

// A picture of the tree of `steps`: each call a box with its operator (or relation), a
// selection's condition and its count, lines down to its operands; a click on a box opens its
// step (`onOpen(index)`). For the eye and the mouse: the list beside it is what a keyboard or a
// screen reader walks. `line`: the bytes of line 1, for the conditions.
export function stepsPicture(steps, line = new Uint8Array(), onOpen = () => {}) {
  const at = pictureLayout(steps);
  const kWidth = 150;
  const kHeight = 80;
  const columns = Math.max(1, ...at.map((p) => p.x + 1));
  const rows = Math.max(1, ...at.map((p) => p.y + 1));
  const picture = svg('svg', {
    class: 'steps-picture', role: 'img', width: columns * kWidth, height: rows * kHeight,
    viewBox: `0 0 ${columns * kWidth} ${rows * kHeight}`,
    'aria-label': 'A picture of the tree of steps; the list above holds the same steps',
  });
  const centre = (p) => ({ x: p.x * kWidth + kWidth / 2, y: p.y * kHeight + 22 });
  steps.forEach((s, i) => {
    if (s.parent < 0) return;
    const from = centre(at[s.parent]);
    const to = centre(at[i]);
    const below = conditionOf(steps, s.parent, line) ? 32 : 18;
    picture.append(svg('line', { x1: from.x, y1: from.y + below, x2: to.x, y2: to.y - 18, class: 'edge' }));
  });
  steps.forEach((s, i) => {
    const c = centre(at[i]);
    const node = svg('g', { class: `node call-${s.call}`, 'data-index': i });
    const condition = conditionOf(steps, i, line);
    const tall = condition ? 14 : 0;
    node.append(svg('rect', { x: c.x - kWidth / 2 + 6, y: c.y - 18, width: kWidth - 12, height: 36 + tall, rx: 5 }));
    const name = s.call === 'relation' ? s.text : callName(s.call);
    const cut = (text) => (text.length > 18 ? `${text.slice(0, 17)}…` : text);
    node.append(svg('text', { x: c.x, y: c.y - 3, class: 'call' }, cut(name)));
    if (condition) {
      const shown = svg('text', { x: c.x, y: c.y + 12, class: 'condition' }, cut(condition));
      shown.append(svg('title', {}, condition));
      node.append(shown);
    }
    node.append(svg('text', { x: c.x, y: c.y + 12 + tall, class: 'count' }, plural(s.count, 'record')));
    node.addEventListener('click', () => onOpen(i));
    picture.append(node);
  });
  return picture;
}
