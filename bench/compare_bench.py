#!/usr/bin/env python3
"""relalg-compare at 100,000 records: for each workload, a student's query and the reference
over seeded data, the time of one relalg run of each query, the time of relalg-compare (which
finds the counterexample), and their ratio to the slower relalg run. A benchmark, not a test.

usage: compare_bench.py [--build DIR] [--runs N] [--records N]
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import time

# Each workload: the relations (name, header, a function of rng and i giving a data line) and
# the two queries. The differing records are few in each, as in a student's near miss.
WORKLOADS = {
    "select, comparison word": (
        [("R", "R(id int, name char(12), grp int)",
          lambda rng, i: "%d,'n%07d',%d" % (i, rng.randrange(1000), rng.randrange(1000)))],
        "select(R, GT(grp, 500))", "select(R, GTE(grp, 500))"),
    "join through a product": (
        [("S", "S(sid int, name char(12))",
          lambda rng, i: "%d,'n%07d'" % (i, rng.randrange(1000))),
         ("E", "E(esid int, cid int)", lambda rng, i: "%d,%d" % (rng.randrange(100000), i % 3))],
        "project(select(product(E, select(S, LT(sid, 10))), AND(EQ(esid, sid), EQ(cid, 1))), name)",
        "project(select(product(E, select(S, LT(sid, 10))), AND(EQ(esid, sid), LTE(cid, 1))), name)"),
    "minus of projections": (
        [("R", "R(id int, grp int)", lambda rng, i: "%d,%d" % (i, rng.randrange(50000))),
         ("T", "T(id int, grp int)", lambda rng, i: "%d,%d" % (i, rng.randrange(50000)))],
        "minus(project(R, grp), project(T, grp))", "minus(project(T, grp), project(R, grp))"),
    # A course database: patients and their visits (every visit's patient is there, a foreign
    # key in all but name), and a minus left out of "the patients without a visit": the
    # counterexample keeps a visit's patient, whom a visit alone would leave dangling.
    "clinic, minus left out": (
        [("Patients", "Patients(pid int, name char(12), city char(12))",
          lambda rng, i: "%d,'p%07d','c%03d'" % (i, i, rng.randrange(200))),
         ("Visits", "Visits(vid int, pid int, did int, day int)",
          lambda rng, i: "%d,%d,%d,%d" % (i, rng.randrange(45000), rng.randrange(300),
                                          rng.randrange(365)))],
        "project(Patients, pid)", "minus(project(Patients, pid), project(Visits, pid))"),
}


def write_input(path, relations, query, total):
    rng = random.Random(path)
    per = total // len(relations)
    with open(path, "w") as f:
        f.write(query + "\n")
        for _, header, make in relations:
            f.write("\n" + header + "\n")
            for i in range(per):
                f.write(make(rng, i) + "\n")


def timed(cmd):
    start = time.perf_counter()
    rc = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    return time.perf_counter() - start, rc


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--records", type=int, default=100000)
    a = ap.parse_args()
    relalg = os.path.join(a.build, "relalg")
    compare = os.path.join(a.build, "relalg-compare")
    out = "bench/out/compare"
    os.makedirs(out, exist_ok=True)
    print("| workload | records | relalg s (slower query) | relalg-compare s | ratio | counterexample |")
    print("|---|---:|---:|---:|---:|---|")
    for name, (relations, q1, q2) in WORKLOADS.items():
        slug = name.split(",")[0].replace(" ", "_")
        inp, ref = f"{out}/{slug}.txt", f"{out}/{slug}_reference.txt"
        write_input(inp, relations, q1, a.records)
        write_input(ref, relations, q2, a.records)
        runs = {"relalg": [], "compare": []}
        for _ in range(a.runs):
            slower = max(timed([relalg, inp, f"{out}/report.txt"])[0],
                         timed([relalg, ref, f"{out}/report.txt"])[0])
            runs["relalg"].append(slower)
            t, rc = timed([compare, inp, ref, "--counterexample", f"{out}/{slug}_why.txt"])
            if rc != 1:
                sys.exit(f"{name}: relalg-compare exited {rc}, expected 1")
            runs["compare"].append(t)
        summary = subprocess.run([compare, inp, ref], capture_output=True, text=True).stdout
        found = next(l for l in summary.splitlines()
                     if l.startswith("the smallest") or l.startswith("a small"))
        r, c = statistics.median(runs["relalg"]), statistics.median(runs["compare"])
        print(f"| {name} | {a.records:,} | {r:.3f} | {c:.3f} | {c / r:.1f} | {found.rstrip(':')} |")


if __name__ == "__main__":
    main()
