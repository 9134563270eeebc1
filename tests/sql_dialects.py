#!/usr/bin/env python3
"""Runs relalg-sql's scripts for DuckDB or PostgreSQL on many inputs and compares each result with
relalg's, record by record and in order: the check that tests/sql_test.cpp makes with SQLite, for
the other two dialects. Inputs come from RELALG_SQL_DUMP=DIR (see sql_test.cpp) or any folder of
input files. Bytes that are not UTF-8 (which neither engine's text holds) are first replaced by
two-byte UTF-8 characters, in the input that both programs read.

usage: sql_dialects.py duckdb|postgres DIR [--csv] [--build build] [--pg-socket DIR]
  --csv:    the data as CSV files and the dialect's bulk load instead of INSERTs
  duckdb:   needs Node.js and bench/node_modules (npm install in bench/)
  postgres: needs psql and a server reachable at --pg-socket (a socket folder), database postgres
Prints the counts; exits 1 on any difference.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def relalg_records(relalg, path, work):
    out = os.path.join(work, "report.txt")
    subprocess.run([relalg, path, out], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out, "rb") as f:
        lines = f.read().split(b"\n")
    # The result is the last block: its header, its records, an empty line, the end.
    end = len(lines) - 2
    start = end - 1
    while start > 0 and lines[start - 1] != b"":
        start -= 1
    return lines[start + 1:end]


def split_script(script):
    mark = script.rfind(b"\n-- the query: ")
    final = script[script.index(b"\n", mark + 1) + 1:].strip()
    return script[:mark], final.rstrip(b";")


def duckdb_records(script_path, work):
    out = os.path.join(work, "duck.txt")
    subprocess.run(["node", os.path.join(ROOT, "bench", "duckdb_sql.mjs"), script_path, out],
                   check=True, stderr=subprocess.PIPE)
    with open(out, "rb") as f:
        return f.read().split(b"\n")[:-1]


def postgres_records(script, socket, work):
    setup, final = split_script(script)
    wrapped = setup + b"\n\\pset format unaligned\n\\pset tuples_only on\n" + \
        b"SELECT row_to_json(row(t.*)) FROM (" + final + b") AS t;\n"
    path = os.path.join(work, "pg.sql")
    with open(path, "wb") as f:
        f.write(wrapped)
    proc = subprocess.run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", socket, "-d",
                           "postgres", "-f", path], capture_output=True, check=True)
    records = []
    for line in proc.stdout.split(b"\n"):
        if not line:
            continue
        values = json.loads(line, object_pairs_hook=lambda pairs: [v for _, v in pairs])
        records.append(b",".join(str(v).encode() if isinstance(v, int)
                                 else b"'" + v.encode() + b"'" for v in values))
    return records


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dialect", choices=["duckdb", "postgres"])
    ap.add_argument("inputs")
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--pg-socket")
    ap.add_argument("--csv", action="store_true")
    args = ap.parse_args()
    relalg = os.path.join(args.build, "relalg")
    relalg_sql = os.path.join(args.build, "relalg-sql")
    counts = {"agreed": 0, "refused": 0, "differed": 0}
    with tempfile.TemporaryDirectory() as work:
        for name in sorted(os.listdir(args.inputs)):
            with open(os.path.join(args.inputs, name), "rb") as f:
                data = f.read().replace(b"\x80", b"\xc2\xa2").replace(b"\xff", b"\xc3\xbf")
            path = os.path.join(work, "input.txt")
            with open(path, "wb") as f:
                f.write(data)
            data_args = ["--data", "csv", os.path.join(work, "csv")] if args.csv else []
            os.makedirs(os.path.join(work, "csv"), exist_ok=True)
            proc = subprocess.run([relalg_sql, path, "--dialect", args.dialect] + data_args,
                                  capture_output=True)
            if proc.returncode == 1:
                counts["refused"] += 1
                continue
            if proc.returncode != 0:
                sys.exit(f"{name}: relalg-sql failed: {proc.stderr.decode()}")
            script_path = os.path.join(work, "script.sql")
            with open(script_path, "wb") as f:
                f.write(proc.stdout)
            expected = relalg_records(relalg, path, work)
            try:
                if args.dialect == "duckdb":
                    actual = duckdb_records(script_path, work)
                else:
                    actual = postgres_records(proc.stdout, args.pg_socket, work)
            except subprocess.CalledProcessError as e:
                actual = [b"ERROR " + (e.stderr or b"")[:300]]
            if actual == expected:
                counts["agreed"] += 1
            else:
                counts["differed"] += 1
                if counts["differed"] <= 5:
                    print(f"{name} differs:\n{data.decode(errors='replace')[:400]}\n"
                          f"relalg: {expected[:8]}\n{args.dialect}: {actual[:8]}\n",
                          file=sys.stderr)
    print(f"{args.dialect}: {counts['agreed']} agreed, {counts['refused']} refused, "
          f"{counts['differed']} differed")
    sys.exit(1 if counts["differed"] else 0)


if __name__ == "__main__":
    main()
