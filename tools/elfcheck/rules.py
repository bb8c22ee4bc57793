"""The rules the file is held to, as data: per rule its id, group, the ABIs
it stands for (a rule may have a row per ABI), what it asks and, for the
loader rules, what each linker release does with a file that breaks it, in
the release notation of the command's --help. Each rule's predicate is in
the module of its group (loader.py and dynamic.py, interface.py, build.py),
under its id."""
import collections

# The library the rules speak of.
SONAME = "libtavrix_sensor_debug.so"
EXPORTS = {"module_sensor_setLoglevel": 2, "sensor_debug_level": 1}  # name -> STT_FUNC / STT_OBJECT
NEEDED = ["libcutils.so", "libc.so"]
ABIS = ("armeabi-v7a", "arm64-v8a")
V7, V8 = ABIS[:1], ABIS[1:]
HOST = ("host",)
# The imports beside property_get: arm64 reads the stack guard from the thread pointer.
STACK_PROTECTOR = {"armeabi-v7a": {"__stack_chk_fail", "__stack_chk_guard"}, "arm64-v8a": {"__stack_chk_fail"}}
# The linkers the loader rules speak of, oldest first: 7.1 is android-7.1.2_r1,
# 8.0 android-8.0.0_r1, 15rN android-15.0.0_rN, 16 the Android 16 line of March 2025.
RELEASES = ("7.1", "8.0", "9", "10", "11", "12", "13", "14", "15r1", "15r6", "15r23", "16")
DOES = ("loads", "warns", "refuses", "aborts", "crashes")  # in rising order of harm

# rows: what the linker does, as (releases, what it does, its message);
# where it prints nothing the message says in parentheses what happens. A
# release no row names loads the file without a word.
Rule = collections.namedtuple("Rule", "id group abis text rows")
LATER = "… will not work when the app moves to API level 26 or later"  # 9 to 15's warning below target SDK 26
SIXTEEN = 'Warning: "…" {} and will not work when the app moves to targetSdkVersion {} or later (see …)'
# What 7.1 to 14 and, from 15r1, the releases after them do where a page
# that PT_GNU_RELRO makes read-only holds what must stay writable or executable.
RELRO_CRASH = ("(no message: those pages are made read-only, and no longer executable: the first store to data "
               "there or call to code there faults (SIGSEGV))")
# The page-alignment refusal of 16 KB devices.
ALIGN_REFUSAL = '"…" program alignment (N) cannot be smaller than system page size (16384)'


def header_rows(other_class, machine):
    """The ELF header's messages: the machine's name added in 9, the text from 10."""
    common = (f'"…" has bad ELF magic / "…" is {other_class} / "…" not little-endian: N / '
              '"…" has unexpected e_type: N / "…" has unexpected e_version: N / ')
    return (("7.1-8.0", "refuses", common + '"…" has unexpected e_machine: N'),
            ("9", "refuses", common + '"…" has unexpected e_machine: N (EM_…)'),
            ("10+", "refuses", common + f'"…" is for EM_… (N) instead of {machine}'))


def sdk26_rows(refusal, plain, sixteen):
    """An 8.0 rule: refused from target SDK 26; below it, 8.0 warns with the
    plain text, 9 to 15 with LATER, and the 16 line with its own."""
    return (("8.0+ sdk>=26", "refuses", refusal), ("8.0 sdk<26", "warns", plain),
            ("9-15r23 sdk<26", "warns", LATER), ("16 sdk<26", "warns", sixteen))


RULES = [
    Rule("elf-header", "loader", V7, "ELF magic, ELFCLASS32, little-endian, ET_DYN, EV_CURRENT, EM_ARM (40)",
         header_rows("64-bit instead of 32-bit", "EM_ARM (40)")),
    Rule("elf-header", "loader", V8, "ELF magic, ELFCLASS64, little-endian, ET_DYN, EV_CURRENT, EM_AARCH64 (183)",
         header_rows("32-bit instead of 64-bit", "EM_AARCH64 (183)")),
    Rule("phdr-table", "loader", V7, "at most 65536 bytes of program headers (2048 of 32 bytes), at a non-zero "
         "e_phoff, inside the file", (
             ("7.1", "refuses", '"…" has invalid e_phnum: N / "…" has invalid phdr offset/size: N/N / '
              '"…" has no loadable segments'),
             ("8.0+", "refuses", '"…" has invalid e_phnum: N / "…" has invalid phdr offset/size: N/N'),
         )),
    # 7.1 reads an arm64 table at e_phoff 0 from the ELF header, and refuses the segments it finds there.
    Rule("phdr-table", "loader", V8, "at most 65536 bytes of program headers (1170 of 56 bytes), at a non-zero "
         "e_phoff, inside the file", (
             ("7.1", "refuses", '"…" has invalid e_phnum: N / "…" has invalid phdr offset/size: N/N / '
              'invalid ELF file "…" load segment[N]: p_offset (N) + p_filesz (N) ( = N) past end of file (N)'),
             ("8.0+", "refuses", '"…" has invalid e_phnum: N / "…" has invalid phdr offset/size: N/N'),
             ("15r23 16k", "crashes", '"…" has invalid phdr offset/size: N/N, then (a NULL read in the linker) / '
              "(no message, for too many headers: a NULL read in the linker)"),
         )),
    Rule("phdr-none", "loader", ABIS, "at least one program header: e_phnum is not 0", (
        ("all", "refuses", '"…" has invalid e_phnum: 0'),
    )),
    Rule("section-headers", "loader", V7, "section headers present, at a non-zero e_shoff, inside the file", (
        ("7.1", "refuses", '"…" has no section headers / "…" has invalid shdr offset/size: N/N / '
         '"…" .dynamic section has invalid sh_link: N'),
        ("8.0+", "refuses", '"…" has no section headers / "…" has invalid shdr offset/size: N/N'),
    )),
    # 7.1 reads an arm64 table at e_shoff 0 from the ELF header.
    Rule("section-headers", "loader", V8, "section headers present, at a non-zero e_shoff, inside the file", (
        ("7.1", "refuses", '"…" has no section headers / "…" has invalid shdr offset/size: N/N / '
         '"…" .dynamic section has invalid link(N) sh_type: N (expected SHT_STRTAB)'),
        ("8.0+", "refuses", '"…" has no section headers / "…" has invalid shdr offset/size: N/N'),
    )),
    Rule("dynamic-section", "loader", ABIS, "a SHT_DYNAMIC section whose sh_link is a SHT_STRTAB section", (
        ("all", "refuses", '"…" .dynamic section header was not found / '
         '"…" .dynamic section has invalid sh_link: N / '
         '"…" .dynamic section has invalid link(N) sh_type: N (expected SHT_STRTAB)'),
    )),
    Rule("pt-dynamic", "loader", ABIS, "a PT_DYNAMIC segment, with DT_STRTAB and DT_SYMTAB", (
        ("all", "refuses", 'missing PT_DYNAMIC / empty/missing DT_STRTAB in "…" / empty/missing DT_SYMTAB in "…"'),
    )),
    Rule("phdr-loaded", "loader", ABIS, "the loaded program headers lie inside a PT_LOAD's file contents: the table "
         "at PT_PHDR's p_vaddr, or without PT_PHDR at e_phoff in a first PT_LOAD of file offset 0", (
             ("all", "refuses", '"…" loaded phdr 0x… not in loadable segment / can\'t find loaded phdr for "…"'),
         )),
    Rule("load-in-file", "loader", ABIS, "each PT_LOAD's p_offset + p_filesz within the file, even with p_filesz 0", (
        ("all", "refuses", 'invalid ELF file "…" load segment[N]: p_offset (N) + p_filesz (N) ( = N) past end of '
         'file (N)'),
    )),
    Rule("no-wx-load", "loader", ABIS, "no writable and executable PT_LOAD", (
        ("7.1", "warns", '"…": has W+E (writable and executable) load segments. This is a security risk shared '
         "libraries with W+E load segments will not be supported in a future Android release. Please fix the "
         "library."),
        ("8.0 sdk>=26", "refuses", '"…": W + E load segments are not allowed'),
        ("9-15r23 sdk>=26", "refuses", '"…": W+E load segments are not allowed'),
        ("16 sdk>=26", "refuses", '"…" has load segments that are both writable and executable'),
        ("8.0 sdk<26", "warns", '"…": W + E load segments are not allowed'),
        ("9-15r23 sdk<26", "warns", LATER),
        ("16 sdk<26", "warns", SIXTEEN.format("has load segments that are both writable and executable", 26)),
    )),
    Rule("known-dt-tags", "loader", ABIS, "no dynamic tag that no release handles (for arm64 also DT_RELENT and "
         "DT_RELCOUNT)", (
             ("all", "warns", "unused DT entry (logged at every load)"),
         )),
    Rule("relr-tags", "loader", ABIS, "no DT_RELR, DT_RELRSZ or DT_RELRENT tag", (
        ("7.1-10", "warns", "unused DT entry (logged at every load; the relocations are never applied)"),
    )),
    Rule("android-relr-tags", "loader", ABIS, "no DT_ANDROID_RELR, DT_ANDROID_RELRSZ or DT_ANDROID_RELRENT tag", (
        ("7.1-8.0", "warns", "unused DT entry (logged at every load; the relocations are never applied)"),
    )),
    Rule("tlsdesc-tags", "loader", ABIS, "no DT_TLSDESC_PLT or DT_TLSDESC_GOT tag", (
        ("7.1-8.0", "warns", "unused DT entry (logged at every load)"),
        ("9", "refuses", "unsupported ELF TLS DT entry"),
    )),
    Rule("aarch64-tags", "loader", V8, "no DT_AARCH64_BTI_PLT, DT_AARCH64_PAC_PLT or DT_AARCH64_VARIANT_PCS tag", (
        ("7.1-11", "warns", "unused DT entry (logged at every load)"),
    )),
    Rule("dt-flags-1", "loader", ABIS, "DT_FLAGS_1 holds no bit that no release knows: only DF_1_NOW, DF_1_GLOBAL "
         "and DF_1_NODELETE, DF_1_PIE and DF_1_ORIGIN", (
             ("all", "warns", "unsupported flags DT_FLAGS_1"),
         )),
    Rule("df-1-pie", "loader", ABIS, "no DF_1_PIE in DT_FLAGS_1", (
        ("7.1", "warns", "unsupported flags DT_FLAGS_1"),
    )),
    Rule("df-1-origin", "loader", ABIS, "no DF_1_ORIGIN in DT_FLAGS_1", (
        ("7.1-12", "warns", "unsupported flags DT_FLAGS_1"),
    )),
    Rule("rel-format", "loader", V7, "REL relocations: DT_PLTREL is DT_REL, DT_RELENT 8, DT_SYMENT 16, no DT_RELA, "
         "DT_RELASZ, DT_ANDROID_RELA or DT_ANDROID_RELASZ", (
             ("all", "refuses", 'unsupported DT_PLTREL / unsupported DT_RELA / unsupported DT_RELASZ in "…" / '
              'unsupported DT_ANDROID_RELA / unsupported DT_ANDROID_RELASZ in "…" / invalid DT_RELENT: N / '
              "invalid DT_SYMENT"),
         )),
    Rule("rela-format", "loader", V8, "RELA relocations: DT_PLTREL is DT_RELA, DT_RELAENT 24, DT_SYMENT 24, "
         "no DT_REL, DT_RELSZ, DT_ANDROID_REL or DT_ANDROID_RELSZ", (
             ("all", "refuses", "unsupported DT_PLTREL / unsupported DT_REL / unsupported DT_RELSZ / "
              'unsupported DT_ANDROID_REL / unsupported DT_ANDROID_RELSZ in "…" / invalid DT_RELAENT / '
              "invalid DT_SYMENT"),
         )),
    Rule("hash-table", "loader", ABIS, "a DT_HASH or DT_GNU_HASH table; GNU hash mask words 0 or a power of 2", (
        ("all", "refuses", 'empty/missing DT_HASH/DT_GNU_HASH in "…" (new hash type from the future?) / '
         "invalid maskwords for gnu_hash"),
    )),
    # Every release takes 0 for a power of two; the crash is our reading of the lookup.
    Rule("hash-mask-words-0", "loader", ABIS, "GNU hash mask words not 0", (
        ("all", "crashes", "(no message: the mask becomes 0xffffffff, and a later lookup in the library reads far "
         "out of bounds)"),
    )),
    Rule("strtab-bounds", "loader", ABIS, "every string index (DT_NEEDED, DT_SONAME, symbols) below DT_STRSZ", (
        ("all", "aborts", "…: strtab out of bounds error; STRSZ=N, name=N / "
         "get_string CHECK 'index < strtab_size_' failed"),
    )),
    Rule("reloc-types", "loader", V7, "every relocation, in every table the file declares, is NONE, ABS32, "
         "GLOB_DAT, JUMP_SLOT or RELATIVE (or REL32: reloc-until-10)", (
             ("7.1-9", "refuses", "R_ARM_COPY relocations are not supported / unknown reloc type N"),
             ("10", "refuses", "R_ARM_COPY relocations are not supported / unknown reloc type N / "
              "reference to non-TLS symbol"),
             ("11+", "refuses", "COPY relocations are not supported / unknown reloc type N / "
              "TLS relocation refers to symbol … with no TLS segment"),
         )),
    Rule("reloc-types", "loader", V8, "every relocation, in every table the file declares, is NONE, ABS64, "
         "GLOB_DAT, JUMP_SLOT or RELATIVE (or PREL64: reloc-until-10; TLS_TPREL64 or 1031: reloc-until-9)", (
             ("7.1-9", "refuses", "R_AARCH64_COPY relocations are not supported / unknown reloc type N / "
              "0x… out of range 0xffffffff80000000 to 0x00000000ffffffff"),
             ("10", "refuses", "R_AARCH64_COPY relocations are not supported / unknown reloc type N / "
              "0x… out of range 0xffffffff80000000 to 0x00000000ffffffff / reference to non-TLS symbol"),
             ("11+", "refuses", "COPY relocations are not supported / unknown reloc type N / "
              "TLS relocation refers to symbol … with no TLS segment"),
         )),
    Rule("reloc-until-10", "loader", V7, "no R_ARM_REL32: 7.1 to 10 apply it, 11 and later have no case for it", (
        ("11+", "refuses", 'unknown reloc type 3 in "…"'),
    )),
    Rule("reloc-until-10", "loader", V8, "no R_AARCH64_PREL64: 7.1 to 10 apply it, 11 and later have no case for "
         "it", (
             ("11+", "refuses", 'unknown reloc type 260 in "…"'),
         )),
    # 1031 is R_AARCH64_TLSDESC, which 7.1 to 9 name R_AARCH64_TLS_DTPREL32. The
    # 10 and 11+ texts for R_AARCH64_TLS_TPREL64 are ours: those of the other TLS relocations.
    Rule("reloc-until-9", "loader", V8, "no R_AARCH64_TLS_TPREL64 (1030) or type 1031: 7.1 to 9 accept and ignore "
         "them; from 10 1030 is a TLS relocation and 1031 is unknown", (
             ("10", "refuses", 'reference to non-TLS symbol / unknown reloc type 1031 in "…"'),
             ("11+", "refuses", 'TLS relocation refers to symbol … with no TLS segment / unknown reloc type 1031 in '
              '"…"'),
         )),
    # The group-has-addend flag (8) in a packed REL table: 7.1 to 10 refuse
    # it with the grouped-by-addend flag (4) and ignore it alone.
    Rule("rel-addend", "loader", V7, "no group of a packed DT_ANDROID_REL table with the group-has-addend flag (8)", (
        ("11+", "aborts", "unexpected r_addend in android.rel section"),
    )),
    Rule("rel-addend-grouped", "loader", V7, "no group of a packed DT_ANDROID_REL table with the group-has-addend "
         "(8) and grouped-by-addend (4) flags", (
             ("7.1-10", "refuses", "unexpected r_addend in android.rel section"),
         )),
    Rule("irelative", "loader", V8, "no R_AARCH64_IRELATIVE: the library has no ifunc, and the linker calls load "
         "bias + addend as its resolver", (
             ("all", "crashes", "(no message: the process crashes inside dlopen, calling what the addend points to)"),
         )),
    Rule("irelative", "loader", V7, "no R_ARM_IRELATIVE: the library has no ifunc, and the linker calls load bias + "
         "the word at the relocation's place as its resolver", (
             ("all", "crashes", "(no message: SIGSEGV inside dlopen: the linker calls the word at the relocation's "
              "place as a resolver)"),
         )),
    Rule("import-names", "loader", ABIS, "every import that is not weak is named by a C identifier, as any export "
         "of libc.so and libcutils.so is (which identifiers they export the check knows only of our three "
         "imports)", (
             ("all", "refuses", 'cannot locate symbol "…" referenced by "…"...'),
         )),
    Rule("init-address", "loader", ABIS, "DT_INIT, where present, lies in an executable PT_LOAD", (
        ("all", "crashes", "(no message: the linker calls it during dlopen and the process crashes (SIGSEGV))"),
    )),
    # A vendor library is loaded at the platform's SDK: it meets the refusal.
    Rule("no-text-relocations", "loader", V7, "no text relocations (DT_TEXTREL or DF_TEXTREL; refused for a target "
         "SDK of 23 or more, as the platform's own, which a vendor library is loaded at)", (
             ("7.1", "refuses", "…: has text relocations"),
             ("8.0", "refuses", '"…" has text relocations'),
             ("9-15r23", "refuses", '"…" has text relocations (and a link to the documentation)'),
             ("16", "refuses", '"…" has text relocations'),
             ("7.1 sdk<23", "warns", "… has text relocations. This is wasting memory and prevents security "
              "hardening. Please fix."),
             ("8.0 sdk<23", "warns", '"…" has text relocations. This is wasting memory and prevents security '
              "hardening. Please fix."),
             ("9-15r23 sdk<23", "warns", 'Warning: "…" has text relocations and will not work when the app moves to '
              "API level 23 or later (…)"),
             # The source read gives this form, not its words: ours, after the 16 line's other warnings.
             ("16 sdk<23", "warns", SIXTEEN.format("has text relocations", 23)),
         )),
    Rule("no-text-relocations", "loader", V8, "no text relocations (DT_TEXTREL or DF_TEXTREL)", (
        ("7.1", "refuses", 'text relocations (DT_TEXTREL) found in 64-bit ELF file "…" / '
         "text relocations (DF_TEXTREL) found in 64-bit ELF file"),
        ("8.0+", "refuses", '"…" has text relocations'),
    )),
    Rule("relro-page", "loader", ABIS, "nothing writable or executable in the 4 KB pages from PT_GNU_RELRO's first "
         "to its last, which 7.1 to 14 make read-only: no data past RELRO's end in the PT_LOAD it starts in, none "
         "of another writable PT_LOAD, no code (of an executable PT_LOAD that is not writable)", (
             ("7.1-14", "crashes", RELRO_CRASH),
         )),
    Rule("relro-page-15", "loader", V7, "the same in the 4 KB pages that 15r1 and later make read-only: to RELRO's "
         "last page, but where RELRO starts at a PT_LOAD's start and is no shorter than it, to that PT_LOAD's last "
         "page and the gap after it up to the next segment", (
             ("15r1+", "crashes", RELRO_CRASH),
         )),
    Rule("relro-page-15", "loader", V8, "the same in the 4 KB pages that 15r1 and later make read-only on 4 KB "
         "devices: to RELRO's last page, but where RELRO starts at a PT_LOAD's start and is no shorter than it, to "
         "that PT_LOAD's last page and the gap after it up to the next segment", (
             ("15r1+ 4k", "crashes", RELRO_CRASH),
         )),
    Rule("relro-page-16k", "loader", V8, "the same in the 16 KB pages that 15r1 and later make read-only on 16 KB "
         "devices", (
             ("15r1+ 16k", "crashes", RELRO_CRASH),
         )),
    # The smallest p_align of the PT_LOADs whose p_align is above 1 decides.
    Rule("load-align-16k", "loader", V8, "the smallest PT_LOAD p_align above 1 is not above 4096 and below 16384", (
        ("15r6+ 16k", "refuses", ALIGN_REFUSAL),
    )),
    Rule("load-align-4k", "loader", V8, "the smallest PT_LOAD p_align above 1 is not 4096", (
        ("15r6+ 16k", "refuses", ALIGN_REFUSAL),
        ("15r23+ 16k app_compat", "loads", "(with bionic.linker.16kb.app_compat.enabled=true: in compatibility "
         "mode)"),
    )),
    Rule("load-align-small", "loader", V8, "the smallest PT_LOAD p_align above 1 is not below 4096 (the "
         "compatibility mode is for 4096 alone)", (
             ("15r6+ 16k", "refuses", ALIGN_REFUSAL),
         )),
    Rule("load-p-align", "loader", ABIS, "every PT_LOAD's p_align is 0 or a power of two", (
        ("16", "warns", '"…" has invalid p_align N in phdr N'),
    )),
    # Where page-size migration is on (/sys/kernel/mm/pgsize_migration/enabled)
    # 15r1 and 15r6 read the notes of either ABI, and skip one past the file's
    # end; from 15r23 only the 64-bit linker reads them. The 16 line skips a
    # note of p_memsz 0, and refuses the others from target SDK 37.
    Rule("note-in-file", "loader", V8, "each PT_NOTE whose p_memsz is not 0 inside the file", (
        ("16 sdk>=37", "refuses", '"…": ELF note (phdr N) runs off end of file'),
    )),
    Rule("pt-note", "loader", V8, "each PT_NOTE whose p_memsz is not 0 has it equal to its p_filesz", (
        ("16 sdk>=37", "refuses", '"…": ELF note (phdr N) runs off end of file'),
    )),
    Rule("gnu-property-type", "loader", V8, "a PT_GNU_PROPERTY note is of type NT_GNU_PROPERTY_TYPE_0 (5)", (
        ("12+", "warns", '"…" .note.gnu.property: unexpected note type. Expected 5, got N.'),
    )),
    Rule("tls-align", "loader", ABIS, "a PT_TLS segment's p_align is 0 or a power of two", (
        ("10+", "refuses", 'TLS segment alignment in "…" is not a power of 2: N'),
    )),
    # From 15r1 a p_align of 0 is taken as 1.
    Rule("tls-align-0", "loader", ABIS, "a PT_TLS segment's p_align is not 0", (
        ("10-14", "refuses", 'TLS segment alignment in "…" is not a power of 2: 0'),
    )),
    Rule("shentsize", "loader", V7, "e_shentsize is sizeof(Elf32_Shdr), 40", sdk26_rows(
        "has unsupported e_shentsize", '"…" has unsupported e_shentsize: N (expected N)',
        SIXTEEN.format("has unsupported e_shentsize: 0xN (expected 0xN)", 26))),
    Rule("shentsize", "loader", V8, "e_shentsize is sizeof(Elf64_Shdr), 64", sdk26_rows(
        "has unsupported e_shentsize", '"…" has unsupported e_shentsize: N (expected N)',
        SIXTEEN.format("has unsupported e_shentsize: 0xN (expected 0xN)", 26))),
    Rule("shstrndx", "loader", ABIS, "e_shstrndx is not 0", sdk26_rows(
        "has invalid e_shstrndx", '"…" has invalid e_shstrndx', SIXTEEN.format("has invalid e_shstrndx", 26))),
    # Every release compares with the last PT_DYNAMIC of the table.
    Rule("dynamic-matches", "loader", ABIS, "the .dynamic section has the last PT_DYNAMIC's offset and size",
         sdk26_rows(
             '"…" .dynamic section has invalid offset: N, expected to match PT_DYNAMIC offset: N / '
             '"…" .dynamic section has invalid size',
             '"…" .dynamic section has invalid offset: N, expected to match PT_DYNAMIC offset: N / '
             '"…" .dynamic section has invalid size: N, expected to match PT_DYNAMIC filesz: N',
             SIXTEEN.format(".dynamic section has invalid offset: 0xN, expected to match PT_DYNAMIC offset: 0xN", 26)
             + " / " + '"…" .dynamic section has invalid size: N (expected to match PT_DYNAMIC filesz N) and will '
             "not work when the app moves to targetSdkVersion 26 or later (see …)")),
    # Sound ELF that every release loads without a word.
    Rule("load-congruent", "format", ABIS, "each PT_LOAD's offset congruent to its address modulo 4096, the page of "
         "every release up to 14 and of 4 KB devices after it", (
             ("all", "loads", "(no message: the segment is mapped from the wrong file offset)"),
         )),
    Rule("load-congruent-16k", "format", V8, "each PT_LOAD's offset congruent to its address modulo 16384, the page "
         "of 16 KB devices from 15", (
             ("15r1+ 16k", "loads", "(no message: the segment is mapped from the wrong file offset)"),
         )),
    Rule("p-align", "format", ABIS, "every segment's p_align is 0 or a power of two", ()),
    Rule("note-in-file", "format", V7, "each PT_NOTE inside the file (the 32-bit linker reads the notes only at 15r1 "
         "and 15r6, where page-size migration is on, and skips one past the file's end)", ()),
    Rule("pt-note", "format", V7, "each PT_NOTE's p_filesz equals its p_memsz", ()),
    Rule("machine", "interface", HOST, "a library for the machine the check runs on: its ELF class, byte order and "
         "e_machine", ()),
    Rule("soname", "interface", ABIS + HOST, f"soname is {SONAME}", ()),
    Rule("exports", "interface", ABIS + HOST, "exports exactly module_sensor_setLoglevel (a function) and "
         "sensor_debug_level (a 4-byte object), global and of default visibility", ()),
    Rule("level-storage", "interface", ABIS + HOST, "sensor_debug_level lies in zero-initialised storage", ()),
    Rule("no-initialisers", "interface", ABIS + HOST, "nothing runs at load: no DT_INIT, DT_INIT_ARRAY or "
         "DT_PREINIT_ARRAY", ()),
    Rule("needed", "interface", ABIS, "DT_NEEDED is libcutils.so and libc.so, bare sonames", ()),
    Rule("imports", "interface", V7, "imports property_get and the stack protector's names only", ()),
    Rule("imports", "interface", V8, "imports property_get and __stack_chk_fail only", ()),
    Rule("no-search-path", "interface", ABIS, "no DT_RPATH or DT_RUNPATH: the device's own paths apply", ()),
    Rule("eabi", "build", V7, "e_flags say EABI version 5 with the soft-float calling convention", ()),
    Rule("bind-now", "build", ABIS, "BIND_NOW (DF_BIND_NOW or DF_1_NOW)", ()),
    Rule("relro", "build", ABIS, "a PT_GNU_RELRO segment", ()),
    Rule("gnu-stack", "build", ABIS, "a non-executable PT_GNU_STACK", ()),
    Rule("no-tls", "build", ABIS, "no PT_TLS segment and no DT_TLSDESC_* tags: the library keeps no thread-local "
         "data", ()),
    Rule("no-relr", "build", ABIS, "no RELR relocation packing (DT_RELR or DT_ANDROID_RELR), which 7.1 to 10 do "
         "not all apply", ()),
    Rule("stack-protector", "build", V7, "built with stack protection: imports __stack_chk_fail and "
         "__stack_chk_guard", ()),
    Rule("stack-protector", "build", V8, "built with stack protection: imports __stack_chk_fail (the guard is "
         "read from the thread pointer)", ()),
    Rule("unwind", "build", V7, "every function has an unwind entry, none of them EXIDX_CANTUNWIND", ()),
    Rule("unwind", "build", V8, "a PT_GNU_EH_FRAME table whose FDEs cover .text from its start to its end", ()),
    Rule("no-branch-protection", "build", V8, "no DT_AARCH64_BTI_PLT / DT_AARCH64_PAC_PLT tag and no BTI or PAC "
         "in a PT_GNU_PROPERTY note: 7.1 to 11 warn \"unused DT entry\" at every load, and only Armv8.5 CPUs on 12 "
         "and later gain", ()),
    Rule("stripped", "build", ABIS, "the file to ship is stripped: no .symtab and no debug sections", ()),
    Rule("prebuilt-align-16k", "build", ABIS, "every PT_LOAD's p_align at least 16384, the 32-bit file's too: "
         "an Android 15 product that sets PRODUCT_CHECK_PREBUILT_MAX_PAGE_SIZE checks every prebuilt with "
         "check_elf_file.py --max-page-size=16384 (16 checks only 64-bit files), which fails the build with "
         "\"Load segment has alignment N but 16384 required.\"", ()),
]


def rule(rule_id, abi):
    """The rule of that id as it stands for abi."""
    return next(r for r in RULES if r.id == rule_id and abi in r.abis)


def applies(rule_id, abi):
    """Whether the rule of that id stands for abi ("host" for the host library)."""
    return any(r.id == rule_id and abi in r.abis for r in RULES)
