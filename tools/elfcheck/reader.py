"""The file as Android's linker reads it, bounds-checked throughout: the ELF
header, the program and section headers, the dynamic table, strings,
symbols and every relocation table; the packed tables and the unwind tables
are decoded in decoders.py. A structure that does not fit in the file raises
Malformed, never an IndexError or a struct.error."""
import struct

from .decoders import Decoders
from .structures import (DT, DT_NAMES, DYN, EHDR, PHDR, PT_DYNAMIC, PT_LOAD, REL, RELA, RELATIVE, SHDR, SHT_SYMTAB,
                         SYM, Malformed, Symbol)


class Elf(Decoders):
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
        for seg in [s for s in self.segments(PT_DYNAMIC)[:1] if s["offset"] + s["filesz"] <= len(data)]:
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
        """The tag's value: its last entry's, as the linker, which reads the
        table in order and overwrites what an earlier entry gave."""
        values = self.tag_values(name)
        return values[-1] if values else default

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
        DT_STRSZ (as in the linker, only the index is checked against it) or
        there is no DT_STRTAB, without which the linker reads no string."""
        strtab = self.tag("STRTAB")
        if strtab is None or index >= self.tag("STRSZ", 0):
            return None
        return self.c_string(self.offset_of(strtab) + index)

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
            if not buckets or max(buckets) < symoffset:  # no chain to follow
                return symoffset
            last = max(buckets)
            chains_at = buckets_at + 4 * nbuckets
            while not self.read(chains_at + 4 * (last - symoffset), "I")[0] & 1:
                last += 1
            return last + 1
        sysv = self.tag("HASH")
        if sysv is not None:
            return self.read(sysv + 4, "I")[0]
        return 0  # no symbol can be looked up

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

    def relocation_tables(self):
        """{table tag: [(offset, type), ...]} for every relocation table the
        dynamic section declares, of either format and either packing:
        DT_REL, DT_RELA, DT_JMPREL (in the format DT_PLTREL names), the packed
        DT_ANDROID_REL and DT_ANDROID_RELA, and DT_RELR and DT_ANDROID_RELR,
        whose entries are all RELATIVE."""
        own = "RELA" if self.wide else "REL"
        plt = DT_NAMES.get(self.tag("PLTREL", DT[own]), own)
        tables = {}
        for name, size_tag, kind in (("REL", "RELSZ", "REL"), ("RELA", "RELASZ", "RELA"),
                                     ("JMPREL", "PLTRELSZ", plt if plt in ("REL", "RELA") else own),
                                     ("ANDROID_REL", "ANDROID_RELSZ", "APS2"),
                                     ("ANDROID_RELA", "ANDROID_RELASZ", "APS2A"),
                                     ("RELR", "RELRSZ", "RELR"), ("ANDROID_RELR", "ANDROID_RELRSZ", "RELR")):
            start, size = self.tag(name), self.tag(size_tag, 0)
            if start is None:
                continue
            # The linker reads no entry of a table of size 0, wherever it
            # points, but refuses a packed one too short for its "APS2".
            if kind in {"APS2", "APS2A"} and size < 4:
                raise Malformed(f"DT_{name} of {size} bytes, too few for the APS2 header")
            base = self.offset_of(start, size) if size else 0
            if kind in ("REL", "RELA"):
                layout = REL if kind == "REL" else RELA
                step = layout.size(self.wide)
                rows = [self.record(layout, at) for at in range(base, base + size - step + 1, step)]
                tables[name] = [(r["offset"], self.reloc_type(r["info"])) for r in rows]
            elif kind == "RELR":
                tables[name] = [(at, RELATIVE[self.abi()]) for at in self.relr(base, size)]
            else:
                tables[name] = [(at, self.reloc_type(info)) for at, info in self.packed(base, size, kind == "APS2A")]
        return tables

    def android_rel_flags(self):
        """The flags of each group of the packed DT_ANDROID_REL table."""
        start, size, flags = self.tag("ANDROID_REL"), self.tag("ANDROID_RELSZ", 0), []
        if start is not None and size:
            self.packed(self.offset_of(start, size), size, False, flags)
        return flags

    def reloc_type(self, info):
        return info & (0xFFFFFFFF if self.wide else 0xFF)

    def relocations(self):
        """(offset, type) of every dynamic relocation, from every table."""
        return [r for table in self.relocation_tables().values() for r in table]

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
