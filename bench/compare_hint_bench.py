#!/usr/bin/env python3
"""relalg-compare --hint: the time of a comparison with and without the hint search, at course
size (the clinic of tests/compare/clinic.txt, a reference of 28 operator calls and 12 condition
calls) and at 100,000 records (a workload of bench/compare_bench.py). The student's query is the
reference with one change, with two changes, and one far from it (no small change: the search
runs to its bound). A benchmark, not a test.

usage: compare_hint_bench.py [--build DIR] [--runs N] [--records N]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare_bench  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLINIC = os.path.join(ROOT, "tests", "compare", "clinic.txt")

REFERENCE = (
    "union(union(union(project(select(product(Visits,rename(Doctors,D(ddid,dname,field))),"
    "AND(EQ(did,ddid),EQ(field,'Surgery'))),pid),project(select(Visits,GT(day,5)),pid)),"
    "minus(project(Patients,pid),project(select(product(Visits,rename(Patients,P(ppid,pname,"
    "pcity))),AND(EQ(pid,ppid),OR(EQ(pcity,'Leeds'),LT(day,4)))),pid))),rename(project(select("
    "product(Prescriptions,rename(Visits,V(vvid,vpid,vdid,vday))),AND(EQ(vid,vvid),"
    "GT(dose,200))),vpid),X(pid)))")
ONE_CHANGE = REFERENCE.replace("vpid),X(pid)", "vdid),X(pid)")
TWO_CHANGES = ONE_CHANGE.replace("OR(EQ(pcity", "AND(EQ(pcity")
FAR = (
    "union(union(union(project(select(product(Visits,rename(Doctors,D(ddid,dname,field))),"
    "AND(EQ(did,ddid),NEQ(field,'Cardiology'))),pid),project(select(Visits,LT(day,5)),pid)),"
    "minus(project(select(Patients,GT(pid,2)),pid),project(select(product(Visits,rename("
    "Patients,P(ppid,pname,pcity))),AND(EQ(pid,ppid),AND(EQ(pcity,'York'),GTE(day,4)))),pid))),"
    "rename(project(select(product(Prescriptions,rename(Visits,V(vvid,vpid,vdid,vday))),"
    "AND(EQ(vid,vvid),LT(dose,300))),vdid),X(pid)))")


def median_time(cmd, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def hint_line(cmd):
    out = subprocess.run(cmd, capture_output=True, text=True).stdout
    lines = [l for l in out.splitlines() if l.startswith("hint: ")]
    return lines[-1] if lines else "(no hint line)"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--records", type=int, default=100000)
    args = ap.parse_args()
    binary = os.path.join(args.build, "relalg-compare")
    clinic = open(CLINIC).read().split("\n", 1)[1]
    rows = []
    with tempfile.TemporaryDirectory() as work:
        reference = os.path.join(work, "reference.txt")
        with open(reference, "w") as f:
            f.write(REFERENCE + "\n")
        for name, query in [("clinic, one change", ONE_CHANGE),
                            ("clinic, two changes", TWO_CHANGES),
                            ("clinic, no small change", FAR)]:
            path = os.path.join(work, "input.txt")
            with open(path, "w") as f:
                f.write(query + "\n" + clinic)
            plain = median_time([binary, path, reference], args.runs)
            hinted = median_time([binary, path, reference, "--hint"], args.runs)
            rows.append((name, plain, hinted, hint_line([binary, path, reference, "--hint"])))
        relations, student, ref = compare_bench.WORKLOADS["select, comparison word"]
        path = os.path.join(work, "large.txt")
        compare_bench.write_input(path, relations, student, args.records)
        large_ref = os.path.join(work, "large_reference.txt")
        with open(large_ref, "w") as f:
            f.write(ref + "\n")
        plain = median_time([binary, path, large_ref], args.runs)
        hinted = median_time([binary, path, large_ref, "--hint"], args.runs)
        rows.append(("%d records, comparison word" % args.records, plain, hinted,
                     hint_line([binary, path, large_ref, "--hint"])))
    print("| case | compare (s) | with --hint (s) | last hint line |")
    print("|---|---|---|---|")
    for name, plain, hinted, line in rows:
        print("| %s | %.2f | %.2f | %s |" % (name, plain, hinted, line))


if __name__ == "__main__":
    main()
