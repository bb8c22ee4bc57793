#!/usr/bin/env python3
"""Proves that tools/elf_rules.py catches what the Android linker would: takes
the built device library, writes broken copies of it, each breaking one rule,
and checks that the rule check names exactly that rule.

  elf_broken_copies.py FILE
"""
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, ".."), os.path.join(HERE, "..", "..", "tools")]
import elf_rules  # noqa: E402
from results import Results  # noqa: E402
from elf_rules import DT, PT_DYNAMIC, PT_GNU_RELRO, PT_LOAD, PT_NOTE, PT_ARM_EXIDX, SHT_DYNAMIC  # noqa: E402


class Copy:
    """A writable copy of the library, with the offsets of what the cases change."""

    def __init__(self, data):
        self.data = bytearray(data)
        self.elf = elf_rules.Elf(bytes(data))

    def put(self, offset, fmt, *values):
        struct.pack_into("<" + fmt, self.data, offset, *values)

    def dyn(self, tag):
        """File offset of the first dynamic entry with this tag."""
        base = self.elf.segments(PT_DYNAMIC)[0]["offset"]
        index = [t for t, _ in self.elf.dynamic].index(DT[tag])
        return base + 8 * index

    def retag(self, tag, new_tag, value=None):
        at = self.dyn(tag)
        self.put(at, "i", new_tag)
        if value is not None:
            self.put(at + 4, "I", value)

    def phdr(self, p_type, nth=0):
        """File offset of the nth program header of this type, and its fields."""
        i = [k for k, p in enumerate(self.elf.phdrs) if p["type"] == p_type][nth]
        return self.elf.e_phoff + 32 * i, self.elf.phdrs[i]

    def shdr(self, sh_type):
        i = [k for k, s in enumerate(self.elf.shdrs) if s["type"] == sh_type][0]
        return self.elf.e_shoff + 40 * i, self.elf.shdrs[i]

    def symbol(self, name):
        """File offset of the dynamic symbol called name."""
        table = self.elf.offset_of(self.elf.tag("SYMTAB"))
        names = [s[0] for s in self.elf.symbols()]
        return table + 16 * (names.index(name) + 1)

    def writable_load(self):
        return [k for k, p in enumerate(self.elf.phdrs) if p["type"] == PT_LOAD and p["flags"] & 2][0]


def first_rel(c):
    return c.elf.offset_of(c.elf.tag("REL"))


def bss_section(c):
    return [k for k, s in enumerate(c.elf.shdrs) if s["type"] == elf_rules.SHT_NOBITS][0]


# (name, change, rules the check must name)
CASES = [
    ("unknown dynamic tag", lambda c: c.retag("FLAGS", 0x60000100), {"known-dt-tags"}),
    ("extra DT_FLAGS_1 bit", lambda c: c.put(c.dyn("FLAGS_1") + 4, "I", 0x1 | 0x08000000), {"dt-flags-1"}),
    ("TLS relocation", lambda c: c.put(first_rel(c) + 4, "I", (2 << 8) | 17), {"reloc-types"}),
    ("copy relocation", lambda c: c.put(first_rel(c) + 4, "I", (2 << 8) | 20), {"reloc-types"}),
    ("DT_PLTREL is RELA", lambda c: c.put(c.dyn("PLTREL") + 4, "I", DT["RELA"]), {"rel-format"}),
    ("DT_RELA present", lambda c: c.retag("FLAGS", DT["RELA"]), {"rel-format"}),
    ("DT_SYMENT 24", lambda c: c.put(c.dyn("SYMENT") + 4, "I", 24), {"rel-format"}),
    ("W+E load segment", lambda c: c.put(c.elf.e_phoff + 32 * c.writable_load() + 24, "I", 7), {"no-wx-load"}),
    ("RELRO into the .bss page", lambda c: c.put(c.phdr(PT_GNU_RELRO)[0] + 20, "I",
                                                 c.phdr(PT_GNU_RELRO)[1]["memsz"] + 4), {"relro-page"}),
    (".dynamic linked to no string table", lambda c: c.put(c.shdr(SHT_DYNAMIC)[0] + 24, "I", 0), {"dynamic-section"}),
    ("no hash table", lambda c: c.retag("GNU_HASH", DT["DEBUG"]), {"hash-table"}),
    ("GNU hash mask words not a power of 2",
     lambda c: c.put(c.elf.offset_of(c.elf.tag("GNU_HASH")) + 8, "I", 3), {"hash-table"}),
    ("no section headers", lambda c: (c.put(32, "I", 0), c.put(48, "H", 0)), {"section-headers"}),
    ("section headers past the end", lambda c: c.put(32, "I", len(c.data) - 40), {"section-headers"}),
    ("no PT_DYNAMIC", lambda c: c.put(c.phdr(PT_DYNAMIC)[0], "I", 0x6FFFFFF0), {"pt-dynamic"}),
    ("load offset not congruent", lambda c: c.put(c.elf.e_phoff + 32 * c.writable_load() + 8, "I",
                                                  c.elf.phdrs[c.writable_load()]["vaddr"] + 0x10), {"load-congruent"}),
    ("not ARM", lambda c: c.put(18, "H", 3), {"elf-header"}),
    ("text relocation", lambda c: c.put(c.dyn("FLAGS") + 4, "I", 0x8 | 0x4), {"no-text-relocations"}),
    ("DT_RPATH", lambda c: c.retag("FLAGS", DT["RPATH"], 0), {"known-dt-tags", "no-search-path"}),
    # An import turned into a definition: a third export, and one import fewer.
    ("third export", lambda c: c.put(c.symbol("__stack_chk_guard") + 14, "H", bss_section(c)),
     {"exports", "stack-protector"}),
    ("an initialiser", lambda c: c.retag("FLAGS", DT["INIT"], 0x1335), {"no-initialisers"}),
    ("another DT_NEEDED", lambda c: c.retag("FLAGS", DT["NEEDED"], c.elf.tag_values("NEEDED")[0]), {"needed"}),
    ("level in initialised data", lambda c: c.put(c.symbol("sensor_debug_level") + 4, "I",
                                                  c.elf.phdrs[c.writable_load()]["vaddr"]), {"level-storage"}),
    ("not BIND_NOW", lambda c: (c.put(c.dyn("FLAGS") + 4, "I", 0), c.put(c.dyn("FLAGS_1") + 4, "I", 0)),
     {"bind-now"}),
    ("executable stack", lambda c: c.put(c.phdr(0x6474E551)[0] + 24, "I", 7), {"gnu-stack"}),
    ("hard-float e_flags", lambda c: c.put(36, "I", 0x05000400), {"eabi"}),
    # A section renamed .symtab, as if the symbol table had been kept.
    ("not stripped", lambda c: c.data.__setitem__(slice(c.data.index(b".rodata\0"), c.data.index(b".rodata\0") + 7),
                                                  b".symtab"), {"stripped"}),
    ("can't unwind", lambda c: c.put(c.phdr(PT_ARM_EXIDX)[1]["offset"] + 4, "I", 1), {"unwind"}),
    # What releases after 7.1 added.
    ("e_shentsize 0x30", lambda c: c.put(46, "H", 0x30), {"shentsize"}),
    ("e_shstrndx 0", lambda c: c.put(50, "H", 0), {"shstrndx"}),
    (".dynamic size differs from PT_DYNAMIC's", lambda c: c.put(c.shdr(SHT_DYNAMIC)[0] + 20, "I",
                                                                c.shdr(SHT_DYNAMIC)[1]["size"] + 8),
     {"dynamic-matches"}),
    ("string index past DT_STRSZ", lambda c: c.put(c.dyn("NEEDED") + 4, "I", c.elf.tag("STRSZ") + 10),
     {"strtab-bounds"}),
    ("DT_RELR tag", lambda c: c.retag("FLAGS", DT["RELR"]), {"no-relr"}),
    ("old Android RELR tag", lambda c: c.retag("FLAGS", DT["ANDROID_RELR"]), {"no-relr"}),
    ("DT_TLSDESC_PLT", lambda c: c.retag("FLAGS", DT["TLSDESC_PLT"]), {"no-tls"}),
    ("PT_NOTE p_filesz != p_memsz", lambda c: c.put(c.phdr(PT_NOTE)[0] + 20, "I", c.phdr(PT_NOTE)[1]["memsz"] + 4),
     {"pt-note"}),
    ("p_align 3", lambda c: c.put(c.phdr(PT_NOTE)[0] + 28, "I", 3), {"p-align"}),
    ("truncated", lambda c: c.data.__delitem__(slice(0x200, None)), None),
]


def main(argv):
    if len(argv) == 3 and argv[2] == "armeabi-v7a":
        argv = argv[:2]
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        original = f.read()
    results = Results()
    sound = elf_rules.check(original, device=True)
    results.check("the built file itself", [f"breaks {sound}"] if sound else [])
    for name, change, expected in CASES:
        copy = Copy(original)
        change(copy)
        named = {rule for rule, _ in elf_rules.check(bytes(copy.data), device=True)}
        ok = named == expected if expected is not None else bool(named)
        results.check(f"{name}: {sorted(named) or 'nothing named'}",
                      [] if ok else [f"expected {sorted(expected or ['any rule'])}"])
    # The command itself: exit status 1 and one line per broken rule.
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "broken.so")
        copy = Copy(original)
        CASES[0][1](copy)
        CASES[1][1](copy)
        with open(path, "wb") as f:
            f.write(copy.data)
        r = subprocess.run([sys.executable, elf_rules.__file__, "device", path], capture_output=True, text=True)
        lines = [line for line in r.stdout.splitlines() if "rule broken:" in line]
        results.check(f"command on a copy with two broken rules: exit {r.returncode}, {len(lines)} lines",
                      [] if r.returncode == 1 and len(lines) == 2 and not r.stderr else [f"stderr {r.stderr!r}"])
    return results.status()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
