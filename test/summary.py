#!/usr/bin/env python3
"""The verdict that scripts/test prints, from what it left in RESULTS_DIR for
each preset: PRESET.status, ctest's exit status (absent: the build failed),
and PRESET.xml, the JUnit file ctest wrote.

  summary.py --before RESULTS_DIR            notes the files in the clone that
                                             git does not track, before the run
  summary.py PRESET SECONDS RESULTS_DIR      one line for a preset: its counts
                                             and time, or why it has none
  summary.py --total RESULTS_DIR [--every] PRESET...
                                             every failed and skipped test
                                             with its reason, then the closing
                                             line: PASSED or FAILED, the counts
                                             of the whole run and what failed;
                                             exit 1 unless PASSED. --every: no
                                             preset was named, so every test
                                             preset of CMakePresets.json must
                                             be among PRESET...

A test is skipped only where it exited with its SKIP_RETURN_CODE, printed its
SKIP_REGULAR_EXPRESSION, or is DISABLED. Any other test that did not pass
failed: one whose program was never built ("Unable to find executable"), or
whose fixture failed, too. A preset fails where its build failed, a test
failed, no test ran, or ctest exited non-zero. The run fails where no preset
was named, a preset failed, a test preset of CMakePresets.json did not run
where none was named (however the list was made), or the run left files in
the clone that git does not track, outside build/: files there before it (a
user's own) are not its.
"""
import json
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

# The <skipped message> of the tests that ctest skipped on purpose.
SKIP_MESSAGES = ("SKIP_RETURN_CODE=", "SKIP_REGULAR_EXPRESSION_MATCHED")


def outcome(case):
    """'passed', 'skipped' or 'failed', and the reason for the last two."""
    status = case.get("status")
    out = case.findtext("system-out") or ""
    if status == "run":
        return "passed", ""
    if status == "disabled":
        return "skipped", "DISABLED in its CMake file"
    skipped = case.find("skipped")
    message = skipped.get("message", "") if skipped is not None else ""
    if status == "notrun" and message.startswith(SKIP_MESSAGES):
        return "skipped", last_line(out)
    why = last_line(out)
    return "failed", why if status == "fail" or why.startswith(message) else f"{message}: {why}"


def last_line(output):
    """The last line printed, without the "-- " of a CMake script's message."""
    lines = [line.strip() for line in output.splitlines() if line.strip()]
    return lines[-1].removeprefix("-- ") if lines else "nothing printed"


class Preset:
    """What one preset's run left: its tests, or why it has none."""

    def __init__(self, results, name):
        self.name, self.tests, self.problem = name, [], None
        try:
            with open(os.path.join(results, f"{name}.status")) as f:
                status = int(f.read())
        except (OSError, ValueError):
            self.problem = "the build failed"
            return
        try:
            root = ET.parse(os.path.join(results, f"{name}.xml")).getroot()
        except (OSError, ET.ParseError):
            self.problem = f"ctest exited {status} and wrote no results"
            return
        self.tests = [(c.get("name"), *outcome(c)) for c in root.iter("testcase")]
        if not self.tests:
            self.problem = "no tests ran"
        elif status != 0 and not self.count("failed"):
            self.problem = f"ctest exited {status} though no test failed"

    def count(self, kind):
        return sum(t[1] == kind for t in self.tests)

    def counts(self):
        return f"{self.count('passed')} passed, {self.count('failed')} failed, {self.count('skipped')} skipped"


def untracked(root):
    """The files in the clone at root that git does not track, outside
    build/; None where root is not the top of a git clone."""
    top = subprocess.run(["git", "-C", root, "rev-parse", "--show-toplevel"], capture_output=True, text=True)
    if top.returncode != 0 or os.path.realpath(top.stdout.strip()) != os.path.realpath(root):
        return None
    # Each file on its own, so that a file added to a user's untracked folder
    # is seen; build/ is not walked.
    r = subprocess.run(["git", "-C", root, "status", "--porcelain", "-z", "--ignored", "--untracked-files=all",
                        "--", ".", ":(exclude)build"], capture_output=True, text=True, check=True)
    return {entry[3:] for entry in r.stdout.split("\0") if entry[:2] in ("??", "!!")}


BEFORE = "untracked-before"


def note_before(results):
    """Writes the clone's untracked files, as the run starts, into results."""
    before = untracked(os.getcwd())
    if before is not None:
        with open(os.path.join(results, BEFORE), "w") as f:
            f.write("".join(f"{path}\0" for path in sorted(before)))


def files_left(results):
    """The problem with what the run left in the clone (the working folder)
    that git does not track, outside build/, and was not there before it:
    [] where it left nothing, None outside a git clone."""
    now = untracked(os.getcwd())
    if now is None:
        return None
    try:
        with open(os.path.join(results, BEFORE)) as f:
            before = set(f.read().split("\0"))
    except OSError:
        return [f"no list of the files that were in the clone before the run ({BEFORE})"]
    left = sorted(now - before)
    return [f"files left in the clone: {' '.join(left[:10])}{' ...' if len(left) > 10 else ''}"] if left else []


def test_presets(root=os.path.dirname(os.path.dirname(os.path.abspath(__file__)))):
    """The test presets of the project's CMakePresets.json that are not hidden."""
    with open(os.path.join(root, "CMakePresets.json")) as f:
        return [p["name"] for p in json.load(f).get("testPresets", []) if not p.get("hidden")]


def total(results, names):
    every = names[:1] == ["--every"]
    names = names[1:] if every else names
    presets = [Preset(results, name) for name in names]
    passed = failed = skipped = 0
    for p in presets:
        for name, kind, why in p.tests:
            if kind != "passed":
                print(f"{kind}: {p.name} {name}: {why}")
        passed, failed, skipped = passed + p.count("passed"), failed + p.count("failed"), skipped + p.count("skipped")
    problems = [] if presets else ["no preset named"]
    problems += [f"{p.name}: {p.problem}" for p in presets if p.problem]
    missed = [n for n in test_presets() if n not in names] if every else []
    problems += [f"not run, though CMakePresets.json lists it: {' '.join(missed)}"] if missed else []
    left = files_left(results)
    if left is None:
        print("skipped: the check for files left in the clone: not a git clone (run scripts/test in one)")
        skipped += 1
    else:
        problems += left
    bad = failed or problems
    print(f"{'FAILED' if bad else 'PASSED'}: {passed} passed, {failed} failed, {skipped} skipped"
          + "".join(f"; {p}" for p in problems))
    return 1 if bad else 0


def main(argv):
    if len(argv) == 4 and not argv[1].startswith("--"):
        p = Preset(argv[3], argv[1])
        what = p.problem if p.problem and not p.tests else p.counts() + (f", {p.problem}" if p.problem else "")
        print(f"{p.name}: {what} ({argv[2]} s)")
        return 0
    if len(argv) == 3 and argv[1] == "--before":
        note_before(argv[2])
        return 0
    if len(argv) >= 3 and argv[1] == "--total":
        return total(argv[2], argv[3:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
