#!/usr/bin/env python3
"""Checks what scripts/build says of each device file it names against the
file: every build/device/... path followed by (32-bit...) or (64-bit...),
read in BUILD_DIR (a build of the device preset's layout), must be a
library of that ABI, stripped where it says so, a folder of the unstripped
library where it names a folder, and a 32-bit file goes to /vendor/lib/, a
64-bit one to /vendor/lib64/. Both ABIs' stripped files and unstripped
folders must be named, and neither this build nor the other ABI's
sub-build in it may put any other library among them: outside the internal
CMakeFiles folders, Ninja's build graph (read with NINJA, so that files an
older build left do not count) holds no other .so file.

  build_summary.py SOURCE_DIR BUILD_DIR NINJA
"""
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, ".."), os.path.join(HERE, "..", "..", "tools")]
from elfcheck.reader import Elf  # noqa: E402
from results import Results  # noqa: E402

LIBRARY = "libtavrix_sensor_debug.so"
NAMED = re.compile(r"build/device/(\S*?),? \((32|64)-bit(, stripped)?\)(?:, for (/vendor/\w+/))?")
ABI = {"32": "armeabi-v7a", "64": "arm64-v8a"}
DESTINATION = {"32": "/vendor/lib/", "64": "/vendor/lib64/"}


def problems(build, path, bits, stripped, destination):
    """What is wrong with the claim that build/device/path is a bits-bit file, stripped or not, for destination."""
    folder = path.endswith("/")
    file = os.path.join(build, path, LIBRARY) if folder else os.path.join(build, path)
    if not os.path.isfile(file):
        return [f"{file} is not there"]
    with open(file, "rb") as f:
        elf = Elf(f.read())
    found = [] if elf.abi() == ABI[bits] else [f"it is the {elf.abi()} library"]
    symbols = ".symtab" in elf.section_names()
    if folder and not symbols:
        found.append(f"{file} is stripped, in a folder named for the unstripped files")
    if not folder and (symbols or not stripped):
        found.append(f"{file} {'keeps its symbols' if symbols else 'is stripped'}, and the line says "
                     f"{'stripped' if stripped else 'nothing of that'}")
    if destination and destination != DESTINATION[bits]:
        found.append(f"for {destination}, but a {bits}-bit library goes to {DESTINATION[bits]}")
    return found


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    source, build, ninja = argv[1:]
    with open(os.path.join(source, "scripts", "build")) as f:
        claims = NAMED.findall(f.read())
    results = Results()
    kinds = {(bits, path.endswith("/")) for path, bits, _, _ in claims}
    missing = sorted({(bits, folder) for bits in ABI for folder in (False, True)} - kinds)
    results.check("scripts/build names each ABI's stripped file and unstripped folder",
                  [f"(bits, folder) {m} is not named" for m in missing])
    for path, bits, stripped, destination in claims:
        results.check(f"build/device/{path} ({bits}-bit{stripped}){', for ' + destination if destination else ''}",
                      problems(build, path, bits, bool(stripped), destination))
    others = []
    for folder in [build] + [os.path.join(build, d) for d in sorted(os.listdir(build))
                             if os.path.isfile(os.path.join(build, d, "build.ninja"))]:
        targets = subprocess.run([ninja, "-C", folder, "-t", "targets", "all"], capture_output=True, text=True,
                                 check=True).stdout
        for output, rule in re.findall(r"^(.*): (\S+)$", targets, re.M):
            path = os.path.relpath(os.path.join(folder, output), build)
            if rule != "phony" and path.endswith(".so") and os.path.basename(path) != LIBRARY \
                    and "CMakeFiles" not in path.split(os.sep):
                others.append(path)
    results.check("no other library beside the files scripts/build names", sorted(others))
    return results.status()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
