#!/usr/bin/env python3
"""Checks that the figures report (tools/report.py) shows each ABI's figures
from that ABI's own build. Two build folders are laid out as scripts/figures
leaves them, build/android-armv7 and build/android-arm64, from the two
device builds given, whose files differ; each also holds the other ABI's
sub-build, as device_package leaves it. Each column's file, sizes, .text
and stack frame must be those of its own folder's files.

  report_test.py SOURCE_DIR ARMV7_BUILD_DIR ARM64_BUILD_DIR WORK_DIR
"""
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, ".."), os.path.join(HERE, "..", "..", "tools")]
from elfcheck.reader import Elf  # noqa: E402
from results import Results  # noqa: E402

LIBRARY = "libtavrix_sensor_debug.so"
SHT_RELA, SHT_REL = 4, 9
SU = os.path.join("src", "CMakeFiles", "sensor_debug.dir", "tavrix_sensor_debug.cpp.su")
FOLDERS = {"armeabi-v7a": "android-armv7", "arm64-v8a": "android-arm64"}
OTHER = {"armeabi-v7a": "arm64-v8a", "arm64-v8a": "armeabi-v7a"}


def lay_out(build, to):
    """The files of a device build that the report reads, copied to the folder to."""
    for f in (LIBRARY, os.path.join("unstripped", LIBRARY), SU):
        os.makedirs(os.path.dirname(os.path.join(to, f)), exist_ok=True)
        shutil.copyfile(os.path.join(build, f), os.path.join(to, f))


def lay_out_both(builds, work):
    """work emptied, then each ABI's build ({abi: folder}) laid out in
    work/build/ under its preset's name, the other ABI's below it."""
    shutil.rmtree(work, ignore_errors=True)
    for abi, folder in FOLDERS.items():
        lay_out(builds[abi], os.path.join(work, "build", folder))
        lay_out(builds[OTHER[abi]], os.path.join(work, "build", folder, OTHER[abi]))


def expected(folder):
    """The figures of the files in folder: (row name, the value's start)."""
    with open(os.path.join(folder, "unstripped", LIBRARY), "rb") as f:
        elf = Elf(f.read())
    text = elf.section(".text")["size"]
    # Counted from the relocation sections, not the dynamic tags the report reads.
    relocations = sum(s["size"] // s["entsize"] for s in elf.shdrs if s["type"] in (SHT_RELA, SHT_REL))
    frame = next(line.split("\t")[1] for line in open(os.path.join(folder, SU))
                 if line.split("\t")[0].endswith(":module_sensor_setLoglevel"))
    return [("file", f"build/{os.path.basename(folder)}/{LIBRARY}"),
            ("stripped size", f"{os.path.getsize(os.path.join(folder, LIBRARY))} bytes"),
            ("unstripped size (with debug info)",
             f"{os.path.getsize(os.path.join(folder, 'unstripped', LIBRARY))} bytes"),
            ("code (.text)", f"{text} bytes"),
            ("dynamic relocations", f"{relocations}:"),
            ("stack frame of module_sensor_setLoglevel", f"{frame} bytes")]


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    source, work = argv[1], argv[4]
    builds = {"armeabi-v7a": argv[2], "arm64-v8a": argv[3]}
    lay_out_both(builds, work)
    results = Results()
    figures = {abi: dict(expected(os.path.join(work, "build", f))) for abi, f in FOLDERS.items()}
    same = [n for n in figures["armeabi-v7a"] if n != "file" and figures["armeabi-v7a"][n] == figures["arm64-v8a"][n]]
    results.check("the two builds' files differ in each figure", [f"{n}: both {figures['arm64-v8a'][n]}" for n in same])

    r = subprocess.run([sys.executable, "-B", os.path.join(source, "tools", "report.py"), "--builds",
                        os.path.join(work, "build")], capture_output=True, text=True)
    lines = r.stdout.splitlines()
    header = next((i for i, line in enumerate(lines) if "armeabi-v7a" in line and "arm64-v8a" in line), None)
    if r.returncode != 0 or header is None:
        results.check("report.py --builds runs", [f"exit {r.returncode}:\n{r.stdout}{r.stderr}"])
        return results.status()
    start = {abi: lines[header].index(abi) for abi in FOLDERS}
    rows = {}
    for line in lines[header + 1:]:
        m = re.match(r"  (\S.*?)  +", line)
        if m:
            cells = {abi: line[start[abi]:].split("  ")[0] for abi in FOLDERS}
            rows[m.group(1).strip()] = cells
    for abi in FOLDERS:
        problems = [f"{name}: '{rows.get(name, {}).get(abi)}', its own files give '{value}...'"
                    for name, value in figures[abi].items()
                    if not (rows.get(name, {}).get(abi) or "").startswith(value)
                    or rows.get(name, {}).get(abi, "")[len(value):][:1].isdigit()]
        shown = [rows.get(n, {}).get(abi, "?") for n in ("stripped size", "stack frame of module_sensor_setLoglevel")]
        results.check(f"the {abi} column is {FOLDERS[abi]}'s: {', '.join(shown)}", problems)
    shutil.rmtree(work, ignore_errors=True)
    return results.status()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
