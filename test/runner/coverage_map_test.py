#!/usr/bin/env python3
"""scripts/coverage's map on small reports in the forms gcovr (--json) and
coverage.py (json) write: a file with no data, and one whose data says no
line of it ran (gcc's notes without counts), are named as never run, never
as fully covered; the lines and branches not reached of a file that ran are
listed, in ranges over the lines that hold no code.

  coverage_map_test.py SOURCE_DIR
"""
import importlib.machinery
import importlib.util
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from results import Results  # noqa: E402


def line(number, count, branches=(), noncode=False):
    return {"line_number": number, "count": count, "gcovr/noncode": noncode, "gcovr/excluded": False,
            "branches": [{"count": c, "fallthrough": False, "throw": False} for c in branches]}


GCOVR = {"files": [
    {"file": "src/ran.cpp", "lines": [line(1, 0, noncode=True), line(2, 5, [5, 0, 2]), line(3, 0),
                                      line(4, 0, noncode=True), line(5, 0), line(6, 3)]},
    # Compiled, so gcc wrote its notes, but no test ran it: every count is 0.
    {"file": "stand-ins/notes_only.c", "lines": [line(1, 0), line(2, 0, [0, 0])]},
    {"file": "tools/all.cpp", "lines": [line(1, 1), line(2, 1)]},
]}
COVERAGE_PY = {"files": {
    "tools/ran.py": {"executed_lines": [1, 2, 4, 9], "missing_lines": [5, 7],
                     "missing_branches": [[2, 5], [4, -1], [4, -3]], "summary": {"num_branches": 6}},
    "test/none_run.py": {"executed_lines": [], "missing_lines": [1, 2], "missing_branches": [],
                         "summary": {"num_branches": 0}},
}}
# (case, reader, report, expected files, lines the map must hold, lines it must not)
CASES = [
    ("C++: a file that ran, its lines and branches not reached", "from_gcovr", GCOVR, ["src/ran.cpp"],
     ["  src/ran.cpp: 2 of 4 lines run, 2 of 3 branches taken", "    lines not run: 3-5",
      "    branches not taken: 2 (1 of 3)"], []),
    ("C++: a file compiled but never run is named so", "from_gcovr", GCOVR, ["stand-ins/notes_only.c"],
     ["  stand-ins/notes_only.c: NEVER RAN: no test ran it (no data)"], [r"  stand-ins/notes_only\.c: (all|\d).*"]),
    ("C++: an expected file without data is named so", "from_gcovr", GCOVR, ["tools/missing.cpp"],
     ["  tools/missing.cpp: NEVER RAN: no test ran it (no data)"], []),
    ("C++: a file that all ran", "from_gcovr", {"files": GCOVR["files"][2:]}, [],
     ["  tools/all.cpp: all 2 lines run, no branches"],
     [r"    (lines|branches) not .*"]),
    ("C++: the closing line names the files never run", "from_gcovr", GCOVR, ["tools/missing.cpp"],
     ["  4 files, 2 never ran: tools/missing.cpp, stand-ins/notes_only.c"], []),
    ("Python: a file that ran, its lines and branches not reached", "from_coverage_py", COVERAGE_PY, [],
     ["  tools/ran.py: 4 of 6 lines run, 3 of 6 branches taken", "    lines not run: 5-7",
      "    branches not taken: 2->5, 4->exit"], []),
    ("Python: a file measured but never run is named so", "from_coverage_py", COVERAGE_PY, [],
     ["  test/none_run.py: NEVER RAN: no test ran it (no data)"], [r"  test/none_run\.py: (all|\d).*"]),
    ("Python: an expected command without data is named so", "from_coverage_py", COVERAGE_PY, ["scripts/mutate"],
     ["  scripts/mutate: NEVER RAN: no test ran it (no data)",
      "  3 files, 2 never ran: scripts/mutate, test/none_run.py"], []),
]


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    path = os.path.join(argv[1], "scripts", "coverage")
    loader = importlib.machinery.SourceFileLoader("coverage_command", path)
    command = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(command)
    results = Results()
    for name, reader, data, expected, wanted, unwanted in CASES:
        out = command.report("title", expected, getattr(command, reader)(data))
        problems = [f"no line '{w}'" for w in wanted if w not in out]
        problems += [f"a line '{x}'" for x in out for u in unwanted if re.fullmatch(u, x)]
        results.check(name, problems + (["the map was:"] + out if problems else []))
    return results.status()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
