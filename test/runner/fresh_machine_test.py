#!/usr/bin/env python3
"""scripts/fresh-machine on its logic, without making a machine: the mirror
it reads from apt source files of both forms, the sizes it reads from apt's
output, its verdict on what the two commands left, the mount points it
undoes before it removes the machine, and its steps, in order, as
--dry-run prints them.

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
]

MOUNTS = """proc /m/root/proc proc rw 0 0
udev /m/root/dev devtmpfs rw 0 0
devpts /m/root/dev/pts devpts rw 0 0
proc /m/root2/proc proc rw 0 0
/dev/vda /m/root/with\\040space ext4 rw 0 0
/dev/vda / ext4 rw 0 0
"""


def load(source):
    path = os.path.join(source, "scripts", "fresh-machine")
    spec = importlib.util.spec_from_loader("fresh_machine", importlib.machinery.SourceFileLoader("fresh_machine",
                                                                                                  path))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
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
                ("this machine's apt sources and settings: ", f"/etc/apt {machine}/etc/apt"),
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


def main(argv):
    args = source_and_scratch(argv, __doc__)
    if args is None:
        return 2
    source, work = os.path.realpath(args[0]), args[1]
    fm = load(source)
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
    return results.status()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
