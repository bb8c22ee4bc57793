#!/usr/bin/env python3
"""The check of a whole file (check.py) and the command around it
(tools/elf_rules.py), on files made here byte by byte: a file read past its
end is named under the last rule found broken, after the findings before
it; the releases the rules speak of; --list and the host form of the
verdict lines.

  elf_check_run_test.py SOURCE_DIR
"""
import os
import platform
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = sys.argv[1] if len(sys.argv) > 1 else "."
sys.dont_write_bytecode = True
sys.path[:0] = [HERE] + [os.path.join(SOURCE, d) for d in ("test", "tools")]
from elf_image import image  # noqa: E402
from elfcheck.check import check  # noqa: E402
from elfcheck.rules import RELEASES, RULES  # noqa: E402
from results import Results  # noqa: E402

COMMAND = os.path.join(SOURCE, "tools", "elf_rules.py")

# An arm64 file with e_shstrndx 0 and a GNU hash table of 3 mask words
# whose 4096 buckets run past the file's end: the strings' check, reading
# the symbols through it, reads there.
DYNAMIC = b"".join(struct.pack("<qQ", tag, value) for tag, value in (
    (0x6FFFFEF5, 0x280), (5, 0x300), (6, 0x340), (10, 0x10), (0, 0)))  # DT_GNU_HASH, STRTAB, SYMTAB, STRSZ, NULL
PAST_THE_END = image(True, [dict(type=1, offset=0, vaddr=0, filesz=0x400, memsz=0x400, flags=4, align=0x4000),
                            dict(type=2, offset=0x200, filesz=len(DYNAMIC), memsz=len(DYNAMIC))],
                     [{}, dict(type=3), dict(type=6, link=1, offset=0x200, size=len(DYNAMIC))], size=0x400,
                     shstrndx=0, blob={0x200: DYNAMIC, 0x280: struct.pack("<IIII", 4096, 1, 3, 0)})



def dynamic_only(wide, tags):
    """A file that holds only a dynamic table of these (tag, value) entries,
    with no hash table, which hash-table refuses where the check gets there."""
    dyn = b"".join(struct.pack("<qQ" if wide else "<iI", tag, value) for tag, value in tags + [(0, 0)])
    return image(wide, [dict(type=1, offset=0, vaddr=0, filesz=0x400, memsz=0x400, flags=4, align=0x4000),
                        dict(type=2, offset=0x200, filesz=len(dyn), memsz=len(dyn))],
                 [{}, dict(type=3), dict(type=6, link=1, offset=0x200, size=len(dyn))], size=0x400, blob={0x200: dyn})


STRINGS_AND_SYMBOLS = [(5, 0x300), (6, 0x340), (10, 0x10)]  # DT_STRTAB, DT_SYMTAB, DT_STRSZ
# (case, bytes, device, abi, what check() returns)
CHECKS = [
    # Named under the last rule found broken, the table's own: the linker stops there.
    ("a hash table read past the end, after two findings", PAST_THE_END, True, "arm64-v8a",
     [("shstrndx", "e_shstrndx 0"), ("hash-table", "GNU hash with 3 mask words"),
      ("hash-table", "malformed: address 0x400 lies in no PT_LOAD's file contents")]),
    # A relocation format the linker refuses, a missing hash table or string
    # table stop the check: hash-table, or the interface rules, would follow.
    ("DT_RELENT 12", dynamic_only(False, [(19, 12)] + STRINGS_AND_SYMBOLS), True, "armeabi-v7a",
     [("rel-format", "DT_RELENT 12, DT_SYMENT None")]),
    ("DT_RELAENT 16", dynamic_only(True, [(9, 16)] + STRINGS_AND_SYMBOLS), True, "arm64-v8a",
     [("rela-format", "DT_RELAENT 16, DT_SYMENT None")]),
    ("no hash table", dynamic_only(False, STRINGS_AND_SYMBOLS), True, "armeabi-v7a",
     [("hash-table", "neither DT_HASH nor DT_GNU_HASH")]),
    ("no DT_STRTAB or DT_SYMTAB", dynamic_only(True, [(4, 0x380)]), True, "arm64-v8a",
     [("pt-dynamic", "no DT_STRTAB or DT_SYMTAB")]),
    ("a host file of 4 bytes", b"\x7fELF", False, None, [("machine", "malformed: no ELF header")]),
    ("a device file of 4 bytes", b"\x7fELF", True, "armeabi-v7a", [("elf-header", "malformed: no ELF header")]),
]


# The linkers whose loading code was run and read, oldest first
# (linker_releases.py): android-7.1.2_r1, 8.0.0_r1, 9 to 14, 15.0.0_r1, r6 and
# r23, and the Android 16 line of March 2025. The facts are tried at each
# release RELEASES names, so it must name them all.
RUN = ("7.1", "8.0", "9", "10", "11", "12", "13", "14", "15r1", "15r6", "15r23", "16")


def command(*args):
    done = subprocess.run([sys.executable, "-B", COMMAND, *args], capture_output=True, text=True)
    return done.returncode, done.stdout


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    results = Results()
    for name, data, device, abi, expected in CHECKS:
        got = check(data, device, abi)
        results.check(f"check: {name}", [] if got == expected else [f"{got}, expected {expected}"])

    results.check("RELEASES: every linker run and read, oldest first", [] if RELEASES == RUN else [f"{RELEASES}"])
    status, out = command("--list")
    listed = {line.split()[0] for line in out.splitlines() if line[:1] != " "}
    results.check("--list: exit 0, every rule", ([] if status == 0 else [f"exit {status}"])
                  + [f"{r.id} not listed" for r in RULES if r.id not in listed])

    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "lib.so")
        with open(path, "wb") as f:
            f.write(b"\x7fELF")
        status, out = command("host", path)
    want = f"{path} (host {platform.machine()}): rule broken: machine [interface]: "
    lines = out.splitlines()
    results.check("host: each line names the machine it runs on",
                  ([] if status == 1 else [f"exit {status}"])
                  + ([] if len(lines) == 2 and lines[0].startswith(want)
                     and lines[1] == f"{path} (host {platform.machine()}): 1 rule broken" else [out]))
    return results.status()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
