#!/usr/bin/env python3
"""Runs the shell blocks of README.md and docs/*.md as a reader types them,
in a scratch copy of the source tree with nothing beside it, and reports
each: the docs' commands must work as written. Every command of a block
must succeed, not only its last: a block fails at the first command that
fails, the left side of && and || included. A block (```sh) on the line
after "<!-- not run by the docs test: REASON -->", a comment that a rendered
page does not show, is not run (a device, a platform tree or a command that
this run is itself part of); the reason is printed. A C block (```c) whose
first line is "/* NAME */" is saved as NAME, as a reader saves an example
before compiling it; "~/NAME" is saved in the home folder the blocks run with.

Blocks run in order, each doc after the README in the same copy, so a
block may use what an earlier one built.

  docs_test.py SOURCE_DIR WORK_DIR
"""
import glob
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from results import Results, source_and_scratch  # noqa: E402
from tracked import copy_tracked  # noqa: E402

NOT_RUN = "<!-- not run by the docs test: "
BLOCK = re.compile(r"^(?:<!-- not run by the docs test: (.+?) -->\n)?```(sh|c)\n(.*?)^```", re.M | re.S)
SAVED = re.compile(r"/\* ((?:~/)?[\w.-]+) \*/$")
# Run before each block: a failing command ends the block with its line,
# where set -e would let the left side of && or || fail unseen.
PRELUDE = ("shopt -s inherit_errexit; trap 's=$?; [ $s -eq 0 ] || "
           "{ echo \"line $((at - 1)) failed (exit $s): $ran\" >&2; exit $s; }; ran=$BASH_COMMAND at=$LINENO' DEBUG\n")


def blocks(path):
    """(line number, language, text, reason it is not run or None) of each
    sh and C block in the doc, and the line numbers of markers that stand
    before no sh block."""
    with open(path) as f:
        text = f.read()
    found = [(text.count("\n", 0, m.start(2)) + 1, m.group(2), m.group(3), m.group(1))
             for m in BLOCK.finditer(text)]
    marked = {line - 1 for line, language, _, reason in found if reason and language == "sh"}
    stray = [n for n, line in enumerate(text.splitlines(), 1) if line.startswith(NOT_RUN) and n not in marked]
    return found, stray


def main(argv):
    args = source_and_scratch(argv, __doc__)
    if args is None:
        return 2
    source, work = args
    tree = os.path.join(work, "tavrix_sensor_debug")
    copy_tracked(source, tree)
    home = os.path.join(work, "home")
    os.makedirs(home)
    env = dict(os.environ, HOME=home)
    results = Results()
    docs = [os.path.join(source, "README.md")] + sorted(glob.glob(os.path.join(source, "docs", "*.md")))
    for doc in docs:
        found, stray = blocks(doc)
        for line in stray:
            results.check(f"{os.path.relpath(doc, source)}:{line}: marker", ["stands before no ```sh block"])
        for line, language, text, reason in found:
            where = f"{os.path.relpath(doc, source)}:{line}"
            first = text.splitlines()[0] if text.strip() else ""
            if language == "c":
                saved = SAVED.match(first)
                if saved:
                    name = saved.group(1)
                    with open(os.path.join(home, name[2:]) if name.startswith("~/") else os.path.join(tree, name),
                              "w") as f:
                        f.write(text)
                continue
            if reason:
                print(f"     {where}: not run ({reason})")
                continue
            if first.startswith("# illustrative:"):
                results.check(f"{where}: {first}", [f"a visible marker: put {NOT_RUN}REASON --> on the line before"])
                continue
            r = subprocess.run(["bash", "-euo", "pipefail", "-c", PRELUDE + text], cwd=tree, env=env,
                               capture_output=True, text=True)
            tail = (r.stdout + r.stderr).strip().splitlines()[-15:]
            results.check(f"{where}: {first}", [] if r.returncode == 0 else [f"exit {r.returncode}"] + tail)
    return results.status(work)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
