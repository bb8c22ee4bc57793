"""The loader and format rules' predicates of the headers and segments, and
LOADER, every loader and format rule's predicate (these and dynamic.py's)
in the linker's order. Each predicate is named after its rule, takes the file
(reader.Elf) and the ABI, and yields what it found for each way the file
breaks the rule."""
from .dynamic import (LATER_TAGS, df_1_origin, df_1_pie, dt_flags_1, hash_table, hash_table_mask_words,
                      import_names, init_address, irelative, known_dt_tags, later_tags, no_text_relocations,
                      pt_dynamic_tags, reloc_types, relocation_format, strtab_bounds)
from .structures import (EM, ET_DYN, PF_W, PF_X, PT_DYNAMIC, PT_GNU_RELRO, PT_LOAD, PT_NOTE, PT_PHDR, PT_TLS, SHDR,
                         SHT_DYNAMIC, SHT_STRTAB)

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
    # Without PT_DYNAMIC, 8.0 and later compare the section with offset and size 0.
    where = (pt_dynamic[0]["offset"], pt_dynamic[0]["filesz"]) if pt_dynamic else (0, 0)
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


def load_powers(elf):
    """The PT_LOAD alignments that are powers of two (or 0)."""
    return [p["align"] for p in elf.segments(PT_LOAD) if not p["align"] & (p["align"] - 1)]


def load_align_16k(elf, abi):
    powers = load_powers(elf)
    if any(4096 < a < 16384 for a in powers):
        yield ", ".join(f"p_align {a:#x}" for a in powers if 4096 < a < 16384)


def load_align_4k(elf, abi):
    powers = load_powers(elf)
    if any(a <= 4096 for a in powers):
        yield ", ".join(f"p_align {a:#x}" for a in powers if a <= 4096)


def odd_alignments(segments):
    if segments:
        yield ", ".join(f"segment {i} (type {p['type']:#x}) has p_align {p['align']:#x}" for i, p in segments)


def p_align(elf, abi):
    return odd_alignments([(i, p) for i, p in enumerate(elf.phdrs) if p["align"] & (p["align"] - 1)])


def load_p_align(elf, abi):
    return odd_alignments([(i, p) for i, p in enumerate(elf.phdrs)
                           if p["align"] & (p["align"] - 1) and p["type"] == PT_LOAD])


def note_in_file(elf, abi):
    for p in elf.segments(PT_NOTE):
        if p["offset"] + p["filesz"] > len(elf.data):
            yield f"PT_NOTE at {p['offset']:#x} of {p['filesz']:#x} bytes, file {len(elf.data):#x}"


def pt_note(elf, abi):
    for p in elf.segments(PT_NOTE):
        if p["filesz"] != p["memsz"]:
            yield f"p_filesz {p['filesz']:#x}, p_memsz {p['memsz']:#x}"


def tls_align(elf, abi):
    for p in elf.segments(PT_TLS):
        if p["align"] & (p["align"] - 1):
            yield f"PT_TLS p_align {p['align']:#x}"


def relro_page(elf, abi):
    # 7.1 to 14 make RELRO's pages read-only, 4 KB each. In the PT_LOAD that
    # RELRO starts in, what lies past its end is meant to stay writable; of
    # any other writable PT_LOAD, all of it is.
    page = PAGE_4K
    for relro in elf.segments(PT_GNU_RELRO):
        start, end = relro["vaddr"], relro["vaddr"] + relro["memsz"]
        page_start, page_end = start // page * page, -(-end // page) * page
        for p in elf.segments(PT_LOAD):
            p_end = p["vaddr"] + p["memsz"]
            first = max(end if p["vaddr"] <= start < p_end else page_start, p["vaddr"])
            if p["flags"] & PF_W and first < min(page_end, p_end):
                yield (f"RELRO {start:#x} to {end:#x}, read-only {page_start:#x} to {page_end:#x}, "
                       f"writable data from {first:#x} to {min(page_end, p_end):#x}")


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
    ("p-align", p_align, GOES_ON),
    ("load-p-align", load_p_align, GOES_ON),
    ("note-in-file", note_in_file, GOES_ON),
    ("pt-note", pt_note, GOES_ON),
    ("tls-align", tls_align, GOES_ON),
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
    ("pt-dynamic", pt_dynamic_tags, STOPS),
    ("strtab-bounds", strtab_bounds, GOES_ON),
    ("reloc-types", reloc_types, GOES_ON),
    ("irelative", irelative, GOES_ON),
    ("import-names", import_names, GOES_ON),
    ("no-text-relocations", no_text_relocations, GOES_ON),
    ("relro-page", relro_page, GOES_ON),
    ("init-address", init_address, GOES_ON),
]
