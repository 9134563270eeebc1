// Runs a relalg-sql script for DuckDB and writes its result as relalg prints records, one per
// line: integers as numbers, texts between single quotes, in the order the script's last
// statement gives. Every statement but the last runs as it is; the last one is wrapped in a COPY
// that writes its rows as those lines.
//
// usage: node duckdb_sql.mjs SCRIPT OUT [DATABASE]   (DATABASE: a file, so that DuckDB can work
//        out of core; default in memory)
import fs from 'node:fs';
import { DuckDBInstance } from '@duckdb/node-api';

const [scriptPath, outPath, database] = process.argv.slice(2);
const script = fs.readFileSync(scriptPath, 'utf8');
// The last statement begins after relalg-sql's "-- the query:" comment line.
const mark = script.lastIndexOf('\n-- the query: ');
if (mark < 0) throw new Error('no query in the script');
const setup = script.slice(0, mark);
const final = script.slice(script.indexOf('\n', mark + 1) + 1).trim().replace(/;$/, '');

const instance = await DuckDBInstance.create(database ?? ':memory:');
const con = await instance.connect();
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
