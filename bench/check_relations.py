#!/usr/bin/env python3
"""Times relalg-check beside relalg on inputs of many one-record relations, the shape on which a
check that looks back over every relation read so far grows with the square of their number.
For each size: median wall time and peak resident memory (GNU time) of relalg, relalg-check and
relalg-check --fix, the ratio of relalg-check's time to relalg's, and --fix's peak memory per
input byte. relalg-check should stay within about twice relalg's time at every size.

usage: check_relations.py [--sizes 25000,50000,100000] [--runs 3] [--build DIR]
"""
import argparse
import os
import statistics
import sys

from run import GNU_TIME, HERE, measure


def write_input(path, n):
    """A query over the first relation, then n relations of one attribute and one record; every
    tenth name repeats an earlier one, so the duplicate-name check has work to do."""
    with open(path, "w") as f:
        f.write("project(R0, a)\n\n")
        for i in range(n):
            name = f"R{i // 2}" if i % 10 == 9 else f"R{i}"
            f.write(f"{name}(a int, b char(8))\n{i},'x{i}'\n\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sizes", default="25000,50000,100000")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--out", default=os.path.join(HERE, "out"))
    args = ap.parse_args()
    if not os.path.exists(GNU_TIME):
        sys.exit("GNU time not found (apt-get install time)")
    build = os.path.abspath(args.build)
    relalg = os.path.join(build, "relalg")
    check = os.path.join(build, "relalg-check")
    os.makedirs(args.out, exist_ok=True)
    print("| relations | input MB | relalg s | check s | check/relalg | fix s | relalg MB "
          "| check MB | fix MB | fix bytes per input byte |")
    print("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for n in (int(s) for s in args.sizes.split(",")):
        name = f"relations_{n}.txt"
        path = os.path.join(args.out, name)
        if not os.path.exists(path):
            write_input(path, n)
        size = os.path.getsize(path)
        runs = {"relalg": [], "check": [], "fix": []}
        for _ in range(args.runs):
            runs["relalg"].append(measure([relalg, name, "report.tmp"], args.out))
            runs["check"].append(measure([check, name], args.out, ok_status=(0, 1)))
            runs["fix"].append(measure([check, "--fix", name, "fixed.tmp"], args.out,
                                       ok_status=(0, 1)))
        med = {k: (statistics.median(r[0] for r in v), statistics.median(r[1] for r in v))
               for k, v in runs.items()}
        print(f"| {n:,} | {size / 2**20:.1f} | {med['relalg'][0]:.2f} | {med['check'][0]:.2f} "
              f"| {med['check'][0] / med['relalg'][0]:.2f} | {med['fix'][0]:.2f} "
              f"| {med['relalg'][1]:.0f} | {med['check'][1]:.0f} | {med['fix'][1]:.0f} "
              f"| {med['fix'][1] * 2**20 / size:.1f} |")
        for tmp in ("report.tmp", "fixed.tmp", "peak.tmp"):
            if os.path.exists(os.path.join(args.out, tmp)):
                os.remove(os.path.join(args.out, tmp))


if __name__ == "__main__":
    main()
