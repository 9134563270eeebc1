#!/usr/bin/env python3
"""Writes a workload too large to hold in memory, as a stream: the relalg input and the records of
its expected result (expected-result.txt), for copy, select, rename and wideselect over
R(id int, name char(12), grp int) as gen.py writes them. The ids are 0..N-1 in a scrambled order
and name and grp follow from the id, so the expected result, sorted by id, is written in one pass.

usage: gen_large.py WORKLOAD RECORDS OUTDIR
"""
import os
import sys

CHUNK = 1_000_000
QUERIES = {
    "copy": "R",
    "rename": "rename(R,T(x,y,z))",
}


def wide_condition():
    groups = list(range(0, 80, 5))
    cond = "EQ(grp,%d)" % groups[-1]
    for g in reversed(groups[:-1]):
        cond = "OR(EQ(grp,%d),%s)" % (g, cond)
    return cond, set(groups)


def fields(i, names):
    h = (i * 0x9E3779B1) & 0xFFFFFFFF
    return i, b"n%07d" % (h % names), (h >> 16) % 100


def main():
    workload, n, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    os.makedirs(out, exist_ok=True)
    names = max(1, n // 1000)
    keep = lambda i, grp: True  # noqa: E731
    query = QUERIES.get(workload)
    if workload == "select":
        x = int(0.6 * n)
        query = f"select(R,AND(GT(id,{x}),LT(grp,71)))"
        keep = lambda i, grp: i > x and grp < 71  # noqa: E731
    elif workload == "wideselect":
        cond, groups = wide_condition()
        query = f"select(R,{cond})"
        keep = lambda i, grp: grp in groups  # noqa: E731
    elif query is None:
        sys.exit(f"gen_large.py writes copy, select, rename and wideselect, not {workload}")
    step = 48271  # a prime that divides no power of ten: i -> i * step % n walks every id once
    with open(os.path.join(out, "input.txt"), "wb") as f:
        f.write(query.encode() + b"\n\nR(id int, name char(12), grp int)\n")
        for start in range(0, n, CHUNK):
            f.write(b"".join(b"%d,'%s',%d\n" % fields(k * step % n, names)
                             for k in range(start, min(n, start + CHUNK))))
        f.write(b"\n")
    with open(os.path.join(out, "expected-result.txt"), "wb") as f:
        for start in range(0, n, CHUNK):
            recs = (fields(i, names) for i in range(start, min(n, start + CHUNK)))
            f.write(b"".join(b"%d,'%s',%d\n" % r for r in recs if keep(r[0], r[2])))
    open(os.path.join(out, "job.json"), "w").write("{}\n")


if __name__ == "__main__":
    main()
