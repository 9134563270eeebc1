// The report's layout: the query line, an empty line, then relation blocks (a header line, one
// line per record, an empty line): every loaded relation, and last the query's result. This
// cuts a report into those blocks without decoding more than the rows a page can show.

const kLineFeed = 10;
const utf8 = new TextDecoder('utf-8', { ignoreBOM: true });

// "Name(a int, b char(8))": the name before the first "(", the attributes between it and the
// last ")", each "name type".
export function parseHeader(line) {
  const open = line.indexOf('(');
  const close = line.lastIndexOf(')');
  if (open < 0 || close < open) return { name: line, attributes: [] };
  const list = line.slice(open + 1, close);
  const attributes = list === '' ? [] : list.split(', ').map((part) => {
    const space = part.indexOf(' ');
    return space < 0 ? { name: part, type: '' } : { name: part.slice(0, space), type: part.slice(space + 1) };
  });
  return { name: line.slice(0, open), attributes };
}

// A record line's values: a text value is printed between single quotes and an integer as
// digits, separated by commas. A text may itself hold a comma or a quote mark, so a value that
// starts with a quote mark runs to the next quote mark that a comma or the line's end follows.
export function parseRecord(line) {
  const values = [];
  let at = 0;
  for (;;) {
    let end;
    if (line[at] === "'") {
      end = line.indexOf("',", at + 1);
      end = end < 0 ? line.length : end + 1;
    } else {
      end = line.indexOf(',', at);
      if (end < 0) end = line.length;
    }
    values.push(line.slice(at, end));
    if (end >= line.length) return values;
    at = end + 1;
  }
}

// Shows a value as a table cell shows it: a text without its quote marks.
export function cellText(value) {
  return value.length >= 2 && value[0] === "'" && value[value.length - 1] === "'" ? value.slice(1, -1) : value;
}

function lineEnd(bytes, from) {
  const at = bytes.indexOf(kLineFeed, from);
  return at < 0 ? bytes.length : at;
}

// The blocks of a report: {query, blocks: [{header, name, attributes, count, rows, line}]} with
// at most `maxRows` rows decoded per block (each row its printed values; `line` the index of its
// header among the report's lines, its records the `count` lines after it). The last block is
// the result. A relation without attributes prints its one possible record as an empty line, which
// reads as the end of its block; the empty "header" that then follows is that record.
export function parseReport(bytes, maxRows) {
  let at = lineEnd(bytes, 0);
  const query = utf8.decode(bytes.subarray(0, at));
  at = lineEnd(bytes, at + 1) + 1;  // the empty line after the query
  let line = 2;
  const blocks = [];
  while (at < bytes.length) {
    let end = lineEnd(bytes, at);
    if (end === at) {
      const last = blocks[blocks.length - 1];
      if (last && last.attributes.length === 0) {
        last.count++;
        if (last.rows.length < maxRows) last.rows.push([]);
      }
      at = end + 1;
      line++;
      continue;
    }
    const header = utf8.decode(bytes.subarray(at, end));
    const block = { header, ...parseHeader(header), count: 0, rows: [], line };
    at = end + 1;
    line++;
    while (at < bytes.length) {
      end = lineEnd(bytes, at);
      if (end === at) break;
      if (block.rows.length < maxRows) block.rows.push(parseRecord(utf8.decode(bytes.subarray(at, end))));
      block.count++;
      at = end + 1;
      line++;
    }
    at = end + 1;
    line++;
    blocks.push(block);
  }
  return { query, blocks };
}

// A relation as CSV (RFC 4180): a row of its attribute names, then one row per record with the
// values a table shows; a value holding a comma, a quote mark or a line end goes between double
// quotes, its double quotes doubled.
export function relationCsv(block) {
  const field = (v) => (/[",\r\n]/.test(v) ? `"${v.replace(/"/g, '""')}"` : v);
  const rows = [block.attributes.map((a) => field(a.name)).join(',')];
  for (const row of block.rows) rows.push(row.map((v) => field(cellText(v))).join(','));
  return `${rows.join('\r\n')}\r\n`;
}

// Where each line of `bytes` starts: a report's line i runs from starts[i] to starts[i + 1]
// (its line feed included). A last line without a line feed counts too.
export function lineStarts(bytes) {
  let count = 0;
  for (let at = bytes.indexOf(10); at >= 0; at = bytes.indexOf(10, at + 1)) count++;
  const trailing = bytes.length > 0 && bytes[bytes.length - 1] !== 10;
  const starts = new Uint32Array(count + (trailing ? 1 : 0) + 1);
  let n = 1;
  for (let at = bytes.indexOf(10); at >= 0; at = bytes.indexOf(10, at + 1)) starts[n++] = at + 1;
  starts[starts.length - 1] = bytes.length;
  return starts;
}
