#!/usr/bin/env python3
"""ndk_build.py reads each of the ways to name an NDK, even where no NDK is
at hand: a folder named in any of them that holds no NDK fails, and with
none named the test is skipped with a reason that says how to name one.

  ndk_names_test.py NDK_BUILD_PY SOURCE_DIR WORK_DIR
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from results import Results  # noqa: E402

VARIABLES = ("ANDROID_NDK_ROOT", "ANDROID_NDK_HOME", "TAVRIX_NDK")


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    script, source, work = argv[1:]
    shutil.rmtree(work, ignore_errors=True)
    empty, absent = os.path.join(work, "not-an-ndk"), os.path.join(work, "absent")
    os.makedirs(empty)
    # (case, environment, the cache variable's value, exit status, what the output holds)
    cases = [("none named", {}, "", 77, "no Android NDK named: set the environment variable ANDROID_NDK_ROOT")]
    cases += [(f"{v} names a folder without an NDK", {v: empty}, "", 1, f"{v} names {empty} as the NDK, but")
              for v in VARIABLES]
    cases += [("the cache variable names a folder without an NDK", {}, empty, 1,
               f"the CMake cache variable TAVRIX_NDK names {empty} as the NDK, but"),
              ("ANDROID_NDK_ROOT names a missing folder", {"ANDROID_NDK_ROOT": absent}, "", 1,
               f"ANDROID_NDK_ROOT names {absent} as the NDK, but"),
              ("ANDROID_NDK_ROOT read before the cache variable", {"ANDROID_NDK_ROOT": absent}, empty, 1,
               f"ANDROID_NDK_ROOT names {absent} as the NDK, but")]
    base = {k: v for k, v in os.environ.items() if k not in VARIABLES}
    results = Results()
    for name, env, cached, status, text in cases:
        cmd = [sys.executable, "-B", script, source, work, os.path.join(work, "build"), "armeabi-v7a"]
        r = subprocess.run(cmd + ([cached] if cached else []), env=dict(base, **env), capture_output=True,
                           text=True)
        problems = [] if r.returncode == status else [f"exit {r.returncode}, expected {status}"]
        if text not in r.stdout:
            problems.append(f"output {r.stdout + r.stderr!r} lacks {text!r}")
        results.check(name, problems)
    return results.status(work)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
