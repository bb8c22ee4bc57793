#!/usr/bin/env python3
"""scripts/mutants (with its engine, scripts/coverage and what makes the
package list's PATH, copied from SOURCE_DIR) on the scratch project in mutants_project/, a git clone of its
own whose tools/calc.py has 18 mutants: 13 killed, one survivor, three that
time out and one that no test reaches, and whose src/count.cpp has 24: 18
killed (six only under asan, two on a line gcc gives no code), three
survivors, one the compiler refuses and two that no test reaches. Each case runs it and checks the
exit status and the lines it prints: the table, the survivor, the mutant not
reached; the survivor listed as equivalent; a list whose entries are wrong;
a test that fails when run alone on a fresh build; a run again of only the
first run's mutants that were not killed.

  mutants_test.py SOURCE_DIR WORK_DIR
"""
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from results import Results, source_and_scratch  # noqa: E402
from tracked import commit_clone, git  # noqa: E402

PROJECT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "mutants_project")
LIST = "test/equivalent_mutants.txt"
SURVIVOR = "tools/calc.py:8: `a > b` -> `a >= b`"
UNREACHED = "  tools/calc.py:18: `return text.upper()` removed"
# Each past the limit --timeout gives.
TIMED_OUT = [r"  tools/calc.py:12: `n > 0` -> `True` \(first, past 10 s\)",
             r"  tools/calc.py:13: `n -= 1` -> `n \+= 1` \(first, past 10 s\)",
             r"  tools/calc.py:13: `1` -> `0` \(first, past 10 s\)"]
KILLED = "tools/calc.py:8: `a > b` -> `True`"
OTHER_FILE = "src/count.cpp:25: `n > limit` -> `n >= limit`"
HEADER = r"file\s+mutants\s+killed\s+survived\s+equivalent\s+timed out\s+not reached\s+not built"


def row(name, *counts):
    return rf"{re.escape(name)}\s+" + r"\s+".join(str(c) for c in counts)


# (name, the list of equivalent mutants or None, environment at configure
# time, exit status, lines that must stand in the output (regular
# expressions, each matched against a whole line), lines that must not).
CASES = [
    ("each verdict, each survivor and mutant not reached named", None, {}, 1,
     [HEADER, row("tools/calc.py", 18, 13, 1, 0, 3, 1, 0), row("total", 18, 13, 1, 0, 3, 1, 0), r"time: \d+ s",
      "survived:", re.escape("  " + SURVIVOR), "not reached:", re.escape(UNREACHED)] + TIMED_OUT, ["equivalent:.*"]),
    ("the survivor listed as equivalent, with its reason; another file's entry left alone",
     f"{SURVIVOR}\n  no test asks for two equal numbers\n{OTHER_FILE}\n  of a file not mutated in this run\n", {}, 1,
     [row("tools/calc.py", 18, 13, 0, 1, 3, 1, 0), re.escape(UNREACHED)], ["survived:", f"listed in {LIST}.*"]),
    ("an entry without a reason, one that names no survivor, one that names a killed mutant",
     f"{SURVIVOR}\n# a comment\ntools/calc.py:99: `x` -> `y`\n  it is gone\n{KILLED}\n  listed wrongly\n", {}, 1,
     [re.escape(f"{LIST}: {SURVIVOR} has no reason"), row("tools/calc.py", 18, 13, 1, 0, 3, 1, 0),
      f"listed in {LIST} but not a survivor:",
      re.escape("  tools/calc.py:99: `x` -> `y`"), re.escape("  " + KILLED)], []),
    ("a test that fails when run alone on a fresh build stops it", None, {"PROBE_NO_FIXTURE": "1"}, 2,
     [r"FAILED when run alone: first/reads", r"every mutant such a test reaches would look killed: fix it first"],
     [HEADER]),
]


# The run of both files, in the first case's clone, on one worker: the C++
# file's lines measured by gcc's counters, its mutants built, its survivors'
# tests run again in the asan build (six are killed only there), then the
# Python mutants, whose test "both" runs the C++ program too.
BOTH_PRESENT = [row("tools/calc.py", 18, 13, 1, 0, 3, 1, 0), row("src/count.cpp", 24, 18, 3, 0, 0, 2, 1),
                row("total", 42, 31, 4, 0, 3, 3, 1), "survived:", re.escape("  src/count.cpp:17: `1` -> `2`"),
                re.escape("  src/count.cpp:25: `n > limit` -> `n >= limit`"),
                re.escape("  src/count.cpp:27: `n += argc` -> `n -= argc`"), "not reached:",
                re.escape("  src/count.cpp:14: `return std::string(\"[\") + s;` removed")]

# Run again: (name, the clone of CASES to run in, or a list of equivalent
# mutants for a new clone and the verdicts.log to write beside it; arguments;
# exit status; lines that must stand in the output; lines that must not).
AGAIN = [
    ("again: only the survivor, those timed out and the one not reached", 0, ["--again", "build/mutants/verdicts.log"],
     1, [row("tools/calc.py", 5, 0, 1, 0, 3, 1, 0), re.escape("  " + SURVIVOR), re.escape(UNREACHED)] + TIMED_OUT, []),
    ("again: a listed mutant left out is not called stale, one that is no mutant is",
     (f"{SURVIVOR}\n  no test asks for two equal numbers\n{KILLED}\n  listed wrongly, but not tried again\n"
      "tools/calc.py:99: `x` -> `y`\n  it is gone\n", f"survived: {SURVIVOR}\nkilled: {KILLED}\t(first: reads)\n"),
     ["--again", "../verdicts.log"], 1,
     [row("tools/calc.py", 1, 0, 0, 1, 0, 0, 0), re.escape("  tools/calc.py:99: `x` -> `y`")],
     [re.escape("  " + KILLED)]),
    ("again, from a log that is not there", 0, ["--again", "no-such.log"], 2, [r"no verdicts in no-such.log"], []),
    ("again, from a log that holds no verdicts", (None, "which tests run each line: reach.json\n"),
     ["--again", "../verdicts.log"], 2, [r"no verdicts in ../verdicts.log"], []),
]


def run_engine(clone, args, env, files=("tools/calc.py",), timeout=10):
    r = subprocess.run([os.path.join(clone, "scripts", "mutants"), "--presets", "first", "--jobs", "2",
                        "--timeout", str(timeout), *args, *files], cwd=clone, env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return r.returncode, r.stdout.splitlines()


def verdict(clone, status, expected, present, absent, lines):
    problems = [] if status == expected else [f"exit {status}, expected {expected}"]
    problems += [f"no line matches {p}" for p in present if not any(re.fullmatch(p, x) for x in lines)]
    problems += [f"a line matches {p}" for p in absent if any(re.fullmatch(p, x) for x in lines)]
    left = git(clone, "status", "--porcelain")
    problems += [f"the clone holds changes: {left}"] if left else []
    return problems + (["output:"] + lines[-30:] if problems else [])


def make_clone(source, clone, equivalent):
    """The engine from source, the scratch project and the list, committed."""
    shutil.copytree(PROJECT, clone)
    os.makedirs(os.path.join(clone, "scripts"))
    os.makedirs(os.path.join(clone, "test"))
    for path in ("scripts/mutants", "scripts/coverage", "scripts/common.sh", "test/listed_path.py"):
        shutil.copy2(os.path.join(source, path), os.path.join(clone, path))
    shutil.copytree(os.path.join(source, "scripts", "mutants_engine"), os.path.join(clone, "scripts", "mutants_engine"),
                    ignore=shutil.ignore_patterns("__pycache__"))
    if equivalent is not None:
        with open(os.path.join(clone, LIST), "w") as f:
            f.write(equivalent)
    commit_clone(clone)


def main(argv):
    args = source_and_scratch(argv, __doc__)
    if args is None:
        return 2
    source, work = args
    results = Results()
    if subprocess.run(["dpkg-query", "-W", "python3-coverage"], capture_output=True).returncode != 0:
        results.check("the engine's measures", ["coverage.py is missing: install the Debian package python3-coverage"])
        return results.status(work)
    env = {k: v for k, v in os.environ.items() if not k.startswith("PROBE_")}
    for number, (name, equivalent, extra, status, present, absent) in enumerate(CASES):
        clone = os.path.join(work, f"case{number}")
        make_clone(source, clone, equivalent)
        code, lines = run_engine(clone, [], dict(env, **extra))
        results.check(name, verdict(clone, code, status, present, absent, lines))
    for number, (name, where, args, status, present, absent) in enumerate(AGAIN):
        if isinstance(where, int):
            clone = os.path.join(work, f"case{where}")
        else:
            clone = os.path.join(work, f"again{number}")
            make_clone(source, clone, where[0])
            with open(os.path.join(work, "verdicts.log"), "w") as f:
                f.write(where[1])
        code, lines = run_engine(clone, args, env)
        results.check(name, verdict(clone, code, status, present, absent, lines))
    code, lines = run_engine(os.path.join(work, "case0"), ["--keep", "--jobs", "1"], env,
                             ["src/count.cpp", "tools/calc.py"], 30)
    results.check("C++ and Python: each verdict, the survivors, the mutants not reached",
                  verdict(os.path.join(work, "case0"), code, 1, BOTH_PRESENT, [], lines))
    # A new commit moves every line of calc.py down by one: the lines' tests
    # are measured again, or the mutants would be tried against the old
    # lines', and the trees kept by the run above are brought to it, or the
    # mutants would be written at the new offsets into the old file.
    clone = os.path.join(work, "case0")
    with open(os.path.join(clone, "tools", "calc.py"), "r+") as f:
        text = f.read()
        f.seek(0)
        f.write("# moved\n" + text)
    git(clone, "commit", "-q", "-am", "moved")
    code, lines = run_engine(clone, [], env)
    results.check("a new commit: which tests run each line measured again", verdict(
        clone, code, 1, [row("tools/calc.py", 18, 13, 1, 0, 3, 1, 0), re.escape("  " + SURVIVOR.replace(":8:", ":9:"))],
        [], lines))
    return results.status(work)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
