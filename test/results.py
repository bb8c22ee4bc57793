"""The report that the Python test scripts print: a line for each case, ok
or FAIL with its problems beneath, then the count and the exit status."""
import shutil
import sys


class Results:
    def __init__(self):
        self.passed = self.failed = 0

    def check(self, name, problems):
        """Prints the case name and its problems; no problems is a pass."""
        print(f"{'ok  ' if not problems else 'FAIL'} {name}")
        for p in problems:
            print(f"       {p}")
        self.passed += not problems
        self.failed += bool(problems)

    def status(self, scratch=None):
        """Prints the count; returns the exit status, 1 where a case failed.
        A scratch folder is removed where all passed, and kept to look at
        where a case failed."""
        print(f"{self.passed} passed, {self.failed} failed")
        if scratch and self.failed:
            print(f"kept to look at: {scratch}")
        elif scratch:
            shutil.rmtree(scratch, ignore_errors=True)
        return 1 if self.failed else 0


def source_and_scratch(argv, usage):
    """(SOURCE_DIR, WORK_DIR) from a test script's command line, WORK_DIR
    emptied of an earlier run's files; None, with the usage on stderr,
    where the command line is not those two."""
    if len(argv) != 3:
        print(usage, file=sys.stderr)
        return None
    shutil.rmtree(argv[2], ignore_errors=True)
    return argv[1], argv[2]
