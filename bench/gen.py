#!/usr/bin/env python3
"""Writes one benchmark workload: the relalg input, the expected report, and the same job for the
sqlite3 shell (CSV files and a script) and for DuckDB (job.json, run by duckdb_job.mjs). Seeded,
so every run writes the same bytes.

usage: gen.py WORKLOAD RECORDS OUTDIR
"""
import json
import math
import os
import random
import sys

SCHEMA = [("id", False, 0), ("name", True, 12), ("grp", False, 0)]


def make_records(rng, n, id_range):
    ids = rng.sample(range(id_range), n)
    names = max(1, n // 1000)
    return [(i, b"n%07d" % rng.randrange(names), rng.randrange(100)) for i in ids]


def header(name, schema):
    parts = [a + (b" char(%d)" % n if c else b" int") for a, c, n in
             [(a.encode(), c, n) for a, c, n in schema]]
    return name.encode() + b"(" + b", ".join(parts) + b")\n"


def line(rec):
    return b",".join(b"'" + v + b"'" if isinstance(v, bytes) else b"%d" % v for v in rec) + b"\n"


def printed(name, schema, recs):
    return header(name, schema) + b"".join(line(r) for r in sorted(set(recs))) + b"\n"


def main():
    workload, n, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    rng = random.Random(f"{workload}-{n}")
    os.makedirs(out, exist_ok=True)
    rels = {}  # name -> records, in input order
    if workload == "product":
        side = int(math.isqrt(n))
        rels["A"] = make_records(rng, side, 4 * side)
        rels["B"] = make_records(rng, side, 4 * side)
    else:
        rels["R"] = make_records(rng, n, 2 * n)
    if workload in ("union", "minus"):
        shared = rng.sample(rels["R"], n // 2)
        fresh_ids = [i for i in rng.sample(range(2 * n, 4 * n), n - n // 2)]
        fresh = [(i, b"n%07d" % rng.randrange(max(1, n // 1000)), rng.randrange(100))
                 for i in fresh_ids]
        rels["S"] = shared + fresh
        rng.shuffle(rels["S"])

    cols = "id, name, grp"
    result_schema = SCHEMA
    result_name = "R"
    order3 = "ORDER BY 1, 2, 3"
    if workload == "copy":
        query, sql = "R", f"SELECT DISTINCT * FROM R {order3}"
        result = printed("R", SCHEMA, rels["R"])
    elif workload == "select":
        x, y = int(0.6 * n), 71  # id > x keeps 70%, grp < 71 keeps 71%: about half
        query = f"select(R,AND(GT(id,{x}),LT(grp,{y})))"
        sql = f"SELECT DISTINCT * FROM R WHERE id > {x} AND grp < {y} {order3}"
        result = printed("R", SCHEMA, [r for r in rels["R"] if r[0] > x and r[2] < y])
    elif workload == "wideselect":
        # 16 comparisons nested in ORs, keeping about 16% of the records (16 groups of 100).
        groups = list(range(0, 80, 5))
        cond = "EQ(grp,%d)" % groups[-1]
        for g in reversed(groups[:-1]):
            cond = "OR(EQ(grp,%d),%s)" % (g, cond)
        query = f"select(R,{cond})"
        sql = (f"SELECT DISTINCT * FROM R WHERE grp IN ({', '.join(map(str, groups))}) "
               f"{order3}")
        result = printed("R", SCHEMA, [r for r in rels["R"] if r[2] in groups])
    elif workload == "project":
        query, sql = "project(R,grp,name)", "SELECT DISTINCT grp, name FROM R ORDER BY 1, 2"
        result_schema, result_name = [SCHEMA[2], SCHEMA[1]], "projection of R"
        result = printed("projection of R", [SCHEMA[2], SCHEMA[1]],
                         [(r[2], r[1]) for r in rels["R"]])
    elif workload == "union":
        query, sql = "union(R,S)", f"SELECT * FROM R UNION SELECT * FROM S {order3}"
        result = printed("R", SCHEMA, rels["R"] + rels["S"])
    elif workload == "minus":
        query, sql = "minus(R,S)", f"SELECT * FROM R EXCEPT SELECT * FROM S {order3}"
        s = set(rels["S"])
        result = printed("R", SCHEMA, [r for r in rels["R"] if r not in s])
    elif workload == "product":
        query = "product(A,B)"
        sql = "SELECT * FROM A CROSS JOIN B ORDER BY 1, 2, 3, 4, 5, 6"
        a, b = sorted(set(rels["A"])), sorted(set(rels["B"]))
        result_schema, result_name = SCHEMA + SCHEMA, "product of A and B"
        result = (header("product of A and B", SCHEMA + SCHEMA) +
                  b"".join(line(x + y) for x in a for y in b) + b"\n")
    elif workload == "rename":
        query, sql = "rename(R,T(x,y,z))", f"SELECT DISTINCT * FROM R {order3}"
        result_schema, result_name = [("x", False, 0), ("y", True, 12), ("z", False, 0)], "T"
        result = printed("T", result_schema, rels["R"])
    else:
        sys.exit(f"unknown workload {workload}")

    with open(os.path.join(out, "input.txt"), "wb") as f:
        f.write(query.encode() + b"\n\n")
        for name, recs in rels.items():
            f.write(header(name, SCHEMA) + b"".join(line(r) for r in recs) + b"\n")
    with open(os.path.join(out, "expected.txt"), "wb") as f:
        f.write(query.encode() + b"\n\n")
        for name, recs in rels.items():
            f.write(printed(name, SCHEMA, recs))
        f.write(result)

    # The same job for the sqlite3 shell: load, then write every relation and the result in order.
    script = ["PRAGMA temp_store = MEMORY;"]
    for name, recs in rels.items():
        with open(os.path.join(out, name + ".csv"), "wb") as f:
            f.write(b"".join(b"%d,%s,%d\n" % r for r in recs))
        script.append(f"CREATE TABLE {name}(id INTEGER, name TEXT, grp INTEGER);")
        script.append(f".import --csv {name}.csv {name}")
    script.append(".output sqlite-out.txt")
    for name in rels:
        script.append(f"SELECT DISTINCT {cols} FROM {name} {order3};")
    script.append(sql + ";")
    with open(os.path.join(out, "job.sql"), "w") as f:
        f.write("\n".join(script) + "\n")

    # The same job for DuckDB: typed tables from the CSV files, then every relation and the
    # result as report lines.
    job = {
        "query": query,
        "relations": [{"name": name, "csv": name + ".csv",
                       "header": header(name, SCHEMA).decode().rstrip("\n"),
                       "sql": f"SELECT DISTINCT {cols} FROM {name} {order3}",
                       "kinds": [c for _, c, _ in SCHEMA]} for name in rels],
        "result": {"header": header(result_name, result_schema).decode().rstrip("\n"),
                   "sql": sql, "kinds": [c for _, c, _ in result_schema]},
    }
    with open(os.path.join(out, "job.json"), "w") as f:
        json.dump(job, f, indent=1)


if __name__ == "__main__":
    main()
