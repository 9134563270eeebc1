#!/usr/bin/env python3
"""relalg-grade on 30 submissions of the worked assignment (examples/autograder): right answers
(as given and rewritten), wrong ones, missing and empty files, malformed queries, one nested too
deeply. Checks each submission's score and feedback, and that results.json passes a schema check
of the grading platform's format.

usage: grade_test.py RELALG_GRADE AUTOGRADER_DIR SCHEMA WORKDIR
"""
import json
import os
import re
import shutil
import subprocess
import sys

import jsonschema

# The source tree stays as checked out: no __pycache__ beside the shared answers.
sys.dont_write_bytecode = True
from class_answers import MALFORMED, POINTS, RIGHT, SAME, WRONG  # noqa: E402


def submissions():
    """(name, {question: text or None}, expected score) for 30 submissions."""
    subs = []
    qs = list(RIGHT)
    subs.append(("all_right", dict(RIGHT), 10))
    subs.append(("all_rewritten", dict(SAME), 10))
    subs.append(("all_wrong", dict(WRONG), 0))
    subs.append(("all_missing", {}, 0))
    subs.append(("all_malformed", dict(MALFORMED), 0))
    # One question changed at a time, the others right: 4 kinds x 4 questions.
    for kind, table in (("wrong", WRONG), ("missing", None), ("malformed", MALFORMED),
                        ("rewritten", SAME)):
        for q in qs:
            answers = dict(RIGHT)
            if table is None:
                del answers[q]
            else:
                answers[q] = table[q]
            score = 10 if kind == "rewritten" else 10 - POINTS[q]
            subs.append((f"{kind}_{q}", answers, score))
    subs.append(("empty_files", {q: "" for q in qs}, 0))
    subs.append(("blank_line_one", {q: "   \n" + RIGHT[q] for q in qs}, 0))
    subs.append(("test_data_below", {q: RIGHT[q] + "\n\nStudents(sid int)\n9\n" for q in qs}, 10))
    deep = "select(" * 1200 + "Students" + ",EQ(sid,1))" * 1200
    subs.append(("too_deep_q1", dict(RIGHT, q1=deep), 8))
    subs.append(("crlf_line_ends", {q: RIGHT[q] + "\r\n" for q in qs}, 10))
    subs.append(("half_right", {"q1": RIGHT["q1"], "q2": WRONG["q2"], "q3": RIGHT["q3"],
                                "q4": WRONG["q4"]}, 5))
    subs.append(("spaces_differ", {q: RIGHT[q].replace(", ", ",") for q in qs}, 10))
    subs.append(("q2_and_q3_swapped", dict(RIGHT, q2=RIGHT["q3"], q3=RIGHT["q2"]), 4))
    subs.append(("names_do_not_count", dict(RIGHT, q1="rename(project(Students, name), N(n))"), 10))
    return subs


def main():
    grade, autograder, schema_path, work = sys.argv[1:5]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    subs = submissions()
    assert len(subs) == 30, len(subs)
    folders = []
    for name, answers, _ in subs:
        folder = os.path.join(work, name)
        os.makedirs(folder)
        for q, text in answers.items():
            with open(os.path.join(folder, q + ".txt"), "w", newline="") as f:
                f.write(text if text.endswith("\n") or text == "" else text + "\n")
        folders.append(folder)
    key = os.path.join(autograder, "key.txt")
    if os.environ.get("RELALG_SLOW_BUILD"):
        # A sanitizer's build runs many times slower, beside other tests: the same key with more
        # time per question, so that no right answer runs out of it.
        slow = os.path.join(work, "slow_autograder")
        shutil.copytree(autograder, slow)
        key = os.path.join(slow, "key.txt")
        with open(key) as f:
            text = re.sub(r"^time .*$", "time 300", f.read(), flags=re.M)
        with open(key, "w") as f:
            f.write(text)
    run = subprocess.run([grade, key, *folders, "--json"], capture_output=True, text=True)
    failures = []
    if run.returncode != 0 or run.stderr:
        failures.append(f"exit {run.returncode}, stderr: {run.stderr}")
    graded = json.loads(run.stdout)["submissions"]
    for (name, answers, want), got in zip(subs, graded):
        if got["score"] != want or got["max_score"] != 10:
            failures.append(f"{name}: expected {want} of 10, got {got['score']} of "
                            f"{got['max_score']}:\n" +
                            "\n".join(f"  {q['name']}: {q['output']}" for q in got["questions"]))
    by_name = {name: got for (name, _, _), got in zip(subs, graded)}
    outputs = {q["name"]: q["output"] for q in by_name["all_wrong"]["questions"]}
    expect_in = {
        "q1": "the attributes differ", "q4": "differs from the reference on a hidden database",
    }
    for q, text in expect_in.items():
        if text not in outputs[q]:
            failures.append(f"all_wrong {q}: no '{text}' in:\n{outputs[q]}")
    missing = {q["name"]: q["output"] for q in by_name["all_missing"]["questions"]}
    if missing["q1"] != "no answer: q1.txt is missing\n":
        failures.append("all_missing q1: " + missing["q1"])
    malformed = {q["name"]: q["output"] for q in by_name["all_malformed"]["questions"]}
    if "relalg-check:" not in malformed["q2"]:
        failures.append("all_malformed q2 lacks relalg-check's findings: " + malformed["q2"])
    deep = {q["name"]: q["output"] for q in by_name["too_deep_q1"]["questions"]}
    if "nested more than 1000" not in deep["q1"]:
        failures.append("too_deep_q1: " + deep["q1"])

    # The platform's results.json for two submissions, checked against the schema.
    schema = json.load(open(schema_path))
    for name in ("all_right", "half_right"):
        results = os.path.join(work, name + ".results.json")
        r = subprocess.run([grade, key, os.path.join(work, name), "--gradescope", results],
                           capture_output=True, text=True)
        doc = json.load(open(results))
        try:
            jsonschema.validate(doc, schema)
        except jsonschema.ValidationError as e:
            failures.append(f"{name}: results.json fails the schema: {e.message}")
        want = next(w for n, _, w in subs if n == name)
        if r.returncode != 0 or doc["score"] != want or len(doc["tests"]) != 4:
            failures.append(f"{name}: results.json {doc}")
    # `hints LEVEL`: a wrong answer's feedback shows relalg-compare's hint up to that level, and
    # nothing of it without the line.
    data = os.path.abspath(os.path.join(autograder, "university.txt"))
    hint_key = os.path.join(work, "hint_key.txt")
    levels = [("", 0), ("hints none\n", 0), ("hints where\n", 1), ("hints what\n", 2),
              ("hints fix\n", 3)]
    for line, shown in levels:
        with open(hint_key, "w") as f:
            f.write(f"data {data}\ngenerated 50\n{line}q2 3 {RIGHT['q2']}\n")
        r = subprocess.run([grade, hint_key, os.path.join(work, "all_wrong"), "--json"],
                           capture_output=True, text=True)
        output = json.loads(r.stdout)["submissions"][0]["questions"][0]["output"]
        hints = [l for l in output.splitlines() if l.startswith("hint: ")]
        if r.returncode != 0 or len(hints) != shown:
            failures.append(f"{line.strip() or 'no hints line'}: expected {shown} hint lines, "
                            f"got exit {r.returncode}:\n{output}")
        if shown == 3 and not (hints[2].startswith("hint: write ") and
                               hints[2].endswith(" for NEQ(ecid, cid)")):
            failures.append(f"hints fix: {hints}")

    # A key with a mistake, or arguments the grader cannot take: exit 2 and one line.
    bad_key = os.path.join(work, "bad_key.txt")
    mistakes = [
        (f"data {os.path.abspath(autograder)}/university.txt\nq1 two project(Students, name)\n", [bad_key, folders[0]],
         f"relalg-grade: {bad_key}:2: the points of q1 are not a decimal number: two\n"),
        ("data nowhere.txt\nq1 2 project(Students, name)\n", [bad_key, folders[0]],
         f"relalg-grade: {bad_key}:1: cannot read {work}/nowhere.txt: no such file\n"),
        (f"data {work}\nq1 2 project(Students, name)\n", [bad_key, folders[0]],
         f"relalg-grade: {bad_key}:1: cannot read {work}: it is a folder\n"),
        ("", [os.path.join(work, "no_key.txt"), folders[0]],
         f"relalg-grade: cannot read {work}/no_key.txt: no such file\n"),
        ("q1 2 project(Students, name)\n", [bad_key, folders[0]],
         f"relalg-grade: {bad_key}: the key names no data file\n"),
        (f"data {os.path.abspath(autograder)}/university.txt\nhints all\n"
         "q1 2 project(Students, name)\n", [bad_key, folders[0]],
         f"relalg-grade: {bad_key}:2: hints needs none, where, what or fix\n"),
        ("", [key, folders[0], folders[1], "--gradescope", os.path.join(work, "r.json")],
         "usage: relalg-grade KEY SUBMISSION... [--gradescope FILE] [--json]\n"
         "       relalg-grade --check KEY\n"),
        # A dash and one more character is an option, known or not; "-" alone is a submission.
        ("", [key, folders[0], "-j"],
         "usage: relalg-grade KEY SUBMISSION... [--gradescope FILE] [--json]\n"
         "       relalg-grade --check KEY\n"),
    ]
    for text, args, want in mistakes:
        with open(bad_key, "w") as f:
            f.write(text)
        r = subprocess.run([grade, *args], capture_output=True, text=True)
        if r.returncode != 2 or r.stderr != want or r.stdout:
            failures.append(f"{args}: expected exit 2 and {want!r}, got {r.returncode} and "
                            f"{r.stderr!r}")

    # Standard output that cannot take the grades: exit 2 and the system's reason, once.
    if os.path.exists("/dev/full"):
        for args, what in (([key, folders[0], folders[1]], "the grades"),
                           (["--check", key], "the check")):
            with open("/dev/full", "w") as full:
                r = subprocess.run([grade, *args], stdout=full, stderr=subprocess.PIPE, text=True)
            want = f"relalg-grade: cannot write {what}: no space left on device\n"
            if r.returncode != 2 or r.stderr != want:
                failures.append(f"{args} into a full disk: expected exit 2 and {want!r}, got "
                                f"{r.returncode} and {r.stderr!r}")

    if failures:
        print("\n".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
