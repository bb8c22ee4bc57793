#!/usr/bin/env python3
"""Checks a built libtavrix_sensor_debug.so against the rules that its loaders
and its clients rely on, reading the file itself. Prints one line for each
broken rule and exits 1; exits 0 when all hold.

  elf_rules.py host FILE     the host library's interface
  elf_rules.py device FILE   the ARM device binary: interface, loading rules and build rules
  elf_rules.py --list        every rule, with its group and the releases it comes from

The loading rules model what Android's dynamic linker (bionic's linker.cpp,
linker_phdr.cpp, linker_soinfo.cpp) checks or does when it loads a 32-bit
ARM library, from android-7.1.1_r1 to android-15 and main; each names the
first release that applies it and the message the linker gives. The file is
read with bounds checks throughout: a malformed file is a broken rule, never
a crash of this script.
"""
import struct
import sys

SONAME = "libtavrix_sensor_debug.so"
EXPORTS = {"module_sensor_setLoglevel": 2, "sensor_debug_level": 1}  # name -> STT_FUNC / STT_OBJECT
NEEDED = ["libcutils.so", "libc.so"]
IMPORTS = {"property_get"}
STACK_PROTECTOR = {"__stack_chk_fail", "__stack_chk_guard"}
PAGE = 4096  # the 32-bit linker's page size at every release

# id: (group, releases, what must hold, what the linker says or does otherwise)
RULES = {
    "elf-header": ("loader", "7.1", "ELF magic, ELFCLASS32, little-endian, ET_DYN, EV_CURRENT, EM_ARM",
                   'has bad ELF magic / unexpected e_type, e_version or e_machine'),
    "phdr-table": ("loader", "7.1", "1 to 2048 program headers, the table inside the file",
                   "has invalid e_phnum / phdr offset or size"),
    "section-headers": ("loader", "7.1", "section headers present and inside the file",
                        "has no section headers / has invalid shdr offset or size"),
    "dynamic-section": ("loader", "7.1", "a SHT_DYNAMIC section whose sh_link is a SHT_STRTAB section",
                        ".dynamic section has invalid link (expected SHT_STRTAB)"),
    "pt-dynamic": ("loader", "7.1", "a PT_DYNAMIC segment", "missing PT_DYNAMIC"),
    "phdr-loaded": ("loader", "7.1", "the program headers lie inside a PT_LOAD", "phdr not in loadable segment"),
    "load-congruent": ("loader", "7.1", "each PT_LOAD's offset congruent to its address modulo 4096",
                       "couldn't map segment"),
    "no-wx-load": ("loader", "7.1 warns, 8.0 refuses", "no writable and executable PT_LOAD",
                   "has W+E (writable and executable) load segments"),
    "known-dt-tags": ("loader", "7.1", "every dynamic tag is one the linker handles",
                      "unused DT entry (logged at every load)"),
    "dt-flags-1": ("loader", "7.1", "DT_FLAGS_1 holds only DF_1_NOW, DF_1_GLOBAL and DF_1_NODELETE",
                   "unsupported flags DT_FLAGS_1"),
    "rel-format": ("loader", "7.1", "REL relocations: DT_PLTREL is DT_REL, DT_RELENT 8, DT_SYMENT 16, no RELA",
                   "unsupported DT_PLTREL / DT_RELA / DT_ANDROID_RELA; invalid DT_SYMENT"),
    "hash-table": ("loader", "7.1", "a DT_HASH or DT_GNU_HASH table; GNU hash mask words a power of 2",
                   "empty/missing DT_HASH/DT_GNU_HASH / invalid maskwords for gnu_hash"),
    "reloc-types": ("loader", "7.1", "relocations are NONE, ABS32, REL32, GLOB_DAT, JUMP_SLOT, RELATIVE or IRELATIVE",
                    "R_ARM_COPY relocations are not supported / unknown reloc type"),
    "no-text-relocations": ("loader", "7.1", "no text relocations (refused from API level 23)",
                            "has text relocations"),
    "relro-page": ("loader", "7.1", "the last page of PT_GNU_RELRO holds no writable data outside it",
                   "(no message: the page is made read-only and the first store to it faults)"),
    "shentsize": ("loader", "8.0", "e_shentsize is sizeof(Elf32_Shdr), 40", "has unsupported e_shentsize"),
    "shstrndx": ("loader", "8.0", "e_shstrndx is not 0", "has invalid e_shstrndx"),
    "table-offsets": ("loader", "8.0", "the program and section header tables have non-zero offsets",
                      "has invalid offset/size of program/section header table"),
    "dynamic-matches": ("loader", "8.0", "the .dynamic section has PT_DYNAMIC's offset and size",
                        ".dynamic section has invalid offset/size"),
    "strtab-bounds": ("loader", "9.0", "every string index (DT_NEEDED, DT_SONAME, symbols) below DT_STRSZ",
                      "strtab out of bounds error"),
    "no-relr": ("loader", "8.0 knows no RELR, 9.0 and 10 only the old tag numbers, 11 DT_RELR",
                "no RELR relocation packing", "unused DT entry: the relocations are never applied"),
    "no-tls": ("loader", "9.0 (DT_TLSDESC_*), 10 (PT_TLS)", "no PT_TLS segment and no DT_TLSDESC_* tags",
               "unsupported DT_TLSDESC / TLS segment rules"),
    "p-align": ("loader", "main", "every segment's p_align is 0 or a power of two", "p_align is not a power of 2"),
    "pt-note": ("loader", "main (an error from target SDK 37)", "each PT_NOTE inside the file, p_filesz == p_memsz",
                "PT_NOTE segment invalid"),
    "soname": ("interface", "", f"soname is {SONAME}", ""),
    "exports": ("interface", "", "exports exactly module_sensor_setLoglevel (a function) and "
                "sensor_debug_level (a 4-byte object), global and of default visibility", ""),
    "level-storage": ("interface", "", "sensor_debug_level lies in zero-initialised storage", ""),
    "no-initialisers": ("interface", "", "nothing runs at load: no DT_INIT, DT_INIT_ARRAY or DT_PREINIT_ARRAY", ""),
    "needed": ("interface", "", "DT_NEEDED is libcutils.so and libc.so, bare sonames", ""),
    "imports": ("interface", "", "imports property_get and the stack protector's names only", ""),
    "no-search-path": ("interface", "", "no DT_RPATH or DT_RUNPATH: the device's own paths apply", ""),
    "eabi": ("build", "", "e_flags say EABI version 5 with the soft-float calling convention", ""),
    "bind-now": ("build", "", "BIND_NOW (DF_BIND_NOW or DF_1_NOW)", ""),
    "relro": ("build", "", "a PT_GNU_RELRO segment", ""),
    "gnu-stack": ("build", "", "a non-executable PT_GNU_STACK", ""),
    "stack-protector": ("build", "", "built with stack protection: imports __stack_chk_fail and __stack_chk_guard",
                        ""),
    "unwind": ("build", "", "every function has an unwind entry, none of them EXIDX_CANTUNWIND", ""),
    "stripped": ("build", "", "the file to ship is stripped: no .symtab and no debug sections", ""),
}

PT_LOAD, PT_DYNAMIC, PT_NOTE, PT_PHDR, PT_TLS = 1, 2, 4, 6, 7
PT_GNU_STACK, PT_GNU_RELRO, PT_ARM_EXIDX = 0x6474E551, 0x6474E552, 0x70000001
PF_X, PF_W = 1, 2
SHT_STRTAB, SHT_DYNAMIC, SHT_NOBITS = 3, 6, 8
DT = dict(NULL=0, NEEDED=1, PLTRELSZ=2, PLTGOT=3, HASH=4, STRTAB=5, SYMTAB=6, RELA=7, RELASZ=8, RELAENT=9,
          STRSZ=10, SYMENT=11, INIT=12, FINI=13, SONAME=14, RPATH=15, SYMBOLIC=16, REL=17, RELSZ=18, RELENT=19,
          PLTREL=20, DEBUG=21, TEXTREL=22, JMPREL=23, BIND_NOW=24, INIT_ARRAY=25, FINI_ARRAY=26,
          INIT_ARRAYSZ=27, FINI_ARRAYSZ=28, RUNPATH=29, FLAGS=30, PREINIT_ARRAY=32, PREINIT_ARRAYSZ=33,
          RELRSZ=35, RELR=36, RELRENT=37, ANDROID_REL=0x6000000F, ANDROID_RELSZ=0x60000010,
          ANDROID_RELA=0x60000011, ANDROID_RELASZ=0x60000012, ANDROID_RELR=0x6FFFE000,
          ANDROID_RELRSZ=0x6FFFE001, ANDROID_RELRENT=0x6FFFE003, GNU_HASH=0x6FFFFEF5, TLSDESC_PLT=0x6FFFFEF6,
          TLSDESC_GOT=0x6FFFFEF7, VERSYM=0x6FFFFFF0, RELACOUNT=0x6FFFFFF9, RELCOUNT=0x6FFFFFFA,
          FLAGS_1=0x6FFFFFFB, VERDEF=0x6FFFFFFC, VERDEFNUM=0x6FFFFFFD, VERNEED=0x6FFFFFFE, VERNEEDNUM=0x6FFFFFFF)
DT_NAMES = {v: k for k, v in DT.items()}
# The tags android-7.1.1_r1's soinfo::prelink_image has a case for on ARM.
KNOWN_TAGS = {DT[n] for n in "NULL NEEDED PLTRELSZ PLTGOT HASH STRTAB SYMTAB RELA RELASZ STRSZ SYMENT INIT FINI "
              "SONAME SYMBOLIC REL RELSZ RELENT PLTREL DEBUG TEXTREL JMPREL BIND_NOW INIT_ARRAY FINI_ARRAY "
              "INIT_ARRAYSZ FINI_ARRAYSZ RUNPATH FLAGS PREINIT_ARRAY PREINIT_ARRAYSZ ANDROID_REL ANDROID_RELSZ "
              "ANDROID_RELA ANDROID_RELASZ GNU_HASH VERSYM RELACOUNT RELCOUNT FLAGS_1 VERDEF VERDEFNUM VERNEED "
              "VERNEEDNUM".split()}
RELR_TAGS = {DT[n] for n in "RELR RELRSZ RELRENT ANDROID_RELR ANDROID_RELRSZ ANDROID_RELRENT".split()}
DF_TEXTREL, DF_BIND_NOW = 0x4, 0x8
DF_1_NOW, DF_1_GLOBAL, DF_1_NODELETE = 0x1, 0x2, 0x8
R_ARM_COPY = 20
ARM_RELOCS = {0: "NONE", 2: "ABS32", 3: "REL32", 21: "GLOB_DAT", 22: "JUMP_SLOT", 23: "RELATIVE", 160: "IRELATIVE"}
EM_ARM, EM_X86_64, ET_DYN = 40, 62, 3
EF_ARM_EABIMASK, EF_ARM_EABI_VER5, EF_ARM_ABI_FLOAT_SOFT = 0xFF000000, 0x05000000, 0x200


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
        w = "Q" if self.wide else "I"
        (self.e_type, self.e_machine, self.e_version, _, self.e_phoff, self.e_shoff, self.e_flags, _,
         self.e_phentsize, self.e_phnum, self.e_shentsize, self.e_shnum, self.e_shstrndx) = \
            self.unpack(16, f"HHI{w}{w}{w}IHHHHHH")
        self.phdrs = []
        for i in range(min(self.e_phnum, 4096)):
            if self.wide:
                p_type, p_flags, p_offset, p_vaddr, _, p_filesz, p_memsz, p_align = \
                    self.unpack(self.e_phoff + i * 56, "IIQQQQQQ")
            else:
                p_type, p_offset, p_vaddr, _, p_filesz, p_memsz, p_flags, p_align = \
                    self.unpack(self.e_phoff + i * 32, "IIIIIIII")
            self.phdrs.append(dict(type=p_type, flags=p_flags, offset=p_offset, vaddr=p_vaddr,
                                   filesz=p_filesz, memsz=p_memsz, align=p_align))
        self.shdrs = []
        shdr_size = 64 if self.wide else 40  # as the linker reads them, whatever e_shentsize says
        if self.e_shoff and self.e_shoff + self.e_shnum * shdr_size <= len(data):
            for i in range(self.e_shnum):
                fmt = "IIQQQQIIQQ" if self.wide else "IIIIIIIIII"
                name, sh_type, flags, addr, offset, size, link, info, _, entsize = \
                    self.unpack(self.e_shoff + i * shdr_size, fmt)
                self.shdrs.append(dict(name=name, type=sh_type, flags=flags, addr=addr, offset=offset, size=size,
                                       link=link, entsize=entsize))
        self.dynamic = []
        for seg in self.segments(PT_DYNAMIC)[:1]:
            step = 16 if self.wide else 8
            for at in range(seg["offset"], seg["offset"] + seg["filesz"] - step + 1, step):
                tag, val = self.unpack(at, "qQ" if self.wide else "iI")
                if tag == DT["NULL"]:
                    break
                self.dynamic.append((tag & 0xFFFFFFFF, val))

    def unpack(self, offset, fmt):
        fmt = self.order + fmt
        if offset < 0 or offset + struct.calcsize(fmt) > len(self.data):
            raise Malformed(f"{struct.calcsize(fmt)} bytes at offset {offset:#x} lie outside the file")
        return struct.unpack_from(fmt, self.data, offset)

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

    def string(self, index):
        """The dynamic string at index, or None where it lies past DT_STRSZ."""
        size = self.tag("STRSZ", 0)
        if index >= size:
            return None
        start = self.offset_of(self.tag("STRTAB", 0), size)
        end = self.data.find(b"\0", start + index, start + size)
        return self.data[start + index:end if end >= 0 else start + size].decode("latin-1")

    def symbol_count(self):
        """The number of dynamic symbols, from the hash table as the linker sees it."""
        gnu = self.tag("GNU_HASH")
        if gnu is not None:
            nbuckets, symoffset, maskwords, _ = self.unpack(self.offset_of(gnu, 16), "IIII")
            buckets_at = gnu + 16 + maskwords * (8 if self.wide else 4)
            buckets = [self.unpack(self.offset_of(buckets_at + 4 * i, 4), "I")[0] for i in range(nbuckets)]
            last = max(buckets, default=0)
            if last < symoffset:
                return symoffset
            chains_at = buckets_at + 4 * nbuckets
            while not self.unpack(self.offset_of(chains_at + 4 * (last - symoffset), 4), "I")[0] & 1:
                last += 1
            return last + 1
        sysv = self.tag("HASH")
        if sysv is not None:
            return self.unpack(self.offset_of(sysv + 4, 4), "I")[0]
        for s in self.shdrs:
            if s["type"] == 11:  # SHT_DYNSYM
                return s["size"] // (24 if self.wide else 16)
        return 0

    def symbols(self):
        """(name, value, size, bind, type, visibility, shndx) of each dynamic symbol after the first."""
        table = self.tag("SYMTAB")
        if table is None:
            return []
        out = []
        for i in range(1, self.symbol_count()):
            if self.wide:
                name, info, other, shndx, value, size = self.unpack(self.offset_of(table + 24 * i, 24), "IBBHQQ")
            else:
                name, value, size, info, other, shndx = self.unpack(self.offset_of(table + 16 * i, 16), "IIIBBH")
            out.append((self.string(name), value, size, info >> 4, info & 0xF, other & 3, shndx))
        return out

    def relocations(self):
        """(offset, type) of every REL relocation, from DT_REL and DT_JMPREL."""
        out = []
        for start, size in ((self.tag("REL"), self.tag("RELSZ", 0)), (self.tag("JMPREL"), self.tag("PLTRELSZ", 0))):
            if start is None:
                continue
            base = self.offset_of(start, size) if size else 0
            for at in range(base, base + size - 7, 8):
                r_offset, r_info = self.unpack(at, "II")
                out.append((r_offset, r_info & 0xFF))
        return out


def check_loader(elf, broken):
    """What Android's linker checks or does at load, in its order; a fatal
    failure stops the checks that need what it could not read."""
    if (elf.wide or elf.order != "<" or elf.e_type != ET_DYN or elf.e_version != 1 or elf.e_machine != EM_ARM):
        broken("elf-header", f"class {64 if elf.wide else 32}, {'big' if elf.order == '>' else 'little'}-endian, "
                             f"e_type {elf.e_type}, e_version {elf.e_version}, e_machine {elf.e_machine}")
        return
    if not 1 <= elf.e_phnum <= 65536 // 32 or elf.e_phoff + elf.e_phnum * 32 > len(elf.data):
        broken("phdr-table", f"e_phnum {elf.e_phnum} at offset {elf.e_phoff:#x}")
        return
    if elf.e_phoff == 0 or (elf.e_shnum and elf.e_shoff == 0):
        broken("table-offsets", f"e_phoff {elf.e_phoff:#x}, e_shoff {elf.e_shoff:#x}")
    if elf.e_shentsize != 40:
        broken("shentsize", f"e_shentsize {elf.e_shentsize:#x}")
    if elf.e_shstrndx == 0:
        broken("shstrndx", "e_shstrndx 0")
    if elf.e_shnum == 0:
        broken("section-headers", "e_shnum 0: has no section headers")
        return
    if not elf.shdrs:
        broken("section-headers", f"{elf.e_shnum} headers at offset {elf.e_shoff:#x} reach past the file end")
        return
    dynamic = [s for s in elf.shdrs if s["type"] == SHT_DYNAMIC]
    if not dynamic or dynamic[0]["link"] >= len(elf.shdrs) or elf.shdrs[dynamic[0]["link"]]["type"] != SHT_STRTAB:
        broken("dynamic-section", "no SHT_DYNAMIC section" if not dynamic else f"sh_link {dynamic[0]['link']}")
    pt_dynamic = elf.segments(PT_DYNAMIC)
    if not pt_dynamic:
        broken("pt-dynamic", "no PT_DYNAMIC")
        return
    if dynamic and (dynamic[0]["offset"], dynamic[0]["size"]) != (pt_dynamic[0]["offset"], pt_dynamic[0]["filesz"]):
        broken("dynamic-matches", f"section at {dynamic[0]['offset']:#x} size {dynamic[0]['size']:#x}, "
                                  f"PT_DYNAMIC at {pt_dynamic[0]['offset']:#x} size {pt_dynamic[0]['filesz']:#x}")

    loads = elf.segments(PT_LOAD)
    phdr_end = elf.e_phoff + elf.e_phnum * 32
    if not any(p["offset"] <= elf.e_phoff and phdr_end <= p["offset"] + p["filesz"] for p in loads):
        broken("phdr-loaded", f"table at {elf.e_phoff:#x}..{phdr_end:#x}")
    for p in loads:
        if p["offset"] % PAGE != p["vaddr"] % PAGE:
            broken("load-congruent", f"PT_LOAD offset {p['offset']:#x}, address {p['vaddr']:#x}")
        if p["flags"] & PF_W and p["flags"] & PF_X:
            broken("no-wx-load", f"PT_LOAD at {p['vaddr']:#x} has flags {p['flags']:#x}")
    for p in elf.phdrs:
        if p["align"] & (p["align"] - 1):
            broken("p-align", f"segment type {p['type']:#x} has p_align {p['align']:#x}")
    for p in elf.segments(PT_NOTE):
        if p["filesz"] != p["memsz"] or p["offset"] + p["filesz"] > len(elf.data):
            broken("pt-note", f"offset {p['offset']:#x}, p_filesz {p['filesz']:#x}, p_memsz {p['memsz']:#x}")
    if elf.segments(PT_TLS) or elf.tag_values("TLSDESC_PLT") or elf.tag_values("TLSDESC_GOT"):
        broken("no-tls", "PT_TLS or DT_TLSDESC_* present")

    unknown = [t for t, _ in elf.dynamic if t not in KNOWN_TAGS and t not in RELR_TAGS
               and t not in (DT["TLSDESC_PLT"], DT["TLSDESC_GOT"])]
    if unknown:
        broken("known-dt-tags", "tags " + ", ".join(DT_NAMES.get(t, f"{t:#x}") for t in unknown))
    relr = [DT_NAMES[t] for t, _ in elf.dynamic if t in RELR_TAGS]
    if relr:
        broken("no-relr", ", ".join(relr))
    flags_1 = elf.tag("FLAGS_1", 0)
    if flags_1 & ~(DF_1_NOW | DF_1_GLOBAL | DF_1_NODELETE):
        broken("dt-flags-1", f"DT_FLAGS_1 {flags_1:#x}")
    rel_problems = []
    if elf.tag("PLTREL", DT["REL"]) != DT["REL"]:
        rel_problems.append(f"DT_PLTREL {elf.tag('PLTREL')}")
    if elf.tag("RELENT", 8) != 8 or elf.tag("SYMENT", 16) != 16:
        rel_problems.append(f"DT_RELENT {elf.tag('RELENT')}, DT_SYMENT {elf.tag('SYMENT')}")
    if elf.tag_values("RELA") or elf.tag_values("ANDROID_RELA"):
        rel_problems.append("DT_RELA or DT_ANDROID_RELA present")
    if rel_problems:
        broken("rel-format", "; ".join(rel_problems))
    gnu = elf.tag("GNU_HASH")
    if gnu is None and elf.tag("HASH") is None:
        broken("hash-table", "neither DT_HASH nor DT_GNU_HASH")
        return
    if gnu is not None:
        maskwords = elf.unpack(elf.offset_of(gnu + 8, 4), "I")[0]
        if maskwords == 0 or maskwords & (maskwords - 1):
            broken("hash-table", f"GNU hash with {maskwords} mask words")
    if elf.tag("STRTAB") is None or elf.tag("SYMTAB") is None:
        broken("pt-dynamic", "no DT_STRTAB or DT_SYMTAB")
        return
    size = elf.tag("STRSZ", 0)
    past = [v for t, v in elf.dynamic if t in (DT["NEEDED"], DT["SONAME"], DT["RUNPATH"]) and v >= size]
    unnamed = sum(1 for s in elf.symbols() if s[0] is None)  # a name index past the table
    if past or unnamed:
        broken("strtab-bounds", f"DT_STRSZ {size}; dynamic tags index {past}, {unnamed} symbol names past it")

    bad = sorted({t for _, t in elf.relocations() if t not in ARM_RELOCS})
    if bad:
        broken("reloc-types", ", ".join("R_ARM_COPY" if t == R_ARM_COPY else f"unknown reloc type {t}" for t in bad))
    if elf.tag_values("TEXTREL") or elf.tag("FLAGS", 0) & DF_TEXTREL:
        broken("no-text-relocations", "DT_TEXTREL or DF_TEXTREL present")
    for relro in elf.segments(PT_GNU_RELRO):
        end = relro["vaddr"] + relro["memsz"]
        page_end = -(-end // PAGE) * PAGE
        for p in loads:
            if p["flags"] & PF_W and p["vaddr"] < page_end and end < p["vaddr"] + p["memsz"]:
                broken("relro-page", f"RELRO ends at {end:#x}, read-only up to {page_end:#x}, "
                                     f"writable data from {max(end, p['vaddr']):#x} to {p['vaddr'] + p['memsz']:#x}")


def check_interface(elf, broken, device):
    sonames = [elf.string(v) for v in elf.tag_values("SONAME")]
    if None not in sonames and sonames != [SONAME]:
        broken("soname", f"found {sonames}")
    if elf.tag_values("INIT") or elf.tag_values("INIT_ARRAY") or elf.tag_values("PREINIT_ARRAY"):
        broken("no-initialisers", "DT_INIT, DT_INIT_ARRAY or DT_PREINIT_ARRAY present")
    symbols = [s for s in elf.symbols() if s[0] and s[3] != 0]  # named, not STB_LOCAL
    defined = {s[0]: s for s in symbols if s[6] != 0}
    imported = {s[0] for s in symbols if s[6] == 0}
    wrong = [n for n, s in defined.items() if EXPORTS.get(n) != s[4] or s[3] != 1 or s[5] != 0
             or (n == "sensor_debug_level" and s[2] != 4)]
    if set(defined) != set(EXPORTS) or wrong:
        broken("exports", f"found {sorted(defined)}" + (f"; wrong type, binding, visibility or size: {wrong}"
                                                        if wrong else ""))
    level = defined.get("sensor_debug_level")
    if level is not None and not any(p["vaddr"] + p["filesz"] <= level[1] < p["vaddr"] + p["memsz"]
                                     for p in elf.segments(PT_LOAD)):
        broken("level-storage", f"at {level[1]:#x}, inside a segment's file contents")
    if not device:
        return
    needed = [elf.string(v) for v in elf.tag_values("NEEDED")]
    if None not in needed and needed != NEEDED:
        broken("needed", f"found {needed}")
    if not imported <= IMPORTS | STACK_PROTECTOR or not IMPORTS <= imported:
        broken("imports", f"found {sorted(imported)}")
    if not STACK_PROTECTOR <= imported:
        broken("stack-protector", f"imports {sorted(imported)}")
    if elf.tag_values("RPATH") or elf.tag_values("RUNPATH"):
        broken("no-search-path", "DT_RPATH or DT_RUNPATH present")


def section_names(elf):
    """The section names, where the section name table can be read."""
    if elf.e_shstrndx >= len(elf.shdrs):
        return []
    table = elf.shdrs[elf.e_shstrndx]
    names = elf.data[table["offset"]:table["offset"] + table["size"]]
    return [names[s["name"]:names.find(b"\0", s["name"])].decode("latin-1") for s in elf.shdrs]


def check_build(elf, broken):
    if elf.e_flags & EF_ARM_EABIMASK != EF_ARM_EABI_VER5 or not elf.e_flags & EF_ARM_ABI_FLOAT_SOFT:
        broken("eabi", f"e_flags {elf.e_flags:#x}")
    if not (elf.tag_values("BIND_NOW") or elf.tag("FLAGS", 0) & DF_BIND_NOW or elf.tag("FLAGS_1", 0) & DF_1_NOW):
        broken("bind-now", "neither DT_BIND_NOW, DF_BIND_NOW nor DF_1_NOW")
    if not elf.segments(PT_GNU_RELRO):
        broken("relro", "none")
    stack = elf.segments(PT_GNU_STACK)
    if not stack or stack[0]["flags"] & PF_X:
        broken("gnu-stack", "missing" if not stack else "executable")
    # Each entry covers the code from its address to the next one's; the last
    # may be the linker's EXIDX_CANTUNWIND end marker after the code.
    exidx = elf.segments(PT_ARM_EXIDX)
    names = section_names(elf)
    text = [s for s, n in zip(elf.shdrs, names) if n == ".text"]
    functions = [s[1] & ~1 for s in elf.symbols() if s[4] == 2 and s[6] != 0]
    code_end = text[0]["addr"] + text[0]["size"] if text else max(functions, default=0) + 1
    entries = []
    for seg in exidx[:1]:
        for at in range(seg["vaddr"], seg["vaddr"] + seg["filesz"] - 7, 8):
            prel31, word = elf.unpack(elf.offset_of(at, 8), "II")
            entries.append(((at + (prel31 ^ 0x40000000) - 0x40000000) & 0xFFFFFFFF, word))
    cant = [f"{a:#x}" for a, w in entries if w == 1 and a < code_end]
    uncovered = [f"{f:#x}" for f in functions if not any(a <= f for a, _ in entries)]
    if not entries or cant or uncovered:
        broken("unwind", "no PT_ARM_EXIDX" if not entries else f"EXIDX_CANTUNWIND for code at {cant}"
               if cant else f"no entry for the functions at {uncovered}")
    unstripped = [n for n in names if n == ".symtab" or n.startswith(".debug")]
    if unstripped:
        broken("stripped", f"holds {', '.join(unstripped)}")


def check(data, device):
    """The broken rules of the file's bytes, as (rule id, what was found)."""
    failures = []

    def broken(rule, found):
        failures.append((rule, found))

    try:
        elf = Elf(data)
        if device:
            check_loader(elf, broken)
        if failures and RULES[failures[-1][0]][0] == "loader" and failures[-1][0] in (
                "elf-header", "phdr-table", "section-headers", "pt-dynamic", "hash-table"):
            return failures  # the linker stops here
        check_interface(elf, broken, device)
        if device:
            check_build(elf, broken)
    except Malformed as e:
        broken("elf-header" if not failures else failures[-1][0], f"malformed: {e}")
    return failures


def main(argv):
    if len(argv) == 2 and argv[1] == "--list":
        for rule, (group, releases, text, message) in RULES.items():
            print(f"{rule:20} {group:9} {releases or '-':12} {text}" + (f' -> "{message}"' if message else ""))
        return 0
    if len(argv) == 3 and argv[1] == "armeabi-v7a":
        argv = [argv[0], "device", argv[2]]
    if len(argv) != 3 or argv[1] not in ("host", "device"):
        print(__doc__, file=sys.stderr)
        return 2
    try:
        with open(argv[2], "rb") as f:
            data = f.read()
    except OSError as e:
        print(f"{argv[2]}: {e.strerror}", file=sys.stderr)
        return 2
    failures = check(data, argv[1] == "device")
    for rule, found in failures:
        group, releases, text, message = RULES[rule]
        label = f"{group}, {releases}" if releases else group
        linker = f'; the linker: "{message}"' if message else ""
        print(f"{argv[2]}: rule broken: {rule} [{label}]: {text} ({found}){linker}")
    print(f"{argv[2]}: {'all rules hold' if not failures else f'{len(failures)} rules broken'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
