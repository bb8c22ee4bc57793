#!/usr/bin/env python3
"""Compares two builds of the device library in everything a device or a
client sees: soname, DT_NEEDED, exports, imports (symbol versions apart),
the rules of tools/elf_rules.py, unwind entries, and debug information in the
unstripped file. Prints each difference and exits 1.

  same_device_library.py REFERENCE_DIR OTHER_DIR   (each holding the stripped
                                                    file and unstripped/)
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, ".."), os.path.join(HERE, "..", "..", "tools")]
from elfcheck.check import check  # noqa: E402
from elfcheck.reader import Elf  # noqa: E402

LIBRARY = "libtavrix_sensor_debug.so"


def seen(directory):
    """What a device and a client see of the build in directory."""
    with open(os.path.join(directory, LIBRARY), "rb") as f:
        data = f.read()
    with open(os.path.join(directory, "unstripped", LIBRARY), "rb") as f:
        unstripped = Elf(f.read())
    elf = Elf(data)
    debug = sorted(n for s, n in zip(unstripped.shdrs, unstripped.section_names())
                   if n == ".debug_info" and s["size"] > 0)
    return {
        "ABI": elf.abi(),
        "soname": elf.tag_strings("SONAME"),
        "DT_NEEDED": elf.tag_strings("NEEDED"),
        "exports": sorted((s[0], s[2], s[4]) for s in elf.symbols() if s[6] != 0),
        "imports": sorted(s[0] for s in elf.symbols() if s[6] == 0),
        "broken rules": check(data, abi=elf.abi()),
        "unwind entries": len(elf.exidx_entries() if elf.abi() == "armeabi-v7a" else elf.fde_ranges()),
        "debug information in the unstripped file": debug,
    }


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    reference, other = seen(argv[1]), seen(argv[2])
    differences = [k for k in reference if reference[k] != other[k]]
    for k in differences:
        print(f"{k}: {reference[k]} in {argv[1]}, {other[k]} in {argv[2]}")
    if not reference["debug information in the unstripped file"]:
        print(f"{argv[1]}: the unstripped file has no debug information")
        differences.append("debug")
    for k, v in reference.items():
        print(f"  {k}: {v}" if k not in differences else "", end="\n" if k not in differences else "")
    print("the same library" if not differences else f"{len(differences)} differences")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
