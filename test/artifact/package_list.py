#!/usr/bin/env python3
"""Checks that the Debian packages scripts/build installs (the packages
array of scripts/common.sh) bring every tool the CMake files look for: the
package of each tavrix_find_tool and tavrix_find_package call in the
tracked CMake files and toolchain files must be in the array, and must be
a package apt knows (apt-cache show), not a program's name.

  package_list.py SOURCE_DIR
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from results import Results  # noqa: E402

CALL = re.compile(r"^[^#\n]*?\btavrix_find_(tool|package)\(\s*(\S+)\s+(\S+)", re.M)


def calls(source):
    """(file, what, package) of each call in the tracked CMake files."""
    files = subprocess.run(["git", "-C", source, "ls-files", "-z", "*.cmake", "*CMakeLists.txt"],
                           capture_output=True, check=True, text=True).stdout.split("\0")
    found = []
    for name in filter(None, files):
        with open(os.path.join(source, name)) as f:
            for kind, what, package in CALL.findall(f.read()):
                found.append((name, what, package.strip(")")))
    return found


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    source = argv[1]
    listed = subprocess.run(["bash", "-c", 'source scripts/common.sh && printf "%s\\n" "${packages[@]}"'],
                            cwd=source, capture_output=True, check=True, text=True).stdout.split()
    found = calls(source)
    results = Results()
    results.check(f"{len(found)} tavrix_find_tool and tavrix_find_package calls found",
                  [] if found else ["none: the pattern no longer matches the calls"])
    packages = sorted({p for _, _, p in found})
    r = subprocess.run(["apt-cache", "show", "--no-all-versions"] + packages, capture_output=True, text=True)
    known = set(re.findall(r"^Package: (\S+)$", r.stdout, re.M))
    for package in packages:
        callers = sorted({f"{what} ({name})" for name, what, p in found if p == package})
        problems = [] if package in listed else [f"not in scripts/common.sh's packages: {' '.join(listed)}"]
        if package not in known:
            problems.append(f"apt-cache show {package}: not a Debian package apt knows {r.stderr.strip()}")
        results.check(f"{package}, for {', '.join(callers)}", problems)
    return results.status()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
