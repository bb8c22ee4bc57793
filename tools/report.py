#!/usr/bin/env python3
"""Prints the device library's figures, read from a built android-armv7 tree.

  report.py [BUILD_DIR]   default: build/android-armv7 beside this script's folder
"""
import glob
import os
import shutil
import subprocess
import sys

from elftools.elf.dynamic import DynamicSection
from elftools.elf.elffile import ELFFile
from elftools.elf.relocation import RelocationSection

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def demangle(name):
    tool = shutil.which("llvm-cxxfilt") or shutil.which("c++filt")
    return subprocess.run([tool, name], capture_output=True, text=True).stdout.strip() if tool else name


def device_figures(build):
    shipped = os.path.join(build, "libtavrix_sensor_debug.so")
    unstripped = os.path.join(build, "unstripped", "libtavrix_sensor_debug.so")
    rows = [("file", os.path.relpath(shipped, ROOT)),
            ("stripped size", f"{os.path.getsize(shipped)} bytes"),
            ("unstripped size (with debug info)", f"{os.path.getsize(unstripped)} bytes")]
    with open(unstripped, "rb") as f:
        elf = ELFFile(f)
        text = elf.get_section_by_name(".text")
        plt = elf.get_section_by_name(".plt")
        rows.append(("code (.text, Thumb-2)", f"{text['sh_size']} bytes"))
        funcs = [s for s in elf.get_section_by_name(".symtab").iter_symbols()
                 if s["st_info"]["type"] == "STT_FUNC" and s["st_size"]]
        for s in sorted(funcs, key=lambda s: s["st_value"]):
            rows.append((f"  {demangle(s.name)}", f"{s['st_size']} bytes"))
        rows.append(("PLT stubs (.plt)", f"{plt['sh_size'] if plt else 0} bytes"))
        relocs = sum(s.num_relocations() for s in elf.iter_sections() if isinstance(s, RelocationSection))
        rows.append(("dynamic relocations", str(relocs)))
        dyn = next(s for s in elf.iter_sections() if isinstance(s, DynamicSection))
        needed = [t.needed for t in dyn.iter_tags() if t.entry.d_tag == "DT_NEEDED"]
        rows.append(("DT_NEEDED", ", ".join(needed)))
    for su in glob.glob(os.path.join(build, "CMakeFiles", "sensor_debug.dir", "**", "*.su"), recursive=True):
        for line in open(su):
            where, size, kind = line.rstrip("\n").split("\t")
            name = where.rsplit(":", 1)[-1]
            if name == "module_sensor_setLoglevel":
                rows.append(("stack frame of module_sensor_setLoglevel", f"{size} bytes ({kind})"))
    return rows


def show(title, rows):
    print(title)
    width = max(len(name) for name, _ in rows)
    for name, value in rows:
        print(f"  {name:<{width}}  {value}")


def main(argv):
    build = argv[1] if len(argv) > 1 else os.path.join(ROOT, "build", "android-armv7")
    show("Device library (armeabi-v7a, API level 25)", device_figures(build))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
