#!/usr/bin/env python3
"""Checks a built libtavrix_sensor_debug.so against the rules that its loaders
and its clients rely on, reading the file itself. Prints one line for each
broken rule and exits 1; exits 0 when all hold.

  elf_rules.py armeabi-v7a FILE   the 32-bit ARM device file: interface, loading and build rules
  elf_rules.py arm64-v8a FILE     the 64-bit ARM device file, with the 64-bit linker's rules
  elf_rules.py device FILE        the same as armeabi-v7a
  elf_rules.py host FILE          the host library's interface
  elf_rules.py --list             every rule, with its group, ABIs and the releases it comes from

The loading rules model what Android's dynamic linker (bionic's linker.cpp,
linker_phdr.cpp, linker_soinfo.cpp) checks or does when it loads an ARM
library, from android-7.1.1_r1 to android-15; each names the first release
that applies it and the message the linker gives. The file is read with
bounds checks throughout: a malformed file is a broken rule, never a crash
of this script.
"""
import collections
import os
import struct
import sys

SONAME = "libtavrix_sensor_debug.so"
EXPORTS = {"module_sensor_setLoglevel": 2, "sensor_debug_level": 1}  # name -> STT_FUNC / STT_OBJECT
NEEDED = ["libcutils.so", "libc.so"]
ABIS = ("armeabi-v7a", "arm64-v8a")
V7, V8 = ABIS[:1], ABIS[1:]
# The imports beside property_get: arm64 reads the stack guard from the thread pointer.
STACK_PROTECTOR = {"armeabi-v7a": {"__stack_chk_fail", "__stack_chk_guard"}, "arm64-v8a": {"__stack_chk_fail"}}
# The largest page the file is loaded with: 4096 for the 32-bit linker at
# every release, 16384 for arm64 on Android 15's 16 KB devices.
PAGE = {"armeabi-v7a": 4096, "arm64-v8a": 16384}
# The alignment that Android 15's prebuilt check asks of either file.
PREBUILT_ALIGN = 16384

Rule = collections.namedtuple("Rule", "id group abis releases text message")
# message: what the linker says, or in parentheses what it does without a word.
RULES = [
    Rule("elf-header", "loader", V7, "7.1", "ELF magic, ELFCLASS32, little-endian, ET_DYN, EV_CURRENT, EM_ARM",
         "has bad ELF magic / unexpected e_type, e_version or e_machine"),
    Rule("elf-header", "loader", V8, "7.1",
         "ELF magic, ELFCLASS64, little-endian, ET_DYN, EV_CURRENT, EM_AARCH64 (183)",
         '"%s" is 32-bit instead of 64-bit / is for EM_ARM (40) instead of EM_AARCH64 (183) / has bad ELF magic, '
         "unexpected e_type or e_version"),
    Rule("phdr-table", "loader", ABIS, "7.1", "1 to 65536 bytes of program headers (2048 of 32 bytes, 1170 of 56), "
         "the table inside the file", "has invalid e_phnum / phdr offset or size"),
    Rule("section-headers", "loader", ABIS, "7.1", "section headers present and inside the file",
         "has no section headers / has invalid shdr offset or size"),
    Rule("dynamic-section", "loader", ABIS, "7.1", "a SHT_DYNAMIC section whose sh_link is a SHT_STRTAB section",
         ".dynamic section has invalid link (expected SHT_STRTAB)"),
    Rule("pt-dynamic", "loader", ABIS, "7.1", "a PT_DYNAMIC segment", "missing PT_DYNAMIC"),
    Rule("phdr-loaded", "loader", ABIS, "7.1", "the program headers lie inside a PT_LOAD",
         "phdr not in loadable segment"),
    Rule("load-congruent", "loader", ABIS, "7.1", "each PT_LOAD's offset congruent to its address modulo the page size "
         "(4096; 16384 for arm64)", "(no message at 7.1, 9 or 15: the segment is mapped from the wrong file offset)"),
    Rule("no-wx-load", "loader", ABIS, "7.1 warns, 8.0 refuses", "no writable and executable PT_LOAD",
         "has W+E (writable and executable) load segments"),
    Rule("known-dt-tags", "loader", ABIS, "7.1", "every dynamic tag is one the linker handles (for arm64 none of "
         "DT_REL*, DT_RELCOUNT or DT_AARCH64_*)", "unused DT entry (logged at every load)"),
    Rule("dt-flags-1", "loader", ABIS, "7.1", "DT_FLAGS_1 holds only DF_1_NOW, DF_1_GLOBAL and DF_1_NODELETE",
         "unsupported flags DT_FLAGS_1"),
    Rule("rel-format", "loader", V7, "7.1", "REL relocations: DT_PLTREL is DT_REL, DT_RELENT 8, DT_SYMENT 16, no RELA",
         "unsupported DT_PLTREL / DT_RELA / DT_ANDROID_RELA; invalid DT_SYMENT"),
    Rule("rela-format", "loader", V8, "7.1", "RELA relocations: DT_PLTREL is DT_RELA, DT_RELAENT 24, DT_SYMENT 24, "
         "no DT_REL, DT_RELSZ or DT_ANDROID_REL", "unsupported DT_PLTREL in ...; expected DT_RELA / unsupported "
         "DT_REL / DT_RELSZ / DT_ANDROID_REL; invalid DT_RELAENT / DT_SYMENT"),
    Rule("hash-table", "loader", ABIS, "7.1", "a DT_HASH or DT_GNU_HASH table; GNU hash mask words a power of 2",
         "empty/missing DT_HASH/DT_GNU_HASH / invalid maskwords for gnu_hash"),
    Rule("reloc-types", "loader", V7, "7.1", "relocations are NONE, ABS32, REL32, GLOB_DAT, JUMP_SLOT, RELATIVE or "
         "IRELATIVE", "R_ARM_COPY relocations are not supported / unknown reloc type"),
    Rule("reloc-types", "loader", V8, "7.1; 11 drops ABS32, ABS16 and PREL*", "relocations are NONE, ABS64, GLOB_DAT, "
         "JUMP_SLOT, RELATIVE or IRELATIVE: what every release takes", "R_AARCH64_COPY relocations are not supported "
         "/ unknown reloc type N"),
    Rule("no-text-relocations", "loader", V7, "7.1", "no text relocations (refused from API level 23)",
         "has text relocations"),
    Rule("no-text-relocations", "loader", V8, "7.1", "no text relocations",
         "text relocations (DF_TEXTREL) found in 64-bit ELF file (7.1) / has text relocations (from 9)"),
    Rule("relro-page", "loader", ABIS, "7.1", "the last page of PT_GNU_RELRO (16 KB for arm64) holds no writable "
         "data outside it", "(no message: the page is made read-only and the first store to it faults)"),
    Rule("load-align-16k", "loader", V8, "15 (android-15.0.0_r6) on 16 KB devices", "every PT_LOAD's p_align at "
         "least 16384", '"%s" program alignment (%zu) cannot be smaller than system page size (%zu)'),
    Rule("shentsize", "loader", V7, "8.0", "e_shentsize is sizeof(Elf32_Shdr), 40", "has unsupported e_shentsize"),
    Rule("shentsize", "loader", V8, "8.0", "e_shentsize is sizeof(Elf64_Shdr), 64", "has unsupported e_shentsize"),
    Rule("shstrndx", "loader", ABIS, "8.0", "e_shstrndx is not 0", "has invalid e_shstrndx"),
    Rule("table-offsets", "loader", ABIS, "8.0", "the program and section header tables have non-zero offsets",
         "has invalid offset/size of program/section header table"),
    Rule("dynamic-matches", "loader", ABIS, "8.0", "the .dynamic section has PT_DYNAMIC's offset and size",
         ".dynamic section has invalid offset/size"),
    Rule("strtab-bounds", "loader", ABIS, "9.0", "every string index (DT_NEEDED, DT_SONAME, symbols) below DT_STRSZ",
         "strtab out of bounds error"),
    Rule("no-relr", "loader", ABIS, "8.0 knows no RELR, 9.0 and 10 only the old tag numbers, 11 DT_RELR",
         "no RELR relocation packing", "unused DT entry: the relocations are never applied"),
    Rule("no-tls", "loader", V7, "9.0 (DT_TLSDESC_*), 10 (PT_TLS)", "no PT_TLS segment and no DT_TLSDESC_* tags",
         "unsupported DT_TLSDESC / TLS segment rules"),
    Rule("no-tls", "loader", V8, "10 (ELF TLS and TLSDESC)", "no PT_TLS segment and no DT_TLSDESC_* tags",
         "unused DT entry (DT_TLSDESC_* before 10)"),
    # Sound ELF, though no released linker refuses either (android-15.0.0_r1
    # loads both copies without a word).
    Rule("p-align", "format", ABIS, "none of the released linkers", "every segment's p_align is 0 or a power of two",
         ""),
    Rule("pt-note", "format", ABIS, "none of the released linkers", "each PT_NOTE inside the file, "
         "p_filesz == p_memsz", ""),
    Rule("soname", "interface", ABIS, "", f"soname is {SONAME}", ""),
    Rule("exports", "interface", ABIS, "", "exports exactly module_sensor_setLoglevel (a function) and "
         "sensor_debug_level (a 4-byte object), global and of default visibility", ""),
    Rule("level-storage", "interface", ABIS, "", "sensor_debug_level lies in zero-initialised storage", ""),
    Rule("no-initialisers", "interface", ABIS, "", "nothing runs at load: no DT_INIT, DT_INIT_ARRAY or "
         "DT_PREINIT_ARRAY", ""),
    Rule("needed", "interface", ABIS, "", "DT_NEEDED is libcutils.so and libc.so, bare sonames", ""),
    Rule("imports", "interface", V7, "", "imports property_get and the stack protector's names only", ""),
    Rule("imports", "interface", V8, "", "imports property_get and __stack_chk_fail only", ""),
    Rule("no-search-path", "interface", ABIS, "", "no DT_RPATH or DT_RUNPATH: the device's own paths apply", ""),
    Rule("eabi", "build", V7, "", "e_flags say EABI version 5 with the soft-float calling convention", ""),
    Rule("bind-now", "build", ABIS, "", "BIND_NOW (DF_BIND_NOW or DF_1_NOW)", ""),
    Rule("relro", "build", ABIS, "", "a PT_GNU_RELRO segment", ""),
    Rule("gnu-stack", "build", ABIS, "", "a non-executable PT_GNU_STACK", ""),
    Rule("stack-protector", "build", V7, "", "built with stack protection: imports __stack_chk_fail and "
         "__stack_chk_guard", ""),
    Rule("stack-protector", "build", V8, "", "built with stack protection: imports __stack_chk_fail (the guard is "
         "read from the thread pointer)", ""),
    Rule("unwind", "build", V7, "", "every function has an unwind entry, none of them EXIDX_CANTUNWIND", ""),
    Rule("unwind", "build", V8, "", "a PT_GNU_EH_FRAME table whose FDEs cover .text from its start to its end", ""),
    Rule("no-branch-protection", "build", V8, "", "no DT_AARCH64_BTI_PLT / DT_AARCH64_PAC_PLT tag and no BTI or PAC "
         "in a PT_GNU_PROPERTY note: 7.1 to 11 warn \"unused DT entry\" at every load, and only Armv8.5 CPUs on 12 "
         "and later gain", ""),
    Rule("stripped", "build", ABIS, "", "the file to ship is stripped: no .symtab and no debug sections", ""),
    Rule("prebuilt-align-16k", "build", ABIS, "", "every PT_LOAD's p_align at least 16384, the 32-bit file's too: "
         "an Android 15 product that sets PRODUCT_CHECK_PREBUILT_MAX_PAGE_SIZE checks every prebuilt with "
         "check_elf_file.py --max-page-size=16384 (16 checks only 64-bit files), which fails the build with "
         "\"Load segment has alignment N but 16384 required.\"", ""),
]


def rule(rule_id, abi):
    """The rule of that id as it stands for abi (for the host: its first form)."""
    forms = [r for r in RULES if r.id == rule_id]
    return next((r for r in forms if abi in r.abis), forms[0])


PT_LOAD, PT_DYNAMIC, PT_NOTE, PT_PHDR, PT_TLS = 1, 2, 4, 6, 7
PT_GNU_EH_FRAME, PT_GNU_STACK, PT_GNU_RELRO, PT_GNU_PROPERTY = 0x6474E550, 0x6474E551, 0x6474E552, 0x6474E553
PT_ARM_EXIDX = 0x70000001
PF_X, PF_W = 1, 2
SHT_SYMTAB, SHT_STRTAB, SHT_DYNAMIC, SHT_NOBITS, SHT_DYNSYM = 2, 3, 6, 8, 11
DT = dict(NULL=0, NEEDED=1, PLTRELSZ=2, PLTGOT=3, HASH=4, STRTAB=5, SYMTAB=6, RELA=7, RELASZ=8, RELAENT=9,
          STRSZ=10, SYMENT=11, INIT=12, FINI=13, SONAME=14, RPATH=15, SYMBOLIC=16, REL=17, RELSZ=18, RELENT=19,
          PLTREL=20, DEBUG=21, TEXTREL=22, JMPREL=23, BIND_NOW=24, INIT_ARRAY=25, FINI_ARRAY=26,
          INIT_ARRAYSZ=27, FINI_ARRAYSZ=28, RUNPATH=29, FLAGS=30, PREINIT_ARRAY=32, PREINIT_ARRAYSZ=33,
          RELRSZ=35, RELR=36, RELRENT=37, ANDROID_REL=0x6000000F, ANDROID_RELSZ=0x60000010,
          ANDROID_RELA=0x60000011, ANDROID_RELASZ=0x60000012, ANDROID_RELR=0x6FFFE000,
          ANDROID_RELRSZ=0x6FFFE001, ANDROID_RELRENT=0x6FFFE003, GNU_HASH=0x6FFFFEF5, TLSDESC_PLT=0x6FFFFEF6,
          TLSDESC_GOT=0x6FFFFEF7, VERSYM=0x6FFFFFF0, RELACOUNT=0x6FFFFFF9, RELCOUNT=0x6FFFFFFA,
          FLAGS_1=0x6FFFFFFB, VERDEF=0x6FFFFFFC, VERDEFNUM=0x6FFFFFFD, VERNEED=0x6FFFFFFE, VERNEEDNUM=0x6FFFFFFF,
          AARCH64_BTI_PLT=0x70000001, AARCH64_PAC_PLT=0x70000003, AARCH64_VARIANT_PCS=0x70000005)
DT_NAMES = {v: k for k, v in DT.items()}
# The tags android-7.1.1_r1's soinfo::prelink_image has a case for, on ARM
# and on arm64 (where the REL ones are errors of rela-format).
KNOWN_TAGS = {DT[n] for n in "NULL NEEDED PLTRELSZ PLTGOT HASH STRTAB SYMTAB RELA RELASZ STRSZ SYMENT INIT FINI "
              "SONAME SYMBOLIC REL RELSZ PLTREL DEBUG TEXTREL JMPREL BIND_NOW INIT_ARRAY FINI_ARRAY "
              "INIT_ARRAYSZ FINI_ARRAYSZ RUNPATH FLAGS PREINIT_ARRAY PREINIT_ARRAYSZ ANDROID_REL ANDROID_RELSZ "
              "ANDROID_RELA ANDROID_RELASZ GNU_HASH VERSYM RELACOUNT FLAGS_1 VERDEF VERDEFNUM VERNEED "
              "VERNEEDNUM".split()}
KNOWN_TAGS = {"armeabi-v7a": KNOWN_TAGS | {DT["RELENT"], DT["RELCOUNT"]}, "arm64-v8a": KNOWN_TAGS | {DT["RELAENT"]}}
RELR_TAGS = {DT[n] for n in "RELR RELRSZ RELRENT ANDROID_RELR ANDROID_RELRSZ ANDROID_RELRENT".split()}
DF_TEXTREL, DF_BIND_NOW = 0x4, 0x8
DF_1_NOW, DF_1_GLOBAL, DF_1_NODELETE = 0x1, 0x2, 0x8
ARM_RELOCS = {0: "NONE", 2: "ABS32", 3: "REL32", 17: "TLS_DTPMOD32", 20: "COPY", 21: "GLOB_DAT", 22: "JUMP_SLOT",
              23: "RELATIVE", 160: "IRELATIVE"}
AARCH64_RELOCS = {0: "NONE", 257: "ABS64", 258: "ABS32", 259: "ABS16", 260: "PREL64", 261: "PREL32", 262: "PREL16",
                  1024: "COPY", 1025: "GLOB_DAT", 1026: "JUMP_SLOT", 1027: "RELATIVE", 1028: "TLS_DTPMOD64",
                  1029: "TLS_DTPREL64", 1030: "TLS_TPREL64", 1031: "TLSDESC", 1032: "IRELATIVE"}
# What the rule accepts; the 64-bit ones that 7.1 takes and 11 no longer does.
ACCEPTED_RELOCS = {"armeabi-v7a": {0, 2, 3, 21, 22, 23, 160}, "arm64-v8a": {0, 257, 1025, 1026, 1027, 1032}}
DROPPED_IN_11 = {258, 259, 260, 261, 262}
COPY_RELOC = {"armeabi-v7a": 20, "arm64-v8a": 1024}
EM = {"armeabi-v7a": 40, "arm64-v8a": 183}
EF_ARM_EABIMASK, EF_ARM_EABI_VER5, EF_ARM_ABI_FLOAT_SOFT = 0xFF000000, 0x05000000, 0x200
ET_DYN = 3
GNU_PROPERTY_AARCH64_FEATURE_1_AND, NT_GNU_PROPERTY_TYPE_0 = 0xC0000000, 5


class Layout(collections.namedtuple("Layout", "size32 size64 fields")):
    """An ELF structure: its size and, per field, (32-bit offset, format, 64-bit offset, format)."""

    def size(self, wide):
        return self.size64 if wide else self.size32

    def field(self, name, wide):
        off32, fmt32, off64, fmt64 = self.fields[name]
        return (off64, fmt64) if wide else (off32, fmt32)


EHDR = Layout(52, 64, dict(type=(16, "H", 16, "H"), machine=(18, "H", 18, "H"), version=(20, "I", 20, "I"),
                           phoff=(28, "I", 32, "Q"), shoff=(32, "I", 40, "Q"), flags=(36, "I", 48, "I"),
                           phentsize=(42, "H", 54, "H"), phnum=(44, "H", 56, "H"), shentsize=(46, "H", 58, "H"),
                           shnum=(48, "H", 60, "H"), shstrndx=(50, "H", 62, "H")))
PHDR = Layout(32, 56, dict(type=(0, "I", 0, "I"), flags=(24, "I", 4, "I"), offset=(4, "I", 8, "Q"),
                           vaddr=(8, "I", 16, "Q"), filesz=(16, "I", 32, "Q"), memsz=(20, "I", 40, "Q"),
                           align=(28, "I", 48, "Q")))
SHDR = Layout(40, 64, dict(name=(0, "I", 0, "I"), type=(4, "I", 4, "I"), flags=(8, "I", 8, "Q"),
                           addr=(12, "I", 16, "Q"), offset=(16, "I", 24, "Q"), size=(20, "I", 32, "Q"),
                           link=(24, "I", 40, "I"), entsize=(36, "I", 56, "Q")))
DYN = Layout(8, 16, dict(tag=(0, "i", 0, "q"), val=(4, "I", 8, "Q")))
SYM = Layout(16, 24, dict(name=(0, "I", 0, "I"), value=(4, "I", 8, "Q"), size=(8, "I", 16, "Q"),
                          info=(12, "B", 4, "B"), other=(13, "B", 5, "B"), shndx=(14, "H", 6, "H")))
REL = Layout(8, 24, dict(offset=(0, "I", 0, "Q"), info=(4, "I", 8, "Q")))  # REL on ARM, RELA on arm64
Symbol = collections.namedtuple("Symbol", "name value size bind type visibility shndx")


class Malformed(Exception):
    """A structure that does not fit in the file."""


class Elf:
    """The parts of an ELF file that the loader reads, bounds-checked."""

    def __init__(self, data):
        self.data = data
        if len(data) < 52 or data[:4] != b"\x7fELF":
            raise Malformed("no ELF header")
        self.wide = data[4] == 2
        self.order = ">" if data[5] == 2 else "<"
        header = self.record(EHDR, 0)
        (self.e_type, self.e_machine, self.e_version, self.e_phoff, self.e_shoff, self.e_flags, self.e_phnum,
         self.e_shentsize, self.e_shnum, self.e_shstrndx) = (header[k] for k in (
             "type", "machine", "version", "phoff", "shoff", "flags", "phnum", "shentsize", "shnum", "shstrndx"))
        self.phdr_size = PHDR.size(self.wide)
        # Both tables as the linker reads them, whatever e_phentsize and
        # e_shentsize say, and only where they lie inside the file.
        self.phdrs = []
        if self.e_phoff + self.e_phnum * self.phdr_size <= len(data):
            self.phdrs = [self.record(PHDR, self.e_phoff + i * self.phdr_size) for i in range(self.e_phnum)]
        self.shdrs = []
        shdr_size = SHDR.size(self.wide)
        if self.e_shoff and self.e_shoff + self.e_shnum * shdr_size <= len(data):
            self.shdrs = [self.record(SHDR, self.e_shoff + i * shdr_size) for i in range(self.e_shnum)]
        self.dynamic = []
        step = DYN.size(self.wide)
        for seg in self.segments(PT_DYNAMIC)[:1]:
            for at in range(seg["offset"], seg["offset"] + seg["filesz"] - step + 1, step):
                entry = self.record(DYN, at)
                if entry["tag"] == DT["NULL"]:
                    break
                self.dynamic.append((entry["tag"] & 0xFFFFFFFF, entry["val"]))

    def unpack(self, offset, fmt):
        fmt = self.order + fmt
        if offset < 0 or offset + struct.calcsize(fmt) > len(self.data):
            raise Malformed(f"{struct.calcsize(fmt)} bytes at offset {offset:#x} lie outside the file")
        return struct.unpack_from(fmt, self.data, offset)

    def record(self, layout, offset):
        """The fields of the structure at offset, as a dict."""
        if offset < 0 or offset + layout.size(self.wide) > len(self.data):
            raise Malformed(f"{layout.size(self.wide)} bytes at offset {offset:#x} lie outside the file")
        out = {}
        for name in layout.fields:
            at, fmt = layout.field(name, self.wide)
            out[name] = self.unpack(offset + at, fmt)[0]
        return out

    def abi(self):
        return "arm64-v8a" if self.wide else "armeabi-v7a"

    def segments(self, p_type):
        return [p for p in self.phdrs if p["type"] == p_type]

    def tag_values(self, name):
        return [v for t, v in self.dynamic if t == DT[name]]

    def tag(self, name, default=None):
        values = self.tag_values(name)
        return values[0] if values else default

    def offset_of(self, vaddr, size=1):
        """The file offset of size bytes at vaddr, from the PT_LOAD that holds them."""
        for p in self.segments(PT_LOAD):
            if p["vaddr"] <= vaddr and vaddr + size <= p["vaddr"] + p["filesz"]:
                return vaddr - p["vaddr"] + p["offset"]
        raise Malformed(f"address {vaddr:#x} lies in no PT_LOAD's file contents")

    def read(self, vaddr, fmt):
        return self.unpack(self.offset_of(vaddr, struct.calcsize("<" + fmt)), fmt)

    def c_string(self, offset, end=None):
        """The NUL-terminated string at a file offset, cut at end."""
        end = len(self.data) if end is None else min(end, len(self.data))
        stop = self.data.find(b"\0", offset, end)
        return self.data[offset:stop if stop >= 0 else end].decode("latin-1")

    def string(self, index):
        """The dynamic string at index, or None where the index is not below
        DT_STRSZ; as in the linker, only the index is checked against it."""
        if index >= self.tag("STRSZ", 0):
            return None
        return self.c_string(self.offset_of(self.tag("STRTAB", 0)) + index)

    def tag_strings(self, name):
        """The dynamic strings that the tags of this name index (DT_NEEDED,
        DT_SONAME), None for each index past DT_STRSZ."""
        return [self.string(v) for v in self.tag_values(name)]

    def symbol_count(self):
        """The number of dynamic symbols, from the hash table as the linker sees it."""
        gnu = self.tag("GNU_HASH")
        if gnu is not None:
            nbuckets, symoffset, maskwords, _ = self.read(gnu, "IIII")
            buckets_at = gnu + 16 + maskwords * (8 if self.wide else 4)
            buckets = [self.read(buckets_at + 4 * i, "I")[0] for i in range(nbuckets)]
            last = max(buckets, default=0)
            if last < symoffset:
                return symoffset
            chains_at = buckets_at + 4 * nbuckets
            while not self.read(chains_at + 4 * (last - symoffset), "I")[0] & 1:
                last += 1
            return last + 1
        sysv = self.tag("HASH")
        if sysv is not None:
            return self.read(sysv + 4, "I")[0]
        return next((s["size"] // SYM.size(self.wide) for s in self.shdrs if s["type"] == SHT_DYNSYM), 0)

    def symbol_table(self, offsets, name):
        """The symbols at the file offsets given, named through name(index)."""
        out = []
        for at in offsets:
            s = self.record(SYM, at)
            out.append(Symbol(name(s["name"]), s["value"], s["size"], s["info"] >> 4, s["info"] & 0xF,
                              s["other"] & 3, s["shndx"]))
        return out

    def symbols(self):
        """The dynamic symbols after the first, as the linker finds them."""
        return self.symbol_table(self.symbol_offsets(), self.string)

    def section_symbols(self):
        """The symbols of .symtab, in an unstripped file."""
        out = []
        for s in self.shdrs:
            if s["type"] == SHT_SYMTAB and s["link"] < len(self.shdrs):
                strings = self.shdrs[s["link"]]
                size = SYM.size(self.wide)
                out += self.symbol_table(range(s["offset"] + size, s["offset"] + s["size"] - size + 1, size),
                                         lambda i: self.c_string(strings["offset"] + i,
                                                                 strings["offset"] + strings["size"]))
        return out

    def relocations(self):
        """(offset, type) of every dynamic relocation, from DT_REL or DT_RELA and DT_JMPREL."""
        out = []
        step = REL.size(self.wide)
        for start, size in ((self.tag("RELA" if self.wide else "REL"), self.tag("RELASZ" if self.wide else "RELSZ", 0)),
                            (self.tag("JMPREL"), self.tag("PLTRELSZ", 0))):
            if start is None:
                continue
            base = self.offset_of(start, size) if size else 0
            for at in range(base, base + size - step + 1, step):
                r = self.record(REL, at)
                out.append((r["offset"], r["info"] & (0xFFFFFFFF if self.wide else 0xFF)))
        return out

    def section_names(self):
        """The section names, where the section name table can be read."""
        if self.e_shstrndx >= len(self.shdrs):
            return []
        table = self.shdrs[self.e_shstrndx]
        return [self.c_string(table["offset"] + s["name"], table["offset"] + table["size"]) for s in self.shdrs]

    def section(self, name):
        return next((s for s, n in zip(self.shdrs, self.section_names()) if n == name), None)

    def string_indices(self):
        """Every dynamic string index the linker may look up."""
        return ([v for t, v in self.dynamic if t in (DT["NEEDED"], DT["SONAME"], DT["RUNPATH"])]
                + [self.record(SYM, at)["name"] for at in self.symbol_offsets()])

    def symbol_offsets(self):
        """The file offsets of the dynamic symbols after the first."""
        table = self.tag("SYMTAB")
        size = SYM.size(self.wide)
        return [] if table is None else [self.offset_of(table + size * i, size) for i in range(1, self.symbol_count())]

    def pointer(self, at, encoding, base):
        """A DWARF-encoded pointer at address at: (value, its size)."""
        fmt = {0x0: "Q" if self.wide else "I", 0x2: "H", 0x3: "I", 0x4: "Q", 0xA: "h", 0xB: "i", 0xC: "q"}.get(
            encoding & 0xF)
        relative = {0x00: 0, 0x10: at, 0x30: base}.get(encoding & 0x70)
        if fmt is None or relative is None:
            raise Malformed(f"pointer encoding {encoding:#x} at {at:#x}")
        return (self.read(at, fmt)[0] + relative) & 0xFFFFFFFFFFFFFFFF, struct.calcsize(fmt)

    def exidx_entries(self):
        """(code address, second word) of each ARM EXIDX entry; the word 1 is
        EXIDX_CANTUNWIND. Each entry covers the code up to the next one's."""
        out = []
        for seg in self.segments(PT_ARM_EXIDX)[:1]:
            for at in range(seg["vaddr"], seg["vaddr"] + seg["filesz"] - 7, 8):
                prel31, word = self.read(at, "II")
                out.append(((at + (prel31 ^ 0x40000000) - 0x40000000) & 0xFFFFFFFF, word))
        return out

    def fde_ranges(self):
        """(start, end) of the code of each FDE in the PT_GNU_EH_FRAME table."""
        out = []
        for seg in self.segments(PT_GNU_EH_FRAME)[:1]:
            hdr = seg["vaddr"]
            version, ptr_enc, count_enc, table_enc = self.read(hdr, "BBBB")
            if version != 1 or table_enc != 0x3B:  # datarel sdata4: the sorted search table
                raise Malformed(f".eh_frame_hdr version {version}, table encoding {table_enc:#x}")
            at = hdr + 4 + self.pointer(hdr + 4, ptr_enc, hdr)[1]
            count, size = self.pointer(at, count_enc, hdr)
            for i in range(min(count, 65536)):
                start, fde = ((v + hdr) & 0xFFFFFFFFFFFFFFFF for v in self.read(at + size + 8 * i, "ii"))
                begin, length = self.fde_range(fde)
                if begin != start:
                    raise Malformed(f"the table's entry {i} says {start:#x}, its FDE {begin:#x}")
                out.append((begin, begin + length))
        return out

    def fde_range(self, fde):
        """(pc_begin, pc_range) of the FDE at address fde."""
        length, cie_pointer = self.read(fde, "Ii")
        if length in (0, 0xFFFFFFFF) or cie_pointer <= 0:
            raise Malformed(f"no FDE at {fde:#x}")
        cie = fde + 4 - cie_pointer
        version = self.read(cie + 8, "B")[0]
        at = cie + 9
        augmentation = self.c_string(self.offset_of(at), self.offset_of(at) + 16)
        at += len(augmentation) + 1
        for _ in range(2):  # code and data alignment factors
            while self.read(at, "B")[0] & 0x80:
                at += 1
            at += 1
        at += 1 if version == 1 else 0  # return register, a byte in version 1
        while version != 1 and self.read(at, "B")[0] & 0x80:
            at += 1
        at += version != 1
        encoding = 0
        if augmentation.startswith("z"):
            while self.read(at, "B")[0] & 0x80:  # the augmentation data's length
                at += 1
            at += 1
            for c in augmentation[1:]:
                if c == "R":
                    encoding = self.read(at, "B")[0]
                    at += 1
                elif c == "L":
                    at += 1
                elif c == "P":
                    at += 1 + self.pointer(at + 1, self.read(at, "B")[0], 0)[1]
        begin, size = self.pointer(fde + 8, encoding, 0)
        return begin, self.pointer(fde + 8 + size, encoding & 0xF, 0)[0]


def check_loader(elf, broken, abi):
    """What Android's linker checks or does at load, in its order; False
    where a fatal failure stops the linker, and the checks that would read
    what it could not."""
    wide = abi == "arm64-v8a"
    page = PAGE[abi]
    if (elf.wide != wide or elf.order != "<" or elf.e_type != ET_DYN or elf.e_version != 1
            or elf.e_machine != EM[abi]):
        broken("elf-header", f"class {64 if elf.wide else 32}, {'big' if elf.order == '>' else 'little'}-endian, "
                             f"e_type {elf.e_type}, e_version {elf.e_version}, e_machine {elf.e_machine}")
        return False
    phdr_end = elf.e_phoff + elf.e_phnum * elf.phdr_size
    if not 1 <= elf.e_phnum <= 65536 // elf.phdr_size or phdr_end > len(elf.data):
        broken("phdr-table", f"e_phnum {elf.e_phnum} at offset {elf.e_phoff:#x}")
        return False
    if elf.e_phoff == 0 or (elf.e_shnum and elf.e_shoff == 0):
        broken("table-offsets", f"e_phoff {elf.e_phoff:#x}, e_shoff {elf.e_shoff:#x}")
        if elf.e_phoff == 0:
            return False
    if elf.e_shentsize != SHDR.size(wide):
        broken("shentsize", f"e_shentsize {elf.e_shentsize:#x}")
    if elf.e_shstrndx == 0:
        broken("shstrndx", "e_shstrndx 0")
    if elf.e_shnum == 0:
        broken("section-headers", "e_shnum 0: has no section headers")
        return False
    if not elf.shdrs:
        if elf.e_shoff:
            broken("section-headers", f"{elf.e_shnum} headers at offset {elf.e_shoff:#x} reach past the file end")
        return False
    dynamic = [s for s in elf.shdrs if s["type"] == SHT_DYNAMIC]
    if not dynamic or dynamic[0]["link"] >= len(elf.shdrs) or elf.shdrs[dynamic[0]["link"]]["type"] != SHT_STRTAB:
        broken("dynamic-section", "no SHT_DYNAMIC section" if not dynamic else f"sh_link {dynamic[0]['link']}")
    pt_dynamic = elf.segments(PT_DYNAMIC)
    if not pt_dynamic:
        broken("pt-dynamic", "no PT_DYNAMIC")
        return False
    if dynamic and (dynamic[0]["offset"], dynamic[0]["size"]) != (pt_dynamic[0]["offset"], pt_dynamic[0]["filesz"]):
        broken("dynamic-matches", f"section at {dynamic[0]['offset']:#x} size {dynamic[0]['size']:#x}, "
                                  f"PT_DYNAMIC at {pt_dynamic[0]['offset']:#x} size {pt_dynamic[0]['filesz']:#x}")

    loads = elf.segments(PT_LOAD)
    if not any(p["offset"] <= elf.e_phoff and phdr_end <= p["offset"] + p["filesz"] for p in loads):
        broken("phdr-loaded", f"table at {elf.e_phoff:#x}..{phdr_end:#x}")
    for p in loads:
        if p["offset"] % page != p["vaddr"] % page:
            broken("load-congruent", f"PT_LOAD offset {p['offset']:#x}, address {p['vaddr']:#x}")
        if p["flags"] & PF_W and p["flags"] & PF_X:
            broken("no-wx-load", f"PT_LOAD at {p['vaddr']:#x} has flags {p['flags']:#x}")
        # One that is not a power of two is skipped with a warning.
        if wide and p["align"] < 16384 and not p["align"] & (p["align"] - 1):
            broken("load-align-16k", f"PT_LOAD at {p['vaddr']:#x} has p_align {p['align']:#x}")
    for p in elf.phdrs:
        if p["align"] & (p["align"] - 1):
            broken("p-align", f"segment type {p['type']:#x} has p_align {p['align']:#x}")
    for p in elf.segments(PT_NOTE):
        if p["filesz"] != p["memsz"] or p["offset"] + p["filesz"] > len(elf.data):
            broken("pt-note", f"offset {p['offset']:#x}, p_filesz {p['filesz']:#x}, p_memsz {p['memsz']:#x}")
    if elf.segments(PT_TLS) or elf.tag_values("TLSDESC_PLT") or elf.tag_values("TLSDESC_GOT"):
        broken("no-tls", "PT_TLS or DT_TLSDESC_* present")

    unknown = [t for t, _ in elf.dynamic if t not in KNOWN_TAGS[abi] and t not in RELR_TAGS
               and t not in (DT["TLSDESC_PLT"], DT["TLSDESC_GOT"])]
    if unknown:
        broken("known-dt-tags", "tags " + ", ".join(DT_NAMES.get(t, f"{t:#x}") for t in unknown))
    relr = [DT_NAMES[t] for t, _ in elf.dynamic if t in RELR_TAGS]
    if relr:
        broken("no-relr", ", ".join(relr))
    flags_1 = elf.tag("FLAGS_1", 0)
    if flags_1 & ~(DF_1_NOW | DF_1_GLOBAL | DF_1_NODELETE):
        broken("dt-flags-1", f"DT_FLAGS_1 {flags_1:#x}")
    # The relocation format: the one the ABI has, the other one an error.
    own, other = ("RELA", "REL") if wide else ("REL", "RELA")
    problems = []
    if elf.tag("PLTREL", DT[own]) != DT[own]:
        problems.append(f"DT_PLTREL {elf.tag('PLTREL')}")
    if elf.tag(own + "ENT", REL.size(wide)) != REL.size(wide) or elf.tag("SYMENT", SYM.size(wide)) != SYM.size(wide):
        problems.append(f"DT_{own}ENT {elf.tag(own + 'ENT')}, DT_SYMENT {elf.tag('SYMENT')}")
    present = [n for n in (other, other + "SZ", "ANDROID_" + other) if elf.tag_values(n)]
    if present:
        problems.append(", ".join("DT_" + n for n in present) + " present")
    if problems:
        broken("rela-format" if wide else "rel-format", "; ".join(problems))
    gnu = elf.tag("GNU_HASH")
    if gnu is None and elf.tag("HASH") is None:
        broken("hash-table", "neither DT_HASH nor DT_GNU_HASH")
        return False
    if gnu is not None:
        maskwords = elf.read(gnu + 8, "I")[0]
        if maskwords == 0 or maskwords & (maskwords - 1):
            broken("hash-table", f"GNU hash with {maskwords} mask words")
    if elf.tag("STRTAB") is None or elf.tag("SYMTAB") is None:
        broken("pt-dynamic", "no DT_STRTAB or DT_SYMTAB")
        return False
    size = elf.tag("STRSZ", 0)
    past = sorted(i for i in elf.string_indices() if i >= size)
    if past:
        broken("strtab-bounds", f"DT_STRSZ {size}; string indices {past}")

    names = AARCH64_RELOCS if wide else ARM_RELOCS
    bad = sorted({t for _, t in elf.relocations() if t not in ACCEPTED_RELOCS[abi]})
    if bad:
        broken("reloc-types", ", ".join(
            f"R_{'AARCH64' if wide else 'ARM'}_{names[t]}" + (" (not supported)" if t == COPY_RELOC[abi] else
                                                              " (gone from 11)" if wide and t in DROPPED_IN_11 else
                                                              " (unknown to 7.1)")
            if t in names else f"unknown reloc type {t}" for t in bad))
    if elf.tag_values("TEXTREL") or elf.tag("FLAGS", 0) & DF_TEXTREL:
        broken("no-text-relocations", "DT_TEXTREL or DF_TEXTREL present")
    for relro in elf.segments(PT_GNU_RELRO):
        end = relro["vaddr"] + relro["memsz"]
        page_end = -(-end // page) * page
        for p in loads:
            if p["flags"] & PF_W and p["vaddr"] < page_end and end < p["vaddr"] + p["memsz"]:
                broken("relro-page", f"RELRO ends at {end:#x}, read-only up to {page_end:#x}, "
                                     f"writable data from {max(end, p['vaddr']):#x} to {p['vaddr'] + p['memsz']:#x}")
    return True


def check_interface(elf, broken, device, abi):
    sonames = elf.tag_strings("SONAME")
    if None not in sonames and sonames != [SONAME]:
        broken("soname", f"found {sonames}")
    if elf.tag_values("INIT") or elf.tag_values("INIT_ARRAY") or elf.tag_values("PREINIT_ARRAY"):
        broken("no-initialisers", "DT_INIT, DT_INIT_ARRAY or DT_PREINIT_ARRAY present")
    symbols = [s for s in elf.symbols() if s.name and s.bind != 0]  # named, not STB_LOCAL
    defined = {s.name: s for s in symbols if s.shndx != 0}
    imported = {s.name for s in symbols if s.shndx == 0}
    wrong = [n for n, s in defined.items() if EXPORTS.get(n) != s.type or s.bind != 1 or s.visibility != 0
             or (n == "sensor_debug_level" and s.size != 4)]
    if set(defined) != set(EXPORTS) or wrong:
        broken("exports", f"found {sorted(defined)}" + (f"; wrong type, binding, visibility or size: {wrong}"
                                                        if wrong else ""))
    level = defined.get("sensor_debug_level")
    if level is not None and not any(p["vaddr"] + p["filesz"] <= level.value < p["vaddr"] + p["memsz"]
                                     for p in elf.segments(PT_LOAD)):
        broken("level-storage", f"at {level.value:#x}, inside a segment's file contents")
    if not device:
        return
    needed = elf.tag_strings("NEEDED")
    if None not in needed and needed != NEEDED:
        broken("needed", f"found {needed}")
    if not imported <= {"property_get"} | STACK_PROTECTOR[abi] or "property_get" not in imported:
        broken("imports", f"found {sorted(imported)}")
    if not STACK_PROTECTOR[abi] <= imported:
        broken("stack-protector", f"imports {sorted(imported)}")
    if elf.tag_values("RPATH") or elf.tag_values("RUNPATH"):
        broken("no-search-path", "DT_RPATH or DT_RUNPATH present")


def branch_protection(elf):
    """The AArch64 feature bits (BTI 1, PAC 2) of the PT_GNU_PROPERTY notes."""
    bits = 0
    for seg in elf.segments(PT_GNU_PROPERTY):
        at, end = seg["offset"], seg["offset"] + seg["filesz"]
        while at + 12 <= end:
            namesz, descsz, note_type = elf.unpack(at, "III")
            desc = at + 12 + (namesz + 3) // 4 * 4
            if note_type == NT_GNU_PROPERTY_TYPE_0:
                p = desc
                while p + 8 <= min(desc + descsz, end):
                    pr_type, pr_size = elf.unpack(p, "II")
                    if pr_type == GNU_PROPERTY_AARCH64_FEATURE_1_AND and pr_size >= 4:
                        bits |= elf.unpack(p + 8, "I")[0]
                    p += 8 + (pr_size + 7) // 8 * 8
            at = desc + (descsz + 3) // 4 * 4
    return bits


def check_build(elf, broken, abi):
    if abi == "armeabi-v7a" and (elf.e_flags & EF_ARM_EABIMASK != EF_ARM_EABI_VER5
                                 or not elf.e_flags & EF_ARM_ABI_FLOAT_SOFT):
        broken("eabi", f"e_flags {elf.e_flags:#x}")
    if not (elf.tag_values("BIND_NOW") or elf.tag("FLAGS", 0) & DF_BIND_NOW or elf.tag("FLAGS_1", 0) & DF_1_NOW):
        broken("bind-now", "neither DT_BIND_NOW, DF_BIND_NOW nor DF_1_NOW")
    if not elf.segments(PT_GNU_RELRO):
        broken("relro", "none")
    stack = elf.segments(PT_GNU_STACK)
    if not stack or stack[0]["flags"] & PF_X:
        broken("gnu-stack", "missing" if not stack else "executable")
    text = elf.section(".text")
    functions = [s.value & ~1 for s in elf.symbols() if s.type == 2 and s.shndx != 0]
    code_end = text["addr"] + text["size"] if text else max(functions, default=0) + 1
    if abi == "armeabi-v7a":
        # The last entry may be the linker's EXIDX_CANTUNWIND end marker after the code.
        entries = elf.exidx_entries()
        cant = [f"{a:#x}" for a, word in entries if word == 1 and a < code_end]
        uncovered = [f"{f:#x}" for f in functions if not any(a <= f for a, _ in entries)]
        if not entries or cant or uncovered:
            broken("unwind", "no PT_ARM_EXIDX" if not entries else f"EXIDX_CANTUNWIND for code at {cant}"
                   if cant else f"no entry for the functions at {uncovered}")
    else:
        ranges = elf.fde_ranges()
        covered = text["addr"] if text else min(functions, default=code_end)
        for start, end in sorted(ranges):
            if start > covered:
                break
            covered = max(covered, end)
        uncovered = [f"{f:#x}" for f in functions if not any(a <= f < end for a, end in ranges)]
        if not ranges or covered < code_end or uncovered:
            broken("unwind", "no PT_GNU_EH_FRAME table" if not ranges else
                   f"{len(ranges)} FDEs cover .text up to {covered:#x} of {code_end:#x}"
                   + (f", not the functions at {uncovered}" if uncovered else ""))
        tags = [n for n in ("AARCH64_BTI_PLT", "AARCH64_PAC_PLT") if elf.tag_values(n)]
        bits = branch_protection(elf)
        if tags or bits:
            broken("no-branch-protection", ", ".join(["DT_" + n for n in tags] + (
                [f"PT_GNU_PROPERTY feature bits {bits:#x}"] if bits else [])))
    small = [f"{p['vaddr']:#x} has p_align {p['align']:#x}" for p in elf.segments(PT_LOAD)
             if p["align"] < PREBUILT_ALIGN]
    if small:
        broken("prebuilt-align-16k", "PT_LOAD at " + ", ".join(small))
    unstripped = [n for n in elf.section_names() if n == ".symtab" or n.startswith(".debug")]
    if unstripped:
        broken("stripped", f"holds {', '.join(unstripped)}")


def check(data, device=True, abi="armeabi-v7a"):
    """The broken rules of the file's bytes, as (rule id, what was found)."""
    failures = []

    def broken(rule_id, found):
        failures.append((rule_id, found))

    try:
        elf = Elf(data)
        if device and not check_loader(elf, broken, abi):
            return failures  # the linker stops here
        check_interface(elf, broken, device, abi)
        if device:
            check_build(elf, broken, abi)
    except Malformed as e:
        broken("elf-header" if not failures else failures[-1][0], f"malformed: {e}")
    return failures


def list_rules():
    for r in RULES:
        abis = "both" if r.abis == ABIS else r.abis[0]
        print(f"{r.id:20} {r.group:9} {abis:11} {r.releases or '-'}: {r.text}"
              + (f" -> {r.message}" if r.message else ""))


def main(argv):
    if len(argv) == 2 and argv[1] == "--list":
        list_rules()
        return 0
    kinds = {"host": None, "device": "armeabi-v7a", **{abi: abi for abi in ABIS}}
    if len(argv) != 3 or argv[1] not in kinds:
        print(__doc__, file=sys.stderr)
        return 2
    abi = kinds[argv[1]]
    try:
        with open(argv[2], "rb") as f:
            data = f.read()
    except OSError as e:
        print(f"{argv[2]}: {e.strerror}", file=sys.stderr)
        return 2
    failures = check(data, abi is not None, abi or "armeabi-v7a")
    for rule_id, found in failures:
        r = rule(rule_id, abi)
        label = f"{r.group}, {r.releases}" if r.releases else r.group
        linker = (f"; the linker: {r.message[1:-1]}" if r.message.startswith("(") else
                  f"; the linker says: {r.message}" if r.message else "")
        print(f"{argv[2]}: rule broken: {rule_id} [{label}]: {r.text} ({found}){linker}")
    count = len(failures)
    print(f"{argv[2]}: " + ("all rules hold" if not count else f"{count} rule{'s' if count > 1 else ''} broken"))
    return 1 if failures else 0


if __name__ == "__main__":
    try:
        status = main(sys.argv)
        sys.stdout.flush()
    except BrokenPipeError:  # a reader such as head stopped early: nothing more to say
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        status = 0
    sys.exit(status)
