"""The report that the Python test scripts print: a line for each case, ok
or FAIL with its problems beneath, then the count and the exit status."""
import shutil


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
        if scratch and not self.failed:
            shutil.rmtree(scratch, ignore_errors=True)
        return 1 if self.failed else 0
