// relalg-sql's script cut for the page: the query first (what a student came to read), then the
// tables and their data, which the query needs before it when the script runs.

// {tables, query}: the script cut before the line "-- the query: ...", or the whole script as
// the query when it has no such line.
export function splitScript(script) {
  const at = script.search(/^-- the query: /m);
  if (at < 0) return { tables: '', query: script };
  return { tables: script.slice(0, at), query: script.slice(at) };
}

// The script's words for highlighting: [text, kind] pairs that join back into `text`, kind being
// comment, string, name (a quoted identifier), keyword (relalg-sql writes them in capitals),
// number, or '' for the rest.
export function sqlTokens(text) {
  const out = [];
  const re = /--[^\n]*|'(?:[^']|'')*'?|"(?:[^"]|"")*"?|\b[A-Z][A-Z_]*\b|\b\d+\b/g;
  let at = 0;
  for (let m; (m = re.exec(text));) {
    if (m.index > at) out.push([text.slice(at, m.index), '']);
    const t = m[0];
    const kind = t.startsWith('--') ? 'comment' : t[0] === "'" ? 'string' : t[0] === '"' ? 'name'
      : /\d/.test(t[0]) ? 'number' : 'keyword';
    out.push([t, kind]);
    at = m.index + t.length;
  }
  if (at < text.length) out.push([text.slice(at), '']);
  return out;
}
