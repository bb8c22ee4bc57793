"""The list of survivors shown equivalent, and the tables printed at the end.

The list is a text file: each entry a survivor's line as the engine prints
it, `FILE:LINE: WHAT CHANGED`, then its reason on the indented lines below
(at least one: a reader must be able to check it). Lines starting with #
are comments."""
from .run import KILLED, NOT_BUILT, NOT_REACHED, SURVIVED, TIMED_OUT

EQUIVALENT = "equivalent"
COLUMNS = ["mutants", KILLED, SURVIVED, EQUIVALENT, TIMED_OUT, NOT_REACHED, NOT_BUILT]


def read_equivalent(path, name):
    """({key: reason}, [problems]) of the list at path (name: as printed).
    An entry without a reason is a problem, and does not count."""
    entries, problems, key = {}, [], None
    try:
        with open(path) as f:
            text = f.read()
    except FileNotFoundError:
        return {}, []
    for number, line in enumerate(text.splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            key = None if not line.strip() else key
            continue
        if line[0] in " \t":
            if key is None:
                problems.append(f"{name}:{number}: a reason with no mutant above it")
            else:
                entries[key] = (entries[key] + " " + line.strip()).strip()
            continue
        key = line.strip()
        if key in entries:
            problems.append(f"{name}:{number}: {key} is listed twice")
        entries[key] = ""
    problems += [f"{name}: {k} has no reason" for k, v in entries.items() if not v]
    return {k: v for k, v in entries.items() if v}, problems


def table(results, seconds):
    """The lines of the table: a row per file, the total, the time."""
    files = sorted({m.file for m, _, _ in results})
    counts = {f: dict.fromkeys(COLUMNS, 0) for f in files + ["total"]}
    for m, verdict, _ in results:
        for row in (m.file, "total"):
            counts[row]["mutants"] += 1
            counts[row][verdict] += 1
    width = max(len(f) for f in files + ["total"])
    out = [f"{'file':<{width}}  " + "  ".join(f"{c:>{max(len(c), 5)}}" for c in COLUMNS)]
    for row in files + ["total"]:
        out.append(f"{row:<{width}}  " + "  ".join(f"{counts[row][c]:>{max(len(c), 5)}}" for c in COLUMNS))
    out.append(f"time: {seconds:.0f} s")
    return out, counts["total"]


def not_killed(path):
    """The keys an earlier run's verdicts.log gives any verdict but killed or
    not built; None where it holds no verdict at all."""
    try:
        with open(path) as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return None
    keys, seen = set(), False
    for line in lines:
        verdict, sep, rest = line.partition(": ")
        if not sep or verdict not in COLUMNS[1:]:
            continue
        seen = True
        if verdict not in (KILLED, NOT_BUILT):
            keys.add(rest.split("\t", 1)[0])
    return keys if seen else None
