#!/usr/bin/env python3
"""What the check says of the dynamic table's rules (dynamic.py) on small
libraries that lld-14 links for either ABI: as linked, with the tags that
lld's own options write (RELR and Android's RELR tags, -z pac-plt, -z
force-bti, DT_RELCOUNT, DT_INIT from --init, DT_FLAGS_1 or none) and with
one field edited: a tag, a relocation's type, the GNU hash table's mask
words, DT_INIT against the end of the executable segment. Each case names
the findings it expects of the rules it looks at, as the verdict lines
print them, and that the others of those rules hold.

  elf_dynamic_rules_test.py SOURCE_DIR WORK_DIR CLANG LLD READELF DWARFDUMP
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE] + [os.path.join(sys.argv[1] if len(sys.argv) > 1 else ".", d) for d in ("test", "tools")]
from lld_links import Tools  # noqa: E402
from results import Results  # noqa: E402
from elfcheck.check import check  # noqa: E402
from elfcheck.reader import Elf  # noqa: E402
from elfcheck.structures import DT, DYN, PF_X, PHDR, PT_DYNAMIC, PT_LOAD, REL, RELA  # noqa: E402

# Imports, data pointers (RELATIVE), a call through the PLT and an initialiser.
SOURCE = ("extern int ext_a;\nextern void ext_f(void);\nstatic int local[4];\n"
          "int *table[] = {&local[0], &local[1], &local[2], &ext_a};\n"
          "void start(void) { ext_f(); }\nint use(void) { return ext_a + local[3]; }\n")
# The rules of dynamic.py whose findings each case compares.
RULES = ("known-dt-tags", "relr-tags", "android-relr-tags", "tlsdesc-tags", "aarch64-tags", "dt-flags-1",
         "df-1-pie", "df-1-origin", "hash-table", "hash-mask-words-0", "strtab-bounds", "reloc-types",
         "reloc-until-10", "reloc-until-9", "irelative", "no-text-relocations", "init-address")


class Library:
    """A linked library and the edits of a case."""

    def __init__(self, data):
        self.data = bytearray(data)
        self.elf = Elf(data)
        self.wide = self.elf.wide

    def put(self, at, fmt, value):
        struct.pack_into("<" + fmt, self.data, at, value)

    def retag(self, tag, new_tag, value=None):
        """The first entry of tag becomes one of new_tag."""
        at = self.elf.segments(PT_DYNAMIC)[0]["offset"] + DYN.size(self.wide) * [
            t for t, _ in self.elf.dynamic].index(DT[tag])
        self.put(at + DYN.field("tag", self.wide)[0], DYN.field("tag", self.wide)[1], new_tag)
        if value is not None:
            self.put(at + DYN.field("val", self.wide)[0], DYN.field("val", self.wide)[1], value)

    def reloc_type(self, r_type):
        """The first relocation of DT_REL (DT_RELA) becomes one of r_type, its symbol kept."""
        layout = RELA if self.wide else REL
        at = self.elf.offset_of(self.elf.tag("RELA" if self.wide else "REL")) + layout.field("info", self.wide)[0]
        info = struct.unpack_from("<Q" if self.wide else "<I", self.data, at)[0]
        self.put(at, "Q" if self.wide else "I", info >> 32 << 32 | r_type if self.wide else info >> 8 << 8 | r_type)

    def mask_words(self, count):
        self.put(self.elf.offset_of(self.elf.tag("GNU_HASH")) + 8, "I", count)

    def init_at_odd_text_end(self):
        """The executable PT_LOAD made to end at an address of 1 modulo 4,
        by its p_memsz, and DT_INIT at that end."""
        index = [i for i, p in enumerate(self.elf.phdrs) if p["type"] == PT_LOAD and p["flags"] & PF_X][0]
        seg = self.elf.phdrs[index]
        memsz = seg["memsz"] + (1 - seg["vaddr"] - seg["memsz"]) % 4
        at, fmt = PHDR.field("memsz", self.wide)
        self.put(self.elf.e_phoff + index * self.elf.phdr_size + at, fmt, memsz)
        self.retag("INIT", DT["INIT"], seg["vaddr"] + memsz)
        return seg["vaddr"] + memsz


def prefix(abi):
    return "R_AARCH64_" if abi == "arm64-v8a" else "R_ARM_"


def table(abi):
    return "DT_RELA" if abi == "arm64-v8a" else "DT_REL"


# (name, ABIs, link flags past -shared --init=start, the edit, the findings
# {rule: the start of the first one's text}, and the rules compared where
# not RULES; an edit returns nothing, or the DT_INIT it wrote)
CASES = [
    ("as linked: RELATIVE, ABS, GLOB_DAT and JUMP_SLOT, DT_REL(A)COUNT, DF_1_NOW", "both", ("-z", "now"), None,
     lambda abi, init: {}),
    ("no DT_FLAGS_1", "both", (), None, lambda abi, init: {}),
    ("--pack-dyn-relocs=relr", "both", ("--pack-dyn-relocs=relr",), None,
     lambda abi, init: {"relr-tags": "DT_RELRSZ, DT_RELR, DT_RELRENT"}),
    ("--pack-dyn-relocs=relr --use-android-relr-tags", "both", ("--pack-dyn-relocs=relr",
                                                                  "--use-android-relr-tags"), None,
     lambda abi, init: {"android-relr-tags": "DT_ANDROID_RELR, DT_ANDROID_RELRSZ, DT_ANDROID_RELRENT"}),
    ("-z pac-plt", "arm64-v8a", ("-z", "pac-plt"), None, lambda abi, init: {"aarch64-tags": "DT_AARCH64_PAC_PLT"}),
    ("DT_HASH retagged DT_AARCH64_VARIANT_PCS", "both", (), lambda lib: lib.retag("HASH", DT["AARCH64_VARIANT_PCS"]),
     lambda abi, init: {"aarch64-tags": "DT_AARCH64_VARIANT_PCS"} if abi == "arm64-v8a" else {
         "known-dt-tags": "tags AARCH64_VARIANT_PCS"}),
    ("DT_HASH retagged DT_AARCH64_BTI_PLT", "armeabi-v7a", (), lambda lib: lib.retag("HASH", DT["AARCH64_BTI_PLT"]),
     lambda abi, init: {"known-dt-tags": "tags AARCH64_BTI_PLT"}),
    ("DT_HASH retagged DT_TLSDESC_GOT", "both", (), lambda lib: lib.retag("HASH", DT["TLSDESC_GOT"]),
     lambda abi, init: {"tlsdesc-tags": "DT_TLSDESC_GOT"}),
    ("DT_HASH retagged DT_RELCOUNT", "arm64-v8a", (), lambda lib: lib.retag("HASH", DT["RELCOUNT"]),
     lambda abi, init: {"known-dt-tags": "tags RELCOUNT"}),
    # The buckets then lie past 3 mask words: what is read of the symbols
    # through them is no concern of the case's.
    ("GNU hash of 3 mask words", "both", (), lambda lib: lib.mask_words(3),
     lambda abi, init: {"hash-table": "GNU hash with 3 mask words"}, ("hash-table", "hash-mask-words-0")),
    ("no DT_STRSZ", "both", (), lambda lib: lib.retag("STRSZ", DT["SYMBOLIC"], 0),
     lambda abi, init: {"strtab-bounds": "DT_STRSZ 0; string indices [1, "}),
    ("a NONE relocation", "both", (), lambda lib: lib.reloc_type(0), lambda abi, init: {}),
    ("a COPY relocation", "both", (), lambda lib: lib.reloc_type({"armeabi-v7a": 20, "arm64-v8a": 1024}[lib.elf.abi()]),
     lambda abi, init: {"reloc-types": f"{prefix(abi)}COPY in {table(abi)}"}),
    ("an IRELATIVE relocation", "both", (),
     lambda lib: lib.reloc_type({"armeabi-v7a": 160, "arm64-v8a": 1032}[lib.elf.abi()]),
     lambda abi, init: {"irelative": f"{prefix(abi)}IRELATIVE in {table(abi)}"}),
    # A Thumb function's address has its lowest bit set: the byte before it
    # is the code's. An arm64 one at the segment's end is past it.
    ("DT_INIT at the executable segment's end, 1 past a multiple of 4", "both", (),
     lambda lib: lib.init_at_odd_text_end(),
     lambda abi, init: {"init-address": f"DT_INIT {init:#x} in no executable PT_LOAD"} if abi == "arm64-v8a"
     else {}),
]


def main(argv):
    if len(argv) != 7:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    tools = Tools(*argv[3:7], argv[2])
    results = Results()
    for n, (name, abis, flags, edit, expected, *compared) in enumerate(CASES):
        rules = compared[0] if compared else RULES
        for abi in ("armeabi-v7a", "arm64-v8a") if abis == "both" else (abis,):
            lib = Library(tools.link(f"case{n}-{abi}", abi, SOURCE, link_flags=("-shared", "--init=start", *flags)))
            init = edit(lib) if edit else None
            wanted = expected(abi, init)
            found = {}
            for rule, what in check(bytes(lib.data), True, abi):
                found.setdefault(rule, what)
            problems = [f"{rule}: {found.get(rule)!r}, expected {wanted.get(rule)!r}" for rule in rules
                        if (rule in found) != (rule in wanted) or not found.get(rule, "").startswith(
                            wanted.get(rule, ""))]
            results.check(f"{abi}, {name}: " + ("; ".join(f"{r} ({w})" for r, w in wanted.items())
                                                or "the dynamic rules hold"), problems)
    return results.status(argv[2])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
