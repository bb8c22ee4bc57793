#!/usr/bin/env python3
"""The check's reading of the relocation tables, each format and packing:
files lld-14 links with --pack-dyn-relocs none, android, relr and
android+relr (with and without --use-android-relr-tags), for either ABI,
whose every table must decode to what llvm-readelf-14 -r prints for it; and
tables written here byte by byte for what lld never writes: the packed
(APS2) groups that share an addend or claim one in a REL table, numbers
over several bytes, RELR bitmaps of every width, and tables cut short or
claiming more than they hold, which must be malformed. The bytes follow the
formats as android-7.1.2_r1's and later linkers read them (read in their
source): SLEB128 numbers; the count and first offset, then groups of size,
flags and the fields the flags share; a RELR entry even for an address, odd
for a bitmap of the 31 (63) words after the last.

  elf_relocation_tables_test.py SOURCE_DIR WORK_DIR CLANG LLD READELF DWARFDUMP
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE] + [os.path.join(sys.argv[1] if len(sys.argv) > 1 else ".", d) for d in ("test", "tools")]
from lld_links import Tools, relocation_sections  # noqa: E402
from elf_image import sleb128  # noqa: E402
from results import Results  # noqa: E402
from elfcheck.reader import Elf  # noqa: E402
from elfcheck.structures import Malformed  # noqa: E402

# Pointers that need run-time relocation: long runs of RELATIVE ones (past
# a RELR bitmap's 31 and 63 words), runs broken by one word and by more
# than a bitmap covers, and several against the same imported symbols.
SLOTS = ["&local[%d]" % (i % 8) for i in range(140)] + ["0"] + ["&local[1]"] * 3 + ["0"] * 70 + \
    ["&local[2]"] * 40 + ["&ext_a"] * 4 + ["&ext_b", "&ext_a + 2", "(int *)ext_f"] + ["&local[3]"] * 2
SOURCE = ("extern int ext_a, ext_b;\nextern void ext_f(void);\nstatic int local[8];\n"
          f"int *table[] = {{{', '.join(SLOTS)}}};\n"
          "int use(void) { ext_f(); return ext_a + local[0]; }\n")
PACKINGS = [("none", ()), ("android", ()), ("relr", ()), ("relr", ("--use-android-relr-tags",)),
            ("android+relr", ()), ("android+relr", ("--use-android-relr-tags",))]


def linked_tables(tools, results):
    """Each lld file's tables against llvm-readelf's reading of its sections."""
    for abi in ("armeabi-v7a", "arm64-v8a"):
        for packing, extra in PACKINGS:
            name = f"{abi}-{packing}{''.join(extra)}".replace("+", "-")
            data = tools.link(name, abi, SOURCE, link_flags=("-shared", "-z", "now",
                                                             f"--pack-dyn-relocs={packing}", *extra))
            expected = relocation_sections(tools.read(name, "-r"))
            elf = Elf(data)
            found = {elf.offset_of(elf.tag(tag)): rows for tag, rows in elf.relocation_tables().items()}
            problems = [f"{len(expected)} tables read by llvm-readelf, {len(found)} by the check"] * (
                sorted(found) != sorted(expected))
            problems += [f"table at {at:#x}: {found.get(at, [])[:4]}..., llvm-readelf {rows[:4]}..."
                         for at, rows in expected.items() if found.get(at) != rows]
            tags = sorted(elf.relocation_tables())
            results.check(f"{abi}, --pack-dyn-relocs={packing} {' '.join(extra)}: tables {tags} as llvm-readelf "
                          f"reads them ({sum(map(len, expected.values()))} relocations)", problems)


def holding(blob, wide):
    """An Elf of an ELF header (of the class given) and blob after it; the
    decoders read the blob at file offset 64."""
    header = b"\x7fELF" + bytes([2 if wide else 1, 1, 1]) + bytes(57)
    return Elf(header + blob), 64


def packed(numbers, rela, count_bytes=None):
    """What the check decodes from APS2 and these numbers, or its error."""
    blob = b"APS2" + b"".join(sleb128(n) for n in numbers)
    elf, at = holding(blob, rela)
    groups = []
    try:
        return elf.packed(at, len(blob) if count_bytes is None else count_bytes, rela, groups), groups
    except Malformed as e:
        return f"malformed: {e}", groups


R = 0x17  # R_ARM_RELATIVE, as an r_info without a symbol
A = 1 << 32 | 257  # R_AARCH64_ABS64 against symbol 1
# (name, numbers after APS2, RELA or not, the (offset, info) pairs or the
# error's start, the groups' flags)
PACKED = [
    ("count 0", (0, 0x1000), False, [], []),
    ("a group sharing offset step and info", (3, 0x1000, 3, 1 | 2, 4, R), False,
     [(0x1004, R), (0x1008, R), (0x100C, R)], [3]),
    ("a group sharing info, offsets over two bytes, one negative", (2, 0x1000, 2, 1, R, 0x300, -0x200), False,
     [(0x1300, R), (0x1100, R)], [1]),
    ("a group sharing nothing", (2, 0, 2, 0, 0x40, R, -0x8, R + 0x100), False, [(0x40, R), (0x38, R + 0x100)], [0]),
    ("group-has-addend, and no addend read", (2, 0, 2, 1 | 8, R, 4, 4), False, [(4, R), (8, R)], [9]),
    ("grouped by addend too, and still none read", (2, 0, 2, 1 | 4 | 8, R, 4, 4), False, [(4, R), (8, R)],
     [13]),
    ("an addend for each entry", (2, 0, 2, 1 | 8, A, 8, -16, 8, 5), True, [(8, A), (16, A)], [9]),
    ("one addend for the group", (2, 0, 2, 1 | 4 | 8, A, -16, 8, 8), True, [(8, A), (16, A)], [13]),
    ("grouped by addend without group-has-addend: none read", (2, 0, 2, 1 | 4, A, 8, 8), True,
     [(8, A), (16, A)], [5]),
    ("no addend flags", (3, 0, 2, 1, A, 8, 8, 1, 0, 24, A), True, [(8, A), (16, A), (40, A)], [1, 0]),
    ("two groups", (3, 0, 1, 0, 4, R, 2, 1 | 2, 4, R), False, [(4, R), (8, R), (12, R)], [0, 3]),
    ("a count of -1", (-1, 0), False, "malformed: packed relocations claim -1", []),
    ("a group of 0", (1, 0, 0, 0), False, "malformed: a packed relocation group of 0", [0]),
    ("groups past the count", (3, 0, 2, 3, 4, R, 2, 3, 4, R), False,
     "malformed: a packed relocation group of 2 with 1 left", [3, 3]),
    ("a group larger than the count", (2, 0, 3, 3, 4, R), False, "malformed: a packed relocation group of 3", [3]),
    ("fewer entries than the count", (3, 0, 2, 3, 4, R), False, "malformed: packed relocations end inside", [3]),
]


def packed_tables(results):
    for name, numbers, rela, relocations, flags in PACKED:
        found, groups = packed(numbers, rela)
        ok = found == relocations if isinstance(relocations, list) else str(found).startswith(relocations)
        results.check(f"APS2 {'RELA' if rela else 'REL'}: {name}", [] if ok and groups == flags else [
            f"{found}, groups {groups}; expected {relocations}, groups {flags}"])
    blob_cases = [("no APS2 magic", b"APS1\x00\x00", "do not start with APS2"),
                  ("a number cut at the table's end", b"APS2\x81", "end inside a number")]
    for name, blob, error in blob_cases:
        elf, at = holding(blob + b"\x00\x00", False)
        try:
            found = elf.packed(at, len(blob), False)
        except Malformed as e:
            found = str(e)
        results.check(f"APS2: {name}", [] if error in str(found) else [f"{found}"])
    # The check bounds its work at 2**20 entries: a group that shares its
    # offset step and info holds any number of them in a few bytes.
    edge, _ = packed((1 << 20, 0, 1 << 20, 3, 4, R), False)
    past, _ = packed((1 << 20 | 1, 0, 1 << 20 | 1, 3, 4, R), False)
    results.check("APS2: 2**20 entries read, one more malformed",
                  [] if isinstance(edge, list) and len(edge) == 1 << 20 and edge[-1] == (4 << 20, R)
                  and str(past).startswith("malformed: packed relocations claim 1048577") else
                  [f"{len(edge) if isinstance(edge, list) else edge}; {str(past)[:80]}"])


# (name, entries, words per entry: 4 or 8, bytes of DT_RELRSZ past the
# entries, the addresses or the error's start)
RELR = [
    ("addresses alone", [0x1000, 0x2000], 4, 0, [0x1000, 0x2000]),
    ("a bitmap without the word after the address", [0x1000, 0b1101], 4, 0, [0x1000, 0x1008, 0x100C]),
    ("32-bit: a full bitmap, then the next", [0x1000, 0xFFFFFFFF, 0b11], 4, 0,
     [0x1000 + 4 * i for i in range(1 + 31 + 1)]),
    ("32-bit: the last bit alone, then the next bitmap's last", [0x1000, 1 << 31 | 1, 1 << 31 | 1], 4, 0,
     [0x1000, 0x1000 + 4 * 31, 0x1000 + 4 * 62]),
    ("64-bit: a full bitmap, then the next", [0x1000, (1 << 64) - 1, 0b11], 8, 0,
     [0x1000 + 8 * i for i in range(1 + 63 + 1)]),
    ("64-bit: the last bit alone, then the next bitmap's last", [0x1000, 1 << 63 | 1, 1 << 63 | 1], 8, 0,
     [0x1000, 0x1000 + 8 * 63, 0x1000 + 8 * 126]),
    ("64-bit: an address past 4 GB", [0x123456788], 8, 0, [0x123456788]),
    ("a size that is not a whole number of entries: the entries in it", [0x1000, 0b11, 0x3000], 4, 3,
     [0x1000, 0x1004]),
    ("a bitmap before any address", [0b11], 8, 0, "RELR bitmap at offset 0x40 before any address"),
]


def relr_tables(results):
    for name, entries, word, extra, expected in RELR:
        blob = struct.pack(f"<{len(entries)}{'Q' if word == 8 else 'I'}", *entries)
        elf, at = holding(blob + bytes(8), word == 8)
        size = len(blob) - (word - extra if extra else 0)
        try:
            found = elf.relr(at, size)
        except Malformed as e:
            found = str(e)
        results.check(f"RELR: {name}", [] if found == expected else [f"{found}, expected {expected}"])


def main(argv):
    if len(argv) != 7:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    tools = Tools(*argv[3:7], argv[2])
    results = Results()
    linked_tables(tools, results)
    packed_tables(results)
    relr_tables(results)
    return results.status(argv[2])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
