#!/usr/bin/env python3
"""scripts/fresh-machine on its logic, without making a machine: the mirror
it reads from apt source files of both forms, the sizes it reads from apt's
output, its verdict on what the two commands left, the mount points it
undoes before it removes the machine, and its steps, in order, as
--dry-run prints them; then made-up steps run as it runs its own, with the
report they end in, and its tear-down on folders of its own.

  fresh_machine_test.py SOURCE_DIR WORK_DIR
"""
import importlib.machinery
import importlib.util
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from results import Results, source_and_scratch  # noqa: E402

DEB822 = """Types: deb
URIs: http://security.example/debian-security
Suites: bookworm-security
Components: main

Types: deb-src
URIs: http://src.example/debian
Suites: bookworm

Types: deb
# a comment line
URIs: http://mirror.example/debian http://second.example/debian
Suites: bookworm bookworm-updates
Components: main
"""
ONE_LINE = """# deb http://commented.example/debian bookworm main
deb-src http://src.example/debian bookworm main
deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://one.example/debian bookworm main
"""
# (what, source texts, the mirror)
MIRRORS = [
    ("deb822: the first URI of the stanza of the suite's debs", [DEB822], "http://mirror.example/debian"),
    ("one-line, with options, after a comment and a deb-src line", [ONE_LINE], "http://one.example/debian"),
    ("the first file that has one", ["deb http://other.example/debian trixie main\n", ONE_LINE, DEB822],
     "http://one.example/debian"),
    ("no source of the suite", ["deb http://other.example/debian trixie main\n"], None),
]

GIT_INSTALL = "Need to get 9,504 kB of archives.\nAfter this operation, 43.1 MB of additional disk space will be used.\n"
QUICK_START = ("Need to get 401 MB of archives.\n"
               "After this operation, 1870 MB of additional disk space will be used.\nGet:1 http://x bookworm ...\n")
# (what, log, sizes)
SIZES = [
    ("apt's two lines", QUICK_START, ("401 MB", "1870 MB")),
    ("the last install's, after another", GIT_INSTALL + QUICK_START, ("401 MB", "1870 MB")),
    ("kB and decimals", GIT_INSTALL, ("9,504 kB", "43.1 MB")),
    ("nothing installed", "Reading package lists...\n", (None, None)),
]

# (what, scripts/build's exit, scripts/test's exit, its output, passed, the reason)
VERDICTS = [
    ("both pass", 0, 0, "host: 1 passed\nPASSED: 9 passed, 0 failed, 1 skipped\n", True,
     "both commands passed, scripts/test ending PASSED: 9 passed, 0 failed, 1 skipped"),
    ("the build fails", 1, 0, "PASSED: 9 passed, 0 failed, 0 skipped\n", False, "scripts/build exited 1"),
    ("the tests fail", 0, 1, "FAILED: 7 passed, 2 failed, 6 skipped\n", False, "scripts/test exited 1"),
    ("exit 0 on a FAILED: line", 0, 0, "FAILED: 7 passed, 2 failed, 6 skipped\n", False,
     "scripts/test exited 0, but its last line is not PASSED: FAILED: 7 passed, 2 failed, 6 skipped"),
    ("exit 0 with PASSED: not last", 0, 0, "PASSED: 9 passed\nsomething after\n", False,
     "scripts/test exited 0, but its last line is not PASSED: something after"),
    ("exit 0 with no output", 0, 0, "", False, "scripts/test exited 0, but its last line is not PASSED: (no output)"),
    ("exit 0 with PASSED: inside the last line", 0, 0, "FAILED: 1 failed; PASSED: 9\n", False,
     "scripts/test exited 0, but its last line is not PASSED: FAILED: 1 failed; PASSED: 9"),
]

SH = ["sh", "-c"]
BUILD_OUT = ("echo 'Need to get 401 MB of archives.'; "
             "echo 'After this operation, 1870 MB of additional disk space will be used.' >&2; echo built")
TEST_OUT = "echo 'Need to get 1 kB of archives.'; echo 'PASSED: 3 passed, 0 failed, 0 skipped'"
# (what, steps: name, shell command, log name; the steps run, the lines the
# report must hold, its exit status; None where the run stops before it)
PLANS = [
    ("a step before the Quick start fails: nothing after it runs", [
        ("make", "exit 3", "make"), ("scripts/build", "echo built", "scripts-build"),
        ("scripts/test", TEST_OUT, "scripts-test")], ["make"], None, None),
    ("the build fails: the tests are not run, the run fails", [
        ("make", "true", None), ("scripts/build", "echo broken >&2; exit 1", "scripts-build"),
        ("scripts/test", TEST_OUT, "scripts-test")], ["make", "scripts/build"],
     ["scripts/build (exit 1, 0 s), its last lines:", "broken", "scripts/test (not run), its last lines:",
      "(no output)", "fresh-machine: FAILED: scripts/build exited 1"], 1),
    ("both pass: each log holds stderr too, apt's sizes are the build's", [
        ("make", "true", None), ("scripts/build", BUILD_OUT, "scripts-build"), ("scripts/test", TEST_OUT,
                                                                                 "scripts-test")],
     ["make", "scripts/build", "scripts/test"],
     ["scripts/build (exit 0, 0 s), its last lines:", "built",
      "apt, for the Quick start's packages: 401 MB to download, 1870 MB installed",
      "fresh-machine: PASSED: both commands passed, scripts/test ending PASSED: 3 passed, 0 failed, 0 skipped"], 0),
]

MOUNTS = """proc /m/root/proc proc rw 0 0
udev /m/root/dev devtmpfs rw 0 0
devpts /m/root/dev/pts devpts rw 0 0
proc /m/root2/proc proc rw 0 0
/dev/vda /m/root/with\\040space ext4 rw 0 0
/dev/vda / ext4 rw 0 0
"""


def load(source):
    """scripts/fresh-machine as a module, its functions to call."""
    loader = importlib.machinery.SourceFileLoader("fresh_machine", os.path.join(source, "scripts", "fresh-machine"))
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("fresh_machine", loader))
    loader.exec_module(module)
    return module


def step_problems(source, work, fm):
    """The steps as --dry-run prints them: each in its place, and nothing made."""
    r = subprocess.run([os.path.join(source, "scripts", "fresh-machine"), "--dry-run", "--work", work],
                       capture_output=True, text=True)
    if r.returncode != 0:
        return [f"--dry-run exited {r.returncode}: {r.stdout}{r.stderr}"]
    lines = r.stdout.splitlines()
    machine = os.path.join(work, "root")
    chroot = f"chroot {machine} env -i HOME=/root PATH="
    # Each step's line, in this order: (what it begins with, text it holds).
    expected = [("make a fresh Debian 12: ", f"debootstrap --variant=minbase bookworm {machine} "),
                ("mount proc: ", f"{machine}/proc"), ("mount sys: ", f"{machine}/sys"),
                ("mount dev: ", f"--bind /dev {machine}/dev"), ("mount dev/pts: ", f"{machine}/dev/pts"),
                ("this machine's apt sources and settings: ", f"cp -rT /etc/apt {machine}/etc/apt"),
                ("apt-get update: ", chroot), ("install git: ", "apt-get install -y --no-install-recommends git"),
                ("clone HEAD: ", f"git clone --quiet --no-local {source} {machine}/usr/local/src/tavrix"),
                ("check out ", "checkout --quiet --detach "),
                ("scripts/build: ", chroot), ("scripts/build: ", "bash -c 'cd /usr/local/src/tavrix && scripts/build'"),
                ("scripts/test: ", chroot), ("scripts/test: ", "bash -c 'cd /usr/local/src/tavrix && scripts/test'")]
    problems = []
    at = 0
    for start, text in expected:
        found = next((i for i in range(at, len(lines)) if lines[i].startswith(start) and text in lines[i]), None)
        if found is None:
            problems.append(f"no step {start!r} holding {text!r} after line {at}: {lines}")
            break
        at = found
    if len(lines) != len(fm.steps(machine, "uri", source, "0" * 40)):
        problems.append(f"{len(lines)} lines printed: {lines}")
    if os.path.exists(work):
        problems.append(f"--dry-run made {work}")
    return problems


def plan_problems(fm, logs, plan, ran, expected, code):
    """One run of made-up steps and its report."""
    os.makedirs(logs)
    got = fm.run_plan([(what, SH + [command], log) for what, command, log in plan], logs)
    if expected is None:
        if got is not None:
            return [f"the run went on: {got}"]
        return [] if not os.path.exists(os.path.join(logs, "scripts-build.log")) else ["scripts/build ran"]
    if got is None or sorted(got[0]) != sorted(ran):
        return [f"ran {got}, expected {ran}"]
    lines, status = fm.report(*got, logs)
    # The verdict's line ends with where the logs are.
    problems = [f"no line {line!r}" for line in expected
                if line not in lines and f"{line} (logs in {logs})" not in lines]
    problems += [] if status == code else [f"exit {status}, expected {code}"]
    return problems + ([f"report: {lines}"] if problems else [])


def tear_down_problems(fm, scratch):
    """tear_down on a folder with no mounts, kept or not, and on one that is still mounted."""
    problems = []
    for keep, mounts, gone in [(False, "", True), (True, "", False),
                               (False, f"x {scratch}/m/proc proc rw 0 0\n", False)]:
        machine = os.path.join(scratch, "m")
        os.makedirs(os.path.join(machine, "proc"), exist_ok=True)
        fm.tear_down(machine, keep, mounts=lambda: mounts)
        if os.path.exists(machine) == gone:
            problems.append(f"keep={keep}, mounts {mounts!r}: {'still there' if gone else 'removed'}")
    return problems


def sources_problems(scratch):
    """apt_sources on a folder laid out as /etc/apt."""
    etc = os.path.join(scratch, "apt")
    os.makedirs(os.path.join(etc, "sources.list.d"))
    names = ["sources.list", "sources.list.d/a.list", "sources.list.d/b.sources", "sources.list.d/c.list.disabled"]
    for name in names:
        open(os.path.join(etc, name), "w").close()
    got = load.fm.apt_sources(etc)
    expected = [os.path.join(etc, n) for n in names[:3]]
    return [] if got == expected else [f"got {got}, expected {expected}"]


def main(argv):
    args = source_and_scratch(argv, __doc__)
    if args is None:
        return 2
    source, work = os.path.realpath(args[0]), args[1]
    fm = load.fm = load(source)
    results = Results()
    for what, texts, expected in MIRRORS:
        got = fm.mirror(texts)
        results.check(f"mirror: {what}", [] if got == expected else [f"got {got}, expected {expected}"])
    for what, log, expected in SIZES:
        got = fm.sizes(log)
        results.check(f"sizes: {what}", [] if got == expected else [f"got {got}, expected {expected}"])
    for what, build, test, log, passed, why in VERDICTS:
        got = fm.verdict(build, test, log)
        results.check(f"verdict: {what}", [] if got == (passed, why) else [f"got {got}, expected {(passed, why)}"])
    got = fm.mounts_under("/m/root", MOUNTS)
    expected = ["/m/root/with space", "/m/root/dev/pts", "/m/root/proc", "/m/root/dev"]
    results.check("mounts: those inside the machine, deepest first, not a sibling's",
                  [] if got == expected else [f"got {got}, expected {expected}"])
    results.check("steps: in order, as --dry-run prints them", step_problems(source, work, fm))
    for i, (what, plan, ran, expected, code) in enumerate(PLANS):
        results.check(f"run: {what}", plan_problems(fm, os.path.join(work, f"plan{i}"), plan, ran, expected, code))
    results.check("tear down: removed unless kept, never while something is mounted in it",
                  tear_down_problems(fm, os.path.join(work, "tear_down")))
    results.check("sources: sources.list, then the .list and .sources files, not others",
                  sources_problems(work))
    return results.status(work)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
