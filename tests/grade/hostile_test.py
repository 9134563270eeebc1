#!/usr/bin/env python3
"""relalg-grade on what an attacker or a careless teacher gives it: a class with one of each
hostile answer among right ones (each hostile answer costs only itself, no file but the answer
reaches feedback, nothing hangs), broken keys refused with their line before any answer is
graded, hidden data kept out of generated databases, a submission that cannot be read costing
only itself, results.json written whole, and a grader that dies taking its grading child along.

usage: hostile_test.py RELALG_GRADE AUTOGRADER_DIR WORKDIR
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# The source tree stays as checked out: no __pycache__ beside the shared answers.
sys.dont_write_bytecode = True
from class_answers import RIGHT  # noqa: E402

SECRET = "relalg-grade-test-token-5f2a"

failures = []


def expect(ok, what):
    if not ok:
        failures.append(what)


def write(path, text):
    with open(path, "w", newline="") as f:
        f.write(text)


def run(grade, *args, timeout=120, env=None):
    return subprocess.run([grade, *args], capture_output=True, text=True, timeout=timeout,
                          env=env)


def right_folder(work, name):
    folder = os.path.join(work, name)
    os.makedirs(folder)
    for q, text in RIGHT.items():
        write(os.path.join(folder, q + ".txt"), text + "\n")
    return folder


def key_file(work, name, lines):
    path = os.path.join(work, name)
    write(path, "\n".join(lines) + "\n")
    return path


def hostile_class(grade, autograder, work):
    """One of each hostile answer as q1 among right answers: each gets its own line and 0
    points, the other questions full points, and no secret reaches the output."""
    data = os.path.join(autograder, "university.txt")
    hidden = os.path.join(autograder, "hidden.txt")
    key = key_file(work, "key.txt", [
        f"data {data}", f"hidden {hidden}", "generated 50", "memory 128",
        *(f"{q} {p} {RIGHT[q]}" for q, p in (("q1", 2), ("q2", 3), ("q3", 3), ("q4", 2)))])
    env = dict(os.environ, GRADER_TOKEN=SECRET)
    cases = []  # (folder, line expected in q1's feedback)

    def case(name, make, line):
        folder = right_folder(work, name)
        q1 = os.path.join(folder, "q1.txt")
        os.remove(q1)
        make(q1)
        cases.append((folder, line))

    case("right", lambda p: write(p, RIGHT["q1"] + "\n"),
         "same result as the reference on every database\n")
    # Each product without a comma squares its operand: 5^16 records, far past 128 MB. (Not
    # under a sanitizer, which takes no memory limit.)
    if not os.environ.get("RELALG_NO_MEMORY_LIMIT"):
        case("out_of_memory",
             lambda p: write(p, "product(product(product(product(Enrolled))))\n"),
             "0 points: the grader could not finish this answer (out of memory)\n")
    for target in ("/proc/self/environ", "/etc/passwd", key, hidden, "/dev/zero",
                   "/proc/self/fd/0"):
        case("link_" + target.strip("/").replace("/", "_"),
             lambda p, t=target: os.symlink(t, p),
             "no answer: q1.txt is a link; upload the file itself\n")
    case("fifo", lambda p: os.mkfifo(p),
         "no answer: q1.txt is not a plain file (a pipe or a device); upload a text file\n")
    case("folder", lambda p: os.mkdir(p), "no answer: q1.txt is a folder; upload a text file\n")
    case("ten_megabytes", lambda p: write(p, RIGHT["q1"] + "\n" + "x" * (10 << 20)),
         "no answer: q1.txt is larger than 1048576 bytes; keep the query on line 1 and less "
         "test data below it\n")
    case("other_case", lambda p: write(p[:-6] + "Q1.txt", RIGHT["q1"] + "\n"),
         "no answer: q1.txt is missing; Q1.txt is there: name it q1.txt\n")
    case("missing", lambda p: None, "no answer: q1.txt is missing\n")
    if os.geteuid() != 0:  # root reads a file of mode 000
        case("unreadable", lambda p: (write(p, RIGHT["q1"] + "\n"), os.chmod(p, 0)),
             "no answer: q1.txt cannot be read (permission denied)\n")
    nobody = os.path.join(work, "nobody")
    folders = [f for f, _ in cases]
    start = time.monotonic()
    r = run(grade, key, *folders[:3], nobody, *folders[3:], "--json", env=env)
    took = time.monotonic() - start
    expect(r.returncode == 1, f"hostile class: exit {r.returncode}, stderr {r.stderr!r}")
    expect(r.stderr == f"relalg-grade: {nobody}: the submission cannot be read: no such file "
                       "or folder\n", f"hostile class: stderr {r.stderr!r}")
    expect(took < 60, f"hostile class took {took:.1f} s")
    for secret in (SECRET, "root:x:0", "Dara", "Logic", "hidden data"):
        expect(secret not in r.stdout, f"hostile class: {secret!r} reaches the feedback")
    graded = json.loads(r.stdout)["submissions"]
    by_name = {s["submission"]: s for s in graded}
    expect([s["submission"] for s in graded] == folders[:3] + [nobody] + folders[3:],
           "hostile class: submissions out of order")
    expect(by_name[nobody]["score"] == 0 and by_name[nobody]["max_score"] == 10 and
           by_name[nobody]["error"] == "the submission cannot be read: no such file or folder",
           f"nobody: {by_name[nobody]}")
    for folder, line in cases:
        s = by_name[folder]
        q = {x["name"]: x for x in s["questions"]}
        want = 10 if line.startswith("same result") else 8
        expect(s["score"] == want, f"{folder}: {s['score']} of 10: {q['q1']['output']}")
        expect(q["q1"]["output"] == line, f"{folder}: q1 says {q['q1']['output']!r}")

    # The text form prints the class in order too, the unreadable one with its own line.
    r = run(grade, key, folders[0], nobody)
    expect(r.stdout.endswith(f"{nobody}: 0 of 10 points\n  the submission cannot be read: no "
                             "such file or folder\n") and r.stdout.startswith(folders[0]),
           f"text form: {r.stdout[-300:]!r}")


def broken_keys(grade, autograder, work):
    """Each broken key is refused before any answer is graded: exit 2, its line named."""
    data = os.path.join(autograder, "university.txt")
    hidden_first = os.path.join(work, "nonblank.txt")
    with open(data) as f:
        text = f.read()
    write(hidden_first, text.replace("\n\nCourses", "\nCourses"))
    folder = right_folder(work, "for_keys")
    q1 = "q1 2 project(Students, name)"
    table = [
        ([f"data {data}", "\ufeffq1 2 project(Students, name)"],
         "2: a byte-order mark starts the line: save the key without it"),
        ([f"data {data}", "q\x01 2 project(Students, name)"],
         "2: a control byte stands in a question's name"),
        ([f"data {data}", "../q1 2 project(Students, name)"],
         "2: question ../q1: a name may not start with '.' nor hold '/', '\\' or ':' "
         "(it names a file)"),
        ([f"data {data}", "q1 inf project(Students, name)"],
         "2: the points of q1 are not a decimal number: inf"),
        ([f"data {data}", "q1 1e400 project(Students, name)"],
         "2: the points of q1 are not a decimal number: 1e400"),
        ([f"data {data}", "q1 0x10 project(Students, name)"],
         "2: the points of q1 are not a decimal number: 0x10"),
        ([f"data {data}", "q1 2 project(Studentz, name)"],
         "2: relalg writes a message evaluating the reference of q1 on " + data +
         ": relation named >>Studentz<< not found"),
        ([f"data {data}", "q1 2 project(Students, nme)"],
         "2: relalg-check finds a mistake in the reference of q1: no attribute 'nme' in "
         "'Students' (sid, name) (did you mean 'name'?)"),
        ([f"data {hidden_first}", q1],
         f"1: relalg-check finds a mistake in {hidden_first}:7: this looks like a header, but "
         "no empty line ends the block before it"),
        ([f"data {data}", "time 0", q1],
         "2: time needs the seconds one answer may take, from 0.1 to 3600"),
        ([f"data {data}", "memory 10", q1],
         "2: memory needs the megabytes one answer may take, a whole number from 64"),
        ([f"data {data}", "visibility secret", q1],
         "2: visibility needs visible, hidden, after_due_date or after_published"),
    ]
    for lines, want in table:
        key = key_file(work, "broken.txt", lines)
        for args in ([key, folder, "--json"], ["--check", key]):
            r = run(grade, *args)
            expect(r.returncode == 2 and r.stderr == f"relalg-grade: {key}:{want}\n" and
                   r.stdout == "",
                   f"{args[0]} {lines}: exit {r.returncode}, stderr {r.stderr!r}, "
                   f"stdout {r.stdout[:200]!r}")
    key = key_file(work, "good.txt", [f"data {data}", q1])
    r = run(grade, "--check", key)
    expect(r.returncode == 0 and r.stdout == f"{key}: 1 question on 1 data file: no mistake "
           "found\n", f"--check on a good key: {r.returncode} {r.stdout!r} {r.stderr!r}")


def hidden_stays_hidden(grade, autograder, work):
    """Generated databases never take values from hidden data, whatever the key's order."""
    data = os.path.join(autograder, "university.txt")
    hidden = os.path.join(autograder, "hidden.txt")
    # Wrong only where a student takes a course that no other takes: not so on either file's
    # data as given, but on a generated database.
    wrong = "project(select(Students, GT(sid, 5)), name)"
    reference = "project(select(Students, GT(sid, 30)), name)"
    for lines in ([f"hidden {hidden}", f"data {data}"], [f"hidden {hidden}"]):
        folder = os.path.join(work, "hidden_" + str(len(lines)))
        os.makedirs(folder)
        write(os.path.join(folder, "q1.txt"), wrong + "\n")
        key = key_file(work, "hidden_key.txt", lines + ["generated 50", f"q1 2 {reference}"])
        r = run(grade, key, folder, "--json")
        out = json.loads(r.stdout)["submissions"][0]["questions"][0]["output"]
        expect(r.returncode == 0, f"{lines}: exit {r.returncode} {r.stderr}")
        for value in ("Dara", "Eli", "Logic"):
            expect(value not in out, f"{lines}: the hidden value {value} in:\n{out}")


def results_json(grade, autograder, work):
    """--gradescope: tests carry the key's visibility; a file that cannot be written beside
    its target is left as it was."""
    data = os.path.join(autograder, "university.txt")
    key = key_file(work, "visible_key.txt",
                   [f"data {data}", "visibility after_published", f"q1 2 {RIGHT['q1']}"])
    folder = right_folder(work, "published")
    results = os.path.join(work, "results.json")
    r = run(grade, key, folder, "--gradescope", results)
    doc = json.load(open(results))
    expect(r.returncode == 0 and doc["tests"][0]["visibility"] == "after_published" and
           doc["score"] == 2, f"visibility: {r.returncode} {doc}")
    missing = os.path.join(work, "no_folder", "results.json")
    r = run(grade, key, folder, "--gradescope", missing)
    expect(r.returncode == 2 and r.stderr.startswith(f"relalg-grade: cannot write {missing}: ")
           and not os.path.exists(missing), f"results into no folder: {r.returncode} {r.stderr}")
    # A submission that cannot be read still gets a results.json, with 0 points.
    r = run(grade, key, os.path.join(work, "nobody"), "--gradescope", results)
    doc = json.load(open(results))
    expect(r.returncode == 1 and doc["score"] == 0 and "cannot be read" in doc["output"],
           f"results for nobody: {r.returncode} {doc}")
    if os.geteuid() != 0:  # root writes into a read-only folder
        ro = os.path.join(work, "read_only")
        os.makedirs(ro)
        target = os.path.join(ro, "results.json")
        write(target, "old\n")
        os.chmod(ro, 0o555)
        r = run(grade, key, folder, "--gradescope", target)
        os.chmod(ro, 0o755)
        expect(r.returncode == 2 and open(target).read() == "old\n",
               f"read-only folder: {r.returncode} {r.stderr}")


def dies_with_its_grader(grade, work):
    """A grading child dies with the grader: killed, the grader leaves nothing running."""
    data = os.path.join(work, "large.txt")
    write(data, "R\n\nR(a int)\n" + "".join(f"{i}\n" for i in range(3000)) + "\nS(b int)\n1\n")
    key = key_file(work, "slow_key.txt", [f"data {data}", "time 120", "memory 4096",
                                         "q1 1 project(S, b)"])
    folder = os.path.join(work, "slow")
    os.makedirs(folder)
    # 2.7e10 records: minutes of work, and memory up to its limit.
    write(os.path.join(folder, "q1.txt"), "product(product(R, R), R)\n")
    p = subprocess.Popen([grade, key, folder], stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    children = []
    for _ in range(100):
        time.sleep(0.05)
        children = [int(pid) for pid in os.listdir("/proc") if pid.isdigit() and
                    ppid_of(int(pid)) == p.pid]
        if children:
            break
    expect(children, "no grading child seen")
    p.send_signal(signal.SIGKILL)
    p.wait()
    time.sleep(0.5)
    for pid in children:
        alive = os.path.exists(f"/proc/{pid}") and state_of(pid) != "Z"
        expect(not alive, f"the grading child {pid} runs on after its grader died")


def ppid_of(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return int(f.read().rsplit(")", 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return -1


def state_of(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return "gone"


def as_another_user(grade, autograder):
    """Root reads a file of mode 000 and writes into a read-only folder, so where the test runs
    as root (as CI does) those two cases run as the user nobody, in a folder of its own outside
    the checkout, which nobody may not be able to reach. Skipped where setpriv is missing or
    nobody cannot run the grader where it was built."""
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        return
    as_nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
    tmp = tempfile.mkdtemp(prefix="relalg-grade-")
    try:
        os.chmod(tmp, 0o755)
        own = os.path.join(tmp, "relalg-grade")
        shutil.copy(grade, own)
        os.chmod(own, 0o755)
        if subprocess.run(as_nobody + [own, "--version"], capture_output=True).returncode != 0:
            return
        data = os.path.join(tmp, "university.txt")
        shutil.copy(os.path.join(autograder, "university.txt"), data)
        os.chmod(data, 0o644)
        key = key_file(tmp, "key.txt", [f"data {data}", f"q1 2 {RIGHT['q1']}"])
        os.chmod(key, 0o644)
        folder = os.path.join(tmp, "unreadable")
        os.makedirs(folder)
        os.chmod(folder, 0o755)
        q1 = os.path.join(folder, "q1.txt")
        write(q1, RIGHT["q1"] + "\n")
        os.chmod(q1, 0)
        r = subprocess.run(as_nobody + [own, key, folder], capture_output=True, text=True,
                           timeout=120)
        expect(r.returncode == 0 and
               "no answer: q1.txt cannot be read (permission denied)\n" in r.stdout,
               f"unreadable as nobody: {r.returncode} {r.stdout!r} {r.stderr!r}")
        ro = os.path.join(tmp, "read_only")
        os.makedirs(ro)
        target = os.path.join(ro, "results.json")
        write(target, "old\n")
        os.chmod(target, 0o666)
        os.chmod(ro, 0o555)
        right = right_folder(tmp, "right")
        os.chmod(right, 0o755)
        for q in RIGHT:
            os.chmod(os.path.join(right, q + ".txt"), 0o644)
        r = subprocess.run(as_nobody + [own, key, right, "--gradescope", target],
                           capture_output=True, text=True, timeout=120)
        expect(r.returncode == 2 and open(target).read() == "old\n",
               f"read-only folder as nobody: {r.returncode} {r.stderr!r}")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    grade, autograder, work = sys.argv[1:4]
    autograder = os.path.abspath(autograder)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    hostile_class(grade, autograder, work)
    broken_keys(grade, autograder, work)
    hidden_stays_hidden(grade, autograder, work)
    results_json(grade, autograder, work)
    as_another_user(grade, autograder)
    if sys.platform.startswith("linux"):
        dies_with_its_grader(grade, work)
    if failures:
        print("\n".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
