#!/usr/bin/env python3
"""Checks every device row of the figures report (tools/report.py) against
what llvm-readelf reads in the same files: the sizes, .text and .plt, each
function of .symtab with its size (demangled by llvm-readelf), the dynamic
relocations counted by type, DT_NEEDED, and the stack frame that the
-fstack-usage file gives; each figure beside the target docs/figures.md
states. The two build folders are laid out as report_test.py lays them out.
The report runs three times, with only llvm-cxxfilt, only c++filt, and
neither on its PATH (the names then stay mangled), and once more on a copy
whose unstripped armeabi-v7a file names neither .text nor .plt (both 0 bytes).

  report_device_test.py SOURCE_DIR ARMV7_BUILD_DIR ARM64_BUILD_DIR LLVM_READELF WORK_DIR
"""
import collections
import os
import re
import shutil
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, ".."), os.path.join(HERE, "..", "..", "tools")]
from report_test import FOLDERS, LIBRARY, SU, lay_out_both  # noqa: E402
from elfcheck.reader import Elf  # noqa: E402
from elfcheck.structures import SHDR  # noqa: E402
from results import Results  # noqa: E402

# The targets docs/figures.md gives: stripped size, .text, stack frame (None: no target).
TARGETS = {"armeabi-v7a": (4096, 256, "Thumb-2", 128), "arm64-v8a": (4096, 384, "A64", None)}


def against(value, limit):
    return f"(target at most {limit}: {'ok' if value <= limit else 'OFF TARGET'})"


def readelf(tool, *args):
    return subprocess.run([tool, *args], capture_output=True, text=True, check=True).stdout


def expected(tool, folder, abi, demangled, sections=True):
    """The device rows of the files in folder, as (name, value), from llvm-readelf."""
    size, text_target, code, frame_target = TARGETS[abi]
    shipped, unstripped = os.path.join(folder, LIBRARY), os.path.join(folder, "unstripped", LIBRARY)
    sizes = {m[0]: int(m[1], 16) for m in re.findall(r"\] (\.\S+)\s+\S+\s+\S+\s+\S+\s+(\S+)",
                                                        readelf(tool, "-S", "-W", unstripped))}
    text, plt = (sizes.get(n, 0) if sections else 0 for n in (".text", ".plt"))
    stripped = os.path.getsize(shipped)
    rows = [("file", f"build/{os.path.basename(folder)}/{LIBRARY}"),
            ("stripped size", f"{stripped} bytes {against(stripped, size)}"),
            ("unstripped size (with debug info)", f"{os.path.getsize(unstripped)} bytes"),
            ("code (.text)", f"{text} bytes of {code} {against(text, text_target)}")]
    symtab = readelf(tool, "-s", "-W", *(["-C"] if demangled else []), unstripped).split("Symbol table '.symtab'")[1]
    functions = [m for m in re.findall(r"^\s*\d+: ([0-9a-f]+)\s+(\d+) FUNC\s+\S+\s+\S+\s+\S+ (.*)$", symtab, re.M)
                 if int(m[1])]
    rows += [(f"  {name}", f"{size} bytes") for _, size, name in sorted(functions, key=lambda m: int(m[0], 16))]
    rows.append(("PLT stubs (.plt)", f"{plt} bytes"))
    kinds = collections.Counter(re.findall(r"R_(?:ARM|AARCH64)_(\w+)", readelf(tool, "-r", "-W", shipped)))
    rows.append(("dynamic relocations", f"{sum(kinds.values())}: "
                 + ", ".join(f"{n} {k}" for k, n in sorted(kinds.items()))))
    rows.append(("DT_NEEDED", ", ".join(re.findall(r"Shared library: \[(.*)\]", readelf(tool, "-d", shipped)))))
    frame, kind = next(line.rstrip("\n").split("\t")[1:] for line in open(os.path.join(folder, SU))
                       if line.split("\t")[0].endswith(":module_sensor_setLoglevel"))
    rows.append(("stack frame of module_sensor_setLoglevel",
                 f"{frame} bytes, {kind} " + (against(int(frame), frame_target) if frame_target else "(no target)")))
    return rows


def columns(stdout):
    """{ABI: [(row name, value), ...]} from the report's side-by-side table."""
    lines = stdout.splitlines()
    header = next((i for i, line in enumerate(lines) if "armeabi-v7a" in line and "arm64-v8a" in line), None)
    if header is None:
        return {}
    start = {abi: lines[header].index(abi) for abi in FOLDERS}
    end = next((i for i in range(header + 1, len(lines)) if not lines[i].startswith("  ")), len(lines))
    out = {abi: [] for abi in FOLDERS}
    for line in lines[header + 1:end]:
        name = line[2:start["armeabi-v7a"]].rstrip()
        out["armeabi-v7a"].append((name, line[start["armeabi-v7a"]:start["arm64-v8a"]].rstrip()))
        out["arm64-v8a"].append((name, line[start["arm64-v8a"]:].rstrip()))
    return out


PACKAGES = {"llvm-cxxfilt": "llvm-14", "c++filt": "binutils"}


def demanglers(readelf):
    """{name report.py looks for: path}: llvm-cxxfilt on PATH, under its
    versioned name, or beside llvm-readelf (LLVM 14's own folder), and c++filt."""
    beside = os.path.join(os.path.dirname(os.path.realpath(readelf)), "llvm-cxxfilt")
    found = {"llvm-cxxfilt": shutil.which("llvm-cxxfilt") or shutil.which("llvm-cxxfilt-14")
             or (beside if os.access(beside, os.X_OK) else None), "c++filt": shutil.which("c++filt")}
    return {name: path for name, path in found.items() if path}


def tools_folder(work, names, found):
    """A folder holding only the demanglers named, for PATH."""
    folder = os.path.join(work, "path_" + ("_".join(names) or "none"))
    os.makedirs(folder, exist_ok=True)
    for name in names:
        os.symlink(found[name], os.path.join(folder, name))
    return folder


def rename_sections(path):
    """.text and .plt given the empty name (sh_name 0)."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    elf = Elf(bytes(data))
    for i, name in enumerate(elf.section_names()):
        if name in (".text", ".plt"):
            struct.pack_into("<I", data, elf.e_shoff + i * SHDR.size(elf.wide), 0)  # sh_name, first in either class
    with open(path, "wb") as f:
        f.write(data)


def main(argv):
    if len(argv) != 6:
        print(__doc__, file=sys.stderr)
        return 2
    source, tool, work = argv[1], argv[4], argv[5]
    builds = {"armeabi-v7a": argv[2], "arm64-v8a": argv[3]}
    lay_out_both(builds, work)
    results = Results()
    found = demanglers(tool)
    missing = [t for t in ("llvm-cxxfilt", "c++filt") if t not in found]
    if missing:
        results.check("the demanglers are there", [f"{t}: not found (Debian package {PACKAGES[t]})" for t in missing])
        return results.status()
    runs = [(names, True) for names in (["llvm-cxxfilt"], ["c++filt"], [])]
    runs.append((["llvm-cxxfilt"], False))
    for names, sections in runs:
        if not sections:
            rename_sections(os.path.join(work, "build", FOLDERS["armeabi-v7a"], "unstripped", LIBRARY))
        path = tools_folder(work, names, found) if sections else os.path.join(work, "path_llvm-cxxfilt")
        env = dict(os.environ, PATH=path)
        r = subprocess.run([sys.executable, "-B", os.path.join(source, "tools", "report.py"), "--builds",
                            os.path.join(work, "build")], capture_output=True, text=True, env=env)
        got = columns(r.stdout)
        for abi, folder in FOLDERS.items():
            want = expected(tool, os.path.join(work, "build", folder), abi, bool(names),
                            sections or abi != "armeabi-v7a")
            problems = [] if r.returncode == 0 else [f"exit {r.returncode}: {r.stderr.strip()}"]
            problems += [f"'{g}', not '{w}'" for g, w in zip(got.get(abi, []), want) if g != w]
            if len(got.get(abi, [])) != len(want):
                problems.append(f"{len(got.get(abi, []))} rows, not {len(want)}:\n{r.stdout}")
            what = ("demangled by " + names[0] if names else "no demangler") if sections else "no .text nor .plt"
            results.check(f"{abi}, {what}: {len(want)} rows as llvm-readelf reads them", problems)
    return results.status(work)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
