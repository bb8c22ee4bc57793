"""The loader and format rules' predicates of the headers and segments, and
LOADER, every loader and format rule's predicate (these and dynamic.py's)
in the linker's order. Each predicate is named after its rule, takes the file
(reader.Elf) and the ABI, and yields what it found for each way the file
breaks the rule."""
from .dynamic import (LATER_TAGS, df_1_origin, df_1_pie, dt_flags_1, hash_mask_words_0, hash_table,
                      hash_table_mask_words, import_names, init_address, irelative, known_dt_tags, later_tags,
                      no_text_relocations, pt_dynamic_tags, rel_addend, rel_addend_grouped, reloc_types,
                      reloc_until_9, reloc_until_10, relocation_format, strtab_bounds)
from .structures import (EM, ET_DYN, NT_GNU_PROPERTY_TYPE_0, PF_W, PF_X, PT_DYNAMIC, PT_GNU_PROPERTY, PT_GNU_RELRO,
                         PT_LOAD, PT_NOTE, PT_PHDR, PT_TLS, SHDR, SHT_DYNAMIC, SHT_STRTAB)

# The pages the file is loaded with: 4 KB for either ABI at every release up
# to 14 and on 4 KB devices after it; 16 KB for arm64 from 15 on 16 KB
# devices. Each rule that depends on the page size uses the page of the
# releases its rows speak of.
PAGE_4K, PAGE_16K = 4096, 16384


def elf_header(elf, abi):
    wide = abi == "arm64-v8a"
    if (elf.wide != wide or elf.order != "<" or elf.e_type != ET_DYN or elf.e_version != 1
            or elf.e_machine != EM[abi]):
        yield (f"class {64 if elf.wide else 32}, {'big' if elf.order == '>' else 'little'}-endian, "
               f"e_type {elf.e_type}, e_version {elf.e_version}, e_machine {elf.e_machine}")


def phdr_none(elf, abi):
    if not elf.e_phnum:
        yield "e_phnum 0"


def phdr_table(elf, abi):
    phdr_size = elf.e_phnum * elf.phdr_size
    if not elf.e_phoff or not 1 <= elf.e_phnum <= 65536 // elf.phdr_size or elf.e_phoff + phdr_size > len(elf.data):
        yield f"e_phnum {elf.e_phnum} at offset {elf.e_phoff:#x}, file size {len(elf.data):#x}"


def shentsize(elf, abi):
    if elf.e_shentsize != SHDR.size(abi == "arm64-v8a"):
        yield f"e_shentsize {elf.e_shentsize:#x}"


def shstrndx(elf, abi):
    if elf.e_shstrndx == 0:
        yield "e_shstrndx 0"


def section_headers(elf, abi):
    if not elf.shdrs:
        yield f"{elf.e_shnum} headers at offset {elf.e_shoff:#x}, file size {len(elf.data):#x}"


def dynamic_section(elf, abi):
    dynamic = [s for s in elf.shdrs if s["type"] == SHT_DYNAMIC]
    if not dynamic or dynamic[0]["link"] >= len(elf.shdrs) or elf.shdrs[dynamic[0]["link"]]["type"] != SHT_STRTAB:
        yield "no SHT_DYNAMIC section" if not dynamic else f"sh_link {dynamic[0]['link']}"


def dynamic_matches(elf, abi):
    dynamic = [s for s in elf.shdrs if s["type"] == SHT_DYNAMIC]
    pt_dynamic = elf.segments(PT_DYNAMIC)
    # The last PT_DYNAMIC of the table; without one, 8.0 and later compare
    # the section with offset and size 0.
    where = (pt_dynamic[-1]["offset"], pt_dynamic[-1]["filesz"]) if pt_dynamic else (0, 0)
    if dynamic and (dynamic[0]["offset"], dynamic[0]["size"]) != where:
        yield (f"section at {dynamic[0]['offset']:#x} size {dynamic[0]['size']:#x}, "
               f"PT_DYNAMIC at {where[0]:#x} size {where[1]:#x}")


def pt_dynamic(elf, abi):
    if not elf.segments(PT_DYNAMIC):
        yield "no PT_DYNAMIC"


def load_in_file(elf, abi):
    for i, p in enumerate(elf.phdrs):
        end = p["offset"] + p["filesz"]
        if p["type"] == PT_LOAD and end > len(elf.data):
            yield f"load segment {i} ends at {end:#x}, the file at {len(elf.data):#x}"


def phdr_loaded(elf, abi):
    # The table in memory, as the linker finds it: through PT_PHDR, else in
    # a first PT_LOAD that maps the ELF header.
    loads = elf.segments(PT_LOAD)
    phdr_size = elf.e_phnum * elf.phdr_size
    pt_phdr = elf.segments(PT_PHDR)
    loaded = (pt_phdr[0]["vaddr"] if pt_phdr else
              loads[0]["vaddr"] + elf.e_phoff if loads and loads[0]["offset"] == 0 else None)
    if loaded is None:
        yield "no PT_PHDR, and the first PT_LOAD does not map the ELF header"
    elif not any(p["vaddr"] <= loaded and loaded + phdr_size <= p["vaddr"] + p["filesz"] for p in loads):
        yield (f"table at {loaded:#x}..{loaded + phdr_size:#x}"
               + ("" if pt_phdr else " (no PT_PHDR: e_phoff in the first PT_LOAD)"))


def incongruent(elf, page):
    odd = [p for p in elf.segments(PT_LOAD) if p["offset"] % page != p["vaddr"] % page]
    if odd:
        yield ", ".join(f"PT_LOAD offset {p['offset']:#x}, address {p['vaddr']:#x}" for p in odd)


def load_congruent(elf, abi):
    return incongruent(elf, PAGE_4K)


def load_congruent_16k(elf, abi):
    return incongruent(elf, PAGE_16K)


def no_wx_load(elf, abi):
    for p in elf.segments(PT_LOAD):
        if p["flags"] & PF_W and p["flags"] & PF_X:
            yield f"PT_LOAD at {p['vaddr']:#x} has flags {p['flags']:#x}"


def smallest_load_align(elf, low, high):
    """What a 16 KB device's linker finds: the smallest p_align of the
    PT_LOADs whose p_align is above 1, where it lies in [low, high)."""
    counted = [p for p in elf.segments(PT_LOAD) if p["align"] > 1]
    smallest = min((p["align"] for p in counted), default=None)
    if smallest is not None and low <= smallest < high:
        yield f"smallest p_align {smallest:#x}, of the PT_LOAD at " + ", ".join(
            f"{p['vaddr']:#x}" for p in counted if p["align"] == smallest)


def load_align_16k(elf, abi):
    return smallest_load_align(elf, 4097, 16384)


def load_align_4k(elf, abi):
    return smallest_load_align(elf, 4096, 4097)


def load_align_small(elf, abi):
    return smallest_load_align(elf, 2, 4096)


def odd_alignments(segments):
    if segments:
        yield ", ".join(f"segment {i} (type {p['type']:#x}) has p_align {p['align']:#x}" for i, p in segments)


def p_align(elf, abi):
    return odd_alignments([(i, p) for i, p in enumerate(elf.phdrs) if p["align"] & (p["align"] - 1)])


def load_p_align(elf, abi):
    return odd_alignments([(i, p) for i, p in enumerate(elf.phdrs)
                           if p["align"] & (p["align"] - 1) and p["type"] == PT_LOAD])


def notes(elf):
    """The PT_NOTEs the linker reads: the 16 line skips those of p_memsz 0."""
    return [p for p in elf.segments(PT_NOTE) if p["memsz"]]


def note_in_file(elf, abi):
    for p in notes(elf) if abi == "arm64-v8a" else elf.segments(PT_NOTE):
        if p["offset"] + p["filesz"] > len(elf.data):
            yield f"PT_NOTE at {p['offset']:#x} of {p['filesz']:#x} bytes, file {len(elf.data):#x}"


def pt_note(elf, abi):
    for p in notes(elf) if abi == "arm64-v8a" else elf.segments(PT_NOTE):
        if p["filesz"] != p["memsz"]:
            yield f"p_filesz {p['filesz']:#x}, p_memsz {p['memsz']:#x}"


def gnu_property_type(elf, abi):
    for p in elf.segments(PT_GNU_PROPERTY):
        note_type = elf.unpack(p["offset"] + 8, "I")[0] if p["filesz"] >= 12 else None
        if note_type is not None and note_type != NT_GNU_PROPERTY_TYPE_0:
            yield f"PT_GNU_PROPERTY note of type {note_type}"


def tls_align(elf, abi):
    for p in elf.segments(PT_TLS):
        if p["align"] & (p["align"] - 1):
            yield f"PT_TLS p_align {p['align']:#x}"


def tls_align_0(elf, abi):
    if any(p["align"] == 0 for p in elf.segments(PT_TLS)):
        yield "PT_TLS p_align 0"


def read_only(elf, relro, page, extend):
    """The pages PT_GNU_RELRO makes read-only, as (first, last): from its
    first page to its last; where extend (15r1 and later) and RELRO starts
    at a PT_LOAD's start and is no shorter, to that PT_LOAD's last page.
    (15r1 also takes in the gap up to the next segment's first page, which
    holds no data of any PT_LOAD.)"""
    start, end = relro["vaddr"], relro["vaddr"] + relro["memsz"]
    first, last = start // page * page, -(-end // page) * page
    own = [p for p in elf.segments(PT_LOAD) if p["vaddr"] == start and relro["memsz"] >= p["memsz"]]
    if extend and own:
        last = -(-(start + own[0]["memsz"]) // page) * page
    return first, last


def relro_pages(elf, page, extend):
    # In the PT_LOAD that RELRO starts in, what lies past its end is meant
    # to stay writable; of any other writable PT_LOAD, all of it is; and code,
    # that of an executable PT_LOAD that is not writable (what a writable one
    # holds is no-wx-load's concern), must stay executable.
    for relro in elf.segments(PT_GNU_RELRO):
        start, end = relro["vaddr"], relro["vaddr"] + relro["memsz"]
        first, last = read_only(elf, relro, page, extend)
        for p in elf.segments(PT_LOAD):
            p_end = p["vaddr"] + p["memsz"]
            code = p["flags"] & (PF_W | PF_X) == PF_X
            kept = max(p["vaddr"] if code or not p["vaddr"] <= start < p_end else end, first)
            if p["flags"] & (PF_W | PF_X) and kept < min(last, p_end):
                yield (f"RELRO {start:#x} to {end:#x}, read-only {first:#x} to {last:#x}, "
                       f"{'code' if code else 'writable data'} from {kept:#x} to {min(last, p_end):#x}")


def relro_page(elf, abi):
    return relro_pages(elf, PAGE_4K, False)


def relro_page_15(elf, abi):
    return relro_pages(elf, PAGE_4K, True)


def relro_page_16k(elf, abi):
    return relro_pages(elf, PAGE_16K, True)


# Whether a finding stops every release before the checks that would read
# what it could not.
STOPS, GOES_ON = True, False
# (rule id, predicate, whether it stops), in the linker's order. A predicate
# runs only for the ABIs its rule stands for (rules.py).
LOADER = [
    ("elf-header", elf_header, STOPS),
    ("phdr-none", phdr_none, STOPS),
    ("phdr-table", phdr_table, STOPS),
    ("shentsize", shentsize, GOES_ON),
    ("shstrndx", shstrndx, GOES_ON),
    ("section-headers", section_headers, STOPS),
    ("dynamic-section", dynamic_section, GOES_ON),
    ("dynamic-matches", dynamic_matches, GOES_ON),
    ("pt-dynamic", pt_dynamic, STOPS),
    ("load-in-file", load_in_file, GOES_ON),
    ("phdr-loaded", phdr_loaded, GOES_ON),
    ("load-congruent", load_congruent, GOES_ON),
    ("load-congruent-16k", load_congruent_16k, GOES_ON),
    ("no-wx-load", no_wx_load, GOES_ON),
    ("load-align-16k", load_align_16k, GOES_ON),
    ("load-align-4k", load_align_4k, GOES_ON),
    ("load-align-small", load_align_small, GOES_ON),
    ("p-align", p_align, GOES_ON),
    ("load-p-align", load_p_align, GOES_ON),
    ("note-in-file", note_in_file, GOES_ON),
    ("pt-note", pt_note, GOES_ON),
    ("gnu-property-type", gnu_property_type, GOES_ON),
    ("tls-align", tls_align, GOES_ON),
    ("tls-align-0", tls_align_0, GOES_ON),
    ("known-dt-tags", known_dt_tags, GOES_ON),
    *((rule_id, later_tags(rule_id), GOES_ON) for rule_id in LATER_TAGS),
    ("dt-flags-1", dt_flags_1, GOES_ON),
    ("df-1-pie", df_1_pie, GOES_ON),
    ("df-1-origin", df_1_origin, GOES_ON),
    # Refused before relocating: the tables are not read as the linker would.
    ("rel-format", relocation_format, STOPS),
    ("rela-format", relocation_format, STOPS),
    ("hash-table", hash_table, STOPS),
    ("hash-table", hash_table_mask_words, GOES_ON),
    ("hash-mask-words-0", hash_mask_words_0, GOES_ON),
    ("pt-dynamic", pt_dynamic_tags, STOPS),
    ("strtab-bounds", strtab_bounds, GOES_ON),
    ("rel-addend", rel_addend, GOES_ON),
    ("rel-addend-grouped", rel_addend_grouped, GOES_ON),
    ("reloc-types", reloc_types, GOES_ON),
    ("reloc-until-10", reloc_until_10, GOES_ON),
    ("reloc-until-9", reloc_until_9, GOES_ON),
    ("irelative", irelative, GOES_ON),
    ("import-names", import_names, GOES_ON),
    ("no-text-relocations", no_text_relocations, GOES_ON),
    ("relro-page", relro_page, GOES_ON),
    ("relro-page-15", relro_page_15, GOES_ON),
    ("relro-page-16k", relro_page_16k, GOES_ON),
    ("init-address", init_address, GOES_ON),
]
