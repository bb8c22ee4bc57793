#!/usr/bin/env python3
"""Runs sensor-debug-level on a table of inputs and checks its output.

  tool_test.py TOOL [WRAPPER...]   WRAPPER (e.g. valgrind and its flags) runs TOOL
"""
import os
import subprocess
import sys
import tempfile

G, S = "persist.camera.global.debug", "persist.camera.sensor.debug"

DUMP = f"""[dalvik.vm.heapsize]: [512m]
[{G}]: [1]
[ro.build.fingerprint]: [{"x" * 120}]
[{S}]: [ 2abc]
[ro.empty]: []
"""

# (name, args, stdin, exit status, stdout, text that stderr must hold)
CASES = [
    ("sample", [f"{G}=2"], None, 0, "2\n", ""),
    ("no input", [], None, 0, "0\n", ""),
    ("combined", [f"{G}=1", f"{S}=2"], None, 0, "2\n", ""),
    ("outside the table", [f"{G}=3", f"{S}=-4"], None, 0, "-4\n", ""),
    ("later wins", [f"{G}=2", f"{G}=0", f"{S}=-1"], None, 0, "0\n", ""),
    ("empty unsets", [f"{S}=5", f"{S}="], None, 0, "0\n", ""),
    ("other name noted", ["debug.other=4", f"{S}=1"], None, 0, "1\n", "debug.other does not affect the level"),
    ("getprop stdin", ["--getprop", "-"], DUMP, 0, "2\n", ""),
    ("getprop then override", ["--getprop", "-", f"{S}=-9", f"{G}=9"], DUMP, 0, "-9\n", ""),
    ("getprop crlf", ["--getprop", "-"], f"[{G}]: [2]\r\n\r\n", 0, "2\n", ""),
    ("help", ["--help"], None, 0, None, ""),
    ("unknown option", ["--verbose"], None, 2, "", "argument 1 '--verbose': unknown option"),
    ("no equals", [f"{G}=1", "oops"], None, 2, "", "argument 2 'oops': expected NAME=VALUE"),
    ("empty name", ["=1"], None, 2, "", "argument 1 '=1'"),
    ("long name", ["n" * 32 + "=1"], None, 2, "", "argument 1"),
    ("long value", [f"{S}=" + "1" * 92], None, 2, "", "argument 1"),
    ("longest value", [f"{S}=" + "0" * 90 + "7"], None, 0, "7\n", ""),
    ("getprop missing file", ["--getprop"], None, 2, "", "--getprop needs a FILE"),
    ("getprop unreadable", ["--getprop", "/nonexistent/dump"], None, 2, "", "/nonexistent/dump"),
    ("getprop malformed", ["--getprop", "-"], f"[{G}]: [1]\n{S}=2\n", 2, "", "<stdin>:2: expected"),
    ("getprop unclosed", ["--getprop", "-"], "[a]: [b\n", 2, "", "<stdin>:1:"),
    ("getprop long value", ["--getprop", "-"], f"[{S}]: [{'1' * 92}]\n", 2, "", "<stdin>:1:"),
]


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    tool, wrapper = argv[1], argv[2:]
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        dump = os.path.join(tmp, "getprop.txt")
        with open(dump, "w") as f:
            f.write(DUMP)
        cases = CASES + [("getprop file", ["--getprop", dump], None, 0, "2\n", "")]
        for name, args, stdin, status, stdout, stderr in cases:
            r = subprocess.run(wrapper + [tool] + args, input=stdin or "", capture_output=True, text=True)
            problems = []
            if r.returncode != status:
                problems.append(f"exit status {r.returncode}, expected {status}")
            if stdout is not None and r.stdout != stdout:
                problems.append(f"stdout {r.stdout!r}, expected {stdout!r}")
            if stderr not in r.stderr:
                problems.append(f"stderr {r.stderr!r} lacks {stderr!r}")
            if status == 2 and r.stderr.count("\n") != 1:
                problems.append(f"error is not one line: {r.stderr!r}")
            if name == "help" and "--getprop" not in r.stdout:
                problems.append("--help does not explain --getprop")
            print(f"{'ok  ' if not problems else 'FAIL'} {name}")
            for p in problems:
                print(f"       {p}")
            failed += bool(problems)
    print(f"{len(cases) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
