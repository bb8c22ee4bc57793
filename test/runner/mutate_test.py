#!/usr/bin/env python3
"""scripts/mutate (copied from SOURCE_DIR) on the scratch project in
mutate_project/, a git clone of its own with two test presets and a fault
of each outcome in its test/faults.py: caught by a test, by the build, by a
file left behind, by the second preset only; missed; a bad fault; one that
needs the NDK. Each case runs it with a set of CPUs it may use and checks
the exit status, the lines it prints, and what is left of its scratch
folder: nothing without --keep, a clean tree with it.

  mutate_test.py SOURCE_DIR WORK_DIR
"""
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from results import Results, source_and_scratch  # noqa: E402
from tracked import commit_clone, git  # noqa: E402

PROJECT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "mutate_project")
W = "@W"  # stands for the scratch folder in the expected lines
C = "@C"  # and for the number of CPUs the case runs on

ALL = [r"skipped    needs the NDK: only the NDK build can catch it; set ANDROID_NDK_ROOT to try it",
       r"caught     caught by a test: caught by first: reads_good",
       r"caught     caught by the build: caught by first: the build",
       r"caught     caught by a file left: caught by first: files left in the tree: litter",
       r"caught     caught by the second preset: caught by second: second_only",
       r"caught     caught in two files: caught by first: reads_good",
       r"NOT CAUGHT missed: tried in the first preset alone: NOT CAUGHT",
       r"NOT CAUGHT missed: a comment changed: NOT CAUGHT",
       r"NOT CAUGHT bad: a text not in the file: BAD FAULT \(value\.txt holds its text 0 times\)",
       r"NOT CAUGHT bad: the second file's text missing: BAD FAULT \(CMakeLists\.txt holds its text 0 times\)",
       r"NOT CAUGHT bad: a preset that is not a test preset: BAD FAULT \(no test preset third\)",
       r"5 of 10 faults caught in \d+ s; not caught: .*"]

# (name, arguments, CPUs it may use, environment, files in the scratch
# folder before the run, exit status, lines that must stand in its output,
# each a regular expression matched against a whole line, and whether its
# workers' folders are kept). A case runs on as many of those CPUs as this
# process has: on one, two workers share it. Cases run in order: the one
# after --keep starts from the kept folder.
CASES = [
    ("every fault, two at a time, on the CPUs it may use", ["--jobs", "2"], 2, {}, [], 1,
     [rf"preparing 2 scratch trees in {W}, 1 of {C} CPUs each"] + ALL, False),
    ("faults by name, one at a time on one CPU, kept with --keep, each fault undone",
     ["--keep", "caught by a test", "second file"], 1, {}, [], 1,
     [rf"preparing 1 scratch trees in {W}, 1 of 1 CPUs each", ALL[1], ALL[9], rf"kept {W}/w0",
      r"1 of 2 faults caught in \d+ s; not caught: bad: the second file's text missing"], True),
    ("a later run starts from the kept folder and removes it", ["caught by a test"], 1, {}, [], 0,
     [rf"preparing 1 scratch trees in {W}, 1 of 1 CPUs each", ALL[1], r"1 of 1 faults caught in \d+ s"], False),
    ("a scratch folder that holds other files keeps them", ["caught by a test"], 1, {}, ["mine"], 0,
     [ALL[1], r"1 of 1 faults caught in \d+ s"], False),
    ("with an NDK named, the faults only it can catch are tried", ["needs the NDK"], 1,
     {"ANDROID_NDK_ROOT": "/ndk"}, [], 0, [r"caught     needs the NDK: caught by first: reads_good"], False),
    ("a name that no fault holds fails", ["zzz", "caught by a test"], 1, {}, [], 2, [r"no fault's name holds: zzz"],
     False),
    ("an unchanged tree that fails a preset stops it", ["caught by a test"], 1, {"PROBE_FAIL": "1"}, [], 2,
     [rf"the unchanged tree fails preset first: see {W}/w0/log", r"\(run again with --keep to keep the logs\)"],
     False),
    ("an unchanged tree that leaves a file stops it", ["caught by a test"], 1, {"PROBE_LITTER": "1"}, [], 2,
     [rf"preset first leaves litter in {W}/w0/tree"], False),
]


def make_clone(source, clone):
    """scripts/mutate from source, the scratch project and its faults, committed."""
    os.makedirs(os.path.join(clone, "scripts"))
    os.makedirs(os.path.join(clone, "test"))
    for path in ("scripts/mutate", "scripts/common.sh", "test/listed_path.py"):
        shutil.copy2(os.path.join(source, path), os.path.join(clone, path))
    for name in os.listdir(PROJECT):
        shutil.copy2(os.path.join(PROJECT, name), os.path.join(clone, "test" if name == "faults.py" else "", name))
    commit_clone(clone)


def main(argv):
    args = source_and_scratch(argv, __doc__)
    if args is None:
        return 2
    source, work = args
    clone = os.path.join(work, "clone")
    scratch = os.path.join(work, "mutate")
    make_clone(source, clone)
    available = sorted(os.sched_getaffinity(0))
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("PROBE_") and k not in ("ANDROID_NDK_ROOT", "ANDROID_NDK_HOME", "TAVRIX_NDK")}
    results = Results()
    for name, arguments, cpus, extra, before, status, present, kept in CASES:
        allowed = set(available[:cpus])
        for file in before:
            os.makedirs(scratch, exist_ok=True)
            open(os.path.join(scratch, file), "w").close()
        r = subprocess.run([os.path.join(clone, "scripts", "mutate"), "--work", scratch] + arguments,
                           cwd=clone, env=dict(env, **extra), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           text=True, preexec_fn=lambda: os.sched_setaffinity(0, allowed))
        lines = r.stdout.splitlines()
        problems = [] if r.returncode == status else [f"exit {r.returncode}, expected {status}"]
        for pattern in present:
            pattern = pattern.replace(W, re.escape(scratch)).replace(C, str(len(allowed)))
            problems += [] if any(re.fullmatch(pattern, x) for x in lines) else [f"no line matches {pattern}"]
        tree = os.path.join(scratch, "w0", "tree")
        left = sorted(os.listdir(scratch)) if os.path.isdir(scratch) else None
        if kept and not os.path.isdir(tree):
            problems.append(f"{tree} was not kept")
        elif kept and git(tree, "status", "--porcelain"):
            problems.append(f"{tree} holds changes: {git(tree, 'status', '--porcelain')}")
        elif not kept and left != (sorted(before) or None):
            problems.append(f"{scratch} holds {left}, expected {sorted(before) or 'nothing'}")
        for file in before:
            os.remove(os.path.join(scratch, file))
        results.check(name, problems + (["output:"] + lines[-25:] if problems else []))
    return results.status(work)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
