#!/usr/bin/env python3
"""Checks that every file and folder under build/ that README.md and
docs/*.md name in their code (blocks and `spans`) exists, so that a reader
who ran scripts/build finds each one. scripts/build runs it last.

  doc_paths.py SOURCE_DIR
"""
import glob
import os
import re
import sys

FENCE = re.compile(r"^```.*?^```", re.M | re.S)
SPAN = re.compile(r"`[^`]+`")
# A path that starts at build/ itself, not inside another path such as
# $NDK/build/cmake/.
PATH = re.compile(r"(?<![\w/$.-])build/[\w.+/-]*")
# Named, but made by a command that scripts/build does not run.
ELSEWHERE = {
    "build/ndk": "the NDK build, which needs an Android NDK",
    "build/fresh-machine": "scripts/fresh-machine, which needs root",
    "build/fresh-machine/logs": "scripts/fresh-machine, which needs root",
    "build/mutants/verdicts.log": "scripts/mutants, which runs for hours",
}


def named(text):
    """Each build/ path that the code of a Markdown text names, with its line."""
    # The spans are sought outside the blocks, which keep their lines so
    # that line numbers still hold.
    prose = FENCE.sub(lambda f: "\n" * f.group().count("\n"), text)
    found = []
    for where, m in [(text, m) for m in FENCE.finditer(text)] + [(prose, m) for m in SPAN.finditer(prose)]:
        for p in PATH.finditer(m.group()):
            found.append((where.count("\n", 0, m.start() + p.start()) + 1, p.group().rstrip(".")))
    return sorted(found)


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    source = argv[1]
    docs = [os.path.join(source, "README.md")] + sorted(glob.glob(os.path.join(source, "docs", "*.md")))
    checked, missing = set(), []
    for doc in docs:
        with open(doc) as f:
            text = f.read()
        for line, path in named(text):
            if path.rstrip("/") in ELSEWHERE:
                continue
            checked.add(path)
            if not os.path.exists(os.path.join(source, path)):
                missing.append(f"{os.path.relpath(doc, source)}:{line}: {path} is named, but not there")
    for m in missing:
        print(m, file=sys.stderr)
    if missing:
        print(f"{len(missing)} of the build/ paths that the docs name are missing", file=sys.stderr)
        return 1
    print(f"all {len(checked)} build/ paths that README.md and docs/ name are there")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
