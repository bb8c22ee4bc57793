"""Tries each mutant in a scratch copy of the committed tree (a worker's,
with the presets its tests run in built once): writes the mutant, rebuilds
where it is C or C++, runs the tests that reach its lines with ctest, and
puts the file back. Verdicts: killed (a test failed), survived, timed out
(past the time limit: its processes are killed), not built (the compiler
refused it), not reached (no test runs its lines: nothing is run). A C or
C++ mutant's tests then run again, by name, in the sanitizer presets given."""
import os
import queue
import re
import shutil
import signal
import subprocess
import threading
import time

from .reach import listed_tests

KILLED, SURVIVED, TIMED_OUT, NOT_BUILT, NOT_REACHED = "killed", "survived", "timed out", "not built", "not reached"
COMPILED = (".c", ".cpp", ".cc", ".h")


def tests_of(mutant, reach):
    """The tests ("PRESET/TEST") that run any of the mutant's lines. A C or
    C++ line that gcc gives no code (a declaration, a constant table) is run
    by every test that runs any line of the file."""
    lines = reach["lines"].get(mutant.file, {})
    found = {t for n in mutant.lines for t in lines.get(str(n), [])}
    code = set(reach["code"].get(mutant.file, []))
    if mutant.file.endswith(COMPILED) and code and not code & set(mutant.lines):
        found = {t for tests in lines.values() for t in tests}
    return sorted(found)


def limit(tests, reach, timeout):
    """The time limit of a mutant: timeout where given, else three times its
    tests' own time alone, and a minute for the build."""
    return timeout or 60 + 3 * sum(reach["tests"].get(t, 60) for t in tests)


def run(cmd, cwd, log, deadline, env=None):
    """True where cmd succeeds, False where it fails, None past the deadline
    (its process group is killed)."""
    with open(log, "a") as f:
        f.write(f"$ {' '.join(cmd)}\n")
        f.flush()
        p = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=f, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            return p.wait(timeout=max(1.0, deadline - time.monotonic())) == 0
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
            return None


class Worker:
    def __init__(self, number, root, work, jobs, presets, again=()):
        self.dir = os.path.join(work, f"w{number}")
        self.tree = os.path.join(self.dir, "tree")
        self.log = os.path.join(self.dir, "log")
        self.root, self.jobs, self.presets = root, jobs, presets
        # Presets where a C or C++ survivor's tests run again, by name: a
        # sanitizer shows what the measured build cannot (a byte written
        # past a buffer). {preset: the names of its tests}
        self.again = dict.fromkeys(again, ())
        self.stale = set()  # presets built from a mutant since put back

    def build(self, preset, deadline):
        return run(["cmake", "--build", "--preset", preset, "-j", str(self.jobs)], self.tree, self.log, deadline)

    def ctest(self, preset, names, deadline):
        pattern = "^(" + "|".join(re.escape(n) for n in names) + ")$"
        # A build with gcc's counters writes them where its tests run: a
        # counter file of an earlier build makes the program complain on
        # stderr. Each run writes into an empty folder of its own.
        counters = os.path.join(self.dir, "counters")
        shutil.rmtree(counters, ignore_errors=True)
        env = dict(os.environ, GCOV_PREFIX=counters, GCOV_PREFIX_STRIP="0")
        # Not every configure preset has a test preset (coverage has none).
        return run(["ctest", "--test-dir", os.path.join("build", preset), "-j", str(self.jobs), "-R", pattern,
                    "--no-tests=error", "--stop-on-failure", "--output-on-failure"], self.tree, self.log, deadline, env)

    def prepare(self, tests):
        """The committed tree with its presets built, and the tests passing there."""
        if not os.path.isdir(self.tree):
            os.makedirs(self.dir, exist_ok=True)
            # A tree whose HEAD is detached is cloned so too: without its advice.
            subprocess.run(["git", "-c", "advice.detachedHead=false", "clone", "-q", self.root, self.tree], check=True)
            shared = os.path.join(os.path.dirname(self.root), "shared")
            if os.path.isdir(shared):
                os.symlink(shared, os.path.join(self.dir, "shared"))
        subprocess.run(["git", "fetch", "-q", self.root, "HEAD"], cwd=self.tree, check=True)
        subprocess.run(["git", "reset", "-q", "--hard", "FETCH_HEAD"], cwd=self.tree, check=True)
        forever = time.monotonic() + 3600
        for preset in self.again:
            if not (run(["cmake", "--preset", preset], self.tree, self.log, forever) and self.build(preset, forever)):
                raise RuntimeError(f"the committed tree does not build preset {preset}: see {self.log}")
            self.again[preset] = {n for n, _ in listed_tests(os.path.join(self.tree, "build", preset))}
            names = sorted(self.again[preset] & {t.split("/", 1)[1] for t in tests})
            if names and not self.ctest(preset, names, forever):
                raise RuntimeError(f"the committed tree fails tests of preset {preset}: see {self.log}")
        for preset in self.presets:
            if not (run(["cmake", "--preset", preset], self.tree, self.log, forever) and self.build(preset, forever)):
                raise RuntimeError(f"the committed tree does not build preset {preset}: see {self.log}")
            names = [t.split("/", 1)[1] for t in tests if t.startswith(preset + "/")]
            if names and not self.ctest(preset, names, forever):
                raise RuntimeError(f"the committed tree fails tests of preset {preset}: see {self.log}")

    def try_mutant(self, mutant, tests, seconds):
        """The mutant's verdict, and what caught it."""
        path = os.path.join(self.tree, mutant.file)
        with open(path, "rb") as f:
            original = f.read()
        compiled = mutant.file.endswith(COMPILED)
        deadline = time.monotonic() + seconds
        open(self.log, "w").close()
        try:
            with open(path, "wb") as f:
                f.write(mutant.apply(original))
            runs = [(p, [t.split("/", 1)[1] for t in tests if t.startswith(p + "/")])
                    for p in sorted({t.split("/", 1)[0] for t in tests})]
            names = {n for _, some in runs for n in some}
            runs += [(p, sorted(names & known)) for p, known in self.again.items() if compiled and names & known]
            for preset, some in runs:
                if compiled or preset in self.stale:
                    self.stale.add(preset)
                    built = self.build(preset, deadline)
                    if built is None:
                        return TIMED_OUT, f"the {preset} build, past {seconds:.0f} s"
                    if not built:
                        return NOT_BUILT, f"the {preset} build"
                    if not compiled:
                        self.stale.discard(preset)
                outcome = self.ctest(preset, some, deadline)
                if outcome is None:
                    return TIMED_OUT, f"{preset}, past {seconds:.0f} s"
                if not outcome:
                    return KILLED, f"{preset}: {', '.join(failed_tests(self.log)) or 'ctest'}"
            return SURVIVED, ""
        finally:
            with open(path, "wb") as f:
                f.write(original)


def failed_tests(log):
    with open(log) as f:
        text = f.read().rsplit("$ ctest", 1)[-1]
    failed = text.rsplit("The following tests FAILED:", 1)[-1] if "tests FAILED" in text else ""
    return re.findall(r"^\s*\d+ - (\S+) \(", failed, re.M)


def try_all(workers, mutants, reach, timeout, report):
    """Prepares the workers and tries every reached mutant on one of them;
    report(mutant, verdict, what) is called for each, not-reached ones first."""
    todo = queue.Queue()
    for m in mutants:
        tests = tests_of(m, reach)
        if tests:
            todo.put((m, tests))
        else:
            report(m, NOT_REACHED, "")
    needed = sorted({t for m, tests in list(todo.queue) for t in tests})
    errors = []

    def prepare(w):
        try:
            w.prepare(needed)
        except (RuntimeError, subprocess.CalledProcessError) as e:
            errors.append(str(e))

    threads = [threading.Thread(target=prepare, args=(w,)) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        return errors
    lock = threading.Lock()

    def work(w):
        while True:
            try:
                m, tests = todo.get_nowait()
            except queue.Empty:
                return
            verdict, what = w.try_mutant(m, tests, limit(tests, reach, timeout))
            with lock:
                report(m, verdict, what)

    threads = [threading.Thread(target=work, args=(w,)) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return []
