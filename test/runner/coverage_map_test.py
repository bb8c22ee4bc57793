#!/usr/bin/env python3
"""scripts/coverage's map on small reports in the forms gcovr (--json) and
coverage.py (json) write: a file with no data, and one whose data says no
line of it ran (gcc's notes without counts), are named as never run, never
as fully covered; the lines and branches not reached of a file that ran are
listed, in ranges over the lines that hold no code. And its run around the
map: what ctest's output and exit status say failed (a run of no test is a
failure), the failures of every ctest run kept, the exit status where data
is missing or a test failed, the tests' scratch copies of a tracked file
counted as that file, and coverage.py's settings.

  coverage_map_test.py SOURCE_DIR
"""
import configparser
import contextlib
import importlib.machinery
import importlib.util
import io
import os
import re
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from results import Results  # noqa: E402


def line(number, count, branches=(), noncode=False):
    return {"line_number": number, "count": count, "gcovr/noncode": noncode, "gcovr/excluded": False,
            "branches": [{"count": c, "fallthrough": False, "throw": False} for c in branches]}


GCOVR = {"files": [
    # Lines 3 and 5 not run, no code between them; 7 not run, after line 6, which ran; 2 of 6's 3 ways not taken.
    {"file": "src/ran.cpp", "lines": [line(1, 0, noncode=True), line(2, 5, [5, 0, 2]), line(3, 0),
                                      line(4, 0, noncode=True), line(5, 0), line(6, 3, [0, 0, 3]), line(7, 0)]},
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
     ["  src/ran.cpp: 2 of 5 lines run, 3 of 6 branches taken", "    lines not run: 3-5, 7",
      "    branches not taken: 2 (1 of 3), 6 (2 of 3)"], []),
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

# ctest's output, as ctest 3.25 prints it, and its exit status:
# (case, output, status, count it said, tests that failed).
PASSED = "Test project /b\n1/2 Test #1: a ...   Passed    0.01 sec\n\n100% tests passed, 0 tests failed out of 2\n"
FAILED = ("Test project /b\n2/3 Test #2: bad_one ...***Failed    0.00 sec\n\n"
          "33% tests passed, 2 tests failed out of 3\n\nThe following tests FAILED:\n"
          "\t  2 - bad_one (Failed)\n\t  3 - with - dash (Failed)\nErrors while running CTest\n")
CTEST = [
    ("ctest: all passed", PASSED, 0, "100% tests passed, 0 tests failed out of 2", []),
    ("ctest: the failed tests by name, one with ' - ' in it", FAILED, 8,
     "33% tests passed, 2 tests failed out of 3", ["bad_one", "with - dash"]),
    ("ctest: no test found, exit 0, is a failure", "Test project /b\nNo tests were found!!!\n", 0, "no test ran",
     ["ctest"]),
    ("ctest: failed naming no test", PASSED + "Errors while running CTest\n", 8,
     "100% tests passed, 0 tests failed out of 2", ["ctest"]),
]


def ctest_problems(command):
    """ctest's outcome from each output, then the failures of the runs together."""
    problems = {}
    for name, text, status, said, failed in CTEST:
        got = command.ctest_outcome(text, status)
        problems[name] = [] if got == (said, failed) else [f"{got}, expected {(said, failed)}"]
    runs = {"coverage": ["a"], "android-armv7": ["b"], "android-arm64": []}
    ran = []

    def run(name, args, env):
        ran.append(name)
        return list(runs[name])

    with contextlib.redirect_stdout(io.StringIO()):
        failed = command.run_tests({}, run)
    problems["the failures of every ctest run kept"] = (
        [] if (ran, failed) == (list(runs), ["a", "b"]) else [f"ran {ran}, failed {failed}"])
    return problems


def status_problems(command, scratch):
    """The exit status and the map's last lines where data is missing or a test failed."""
    problems = {}
    # gcc's notes of a compiled file, without the counts a run writes; a folder of no Python data file.
    build, data = os.path.join(scratch, "build"), os.path.join(scratch, "data")
    os.makedirs(os.path.join(build, "src"))
    os.makedirs(data)
    open(os.path.join(build, "src", "tavrix_sensor_debug.cpp.gcno"), "w").close()
    said = io.StringIO()
    with contextlib.redirect_stderr(said):
        missing = {"C++": command.cxx_map(build), "Python": command.python_map(None, [], data)}
    for language, got in missing.items():
        problems[f"{language}: a run that wrote no data has no map, said so"] = (
            [] if got is None and f"no {language} coverage data" in said.getvalue()
            else [f"{got}, said {said.getvalue()!r}"])
    ran = {"tools/ran.py": ([1, 2], [], 0, 0, [])}
    # (case, C++ map, Python map, failed tests, exit status)
    for name, cxx, python, failed, status in [
            ("exit 0: both maps, no test failed", ran, ran, [], 0),
            ("exit 1: no C++ data", missing["C++"], ran, [], 1),
            ("exit 1: no Python data", ran, missing["Python"], [], 1),
            ("exit 1: a test failed, named last", ran, ran, ["a", "b"], 1)]:
        out, got = command.finish(cxx, [], python, failed)
        # The part of each language with data, then the failed tests.
        parts = [x.split(":")[0] for x in out if not x.startswith(" ")]
        want = [x for x, m in (("C++", cxx), ("Python", python)) if m is not None] + (["FAILED"] if failed else [])
        said_failed = not failed or out[-1] == "FAILED: tests that failed: a b: the map holds what ran"
        problems[name] = [] if (got, parts, said_failed) == (status, want, True) else [
            f"exit {got}, expected {status}, parts {want}; the map was:"] + out
    return problems


def copy_problems(command, scratch):
    """Which tracked file a measured file's data count for."""
    def put(name, text):
        os.makedirs(os.path.dirname(os.path.join(scratch, name)), exist_ok=True)
        with open(os.path.join(scratch, name), "w") as f:
            f.write(text)

    put("tools/ran.py", "tracked\n")
    put("build/same/tools/ran.py", "tracked\n")
    put("build/edited/tools/ran.py", "edited\n")
    put("elsewhere/tools/ran.py", "tracked\n")
    # (measured, the tracked file it counts for); build/gone/ is a copy a passing test removed.
    cases = [("tools/ran.py", "tools/ran.py"), ("build/same/tools/ran.py", "tools/ran.py"),
             ("build/gone/tools/ran.py", "tools/ran.py"), ("build/edited/tools/ran.py", None),
             ("elsewhere/tools/ran.py", None), ("build/same/other.py", None)]
    got = [(m, command.tracked_name(os.path.join(scratch, m), ["tools/ran.py"], scratch)) for m, _ in cases]
    return {"a copy under build/, same or gone, counts as the tracked file; no other file does":
            [f"{m}: counted as {g}, expected {w}" for (m, g), (_, w) in zip(got, cases) if g != w]}


def settings_problems(command):
    """coverage.py's settings, read as it reads them (an INI file)."""
    rc = configparser.ConfigParser()
    rc.read_string(command.settings("/d", "/src"))
    run = rc["run"]
    problems = [] if run.getboolean("branch", False) else ["no branch data: the map would show no branches"]
    problems += [] if run.getboolean("parallel", False) else ["one data file for every process: they overwrite it"]
    problems += [] if os.path.dirname(run.get("data_file", "")) == "/d" else [f"data_file {run.get('data_file')}"]
    problems += [] if run.get("source") == "/src" else [f"source {run.get('source')}"]
    return {"coverage.py: branch data, a data file per process in the folder read": problems}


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
    with tempfile.TemporaryDirectory() as scratch:
        scratch = os.path.realpath(scratch)
        groups = [ctest_problems(command), status_problems(command, os.path.join(scratch, "status")),
                  copy_problems(command, os.path.join(scratch, "copies")), settings_problems(command)]
    for group in groups:
        for name, problems in group.items():
            results.check(name, problems)
    return results.status()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
