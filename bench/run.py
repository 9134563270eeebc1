#!/usr/bin/env python3
"""Times relalg against the sqlite3 shell and DuckDB doing the same job, and against the floor
(copying the input and the expected report), on every workload and size; times relalg-check
reading the same input; prints a markdown table. DuckDB runs when bench/node_modules holds it
(`npm install` in bench/ once); otherwise its columns stay empty.

usage: run.py [--sizes 10000,100000,1000000] [--runs 5] [--workloads copy,select,...] [--relalg PATH]
              [--json FILE]   (also writes the medians there, for plot.py; appends to its rows)
              [--skip sqlite3,floor,check]   (leaves those tools out: at 10M records the sqlite3
                                              shell alone takes minutes per run)
"""
import argparse
import filecmp
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
GNU_TIME = "/usr/bin/time"
WORKLOADS = ["copy", "select", "project", "union", "minus", "product", "rename", "wideselect"]
DUCKDB_JOB = os.path.join(HERE, "duckdb_job.mjs")


def measure(cmd, cwd, stdin=None, ok_status=(0,)):
    """Wall seconds and peak resident memory (MB) of one run.

    The memory comes from GNU time: a child forked from this (much larger) Python process would
    report Python's own resident size as its peak whenever its own is smaller.
    """
    with open(os.path.join(cwd, stdin) if stdin else os.devnull, "rb") as inp:
        start = time.perf_counter()
        proc = subprocess.run([GNU_TIME, "-f", "%M", "-o", "peak.tmp"] + cmd, cwd=cwd, stdin=inp,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wall = time.perf_counter() - start
    if proc.returncode not in ok_status:
        sys.exit(f"{cmd} failed with status {proc.returncode} in {cwd}")
    with open(os.path.join(cwd, "peak.tmp")) as f:
        return wall, int(f.read().split()[-1]) / 1024


# Workloads whose result is a relation of its own, held beside its operands; the others reshape an
# operand (or print one) and hold nothing more.
NEW_RESULT = {"project", "product"}


def record_bytes(header):
    """The floor of one record of a relation with this header line, in the record model: a set
    node (four words of links and the record's vector of three pointers and an allocator), one
    pointer per value, and each value an object (an integer 16 bytes, a text up to 15 bytes 48)."""
    attrs = header[header.index("(") + 1:header.rindex(")")].split(",")
    chars = sum("char(" in a for a in attrs)
    return 32 + 32 + 8 * len(attrs) + 48 * chars + 16 * (len(attrs) - chars)


def floor_mb(workload, expected):
    """The memory the records held at once take at the model's floor, in MB (2^20 bytes, as GNU
    time counts): the input's relations, and the result where it is held beside them, each at
    the floor of the widest record among them (the report in `expected` says how many)."""
    blocks = []  # (header, records) of every printed relation, the result last
    with open(expected, "rb") as f:
        f.readline()
        f.readline()  # the query and the empty line after it
        header, count = None, 0
        for line in f:
            if line == b"\n":
                if header is not None:
                    blocks.append((header, count))
                header, count = None, 0
            elif header is None:
                header = line.decode().rstrip("\n")
            else:
                count += 1
    held = blocks[:-1] + (blocks[-1:] if workload in NEW_RESULT else [])
    widest = max(record_bytes(h) for h, _ in blocks)
    return sum(n for _, n in held) * widest / 2**20


def merge_json(path, rows, paired=False):
    """Writes the medians of `rows` into the list in the JSON file `path`, in place of its rows of
    the same workload and size, keeping the others; returns the merged list. `paired`: each row
    also keeps its paired ratio (None where there was none)."""
    old = []
    if os.path.exists(path):
        with open(path) as f:
            old = json.load(f)
    keep = {(w, n) for w, n, _, _ in rows}
    merged = [o for o in old if (o["workload"], o["records"]) not in keep]
    # A tool left out of this run (--skip) keeps the figures of the run before.
    before = {(o["workload"], o["records"]): o for o in old}
    for w, n, med, ok in rows:
        row = dict(before.get((w, n), {}))
        row.update({"workload": w, "records": n, "ok": ok})
        row.update({k: {"seconds": v[0], "mb": v[1]} for k, v in med.items()
                    if k not in ("paired", "floor_mb")})
        if "floor_mb" in med:
            row["floor_mb"] = med["floor_mb"]
        if paired:
            row["paired"] = med.get("paired")
        merged.append(row)
    merged.sort(key=lambda o: (o["workload"], o["records"]))
    with open(path, "w") as f:
        json.dump(merged, f, indent=1)
    return merged


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sizes", default="10000,100000,1000000")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--workloads", default=",".join(WORKLOADS))
    ap.add_argument("--relalg", default=os.path.join(HERE, "..", "build", "relalg"))
    ap.add_argument("--check", default=os.path.join(HERE, "..", "build", "relalg-check"))
    ap.add_argument("--out", default=os.path.join(HERE, "out"))
    ap.add_argument("--json")
    ap.add_argument("--skip", default="")
    args = ap.parse_args()
    relalg = os.path.abspath(args.relalg)
    check = os.path.abspath(args.check)
    sqlite = shutil.which("sqlite3") or sys.exit("sqlite3 not found (apt-get install sqlite3)")
    if not os.path.exists(GNU_TIME):
        sys.exit("GNU time not found (apt-get install time)")
    node = shutil.which("node")
    duckdb = node and os.path.isdir(os.path.join(HERE, "node_modules", "@duckdb", "node-api"))

    rows = []
    for n in [int(s) for s in args.sizes.split(",")]:
        for w in args.workloads.split(","):
            d = os.path.join(args.out, f"{w}-{n}")
            if not os.path.exists(os.path.join(d, "job.json")):
                subprocess.run([sys.executable, os.path.join(HERE, "gen.py"), w, str(n), d],
                               check=True)
            # Programs are started directly (no shell in between), so that the peak memory is
            # theirs alone.
            jobs = {
                "relalg": ([relalg, "input.txt", "report.txt"], None),
                "sqlite3": ([sqlite], "job.sql"),
                "floor": (["sh", "-c", "cat input.txt > floor-in.tmp && cat expected.txt > floor-out.tmp"],
                          None),
                # Findings (status 1) are fine here: only the time to read the input counts.
                "check": ([check, "input.txt"], None),
            }
            if duckdb:
                jobs["duckdb"] = ([node, DUCKDB_JOB, "."], None)
            for k in filter(None, args.skip.split(",")):
                if k == "relalg" or k not in jobs:
                    sys.exit(f"--skip: no tool {k} to leave out")
                del jobs[k]
            results = {k: [] for k in jobs}
            for _ in range(args.runs):  # interleaved, so that a slow moment hits all three
                for k, (cmd, stdin) in jobs.items():
                    results[k].append(measure(cmd, d, stdin, (0, 1) if k == "check" else (0,)))
            ok = filecmp.cmp(os.path.join(d, "report.txt"), os.path.join(d, "expected.txt"),
                             shallow=False)
            if duckdb and not filecmp.cmp(os.path.join(d, "duck-out.txt"),
                                          os.path.join(d, "expected.txt"), shallow=False):
                sys.exit(f"DuckDB's report differs in {d}")
            med = {k: (statistics.median(t for t, _ in v), max(m for _, m in v))
                   for k, v in results.items()}
            med["floor_mb"] = floor_mb(w, os.path.join(d, "expected.txt"))
            rows.append((w, n, med, ok))
            # The ratio to DuckDB is taken run by run (both ran back to back), then the median.
            if duckdb:
                med["paired"] = statistics.median(
                    a[0] / b[0] for a, b in zip(results["relalg"], results["duckdb"]))
            print(f"{w} {n}: " + " ".join(f"{k} {v[0]:.3f}s {v[1]:.0f}MB" for k, v in med.items()
                                          if k not in ("paired", "floor_mb"))
                  + f" relalg/model floor {med['relalg'][1] / med['floor_mb']:.2f}"
                  + (f" paired {med['paired']:.2f}" if "paired" in med else "")
                  + f" {'ok' if ok else 'REPORT DIFFERS'}", file=sys.stderr)

    print("| workload | records | relalg s | sqlite3 s | DuckDB s | floor s | relalg/sqlite3 "
          "| relalg/DuckDB (paired) | relalg MB | sqlite3 MB | DuckDB MB | MB ratio (sqlite3) "
          "| relalg MB / model floor | check s | check/relalg | report |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|")
    for w, n, med, ok in rows:
        nan = (float("nan"), float("nan"))
        (rt, rm), (st, sm), (ft, _) = med["relalg"], med.get("sqlite3", nan), med.get("floor", nan)
        dt, dm = med.get("duckdb", nan)
        ct = med.get("check", nan)[0]
        print(f"| {w} | {n:,} | {rt:.3f} | {st:.3f} | {dt:.3f} | {ft:.3f} | {rt / st:.2f} "
              f"| {med.get('paired', float('nan')):.2f} | {rm:.0f} | {sm:.0f} | {dm:.0f} "
              f"| {rm / sm:.2f} | {rm / med['floor_mb']:.2f} | {ct:.3f} | {ct / rt:.2f} "
              f"| {'ok' if ok else 'DIFFERS'} |")
    if args.json:
        merge_json(args.json, rows, paired=True)
    if not all(ok for *_, ok in rows):
        sys.exit(1)


if __name__ == "__main__":
    main()
