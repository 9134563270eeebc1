#!/usr/bin/env python3
"""Draws wall time against records, log-log, for relalg, sqlite3 and DuckDB, from the medians
that run.py --json wrote; needs gnuplot (apt-get install gnuplot-nox).

usage: plot.py RESULTS.json OUT.png [--workloads copy,union,wideselect]
"""
import argparse
import json
import os
import subprocess
import tempfile

TOOLS = [("relalg", "#1a5fb4"), ("sqlite3", "#c01c28"), ("duckdb", "#e5a50a")]
DASHES = [1, 2, 4, 5]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("results")
    ap.add_argument("out")
    ap.add_argument("--workloads", default="copy,union,wideselect")
    args = ap.parse_args()
    with open(args.results) as f:
        rows = json.load(f)
    workloads = args.workloads.split(",")
    with tempfile.TemporaryDirectory() as tmp:
        plots = []
        for wi, w in enumerate(workloads):
            for tool, color in TOOLS:
                points = sorted((r["records"], r[tool]["seconds"]) for r in rows
                                if r["workload"] == w and tool in r)
                if not points:
                    continue
                data = os.path.join(tmp, f"{w}-{tool}.dat")
                with open(data, "w") as f:
                    f.writelines(f"{n} {s}\n" for n, s in points)
                name = "DuckDB" if tool == "duckdb" else tool
                plots.append(f"'{data}' using 1:2 with linespoints lw 2 pt {wi + 5} "
                             f"dt {DASHES[wi % len(DASHES)]} lc rgb '{color}' "
                             f"title '{name}, {w}'")
        script = "\n".join([
            "set terminal pngcairo size 900,600 font 'sans,11'",
            f"set output '{args.out}'",
            "set logscale xy",
            "set format x '10^{%L}'",
            "set xlabel 'records per relation'",
            "set ylabel 'wall time (s)'",
            "set grid",
            "set key top left",
            "set title 'relalg, sqlite3 and DuckDB doing the same job (2 cores)'",
            "plot " + ", \\\n  ".join(plots),
        ])
        subprocess.run(["gnuplot"], input=script, text=True, check=True)


if __name__ == "__main__":
    main()
