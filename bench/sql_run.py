#!/usr/bin/env python3
"""Times DuckDB doing relalg's job through relalg-sql, beside relalg: relalg-sql writes the script
and one CSV file per relation (--dialect duckdb --data csv), then bench/duckdb_sql.mjs runs the
script on a database file (so DuckDB may work out of core) and writes the result's records, which
must equal relalg's expected result byte for byte. relalg runs on the same input up to
--relalg-max records (beyond, it needs more memory than the machine should give it). Prints a
markdown table; --json keeps the medians, --svg draws them (log-log). Beyond 10M records the
inputs come from gen_large.py (copy, select, rename and wideselect only).

usage: sql_run.py [--sizes 1000000,10000000] [--workloads copy,...] [--runs 3]
                  [--relalg-max 10000000] [--json FILE] [--svg FILE]
needs: bench/node_modules (npm install in bench/), GNU time, the default build (relalg, relalg-sql)
"""
import argparse
import filecmp
import json
import os
import statistics
import subprocess
import sys

from run import GNU_TIME, WORKLOADS, measure, merge_json

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", "build")


def result_ok(d):
    """Whether DuckDB's records equal the expected result's, byte for byte."""
    out = os.path.join(d, "sql-out.txt")
    large = os.path.join(d, "expected-result.txt")
    if os.path.exists(large):
        return filecmp.cmp(out, large, shallow=False)
    with open(out, "rb") as f:
        return f.read() == expected_result(d)


def expected_result(d):
    """The result block of expected.txt without its header: the records, one line each."""
    with open(os.path.join(d, "expected.txt"), "rb") as f:
        text = f.read()
    start = text.rfind(b"\n\n", 0, len(text) - 2) + 2
    block = text[start:len(text) - 1]
    return block[block.index(b"\n") + 1:]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sizes", default="1000000,10000000")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--workloads", default=",".join(WORKLOADS))
    ap.add_argument("--relalg-max", type=int, default=10_000_000)
    ap.add_argument("--out", default=os.path.join(HERE, "out"))
    ap.add_argument("--json")
    ap.add_argument("--svg")
    args = ap.parse_args()
    relalg = os.path.abspath(os.path.join(BUILD, "relalg"))
    relalg_sql = os.path.abspath(os.path.join(BUILD, "relalg-sql"))
    runner = os.path.join(HERE, "duckdb_sql.mjs")
    if not os.path.exists(GNU_TIME):
        sys.exit("GNU time not found (apt-get install time)")

    rows = []
    for n in [int(s) for s in args.sizes.split(",")]:
        for w in args.workloads.split(","):
            d = os.path.join(args.out, f"{w}-{n}")
            if not os.path.exists(os.path.join(d, "job.json")):
                # Beyond 10M records gen.py would need more memory than the machine has.
                gen = "gen.py" if n <= 10_000_000 else "gen_large.py"
                subprocess.run([sys.executable, os.path.join(HERE, gen), w, str(n), d],
                               check=True)
            os.makedirs(os.path.join(d, "sqlcsv"), exist_ok=True)
            jobs = {
                # exec: the peak memory is relalg-sql's own, not a shell's.
                "translate": ["sh", "-c", f"exec '{relalg_sql}' input.txt --dialect duckdb "
                                          "--data csv sqlcsv > sql-job.sql"],
                "duckdb": ["sh", "-c", "rm -f sql.duckdb sql.duckdb.wal && "
                                       f"exec node '{runner}' sql-job.sql sql-out.txt sql.duckdb"],
            }
            if n <= args.relalg_max:
                jobs["relalg"] = [relalg, "input.txt", "report.txt"]
            results = {k: [] for k in jobs}
            for _ in range(args.runs):
                for k, cmd in jobs.items():
                    results[k].append(measure(cmd, d))
            ok = result_ok(d)
            med = {k: (statistics.median(t for t, _ in v), max(m for _, m in v))
                   for k, v in results.items()}
            med["sql"] = (statistics.median(a[0] + b[0] for a, b in
                                            zip(results["translate"], results["duckdb"])),
                          max(med["translate"][1], med["duckdb"][1]))
            rows.append((w, n, med, ok))
            print(f"{w} {n}: relalg-sql {med['translate'][0]:.3f}s DuckDB {med['duckdb'][0]:.3f}s"
                  + (f" relalg {med['relalg'][0]:.3f}s" if "relalg" in med else "")
                  + f" {'ok' if ok else 'RESULT DIFFERS'}", file=sys.stderr)

    print("| workload | records | relalg-sql s | DuckDB s | together s | relalg s "
          "| together/relalg | relalg-sql MB | DuckDB MB | relalg MB | result |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|")
    for w, n, med, ok in rows:
        (tt, tm), (dt, dm), (st, _) = med["translate"], med["duckdb"], med["sql"]
        rt, rm = med.get("relalg", (float("nan"), float("nan")))
        print(f"| {w} | {n:,} | {tt:.3f} | {dt:.3f} | {st:.3f} | {rt:.3f} | {st / rt:.2f} "
              f"| {tm:.0f} | {dm:.0f} | {rm:.0f} | {'ok' if ok else 'DIFFERS'} |")
    if args.json:
        merged = merge_json(args.json, rows)
        if args.svg:
            draw(merged, args.svg)
    if not all(ok for *_, ok in rows):
        sys.exit(1)


def draw(rows, path, workloads=("copy", "union", "wideselect")):
    """A log-log plot of wall time against records: relalg and DuckDB through relalg-sql, one
    colour per tool, one dash pattern per workload. Plain SVG, so that no plotting tool is needed."""
    import math
    width, height, left, right, top, bottom = 900, 560, 70, 260, 40, 50
    points = {}
    for r in rows:
        if r["workload"] not in workloads:
            continue
        for tool in ("relalg", "sql"):
            if tool in r:
                points.setdefault((r["workload"], tool), []).append(
                    (r["records"], r[tool]["seconds"]))
    xs = [n for p in points.values() for n, _ in p]
    ys = [s for p in points.values() for _, s in p]
    x0, x1 = math.floor(math.log10(min(xs))), math.ceil(math.log10(max(xs)))
    y0, y1 = math.floor(math.log10(min(ys))), math.ceil(math.log10(max(ys)))
    x1 = max(x1, x0 + 1)
    y1 = max(y1, y0 + 1)

    def px(n):
        return left + (math.log10(n) - x0) / (x1 - x0) * (width - left - right)

    def py(s):
        return height - bottom - (math.log10(s) - y0) / (y1 - y0) * (height - top - bottom)

    colours = {"relalg": "#1a5fb4", "sql": "#e5a50a"}
    names = {"relalg": "relalg", "sql": "DuckDB via relalg-sql"}
    dashes = ["", "6,3", "2,3", "8,3,2,3", "12,4", "4,4", "1,2", "10,2,2,2"]
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           'font-family="sans-serif" font-size="12">',
           f'<rect width="{width}" height="{height}" fill="white"/>',
           f'<text x="{left}" y="24" font-size="15">relalg and DuckDB through relalg-sql, '
           'the same job (2 cores)</text>']
    for e in range(x0, x1 + 1):
        x = px(10 ** e)
        out.append(f'<line x1="{x}" y1="{top}" x2="{x}" y2="{height - bottom}" stroke="#ddd"/>')
        out.append(f'<text x="{x}" y="{height - bottom + 18}" text-anchor="middle">1e{e}</text>')
    for e in range(y0, y1 + 1):
        y = py(10 ** e)
        out.append(f'<line x1="{left}" y1="{y}" x2="{width - right}" y2="{y}" stroke="#ddd"/>')
        out.append(f'<text x="{left - 6}" y="{y + 4}" text-anchor="end">{10.0 ** e:g} s</text>')
    out.append(f'<text x="{(left + width - right) / 2}" y="{height - 12}" '
               'text-anchor="middle">records per relation</text>')
    workloads = sorted({w for w, _ in points})
    legend = top
    for (w, tool), p in sorted(points.items()):
        p.sort()
        dash = dashes[workloads.index(w) % len(dashes)]
        path_d = " ".join(f"{'M' if i == 0 else 'L'}{px(n):.1f},{py(s):.1f}"
                          for i, (n, s) in enumerate(p))
        style = f'stroke="{colours[tool]}" stroke-width="2" fill="none"' + \
            (f' stroke-dasharray="{dash}"' if dash else "")
        out.append(f'<path d="{path_d}" {style}/>')
        for n, s in p:
            out.append(f'<circle cx="{px(n):.1f}" cy="{py(s):.1f}" r="3" '
                       f'fill="{colours[tool]}"/>')
        lx = width - right + 15
        out.append(f'<line x1="{lx}" y1="{legend}" x2="{lx + 30}" y2="{legend}" {style}/>')
        out.append(f'<text x="{lx + 36}" y="{legend + 4}">{names[tool]}, {w}</text>')
        legend += 16
    out.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
