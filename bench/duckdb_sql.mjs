// Runs a relalg-sql script for DuckDB and writes its result as relalg prints records, one per
// line: integers as numbers, texts between single quotes, in the order the script's last
// statement gives. Every statement but the last runs as it is; the last one is wrapped in a COPY
// that writes its rows as those lines.
//
// usage: node duckdb_sql.mjs SCRIPT OUT [DATABASE]   (DATABASE: a file, so that DuckDB can work
//        out of core; default in memory)
//        node duckdb_sql.mjs --serve                 (jobs on standard input, see below)
import fs from 'node:fs';
import readline from 'node:readline';
import { DuckDBInstance } from '@duckdb/node-api';

async function runScript(scriptPath, outPath, database) {
  const script = fs.readFileSync(scriptPath, 'utf8');
  // The last statement begins after relalg-sql's "-- the query:" comment line.
  const mark = script.lastIndexOf('\n-- the query: ');
  if (mark < 0) throw new Error('no query in the script');
  const setup = script.slice(0, mark);
  const final = script.slice(script.indexOf('\n', mark + 1) + 1).trim().replace(/;$/, '');

  const instance = await DuckDBInstance.create(database ?? ':memory:');
  const con = await instance.connect();
  try {
    await con.run(setup);
    const shape = await con.run(`SELECT * FROM (${final}) AS t LIMIT 0`);
    const kinds = shape.columnTypes().map((t) => t.toString() === 'VARCHAR');
    const cols = kinds.map((_, i) => `c${i}`);
    const line = kinds.map((isChar, i) => (isChar ? `'''' || c${i} || ''''` : `CAST(c${i} AS VARCHAR)`))
      .join(` || ',' || `);
    // The final statement's own ORDER BY gives the order; the COPY keeps it.
    await con.run(`COPY (SELECT ${line} FROM (${final}) AS t(${cols.join(', ')})) TO ` +
                  `'${outPath.replaceAll("'", "''")}' (FORMAT csv, HEADER false, DELIMITER '|', ` +
                  `QUOTE '\x02')`);
  } finally {
    con.closeSync();
    instance.closeSync();
  }
}

if (process.argv[2] === '--serve') {
  // One job per line, "SCRIPT<TAB>OUT", each in a fresh in-memory database; one answer line per
  // job: "ok" or "error" and the message on one line. Saves a Node start per script.
  for await (const job of readline.createInterface({ input: process.stdin })) {
    const [scriptPath, outPath] = job.split('\t');
    try {
      await runScript(scriptPath, outPath);
      process.stdout.write('ok\n');
    } catch (e) {
      process.stdout.write(`error ${String(e && e.message ? e.message : e).replace(/\s+/g, ' ')}\n`);
    }
  }
} else {
  const [scriptPath, outPath, database] = process.argv.slice(2);
  await runScript(scriptPath, outPath, database);
}
