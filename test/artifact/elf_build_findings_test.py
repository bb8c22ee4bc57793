#!/usr/bin/env python3
"""Checks what the build rules of tools/elf_rules.py say of a device file:
copies of the built library, each edited at a field or two, and the list of
(rule, what was found) that the check gives for each, its build rules'.
elf_broken_copies.py checks which rules each broken copy breaks; this file
checks the build rules' findings word for word, and the finer readings
behind them: the AArch64 feature bits of PT_GNU_PROPERTY notes laid out in
unusual ways, the BIND_NOW tags and their defaults, the unwind tables'
coverage of the functions, with and without .text. The notes' numbers are
those of glibc's elf.h, read at run time; the notes that llvm-readelf can
read are read by it too, and it must see the same feature bits.

  elf_build_findings_test.py FILE ABI LLVM_READELF
"""
import os
import re
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, ".."), os.path.join(HERE, "..", "..", "tools")]
from elf_broken_copies import Copy, rename_section, writable_load  # noqa: E402
from results import Results  # noqa: E402
from elfcheck.build import BUILD  # noqa: E402
from elfcheck.check import check  # noqa: E402
from elfcheck.structures import (DT, PT_ARM_EXIDX, PT_GNU_EH_FRAME, PT_GNU_PROPERTY, PT_GNU_STACK,  # noqa: E402
                                 PT_NOTE, SHDR)

V7, V8 = ("armeabi-v7a",), ("arm64-v8a",)
ELF_H = "/usr/include/elf.h"


def elf_h(*names):
    """The values glibc's elf.h defines for these names (numbers, or shifts of 1U)."""
    with open(ELF_H) as f:
        defines = dict(re.findall(r"^#define\s+(\w+)\s+(.+?)\s*(?:/\*.*)?$", f.read(), re.M))
    return [eval(re.sub(r"(\d)U\b", r"\1", defines[n]), {}) for n in names]  # "(1U << 0)", "0xc0000000"


# The property note's type and the AArch64 feature property, its bits.
NT_GNU_PROPERTY_TYPE_0, FEATURE_1_AND, BTI, PAC = elf_h(
    "NT_GNU_PROPERTY_TYPE_0", "GNU_PROPERTY_AARCH64_FEATURE_1_AND", "GNU_PROPERTY_AARCH64_FEATURE_1_BTI",
    "GNU_PROPERTY_AARCH64_FEATURE_1_PAC") if os.path.exists(ELF_H) else (None,) * 4


def prop(pr_type, data, pr_size=None, pad=None):
    """A property: its type, size (that of data by default) and data, padded
    to 8 bytes with zeros or the bytes given."""
    body = struct.pack("<II", pr_type, len(data) if pr_size is None else pr_size) + data
    return body + (bytes(-len(body) % 8) if pad is None else pad)


def note(name, note_type, desc, descsz=None):
    """A note: name and descriptor each padded to 4 bytes, as the ELF note format lays them out."""
    def padded(b):
        return b + bytes(-len(b) % 4)
    return (struct.pack("<III", len(name), len(desc) if descsz is None else descsz, note_type)
            + padded(name) + padded(desc))


def gnu(*props):
    return note(b"GNU\0", NT_GNU_PROPERTY_TYPE_0, b"".join(props))


def features(bits):
    return prop(FEATURE_1_AND, struct.pack("<I", bits))


def property_segment(c, blob):
    """The PT_NOTE becomes a PT_GNU_PROPERTY of blob, placed at the end of the
    file, so that a read past the segment is a read past the file; the note
    section is pointed at it too, for llvm-readelf."""
    c.data += bytes(-len(c.data) % 8)
    at = len(c.data)
    c.data += blob
    for field, value in (("offset", at), ("filesz", len(blob)), ("memsz", len(blob)), ("type", PT_GNU_PROPERTY)):
        c.segment(PT_NOTE, field, value)
    i = [k for k, s in enumerate(c.elf.shdrs) if s["type"] == 7][0]  # SHT_NOTE
    for field, value in (("offset", at), ("size", len(blob))):
        c.set(SHDR, c.elf.e_shoff + SHDR.size(c.wide) * i, field, value)


def no_tags(c, *tags):
    """Each dynamic tag named becomes a DT_DEBUG, which no rule reads."""
    for tag in tags:
        c.retag(tag, DT["DEBUG"], 0)


def exidx_later(c, step, cant_unwind=False):
    """The first EXIDX entry starts step bytes later; where cant_unwind, it is EXIDX_CANTUNWIND."""
    at = c.elf.segments(PT_ARM_EXIDX)[0]["offset"]
    c.put(at, "I", struct.unpack_from("<I", c.data, at)[0] + step)
    if cant_unwind:
        c.put(at + 4, "I", 1)


def last_fde_short(c):
    """The code of the last FDE one instruction shorter."""
    at = c.elf.offset_of(c.last_fde() + 12)
    c.put(at, "I", struct.unpack_from("<I", c.data, at)[0] - 4)


def start(elf):
    """Where .text starts: the first function of the library."""
    return elf.section(".text")["addr"]


def end(elf):
    return start(elf) + elf.section(".text")["size"]


UNCOVERED, CANT = "no entry for the functions at", "EXIDX_CANTUNWIND for code at"


def at_start(finding):
    """The unwind rule's finding of the function at .text's start, for a file."""
    return lambda elf: [("unwind", f"{finding} ['{start(elf):#x}']")]


def exidx_at(c, i, address):
    """EXIDX entry i covers the code from address on, and is EXIDX_CANTUNWIND."""
    seg = c.elf.segments(PT_ARM_EXIDX)[0]
    c.put(seg["offset"] + 8 * i, "II", (address - seg["vaddr"] - 8 * i) & 0x7FFFFFFF, 1)


def no_text(c):
    """.text renamed: the code's end is then that of the last function."""
    rename_section(c, b".text", b".txet")


BUILD_RULES = {rule_id for rule_id, _ in BUILD}
BITS = "no-branch-protection", "PT_GNU_PROPERTY feature bits {:#x}"
# (case, change, the build rules' findings, or a function of the file that
# gives them, ABIs; both where none are named, and
# True where llvm-readelf must read the same feature bits)
CASES = [
    # Properties of sizes 1 (its padding not zero: a step 8 bytes short
    # reads it as a property of 8 bytes) and 8, each before the feature bits,
    # and notes of other owners between.
    ("three notes, the second of another owner, sizes that need padding",
     lambda c: property_segment(c, gnu(prop(0xC0000002, b"\x07", pad=b"\0\0\0\x08\0\0\0"), features(PAC))
                                + note(b"CORE", 1, b"\1\2\3\4\5") + gnu(prop(1, bytes(8)), features(BTI))),
     [(BITS[0], BITS[1].format(BTI | PAC))], V8, True),
    ("a note whose name and descriptor sizes are not multiples of 4",
     lambda c: property_segment(c, gnu(features(0)) + note(b"LINUX", 1, bytes(4)) + note(b"COR", 1, bytes(5))
                                + gnu(features(BTI))),
     [(BITS[0], BITS[1].format(BTI))], V8, True),
    ("11 spare bytes after the last note", lambda c: property_segment(c, gnu(features(PAC)) + bytes(11)),
     [(BITS[0], BITS[1].format(PAC))], V8, True),
    # llvm-readelf refuses this note whole, its padding to 4 bytes missing;
    # the check reads the descriptor, which lies whole in the segment.
    ("7 spare bytes at the end of the descriptor, and of the file",
     lambda c: property_segment(c, note(b"GNU\0", 5, features(BTI) + bytes(7))[:-1]),
     [(BITS[0], BITS[1].format(BTI))], V8),
    ("a feature property whose bits lie past the descriptor's end",
     lambda c: property_segment(c, note(b"GNU\0", 5, struct.pack("<II", FEATURE_1_AND, 4)) + struct.pack("<I", BTI)),
     [], V8, True),
    ("a descriptor of 12 bytes: a feature property without its padding",
     lambda c: property_segment(c, note(b"GNU\0", 5, struct.pack("<III", FEATURE_1_AND, 4, BTI))), [], V8, True),
    ("a feature property of 3 bytes, its padding set",
     lambda c: property_segment(c, gnu(prop(FEATURE_1_AND, struct.pack("<I", BTI), pr_size=3))), [], V8, True),
    ("DT_BIND_NOW alone", lambda c: (c.retag("FLAGS", DT["BIND_NOW"], 0), c.dyn("FLAGS_1", 0)), []),
    ("no DT_FLAGS and no DT_FLAGS_1", lambda c: no_tags(c, "FLAGS", "FLAGS_1"),
     [("bind-now", "neither DT_BIND_NOW, DF_BIND_NOW nor DF_1_NOW")]),
    ("no DT_FLAGS, DF_1_NOW", lambda c: no_tags(c, "FLAGS"), []),
    ("PT_TLS", lambda c: c.segment(PT_NOTE, "type", 7), [("no-tls", "PT_TLS")]),
    ("no PT_GNU_STACK", lambda c: c.segment(PT_GNU_STACK, "type", 0), [("gnu-stack", "missing")]),
    ("executable PT_GNU_STACK", lambda c: c.segment(PT_GNU_STACK, "flags", 7), [("gnu-stack", "executable")]),
    ("a second PT_GNU_STACK, executable",
     lambda c: (c.segment(PT_NOTE, "flags", 7), c.segment(PT_NOTE, "type", PT_GNU_STACK)),
     [("gnu-stack", "executable")]),
    ("the first EXIDX entry two bytes into the first function", lambda c: exidx_later(c, 2), at_start(UNCOVERED), V7),
    ("the first function's EXIDX entry EXIDX_CANTUNWIND", lambda c: exidx_later(c, 0, True), at_start(CANT), V7),
    ("no PT_ARM_EXIDX", lambda c: c.segment(PT_ARM_EXIDX, "type", 0), [("unwind", "no PT_ARM_EXIDX")], V7),
    ("no .text, the first function's EXIDX entry EXIDX_CANTUNWIND",
     lambda c: (no_text(c), exidx_later(c, 0, True)), at_start(CANT), V7),
    ("no .text, the first EXIDX entry one byte into the first function and EXIDX_CANTUNWIND",
     lambda c: (no_text(c), exidx_later(c, 1, True)), at_start(UNCOVERED), V7),
    # With neither .text nor a function, the code is taken to end at address 1.
    ("no .text, no function, EXIDX_CANTUNWIND entries at 0 and 1",
     lambda c: (no_text(c), c.symbol("module_sensor_setLoglevel", "info", 0x11), exidx_at(c, 0, 0), exidx_at(c, 1, 1)),
     [("unwind", "EXIDX_CANTUNWIND for code at ['0x0']")], V7),
    ("no PT_GNU_EH_FRAME", lambda c: c.segment(PT_GNU_EH_FRAME, "type", 0), [("unwind", "no PT_GNU_EH_FRAME table")],
     V8),
    ("the last FDE one instruction short", last_fde_short,
     lambda e: [("unwind", f"2 FDEs cover .text up to {end(e) - 4:#x} of {end(e):#x}")], V8),
    ("the exported function at the end of the last FDE's code",
     lambda c: c.symbol("module_sensor_setLoglevel", "value", end(c.elf)),
     lambda e: [("unwind", f"2 FDEs cover .text up to {end(e):#x} of {end(e):#x}, not the functions at "
                           f"['{end(e):#x}']")], V8),
    ("DT_AARCH64_BTI_PLT", lambda c: c.retag("FLAGS", DT["AARCH64_BTI_PLT"]),
     [("no-branch-protection", "DT_AARCH64_BTI_PLT")], V8),
    ("a PT_LOAD's p_align 16383", lambda c: c.load("align", 16383, writable_load),
     lambda e: [("prebuilt-align-16k", f"PT_LOAD at {writable_load(e.segments(1))['vaddr']:#x} has p_align 0x3fff")]),
]


def readelf_bits(readelf, data):
    """The AArch64 feature bits llvm-readelf reads in the file's notes."""
    with tempfile.NamedTemporaryFile(suffix=".so") as f:
        f.write(data)
        f.flush()
        out = subprocess.run([readelf, "--notes", f.name], capture_output=True, text=True).stdout
    bits = 0
    for names in re.findall(r"aarch64 feature: ([A-Z, ]+)$", out, re.M):  # not <None>, nor <corrupt ...>
        bits |= sum({"BTI": BTI, "PAC": PAC}[n.strip()] for n in names.split(","))
    return bits


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    path, abi, readelf = argv[1:]
    with open(path, "rb") as f:
        original = f.read()
    results = Results()
    if BTI is None:
        results.check("glibc's elf.h is there", [f"{ELF_H}: not found (Debian package libc6-dev)"])
        return results.status()
    for name, change, want, *more in CASES:
        abis, by_readelf = (more + [None, False])[:2] if more else (None, False)
        if abis and abi not in abis:
            continue
        copy = Copy(original, abi)
        change(copy)
        want = want(copy.elf) if callable(want) else want
        got = [(r, found) for r, found in check(bytes(copy.data), abi=abi) if r in BUILD_RULES]
        problems = [] if got == want else [f"expected {want}"]
        if by_readelf:
            bits = readelf_bits(readelf, bytes(copy.data))
            said = [BITS[1].format(bits)] if bits else []
            problems += [] if said == [t for r, t in want if r == BITS[0]] else [f"llvm-readelf reads bits {bits:#x}"]
        results.check(f"{name}: {got or 'nothing found'}", problems)
    return results.status()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
