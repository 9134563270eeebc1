#!/usr/bin/env python3
"""relalg-grade on a class of 500 submissions x 8 questions (the worked assignment of
examples/autograder, its four questions asked twice), each answer right, rewritten or wrong as
a class gives them: the wall time of the whole class on every core and on one core (taskset),
and per answer. A benchmark, not a test.

usage: grade_bench.py [--build DIR] [--students N] [--runs N]
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
AUTOGRADER = os.path.join(HERE, "..", "examples", "autograder")

REFERENCE = {
    "q1": "project(Students, name)",
    "q2": "project(select(product(rename(Enrolled, E(esid, ecid)), Courses), "
          "AND(EQ(esid, 3), EQ(ecid, cid))), title)",
    "q3": "project(select(product(rename(Enrolled, E(esid, ecid)), product(Students, Courses)), "
          "AND(EQ(esid, sid), AND(EQ(ecid, cid), EQ(title, 'Databases')))), name)",
    "q4": "minus(project(Students, sid), project(Enrolled, sid))",
}
OTHERS = {
    "q1": ["project(rename(Students, S(i, name)), name)", "project(Students, sid)"],
    "q2": ["project(select(product(rename(Enrolled, E(esid, ecid)), Courses), "
           "AND(EQ(esid, 3), NEQ(ecid, cid))), title)"],
    "q3": ["project(select(product(rename(Enrolled, E(esid, ecid)), product(Students, Courses)), "
           "AND(EQ(esid, sid), OR(EQ(ecid, cid), EQ(title, 'Databases')))), name)"],
    "q4": ["minus(project(Students, sid), project(Students, sid))",
           "minus(project(Students, sid), project(rename(Enrolled, E(sid, c)), sid))"],
}


def make_class(work, students):
    key = os.path.join(work, "key.txt")
    with open(key, "w") as f:
        f.write(f"data {os.path.abspath(AUTOGRADER)}/university.txt\n")
        f.write(f"hidden {os.path.abspath(AUTOGRADER)}/hidden.txt\ngenerated 200\n")
        for round_ in ("", "b"):
            for q, ref in REFERENCE.items():
                f.write(f"{q}{round_} 1 {ref}\n")
    rng = random.Random(35)
    folders = []
    for s in range(students):
        folder = os.path.join(work, f"s{s:04d}")
        os.makedirs(folder)
        for round_ in ("", "b"):
            for q, ref in REFERENCE.items():
                text = ref if rng.random() < 0.6 else rng.choice(OTHERS[q])
                with open(os.path.join(folder, f"{q}{round_}.txt"), "w") as f:
                    f.write(text + "\n")
        folders.append(folder)
    return key, folders


def timed(cmd, runs):
    times = []
    for _ in range(runs):
        start = time.monotonic()
        r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        times.append(time.monotonic() - start)
        if r.returncode != 0:
            sys.exit(f"{' '.join(cmd[:3])} ...: exit {r.returncode}: {r.stderr}")
    return statistics.median(times)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--students", type=int, default=500)
    ap.add_argument("--runs", type=int, default=1)
    args = ap.parse_args()
    grade = os.path.join(args.build, "relalg-grade")
    work = tempfile.mkdtemp(prefix="grade_bench")
    try:
        key, folders = make_class(work, args.students)
        answers = len(folders) * 8
        print(f"a class of {len(folders)} x 8 = {answers} answers, {os.cpu_count()} cores")
        print("| run | wall s | ms per answer |")
        print("|---|---:|---:|")
        every = timed([grade, key, *folders, "--json"], args.runs)
        print(f"| every core | {every:.1f} | {1000 * every / answers:.1f} |")
        if shutil.which("taskset"):
            one = timed(["taskset", "-c", "0", grade, key, *folders, "--json"], args.runs)
            print(f"| one core (taskset -c 0) | {one:.1f} | {1000 * one / answers:.1f} |")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
