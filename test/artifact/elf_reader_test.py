#!/usr/bin/env python3
"""The check's reader of a file (tools/elfcheck/reader.py) against
llvm-readelf, on libraries lld links for either ABI with each hash table
and each packing of the relocations, in lld's layout and in one that puts
the dynamic tables at addresses away from their file offsets, and on
copies of them edited at one field: the ELF header, the program and
section headers and their names, the dynamic table and its strings, the
dynamic symbols (counted through each hash table) and those of .symtab,
and every relocation table, as both read them.

  elf_reader_test.py SOURCE_DIR WORK_DIR CLANG LLD READELF
"""
import os
import re
import struct
import sys

sys.path[:0] = [os.path.join(sys.argv[1] if len(sys.argv) > 1 else ".", d) for d in ("test", "tools")]
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from linked_files import MOVED_LAYOUT, Tools  # noqa: E402
from elfcheck.reader import Elf  # noqa: E402
from elfcheck.structures import DT, DYN, EHDR, PHDR, PT_DYNAMIC, SHDR, SHT_STRTAB, SHT_SYMTAB, Malformed  # noqa: E402
from results import Results  # noqa: E402

# Relative relocations in runs longer than a RELR bitmap holds, with gaps;
# exports enough for several hash buckets; an import of each kind, six
# functions (PLT tables whose size either format divides); each
# binding and visibility a dynamic symbol can have.
SOURCE = """
extern int property_get(const char *, char *, const char *);
extern int imported_level;
extern int imported_0(int), imported_1(int), imported_2(int), imported_3(int), imported_4(int);
__attribute__((visibility("protected"))) int sensor_debug_level = 3;
__attribute__((weak)) int weak_level = 2;
__attribute__((visibility("hidden"))) int hidden_level = 4;
static int words[300];
int *pointers[] = {%s};
int *imported[] = {&imported_level, &sensor_debug_level};
%s
int module_sensor_setLoglevel(int level) {
  char b[4];
  sensor_debug_level = level + hidden_level;
  return property_get("k", b, "v") + imported_0(imported_1(imported_2(imported_3(imported_4(level)))));
}
""" % (", ".join(f"words + {i}" if i % 97 not in (5, 6, 40) else "0" for i in range(290)),
       "\n".join(f"int export_{i}(int x) {{ return x * {i + 3}; }}" for i in range(12)))

# name: lld's flags, whether the moved layout is used, and the source where not SOURCE.
LINKS = [
    ("sysv", ("--hash-style=sysv", "-soname", "libsysv.so", "-rpath", "/vendor/lib", "-z", "now"), False),
    ("gnu-android", ("--hash-style=gnu", "--pack-dyn-relocs=android"), False),
    ("both-relr", ("--hash-style=both", "--pack-dyn-relocs=relr", "-soname", "librelr.so"), False),
    ("android-relr", ("--hash-style=gnu", "--pack-dyn-relocs=android+relr", "--use-android-relr-tags"), False),
    ("moved-sysv", ("--hash-style=sysv",), True),
    ("moved-gnu-packed", ("--hash-style=gnu", "--pack-dyn-relocs=android+relr"), True),
    # One symbol hashed: its bucket is the table's symoffset, its chain one word.
    ("one-export", ("--hash-style=gnu",), False, "int only(int x) { return x; }\n"),
]


def unnamed(name):
    """A name as the reader gives it: None for one llvm-readelf could not read."""
    return None if name == "<?>" else name


def dynamic_entries(read):
    """(tag, value or string) of each entry llvm-readelf prints, up to its
    DT_NULL: a string for the tags that name one."""
    table = read.one("DynamicSection")
    out = []
    for line in table.lines if table else []:
        found = re.fullmatch(r"(0x[0-9A-Fa-f]+)\s+(\S+)\s+(.*)", line)
        if not found:
            continue
        tag, kind, value = int(found.group(1), 16), found.group(2), found.group(3)
        named = re.fullmatch(r"(?:Shared library|Library soname|Library runpath|Library rpath): \[(.*)\]", value)
        number = re.match(r"(0x[0-9A-Fa-f]+|\d+)", value)
        out.append((tag, unnamed(named.group(1)) if named else DT[value] if value in ("REL", "RELA") else
                    int(number.group(1), 0) if number else value))
    return out[:-1] if out and out[-1][0] == 0 else out


def dynamic_problems(elf, read):
    """The dynamic table and the strings its tags name."""
    got = [(t, elf.string(v) if t in (DT["NEEDED"], DT["SONAME"], DT["RUNPATH"]) else v) for t, v in elf.dynamic]
    wanted = dynamic_entries(read)
    # llvm-readelf names the flags of DT_FLAGS and DT_FLAGS_1: those are compared by tag alone.
    named = [i for i, (t, v) in enumerate(wanted) if isinstance(v, str) and t in (DT["FLAGS"], DT["FLAGS_1"])]
    got = [(t, None if i in named else v) for i, (t, v) in enumerate(got)]
    wanted = [(t, None if i in named else v) for i, (t, v) in enumerate(wanted)]
    strings = {n: elf.tag_strings(n) for n in ("NEEDED", "SONAME")}
    expected = {n: [v for t, v in wanted if t == DT[n]] for n in strings}
    return ([f"dynamic table {got}, llvm-readelf {wanted}"] if got != wanted else []) + [
        f"DT_{n} strings {strings[n]}, llvm-readelf {expected[n]}" for n in strings if strings[n] != expected[n]]


def header_problems(elf, read):
    h = read.one("ElfHeader")
    if h is None:
        return [f"llvm-readelf read no header: {read.lines}"]
    flags = int(h.one("Flags").note, 0)
    got = (elf.e_type, elf.e_machine, elf.e_version, elf.e_phoff, elf.e_shoff, elf.e_flags, elf.e_phnum,
           elf.e_shentsize, elf.e_shnum, elf.e_shstrndx, elf.abi())
    keys = ("Type", "Machine", "Version", "ProgramHeaderOffset", "SectionHeaderOffset", None, "ProgramHeaderCount",
            "SectionHeaderEntrySize", "SectionHeaderCount", "StringTableSectionIndex")
    wanted = tuple(flags if k is None else h.number(k) for k in keys) + (
        "arm64-v8a" if read.fields["AddressSize"] == "64bit" else "armeabi-v7a",)
    return [] if got == wanted else [f"header {got}, llvm-readelf {wanted}"]


def segment_problems(elf, read):
    table = read.one("ProgramHeaders")
    wanted = [(p.number("Type"), p.number("Offset"), p.number("VirtualAddress"), p.number("FileSize"),
               p.number("MemSize"), int(p.one("Flags").note, 0), p.number("Alignment"))
              for p in (table.all("ProgramHeader") if table else [])]
    got = [(p["type"], p["offset"], p["vaddr"], p["filesz"], p["memsz"], p["flags"], p["align"]) for p in elf.phdrs]
    return [] if got == wanted else [f"program headers {got}, llvm-readelf {wanted}"]


def mapping_problems(elf, read):
    """The file offset of the bytes at an address, at the edges of each
    PT_LOAD's file contents as llvm-readelf gives them: its first and last
    byte and a word ending at its end map into it; a byte or a word past
    either edge maps nowhere, unless another PT_LOAD holds it."""
    loads = [(p.number("VirtualAddress"), p.number("Offset"), p.number("FileSize"))
             for p in read.one("ProgramHeaders").all("ProgramHeader") if p.name_of("Type") == "PT_LOAD"]

    def held(vaddr, size):
        return next((o + vaddr - v for v, o, f in loads if v <= vaddr and vaddr + size <= v + f), None)

    problems = []
    for vaddr, offset, filesz in [load for load in loads if load[2]]:
        end = vaddr + filesz
        for at, size in ((vaddr, None), (end - 1, None), (end - 4, 4), (vaddr - 1, None), (end, None), (end - 3, 4)):
            try:
                found = elf.offset_of(at) if size is None else elf.offset_of(at, size)
            except Malformed:
                found = None
            if found != held(at, size or 1):
                problems.append(f"offset_of({at:#x}, {size}) gives {found}, the PT_LOADs {held(at, size or 1)}")
    return problems


def section_problems(elf, read):
    table = read.one("Sections")
    sections = table.all("Section") if table else []
    wanted = [(s.name_of("Name"), s.number("Type"), int(s.one("Flags").note, 0), s.number("Address"),
               s.number("Offset"), s.number("Size"), s.number("Link"), s.number("EntrySize")) for s in sections]
    names = elf.section_names()
    got = [(n, s["type"], s["flags"], s["addr"], s["offset"], s["size"], s["link"], s["entsize"])
           for n, s in zip(names, elf.shdrs)]
    problems = [] if got == wanted and len(names) == len(elf.shdrs) else [f"sections {got}, llvm-readelf {wanted}"]
    for s in sections[1:]:  # each found by its name, and a name no section has found for none
        found = elf.section(s.name_of("Name"))
        if found is None or found["offset"] != s.number("Offset"):
            problems.append(f"section({s.name_of('Name')!r}) gives {found}")
    if elf.section(".no-such-section") is not None:
        problems.append("section('.no-such-section') gives a section")
    return problems


def symbols_of(node):
    """(name, value, size, binding, type, visibility, section index) of each
    symbol llvm-readelf lists in the block, after the first."""
    out = []
    for s in (node.all("Symbol") if node else [])[1:]:
        other = s.one("Other")
        out.append((unnamed(s.name_of("Name")), s.number("Value"), s.number("Size"), s.number("Binding"),
                    s.number("Type"), int(other.note, 0) & 3 if other else s.number("Other") & 3, s.number("Section")))
    return out


def symbol_problems(elf, read, sections):
    dynamic = read.one("DynamicSymbols")
    got = [tuple(s) for s in elf.symbols()]
    wanted = symbols_of(dynamic)
    problems = [] if got == wanted else [f"dynamic symbols {got}, llvm-readelf {wanted}"]
    count = len(dynamic.all("Symbol")) if dynamic else 0
    if elf.symbol_count() != count:
        problems.append(f"{elf.symbol_count()} dynamic symbols counted, llvm-readelf {count}")
    # Each index the linker may look up: the dynamic table's strings (their
    # strings compared above), then the symbols' names.
    indices = [v for t, v in elf.dynamic if t in (DT["NEEDED"], DT["SONAME"], DT["RUNPATH"])] + [
        s.number("Name") for s in (dynamic.all("Symbol") if dynamic else [])[1:]]
    if elf.string_indices() != indices:
        problems.append(f"string indices {elf.string_indices()}, llvm-readelf's {indices}")
    if sections:
        got, wanted = [tuple(s) for s in elf.section_symbols()], symbols_of(read.one("Symbols"))
        if got != wanted:
            problems.append(f".symtab symbols {got}, llvm-readelf {wanted}")
    return problems


def relocation_problems(elf, read, abi):
    """Each table the dynamic table names, against the section llvm-readelf
    decodes at its address."""
    at = {s.number("Address"): s.name_of("Name") for s in read.one("Sections").all("Section")}
    decoded = {}
    for table in read.one("Relocations").children:
        name = table.name.split()[-1]
        decoded[name] = [(r.number("Offset"), r.number("Type")) for r in table.all("Relocation")]
    tables = elf.relocation_tables()
    problems = []
    for tag, entries in tables.items():
        wanted = decoded.get(at.get(elf.tag(tag)), "no section")
        if entries != wanted:
            problems.append(f"DT_{tag} {entries}, llvm-readelf {wanted}")
    if sorted(r for t in tables.values() for r in t) != sorted(r for t in decoded.values() for r in t):
        problems.append(f"tables {sorted(tables)}, llvm-readelf's sections {sorted(decoded)}")
    if elf.relocations() != [r for t in tables.values() for r in t]:
        problems.append("relocations() is not every table's entries")
    return problems


def compare(tools, abi, name, data, original=None, parts=("symbols", "sections"), warns=False):
    """Every problem of the reader's reading of the bytes against
    llvm-readelf's: the header, program headers and dynamic table, and the
    parts named. Where the bytes are a copy without section headers, the
    dynamic symbols are compared with those llvm-readelf finds in the
    original's .dynsym (llvm-readelf 14 counts none through a GNU hash
    table). A warning of llvm-readelf's is a problem, where warns is False."""
    read = tools.read(data, f"{abi}-{name}", "-h", "-l", "-S", "-d", "-r", "--expand-relocs", "--dyn-syms", "-s")
    warnings = [line for line in read.lines if "warning" in line or "error" in line]
    elf = Elf(data)
    problems = [] if warns else [f"llvm-readelf: {w}" for w in warnings]
    problems += header_problems(elf, read) + segment_problems(elf, read) + dynamic_problems(elf, read)
    if "symbols" in parts:
        problems += symbol_problems(elf, original or read, original is None)
    if "sections" in parts:
        problems += section_problems(elf, read) + relocation_problems(elf, read, abi) + mapping_problems(elf, read)
    return problems


class Copy(bytearray):
    """A copy of a linked library, edited at its fields in its own class."""

    def __init__(self, data):
        super().__init__(data)
        self.elf = Elf(data)
        self.wide = self.elf.wide

    def set(self, layout, base, field, value):
        at, fmt = layout.field(field, self.wide)
        struct.pack_into("<" + fmt, self, base + at, value)
        return self

    def header(self, field, value):
        return self.set(EHDR, 0, field, value)

    def entry(self, index, tag, value):
        """The dynamic entry at index (-1: the DT_NULL at the end) made (tag, value)."""
        index %= len(self.elf.dynamic) + 1
        at = self.elf.segments(PT_DYNAMIC)[0]["offset"] + index * DYN.size(self.wide)
        return self.set(DYN, at, "tag", tag).set(DYN, at, "val", value)

    def retag(self, old, tag, value):
        return self.entry([t for t, _ in self.elf.dynamic].index(DT[old]), DT[tag], value)

    def phdr(self, p_type, field, value):
        i = [p["type"] for p in self.elf.phdrs].index(p_type)
        return self.set(PHDR, self.elf.e_phoff + i * PHDR.size(self.wide), field, value)

    def gnu_hash(self, word, value):
        """The GNU hash table's header word (0 nbuckets, 1 symoffset) set."""
        struct.pack_into("<I", self, self.elf.offset_of(self.elf.tag("GNU_HASH")) + 4 * word, value)
        return self

    def dynamic_end(self):
        seg = self.elf.segments(PT_DYNAMIC)[0]
        return seg["offset"] + seg["filesz"]


# (what the copy is, the edit, the parts compared besides the header,
# program headers and dynamic table), each on the library lld links with
# both hash tables and RELR.
EDITS = [
    # The linker keeps a tag's last value: so does llvm-readelf, which then
    # reads no symbol's name.
    ("DT_STRSZ twice, the last 1", lambda c: c.retag("HASH", "STRSZ", 1), ("symbols", "sections")),
    ("no DT_NULL: DT_DEBUG in its place", lambda c: c.entry(-1, DT["DEBUG"], 0), ("symbols", "sections")),
    # Without section headers, llvm-readelf reads PT_DYNAMIC alone, and
    # finds the strings only through DT_STRTAB.
    ("DT_NULL the second entry, e_shoff 0", lambda c: c.header("shoff", 0).entry(1, DT["NULL"], 0), ()),
    # Without DT_STRSZ no index lies below it, 0 included.
    ("no DT_STRSZ, DT_NEEDED's index 0, e_shoff 0",
     lambda c: c.header("shoff", 0).retag("STRSZ", "DEBUG", 0).retag("NEEDED", "NEEDED", 0), ("symbols",)),
    # Without a hash table the linker can look up no symbol: llvm-readelf lists none.
    ("neither hash table, e_shoff 0",
     lambda c: c.header("shoff", 0).retag("HASH", "DEBUG", 0).retag("GNU_HASH", "DEBUG", 0), ("symbols",)),
    # DT_JMPREL in the ABI's own format where DT_PLTREL names neither
    # format or is missing, as the section's type says it is.
    ("DT_PLTREL 5 (DT_STRTAB)", lambda c: c.retag("PLTREL", "PLTREL", 5), ("sections",)),
    ("no DT_PLTREL: DT_DEBUG in its place", lambda c: c.retag("PLTREL", "DEBUG", 0), ("sections",)),
    ("no DT_STRTAB: DT_DEBUG in its place, e_shoff 0",
     lambda c: c.header("shoff", 0).retag("STRTAB", "DEBUG", 0), ("symbols",)),
    ("the file cut at PT_DYNAMIC's end", lambda c: c.header("shoff", 0)[:c.dynamic_end()], ()),
    ("the file cut inside PT_DYNAMIC's last entry", lambda c: c.header("shoff", 0)[:c.dynamic_end() - 1], ()),
]


def partial_entry_problems(tools, abi, data):
    """PT_DYNAMIC a byte short of its last entry, which is not DT_NULL:
    llvm-readelf refuses a table of such a size, the reader reads the
    entries wholly inside it."""
    copy = Copy(data).entry(-1, DT["DEBUG"], 0)
    copy.phdr(PT_DYNAMIC, "filesz", copy.elf.segments(PT_DYNAMIC)[0]["filesz"] - 1)
    read = tools.read(bytes(copy), f"{abi}-partial-entry", "-d")
    problems = [] if any("invalid PT_DYNAMIC size" in line for line in read.lines) else [
        f"llvm-readelf reads it: {read.lines}"]
    found = Elf(bytes(copy)).dynamic
    return problems + ([] if found == Elf(data).dynamic else [f"the reader reads {found}"])


def other_format_problems(tools, abi, data):
    """DT_PLTREL naming the other ABI's format: the reader reads DT_JMPREL
    in that format, as llvm-readelf does (its dynamic relocations, the
    PLT's last)."""
    copy = Copy(data).retag("PLTREL", "PLTREL", DT["REL" if copy_wide(data) else "RELA"])
    read = tools.read(bytes(copy), f"{abi}-other-format", "--dyn-relocations", "--expand-relocs")
    listed = [(r.number("Offset"), r.number("Type")) for n in read.all("Dynamic Relocations") for r in
              n.all("Relocation")]
    found = Elf(bytes(copy)).relocation_tables()["JMPREL"]
    wanted = listed[len(listed) - len(found):] if found else []
    return ([] if found and found == wanted else [f"DT_JMPREL {found}, llvm-readelf {listed}"]) + (
        [] if len(found) != len(Elf(data).relocation_tables()["JMPREL"]) else ["the same count as its own format"])


def copy_wide(data):
    return data[4] == 2


def header_problems_of(tools, abi, data):
    """(case, problems) of the first bytes of a file, and of bytes that are
    no ELF file: the reader reads a header where llvm-readelf does, and
    refuses one where llvm-readelf does, as no ELF header where it is one
    shorter than the smallest or does not start as one."""
    cases = [("its first 51 bytes", data[:51], "no ELF header"),
             ("its first 52 bytes", data[:52], None if abi == "armeabi-v7a" else "outside the file"),
             ("its first 63 bytes", data[:63], None if abi == "armeabi-v7a" else "outside the file"),
             ("64 bytes that are not ELF", b"\x7fELG" + data[4:64], "no ELF header")]
    out = []
    for name, head, refusal in cases:
        read = tools.read(head, f"{abi}-{name.replace(' ', '-')}", "-h")
        refused = read.one("ElfHeader") is None
        try:
            elf, why = Elf(head), None
        except Malformed as e:
            elf, why = None, str(e)
        problems = [] if refused == (refusal is not None) else [f"llvm-readelf: {read.lines}"]
        if refusal is None:
            problems += [f"refused: {why}"] if elf is None else header_problems(elf, read)
        elif why is None or refusal not in why:
            problems.append(f"the reader says {why!r}, expected {refusal!r}")
        out.append((name, problems))
    return out


def bucketless_problems(data):
    """(case, problems) of copies whose GNU hash table has no bucket: the
    symbols it can find are those before its symoffset, which lld leaves
    unhashed, and no more."""
    out = []
    for symoffset in (None, 1, 0):
        copy = Copy(data).gnu_hash(0, 0)
        if symoffset is not None:
            copy.gnu_hash(1, symoffset)
        wanted = Elf(data).read(Elf(data).tag("GNU_HASH") + 4, "I")[0] if symoffset is None else symoffset
        try:
            found = Elf(bytes(copy)).symbol_count()
        except Malformed as e:
            found = f"malformed: {e}"
        out.append((f"no GNU hash bucket, symoffset {wanted}",
                    [] if found == wanted else [f"{found} symbols counted, expected {wanted}"]))
    return out


def section_edge_problems(data):
    """(case, problems) of copies edited at a section header: a name cut
    short by its table's end, read up to that end; a .symtab whose sh_link
    names no section, whose symbols cannot be named and are not read."""
    out = []
    elf = Elf(data)
    names = elf.section_names()
    table = elf.shdrs[elf.e_shstrndx]
    last = max(range(len(names)), key=lambda i: elf.shdrs[i]["name"])
    cut = Copy(data)
    cut.set(SHDR, elf.e_shoff + elf.e_shstrndx * SHDR.size(elf.wide), "size", elf.shdrs[last]["name"] + 4)
    found = Elf(bytes(cut)).section_names()
    wanted = names[:last] + [names[last][:4]] + names[last + 1:]
    out.append((f"{names[last]}'s name cut after 4 bytes by .shstrtab's end",
                [] if found == wanted else [f"names {found}, expected {wanted}"]))
    symtab = [s["type"] for s in elf.shdrs].index(SHT_SYMTAB)
    unlinked = Copy(data).set(SHDR, elf.e_shoff + symtab * SHDR.size(elf.wide), "link", len(elf.shdrs))
    found = Elf(bytes(unlinked)).section_symbols()
    out.append(("the .symtab's sh_link e_shnum", [] if found == [] else [f"symbols {found}"]))
    short = Copy(data).set(SHDR, elf.e_shoff + symtab * SHDR.size(elf.wide), "size",
                           elf.shdrs[symtab]["size"] - 1)
    found, wanted = Elf(bytes(short)).section_symbols(), elf.section_symbols()[:-1]
    out.append(("the .symtab a byte short of its last symbol, which is not read",
                [] if found == wanted else [f"symbols {found}, expected {wanted}"]))
    return out + [(".shstrtab the table", [] if table["type"] == SHT_STRTAB else [f"type {table['type']}"])]


def edited_problems(tools, abi, data):
    """(name, problems) of each edited copy of EDITS."""
    out = []
    for name, edit, parts in EDITS:
        copy = bytes(edit(Copy(data)))
        out.append((name, compare(tools, abi, re.sub(r"\W+", "-", name), copy, parts=parts, warns=True)))
    out.append(("PT_DYNAMIC a byte short of its last entry", partial_entry_problems(tools, abi, data)))
    out.append(("DT_PLTREL the other ABI's format", other_format_problems(tools, abi, data)))
    return out + header_problems_of(tools, abi, data) + section_edge_problems(data) + bucketless_problems(data)


def main(argv):
    if len(argv) != 6:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    tools = Tools(*argv[3:6], argv[2])
    results = Results()
    for abi in ("armeabi-v7a", "arm64-v8a"):
        for name, flags, moved, *source in LINKS:
            data = tools.link(f"lib{name}.so", abi, (source or [SOURCE])[0], *flags,
                              script=MOVED_LAYOUT if moved else None)
            results.check(f"{abi} {name}: as llvm-readelf reads it", compare(tools, abi, name, data))
            # Without section headers, the reader finds the dynamic symbols
            # through the dynamic table, and counts them through its hash
            # table, as the linker does.
            original = tools.read(data, f"{abi}-{name}", "--dyn-syms")
            results.check(f"{abi} {name}, e_shoff 0: as llvm-readelf reads it",
                          compare(tools, abi, name + "-no-sections", bytes(Copy(data).header("shoff", 0)), original,
                                  parts=("symbols",)))
            if name == "both-relr":
                for edit, problems in edited_problems(tools, abi, data):
                    results.check(f"{abi} {name}, {edit}", problems)
    # A library the tools fail to make stops the test, never read from what
    # an earlier run left in its place.
    try:
        tools.link("libbroken.so", "arm64-v8a", "int broken(void) { return }")
        problems = ["a source that does not compile gave a library"]
    except RuntimeError as e:
        problems = [] if "error:" in str(e) else [f"no compiler error in: {e}"]
    results.check("a source that does not compile: the link stops, with the compiler's error", problems)
    return results.status()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
