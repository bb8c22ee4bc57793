#!/usr/bin/env python3
"""The test run's own verdict: runs scripts/test (and so test/summary.py,
copied from SOURCE_DIR) on the scratch project in project/, a git clone of
its own, whose presets give a passing test, skips of each kind, a failing
test, a test whose program was never built, a build that breaks, a preset
with no tests, tests that leave files in the clone, beside files of the
user's own, and a build with no test preset, which the default run leaves
out; runs .ci/run on it, with scripts/test and with stand-ins for it that
exit 0 on a FAILED: line or print no verdict; and runs summary.py on
results that ctest could leave but the project cannot make. Each case
checks the exit status, the per-preset and closing lines, and the named
failures and skips with their reasons.

  runner_test.py SOURCE_DIR WORK_DIR
"""
import json
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from results import Results, source_and_scratch  # noqa: E402
from tracked import commit_clone, git  # noqa: E402

RUNNER = ["scripts/test", "scripts/common.sh", "test/summary.py", "test/listed_path.py", ".ci/run"]
PROJECT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "project")

GOOD_SKIPS = ["skipped: good needs_probe_dir: PROBE_DIR is not set: set it to run this",
              "skipped: good skipped_by_text: not here: run it elsewhere",
              "skipped: good turned_off: DISABLED in its CMake file"]
# The user's own files, made before a run: untracked, at the top and in a
# folder that the run also writes into.
OWN = ["camera_client.c", "notes/mine.txt"]

# scripts/test: (name, presets, environment, files of the user's own made
# before the run, exit status, lines that must stand in the output, each a
# regular expression matched against a whole line, and lines that must
# not). The last line printed is the closing line.
CASES = [
    ("passing and skipped tests pass, each skip named with its reason", ["good"], {}, [], 0,
     [r"good: 1 passed, 0 failed, 3 skipped \(\d+ s\)"] + [re.escape(s) for s in GOOD_SKIPS]
     + [r"PASSED: 1 passed, 0 failed, 3 skipped"], []),
    ("the environment reaches the tests", ["good"], {"PROBE_DIR": "/probe"}, [], 0,
     [r"good: 2 passed, 0 failed, 2 skipped \(\d+ s\)", r"PASSED: 2 passed, 0 failed, 2 skipped"],
     [r"skipped: good needs_probe_dir.*"]),
    # Right after a passing run: results of an earlier run must not count.
    ("a build broken since the last run fails the run", ["good"], {"PROBE_BREAK_BUILD": "1"}, [], 1,
     [r"probe: build broken", r"good: the build failed \(\d+ s\)",
      r"FAILED: 0 passed, 0 failed, 0 skipped; good: the build failed"], []),
    ("a failing test fails the run", ["good", "failing"], {}, [], 1,
     [r"failing: 1 passed, 1 failed, 0 skipped \(\d+ s\)", r"failed: failing fails: expected 2, got 3",
      r"FAILED: 2 passed, 1 failed, 3 skipped"], []),
    ("a test whose program was never built fails, never skips", ["good", "missing"], {}, [], 1,
     [r"missing: 1 passed, 1 failed, 0 skipped \(\d+ s\)",
      r"failed: missing never_built: Unable to find executable: .*/never_built",
      r"FAILED: 2 passed, 1 failed, 3 skipped"], [r"skipped: missing.*"]),
    ("a build that breaks fails the run, with the compiler's message", ["good", "broken"], {}, [], 1,
     [r"probe\.c:1: error: broken", r"broken: the build failed \(\d+ s\)",
      r"FAILED: 1 passed, 0 failed, 3 skipped; broken: the build failed"], []),
    ("a preset without tests fails the run", ["good", "empty"], {}, [], 1,
     [r"FAILED: 1 passed, 0 failed, 3 skipped; empty: no tests ran"], []),
    ("the user's own untracked files, there before the run, leave it passing", ["good"], {}, OWN, 0,
     [r"PASSED: 1 passed, 0 failed, 3 skipped"], []),
    ("files the run leaves fail it, named without the user's own", ["litter"], {}, OWN, 1,
     [r"FAILED: 3 passed, 0 failed, 0 skipped; files left in the clone: litter notes/litter"], []),
    # Neither the hidden test preset of the project is run nor build-only, which, like bench, has configure and
    # build presets but no test preset. good-16k is named like arm64-qemu-16k.
    ("no preset named: every test preset of CMakePresets.json runs", [], {}, [], 1,
     [r"good: 1 passed, 0 failed, 3 skipped \(\d+ s\)", r"failing: 1 passed, 1 failed, 0 skipped \(\d+ s\)",
      r"missing: 1 passed, 1 failed, 0 skipped \(\d+ s\)", r"broken: the build failed \(\d+ s\)",
      r"empty: no tests ran \(\d+ s\)", r"litter: 3 passed, 0 failed, 0 skipped \(\d+ s\)",
      r"good-16k: 1 passed, 0 failed, 3 skipped \(\d+ s\)",
      r"FAILED: 7 passed, 2 failed, 6 skipped; broken: the build failed; empty: no tests ran; "
      r"files left in the clone: litter notes/litter"], [r"hidden: .*", r"build-only: .*"]),
]

# .ci/run: (name, what stands in for scripts/test, None for itself,
# presets, exit status, lines that must stand in the output, the last the
# closing line).
CI_CASES = [
    ("CI passes where scripts/test passes", None, ["good"], 0, [r"PASSED: 1 passed, 0 failed, 3 skipped"]),
    ("CI fails where scripts/test fails, showing its messages", None, ["broken"], 1,
     [r"probe\.c:1: error: broken", r"FAILED: 0 passed, 0 failed, 0 skipped; broken: the build failed",
      r"CI: FAILED: scripts/test exited 1"]),
    ("CI passes the presets on and passes on PASSED: and exit 0", 'echo "presets: $*"; echo "PASSED: 1 passed"',
     ["a", "b"], 0, [r"presets: a b", r"PASSED: 1 passed"]),
    ("CI fails on a FAILED: closing line though scripts/test exits 0", 'echo "FAILED: 0 passed, 1 failed"', [], 1,
     [r"FAILED: 0 passed, 1 failed", r"CI: FAILED: scripts/test exited 0, but its last line is not PASSED: "
      r"FAILED: 0 passed, 1 failed"]),
    ("CI fails where scripts/test prints no verdict", "true", [], 1,
     [r"CI: FAILED: scripts/test exited 0, but its last line is not PASSED: \(no output\)"]),
    ("CI fails where PASSED: is not the last line", 'echo "PASSED: 1 passed"; echo "one more" >&2', [], 1,
     [r"one more", r"CI: FAILED: scripts/test exited 0, but its last line is not PASSED: one more"]),
    ("CI fails where scripts/test exits non-zero after PASSED:", 'echo "PASSED: 1 passed"; exit 3', [], 1,
     [r"PASSED: 1 passed", r"CI: FAILED: scripts/test exited 3"]),
]


def make_clone(source, clone):
    """The runner's files from source and the scratch project, committed."""
    for path in RUNNER:
        os.makedirs(os.path.dirname(os.path.join(clone, path)) or clone, exist_ok=True)
        shutil.copy2(os.path.join(source, path), os.path.join(clone, path))
    for name in os.listdir(PROJECT):
        shutil.copy2(os.path.join(PROJECT, name), clone)
    # .ci/run builds first; the scratch project's presets build in scripts/test.
    with open(os.path.join(clone, "scripts", "build"), "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(os.path.join(clone, "scripts", "build"), 0o755)
    commit_clone(clone)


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
    # Results of every test preset of the source's CMakePresets.json.
    with open(os.path.join(source, "CMakePresets.json")) as f:
        listed = [p["name"] for p in json.load(f)["testPresets"] if not p.get("hidden")]
    every_ran = {f"{n}.{kind}": text for n in listed for kind, text in (("status", "0\n"), ("xml", passing))}
    # (name, files in the results folder, presets, whether that folder is
    # a git clone, closing line). The list of files there before the run is
    # made as scripts/test makes it, but in the clone.
    table = [
        ("ctest failing with every test passed fails the run", {"p.status": "8\n", "p.xml": passing}, ["p"], False,
         r"FAILED: 1 passed, 0 failed, 1 skipped; p: ctest exited 8 though no test failed"),
        ("ctest writing no results fails the run", {"p.status": "0\n"}, ["p"], False,
         r"FAILED: 0 passed, 0 failed, 1 skipped; p: ctest exited 0 and wrote no results"),
        ("a results file that is not JUnit fails the run", {"p.status": "0\n", "p.xml": "<testsuite"}, ["p"], False,
         r"FAILED: 0 passed, 0 failed, 1 skipped; p: ctest exited 0 and wrote no results"),
        ("outside a git clone the clone check is a named skip", {"p.status": "0\n", "p.xml": passing}, ["p"], False,
         r"PASSED: 1 passed, 0 failed, 1 skipped"),
        ("no preset named fails the run", {}, [], False, r"FAILED: 0 passed, 0 failed, 1 skipped; no preset named"),
        # Where none was named, a test preset missing from the list fails the run, however the list was made.
        ("every test preset run, none named, passes", every_ran, ["--every"] + listed, False,
         rf"PASSED: {len(listed)} passed, 0 failed, 1 skipped"),
        ("a test preset left out of the list, none named, fails the run", every_ran, ["--every"] + listed[:-1],
         False, rf"FAILED: {len(listed) - 1} passed, 0 failed, 1 skipped; not run, though CMakePresets\.json lists "
         rf"it: {re.escape(listed[-1])}"),
        ("presets named need not be every test preset", every_ran, listed[:1], False,
         r"PASSED: 1 passed, 0 failed, 1 skipped"),
        ("a clone without the list of what was there before the run fails it", {"p.status": "0\n", "p.xml": passing},
         ["p"], True, r"FAILED: 1 passed, 0 failed, 0 skipped; no list of the files that were in the clone before "
         r"the run \(untracked-before\)"),
    ]
    for name, files, presets, clone, closing in table:
        folder = os.path.join(work, "results", re.sub(r"\W+", "_", name))
        os.makedirs(folder)
        if clone:
            git(folder, "init", "-q")
        for file, text in files.items():
            with open(os.path.join(folder, file), "w") as f:
                f.write(text)
        if not clone:
            subprocess.run(summary + ["--before", folder], cwd=folder, check=True)
        r = subprocess.run(summary + ["--total", folder] + presets, cwd=folder, capture_output=True, text=True)
        expected = 0 if closing.startswith("PASSED") else 1
        skip = [] if clone else [r"skipped: the check for files left in the clone: not a git clone .*"]
        results.check(f"summary: {name}", check(r.stdout + r.stderr, r.returncode, expected, skip + [closing], []))
    r = subprocess.run(summary + ["--totals", work], capture_output=True, text=True)
    results.check("summary: a command line it does not know gives the usage, exit 2",
                  ([] if r.returncode == 2 else [f"exit {r.returncode}"])
                  + ([] if "summary.py --total RESULTS_DIR [--every] PRESET..." in r.stderr else ["no usage on stderr"]))


def run(clone, command, env):
    r = subprocess.run(command, cwd=clone, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return r.stdout, r.returncode


def main(argv):
    args = source_and_scratch(argv, __doc__)
    if args is None:
        return 2
    source, work = args
    clone = os.path.join(work, "clone")
    make_clone(source, clone)
    results = Results()
    base = {k: v for k, v in os.environ.items() if not k.startswith("PROBE_")}
    for name, presets, env, own, status, present, absent in CASES:
        for path in own:
            os.makedirs(os.path.dirname(os.path.join(clone, path)) or clone, exist_ok=True)
            open(os.path.join(clone, path), "w").close()
        output, code = run(clone, [os.path.join(clone, "scripts", "test")] + presets, dict(base, **env))
        results.check(name, check(output, code, status, present, absent))
        git(clone, "clean", "-fdq")
    script = os.path.join(clone, "scripts", "test")
    for name, stand_in, presets, status, present in CI_CASES:
        if stand_in:
            with open(script, "w") as f:
                f.write(f"#!/bin/sh\n{stand_in}\n")
        output, code = run(clone, [os.path.join(clone, ".ci", "run")] + presets, base)
        results.check(name, check(output, code, status, present, []))
        git(clone, "checkout", "-q", "--", "scripts/test")
    summary_cases(source, work, results)
    return results.status(work)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
