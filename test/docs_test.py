#!/usr/bin/env python3
"""Runs the shell blocks of README.md and docs/*.md as a reader types them,
in a scratch copy of the source tree with nothing beside it, and reports
each: the docs' commands must work as written. A block (```sh) whose first
line is "# illustrative: REASON" is not run (a device, a platform tree or a
command that this run is itself part of); the reason is printed. A C
block (```c) whose first line is "/* NAME */" is saved as NAME, as a reader
saves an example before compiling it.

Blocks run in order, each doc after the README in the same copy, so a
block may use what an earlier one built.

  docs_test.py SOURCE_DIR WORK_DIR
"""
import glob
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from results import Results  # noqa: E402
from tracked import copy_tracked  # noqa: E402

BLOCK = re.compile(r"^```(sh|c)\n(.*?)^```", re.M | re.S)
SAVED = re.compile(r"/\* ([\w.-]+) \*/$")


def blocks(path):
    """(line number, language, text) of each sh and C block in the doc."""
    with open(path) as f:
        text = f.read()
    return [(text.count("\n", 0, m.start()) + 1, m.group(1), m.group(2)) for m in BLOCK.finditer(text)]


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    source, work = argv[1:]
    shutil.rmtree(work, ignore_errors=True)
    tree = os.path.join(work, "tavrix_sensor_debug")
    copy_tracked(source, tree)
    home = os.path.join(work, "home")
    os.makedirs(home)
    env = dict(os.environ, HOME=home)
    results = Results()
    docs = [os.path.join(source, "README.md")] + sorted(glob.glob(os.path.join(source, "docs", "*.md")))
    for doc in docs:
        for line, language, text in blocks(doc):
            where = f"{os.path.relpath(doc, source)}:{line}"
            first = text.splitlines()[0] if text.strip() else ""
            if language == "c":
                saved = SAVED.match(first)
                if saved:
                    with open(os.path.join(tree, saved.group(1)), "w") as f:
                        f.write(text)
                continue
            if first.startswith("# illustrative:"):
                print(f"     {where}: not run ({first[len('# illustrative:'):].strip()})")
                continue
            r = subprocess.run(["bash", "-euo", "pipefail", "-c", text], cwd=tree, env=env, capture_output=True,
                               text=True)
            tail = (r.stdout + r.stderr).strip().splitlines()[-15:]
            results.check(f"{where}: {first}", [] if r.returncode == 0 else [f"exit {r.returncode}"] + tail)
    status = results.status()
    if status == 0:
        shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
