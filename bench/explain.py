#!/usr/bin/env python3
"""Times relalg-explain beside relalg on the benchmark workloads (bench/gen.py's inputs, cached
in bench/out/ as run.py caches them): median wall time, peak resident memory (GNU time), and the
ratio of the two times taken run by run. Also checks that the whole query's step counts the
records of relalg's result.

usage: explain.py [--sizes 1000000] [--runs 5] [--workloads copy,select,...] [--relalg PATH]
                  [--explain PATH]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys

from run import GNU_TIME, HERE, WORKLOADS, measure


def result_count(expected):
    """Records of the report's last relation: the lines after the last header line."""
    with open(expected, "rb") as f:
        blocks = f.read().rstrip(b"\n").split(b"\n\n")
    return len(blocks[-1].split(b"\n")) - 1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sizes", default="1000000")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--workloads", default=",".join(WORKLOADS))
    ap.add_argument("--relalg", default=os.path.join(HERE, "..", "build", "relalg"))
    ap.add_argument("--explain", default=os.path.join(HERE, "..", "build", "relalg-explain"))
    ap.add_argument("--out", default=os.path.join(HERE, "out"))
    args = ap.parse_args()
    relalg = os.path.abspath(args.relalg)
    explain = os.path.abspath(args.explain)
    if not os.path.exists(GNU_TIME):
        sys.exit("GNU time not found (apt-get install time)")

    print("| workload | records | relalg s | explain s | explain/relalg (paired) | relalg MB "
          "| explain MB | MB ratio | steps agree |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---|")
    for n in [int(s) for s in args.sizes.split(",")]:
        for w in args.workloads.split(","):
            d = os.path.join(args.out, f"{w}-{n}")
            if not os.path.exists(os.path.join(d, "job.json")):
                subprocess.run([sys.executable, os.path.join(HERE, "gen.py"), w, str(n), d],
                               check=True)
            jobs = {"relalg": [relalg, "input.txt", "report.txt"],
                    "explain": [explain, "input.txt"]}
            results = {k: [] for k in jobs}
            for _ in range(args.runs):  # interleaved, so that a slow moment hits both
                for k, cmd in jobs.items():
                    results[k].append(measure(cmd, d))
            shown = subprocess.run([explain, "input.txt", "--format", "json", "--rows", "0"],
                                   cwd=d, capture_output=True, check=True).stdout
            agree = json.loads(shown)["root"]["count"] == result_count(
                os.path.join(d, "expected.txt"))
            (rt, rm), (et, em) = [(statistics.median(t for t, _ in results[k]),
                                   max(m for _, m in results[k])) for k in jobs]
            paired = statistics.median(e[0] / r[0]
                                       for r, e in zip(results["relalg"], results["explain"]))
            print(f"| {w} | {n:,} | {rt:.3f} | {et:.3f} | {paired:.2f} | {rm:.0f} | {em:.0f} "
                  f"| {em / rm:.2f} | {'yes' if agree else 'NO'} |", flush=True)


if __name__ == "__main__":
    main()
