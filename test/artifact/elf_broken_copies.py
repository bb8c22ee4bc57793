#!/usr/bin/env python3
"""Proves that tools/elf_rules.py catches what the Android linker would: takes
the built device library, writes broken copies of it, and checks that the rule
check names exactly the rules each copy breaks. Each rule has a copy just past
its edge and, where the edge is legal, one exactly on it, which must pass.
What the named loader rules claim each release does with a copy must be what
that release did with it, as linker_releases.py records from the linker runs
of issues 25, 30 and 32 and from readings of the linker's source.

  elf_broken_copies.py FILE ABI RELINKED
      ABI: armeabi-v7a or arm64-v8a; RELINKED: the same library linked
      with 4 KB pages (relink_4k.cmake), one of the arm64 copies, or "none"
      where the build cannot relink it (that copy then fails as not written)
"""
import os
import platform
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, ".."), os.path.join(HERE, "..", "..", "tools")]
import linker_releases  # noqa: E402
from elf_image import sleb128  # noqa: E402
from results import Results  # noqa: E402
from elfcheck.check import check  # noqa: E402
from elfcheck.dynamic import exportable  # noqa: E402
from elfcheck.interface import HOST_MACHINES  # noqa: E402
from elfcheck.reader import Elf  # noqa: E402
from elfcheck.rules import ABIS, DOES, RULES, STACK_PROTECTOR, rule  # noqa: E402
from elfcheck.structures import (DT, DYN, EHDR, EM, PHDR, REL, RELA, RELATIVE, SHDR, SYM, PT_DYNAMIC,  # noqa: E402
                                 PT_GNU_EH_FRAME, PT_GNU_PROPERTY, PT_GNU_RELRO, PT_GNU_STACK, PT_LOAD, PT_NOTE,
                                 PT_PHDR, PT_ARM_EXIDX, PT_TLS, SHT_DYNAMIC, SHT_DYNSYM, SHT_NOBITS, Malformed)

COMMAND = os.path.join(HERE, "..", "..", "tools", "elf_rules.py")


# The largest page each ABI's file is loaded with (arm64: 16 KB devices),
# stated here rather than taken from the check under test.
PAGE = {"armeabi-v7a": 4096, "arm64-v8a": 16384}


class Copy:
    """A writable copy of the library, with the offsets of what the cases
    change, in the file's own class (32- or 64-bit structures)."""

    def __init__(self, data, abi, relinked=None):
        self.data = bytearray(data)
        self.relinked = relinked
        self.elf = Elf(bytes(data))
        self.wide = self.elf.wide
        self.page = PAGE[abi]

    def put(self, offset, fmt, *values):
        struct.pack_into("<" + fmt, self.data, offset, *values)

    def set(self, layout, base, field, value):
        at, fmt = layout.field(field, self.wide)
        self.put(base + at, fmt, value)

    def header(self, field, value):
        self.set(EHDR, 0, field, value)

    def dyn_at(self, tag):
        """File offset of the first dynamic entry with this tag."""
        base = self.elf.segments(PT_DYNAMIC)[0]["offset"]
        return base + DYN.size(self.wide) * [t for t, _ in self.elf.dynamic].index(DT[tag])

    def dyn(self, tag, value):
        self.set(DYN, self.dyn_at(tag), "val", value)

    def retag(self, tag, new_tag, value=None):
        """The entry of tag becomes one of new_tag (DT_FLAGS is the one to spare)."""
        self.set(DYN, self.dyn_at(tag), "tag", new_tag)
        if value is not None:
            self.dyn(tag, value)

    def phdr_index(self, p_type, nth=0):
        return [k for k, p in enumerate(self.elf.phdrs) if p["type"] == p_type][nth]

    def segment(self, p_type, field, value, nth=0):
        """Sets a field of the nth program header of this type (value may be a
        function of the header's fields)."""
        i = self.phdr_index(p_type, nth)
        value = value(self.elf.phdrs[i]) if callable(value) else value
        self.set(PHDR, self.elf.e_phoff + self.elf.phdr_size * i, field, value)

    def load(self, field, value, which):
        """As segment, for the PT_LOAD that which(loads) picks out."""
        loads = self.elf.segments(PT_LOAD)
        self.segment(PT_LOAD, field, value, loads.index(which(loads)))

    def section(self, sh_type, field, value):
        i = [k for k, s in enumerate(self.elf.shdrs) if s["type"] == sh_type][0]
        value = value(self.elf.shdrs[i]) if callable(value) else value
        self.set(SHDR, self.elf.e_shoff + SHDR.size(self.wide) * i, field, value)

    def symbol(self, name, field, value):
        names = [s.name for s in self.elf.symbols()]
        self.set(SYM, self.elf.symbol_offsets()[names.index(name)], field, value)

    def name_of(self, symbol):
        """The string index of a dynamic symbol's name."""
        names = [s.name for s in self.elf.symbols()]
        return self.elf.record(SYM, self.elf.symbol_offsets()[names.index(symbol)])["name"]

    def first_plt_reloc(self, r_type, table="JMPREL"):
        """The first PLT relocation (or that of another table) becomes one of r_type, its symbol kept."""
        self.reloc(table, 0, r_type)

    def reloc(self, table, nth, r_type):
        """The nth relocation (-1: the last) of the table DT_JMPREL or
        DT_REL(A) names becomes one of r_type, its symbol kept."""
        layout = RELA if self.wide else REL
        size = self.elf.tag("PLTRELSZ" if table == "JMPREL" else table + "SZ")
        at = self.elf.offset_of(self.elf.tag(table)) + nth % (size // layout.size(self.wide)) * layout.size(self.wide)
        info = self.elf.record(layout, at)["info"]
        self.set(layout, at, "info", info >> 32 << 32 | r_type if self.wide else info >> 8 << 8 | r_type)

    def packed_copy_reloc(self):
        """DT_REL (DT_RELA) replaced by a packed DT_ANDROID_REL (_RELA) table,
        written over the PT_NOTE, of two COPY relocations against symbol 1:
        at the first relocation's offset, in a group that shares its offset
        step and info, and a word further, in a group that shares its info
        alone. The RELA groups are as lld writes them: with an addend for
        each entry. Returns the (offset, type) pairs it holds."""
        kind = "RELA" if self.wide else "REL"
        first = self.elf.record(RELA if self.wide else REL, self.elf.offset_of(self.elf.tag(kind)))["offset"]
        word, r_type = (8, 1024) if self.wide else (4, 20)
        info = 1 << 32 | r_type if self.wide else 1 << 8 | r_type
        numbers = (2, 0, 1, 3 | 8, first, info, 0, 1, 1 | 8, info, word, -16) if self.wide else (
            2, 0, 1, 3, first, info, 1, 1, info, word)
        blob = b"APS2" + b"".join(sleb128(n) for n in numbers)
        note = self.elf.segments(PT_NOTE)[0]
        assert len(blob) <= note["filesz"]
        self.data[note["offset"]:note["offset"] + len(blob)] = blob
        self.retag(kind, DT["ANDROID_" + kind], note["vaddr"])
        self.retag(kind + "SZ", DT["ANDROID_" + kind + "SZ"], len(blob))
        return [(first, r_type), (first + word, r_type)]

    def packed_rel(self, flags):
        """DT_REL replaced by a packed DT_ANDROID_REL table over the PT_NOTE
        of the first relocation alone, in a group of these flags besides
        grouped by info and offset step (and its addend where grouped by
        addend)."""
        first = self.elf.record(REL, self.elf.offset_of(self.elf.tag("REL")))
        numbers = (1, 0, 1, 1 | 2 | flags, first["offset"], first["info"]) + ((0,) if flags & 4 else ())
        blob = b"APS2" + b"".join(sleb128(n) for n in numbers)
        note = self.elf.segments(PT_NOTE)[0]
        self.data[note["offset"]:note["offset"] + len(blob)] = blob
        self.retag("REL", DT["ANDROID_REL"], note["vaddr"])
        self.retag("RELSZ", DT["ANDROID_RELSZ"], len(blob))

    def sysv_hash(self):
        """DT_GNU_HASH replaced by a DT_HASH table over the PT_NOTE: one
        bucket, whose chain holds every symbol."""
        count = len(self.elf.symbol_offsets()) + 1
        note = self.elf.segments(PT_NOTE)[0]
        table = [1, count, count - 1] + [max(i - 1, 0) for i in range(count)]
        assert 4 * len(table) <= note["filesz"]
        self.put(note["offset"], f"{len(table)}I", *table)
        self.retag("GNU_HASH", DT["HASH"], note["vaddr"])

    def phdr_as_load(self):
        """PT_PHDR becomes a read-only PT_LOAD of the table, at its own
        offset: the first PT_LOAD, not at offset 0."""
        for field, value in (("align", 16384), ("flags", 4), ("type", PT_LOAD)):
            self.segment(PT_PHDR, field, value)

    def relr_table(self):
        """DT_RELR over the PT_NOTE (for DT_FLAGS), DT_RELRSZ for DT_REL(A)ENT:
        an address, then a bitmap of the first and third words after it.
        Returns the addresses it relocates."""
        word = 8 if self.wide else 4
        note = self.elf.segments(PT_NOTE)[0]
        start = note["vaddr"]
        self.put(note["offset"], "QQ" if self.wide else "II", start, 0b1011)
        self.retag("FLAGS", DT["RELR"], start)
        self.retag("RELAENT" if self.wide else "RELENT", DT["RELRSZ"], 2 * word)
        return [start, start + word, start + 3 * word]

    def pad_load(self, short):
        """The last PT_LOAD (p_filesz 0) a page further, the file padded up to
        its new offset less short bytes."""
        offset = bss_load(self.elf.segments(PT_LOAD))["offset"] + self.page
        self.load("offset", offset, bss_load)
        self.data += bytes(offset - short - len(self.data))

    def move_phdrs(self, count, cut=0):
        """The program header table copied to the file's end, zero-filled up
        to count headers, less cut bytes at the end of the file."""
        self.data += bytes(-len(self.data) % 8)
        start = len(self.data)
        table = self.data[self.elf.e_phoff:self.elf.e_phoff + self.elf.e_phnum * self.elf.phdr_size]
        self.data += table + bytes((count - self.elf.e_phnum) * self.elf.phdr_size)
        del self.data[len(self.data) - cut:]
        self.header("phoff", start)
        self.header("phnum", count)

    def last_fde(self):
        """The address of the last FDE in the PT_GNU_EH_FRAME table (whose
        eh_frame_ptr and fde_count lld writes as 4 bytes each)."""
        hdr = self.elf.segments(PT_GNU_EH_FRAME)[0]["vaddr"]
        count = self.elf.read(hdr + 8, "I")[0]
        return hdr + self.elf.read(hdr + 12 + 8 * (count - 1) + 4, "i")[0]

    def relink(self):
        """The copy becomes the library linked with 4 KB pages."""
        if self.relinked is None:
            raise Unavailable("no library linked with 4 KB pages given (RELINKED none)")
        self.data = bytearray(self.relinked)

    def property_note(self, bits, note_type=5, pr_type=0xC0000000):
        """The PT_NOTE becomes a PT_GNU_PROPERTY note with these AArch64
        feature bits (in a note and a property of these types)."""
        at = self.elf.segments(PT_NOTE)[0]["offset"]
        note = struct.pack("<III4sIIII", 4, 16, note_type, b"GNU", pr_type, 4, bits, 0)
        self.data[at:at + len(note)] = note
        for field in ("filesz", "memsz"):
            self.segment(PT_NOTE, field, len(note))
        self.segment(PT_NOTE, "type", PT_GNU_PROPERTY)


class Unavailable(Exception):
    """A copy that cannot be written from what the script was given."""


def strsz_edge(c, past):
    """DT_STRSZ equal to the largest string index (refused), or one more (the last legal size)."""
    c.dyn("STRSZ", max(c.elf.string_indices()) + (0 if past else 1))


def relro_to(c, past):
    """PT_GNU_RELRO's end moved to the start of the page that holds the
    first writable byte after it (legal), or one byte past that start."""
    relro = c.elf.segments(PT_GNU_RELRO)[0]
    end = relro["vaddr"] + relro["memsz"]
    after = min(p["vaddr"] for p in c.elf.segments(PT_LOAD) if p["flags"] & 2 and p["vaddr"] >= end)
    c.segment(PT_GNU_RELRO, "memsz", after // c.page * c.page + past - relro["vaddr"])


def relro_short(c, longer=0):
    """PT_GNU_RELRO ends 4 bytes before the end of the PT_LOAD it starts at;
    or, where longer, that PT_LOAD's p_memsz grows by longer bytes past
    RELRO's end."""
    relro = c.elf.segments(PT_GNU_RELRO)[0]
    load = [p for p in c.elf.segments(PT_LOAD) if p["vaddr"] == relro["vaddr"]][0]
    if longer:
        c.load("memsz", relro["memsz"] + longer, lambda loads: load)
    else:
        for field in ("filesz", "memsz"):
            c.segment(PT_GNU_RELRO, field, load["memsz"] - 4)


def relro_over_code(c):
    """PT_GNU_RELRO is the executable PT_LOAD, no more."""
    code = [p for p in c.elf.segments(PT_LOAD) if p["flags"] & 1][0]
    for field in ("offset", "vaddr", "filesz", "memsz"):
        c.segment(PT_GNU_RELRO, field, code[field])


def relro_over_bss(c):
    """PT_GNU_RELRO stretched to the end of the last PT_LOAD, the .bss that holds the level."""
    end = max(p["vaddr"] + p["memsz"] for p in c.elf.segments(PT_LOAD))
    c.segment(PT_GNU_RELRO, "memsz", lambda p: end - p["vaddr"])


def third_export(c):
    """The stack protector's last import defined as an object in .bss."""
    name = sorted(STACK_PROTECTOR[c.elf.abi()])[-1]
    bss = [k for k, s in enumerate(c.elf.shdrs) if s["type"] == SHT_NOBITS][0]
    for field, value in (("shndx", bss), ("info", 0x11), ("value", c.elf.shdrs[bss]["addr"])):
        c.symbol(name, field, value)


def text_earlier(c):
    """.text starts one instruction earlier, before the first FDE's code."""
    i = c.elf.shdrs.index(c.elf.section(".text"))
    for field, step in (("addr", -4), ("offset", -4), ("size", 4)):
        c.set(SHDR, c.elf.e_shoff + SHDR.size(c.wide) * i, field, c.elf.shdrs[i][field] + step)


def empty_gnu_buckets(c):
    at = c.elf.offset_of(c.elf.tag("GNU_HASH"))
    buckets, _, maskwords, _ = struct.unpack_from("<IIII", c.data, at)
    c.put(at + 16 + maskwords * (8 if c.wide else 4), f"{buckets}I", *[0] * buckets)


def eh_frame_hdr(c, at, value):
    """The 4-byte word at offset at of .eh_frame_hdr set to value."""
    c.put(c.elf.segments(PT_GNU_EH_FRAME)[0]["offset"] + at, "I", value)


def bss_load(loads):
    return loads[-1]


def writable_load(loads):
    return [p for p in loads if p["flags"] & 2][0]


def rename_section(c, old, new):
    """A section renamed in .shstrtab, as if the file held another one."""
    at = c.data.index(old + b"\0")
    c.data[at:at + len(new)] = new


V7, V8, BOTH = ("armeabi-v7a",), ("arm64-v8a",), ABIS
# (name, change, rules the check must name: an empty set for a copy on a
# rule's legal edge[, the ABIs it is for])
CASES = [
    # The ELF header.
    ("the other ABI's e_machine", lambda c: c.header("machine", 40 if c.wide else 183), {"elf-header"}),
    ("x86 e_machine", lambda c: c.header("machine", 3), {"elf-header"}),
    ("the other class", lambda c: c.data.__setitem__(4, 1 if c.wide else 2), {"elf-header"}),
    ("big-endian", lambda c: c.data.__setitem__(5, 2), {"elf-header"}),
    ("ET_EXEC", lambda c: c.header("type", 2), {"elf-header"}),
    ("the other class's e_shentsize", lambda c: c.header("shentsize", 40 if c.wide else 64), {"shentsize"}),
    ("e_shstrndx 0", lambda c: c.header("shstrndx", 0), {"shstrndx"}),
    ("e_phoff 0", lambda c: c.header("phoff", 0), {"phdr-table"}),
    ("e_shoff 0", lambda c: c.header("shoff", 0), {"section-headers"}),
    ("hard-float e_flags", lambda c: c.header("flags", 0x05000400), {"eabi"}, V7),
    # The program header table: its count and its place. Moved to the file's
    # end, it lies in no PT_LOAD, but the linker finds the loaded one through
    # PT_PHDR; without PT_PHDR it looks at e_phoff in the first PT_LOAD.
    ("no program headers", lambda c: c.header("phnum", 0), {"phdr-none"}),
    ("program headers ending at the file end", lambda c: c.move_phdrs(c.elf.e_phnum), set()),
    ("no PT_PHDR", lambda c: c.segment(PT_PHDR, "type", 0), set()),
    # The table lies in that PT_LOAD, but only one at offset 0 holds it for the linker.
    ("no PT_PHDR, the first PT_LOAD not at offset 0", Copy.phdr_as_load, {"phdr-loaded"}),
    ("program headers ending at the file end, no PT_PHDR",
     lambda c: (c.segment(PT_PHDR, "type", 0), c.move_phdrs(c.elf.e_phnum)), {"phdr-loaded"}),
    ("program headers one byte past the file end", lambda c: c.move_phdrs(c.elf.e_phnum, 1), {"phdr-table"}),
    ("65536 bytes of program headers", lambda c: c.move_phdrs(65536 // c.elf.phdr_size), {"phdr-loaded"}),
    ("one program header more", lambda c: c.move_phdrs(65536 // c.elf.phdr_size + 1), {"phdr-table"}),
    # The section headers (the built file's table ends exactly at the file's end).
    ("no section headers", lambda c: (c.header("shoff", 0), c.header("shnum", 0)), {"section-headers"}),
    ("section headers one byte past the end", lambda c: c.header("shoff", c.elf.e_shoff + 1), {"section-headers"}),
    (".dynamic linked to no string table", lambda c: c.section(SHT_DYNAMIC, "link", [
        s["type"] for s in c.elf.shdrs].index(SHT_DYNSYM)), {"dynamic-section"}),
    (".dynamic one entry longer than PT_DYNAMIC",
     lambda c: c.section(SHT_DYNAMIC, "size", lambda s: s["size"] + DYN.size(c.wide)), {"dynamic-matches"}),
    ("a second PT_DYNAMIC, the last of the table", lambda c: c.segment(PT_NOTE, "type", PT_DYNAMIC),
     {"dynamic-matches"}),
    ("no SHT_DYNAMIC section", lambda c: c.section(SHT_DYNAMIC, "type", 1), {"dynamic-section"}),
    ("PT_DYNAMIC one entry shorter than .dynamic",
     lambda c: c.segment(PT_DYNAMIC, "filesz", lambda p: p["filesz"] - DYN.size(c.wide)), {"dynamic-matches"}),
    ("not stripped", lambda c: rename_section(c, b".rodata", b".symtab"), {"stripped"}),
    # The linker compares e_shstrndx with 0 alone; the names are not found.
    ("e_shstrndx past the section headers", lambda c: c.header("shstrndx", c.elf.e_shnum), set()),
    # Segments.
    # 8.0 and later compare .dynamic with a PT_DYNAMIC of offset 0.
    ("no PT_DYNAMIC", lambda c: c.segment(PT_DYNAMIC, "type", 0x6FFFFFF0), {"pt-dynamic", "dynamic-matches"}),
    ("load offset not congruent", lambda c: c.load("offset", lambda p: p["offset"] + 0x10, writable_load),
     {"load-congruent"}, V7),
    ("load offset not congruent", lambda c: c.load("offset", lambda p: p["offset"] + 0x10, writable_load),
     {"load-congruent", "load-congruent-16k"}, V8),
    ("load offset a page further", lambda c: c.load("offset", lambda p: p["offset"] + c.page, bss_load),
     {"load-in-file"}),
    # Half of arm64's 16 KB page is two whole 4 KB pages.
    ("load offset half a page further", lambda c: c.load("offset", lambda p: p["offset"] + c.page // 2, bss_load),
     {"load-in-file", "load-congruent"}, V7),
    ("load offset half a page further", lambda c: c.load("offset", lambda p: p["offset"] + c.page // 2, bss_load),
     {"load-in-file", "load-congruent-16k"}, V8),
    ("load offset a page further, the file padded to it", lambda c: c.pad_load(0), set()),
    ("load offset a page further, the file padded to one byte short", lambda c: c.pad_load(1), {"load-in-file"}),
    ("W+E load segment", lambda c: c.load("flags", 7, writable_load), {"no-wx-load"}),
    ("RELRO up to the page of the next writable data", lambda c: relro_to(c, 0), set()),
    ("RELRO one byte into that page", lambda c: relro_to(c, 1), {"relro-page"}),
    ("RELRO over the .bss PT_LOAD", relro_over_bss, {"relro-page"}),
    ("RELRO 4 bytes short of its PT_LOAD's end", relro_short, {"relro-page", "relro-page-15"}, V7),
    ("RELRO 4 bytes short of its PT_LOAD's end", relro_short, {"relro-page", "relro-page-15", "relro-page-16k"}, V8),
    ("RELRO over the executable PT_LOAD", relro_over_code, {"relro-page", "relro-page-15"}, V7),
    ("RELRO over the executable PT_LOAD", relro_over_code, {"relro-page", "relro-page-15", "relro-page-16k"}, V8),
    # RELRO's own PT_LOAD a page longer: its data past RELRO's last 4 KB page
    # stays writable, but on 16 KB pages that page is RELRO's own.
    ("RELRO a page short of its PT_LOAD's end", lambda c: relro_short(c, 4096), set(), V7),
    ("RELRO a page short of its PT_LOAD's end", lambda c: relro_short(c, 4096), {"relro-page-16k"}, V8),
    ("no PT_GNU_RELRO", lambda c: c.segment(PT_GNU_RELRO, "type", 0), {"relro"}),
    ("executable stack", lambda c: c.segment(PT_GNU_STACK, "flags", 7), {"gnu-stack"}),
    ("no PT_GNU_STACK", lambda c: c.segment(PT_GNU_STACK, "type", 0), {"gnu-stack"}),
    ("PT_TLS", lambda c: c.segment(PT_NOTE, "type", PT_TLS), {"no-tls"}),
    ("PT_TLS of alignment 3", lambda c: (c.segment(PT_NOTE, "align", 3), c.segment(PT_NOTE, "type", PT_TLS)),
     {"no-tls", "tls-align", "p-align"}),
    ("PT_TLS of alignment 12", lambda c: (c.segment(PT_NOTE, "align", 12), c.segment(PT_NOTE, "type", PT_TLS)),
     {"no-tls", "tls-align", "p-align"}),
    ("PT_TLS of alignment 1", lambda c: (c.segment(PT_NOTE, "align", 1), c.segment(PT_NOTE, "type", PT_TLS)),
     {"no-tls"}),
    ("PT_TLS of alignment 0", lambda c: (c.segment(PT_NOTE, "align", 0), c.segment(PT_NOTE, "type", PT_TLS)),
     {"no-tls", "tls-align-0"}),
    ("PT_NOTE p_filesz != p_memsz", lambda c: c.segment(PT_NOTE, "memsz", lambda p: p["memsz"] + 4), {"pt-note"}),
    # The 16 line skips a note of p_memsz 0; no 32-bit linker reads it.
    ("PT_NOTE of p_memsz 0", lambda c: c.segment(PT_NOTE, "memsz", 0), set(), V8),
    ("PT_NOTE of p_memsz 0 one byte past the file end",
     lambda c: (c.segment(PT_NOTE, "memsz", 0), c.segment(PT_NOTE, "offset", lambda p: len(c.data) - p["filesz"] + 1)),
     set(), V8),
    ("PT_NOTE ending at the file end",
     lambda c: c.segment(PT_NOTE, "offset", lambda p: len(c.data) - p["filesz"]), set()),
    ("PT_NOTE one byte past the file end",
     lambda c: c.segment(PT_NOTE, "offset", lambda p: len(c.data) - p["filesz"] + 1), {"note-in-file"}),
    ("p_align 3", lambda c: c.segment(PT_NOTE, "align", 3), {"p-align"}),
    ("p_align 0", lambda c: c.segment(PT_NOTE, "align", 0), set()),
    ("PT_LOAD p_align 8192", lambda c: c.load("align", 8192, writable_load), {"load-align-16k",
                                                                              "prebuilt-align-16k"}, V8),
    ("PT_LOAD p_align 4096", lambda c: c.load("align", 4096, writable_load), {"prebuilt-align-16k"}, V7),
    ("PT_LOAD p_align 4096", lambda c: c.load("align", 4096, writable_load), {"load-align-4k",
                                                                              "prebuilt-align-16k"}, V8),
    ("PT_LOAD p_align 2048", lambda c: c.load("align", 2048, writable_load), {"load-align-small",
                                                                              "prebuilt-align-16k"}, V8),
    # A p_align of 0 or 1 does not count for the smallest alignment.
    ("PT_LOAD p_align 0", lambda c: c.load("align", 0, writable_load), {"prebuilt-align-16k"}, V8),
    ("PT_LOAD p_align 1", lambda c: c.load("align", 1, writable_load), {"prebuilt-align-16k"}, V8),
    ("PT_LOAD p_align 0, the last 4096", lambda c: (c.load("align", 0, writable_load), c.load("align", 4096, bss_load)),
     {"load-align-4k", "prebuilt-align-16k"}, V8),
    ("PT_LOAD p_align 1, the last 4096", lambda c: (c.load("align", 1, writable_load), c.load("align", 4096, bss_load)),
     {"load-align-4k", "prebuilt-align-16k"}, V8),
    ("PT_LOAD p_align 16384", lambda c: c.load("align", 16384, writable_load), set()),
    ("PT_LOAD p_align 32768", lambda c: c.load("align", 32768, writable_load), set()),
    # Linked for 4 KB pages: sound at 4 KB, RELRO's last page included; at
    # 16 KB pages that page holds the .bss.
    ("linked with 4 KB pages", Copy.relink, {"load-align-4k", "load-congruent-16k", "prebuilt-align-16k",
                                             "relro-page-16k"}, V8),
    # Not a power of two: the 16 line warns.
    ("PT_LOAD p_align 0x6000", lambda c: c.load("align", 0x6000, writable_load), {"p-align", "load-p-align"}),
    # Dynamic tags.
    ("unknown dynamic tag", lambda c: c.retag("FLAGS", 0x60000100), {"known-dt-tags"}),
    ("DT_RELENT", lambda c: c.retag("FLAGS", DT["RELENT"], 8), {"known-dt-tags"}, V8),
    ("every allowed DT_FLAGS_1 bit", lambda c: c.dyn("FLAGS_1", 0x1 | 0x2 | 0x8), set()),
    ("extra DT_FLAGS_1 bit", lambda c: c.dyn("FLAGS_1", 0x1 | 0x10), {"dt-flags-1"}),
    ("DF_1_PIE", lambda c: c.dyn("FLAGS_1", 0x1 | 0x08000000), {"df-1-pie"}),
    ("DF_1_ORIGIN", lambda c: c.dyn("FLAGS_1", 0x1 | 0x80), {"df-1-origin"}),
    ("DT_PLTREL is DT_RELA", lambda c: c.dyn("PLTREL", DT["RELA"]), {"rel-format"}, V7),
    ("DT_PLTREL is DT_REL", lambda c: c.dyn("PLTREL", DT["REL"]), {"rela-format"}, V8),
    ("DT_RELA present", lambda c: c.retag("FLAGS", DT["RELA"]), {"rel-format"}, V7),
    ("DT_RELASZ present", lambda c: c.retag("FLAGS", DT["RELASZ"]), {"rel-format"}, V7),
    ("DT_ANDROID_RELASZ present", lambda c: c.retag("FLAGS", DT["ANDROID_RELASZ"]), {"rel-format"}, V7),
    ("DT_SYMENT 24", lambda c: c.dyn("SYMENT", 24), {"rel-format"}, V7),
    ("DT_RELENT 12", lambda c: c.dyn("RELENT", 12), {"rel-format"}, V7),
    ("DT_REL present", lambda c: c.retag("FLAGS", DT["REL"]), {"rela-format"}, V8),
    ("DT_RELSZ present", lambda c: c.retag("FLAGS", DT["RELSZ"]), {"rela-format"}, V8),
    ("DT_ANDROID_REL present", lambda c: c.retag("FLAGS", DT["ANDROID_REL"]), {"rela-format"}, V8),
    ("DT_ANDROID_RELSZ present", lambda c: c.retag("FLAGS", DT["ANDROID_RELSZ"]), {"rela-format"}, V8),
    ("DT_RELAENT 16", lambda c: c.dyn("RELAENT", 16), {"rela-format"}, V8),
    ("DT_SYMENT 16", lambda c: c.dyn("SYMENT", 16), {"rela-format"}, V8),
    ("no hash table", lambda c: c.retag("GNU_HASH", DT["DEBUG"]), {"hash-table"}),
    ("GNU hash mask words not a power of 2", lambda c: c.put(c.elf.offset_of(c.elf.tag("GNU_HASH")) + 8, "I", 3),
     {"hash-table"}),
    ("GNU hash with 0 mask words", lambda c: c.put(c.elf.offset_of(c.elf.tag("GNU_HASH")) + 8, "I", 0),
     {"hash-mask-words-0"}),
    ("a DT_HASH table in place of DT_GNU_HASH", Copy.sysv_hash, set()),
    # Then no defined symbol can be looked up: the exports are gone.
    ("GNU hash with every bucket empty", empty_gnu_buckets, {"exports"}),
    ("no DT_SYMTAB", lambda c: c.retag("SYMTAB", DT["DEBUG"]), {"pt-dynamic"}),
    ("text relocation flag", lambda c: c.dyn("FLAGS", 0x8 | 0x4), {"no-text-relocations"}),
    ("DT_TEXTREL", lambda c: c.retag("FLAGS", DT["TEXTREL"]), {"no-text-relocations"}),
    ("DT_RELR", lambda c: c.retag("FLAGS", DT["RELR"]), {"relr-tags", "no-relr"}),
    ("old Android RELR tag", lambda c: c.retag("FLAGS", DT["ANDROID_RELR"]), {"android-relr-tags", "no-relr"}),
    ("DT_TLSDESC_PLT", lambda c: c.retag("FLAGS", DT["TLSDESC_PLT"]), {"tlsdesc-tags", "no-tls"}),
    # 7.1 has no case for DT_RPATH: it is both an unknown tag and a search path.
    ("DT_RPATH", lambda c: c.retag("FLAGS", DT["RPATH"], 0), {"known-dt-tags", "no-search-path"}),
    ("DT_RUNPATH", lambda c: c.retag("FLAGS", DT["RUNPATH"], 0), {"no-search-path"}),
    ("an initialiser", lambda c: c.retag("FLAGS", DT["INIT"], 0x1335), {"no-initialisers", "init-address"}),
    ("a valid initialiser", lambda c: c.retag("FLAGS", DT["INIT"], [
        s.value for s in c.elf.symbols() if s.name == "module_sensor_setLoglevel"][0]), {"no-initialisers"}),
    # The level's own address: in a PT_LOAD, but not an executable one.
    ("an initialiser in the writable data", lambda c: c.retag("FLAGS", DT["INIT"], [
        s.value for s in c.elf.symbols() if s.name == "sensor_debug_level"][0]), {"no-initialisers", "init-address"}),
    ("another DT_NEEDED", lambda c: c.retag("FLAGS", DT["NEEDED"], c.elf.tag_values("NEEDED")[0]), {"needed"}),
    ("soname libc.so", lambda c: c.dyn("SONAME", c.elf.tag_values("NEEDED")[1]), {"soname"}),
    ("not BIND_NOW", lambda c: (c.dyn("FLAGS", 0), c.dyn("FLAGS_1", 0)), {"bind-now"}),
    ("the largest string index equal to DT_STRSZ", lambda c: strsz_edge(c, True), {"strtab-bounds"}),
    ("the largest string index just below DT_STRSZ", lambda c: strsz_edge(c, False), set()),
    # The BTI tag is both unknown to 7.1 to 11 and branch protection.
    ("DT_AARCH64_BTI_PLT", lambda c: c.retag("FLAGS", DT["AARCH64_BTI_PLT"]),
     {"aarch64-tags", "no-branch-protection"}, V8),
    ("BTI in a PT_GNU_PROPERTY note", lambda c: c.property_note(1), {"no-branch-protection"}, V8),
    ("a PT_GNU_PROPERTY note without AArch64 features", lambda c: c.property_note(0), set(), V8),
    ("BTI in a PT_GNU_PROPERTY note of another type", lambda c: c.property_note(1, note_type=1),
     {"gnu-property-type"}, V8),
    ("BTI in a property of another type", lambda c: c.property_note(1, pr_type=0xC0000001), set(), V8),
    # Relocation types.
    ("TLS relocation", lambda c: c.first_plt_reloc(17), {"reloc-types"}, V7),
    ("R_ARM_COPY", lambda c: c.first_plt_reloc(20), {"reloc-types"}, V7),
    ("R_ARM_ABS32", lambda c: c.first_plt_reloc(2), set(), V7),
    ("R_ARM_REL32", lambda c: c.first_plt_reloc(3), {"reloc-until-10"}, V7),
    ("a COPY relocation in the last PLT slot", lambda c: c.reloc("JMPREL", -1, 1024 if c.wide else 20),
     {"reloc-types"}),
    ("R_AARCH64_COPY", lambda c: c.first_plt_reloc(1024), {"reloc-types"}, V8),
    ("R_AARCH64_ABS32", lambda c: c.first_plt_reloc(258), {"reloc-types"}, V8),
    ("R_AARCH64_ABS32 in .rela.dyn", lambda c: c.reloc("RELA", -1, 258), {"reloc-types"}, V8),
    ("R_AARCH64_TLS_DTPMOD64", lambda c: c.first_plt_reloc(1028), {"reloc-types"}, V8),
    ("relocation type 1033", lambda c: c.first_plt_reloc(1033), {"reloc-types"}, V8),
    ("R_AARCH64_ABS64", lambda c: c.first_plt_reloc(257), set(), V8),
    ("R_AARCH64_PREL64", lambda c: c.first_plt_reloc(260), {"reloc-until-10"}, V8),
    ("R_AARCH64_TLS_TPREL64", lambda c: c.first_plt_reloc(1030), {"reloc-until-9"}, V8),
    ("relocation type 1031", lambda c: c.first_plt_reloc(1031), {"reloc-until-9"}, V8),
    ("R_AARCH64_IRELATIVE", lambda c: c.first_plt_reloc(1032), {"irelative"}, V8),
    ("R_ARM_IRELATIVE", lambda c: c.first_plt_reloc(160, "REL"), {"irelative"}, V7),
    ("R_ARM_COPY in a packed DT_ANDROID_REL table", Copy.packed_copy_reloc, {"reloc-types"}, V7),
    ("R_AARCH64_COPY in a packed DT_ANDROID_RELA table", Copy.packed_copy_reloc, {"reloc-types"}, V8),
    ("a packed DT_ANDROID_REL group with an addend, grouped by addend", lambda c: c.packed_rel(8 | 4),
     {"rel-addend", "rel-addend-grouped"}, V7),
    ("a packed DT_ANDROID_REL group with an addend", lambda c: c.packed_rel(8), {"rel-addend"}, V7),
    # Symbols. A definition in place of an import is a third export and one
    # import fewer: the stack protector's, so that imports still hold.
    ("third export", third_export, {"exports", "stack-protector"}),
    ("module_sensor_setLoglevel an object", lambda c: c.symbol("module_sensor_setLoglevel", "info", 0x11),
     {"exports"}),
    ("module_sensor_setLoglevel hidden", lambda c: c.symbol("module_sensor_setLoglevel", "other", 2), {"exports"}),
    ("sensor_debug_level of 8 bytes", lambda c: c.symbol("sensor_debug_level", "size", 8), {"exports"}),
    ("level in the last byte of initialised data",
     lambda c: c.symbol("sensor_debug_level", "value", writable_load(c.elf.segments(PT_LOAD))["vaddr"]
                        + writable_load(c.elf.segments(PT_LOAD))["filesz"] - 1), {"level-storage"}),
    ("an import renamed libc.so", lambda c: c.symbol("property_get", "name", c.elf.tag_values("NEEDED")[1]),
     {"imports", "import-names"}),
    # A weak import that nothing exports is bound to 0: the linker loads the file.
    ("a weak import renamed libc.so", lambda c: (c.symbol("property_get", "info", 0x22),
                                                 c.symbol("property_get", "name", c.elf.tag_values("NEEDED")[1])),
     {"imports"}),
    ("no __stack_chk_guard", lambda c: c.symbol("__stack_chk_guard", "name", c.name_of("property_get")),
     {"stack-protector"}, V7),
    ("no __stack_chk_fail", lambda c: c.symbol("__stack_chk_fail", "name", c.name_of("property_get")),
     {"stack-protector"}),
    # Unwind information.
    ("can't unwind", lambda c: c.put(c.elf.segments(PT_ARM_EXIDX)[0]["offset"] + 4, "I", 1), {"unwind"}, V7),
    ("no PT_GNU_EH_FRAME", lambda c: c.segment(PT_GNU_EH_FRAME, "type", 0), {"unwind"}, V8),
    ("one FDE fewer in the table", lambda c: c.put(c.elf.offset_of(c.elf.segments(PT_GNU_EH_FRAME)[0]["vaddr"] + 8),
                                                   "I", c.elf.read(c.elf.segments(PT_GNU_EH_FRAME)[0]["vaddr"] + 8,
                                                                   "I")[0] - 1), {"unwind"}, V8),
    ("the last FDE one instruction short", lambda c: c.put(c.elf.offset_of(c.last_fde() + 12), "I",
                                                           c.elf.read(c.last_fde() + 12, "I")[0] - 4), {"unwind"}, V8),
    (".text one instruction before the first FDE", text_earlier, {"unwind"}, V8),
    # Unwinders read .eh_frame_hdr, the linker does not.
    (".eh_frame_hdr version 2", lambda c: eh_frame_hdr(c, 0, 0x3B031B02), {"unwind"}, V8),
    (".eh_frame_hdr's first entry not its FDE's start",
     lambda c: eh_frame_hdr(c, 12, c.elf.read(c.elf.segments(PT_GNU_EH_FRAME)[0]["vaddr"] + 12, "I")[0] + 4),
     {"unwind"}, V8),
    # The 64-bit program headers reach past 0x200, the 32-bit ones do not.
    ("truncated", lambda c: c.data.__delitem__(slice(0x200, None)), {"section-headers"}, V7),
    ("truncated", lambda c: c.data.__delitem__(slice(0x200, None)), {"phdr-table"}, V8),
]


def aps2(*numbers, magic=b"APS2"):
    return magic + b"".join(sleb128(n) for n in numbers)


def cie(version, augmentation, rest):
    """The body of a CIE after its id: version, augmentation, then rest
    (alignment factors, return register, augmentation data)."""
    return bytes([version]) + augmentation + b"\0" + rest


# The decoders on inputs of their own, each placed in a copy of the file:
# (name, decoder, input, what it must return: None where it is malformed[,
# the ABIs it is for]). A "relr" or "packed" input is the table's bytes,
# given the copy; an "fde" input is a CIE's body and its FDE's pc_begin and
# pc_range fields (None: an FDE of length 0), written over .eh_frame.
RELA_OF = 1 << 32 | 1027  # symbol 1, R_AARCH64_RELATIVE
DECODES = [
    ("RELR: a bitmap before any address", "relr", lambda c: struct.pack("<Q" if c.wide else "<I", 0b11), None),
    ("APS2: another magic", "packed", lambda c: aps2(0, 0, magic=b"APS1"), None),
    ("APS2: the table ends inside a number", "packed", lambda c: b"APS2\x81", None),
    ("APS2: 2^20 + 1 relocations claimed", "packed", lambda c: aps2(2 ** 20 + 1, 0), None),
    ("APS2: a group larger than what is left", "packed", lambda c: aps2(1, 0, 2, 1 | 2, 4, 23), None),
    # RELA groups: flags 1 by info, 2 by offset step, 4 by addend, 8 with addends.
    ("APS2 RELA: a group that shares its addend", "packed", lambda c: aps2(2, 0, 2, 1 | 2 | 4 | 8, 8, RELA_OF, -4),
     [(8, RELA_OF), (16, RELA_OF)], V8),
    ("APS2 RELA: an offset step, info and addend per entry (lld's other relocations)", "packed",
     lambda c: aps2(2, 0, 2, 8, 16, RELA_OF, 5, 8, 1027, -5), [(16, RELA_OF), (24, 1027)], V8),
    ("CIE 1 \"zR\" with alignment factors of two bytes", "fde", (cie(1, b"zR", b"\x81\x00\xfc\x7f\x1e\x01\x03"),
                                                            struct.pack("<II", 0x1000, 0x20)), (0x1000, 0x20), V8),
    ("CIE 3 without augmentation, a return register of two bytes", "fde",
     (cie(3, b"", b"\x01\x78\x9e\x00"), struct.pack("<QQ", 0x1000, 0x20)), (0x1000, 0x20), V8),
    # "S" (a signal frame) has no augmentation data.
    ("CIE 1 \"zPLSR\" with augmentation data of a two-byte length", "fde",
     (cie(1, b"zPLSR", b"\x01\x78\x1e\x87\x00\x03\x00\x20\x00\x00\x03\x03"), struct.pack("<II", 0x1000, 0x20)),
     (0x1000, 0x20), V8),
    ("CIE 1 \"zR\" with a pointer encoding the reader lacks (uleb128)", "fde",
     (cie(1, b"zR", b"\x01\x78\x1e\x01\x01"), b"\x80\x20\x20"), None, V8),
    ("an FDE of length 0", "fde", (cie(1, b"zR", b"\x01\x78\x1e\x01\x03"), None), None, V8),
]


def decode(original, abi, decoder, given):
    """What the decoder returns for the input, placed in a copy of the file."""
    c = Copy(original, abi)
    if decoder == "fde":
        body, pc = given
        at = c.elf.section(".eh_frame")["addr"]
        frame = struct.pack("<II", 4 + len(body), 0) + body
        fde = at + len(frame)
        frame += struct.pack("<Ii", 0 if pc is None else 4 + len(pc), fde + 4 - at) + (pc or b"")
        assert len(frame) <= c.elf.section(".eh_frame")["size"]
        c.data[c.elf.offset_of(at):c.elf.offset_of(at) + len(frame)] = frame
        return Elf(bytes(c.data)).fde_range(fde)
    table = given(c)
    elf = Elf(bytes(c.data) + table)
    if decoder == "relr":
        return elf.relr(len(c.data), len(table))
    return elf.packed(len(c.data), len(table), c.wide)


# The host form on the device files, for the machine named as
# platform.machine() names it: (name, machine, change, rules broken[, ABIs]).
HOST_CASES = [
    ("the file", "x86_64", None, {"machine"}),
    ("the file", "aarch64", None, set(), V8),
    ("the file", "aarch64", None, {"machine"}, V7),
    ("the file", "armv7l", None, set(), V7),
    ("the file", "armv7l", None, {"machine"}, V8),
    ("40 bytes of the file", "aarch64", lambda c: c.data.__delitem__(slice(40, None)), {"machine"}),
    ("60 bytes of the file, inside a 64-bit header", "aarch64", lambda c: c.data.__delitem__(slice(60, None)),
     {"machine"}),
    ("no hash table", "aarch64", lambda c: c.retag("GNU_HASH", DT["DEBUG"]), {"exports"}, V8),
]

# How the facts check compares a message the linker printed (" / " between
# two) with those a rule lists: (fact, claim, whether they agree[, whether
# the fact is a whole message read in the source]).
W_E = "load segments. This is a security risk shared libraries with W+E load segments will not be supported"
MESSAGES = [
    ('"…" has invalid e_phnum: 0', '"…" has invalid e_phnum: N / "…" has invalid phdr offset/size: N/N', True),
    ("has invalid e_phnum: 0", '"…" has invalid phdr offset/size: N/N', False),
    ("strtab out of bounds error; STRSZ=115, name=115 / get_string CHECK 'index < strtab_size_' failed",
     "…: strtab out of bounds error; STRSZ=N, name=N", False),
    ("strtab out of bounds error; STRSZ=115, name=115 / get_string CHECK 'index < strtab_size_' failed",
     "…: strtab out of bounds error; STRSZ=N, name=N / get_string CHECK 'index < strtab_size_' failed", True),
    # A run's message may be a part of the claim's, and the claim a part of it.
    ('unsupported DT_RELASZ in "…"', "unsupported DT_PLTREL / unsupported DT_RELA", True),
    # A message read in the source is whole: the claim must hold all of it.
    ('unsupported DT_RELASZ in "…"', "unsupported DT_PLTREL / unsupported DT_RELA", False, True),
    ('unsupported DT_RELASZ in "…"', 'unsupported DT_RELA / unsupported DT_RELASZ in "…"', True, True),
    (f'"…": has W+E (writable and executable) {W_E}', '"…" has W+E (writable and executable) load segments', False,
     True),
    (f'"…": has W+E (writable and executable) {W_E}', '"…": has W+E (writable and executable) load segments. …',
     True, True),
]

SEVERITY = {does: i for i, does in enumerate(DOES)}
DOC = os.path.join(HERE, "..", "..", "docs", "loading-rules.md")


def key_name(key):
    release, page, sdk, compat = key
    return f"{release}{' 16k' if page == 16 else ''} sdk {sdk}{' app_compat' if compat else ''}"


def against_facts(abi, name, named, confirmed):
    """Where what the named loader rules claim for the copy differs from what
    the linker did with it, release by release; the claim rows borne out are
    added to confirmed."""
    found = linker_releases.facts(name, abi)
    if found is None:
        return ["no entry (or more than one) in linker_releases.py"]
    source, fact_rows, releases = found
    rules = [r for r in (rule(n, abi) for n in sorted(named)) if r.group == "loader"]
    problems = {}
    for key in linker_releases.keys(abi, any("app_compat" in row[0] for row in fact_rows), releases,
                                    linker_releases.sdks(fact_rows)):
        i = linker_releases.row_at(fact_rows, key)
        does, message, *row_source = fact_rows[i][1:] if i is not None else ("loads", "")
        read = (row_source or [source])[0] == linker_releases.READ
        claimed = [(r.rows[j][1], r.rows[j][2], (r.id, r.abis, j)) for r in rules
                   for j in [linker_releases.row_at(r.rows, key)] if j is not None]
        worst = max((c[0] for c in claimed), key=SEVERITY.get, default="loads")
        top = [c for c in claimed if c[0] == worst]
        if worst != does:
            problem = f"the rules say it {worst}, the linker {does}"
        else:
            agree = [c for c in top if does == "loads" or linker_releases.same_message(message, c[1], read)]
            confirmed |= {c[2] for c in agree}
            if agree or not top:
                continue
            problem = f"the linker says {message!r}, the rules {' / '.join(c[1] for c in top)!r}"
        problems.setdefault(problem, []).append(key_name(key))
    return [f"{', '.join(where[:4])}{', …' if len(where) > 4 else ''} ({len(where)} runs): {problem}"
            for problem, where in problems.items()]


def rule_list_problems(abi, confirmed, names):
    """The rule list against the fact table: each loader rule does harm in
    some release and no other rule does; each claim row of the ABI is borne
    out by some copy; each fact is of a copy that is written."""
    problems = []
    all_keys = linker_releases.keys(abi, True, targets=linker_releases.SDKS + (linker_releases.BELOW_23,))
    for r in RULES:
        if abi not in r.abis:
            continue
        harm = [row for row in r.rows if row[1] != "loads"]
        if (r.group == "loader") != bool(harm):
            problems.append(f"{r.id} in group {r.group} " + ("claims harm" if harm else "claims no harm"))
        for j, (when, does, _) in enumerate(r.rows):
            if (r.group == "loader" and any(linker_releases.covers(when, k) for k in all_keys)
                    and (r.id, r.abis, j) not in confirmed):
                problems.append(f"{r.id}: '{when} {does}' is borne out by no copy's facts")
    for name, abis, _, rows, *_ in linker_releases.FACTS:
        held = {linker_releases.row_at(rows, key) for key in all_keys} if abi in abis else set(range(len(rows)))
        if len(held - {None}) < len(rows):
            problems.append(f"{name}: fact rows that hold at no release tried: "
                            f"{[row[0] for j, row in enumerate(rows) if j not in held]}")
    stale = sorted({n for n, abis, *_ in linker_releases.FACTS if abi in abis} - names)
    if stale:
        problems.append(f"facts of copies that are not written: {stale}")
    return problems


def run(*args, cwd=None):
    return subprocess.run([sys.executable, "-B", COMMAND, *args], capture_output=True, text=True, cwd=cwd)


def shown(doc, output):
    """Whether the doc shows the command's output whole, as a block of its own."""
    return f"```\n{output}```\n" in doc


# The doc's worked example: the command on this copy of the arm64 file,
# saved as copy/libtavrix_sensor_debug.so.
EXAMPLE = ("PT_LOAD p_align 4096", "arm64-v8a")


def main(argv):
    if len(argv) != 4 or argv[2] not in ABIS:
        print(__doc__, file=sys.stderr)
        return 2
    abi = argv[2]
    with open(argv[1], "rb") as f:
        original = f.read()
    relinked = None
    if argv[3] != "none":
        with open(argv[3], "rb") as f:
            relinked = f.read()
    results = Results()
    sound = check(original, abi=abi)
    results.check("the built file itself", [f"breaks {sound}"] if sound else [])
    covered, confirmed, names = set(), set(), set()
    for name, change, expected, *abis in CASES:
        if abi not in (abis[0] if abis else BOTH):
            continue
        names.add(name)
        copy = Copy(original, abi, relinked)
        try:
            change(copy)
        except Unavailable as e:
            results.check(f"{name}: not written", [str(e)])
            continue
        named = {rule_id for rule_id, _ in check(bytes(copy.data), abi=abi)}
        covered |= named
        problems = [] if named == expected else [f"expected {sorted(expected)}"]
        problems += against_facts(abi, name, named, confirmed)
        results.check(f"{name}: {sorted(named) or 'nothing named'}", problems)
    # The packed and RELR decoders, on tables whose entries are known.
    packed, relr = Copy(original, abi), Copy(original, abi)
    want = {"ANDROID_" + ("RELA" if packed.wide else "REL"): packed.packed_copy_reloc(),
            "RELR": [(a, RELATIVE[abi]) for a in relr.relr_table()]}
    got = {**Elf(bytes(packed.data)).relocation_tables(),
           **Elf(bytes(relr.data)).relocation_tables()}
    results.check("packed and RELR tables read", [f"{t}: {got.get(t)}, expected {w}" for t, w in want.items()
                                                   if got.get(t) != w])
    for name, decoder, given, want, *abis in DECODES:
        if abi in (abis[0] if abis else BOTH):
            try:
                got = decode(original, abi, decoder, given)
            except Malformed as e:
                got = f"malformed: {e}"
            ok = got == want or want is None and str(got).startswith("malformed")
            results.check(f"{decoder} decoder, {name}: {got}", [] if ok else [f"expected {want or 'malformed'}"])
    for name, machine, change, expected, *abis in HOST_CASES:
        if abi in (abis[0] if abis else BOTH):
            copy = Copy(original, abi)
            if change:
                change(copy)
            named = check(bytes(copy.data), device=False, machine=machine)
            results.check(f"host on {machine}, {name}: {named or 'nothing named'}",
                          [] if {r for r, _ in named} == expected else [f"expected {sorted(expected)}"])
    wrong = [f"{fact!r} against {claim!r}" for fact, claim, same, *whole in MESSAGES
             if linker_releases.same_message(fact, claim, *whole) != same]
    results.check("the facts check's message comparison", [f"wrong for {w}" for w in wrong])
    # import-names claims a refusal only of names that no C library exports.
    identifiers = {"property_get": True, "__stack_chk_fail": True, "_ZN7android6Looperv": True, "malloc": True,
                  "libc.so": False, "2nd": False, "property-get": False, "": False}
    results.check("import names that libc or libcutils may export", [
        f"{n!r}: {not e}" for n, e in identifiers.items() if exportable(n) != e])
    rules = {r.id for r in RULES if abi in r.abis}
    results.check(f"every {abi} rule has a broken copy", [f"none for {sorted(rules - covered)}"]
                  if rules - covered else [])
    results.check(f"the {abi} rule list against the linkers' facts", rule_list_problems(abi, confirmed, names))
    with open(DOC) as f:
        doc = f.read()
    results.check("docs/loading-rules.md shows the rule list as --list prints it",
                  [] if shown(doc, run("--list").stdout) else ["the doc's block differs from --list"])
    with tempfile.TemporaryDirectory() as tmp:
        if abi == EXAMPLE[1]:
            copy = Copy(original, abi)
            [change for name, change, _, *abis in CASES if name == EXAMPLE[0] and abi in (abis or [BOTH])[0]][0](copy)
            os.mkdir(os.path.join(tmp, "copy"))
            with open(os.path.join(tmp, "copy", "libtavrix_sensor_debug.so"), "wb") as f:
                f.write(copy.data)
            r = run("device", "copy/libtavrix_sensor_debug.so", cwd=tmp)
            results.check(f"docs/loading-rules.md shows the command's output on the copy {EXAMPLE[0]!r}",
                          [] if shown(doc, r.stdout) else [f"the doc's example differs from:\n{r.stdout}"])
        path = os.path.join(tmp, "broken.so")
        # The command itself: the ABI read from the file and named, exit
        # status 1, one line per broken rule in the ABI's own words, the count.
        for breaks in (0, 1, 2):
            copy = Copy(original, abi)
            if breaks:
                copy.first_plt_reloc(1024 if copy.wide else 20)
            if breaks == 2:
                copy.dyn("FLAGS_1", 0x1 | 0x10)
            with open(path, "wb") as f:
                f.write(copy.data)
            r = run("device", path)
            lines = [line for line in r.stdout.splitlines() if "rule broken:" in line]
            last = f"{breaks} rule{'s' if breaks > 1 else ''} broken" if breaks else "all rules hold"
            words = "R_AARCH64_COPY relocations are not supported" if copy.wide else "R_ARM_COPY relocations"
            ok = (r.returncode == (1 if breaks else 0) and len(lines) == breaks and not r.stderr
                  and r.stdout.endswith(f" ({abi}): {last}\n") and (not breaks or any(words in x for x in lines)))
            results.check(f"device on a copy with {breaks} broken rules: exit {r.returncode}, {len(lines)} lines",
                          [] if ok else [f"stdout {r.stdout!r}, stderr {r.stderr!r}"])
        # A file of neither device ABI breaks the header rule of each.
        with open(path, "wb") as f:
            f.write(original[:16])
        r = run("device", path)
        lines = [line for line in r.stdout.splitlines() if "rule broken: elf-header [loader]" in line]
        results.check(f"device on the file's first 16 bytes: exit {r.returncode}, {len(lines)} lines",
                      [] if r.returncode == 1 and len(lines) == 2 and r.stdout.endswith(
                          "(neither device ABI): 2 rules broken\n") else [f"stdout {r.stdout!r}"])
        # The host form refuses a library of another machine (on an ARM
        # machine of the file's own kind there is none to refuse).
        machine = platform.machine()
        if HOST_MACHINES.get(machine.lower()) != (abi == "arm64-v8a", EM[abi]):
            r = run("host", argv[1])
            results.check(f"host on the {abi} file, on {machine}: exit {r.returncode}",
                          [] if r.returncode == 1 and "rule broken: machine" in r.stdout else [r.stdout])
        else:
            print(f"skip host on the {abi} file: this machine ({machine}) is the file's own kind")
        # Usage: --help to stdout with 0; a usage error or a file that cannot
        # be read to stderr with 2.
        for args, status in ((["--help"], 0), ([], 2), (["device"], 2), (["x86", path], 2),
                             (["device", os.path.join(tmp, "absent.so")], 2)):
            r = run(*args)
            out, err = (r.stdout, r.stderr) if status == 0 else (r.stderr, r.stdout)
            results.check(f"{' '.join(args) or 'no arguments'}: exit {r.returncode}",
                          [] if r.returncode == status and out and not err else
                          [f"expected exit {status}; stdout {r.stdout[:200]!r}, stderr {r.stderr[:200]!r}"])
    # --list into a pipe that nobody reads, as `| head` leaves it: no traceback.
    read_end, write_end = os.pipe()
    os.close(read_end)
    r = subprocess.run([sys.executable, "-B", COMMAND, "--list"], stdout=write_end,
                       stderr=subprocess.PIPE, text=True)
    os.close(write_end)
    results.check(f"--list into a closed pipe: exit {r.returncode}",
                  [] if r.returncode == 0 and not r.stderr else [f"stderr {r.stderr!r}"])
    return results.status()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
