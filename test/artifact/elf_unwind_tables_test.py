#!/usr/bin/env python3
"""The check's reading of the unwind tables: the ARM EXIDX entries of a file
lld-14 links from clang-14's code, against llvm-readelf-14 --unwind; and the
FDEs that the .eh_frame_hdr search table finds, in files linked from
.eh_frame records written here in assembly (CIE versions 1 and 3, every
pointer size and sign, pc-relative and absolute, augmentations with a
personality and an LSDA, factors over several bytes), against
llvm-dwarfdump-14 --eh-frame. Copies edited at one field must read as the
formats say: only the first PT_ARM_EXIDX and PT_GNU_EH_FRAME (the one
bionic's and LLVM libunwind's lookups take) is read; a table entry that
points at a CIE or a 64-bit FDE, or whose start is not its FDE's, an FDE
whose CIE pointer finds no CIE, and a CIE of a version other than 1 and 3,
are malformed.

  elf_unwind_tables_test.py SOURCE_DIR WORK_DIR CLANG LLD READELF DWARFDUMP
"""
import os
import re
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE] + [os.path.join(sys.argv[1] if len(sys.argv) > 1 else ".", d) for d in ("test", "tools")]
from lld_links import Tools, run  # noqa: E402
from results import Results  # noqa: E402
from elfcheck.reader import Elf  # noqa: E402
from elfcheck.structures import PHDR, PT_ARM_EXIDX, PT_GNU_EH_FRAME, PT_GNU_STACK, PT_LOAD, Malformed  # noqa: E402

# Functions with unwind entries of each kind: compact ones, one that needs
# a table in .ARM.extab, and one marked EXIDX_CANTUNWIND.
EXIDX_SOURCE = r"""
extern void g(int);
void f1(int x) { g(x); g(x + 1); }
void f2(int x) { volatile int a[40]; a[x] = x; g(a[3]); }
static void f3(int x) { g(x); }
void f4(int x) { f3(x); g(2); }
__asm__(".globl f5\n.type f5, %function\nf5:\n.fnstart\n.cantunwind\nbx lr\n.fnend\n");
"""


def edited(data, wide, changes):
    """A copy with each (file offset, struct format, value) written."""
    out = bytearray(data)
    for at, fmt, value in changes:
        struct.pack_into("<" + fmt, out, at, value)
    return bytes(out)


def phdr_field(elf, index, field):
    """(file offset, format) of a field of program header index."""
    at, fmt = PHDR.field(field, elf.wide)
    return elf.e_phoff + index * elf.phdr_size + at, fmt


def readelf_exidx(tools, name, data):
    """[(function address, whether EXIDX_CANTUNWIND)] as llvm-readelf reads the file's bytes."""
    with open(tools.path(name), "wb") as f:
        f.write(data)
    text = tools.read(name, "--unwind")
    return [(int(a, 16), model == "CantUnwind")
            for a, model in re.findall(r"FunctionAddress: 0x([0-9A-F]+)\n(?:.*\n)*?\s*Model: (\w+)", text)]


def exidx(tools, results):
    data = tools.link("exidx", "armeabi-v7a", EXIDX_SOURCE, flags=("-funwind-tables",))
    elf = Elf(data)
    index = [i for i, p in enumerate(elf.phdrs) if p["type"] == PT_ARM_EXIDX][0]
    seg = elf.phdrs[index]
    stack = [i for i, p in enumerate(elf.phdrs) if p["type"] == PT_GNU_STACK][0]
    assert stack < index
    first = seg["offset"]
    expected = readelf_exidx(tools, "exidx-copy", data)
    cases = [
        ("as linked", data),
        # An entry's offset past 2**30 and one that is odd: the 31-bit field is signed.
        ("entries edited: one 2 GB back, one odd", edited(data, False, [
            (first, "I", 0x7FFFFFF0), (first + 8, "I", (struct.unpack_from("<I", data, first + 8)[0] + 1)
                                       & 0x7FFFFFFF)])),
        # The entries that fit (bionic counts p_memsz / 8; llvm-readelf
        # reads the section): the last, cut to 7 bytes, is not read.
        ("the segment 1 byte short", edited(data, False, [(*phdr_field(elf, index, f), seg[f] - 1)
                                                           for f in ("filesz", "memsz")]), expected[:-1]),
        # The table in the first PT_ARM_EXIDX (PT_GNU_STACK's header), a
        # second over the ELF header: not read.
        ("a second PT_ARM_EXIDX", edited(data, False, [
            *((*phdr_field(elf, stack, f), seg[f]) for f in ("type", "offset", "vaddr", "filesz", "memsz")),
            *((*phdr_field(elf, index, f), v) for f, v in (("offset", 0), ("vaddr", 0), ("filesz", 64)))]),
         expected),
    ]
    for name, copy, *wanted in cases:
        try:
            found = [(a, word == 1) for a, word in Elf(copy).exidx_entries()]
        except Malformed as e:
            found = f"malformed: {e}"
        expected = wanted[0] if wanted else readelf_exidx(tools, "exidx-copy", copy)
        results.check(f"EXIDX, {name}: {len(expected)} entries as llvm-readelf reads them",
                      [] if found == expected and expected else [f"{found}", f"llvm-readelf: {expected}"])


# The .eh_frame records: (CIE version, augmentation, its data, the FDE's
# pointer directive): the pointer encoding is the augmentation data's last
# byte where the augmentation has an R, else absolute and word-sized. The
# 64-bit file has all of them, the 32-bit one those without 16-bit fields.
FDES = [
    (1, "zR", [".byte 0x1b"], ".4byte {f} - ."),  # pc-relative sdata4, as compilers write
    (3, "zR", [".byte 0x02"], ".2byte {f}"),  # udata2
    (1, "zR", [".byte 0x0a"], ".2byte {f} + 1"),  # sdata2, an odd start
    (1, "zR", [".byte 0x03"], ".4byte {f}"),  # udata4
    (1, "zR", [".byte 0x0b"], ".4byte {f}"),  # sdata4
    (1, "zR", [".byte 0x00"], "{word} {f}"),  # absptr: the file's word
    (1, "", [], "{word} {f}"),  # no augmentation: absptr
    (1, "zPLR", [".byte 0x00", "{word} pers", ".byte 0x1b", ".byte 0x1b"], ".4byte {f} - ."),
    (3, "zPR", [".byte 0x02", ".2byte pers", ".byte 0x03"], ".4byte {f}"),
    (1, "zPR", [".byte 0x9b", ".4byte pers - .", ".byte 0x1b"], ".4byte {f} - ."),
    (3, "zLR", [".byte 0x1b", ".byte 0x0b"], ".4byte {f}"),
    (1, "zRSSSSSSSSSSSSSSSS", [".byte 0x03"], ".4byte {f}"),  # an augmentation past 16 letters
    (1, "zRP", [".byte 0x1b", ".byte 0x00", "{word} pers"], ".4byte {f} - ."),  # R before P
]
WIDE_FDES = [
    (1, "zR", [".byte 0x12"], ".2byte {f} - ."),  # pc-relative udata2
    (1, "zR", [".byte 0x04"], ".8byte {f}"),  # udata8
    (1, "zR", [".byte 0x0c"], ".8byte {f}"),  # sdata8
    (3, "zPR", [".byte 0x0c", ".8byte pers", ".byte 0x04"], ".8byte {f}"),
]
SIZES = {".byte": 1, ".2byte": 2, ".4byte": 4, ".8byte": 8}


def eh_frame_source(abi):
    """Assembly of a function per record and the .eh_frame records."""
    wide = abi == "arm64-v8a"
    word, ret = (".8byte", "ret") if wide else (".4byte", "bx lr")
    out = [".text", ".globl pers", "pers:", ret]
    # lld has no 16-bit relocations for ARM.
    records = FDES + WIDE_FDES if wide else [r for r in FDES if ".2byte" not in " ".join(r[2] + [r[3]])]
    for i in range(len(records)):
        out += [f".globl f{i}", f"f{i}:"] + ["nop"] * (i + 1) + [ret]
    out.append(".section .eh_frame,\"a\",%progbits")
    for i, (version, augmentation, data, pointer) in enumerate(records):
        data = [d.format(word=word) for d in data]
        pointer = pointer.format(f=f"f{i}", word=word)
        size = pointer.split()[0]  # that of the range too, past 64 KB where it is wider than 2 bytes
        # Version 3 writes the return register as ULEB128 (here of one byte
        # or two); the factors here take two bytes.
        factors = [".uleb128 128", ".sleb128 -129", f".uleb128 {30 if 'L' in augmentation else 158}"] if (
            version == 3) else [".byte 4", ".byte 0x7c", ".byte 158"]
        cie_data = [f".uleb128 {sum(SIZES[d.split()[0]] for d in data)}"] + data if augmentation else []
        fde_data = [f".uleb128 {4 if 'L' in augmentation else 0}"] + [".4byte 0"] * ("L" in augmentation)  # LSDA
        out += [f"cie{i}:", f".4byte cie{i}_end - cie{i} - 4", ".4byte 0", f".byte {version}",
                f".asciz \"{augmentation}\"", *factors, *cie_data, ".balign 4, 0", f"cie{i}_end:",
                f"fde{i}:", f".4byte fde{i}_end - fde{i} - 4", f".4byte fde{i} + 4 - cie{i}", pointer,
                f"{size} {4 * (i + 2) + (size != '.2byte') * 0x10000}", *(fde_data if augmentation.startswith("z") else []), ".balign 4, 0",
                f"fde{i}_end:"]
    return "\n".join(out + [".4byte 0", ""])


def dwarfdump_ranges(tools, name, data):
    """The FDEs' (start, end) as llvm-dwarfdump reads the file's .eh_frame."""
    path = tools.path(name)
    with open(path, "wb") as f:
        f.write(data)
    text = run([tools.dwarfdump, "--eh-frame", path])
    return sorted((int(a, 16), int(b, 16)) for a, b in re.findall(r"FDE cie=\w+ pc=([0-9a-f]+)\.\.\.([0-9a-f]+)",
                                                                   text))


def eh_frames(tools, results):
    for abi in ("armeabi-v7a", "arm64-v8a"):
        name = f"eh_frame-{abi}"
        data = tools.link(name, abi, eh_frame_source(abi), language="asm", link_flags=(
            "-static", "--eh-frame-hdr", "--image-base=0", "-z", "max-page-size=4096", "-e", "f0"))
        elf = Elf(data)
        seg = elf.segments(PT_GNU_EH_FRAME)[0]
        hdr = seg["offset"]  # at its address too: the first PT_LOAD starts at 0
        loads = [i for i, p in enumerate(elf.phdrs) if p["type"] == PT_LOAD]
        stack = [i for i, p in enumerate(elf.phdrs) if p["type"] == PT_GNU_STACK][0]
        eh_frame = hdr + 4 + struct.unpack_from("<i", data, hdr + 4)[0]
        table = hdr + 12
        first_fde = hdr + struct.unpack_from("<i", data, table + 4)[0]
        cie = first_fde + 4 - struct.unpack_from("<i", data, first_fde + 4)[0]
        expected = dwarfdump_ranges(tools, name + "-copy", data)
        cases = [
            ("as linked", data, expected),
            # The first PT_LOAD from the header on: nothing before it is read.
            ("its PT_LOAD starting at .eh_frame_hdr", edited(data, elf.wide, [
                (*phdr_field(elf, loads[0], f), v) for f, v in (("offset", hdr), ("vaddr", hdr), ("paddr", hdr),
                                                                 ("filesz", elf.phdrs[loads[0]]["filesz"] - hdr))
                if f != "paddr"]), expected),
            ("eh_frame_ptr datarel sdata4", edited(data, elf.wide, [(hdr + 1, "B", 0x3B),
                                                                     (hdr + 4, "i", eh_frame - hdr)]), expected),
            ("a second PT_GNU_EH_FRAME, over the ELF header", edited(data, elf.wide, [
                (*phdr_field(elf, stack, "type"), PT_GNU_EH_FRAME)]), expected),
            ("a table entry at a CIE", edited(data, elf.wide, [(table + 4, "i", eh_frame - hdr)]),
             "no FDE at"),
            ("a 64-bit FDE", edited(data, elf.wide, [(first_fde, "I", 0xFFFFFFFF)]), "no FDE at"),
            ("an FDE of length 0", edited(data, elf.wide, [(first_fde, "I", 0)]), "no FDE at"),
            ("a table entry's start not its FDE's", edited(data, elf.wide, [
                (table, "i", struct.unpack_from("<i", data, table)[0] + 2)]), "the table's entry 0 says"),
            # What follows the table is no entry of it: the first past it is
            # malformed, however large the count (the check sets no bound).
            ("a count one past the table's entries", edited(data, elf.wide, [
                (hdr + 8, "I", struct.unpack_from("<I", data, hdr + 8)[0] + 1)]), "malformed: "),
            # A CIE pointer of 1 points into the FDE's own length and CIE pointer.
            ("an FDE's CIE pointer 1", edited(data, elf.wide, [(first_fde + 4, "i", 1)]), "no CIE at"),
            ("a CIE of version 2", edited(data, elf.wide, [(cie + 8, "B", 2)]), "CIE version 2"),
            # datarel has no base in .eh_frame: LLVM libunwind aborts, lld refuses it.
            ("an FDE pointer datarel", edited(data, elf.wide, [(data.index(b"zR\0", cie) + 3 + 3 + 1, "B", 0x3B)]),
             "pointer encoding 0x3b"),
            # The "zRP" CIE's personality encoding, after its factors, data
            # length and R encoding: one the unwinders do not know.
            ("a personality of no known encoding after R", edited(data, elf.wide, [
                (data.index(b"zRP\0") + 4 + 3 + 1 + 1, "B", 0x05)]), "pointer encoding 0x5"),
            ("version 2", edited(data, elf.wide, [(hdr, "B", 2)]), ".eh_frame_hdr version 2"),
            ("a table of udata4", edited(data, elf.wide, [(hdr + 3, "B", 0x03)]), "table encoding 0x3"),
            ("an eh_frame_ptr of no known encoding", edited(data, elf.wide, [(hdr + 1, "B", 0x05)]),
             "pointer encoding 0x5"),
            ("an eh_frame_ptr aligned", edited(data, elf.wide, [(hdr + 1, "B", 0x50)]), "pointer encoding 0x50"),
        ]
        for case, copy, wanted in cases:
            try:
                found = sorted(Elf(copy).fde_ranges())
            except Malformed as e:
                found = f"malformed: {e}"
            ok = found == wanted and len(wanted) > 5 if isinstance(wanted, list) else wanted in str(found)
            results.check(f"{abi} .eh_frame_hdr, {case}: " + (
                f"{len(wanted)} FDEs as llvm-dwarfdump reads them" if isinstance(wanted, list) else "malformed"),
                [] if ok else [f"{found}", f"expected {wanted}"])


def main(argv):
    if len(argv) != 7:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    tools = Tools(*argv[3:7], argv[2])
    results = Results()
    exidx(tools, results)
    eh_frames(tools, results)
    return results.status(argv[2])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
