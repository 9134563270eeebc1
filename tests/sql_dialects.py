#!/usr/bin/env python3
"""Runs relalg-sql's scripts on a real engine and compares each result with relalg's, record by
record and in order: Debian's sqlite3 shell, DuckDB (the npm package in bench/) or PostgreSQL
(psql and a server). Inputs: folders of input files (RELALG_SQL_DUMP=DIR of tests/sql_test.cpp
keeps every input that test translates) or of case folders, each with an input.txt (tests/cases;
those with args or a memory limit are left out, as sql_test.cpp leaves them out).

For DuckDB and PostgreSQL, bytes that are not UTF-8 (which their texts do not hold) are first
replaced by two-byte UTF-8 characters in the input that both programs read. The sqlite3 shell
prints a text only up to a zero byte, which the script says; relalg's texts are cut there too.

usage: sql_dialects.py sqlite|duckdb|postgres DIR... [--csv] [--build build] [--pg-host HOST]
  --csv:    the data as CSV files and the dialect's bulk load instead of INSERTs
  duckdb:   needs Node.js and bench/node_modules (npm ci in bench/)
  postgres: needs psql and a server at --pg-host (a socket folder or a host), database postgres,
            user and port from PGUSER and PGPORT
Inputs run side by side, one worker per processor, each in a folder of its own (and, for DuckDB,
with one Node process that runs its scripts one after another).
Prints the counts; exits 1 on any difference or on no input at all.
"""
import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def inputs_of(folders):
    for folder in folders:
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if os.path.isdir(path):
                if not os.path.isfile(os.path.join(path, "input.txt")):
                    continue
                if any(os.path.exists(os.path.join(path, f)) for f in ("args", "memory_limit")):
                    continue
                yield name, os.path.join(path, "input.txt")
            else:
                yield name, path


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


def quoted_values(out):
    """The records of the sqlite3 shell's quote mode: SQL literals separated by commas, a record
    a line; a text may hold line ends."""
    records, record, i = [], [], 0
    while i < len(out):
        if out[i:i + 1] == b"'":
            j = i + 1
            text = b""
            while True:
                k = out.index(b"'", j)
                text += out[j:k]
                if out[k + 1:k + 2] == b"'":
                    text += b"'"
                    j = k + 2
                else:
                    i = k + 1
                    break
            record.append(b"'" + text + b"'")
        else:
            m = re.compile(rb"[^,\n]*").match(out, i)
            record.append(m.group(0))
            i = m.end()
        if out[i:i + 1] == b",":
            i += 1
        else:
            records.append(b",".join(record))
            record = []
            i += 1
    return records


def sqlite_records(script_path, work):
    with open(script_path, "rb") as f:
        setup, final = split_script(f.read())
    path = os.path.join(work, "shell.sql")
    with open(path, "wb") as f:
        f.write(setup + b"\n.mode quote\n" + final + b";\n")
    proc = subprocess.run(["sqlite3", "-bail", "-batch", ":memory:"], stdin=open(path, "rb"),
                          capture_output=True, cwd=work)
    if proc.returncode != 0 or proc.stderr:
        raise subprocess.CalledProcessError(proc.returncode, "sqlite3", proc.stdout, proc.stderr)
    return quoted_values(proc.stdout)


class DuckDB:
    """One Node process that runs DuckDB scripts as they come (bench/duckdb_sql.mjs --serve)."""

    def __init__(self):
        self.proc = subprocess.Popen(
            ["node", os.path.join(ROOT, "bench", "duckdb_sql.mjs"), "--serve"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def records(self, script_path, work):
        out = os.path.join(work, "duck.txt")
        self.proc.stdin.write(f"{script_path}\t{out}\n".encode())
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline()
        if not answer:
            raise RuntimeError("the DuckDB process ended")
        if answer != b"ok\n":
            raise subprocess.CalledProcessError(1, "duckdb", b"", answer[len(b"error "):])
        with open(out, "rb") as f:
            # A field that holds a carriage return comes between the COPY's quote marks.
            return f.read().replace(b"\x02", b"").split(b"\n")[:-1]

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def postgres_records(script, host, work):
    setup, final = split_script(script)
    wrapped = setup + b"\n\\pset format unaligned\n\\pset tuples_only on\n" + \
        b"SELECT row_to_json(row(t.*)) FROM (" + final + b") AS t;\n"
    path = os.path.join(work, "pg.sql")
    with open(path, "wb") as f:
        f.write(wrapped)
    proc = subprocess.run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", host, "-d",
                           "postgres", "-f", path], capture_output=True, check=True, cwd=work)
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
    ap.add_argument("dialect", choices=["sqlite", "duckdb", "postgres"])
    ap.add_argument("inputs", nargs="+")
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--pg-host")
    ap.add_argument("--csv", action="store_true")
    args = ap.parse_args()
    relalg = os.path.join(args.build, "relalg")
    relalg_sql = os.path.join(args.build, "relalg-sql")
    local = threading.local()
    engines = []
    lock = threading.Lock()

    def compare(job):
        """("refused" | "agreed" | "differed", detail) for one input, in this thread's folder."""
        name, source = job
        if not hasattr(local, "work"):
            local.work = tempfile.mkdtemp(dir=top)
            if args.dialect == "duckdb":
                local.duckdb = DuckDB()
                with lock:
                    engines.append(local.duckdb)
        work = local.work
        with open(source, "rb") as f:
            data = f.read()
        if args.dialect != "sqlite":
            data = data.replace(b"\x80", b"\xc2\xa2").replace(b"\xff", b"\xc3\xbf")
        path = os.path.join(work, "input.txt")
        with open(path, "wb") as f:
            f.write(data)
        csv_dir = os.path.join(work, "csv")
        os.makedirs(csv_dir, exist_ok=True)
        data_args = ["--data", "csv", csv_dir] if args.csv else []
        proc = subprocess.run([relalg_sql, path, "--dialect", args.dialect] + data_args,
                              capture_output=True)
        if proc.returncode == 1:
            return "refused", ""
        if proc.returncode != 0:
            return "failed", f"{name}: relalg-sql failed: {proc.stderr.decode()}"
        script_path = os.path.join(work, "script.sql")
        with open(script_path, "wb") as f:
            f.write(proc.stdout)
        expected = relalg_records(relalg, path, work)
        try:
            if args.dialect == "sqlite":
                actual = sqlite_records(script_path, work)
                expected = [re.sub(rb"\x00[^']*", b"", r) for r in expected]
            elif args.dialect == "duckdb":
                actual = local.duckdb.records(script_path, work)
            else:
                actual = postgres_records(proc.stdout, args.pg_host, work)
        except subprocess.CalledProcessError as e:
            actual = [b"ERROR " + (e.stderr or b"")[:300]]
        if actual == expected:
            return "agreed", ""
        return "differed", (f"{name} differs:\n{data.decode(errors='replace')[:400]}\n"
                            f"relalg: {expected[:8]}\n{args.dialect}: {actual[:8]}\n")

    counts = {"agreed": 0, "refused": 0, "differed": 0}
    with tempfile.TemporaryDirectory() as top:
        try:
            with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 1) as pool:
                for outcome, detail in pool.map(compare, inputs_of(args.inputs)):
                    if outcome == "failed":
                        sys.exit(detail)
                    counts[outcome] += 1
                    if outcome == "differed" and counts["differed"] <= 5:
                        print(detail, file=sys.stderr)
        finally:
            for engine in engines:
                engine.close()
    mode = "csv" if args.csv else "inline"
    print(f"{args.dialect} ({mode}): {counts['agreed']} agreed, {counts['refused']} refused, "
          f"{counts['differed']} differed")
    sys.exit(1 if counts["differed"] or not counts["agreed"] else 0)


if __name__ == "__main__":
    main()
