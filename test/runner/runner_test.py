#!/usr/bin/env python3
"""The test run's own verdict: runs .ci/run (and so scripts/test and
test/summary.py, copied from SOURCE_DIR) on the scratch project in
project/, a git clone of its own, whose presets give a passing test, skips
of each kind, a failing test, a test whose program was never built, a
build that breaks, a preset with no tests and a test that leaves a file in
the clone; and runs summary.py on results that ctest could leave but the
project cannot make. Each case checks the exit status, the per-preset and
closing lines, and the named failures and skips with their reasons.

  runner_test.py SOURCE_DIR WORK_DIR
"""
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from results import Results, source_and_scratch  # noqa: E402

RUNNER = ["scripts/test", "scripts/common.sh", "test/summary.py", ".ci/run"]
PROJECT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "project")

GOOD_SKIPS = ["skipped: good needs_probe_dir: PROBE_DIR is not set: set it to run this",
              "skipped: good skipped_by_text: not here: run it elsewhere",
              "skipped: good turned_off: DISABLED in its CMake file"]

# (name, presets, environment, exit status, lines that must stand in the
# output, each a regular expression matched against a whole line, and
# lines that must not). The last line printed is the closing line.
CASES = [
    ("passing and skipped tests pass, each skip named with its reason", ["good"], {}, 0,
     [r"good: 1 passed, 0 failed, 3 skipped \(\d+ s\)"] + [re.escape(s) for s in GOOD_SKIPS]
     + [r"PASSED: 1 passed, 0 failed, 3 skipped"], []),
    ("the environment reaches the tests", ["good"], {"PROBE_DIR": "/probe"}, 0,
     [r"good: 2 passed, 0 failed, 2 skipped \(\d+ s\)", r"PASSED: 2 passed, 0 failed, 2 skipped"],
     [r"skipped: good needs_probe_dir.*"]),
    # Right after a passing run: results of an earlier run must not count.
    ("a build broken since the last run fails the run", ["good"], {"PROBE_BREAK_BUILD": "1"}, 1,
     [r"probe: build broken", r"good: the build failed \(\d+ s\)",
      r"FAILED: 0 passed, 0 failed, 0 skipped; good: the build failed"], []),
    ("a failing test fails the run", ["good", "failing"], {}, 1,
     [r"failing: 1 passed, 1 failed, 0 skipped \(\d+ s\)", r"failed: failing fails: expected 2, got 3",
      r"FAILED: 2 passed, 1 failed, 3 skipped"], []),
    ("a test whose program was never built fails, never skips", ["good", "missing"], {}, 1,
     [r"missing: 1 passed, 1 failed, 0 skipped \(\d+ s\)",
      r"failed: missing never_built: Unable to find executable: .*/never_built",
      r"FAILED: 2 passed, 1 failed, 3 skipped"], [r"skipped: missing.*"]),
    ("a build that breaks fails the run, with the compiler's message", ["good", "broken"], {}, 1,
     [r"probe\.c:1: error: broken", r"broken: the build failed \(\d+ s\)",
      r"FAILED: 1 passed, 0 failed, 3 skipped; broken: the build failed"], []),
    ("a preset without tests fails the run", ["good", "empty"], {}, 1,
     [r"FAILED: 1 passed, 0 failed, 3 skipped; empty: no tests ran"], []),
    ("a file left in the clone fails the run", ["litter"], {}, 1,
     [r"FAILED: 2 passed, 0 failed, 0 skipped; files left in the clone: litter"], []),
]


def git(clone, *args):
    subprocess.run(["git", "-C", clone, "-c", "user.name=probe", "-c", "user.email=probe@localhost", *args],
                   check=True, capture_output=True)


def make_clone(source, clone):
    """The runner's files from source and the scratch project, committed."""
    for path in RUNNER:
        os.makedirs(os.path.dirname(os.path.join(clone, path)) or clone, exist_ok=True)
        shutil.copy2(os.path.join(source, path), os.path.join(clone, path))
    for name in os.listdir(PROJECT):
        shutil.copy2(os.path.join(PROJECT, name), clone)
    with open(os.path.join(clone, ".gitignore"), "w") as f:
        f.write("build/\n")
    # .ci/run builds first; the scratch project's presets build in scripts/test.
    with open(os.path.join(clone, "scripts", "build"), "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(os.path.join(clone, "scripts", "build"), 0o755)
    git(clone, "init", "-q")
    git(clone, "add", ".")
    git(clone, "commit", "-q", "-m", "probe")


def check(output, status, expected_status, present, absent):
    """The problems with one run's output and exit status."""
    lines = output.splitlines()
    problems = [] if status == expected_status else [f"exit {status}, expected {expected_status}"]
    problems += [f"no line matches {p}" for p in present if not any(re.fullmatch(p, line) for line in lines)]
    problems += [f"a line matches {p}" for p in absent if any(re.fullmatch(p, line) for line in lines)]
    closing = present[-1] if present else None
    if closing and lines and not re.fullmatch(closing, lines[-1]):
        problems.append(f"the closing line is {lines[-1]!r}, expected {closing}")
    return problems + (["output:"] + lines[-25:] if problems else [])


def summary_cases(source, work, results):
    """summary.py on results the scratch project cannot make ctest leave."""
    summary = [sys.executable, "-B", os.path.join(source, "test", "summary.py")]
    passing = ('<testsuite><testcase name="t" status="run"><system-out>ok</system-out></testcase>'
               "</testsuite>")
    table = [
        ("ctest failing with every test passed fails the run", {"p.status": "8\n", "p.xml": passing},
         r"FAILED: 1 passed, 0 failed, 1 skipped; p: ctest exited 8 though no test failed"),
        ("ctest writing no results fails the run", {"p.status": "0\n"},
         r"FAILED: 0 passed, 0 failed, 1 skipped; p: ctest exited 0 and wrote no results"),
        ("a results file that is not JUnit fails the run", {"p.status": "0\n", "p.xml": "<testsuite"},
         r"FAILED: 0 passed, 0 failed, 1 skipped; p: ctest exited 0 and wrote no results"),
        ("outside a git clone the clone check is a named skip", {"p.status": "0\n", "p.xml": passing},
         r"PASSED: 1 passed, 0 failed, 1 skipped"),
    ]
    for name, files, closing in table:
        folder = os.path.join(work, "results", re.sub(r"\W+", "_", name))
        os.makedirs(folder)
        for file, text in files.items():
            with open(os.path.join(folder, file), "w") as f:
                f.write(text)
        r = subprocess.run(summary + ["--total", folder, "p"], cwd=folder, capture_output=True, text=True)
        expected = 0 if closing.startswith("PASSED") else 1
        present = [r"skipped: the check for files left in the clone: not a git clone .*", closing]
        results.check(f"summary: {name}", check(r.stdout + r.stderr, r.returncode, expected, present, []))


def main(argv):
    args = source_and_scratch(argv, __doc__)
    if args is None:
        return 2
    source, work = args
    clone = os.path.join(work, "clone")
    make_clone(source, clone)
    results = Results()
    base = {k: v for k, v in os.environ.items() if not k.startswith("PROBE_")}
    for name, presets, env, status, present, absent in CASES:
        r = subprocess.run([os.path.join(clone, ".ci", "run")] + presets, cwd=clone, env=dict(base, **env),
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        results.check(name, check(r.stdout, r.returncode, status, present, absent))
        if os.path.exists(os.path.join(clone, "litter")):
            os.remove(os.path.join(clone, "litter"))
    summary_cases(source, work, results)
    return results.status(work)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
