"""The loader rules' predicates of the dynamic table: its tags and flags, the
relocation format and tables, the hash table, strings, imports and DT_INIT.
Each is named after its rule, takes the file (reader.Elf) and the ABI, and
yields what it found for each way the file breaks the rule; loader.py's
LOADER runs them in the linker's order."""
import re

from .structures import (AARCH64_RELOCS, ARM_RELOCS, DF_1_GLOBAL, DF_1_NODELETE, DF_1_NOW, DF_1_ORIGIN, DF_1_PIE,
                         DF_TEXTREL, DT, DT_NAMES, GROUP_HAS_ADDEND, GROUPED_BY_ADDEND, IRELATIVE, PF_X, PT_LOAD, REL,
                         RELA, SYM)

# The tags android-7.1.1_r1's soinfo::prelink_image has a case for, on ARM
# and on arm64 (where the REL ones are errors of rela-format).
KNOWN_TAGS = {DT[n] for n in "NULL NEEDED PLTRELSZ PLTGOT HASH STRTAB SYMTAB RELA RELASZ STRSZ SYMENT INIT FINI "
              "SONAME SYMBOLIC REL RELSZ PLTREL DEBUG TEXTREL JMPREL BIND_NOW INIT_ARRAY FINI_ARRAY "
              "INIT_ARRAYSZ FINI_ARRAYSZ RUNPATH FLAGS PREINIT_ARRAY PREINIT_ARRAYSZ ANDROID_REL ANDROID_RELSZ "
              "ANDROID_RELA ANDROID_RELASZ GNU_HASH VERSYM RELACOUNT FLAGS_1 VERDEF VERDEFNUM VERNEED "
              "VERNEEDNUM".split()}
KNOWN_TAGS = {"armeabi-v7a": KNOWN_TAGS | {DT["RELENT"], DT["RELCOUNT"]}, "arm64-v8a": KNOWN_TAGS | {DT["RELAENT"]}}
# The tags that later releases learnt, by the rule that names them.
LATER_TAGS = {"relr-tags": {DT[n] for n in ("RELR", "RELRSZ", "RELRENT")},
              "android-relr-tags": {DT[n] for n in ("ANDROID_RELR", "ANDROID_RELRSZ", "ANDROID_RELRENT")},
              "tlsdesc-tags": {DT["TLSDESC_PLT"], DT["TLSDESC_GOT"]},
              "aarch64-tags": {DT[n] for n in ("AARCH64_BTI_PLT", "AARCH64_PAC_PLT", "AARCH64_VARIANT_PCS")}}
# What reloc-types accepts (IRELATIVE has a rule of its own).
ACCEPTED_RELOCS = {"armeabi-v7a": {0, 2, 21, 22, 23}, "arm64-v8a": {0, 257, 1025, 1026, 1027}}
# The types that the old releases apply or ignore and later ones refuse, by
# the rule that names them: R_ARM_REL32 and R_AARCH64_PREL64 up to 10,
# R_AARCH64_TLS_TPREL64 and type 1031 up to 9.
UNTIL = {"reloc-until-10": {"armeabi-v7a": {3}, "arm64-v8a": {260}},
         "reloc-until-9": {"armeabi-v7a": set(), "arm64-v8a": {1030, 1031}}}


def known_dt_tags(elf, abi):
    tags = {t for t, _ in elf.dynamic}
    later = set().union(*(v for k, v in LATER_TAGS.items() if k != "aarch64-tags" or abi == "arm64-v8a"))
    unknown = sorted(tags - KNOWN_TAGS[abi] - later)
    if unknown:
        yield "tags " + ", ".join(DT_NAMES.get(t, f"{t:#x}") for t in unknown)


def later_tags(rule_id):
    """The predicate of a rule of LATER_TAGS: none of its tags."""
    def predicate(elf, abi):
        present = {t for t, _ in elf.dynamic} & LATER_TAGS[rule_id]
        if present:
            yield ", ".join("DT_" + DT_NAMES[t] for t in sorted(present))
    return predicate


def unknown_flags_1(elf):
    """The DT_FLAGS_1 bits past those every release knows."""
    return elf.tag("FLAGS_1", 0) & ~(DF_1_NOW | DF_1_GLOBAL | DF_1_NODELETE)


def dt_flags_1(elf, abi):
    flags_1 = unknown_flags_1(elf)
    if flags_1 & ~(DF_1_PIE | DF_1_ORIGIN):
        yield f"DT_FLAGS_1 bits {flags_1 & ~(DF_1_PIE | DF_1_ORIGIN):#x}"


def df_1_pie(elf, abi):
    if unknown_flags_1(elf) & DF_1_PIE:
        yield "DF_1_PIE"


def df_1_origin(elf, abi):
    if unknown_flags_1(elf) & DF_1_ORIGIN:
        yield "DF_1_ORIGIN"


def relocation_format(elf, abi):
    """rel-format and rela-format: the ABI's own format, the other one an error."""
    wide = abi == "arm64-v8a"
    own, other = ("RELA", "REL") if wide else ("REL", "RELA")
    entry = (RELA if wide else REL).size(wide)
    problems = []
    if elf.tag("PLTREL", DT[own]) != DT[own]:
        problems.append(f"DT_PLTREL {elf.tag('PLTREL')}")
    if elf.tag(own + "ENT", entry) != entry or elf.tag("SYMENT", SYM.size(wide)) != SYM.size(wide):
        problems.append(f"DT_{own}ENT {elf.tag(own + 'ENT')}, DT_SYMENT {elf.tag('SYMENT')}")
    present = [n for n in (other, other + "SZ", "ANDROID_" + other, "ANDROID_" + other + "SZ") if elf.tag_values(n)]
    if present:
        problems.append(", ".join("DT_" + n for n in present) + " present")
    if problems:
        yield "; ".join(problems)


def hash_table(elf, abi):
    if elf.tag("GNU_HASH") is None and elf.tag("HASH") is None:
        yield "neither DT_HASH nor DT_GNU_HASH"


def mask_words(elf):
    """The GNU hash table's count of mask words, or None without one."""
    gnu = elf.tag("GNU_HASH")
    return None if gnu is None else elf.read(gnu + 8, "I")[0]


def hash_table_mask_words(elf, abi):
    maskwords = mask_words(elf)
    if maskwords is not None and maskwords & (maskwords - 1):
        yield f"GNU hash with {maskwords} mask words"


def hash_mask_words_0(elf, abi):
    if mask_words(elf) == 0:
        yield "GNU hash with 0 mask words"


def pt_dynamic_tags(elf, abi):
    if elf.tag("STRTAB") is None or elf.tag("SYMTAB") is None:
        yield "no DT_STRTAB or DT_SYMTAB"


def strtab_bounds(elf, abi):
    size = elf.tag("STRSZ", 0)
    past = sorted(i for i in elf.string_indices() if i >= size)
    if past:
        yield f"DT_STRSZ {size}; string indices {past}"


def relocation_types(elf):
    """The types of each relocation table, as {table tag: sorted types}."""
    return {table: sorted({t for _, t in relocations}) for table, relocations in elf.relocation_tables().items()}


def relocations_of(elf, abi, wanted):
    """What the relocations whose types wanted(type) picks out are, by table."""
    names, prefix = (AARCH64_RELOCS, "R_AARCH64_") if abi == "arm64-v8a" else (ARM_RELOCS, "R_ARM_")
    found = [f"{prefix + names[t] if t in names else f'type {t}'} in DT_{table}"
             for table, types in relocation_types(elf).items() for t in types if wanted(t)]
    if found:
        yield ", ".join(found)


def reloc_types(elf, abi):
    later = set().union(*(types[abi] for types in UNTIL.values()))
    return relocations_of(elf, abi, lambda t: t not in ACCEPTED_RELOCS[abi] | later and t != IRELATIVE[abi])


def reloc_until_10(elf, abi):
    return relocations_of(elf, abi, UNTIL["reloc-until-10"][abi].__contains__)


def reloc_until_9(elf, abi):
    return relocations_of(elf, abi, UNTIL["reloc-until-9"][abi].__contains__)


def rel_addend(elf, abi):
    flags = [f for f in elf.android_rel_flags() if f & GROUP_HAS_ADDEND]
    if flags:
        yield "packed DT_ANDROID_REL groups of flags " + ", ".join(f"{f:#x}" for f in flags)


def rel_addend_grouped(elf, abi):
    flags = [f for f in elf.android_rel_flags() if f & GROUP_HAS_ADDEND and f & GROUPED_BY_ADDEND]
    if flags:
        yield "packed DT_ANDROID_REL groups of flags " + ", ".join(f"{f:#x}" for f in flags)


def irelative(elf, abi):
    prefix = "R_AARCH64_" if abi == "arm64-v8a" else "R_ARM_"
    found = [f"DT_{table}" for table, types in relocation_types(elf).items() if IRELATIVE[abi] in types]
    if found:
        yield f"{prefix}IRELATIVE in " + ", ".join(found)


def exportable(name):
    """Whether a library written in C, as libc and libcutils are, can export
    a symbol of this name: a C identifier."""
    return re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name) is not None


def import_names(elf, abi):
    lost = sorted(s.name for s in elf.symbols() if s.shndx == 0 and s.bind == 1 and s.name is not None
                  and not exportable(s.name))
    if lost:
        yield f"imports {lost}"


def no_text_relocations(elf, abi):
    if elf.tag_values("TEXTREL") or elf.tag("FLAGS", 0) & DF_TEXTREL:
        yield "DT_TEXTREL or DF_TEXTREL present"


def init_address(elf, abi):
    executable = [p for p in elf.segments(PT_LOAD) if p["flags"] & PF_X]
    for init in elf.tag_values("INIT"):
        at = init if abi == "arm64-v8a" else init & ~1  # a Thumb function's address has its lowest bit set
        if not any(p["vaddr"] <= at < p["vaddr"] + p["memsz"] for p in executable):
            yield f"DT_INIT {init:#x} in no executable PT_LOAD"
