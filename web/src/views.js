// What the page draws from the programs' outputs: a relation as a table.
import { cellText } from './report.js';

export const plural = (n, word) => `${n.toLocaleString('en')} ${word}${n === 1 ? '' : 's'}`;

// A relation as a table: its header's attributes as column names, then its first rows. `label`
// names its scroll region where two tables of the same role and name stand side by side.
export function relationTable(block, role, label = null) {
  const figure = document.createElement('figure');
  figure.className = `relation ${role}`;
  const caption = document.createElement('figcaption');
  const name = document.createElement('strong');
  name.textContent = block.name;
  caption.append(name, `: ${plural(block.count, 'record')}`);
  if (block.rows.length < block.count) {
    caption.append(`, the first ${block.rows.length.toLocaleString('en')} shown${role === 'step' ? '' : ' (the whole report has all)'}`);
  }
  figure.append(caption);
  const scroller = document.createElement('div');
  scroller.className = 'table-scroll';
  scroller.tabIndex = 0;
  scroller.setAttribute('role', 'region');
  scroller.setAttribute('aria-label', label ?? `${{ result: 'Result', step: 'Step result' }[role] ?? 'Relation'} ${block.name}`);
  const table = document.createElement('table');
  const head = table.createTHead().insertRow();
  for (const a of block.attributes) {
    const th = document.createElement('th');
    th.scope = 'col';
    if (a.type === 'int') th.className = 'number';
    th.textContent = a.name;
    const type = document.createElement('span');
    type.className = 'type';
    type.textContent = ` ${a.type}`;
    th.append(type);
    head.append(th);
  }
  const body = table.createTBody();
  for (const row of block.rows) {
    const tr = body.insertRow();
    row.forEach((value, i) => {
      const td = tr.insertCell();
      td.textContent = cellText(value);
      if (block.attributes[i] && block.attributes[i].type === 'int') td.className = 'number';
    });
  }
  scroller.append(table);
  figure.append(scroller);
  if (block.count === 0) {
    const none = document.createElement('p');
    none.className = 'muted';
    none.textContent = 'No records.';
    figure.append(none);
  }
  return figure;
}
