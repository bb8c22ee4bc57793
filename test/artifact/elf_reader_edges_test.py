#!/usr/bin/env python3
"""The check's reader (tools/elfcheck/reader.py) at the edges of what a
dynamic table can declare, on small files made here byte by byte
(elf_image.py), where no linker writes them: a relocation table whose size
tag is missing or not a whole number of entries, a packed one too short
for its header or its numbers, and a dynamic table without DT_SYMTAB. The
expected values are our reading of what Android's linker (bionic's
linker.cpp) does, never run: it keeps a table's start and its size apart
and reads no entry of a table of no size, reads size / entry-size whole
entries, refuses a packed table of fewer than 4 bytes (no room for its
"APS2") and one whose numbers run past its end, and looks up no symbol
without a symbol table. Whether the linker accepts a table's format for
the ABI at all is a rule of the check (linker_releases.py), not the
reader's concern: the reader reads every table declared.

  elf_reader_edges_test.py SOURCE_DIR
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path[:0] = [HERE] + [os.path.join(sys.argv[1] if len(sys.argv) > 1 else ".", d) for d in ("test", "tools")]
from elf_image import image, sleb128  # noqa: E402
from elfcheck.reader import Elf  # noqa: E402
from elfcheck.structures import Malformed  # noqa: E402
from results import Results  # noqa: E402

# Dynamic tags as the ELF standard and Android number them.
NULL, NEEDED, PLTRELSZ, HASH, STRTAB, RELA, RELASZ, STRSZ, SONAME = 0, 1, 2, 4, 5, 7, 8, 10, 14
REL, RELSZ, JMPREL, RELR, ANDROID_RELR = 17, 18, 23, 36, 0x6FFFE000
ANDROID_REL, ANDROID_RELSZ, ANDROID_RELA, ANDROID_RELASZ = 0x6000000F, 0x60000010, 0x60000011, 0x60000012
# The files' one PT_LOAD maps file offset and address alike, 0 to 0x1000;
# the dynamic table lies at 0x200 and what it points at from 0x400.
DYNAMIC_AT, TABLE_AT, SIZE = 0x200, 0x400, 0x1000
OUTSIDE = 0x10000  # an address no PT_LOAD holds


def library(wide, entries, blob=b""):
    """A file of one PT_LOAD and a PT_DYNAMIC of these (tag, value)
    entries and DT_NULL, blob at TABLE_AT."""
    dyn = b"".join(struct.pack("<qQ" if wide else "<iI", t, v) for t, v in list(entries) + [(NULL, 0)])
    return Elf(image(wide, [dict(type=1, offset=0, vaddr=0, filesz=SIZE, memsz=SIZE, flags=6, align=0x1000),
                            dict(type=2, offset=DYNAMIC_AT, vaddr=DYNAMIC_AT, filesz=len(dyn), memsz=len(dyn))],
                     size=SIZE, blob={DYNAMIC_AT: dyn, TABLE_AT: blob}))


def relocations(wide, rela, count):
    """count REL or RELA entries of offsets 0x1000, 0x1008, ... and types
    1, 2, ..., in the class's layout (Elf32_Rel: offset, info; Elf64_Rela:
    offset, info, addend), the type in info's low byte or low half."""
    shift = 32 if wide else 8
    fmt = ("<QQq" if rela else "<QQ") if wide else ("<IIi" if rela else "<II")
    return b"".join(struct.pack(fmt, 0x1000 + 8 * i, (7 << shift) | (i + 1), *((0,) if rela else ()))
                    for i in range(count))


def tables(elf):
    """The reader's relocation tables, or what it refuses them with."""
    try:
        return elf.relocation_tables()
    except Malformed as e:
        return f"malformed: {e}"


def no_size_cases():
    """(case, tables found, expected): a table's start tag with no size tag
    is a table of no entries, wherever it points, in the place of each
    table the linker reads by its start and size."""
    out = []
    for wide in (False, True):
        for start, name in ((REL, "REL"), (RELA, "RELA"), (JMPREL, "JMPREL"), (RELR, "RELR"),
                            (ANDROID_RELR, "ANDROID_RELR")):
            for at in (TABLE_AT, OUTSIDE):
                elf = library(wide, [(start, at)], relocations(wide, start == RELA, 4))
                out.append((f"{64 if wide else 32}-bit DT_{name} at {at:#x} and no size tag", tables(elf), {name: []}))
    return out


def partial_entry_cases():
    """(case, tables found, expected): a size tag that is not a whole number
    of entries reads the whole entries inside it, as the linker's division
    of the size by the entry's does; one of exactly n entries reads n."""
    out = []
    for wide in (False, True):
        for start, size_tag, name, rela in ((REL, RELSZ, "REL", False), (RELA, RELASZ, "RELA", True),
                                            (JMPREL, PLTRELSZ, "JMPREL", wide)):
            step = (24 if rela else 16) if wide else (12 if rela else 8)
            whole = [(0x1000 + 8 * i, i + 1) for i in range(3)]
            for size, count in ((3 * step, 3), (3 * step - 1, 2), (3 * step + 1, 3), (step - 1, 0)):
                elf = library(wide, [(start, TABLE_AT), (size_tag, size)], relocations(wide, rela, 4))
                out.append((f"{64 if wide else 32}-bit DT_{name} of {size} bytes, entries of {step}", tables(elf),
                            {name: whole[:count]}))
    return out


def aps2(rela):
    """An APS2 table of two relocations at 0x1000 and 0x1008, of type 3, in
    one group by offset step and info (flags 3), with addends where rela."""
    return b"APS2" + b"".join(sleb128(n) for n in (2, 0x1000 - 8, 2, 3, 8, 3) + ((0, 0) if rela else ()))


def packed_cases():
    """(case, what was found, expected): DT_ANDROID_REL and DT_ANDROID_RELA,
    an APS2 table at their address, of no size tag, of a size too small for
    the "APS2" or for its numbers, and whole; and the flags of
    DT_ANDROID_REL's groups, none where either of its tags is missing."""
    out = []
    for wide in (False, True):
        bits = 64 if wide else 32
        for start, size_tag, name, rela in ((ANDROID_REL, ANDROID_RELSZ, "ANDROID_REL", False),
                                            (ANDROID_RELA, ANDROID_RELASZ, "ANDROID_RELA", True)):
            table = aps2(rela)
            for size, expected in ((None, f"malformed: DT_{name} of 0 bytes, too few for the APS2 header"),
                                   (3, f"malformed: DT_{name} of 3 bytes, too few for the APS2 header"),
                                   (4, "malformed: packed relocations end inside a number"),
                                   (len(table), {name: [(0x1000, 3), (0x1008, 3)]})):
                sized = [] if size is None else [(size_tag, size)]
                out.append((f"{bits}-bit DT_{name}, {'no size tag' if size is None else f'{size} bytes'}",
                            tables(library(wide, [(start, TABLE_AT)] + sized, table)), expected))
        table = aps2(False)
        for case, entries, expected in (("both tags", [(ANDROID_REL, TABLE_AT), (ANDROID_RELSZ, len(table))], [3]),
                                        ("no size tag", [(ANDROID_REL, TABLE_AT)], []),
                                        ("no DT_ANDROID_REL", [(ANDROID_RELSZ, len(table))], [])):
            out.append((f"{bits}-bit DT_ANDROID_REL's group flags, {case}",
                        library(wide, entries, table).android_rel_flags(), expected))
    return out


def no_symbol_table_cases():
    """(case, what was found, expected): with a hash table and strings but no
    DT_SYMTAB there is no dynamic symbol to read, and the only string
    indices are the dynamic table's own."""
    out = []
    for wide in (False, True):
        hash_table = struct.pack("<IIIII", 1, 3, 0, 0, 0)  # DT_HASH: nbucket 1, nchain 3
        elf = library(wide, [(HASH, TABLE_AT), (STRTAB, TABLE_AT + 0x100), (STRSZ, 0x20), (NEEDED, 1), (SONAME, 3)],
                      hash_table)
        bits = 64 if wide else 32
        out.append((f"{bits}-bit, no DT_SYMTAB: symbols", elf.symbols(), []))
        out.append((f"{bits}-bit, no DT_SYMTAB: string indices", elf.string_indices(), [1, 3]))
    return out


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    results = Results()
    for name, found, expected in no_size_cases() + partial_entry_cases() + packed_cases() + no_symbol_table_cases():
        results.check(name, [] if found == expected else [f"found {found}, expected {expected}"])
    return results.status()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
