"""The answers a class gives to the worked assignment of examples/autograder (key.txt): the
reference of each question, rewrites that give the same result everywhere, wrong answers and
malformed ones. Shared by the grade tests and bench/grade_bench.py."""

# The reference queries of key.txt, and each question's points there.
RIGHT = {
    "q1": "project(Students, name)",
    "q2": "project(select(product(rename(Enrolled, E(esid, ecid)), Courses), "
          "AND(EQ(esid, 3), EQ(ecid, cid))), title)",
    "q3": "project(select(product(rename(Enrolled, E(esid, ecid)), product(Students, Courses)), "
          "AND(EQ(esid, sid), AND(EQ(ecid, cid), EQ(title, 'Databases')))), name)",
    "q4": "minus(project(Students, sid), project(Enrolled, sid))",
}
POINTS = {"q1": 2, "q2": 3, "q3": 3, "q4": 2}
# Rewrites that give the same result everywhere.
SAME = {
    "q1": "project(rename(Students, S(i, name)), name)",
    "q2": "project(select(product(select(rename(Enrolled, E(esid, ecid)), EQ(esid, 3)), Courses), "
          "EQ(cid, ecid)), title)",
    "q3": "project(select(product(rename(Enrolled, E(esid, ecid)), product(Students, "
          "select(Courses, EQ(title, 'Databases')))), AND(EQ(ecid, cid), EQ(sid, esid))), name)",
    "q4": "minus(project(Students, sid), project(rename(Enrolled, E(sid, c)), sid))",
}
# Wrong answers: each differs on the visible data, the hidden data or a generated database.
WRONG = {
    "q1": "project(Students, sid)",
    "q2": "project(select(product(rename(Enrolled, E(esid, ecid)), Courses), "
          "AND(EQ(esid, 3), NEQ(ecid, cid))), title)",
    "q3": "project(select(product(rename(Enrolled, E(esid, ecid)), product(Students, Courses)), "
          "AND(EQ(esid, sid), OR(EQ(ecid, cid), EQ(title, 'Databases')))), name)",
    # agrees on the visible data (every student takes a course there), not on the hidden data
    "q4": "minus(project(Students, sid), project(Students, sid))",
}
MALFORMED = {
    "q1": "project(Studens, name)",
    "q2": "projekt(Courses, title)",
    "q3": "select(Students, EQQ(name, 'Ann'))",
    "q4": "minus(project(Students, sid) project(Enrolled, sid))",
}
