#!/usr/bin/env python3
"""test/artifact/tests_alone.py on the scratch project in
tests_alone_project/, a git clone of its own: with the fixture declared,
every test passes alone; without it, "reads" fails alone on a fresh build,
though "writes" runs before it, and the failure shows its last lines.

  tests_alone_test.py SOURCE_DIR WORK_DIR
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from results import Results, source_and_scratch  # noqa: E402
from tracked import commit_clone  # noqa: E402

PROJECT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tests_alone_project")
# (name, environment at configure time, exit status, lines that must stand
# in the output, lines that must not).
CASES = [
    ("the fixture declared: every test passes alone", {}, 0,
     ["ok   p: writes alone on a fresh build", "ok   p: reads alone on a fresh build"], ["FAIL p: reads alone on a fresh build"]),
    ("the fixture dropped: reads fails alone, its last line shown", {"PROBE_NO_FIXTURE": "1"}, 1,
     ["ok   p: writes alone on a fresh build", "FAIL p: reads alone on a fresh build", "out.txt is not there"], []),
]


def main(argv):
    args = source_and_scratch(argv, __doc__)
    if args is None:
        return 2
    source, work = args
    clone = os.path.join(work, "clone")
    shutil.copytree(PROJECT, clone)
    commit_clone(clone)
    results = Results()
    env = {k: v for k, v in os.environ.items() if not k.startswith("PROBE_")}
    for number, (name, extra, status, present, absent) in enumerate(CASES):
        r = subprocess.run([sys.executable, "-B", os.path.join(source, "test", "artifact", "tests_alone.py"), clone,
                            "p", os.path.join(work, f"case{number}")], env=dict(env, **extra),
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        lines = [x.strip() for x in r.stdout.splitlines()]
        problems = [] if r.returncode == status else [f"exit {r.returncode}, expected {status}"]
        problems += [f"no line {p!r}" for p in present if p not in lines]
        problems += [f"a line {p!r}" for p in absent if p in lines]
        results.check(name, problems + (["output:"] + r.stdout.splitlines()[-30:] if problems else []))
    return results.status(work)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
