#!/usr/bin/env python3
"""Draws wall time against records, log-log, for relalg, sqlite3 and DuckDB, from the medians
that run.py --json wrote; needs gnuplot (apt-get install gnuplot-nox). With --svg, draws instead
relalg's time (paired) and peak memory as a share of DuckDB's, every workload at two sizes, as
bars in plain SVG (no plotting tool needed).

usage: plot.py RESULTS.json OUT.png [--workloads copy,union,wideselect]
       plot.py RESULTS.json OUT.svg --svg [--sizes 1000000,10000000]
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
    ap.add_argument("--svg", action="store_true")
    ap.add_argument("--sizes", default="1000000,10000000")
    args = ap.parse_args()
    with open(args.results) as f:
        rows = json.load(f)
    if args.svg:
        bars(rows, args.out, [int(n) for n in args.sizes.split(",")])
        return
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


def bars(rows, path, sizes):
    """Per workload, four bars: relalg's time as a share of DuckDB's (the paired median) and its
    peak memory as a multiple of the record model's floor for the records it holds (run.py's
    floor_mb), at each of two sizes; lines mark 0.4, 1 and 1.1."""
    order = ["copy", "select", "project", "union", "minus", "product", "rename", "wideselect"]
    by = {(r["workload"], r["records"]): r for r in rows}
    workloads = [w for w in order
                 if all((w, n) in by and "duckdb" in by[(w, n)] and "floor_mb" in by[(w, n)]
                        for n in sizes)]
    series = []  # (label, colour, value of workload)
    shades = [("#62a0ea", "#1a5fb4"), ("#f8c05a", "#c64600")]
    for kind, (light, dark) in zip(["time", "memory"], shades):
        for n, colour in zip(sizes, [light, dark]):
            def value(w, kind=kind, n=n):
                r = by[(w, n)]
                if kind == "time":
                    return r.get("paired") or r["relalg"]["seconds"] / r["duckdb"]["seconds"]
                return r["relalg"]["mb"] / r["floor_mb"]
            label = "time" if kind == "time" else "memory / floor"
            series.append((f"{label}, {n:,} records", colour, value))
    width, height, left, right, top, bottom = 900, 420, 60, 200, 40, 50
    top_value = max(1.2, max(v(w) for _, _, v in series for w in workloads) * 1.1)
    group = (width - left - right) / len(workloads)
    bar = group * 0.8 / len(series)

    def py(v):
        return height - bottom - v / top_value * (height - top - bottom)

    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           'font-family="sans-serif" font-size="12">',
           f'<rect width="{width}" height="{height}" fill="white"/>',
           f'<text x="{left}" y="24" font-size="15">relalg: time as a share of DuckDB\'s '
           '(paired), peak memory over the model\'s floor</text>']
    tick = 0.0
    while tick <= top_value:
        y = py(tick)
        out.append(f'<line x1="{left}" y1="{y:.1f}" x2="{width - right}" y2="{y:.1f}" '
                   'stroke="#ddd"/>')
        out.append(f'<text x="{left - 6}" y="{y + 4:.1f}" text-anchor="end">{tick:.1f}</text>')
        tick = round(tick + 0.2, 1)
    for i, w in enumerate(workloads):
        x0 = left + i * group + group * 0.1
        for j, (_, colour, value) in enumerate(series):
            v = value(w)
            out.append(f'<rect x="{x0 + j * bar:.1f}" y="{py(v):.1f}" width="{bar - 1:.1f}" '
                       f'height="{py(0) - py(v):.1f}" fill="{colour}"/>')
        out.append(f'<text x="{left + (i + 0.5) * group:.1f}" y="{height - bottom + 18}" '
                   f'text-anchor="middle">{w}</text>')
    for v, label in [(0.4, "0.4: time goal"), (1.0, "1: the floor"), (1.1, "1.1: memory goal")]:
        out.append(f'<line x1="{left}" y1="{py(v):.1f}" x2="{width - right}" y2="{py(v):.1f}" '
                   'stroke="#333" stroke-dasharray="6,3"/>')
        out.append(f'<text x="{width - right + 6}" y="{py(v) + 4:.1f}">{label}</text>')
    for j, (label, colour, _) in enumerate(series):
        y = top + 30 + 18 * j
        out.append(f'<rect x="{width - right + 6}" y="{y - 9}" width="12" height="12" '
                   f'fill="{colour}"/>')
        out.append(f'<text x="{width - right + 24}" y="{y + 1}">{label}</text>')
    out.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
