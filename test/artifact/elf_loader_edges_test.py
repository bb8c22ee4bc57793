#!/usr/bin/env python3
"""The loader rules' predicates of the headers and segments (loader.py), on
small files made here byte by byte (elf_image.py): for each rule, the file
on its edge that holds, the one just past it, and what the predicate says
it found, word for word, as the check's verdict line prints it.

  elf_loader_edges_test.py SOURCE_DIR
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path[:0] = [HERE] + [os.path.join(sys.argv[1] if len(sys.argv) > 1 else ".", d) for d in ("test", "tools")]
from elf_image import image  # noqa: E402
from elfcheck import loader  # noqa: E402
from elfcheck.reader import Elf  # noqa: E402
from results import Results  # noqa: E402

V7, V8 = "armeabi-v7a", "arm64-v8a"
# Segment types and flags, as the ELF standard and the GNU extensions number them.
LOAD, DYNAMIC, NOTE, PHDR, TLS, GNU_STACK, GNU_RELRO, GNU_PROPERTY = 1, 2, 4, 6, 7, 0x6474E551, 0x6474E552, 0x6474E553
R, W, X = 4, 2, 1


def load(vaddr, memsz=0x1000, flags=R | X, offset=None, filesz=None, align=0x1000):
    """A PT_LOAD, by default of file offset equal to its address and file size equal to its memory size."""
    return dict(type=LOAD, vaddr=vaddr, memsz=memsz, flags=flags, offset=vaddr if offset is None else offset,
                filesz=memsz if filesz is None else filesz, align=align)


def seg(p_type, **fields):
    return dict(type=p_type, **fields)


def header_cases():
    c = "class {}, {}-endian, e_type {}, e_version {}, e_machine {}"
    return [
        ("a 32-bit ARM header", V7, image(False), []),
        ("a 64-bit AArch64 header", V8, image(True), []),
        ("a 64-bit file against the 32-bit rules", V7, image(True, machine=40), [c.format(64, "little", 3, 1, 40)]),
        ("a 32-bit file against the 64-bit rules", V8, image(False, machine=183), [c.format(32, "little", 3, 1, 183)]),
        ("big-endian", V7, image(False, order=">"), [c.format(32, "big", 3, 1, 40)]),
        ("ET_EXEC", V8, image(True, type=2), [c.format(64, "little", 2, 1, 183)]),
        ("e_version 0", V7, image(False, version=0), [c.format(32, "little", 3, 0, 40)]),
        ("e_version 2", V8, image(True, version=2), [c.format(64, "little", 3, 2, 183)]),
        ("AArch64's machine in a 32-bit file", V7, image(False, machine=183), [c.format(32, "little", 3, 1, 183)]),
        ("ARM's machine in a 64-bit file", V8, image(True, machine=40), [c.format(64, "little", 3, 1, 40)]),
    ]


def table_cases():
    """The program header table: at most 65536 bytes of it (2048 headers of
    32 bytes, 1170 of 56), at a non-zero offset, inside the file."""
    one = [load(0)]
    return [
        ("phdr-none", loader.phdr_none, V7, image(False, phnum=0), ["e_phnum 0"]),
        ("phdr-none", loader.phdr_none, V7, image(False, one), []),
        ("phdr-table", loader.phdr_table, V7, image(False, one), []),
        ("phdr-table", loader.phdr_table, V7, image(False, phnum=0), ["e_phnum 0 at offset 0x34, file size 0x34"]),
        ("phdr-table", loader.phdr_table, V7, image(False, [{}] * 2048), []),
        ("phdr-table", loader.phdr_table, V7, image(False, [{}] * 2049),
         ["e_phnum 2049 at offset 0x34, file size 0x10054"]),
        ("phdr-table", loader.phdr_table, V8, image(True, [{}] * 1170), []),
        ("phdr-table", loader.phdr_table, V8, image(True, [{}] * 1171),
         ["e_phnum 1171 at offset 0x40, file size 0x10068"]),
        ("phdr-table", loader.phdr_table, V7, image(False, one, size=0x34 + 31),
         ["e_phnum 1 at offset 0x34, file size 0x53"]),
        ("phdr-table", loader.phdr_table, V8, image(True, one, size=0x40 + 55),
         ["e_phnum 1 at offset 0x40, file size 0x77"]),
        ("phdr-table", loader.phdr_table, V7, image(False, phnum=1, phoff=0, size=0x100),
         ["e_phnum 1 at offset 0x0, file size 0x100"]),
        ("shentsize", loader.shentsize, V7, image(False), []),
        ("shentsize", loader.shentsize, V7, image(False, shentsize=64), ["e_shentsize 0x40"]),
        ("shentsize", loader.shentsize, V8, image(True), []),
        ("shentsize", loader.shentsize, V8, image(True, shentsize=40), ["e_shentsize 0x28"]),
        ("shstrndx", loader.shstrndx, V7, image(False, shstrndx=0), ["e_shstrndx 0"]),
        ("shstrndx", loader.shstrndx, V7, image(False, shstrndx=1), []),
        ("section-headers", loader.section_headers, V7, image(False, shdrs=[{}]), []),
        ("section-headers", loader.section_headers, V7, image(False, shnum=3, shoff=0x1000),
         ["3 headers at offset 0x1000, file size 0x34"]),
    ]


def section_cases():
    """.dynamic: the first SHT_DYNAMIC section, linked to a string table,
    at the offset and size of the last PT_DYNAMIC."""
    null, strtab = {}, dict(type=3)

    def dyn(link=1, offset=0x100, size=0x80):
        return dict(type=6, link=link, offset=offset, size=size)

    def pt(offset=0x100, filesz=0x80):
        return seg(DYNAMIC, offset=offset, filesz=filesz, memsz=filesz)

    def matches(phdrs, shdrs):
        return loader.dynamic_matches, V8, image(True, phdrs, shdrs, size=0x400)

    return [
        ("dynamic-section", loader.dynamic_section, V7, image(False, shdrs=[null, strtab, dyn()]), []),
        ("dynamic-section", loader.dynamic_section, V7, image(False, shdrs=[null, strtab]),
         ["no SHT_DYNAMIC section"]),
        ("dynamic-section", loader.dynamic_section, V7, image(False, shdrs=[null, strtab, dyn(link=3)]),
         ["sh_link 3"]),
        ("dynamic-section", loader.dynamic_section, V7, image(False, shdrs=[null, strtab, dyn(link=2)]),
         ["sh_link 2"]),
        ("dynamic-section", loader.dynamic_section, V8, image(True, shdrs=[strtab, null, dyn(link=0)]), []),
        ("dynamic-section", loader.dynamic_section, V8, image(True, shdrs=[null, strtab, dyn(1), dyn(0)]), []),
        ("dynamic-section", loader.dynamic_section, V8, image(True, shdrs=[null, strtab, dyn(0), dyn(1)]),
         ["sh_link 0"]),
        ("dynamic-section", loader.dynamic_section, V8, image(True, shdrs=[null, strtab, dyn(5), dyn(1)]),
         ["sh_link 5"]),
        ("dynamic-matches", *matches([pt()], [null, dyn()]), []),
        ("dynamic-matches", *matches([pt()], [null, dyn(size=0x88)]),
         ["section at 0x100 size 0x88, PT_DYNAMIC at 0x100 size 0x80"]),
        ("dynamic-matches", *matches([pt()], [null, dyn(offset=0x108)]),
         ["section at 0x108 size 0x80, PT_DYNAMIC at 0x100 size 0x80"]),
        ("dynamic-matches", *matches([pt(), pt(0x200, 0x40)], [null, dyn(offset=0x200, size=0x40)]), []),
        ("dynamic-matches", *matches([pt(), pt(0x200, 0x40)], [null, dyn()]),
         ["section at 0x100 size 0x80, PT_DYNAMIC at 0x200 size 0x40"]),
        ("dynamic-matches", *matches([pt(0x200, 0x40), pt(), pt(0x300, 0x10)], [null, dyn()]),
         ["section at 0x100 size 0x80, PT_DYNAMIC at 0x300 size 0x10"]),
        ("dynamic-matches", *matches([load(0)], [null, dyn()]),
         ["section at 0x100 size 0x80, PT_DYNAMIC at 0x0 size 0x0"]),
        ("dynamic-matches", *matches([load(0)], [null, dyn(offset=0, size=0)]), []),
        ("dynamic-matches", *matches([pt()], [null, dyn(), dyn(offset=0x200, size=0x88)]), []),
        ("dynamic-matches", *matches([pt()], [null, strtab]), []),
        ("pt-dynamic", loader.pt_dynamic, V7, image(False, [load(0), pt()], size=0x400), []),
        ("pt-dynamic", loader.pt_dynamic, V7, image(False, [load(0)], size=0x400), ["no PT_DYNAMIC"]),
    ]


def segment_cases():
    """Where the PT_LOADs lie in the file, and the program headers in them."""
    two = 2 * 56  # the size of a table of two 64-bit headers
    return [
        ("load-in-file", loader.load_in_file, V8, image(True, [load(0, 0x200)], size=0x200), []),
        ("load-in-file", loader.load_in_file, V8, image(True, [load(0, 0x201)], size=0x200),
         ["load segment 0 ends at 0x201, the file at 0x200"]),
        ("load-in-file", loader.load_in_file, V8,
         image(True, [seg(NOTE, offset=0x1000, filesz=0x10), load(0x100, 0x101)], size=0x200),
         ["load segment 1 ends at 0x201, the file at 0x200"]),
        ("load-in-file", loader.load_in_file, V8, image(True, [load(0x300, 0)], size=0x200),
         ["load segment 0 ends at 0x300, the file at 0x200"]),
        ("phdr-loaded", loader.phdr_loaded, V8, image(True, [seg(PHDR, vaddr=0x40), load(0, filesz=0x40 + two)]),
         []),
        ("phdr-loaded", loader.phdr_loaded, V8,
         image(True, [seg(PHDR, vaddr=0x40), load(0, filesz=0x40 + two - 1)]), ["table at 0x40..0xb0"]),
        ("phdr-loaded", loader.phdr_loaded, V8,
         image(True, [seg(PHDR, vaddr=0x1000), load(0), load(0x1000, 0x1000), load(0x3000)]), []),
        ("phdr-loaded", loader.phdr_loaded, V8, image(True, [seg(PHDR, vaddr=0xfff), load(0x1000)]),
         ["table at 0xfff..0x106f"]),
        ("phdr-loaded", loader.phdr_loaded, V8, image(True, [seg(PHDR, vaddr=0x40), seg(PHDR, vaddr=0x9000),
                                                            load(0)]), []),
        ("phdr-loaded", loader.phdr_loaded, V8, image(True, [load(0x2000, offset=0)]), []),
        ("phdr-loaded", loader.phdr_loaded, V8, image(True, [load(0, filesz=0x20)]),
         ["table at 0x40..0x78 (no PT_PHDR: e_phoff in the first PT_LOAD)"]),
        ("phdr-loaded", loader.phdr_loaded, V8, image(True, [load(0), load(0x1000, 0x10)]), []),
        ("phdr-loaded", loader.phdr_loaded, V8, image(True, [load(0x1000), load(0)]),
         ["no PT_PHDR, and the first PT_LOAD does not map the ELF header"]),
        ("phdr-loaded", loader.phdr_loaded, V8, image(True, [seg(NOTE)]),
         ["no PT_PHDR, and the first PT_LOAD does not map the ELF header"]),
        ("load-congruent", loader.load_congruent, V8, image(True, [load(0x1000), load(0x2000, offset=0x1000)]), []),
        ("load-congruent", loader.load_congruent, V8,
         image(True, [load(0x2000, offset=0x1001), seg(NOTE, offset=1, vaddr=2), load(0x20, offset=0x10)]),
         ["PT_LOAD offset 0x1001, address 0x2000, PT_LOAD offset 0x10, address 0x20"]),
        ("load-congruent-16k", loader.load_congruent_16k, V8, image(True, [load(0x4000, offset=0)]), []),
        ("load-congruent-16k", loader.load_congruent_16k, V8, image(True, [load(0x2000, offset=0x1000)]),
         ["PT_LOAD offset 0x1000, address 0x2000"]),
        ("no-wx-load", loader.no_wx_load, V7,
         image(False, [load(0, flags=R | W), load(0x1000), load(0x2000, flags=R), load(0x3000, flags=W | X),
                       load(0x4000, flags=R | W | X), seg(GNU_STACK, flags=R | W | X)]),
         ["PT_LOAD at 0x3000 has flags 0x3", "PT_LOAD at 0x4000 has flags 0x7"]),
    ]


# The smallest p_align of the PT_LOADs (those above 1) against the three
# alignment rules: (p_aligns, rule that fires or None, its p_align, the
# addresses named). PT_LOAD i lies at i * 0x10000.
ALIGNS = [
    ((16384,), None, 0, ()),
    ((16384, 65536), None, 0, ()),
    ((16383,), "load-align-16k", 0x3FFF, (0,)),
    ((4097,), "load-align-16k", 0x1001, (0,)),
    ((4096,), "load-align-4k", 0x1000, (0,)),
    ((4095,), "load-align-small", 0xFFF, (0,)),
    ((2,), "load-align-small", 2, (0,)),
    ((1,), None, 0, ()),
    ((0,), None, 0, ()),
    ((), None, 0, ()),
    ((1, 4096), "load-align-4k", 0x1000, (0x10000,)),
    ((0, 1, 2), "load-align-small", 2, (0x20000,)),
    ((16384, 4096, 4096), "load-align-4k", 0x1000, (0x10000, 0x20000)),
]
ALIGN_RULES = {"load-align-16k": loader.load_align_16k, "load-align-4k": loader.load_align_4k,
               "load-align-small": loader.load_align_small}


def align_cases():
    out = []
    for aligns, fires, smallest, where in ALIGNS:
        phdrs = [load(i * 0x10000, align=a) for i, a in enumerate(aligns)] + [seg(NOTE, align=4)]
        data = image(True, phdrs)
        for rule_id, predicate in ALIGN_RULES.items():
            found = [f"smallest p_align {smallest:#x}, of the PT_LOAD at " + ", ".join(f"{v:#x}" for v in where)]
            out.append((f"{rule_id}, p_align {aligns}", predicate, V8, data, found if rule_id == fires else []))
    odd = image(False, [load(0), seg(NOTE, align=3), load(0x1000, align=6), seg(TLS, align=0), seg(PHDR, align=1),
                        load(0x2000, align=2)])
    even = image(False, [load(0, align=0), seg(NOTE, align=4), load(0x1000, align=1), seg(PHDR, align=0x10000)])
    return out + [
        ("p-align", loader.p_align, V7, odd,
         ["segment 1 (type 0x4) has p_align 0x3, segment 2 (type 0x1) has p_align 0x6"]),
        ("load-p-align", loader.load_p_align, V7, odd, ["segment 2 (type 0x1) has p_align 0x6"]),
        ("p-align", loader.p_align, V7, even, []),
        ("load-p-align", loader.load_p_align, V7, even, []),
    ]


def note_cases():
    """PT_NOTE inside the file and as long in memory as in it (arm64 reads
    only those of p_memsz not 0), and the type of the PT_GNU_PROPERTY note."""
    def note(filesz, memsz, abi=V8):
        return image(abi == V8, [seg(NOTE, offset=0xF0, filesz=filesz, memsz=memsz)], size=0x100)

    def prop(note_type, filesz):
        # namesz 4, descsz 16, the type, "GNU": the words before the type are not 5.
        blob = struct.pack("<III4s", 4, 16, note_type, b"GNU")
        return image(True, [seg(GNU_PROPERTY, offset=0x80, filesz=filesz)], size=0x100, blob={0x80: blob})

    return [
        ("note-in-file", loader.note_in_file, V8, note(0x10, 0x10), []),
        ("pt-note", loader.pt_note, V8, note(0x10, 0x10), []),
        ("note-in-file", loader.note_in_file, V8, note(0x11, 0x11), ["PT_NOTE at 0xf0 of 0x11 bytes, file 0x100"]),
        ("note-in-file", loader.note_in_file, V8, note(0x20, 0), []),
        ("pt-note", loader.pt_note, V8, note(0x20, 0), []),
        ("pt-note", loader.pt_note, V8, note(8, 0x10), ["p_filesz 0x8, p_memsz 0x10"]),
        ("note-in-file", loader.note_in_file, V7, note(0x20, 0, V7), ["PT_NOTE at 0xf0 of 0x20 bytes, file 0x100"]),
        ("pt-note", loader.pt_note, V7, note(0x10, 0, V7), ["p_filesz 0x10, p_memsz 0x0"]),
        ("pt-note", loader.pt_note, V7, note(0x10, 0x10, V7), []),
        ("gnu-property-type", loader.gnu_property_type, V8, prop(5, 0x20), []),
        ("gnu-property-type", loader.gnu_property_type, V8, prop(1, 12), ["PT_GNU_PROPERTY note of type 1"]),
        ("gnu-property-type", loader.gnu_property_type, V8, prop(1, 11), []),
        ("tls-align", loader.tls_align, V7, image(False, [seg(TLS, align=3)]), ["PT_TLS p_align 0x3"]),
        ("tls-align", loader.tls_align, V7, image(False, [seg(TLS, align=0), seg(TLS, align=16)]), []),
        ("tls-align", loader.tls_align, V7, image(False, [seg(TLS, align=1), seg(NOTE, align=3)]), []),
        ("tls-align-0", loader.tls_align_0, V7, image(False, [seg(TLS, align=1), seg(TLS, align=0)]),
         ["PT_TLS p_align 0"]),
        ("tls-align-0", loader.tls_align_0, V7, image(False, [seg(TLS, align=1), seg(NOTE, align=0)]), []),
    ]


def relro(start, size):
    return seg(GNU_RELRO, vaddr=start, memsz=size)


# PT_GNU_RELRO over the PT_LOADs, against relro-page (4 KB), relro-page-15
# (4 KB, RELRO cut at the end of a PT_LOAD it starts at and covers) and
# relro-page-16k: (case, segments, what each of the three finds; None for
# relro-page-15: what relro-page finds).
RELRO = [
    ("RELRO at the start of the data, a page long", [load(0), load(0x1000, 0x2000, R | W), relro(0x1000, 0x1000)],
     [], [], ["RELRO 0x1000 to 0x2000, read-only 0x0 to 0x4000, code from 0x0 to 0x1000",
              "RELRO 0x1000 to 0x2000, read-only 0x0 to 0x4000, writable data from 0x2000 to 0x3000"]),
    ("RELRO half a page, the data goes on", [load(0), load(0x1000, 0x2000, R | W), relro(0x1000, 0x800)],
     ["RELRO 0x1000 to 0x1800, read-only 0x1000 to 0x2000, writable data from 0x1800 to 0x2000"],
     None,
     ["RELRO 0x1000 to 0x1800, read-only 0x0 to 0x4000, code from 0x0 to 0x1000",
      "RELRO 0x1000 to 0x1800, read-only 0x0 to 0x4000, writable data from 0x1800 to 0x3000"]),
    ("RELRO to the data's end", [load(0), load(0x1000, 0x800, R | W), relro(0x1000, 0x800)], [], [],
     ["RELRO 0x1000 to 0x1800, read-only 0x0 to 0x4000, code from 0x0 to 0x1000"]),
    ("RELRO from the end of one writable PT_LOAD into the next",
     [load(0x1000, 0x800, R | W), load(0x1800, 0x1800, R | W), relro(0x1800, 0x800)],
     ["RELRO 0x1800 to 0x2000, read-only 0x1000 to 0x2000, writable data from 0x1000 to 0x1800"], None,
     ["RELRO 0x1800 to 0x2000, read-only 0x0 to 0x4000, writable data from 0x1000 to 0x1800",
      "RELRO 0x1800 to 0x2000, read-only 0x0 to 0x4000, writable data from 0x2000 to 0x3000"]),
    ("RELRO over a read-only PT_LOAD", [load(0), load(0x1000, flags=R), relro(0x1000, 0x800)], [], [],
     ["RELRO 0x1000 to 0x1800, read-only 0x0 to 0x4000, code from 0x0 to 0x1000"]),
    ("RELRO inside the code", [load(0, 0x2000), relro(0x1000, 0x800)],
     ["RELRO 0x1000 to 0x1800, read-only 0x1000 to 0x2000, code from 0x1000 to 0x2000"], None,
     ["RELRO 0x1000 to 0x1800, read-only 0x0 to 0x4000, code from 0x0 to 0x2000"]),
    ("RELRO past the end of the PT_LOAD it starts at",
     [load(0x1000, 0x800, R | W), load(0x2000, 0x2000, R | W), relro(0x1000, 0x1400)],
     ["RELRO 0x1000 to 0x2400, read-only 0x1000 to 0x3000, writable data from 0x2000 to 0x3000"], [],
     ["RELRO 0x1000 to 0x2400, read-only 0x0 to 0x4000, writable data from 0x2000 to 0x4000"]),
    ("RELRO the whole PT_LOAD it starts at, the next PT_LOAD in its last page",
     [load(0x1000, 0x800, R | W), load(0x1800, 0x1000, R | W), relro(0x1000, 0x800)],
     ["RELRO 0x1000 to 0x1800, read-only 0x1000 to 0x2000, writable data from 0x1800 to 0x2000"],
     ["RELRO 0x1000 to 0x1800, read-only 0x1000 to 0x2000, writable data from 0x1800 to 0x2000"],
     ["RELRO 0x1000 to 0x1800, read-only 0x0 to 0x4000, writable data from 0x1800 to 0x2800"]),
    # Where two PT_LOADs start at RELRO's start, the first in the table counts.
    ("RELRO the whole of the first of two PT_LOADs at its start",
     [load(0x1000, 0x1800, R | W), load(0x1000, 0x400, R | W), load(0x2800, 0x1000, R | W), relro(0x1000, 0x1800)],
     ["RELRO 0x1000 to 0x2800, read-only 0x1000 to 0x3000, writable data from 0x2800 to 0x3000"], None,
     ["RELRO 0x1000 to 0x2800, read-only 0x0 to 0x4000, writable data from 0x2800 to 0x3800"]),
]


def relro_cases():
    out = []
    for name, phdrs, *found in RELRO:
        data = image(True, phdrs)
        for predicate, rule_id, f in zip((loader.relro_page, loader.relro_page_15, loader.relro_page_16k),
                                         ("relro-page", "relro-page-15", "relro-page-16k"), found):
            out.append((f"{rule_id}, {name}", predicate, V8, data, found[0] if f is None else f))
    return out


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    results = Results()
    for name, abi, data, expected in header_cases():
        got = list(loader.elf_header(Elf(data), abi))
        results.check(f"elf-header, {abi}: {name}", [] if got == expected else [f"{got}, expected {expected}"])
    for name, predicate, abi, data, expected in (table_cases() + section_cases() + segment_cases() + align_cases()
                                                 + note_cases() + relro_cases()):
        got = list(predicate(Elf(data), abi))
        results.check(f"{name}, {abi}: {expected or 'holds'}",
                      [] if got == expected else [f"{got}, expected {expected}"])
    return results.status()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
