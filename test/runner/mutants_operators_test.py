#!/usr/bin/env python3
"""The engine's operators: the mutants scripts/mutants writes for the two
samples in mutants_operators/, one per language, each holding every kind of
edit once, compared with the list in expected.txt (each mutant as the engine
names it, the lines whose tests it runs, and its line as edited). Every
Python mutant must also parse, so that none counts as killed by a syntax
error, and no two mutants may give the same file. Then the tests a mutant
is tried against, on a table of measures.

  mutants_operators_test.py SOURCE_DIR
"""
import ast
import difflib
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from results import Results  # noqa: E402

SAMPLES = {"python.sample": ("python_mutants", "sample.py"), "cxx.sample": ("cxx_mutants", "sample.cpp")}


def listing(maker, name, data):
    """(the lines expected.txt holds for the sample, problems)."""
    out, problems, seen = [], [], set()
    for m in maker.mutants(name, data):
        edited = m.apply(data)
        if edited == data or edited in seen:
            problems.append(f"{m.key()}: {'the file unchanged' if edited == data else 'the same file as another'}")
        seen.add(edited)
        if name.endswith(".py"):
            try:
                ast.parse(edited)
            except SyntaxError as e:
                problems.append(f"{m.key()}: does not parse: {e}")
        line = edited.decode().splitlines()[m.line - 1].strip() if m.line <= len(edited.splitlines()) else ""
        out.append(f"{m.key()} | lines {','.join(map(str, m.lines))} | {line}")
    return out, problems


# Which tests ran each line, as the engine keeps them, for the table below.
MEASURES = {"lines": {"a.py": {"4": ["p/first"], "5": ["p/second"]}, "b.cpp": {"3": ["p/one"], "7": ["p/two"]}},
            "code": {"b.cpp": [3, 7, 8]}}
# (what, file, the mutant's first line, every line it spans, the tests it runs).
TESTS_OF = [
    ("a statement over two lines: the tests of either", "a.py", 5, (4, 5), ["p/first", "p/second"]),
    ("a line no test runs", "a.py", 6, (6,), []),
    ("a C++ line gcc gives no code: every test of the file", "b.cpp", 1, (1,), ["p/one", "p/two"]),
    ("a C++ line of code no test runs", "b.cpp", 8, (8,), []),
]


def tests_of_problems(run, mutant_class):
    problems = []
    for what, file, line, lines, expected in TESTS_OF:
        got = run.tests_of(mutant_class(file, line, lines, "x", 0, 0, b""), MEASURES)
        problems += [] if got == expected else [f"{what}: {got}, expected {expected}"]
    return problems


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    sys.path.insert(0, os.path.join(argv[1], "scripts"))
    import importlib
    with open(os.path.join(HERE, "mutants_operators", "expected.txt")) as f:
        expected = f.read().split("\n\n")
    results = Results()
    for (sample, (module, name)), want in zip(SAMPLES.items(), expected):
        maker = importlib.import_module(f"mutants_engine.{module}")
        with open(os.path.join(HERE, "mutants_operators", sample), "rb") as f:
            got, problems = listing(maker, name, f.read())
        want = want.strip().splitlines()
        diff = list(difflib.unified_diff(want, got, "expected.txt", "written", lineterm="", n=0))
        results.check(f"{name}: {len(got)} mutants, as listed", problems + diff)
    from mutants_engine import mutant, run
    results.check("the tests each mutant runs", tests_of_problems(run, mutant.Mutant))
    return results.status()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
