#!/usr/bin/env python3
"""The counts that scripts/test prints, from the JUnit files ctest writes.

  summary.py PRESET SECONDS FILE   one line for a preset: its counts and time
                                   (FILE missing: its build failed)
  summary.py --total FILE...       every skipped test with its reason, then
                                   the counts of the whole run; exit 1 where
                                   a test or a build failed
"""
import os
import sys
import xml.etree.ElementTree as ET


def cases(path):
    """(name, status, output) of each test in a ctest JUnit file."""
    return [(c.get("name"), c.get("status"), c.findtext("system-out") or "")
            for c in ET.parse(path).getroot().iter("testcase")]


def counts(tests):
    passed = sum(s == "run" for _, s, _ in tests)
    skipped = sum(s in ("notrun", "disabled") for _, s, _ in tests)
    return passed, len(tests) - passed - skipped, skipped


def reason(output):
    lines = [line.strip() for line in output.splitlines() if line.strip()]
    return lines[-1] if lines else "no reason printed"


def main(argv):
    if len(argv) == 4 and argv[1] != "--total":
        preset, seconds, path = argv[1:]
        if not os.path.exists(path):
            print(f"{preset}: the build failed ({seconds} s)")
            return 1
        passed, failed, skipped = counts(cases(path))
        print(f"{preset}: {passed} passed, {failed} failed, {skipped} skipped ({seconds} s)")
        return 1 if failed else 0
    if len(argv) >= 2 and argv[1] == "--total":
        total, broken = [0, 0, 0], 0
        for path in argv[2:]:
            preset = os.path.basename(path)[:-len(".xml")]
            if not os.path.exists(path):
                broken += 1
                continue
            tests = cases(path)
            total = [a + b for a, b in zip(total, counts(tests))]
            for name, status, output in tests:
                if status in ("notrun", "disabled"):
                    print(f"skipped: {preset} {name}: {reason(output)}")
        builds = f", {broken} builds failed" if broken else ""
        print(f"{total[0]} passed, {total[1]} failed, {total[2]} skipped{builds}")
        return 1 if total[1] or broken else 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
