// Does relalg's job with DuckDB, for the benchmark: imports the workload's CSV files into typed
// tables (in memory, DuckDB's default threads), then writes the same report as relalg to
// duck-out.txt: the query line, every relation and the result, records sorted and printed as
// relalg prints them.
//
// usage: node duckdb_job.mjs DIR   (DIR holds job.json and the CSV files, from gen.py)
import fs from 'node:fs';
import { DuckDBInstance } from '@duckdb/node-api';

process.chdir(process.argv[2] ?? '.');
const job = JSON.parse(fs.readFileSync('job.json', 'utf8'));
const instance = await DuckDBInstance.create(':memory:');
const con = await instance.connect();

for (const r of job.relations) {
  await con.run(`CREATE TABLE ${r.name}(id INTEGER, name VARCHAR, grp INTEGER)`);
  await con.run(`COPY ${r.name} FROM '${r.csv}' (FORMAT csv, HEADER false)`);
}

// One report line per record: integers as numbers, texts between single quotes. The lines hold
// no '|' and no '"', so the CSV writer writes them as they are.
async function listing(sql, kinds, part) {
  const cols = kinds.map((_, i) => `c${i}`);
  const line = kinds.map((isChar, i) => (isChar ? `'''' || c${i} || ''''` : `CAST(c${i} AS VARCHAR)`))
    .join(` || ',' || `);
  await con.run(`COPY (SELECT ${line} FROM (${sql}) AS t(${cols.join(', ')}) ` +
                `ORDER BY ${cols.join(', ')}) TO '${part}' (FORMAT csv, HEADER false, DELIMITER '|')`);
}

const out = fs.openSync('duck-out.txt', 'w');
fs.writeSync(out, `${job.query}\n\n`);
const all = [...job.relations, job.result];
for (let k = 0; k < all.length; k++) {
  const part = `duck-part-${k}.tmp`;
  await listing(all[k].sql, all[k].kinds, part);
  fs.writeSync(out, `${all[k].header}\n`);
  fs.writeSync(out, fs.readFileSync(part));
  fs.writeSync(out, '\n');
  fs.unlinkSync(part);
}
fs.closeSync(out);
