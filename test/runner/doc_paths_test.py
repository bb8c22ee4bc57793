#!/usr/bin/env python3
"""test/doc_paths.py on a scratch tree whose docs name build/ paths in
every way the pattern must tell apart: in code spans and blocks, at a
sentence's end, inside other paths, in plain prose, and the paths made by
a command scripts/build does not run. First with none of the paths there:
each named path must be reported with its doc and line, and nothing else;
then with all of them made: it must pass.

  doc_paths_test.py SOURCE_DIR WORK_DIR
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from results import Results, source_and_scratch  # noqa: E402

# (doc, Markdown text, the build/ paths it names, each with its line
# within the text). Texts stand one after another, a blank line apart.
CASES = [
    ("README.md", "The library is `build/host/libtavrix_sensor_debug.so`.",
     [(1, "build/host/libtavrix_sensor_debug.so")]),
    ("README.md", "A folder: `build/device/`, and `cmake --build build/asan` in a span.",
     [(1, "build/device/"), (1, "build/asan")]),
    ("README.md", "```sh\ncmake --preset host\nls build/host/tool build/bench/x+y-z_1\n# all in build/memcheck.\n```",
     [(3, "build/host/tool"), (3, "build/bench/x+y-z_1"), (4, "build/memcheck")]),
    ("README.md", "Inside other paths: `$NDK/build/cmake/x`, `../build/a`, `mybuild/b`, `.build/c`, `x-build/d`,\n"
     "`\"$PWD/build/host\"`; build/in_prose outside any span.", []),
    ("README.md", "```c\n/* build/in_a_c_block */\n```", [(2, "build/in_a_c_block")]),
    ("README.md", "Made by the NDK build alone: `build/ndk` and `build/ndk/`.", []),
    ("README.md", "A span after the blocks: `build/tsan/last`", [(1, "build/tsan/last")]),
    ("docs/other.md", "In another doc:\n`build/device/arm64-v8a/unstripped/`",
     [(2, "build/device/arm64-v8a/unstripped/")]),
]


def main(argv):
    args = source_and_scratch(argv, __doc__)
    if args is None:
        return 2
    source, work = args
    tree = os.path.join(work, "tree")
    os.makedirs(os.path.join(tree, "docs"))
    texts, expected = {}, []
    for doc, text, paths in CASES:
        start = texts.get(doc, "").count("\n") + 1
        texts[doc] = texts.get(doc, "") + text + "\n\n"
        expected += [f"{doc}:{start + line - 1}: {path} is named, but not there" for line, path in paths]
    for doc, text in texts.items():
        with open(os.path.join(tree, doc), "w") as f:
            f.write(text)
    command = [sys.executable, "-B", os.path.join(source, "test", "doc_paths.py")]
    results = Results()

    r = subprocess.run(command + [tree], capture_output=True, text=True)
    lines = r.stderr.splitlines()
    summary = f"{len(expected)} of the build/ paths that the docs name are missing"
    problems = [] if r.returncode == 1 else [f"exit {r.returncode}, expected 1"]
    problems += [f"not reported: {e}" for e in expected if e not in lines]
    problems += [f"reported, not named: {x}" for x in lines if x not in expected and x != summary]
    problems += [] if summary in lines else [f"no line '{summary}'"]
    results.check("with none there, each named path is reported with its doc and line", problems)

    for _, _, paths in CASES:
        for _, path in paths:
            made = os.path.join(tree, path)
            os.makedirs(made if path.endswith("/") else os.path.dirname(made), exist_ok=True)
            if not path.endswith("/"):
                open(made, "w").close()
    r = subprocess.run(command + [tree], capture_output=True, text=True)
    count = len({p for _, _, paths in CASES for _, p in paths})
    passing = f"all {count} build/ paths that README.md and docs/ name are there"
    results.check("with all there, it passes", ([] if r.returncode == 0 else [f"exit {r.returncode}"])
                  + ([] if r.stdout.strip() == passing else [f"printed {r.stdout + r.stderr!r}, not {passing!r}"]))

    r = subprocess.run(command, capture_output=True, text=True)
    results.check("without a source folder, the usage and exit 2",
                  ([] if r.returncode == 2 else [f"exit {r.returncode}"])
                  + ([] if re.search(r"doc_paths\.py SOURCE_DIR", r.stderr) else ["no usage on stderr"]))
    return results.status(work)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
