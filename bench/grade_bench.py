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

sys.dont_write_bytecode = True  # the source tree stays as checked out
sys.path.insert(0, os.path.join(HERE, "..", "tests", "grade"))
from class_answers import RIGHT as REFERENCE, SAME, WRONG  # noqa: E402

# What a student writes instead of the reference, in the order the random draws pick from.
OTHERS = {
    "q1": [SAME["q1"], WRONG["q1"]],
    "q2": [WRONG["q2"]],
    "q3": [WRONG["q3"]],
    "q4": [WRONG["q4"], SAME["q4"]],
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
