#!/usr/bin/env python3
"""The loading-rule check's first reading of a file, on headers made here:
which device ABI a file's class and e_machine give (device_abi), read in
the file's own byte order, from the 20 bytes that hold them and no fewer;
and the rule that a device file too short to read breaks (elf-header).

  device_abi_test.py SOURCE_DIR
"""
import os
import struct
import sys

sys.path[:0] = [os.path.join(sys.argv[1] if len(sys.argv) > 1 else ".", d) for d in ("test", "tools")]
from elfcheck.check import check, device_abi  # noqa: E402
from results import Results  # noqa: E402


def header(wide, big, machine, size=20):
    """The first size bytes of an ELF header: class, byte order, e_machine."""
    order = ">" if big else "<"
    data = b"\x7fELF" + bytes([2 if wide else 1, 2 if big else 1, 1]) + bytes(11) + struct.pack(order + "H", machine)
    return (data + bytes(max(0, size - len(data))))[:size]


# (name, bytes, the ABI device_abi gives)
CASES = [
    ("32-bit ARM, 20 bytes", header(False, False, 40), "armeabi-v7a"),
    ("64-bit AArch64, 20 bytes", header(True, False, 183), "arm64-v8a"),
    ("32-bit ARM, big-endian", header(False, True, 40), "armeabi-v7a"),
    ("64-bit AArch64, big-endian", header(True, True, 183), "arm64-v8a"),
    ("19 bytes: no e_machine", header(False, False, 40, 19), None),
    ("64-bit class with ARM's machine", header(True, False, 40), None),
    ("32-bit class with AArch64's machine", header(False, False, 183), None),
    ("x86-64", header(True, False, 62), None),
    ("not ELF", b"\x7fELG" + header(False, False, 40)[4:], None),
]


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    results = Results()
    for name, data, abi in CASES:
        found = device_abi(data)
        results.check(f"device_abi: {name}", [] if found == abi else [f"{found!r}, expected {abi!r}"])
    found = check(header(False, False, 40), True, "armeabi-v7a")
    results.check("a device file of 20 bytes breaks elf-header, as malformed",
                  [] if [r for r, _ in found] == ["elf-header"] and "malformed" in found[0][1] else [f"{found}"])
    return results.status()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
