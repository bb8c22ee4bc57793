#!/usr/bin/env python3
"""Every test of a preset passes when run alone on a fresh build: a test
that reads what another test writes must declare that test's fixture
(FIXTURES_REQUIRED), else it passes in a full run only by the order the
tests happen to run in. Copies the tree as a clone holds it, configures and
builds the preset there once (a git index of its own
listing the files), keeps that fresh build, and for each test
(but this one) puts the fresh build back and runs the test alone with
`ctest -R`, which adds the tests that set up its fixtures. A skip passes;
the failures are named, with their last lines.

  tests_alone.py SOURCE_DIR PRESET WORK_DIR
"""
import json
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from results import Results  # noqa: E402
from tracked import copy_tracked  # noqa: E402

SELF = "tests_alone"


def run(cmd, cwd):
    r = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return r.returncode, r.stdout


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    source, preset, work = argv[1:]
    shutil.rmtree(work, ignore_errors=True)
    tree = os.path.join(work, "tree")
    copy_tracked(source, tree)
    # Some tests list the tree's files as git tracks them.
    for step in (["git", "init", "-q"], ["git", "add", "-A"]):
        subprocess.run(step, cwd=tree, check=True, capture_output=True)
    build, fresh = os.path.join(tree, "build", preset), os.path.join(work, "fresh")
    results = Results()
    for step in (["cmake", "--preset", preset], ["cmake", "--build", "--preset", preset]):
        status, out = run(step, tree)
        if status != 0:
            results.check(f"{preset}: the fresh build", [f"{' '.join(step)} exited {status}"] + out.splitlines()[-20:])
            return results.status(work)
    shutil.copytree(build, fresh, symlinks=True)
    status, out = run(["ctest", "--test-dir", build, "--show-only=json-v1"], tree)
    names = [t["name"] for t in json.loads(out)["tests"] if t["name"] != SELF]
    for name in names:
        shutil.rmtree(build)
        shutil.copytree(fresh, build, symlinks=True)
        status, out = run(["ctest", "--test-dir", build, "-R", f"^{re.escape(name)}$", "--no-tests=error",
                           "--output-on-failure"], tree)
        results.check(f"{preset}: {name} alone on a fresh build",
                      [] if status == 0 else [f"ctest exited {status}"] + out.splitlines()[-20:])
    return results.status(work)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
