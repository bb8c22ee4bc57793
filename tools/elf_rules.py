#!/usr/bin/env python3
"""Checks a built libtavrix_sensor_debug.so against the rules that its loaders
and its clients rely on, reading the file itself. Prints one line for each
broken rule and exits 1; exits 0 when all hold, 2 on a usage error or a file
that cannot be read.

  elf_rules.py device FILE        the device file, against the rules of the ABI it is built for
  elf_rules.py armeabi-v7a FILE   the file against the 32-bit ARM rules, whatever it is built for
  elf_rules.py arm64-v8a FILE     the file against the 64-bit ARM rules
  elf_rules.py host FILE          the host library: built for this machine, and its interface
  elf_rules.py --list             every rule, its group, ABIs, and what each release does
  elf_rules.py --help             this text

The loader rules say what Android's dynamic linker does, release by release,
with a file that breaks them: refuses it, warns, aborts the process, crashes,
or loads it without a word. Each release range is written as in --list:
"8.0+", "7.1-14", "15r6" (android-15.0.0_r6), "16" (the Android 16
development line of March 2025), with "16k" for a 16 KB page size, "sdk>=N"
for an app's target SDK and "app_compat" for the 16 KB compatibility switch.
The file is read with bounds checks throughout: a malformed file is a broken
rule, never a crash of this script.
"""
import collections
import os
import platform
import re
import struct
import sys

SONAME = "libtavrix_sensor_debug.so"
EXPORTS = {"module_sensor_setLoglevel": 2, "sensor_debug_level": 1}  # name -> STT_FUNC / STT_OBJECT
NEEDED = ["libcutils.so", "libc.so"]
ABIS = ("armeabi-v7a", "arm64-v8a")
V7, V8 = ABIS[:1], ABIS[1:]
HOST = ("host",)
# The imports beside property_get: arm64 reads the stack guard from the thread pointer.
STACK_PROTECTOR = {"armeabi-v7a": {"__stack_chk_fail", "__stack_chk_guard"}, "arm64-v8a": {"__stack_chk_fail"}}
# The pages the file is loaded with: 4 KB for either ABI at every release up
# to 14 and on 4 KB devices after it; 16 KB for arm64 from 15 on 16 KB
# devices. Each rule that depends on the page size uses the page of the
# releases its rows speak of.
PAGE_4K, PAGE_16K = 4096, 16384
# The alignment that Android 15's prebuilt check asks of either file.
PREBUILT_ALIGN = 16384
# The linkers the loader rules speak of, oldest first.
RELEASES = ("7.1", "8.0", "9", "10", "11", "12", "13", "14", "15r1", "15r6", "15r23", "16")
RELEASE_TAGS = {"7.1": "android-7.1.2_r1", "8.0": "android-8.0.0_r1", "15r1": "android-15.0.0_r1",
                "15r6": "android-15.0.0_r6", "15r23": "android-15.0.0_r23", "16": "the Android 16 line of March 2025"}
DOES = ("loads", "warns", "refuses", "aborts", "crashes")  # in rising order of harm

# rows: what the linker does, as (releases, what it does, its message);
# where it prints nothing the message says in parentheses what happens. A
# release no row names loads the file without a word.
Rule = collections.namedtuple("Rule", "id group abis text rows")
LATER = "… will not work when the app moves to API level 26 or later"  # 9 to 15's warning below target SDK 26


def header_rows(other_class, machine):
    """The ELF header's messages: the machine's name added in 9, the text from 10."""
    common = (f'"…" has bad ELF magic / "…" is {other_class} / "…" not little-endian: N / '
              '"…" has unexpected e_type: N / "…" has unexpected e_version: N / ')
    return (("7.1-8.0", "refuses", common + '"…" has unexpected e_machine: N'),
            ("9", "refuses", common + '"…" has unexpected e_machine: N (EM_…)'),
            ("10+", "refuses", common + f'"…" is for EM_… (N) instead of {machine}'))


def sdk26_rows(refusal, plain, sixteen=LATER):
    """An 8.0 rule: refused from target SDK 26; below it, 8.0 warns with the
    plain text, 9 and later with LATER, or the 16 line with its own."""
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
             ("15r23 16k", "crashes", "(no message: a NULL read in the linker)"),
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
        ("all", "refuses", '"…" .dynamic section has invalid sh_link: N / '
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
        ("7.1", "warns", '"…" has W+E (writable and executable) load segments'),
        ("8.0 sdk>=26", "refuses", '"…": W + E load segments are not allowed'),
        ("9-15r23 sdk>=26", "refuses", '"…": W+E load segments are not allowed'),
        ("16 sdk>=26", "refuses", '"…" has load segments that are both writable and executable'),
        ("8.0 sdk<26", "warns", '"…": W + E load segments are not allowed'),
        ("9-15r23 sdk<26", "warns", LATER),
        ("16 sdk<26", "warns", 'Warning: "…" has load segments that are both writable and executable and will not '
         "work when the app moves to targetSdkVersion 26 or later (see …)"),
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
    Rule("rel-format", "loader", V7, "REL relocations: DT_PLTREL is DT_REL, DT_RELENT 8, DT_SYMENT 16, no RELA", (
        ("all", "refuses", "unsupported DT_PLTREL / unsupported DT_RELA / unsupported DT_ANDROID_RELA / "
         "invalid DT_RELENT: N / invalid DT_SYMENT"),
    )),
    Rule("rela-format", "loader", V8, "RELA relocations: DT_PLTREL is DT_RELA, DT_RELAENT 24, DT_SYMENT 24, "
         "no DT_REL, DT_RELSZ or DT_ANDROID_REL", (
             ("all", "refuses", "unsupported DT_PLTREL / unsupported DT_REL / unsupported DT_RELSZ / "
              "unsupported DT_ANDROID_REL / invalid DT_RELAENT / invalid DT_SYMENT"),
         )),
    Rule("hash-table", "loader", ABIS, "a DT_HASH or DT_GNU_HASH table; GNU hash mask words a power of 2", (
        ("all", "refuses", 'empty/missing DT_HASH/DT_GNU_HASH in "…" (new hash type from the future?) / '
         "invalid maskwords for gnu_hash"),
    )),
    Rule("strtab-bounds", "loader", ABIS, "every string index (DT_NEEDED, DT_SONAME, symbols) below DT_STRSZ", (
        ("all", "aborts", "…: strtab out of bounds error; STRSZ=N, name=N / "
         "get_string CHECK 'index < strtab_size_' failed"),
    )),
    Rule("reloc-types", "loader", V7, "every relocation, in every table the file declares, is NONE, ABS32, REL32, "
         "GLOB_DAT, JUMP_SLOT or RELATIVE", (
             ("7.1-9", "refuses", "R_ARM_COPY relocations are not supported / unknown reloc type N"),
             ("10", "refuses", "R_ARM_COPY relocations are not supported / unknown reloc type N / "
              "reference to non-TLS symbol"),
             ("11+", "refuses", "COPY relocations are not supported / unknown reloc type N / "
              "TLS relocation refers to symbol … with no TLS segment"),
         )),
    Rule("reloc-types", "loader", V8, "every relocation, in every table the file declares, is NONE, ABS64, "
         "GLOB_DAT, JUMP_SLOT or RELATIVE", (
             ("7.1-9", "refuses", "R_AARCH64_COPY relocations are not supported / unknown reloc type N / "
              "0x… out of range 0xffffffff80000000 to 0x00000000ffffffff"),
             ("10", "refuses", "R_AARCH64_COPY relocations are not supported / unknown reloc type N / "
              "0x… out of range 0xffffffff80000000 to 0x00000000ffffffff / reference to non-TLS symbol"),
             ("11+", "refuses", "COPY relocations are not supported / unknown reloc type N / "
              "TLS relocation refers to symbol … with no TLS segment"),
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
    Rule("no-text-relocations", "loader", V7, "no text relocations (DT_TEXTREL or DF_TEXTREL; refused for a target "
         "SDK of 23 or more)", (
             ("7.1-8.0", "refuses", '"…" has text relocations'),
             ("9-15r23", "refuses", '"…" has text relocations (and a link to the documentation)'),
             ("16", "refuses", '"…" has text relocations'),
         )),
    Rule("no-text-relocations", "loader", V8, "no text relocations (DT_TEXTREL or DF_TEXTREL)", (
        ("7.1", "refuses", 'text relocations (DT_TEXTREL) found in 64-bit ELF file "…" / '
         "text relocations (DF_TEXTREL) found in 64-bit ELF file"),
        ("8.0+", "refuses", '"…" has text relocations'),
    )),
    Rule("relro-page", "loader", ABIS, "no writable data in the 4 KB pages that PT_GNU_RELRO makes read-only: "
         "none past RELRO's end in its own PT_LOAD, none of another writable PT_LOAD", (
             ("7.1-14", "crashes", "(no message: those pages are made read-only, and the first store to data there "
              "faults (SIGSEGV))"),
         )),
    Rule("load-align-16k", "loader", V8, "no PT_LOAD with a p_align above 4096 and below 16384", (
        ("15r6+ 16k", "refuses", '"…" program alignment (N) cannot be smaller than system page size (16384)'),
    )),
    Rule("load-align-4k", "loader", V8, "no PT_LOAD with a p_align of 4096 or less", (
        ("15r6+ 16k", "refuses", '"…" program alignment (N) cannot be smaller than system page size (16384)'),
        ("15r23+ 16k app_compat", "loads", "(with bionic.linker.16kb.app_compat.enabled=true: in compatibility "
         "mode)"),
    )),
    Rule("load-p-align", "loader", ABIS, "every PT_LOAD's p_align is 0 or a power of two", (
        ("16", "warns", '"…" has invalid p_align N in phdr N'),
    )),
    Rule("note-in-file", "loader", V8, "each PT_NOTE inside the file (the 16 line's 64-bit linker reads the notes "
         "where page-size migration is on, /sys/kernel/mm/pgsize_migration/enabled)", (
        ("16 sdk>=37", "refuses", '"…": ELF note (phdr N) runs off end of file'),
    )),
    Rule("pt-note", "loader", V8, "each PT_NOTE's p_filesz equals its p_memsz (the notes that note-in-file's "
         "linker reads)", (
        ("16 sdk>=37", "refuses", '"…": ELF note (phdr N) runs off end of file'),
    )),
    Rule("tls-align", "loader", ABIS, "a PT_TLS segment's p_align is a power of two", (
        ("10+", "refuses", 'TLS segment alignment in "…" is not a power of 2: N'),
    )),
    Rule("shentsize", "loader", V7, "e_shentsize is sizeof(Elf32_Shdr), 40", sdk26_rows(
        "has unsupported e_shentsize", '"…" has unsupported e_shentsize: N (expected N)')),
    Rule("shentsize", "loader", V8, "e_shentsize is sizeof(Elf64_Shdr), 64", sdk26_rows(
        "has unsupported e_shentsize", '"…" has unsupported e_shentsize: N (expected N)')),
    Rule("shstrndx", "loader", ABIS, "e_shstrndx is not 0", sdk26_rows(
        "has invalid e_shstrndx", '"…" has invalid e_shstrndx')),
    Rule("dynamic-matches", "loader", ABIS, "the .dynamic section has PT_DYNAMIC's offset and size", sdk26_rows(
        '"…" .dynamic section has invalid offset: N, expected to match PT_DYNAMIC offset: N / '
        '"…" .dynamic section has invalid size',
        '"…" .dynamic section has invalid offset: N, expected to match PT_DYNAMIC offset: N / '
        '"…" .dynamic section has invalid size: N, expected to match PT_DYNAMIC filesz: N',
        '"…" .dynamic section has invalid size: N (expected to match PT_DYNAMIC filesz N) and will not work when '
        "the app moves to targetSdkVersion 26 or later (see …)")),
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
    Rule("note-in-file", "format", V7, "each PT_NOTE inside the file (the 32-bit linker never reads the notes)", ()),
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
    return [r for r in RULES if r.id == rule_id and abi in r.abis][0]


PT_LOAD, PT_DYNAMIC, PT_NOTE, PT_PHDR, PT_TLS = 1, 2, 4, 6, 7
PT_GNU_EH_FRAME, PT_GNU_STACK, PT_GNU_RELRO, PT_GNU_PROPERTY = 0x6474E550, 0x6474E551, 0x6474E552, 0x6474E553
PT_ARM_EXIDX = 0x70000001
PF_X, PF_W = 1, 2
SHT_SYMTAB, SHT_STRTAB, SHT_DYNAMIC, SHT_NOBITS, SHT_DYNSYM = 2, 3, 6, 8, 11
DT = dict(NULL=0, NEEDED=1, PLTRELSZ=2, PLTGOT=3, HASH=4, STRTAB=5, SYMTAB=6, RELA=7, RELASZ=8, RELAENT=9,
          STRSZ=10, SYMENT=11, INIT=12, FINI=13, SONAME=14, RPATH=15, SYMBOLIC=16, REL=17, RELSZ=18, RELENT=19,
          PLTREL=20, DEBUG=21, TEXTREL=22, JMPREL=23, BIND_NOW=24, INIT_ARRAY=25, FINI_ARRAY=26,
          INIT_ARRAYSZ=27, FINI_ARRAYSZ=28, RUNPATH=29, FLAGS=30, PREINIT_ARRAY=32, PREINIT_ARRAYSZ=33,
          RELRSZ=35, RELR=36, RELRENT=37, ANDROID_REL=0x6000000F, ANDROID_RELSZ=0x60000010,
          ANDROID_RELA=0x60000011, ANDROID_RELASZ=0x60000012, ANDROID_RELR=0x6FFFE000,
          ANDROID_RELRSZ=0x6FFFE001, ANDROID_RELRENT=0x6FFFE003, GNU_HASH=0x6FFFFEF5, TLSDESC_PLT=0x6FFFFEF6,
          TLSDESC_GOT=0x6FFFFEF7, VERSYM=0x6FFFFFF0, RELACOUNT=0x6FFFFFF9, RELCOUNT=0x6FFFFFFA,
          FLAGS_1=0x6FFFFFFB, VERDEF=0x6FFFFFFC, VERDEFNUM=0x6FFFFFFD, VERNEED=0x6FFFFFFE, VERNEEDNUM=0x6FFFFFFF,
          AARCH64_BTI_PLT=0x70000001, AARCH64_PAC_PLT=0x70000003, AARCH64_VARIANT_PCS=0x70000005)
DT_NAMES = {v: k for k, v in DT.items()}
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
DF_TEXTREL, DF_BIND_NOW = 0x4, 0x8
DF_1_NOW, DF_1_GLOBAL, DF_1_NODELETE, DF_1_ORIGIN, DF_1_PIE = 0x1, 0x2, 0x8, 0x80, 0x08000000
ARM_RELOCS = {0: "NONE", 2: "ABS32", 3: "REL32", 17: "TLS_DTPMOD32", 20: "COPY", 21: "GLOB_DAT", 22: "JUMP_SLOT",
              23: "RELATIVE", 160: "IRELATIVE"}
AARCH64_RELOCS = {0: "NONE", 257: "ABS64", 258: "ABS32", 259: "ABS16", 260: "PREL64", 261: "PREL32", 262: "PREL16",
                  1024: "COPY", 1025: "GLOB_DAT", 1026: "JUMP_SLOT", 1027: "RELATIVE", 1028: "TLS_DTPMOD64",
                  1029: "TLS_DTPREL64", 1030: "TLS_TPREL64", 1031: "TLSDESC", 1032: "IRELATIVE"}
# What reloc-types accepts (IRELATIVE has a rule of its own).
ACCEPTED_RELOCS = {"armeabi-v7a": {0, 2, 3, 21, 22, 23}, "arm64-v8a": {0, 257, 1025, 1026, 1027}}
RELATIVE = {"armeabi-v7a": 23, "arm64-v8a": 1027}
IRELATIVE = {"armeabi-v7a": 160, "arm64-v8a": 1032}
EM = {"armeabi-v7a": 40, "arm64-v8a": 183}
# ELF class and e_machine of the machines a host build runs on.
HOST_MACHINES = {"x86_64": (True, 62), "amd64": (True, 62), "aarch64": (True, 183), "arm64": (True, 183),
                 "i386": (False, 3), "i686": (False, 3), "armv7l": (False, 40), "armv8l": (False, 40)}
EF_ARM_EABIMASK, EF_ARM_EABI_VER5, EF_ARM_ABI_FLOAT_SOFT = 0xFF000000, 0x05000000, 0x200
ET_DYN = 3
GNU_PROPERTY_AARCH64_FEATURE_1_AND, NT_GNU_PROPERTY_TYPE_0 = 0xC0000000, 5


class Layout(collections.namedtuple("Layout", "size32 size64 fields")):
    """An ELF structure: its size and, per field, (32-bit offset, format, 64-bit offset, format)."""

    def size(self, wide):
        return self.size64 if wide else self.size32

    def field(self, name, wide):
        off32, fmt32, off64, fmt64 = self.fields[name]
        return (off64, fmt64) if wide else (off32, fmt32)


EHDR = Layout(52, 64, dict(type=(16, "H", 16, "H"), machine=(18, "H", 18, "H"), version=(20, "I", 20, "I"),
                           phoff=(28, "I", 32, "Q"), shoff=(32, "I", 40, "Q"), flags=(36, "I", 48, "I"),
                           phentsize=(42, "H", 54, "H"), phnum=(44, "H", 56, "H"), shentsize=(46, "H", 58, "H"),
                           shnum=(48, "H", 60, "H"), shstrndx=(50, "H", 62, "H")))
PHDR = Layout(32, 56, dict(type=(0, "I", 0, "I"), flags=(24, "I", 4, "I"), offset=(4, "I", 8, "Q"),
                           vaddr=(8, "I", 16, "Q"), filesz=(16, "I", 32, "Q"), memsz=(20, "I", 40, "Q"),
                           align=(28, "I", 48, "Q")))
SHDR = Layout(40, 64, dict(name=(0, "I", 0, "I"), type=(4, "I", 4, "I"), flags=(8, "I", 8, "Q"),
                           addr=(12, "I", 16, "Q"), offset=(16, "I", 24, "Q"), size=(20, "I", 32, "Q"),
                           link=(24, "I", 40, "I"), entsize=(36, "I", 56, "Q")))
DYN = Layout(8, 16, dict(tag=(0, "i", 0, "q"), val=(4, "I", 8, "Q")))
SYM = Layout(16, 24, dict(name=(0, "I", 0, "I"), value=(4, "I", 8, "Q"), size=(8, "I", 16, "Q"),
                          info=(12, "B", 4, "B"), other=(13, "B", 5, "B"), shndx=(14, "H", 6, "H")))
REL = Layout(8, 16, dict(offset=(0, "I", 0, "Q"), info=(4, "I", 8, "Q")))
RELA = Layout(12, 24, dict(offset=(0, "I", 0, "Q"), info=(4, "I", 8, "Q"), addend=(8, "i", 16, "q")))
# The flags of a group in a packed (APS2) relocation table.
GROUPED_BY_INFO, GROUPED_BY_OFFSET_DELTA, GROUPED_BY_ADDEND, GROUP_HAS_ADDEND = 1, 2, 4, 8
Symbol = collections.namedtuple("Symbol", "name value size bind type visibility shndx")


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
        values = self.tag_values(name)
        return values[0] if values else default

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
        DT_STRSZ; as in the linker, only the index is checked against it."""
        if index >= self.tag("STRSZ", 0):
            return None
        return self.c_string(self.offset_of(self.tag("STRTAB", 0)) + index)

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
            last = max(buckets, default=0)
            if last < symoffset:
                return symoffset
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

    def reloc_type(self, info):
        return info & (0xFFFFFFFF if self.wide else 0xFF)

    def relocations(self):
        """(offset, type) of every dynamic relocation, from every table."""
        return [r for table in self.relocation_tables().values() for r in table]

    def relr(self, at, size):
        """The addresses a RELR table at file offset at relocates: an even entry
        is an address, an odd one a bitmap of the words after the last."""
        word = 8 if self.wide else 4
        out, base = [], None
        for entry_at in range(at, at + size - word + 1, word):
            entry = self.unpack(entry_at, "Q" if self.wide else "I")[0]
            if not entry & 1:
                out.append(entry)
                base = entry + word
                continue
            if base is None:
                raise Malformed(f"RELR bitmap at offset {entry_at:#x} before any address")
            out += [base + i * word for i in range(word * 8 - 1) if entry >> (i + 1) & 1]
            base += (word * 8 - 1) * word
        return out

    def packed(self, at, size, rela):
        """(offset, info) of each relocation of an APS2 table at file offset
        at: SLEB128 numbers, the count and first offset, then groups of
        relocations that share their offset step, info or addend."""
        end = at + size
        if self.data[at:at + 4] != b"APS2":
            raise Malformed(f"packed relocations at offset {at:#x} do not start with APS2")
        at += 4

        def number():
            nonlocal at
            value = shift = 0
            while True:
                if at >= end:
                    raise Malformed("packed relocations end inside a number")
                byte = self.data[at]
                at += 1
                value |= (byte & 0x7F) << shift
                shift += 7
                if not byte & 0x80:
                    return value - (1 << shift) if byte & 0x40 else value

        count, offset = number(), number()
        if not 0 <= count <= 1 << 20:  # a group may hold any number in a few bytes: a bound on the work
            raise Malformed(f"packed relocations claim {count} entries")
        out = []
        while len(out) < count:
            group, flags = number(), number()
            if not 0 < group <= count - len(out):
                raise Malformed(f"a packed relocation group of {group} with {count - len(out)} left")
            delta = number() if flags & GROUPED_BY_OFFSET_DELTA else None
            info = number() if flags & GROUPED_BY_INFO else None
            if rela and flags & GROUP_HAS_ADDEND and flags & GROUPED_BY_ADDEND:
                number()
            for _ in range(group):
                offset += number() if delta is None else delta
                out.append((offset, number() if info is None else info))
                if rela and flags & GROUP_HAS_ADDEND and not flags & GROUPED_BY_ADDEND:
                    number()
        return out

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

    def pointer(self, at, encoding, base):
        """A DWARF-encoded pointer at address at: (value, its size)."""
        fmt = {0x0: "Q" if self.wide else "I", 0x2: "H", 0x3: "I", 0x4: "Q", 0xA: "h", 0xB: "i", 0xC: "q"}.get(
            encoding & 0xF)
        relative = {0x00: 0, 0x10: at, 0x30: base}.get(encoding & 0x70)
        if fmt is None or relative is None:
            raise Malformed(f"pointer encoding {encoding:#x} at {at:#x}")
        return (self.read(at, fmt)[0] + relative) & 0xFFFFFFFFFFFFFFFF, struct.calcsize(fmt)

    def exidx_entries(self):
        """(code address, second word) of each ARM EXIDX entry; the word 1 is
        EXIDX_CANTUNWIND. Each entry covers the code up to the next one's."""
        out = []
        for seg in self.segments(PT_ARM_EXIDX)[:1]:
            for at in range(seg["vaddr"], seg["vaddr"] + seg["filesz"] - 7, 8):
                prel31, word = self.read(at, "II")
                out.append(((at + (prel31 ^ 0x40000000) - 0x40000000) & 0xFFFFFFFF, word))
        return out

    def fde_ranges(self):
        """(start, end) of the code of each FDE in the PT_GNU_EH_FRAME table."""
        out = []
        for seg in self.segments(PT_GNU_EH_FRAME)[:1]:
            hdr = seg["vaddr"]
            version, ptr_enc, count_enc, table_enc = self.read(hdr, "BBBB")
            if version != 1 or table_enc != 0x3B:  # datarel sdata4: the sorted search table
                raise Malformed(f".eh_frame_hdr version {version}, table encoding {table_enc:#x}")
            at = hdr + 4 + self.pointer(hdr + 4, ptr_enc, hdr)[1]
            count, size = self.pointer(at, count_enc, hdr)
            for i in range(min(count, 65536)):
                start, fde = ((v + hdr) & 0xFFFFFFFFFFFFFFFF for v in self.read(at + size + 8 * i, "ii"))
                begin, length = self.fde_range(fde)
                if begin != start:
                    raise Malformed(f"the table's entry {i} says {start:#x}, its FDE {begin:#x}")
                out.append((begin, begin + length))
        return out

    def fde_range(self, fde):
        """(pc_begin, pc_range) of the FDE at address fde."""
        length, cie_pointer = self.read(fde, "Ii")
        if length in (0, 0xFFFFFFFF) or cie_pointer <= 0:
            raise Malformed(f"no FDE at {fde:#x}")
        cie = fde + 4 - cie_pointer
        version = self.read(cie + 8, "B")[0]
        at = cie + 9
        augmentation = self.c_string(self.offset_of(at), self.offset_of(at) + 16)
        at += len(augmentation) + 1
        for _ in range(2):  # code and data alignment factors
            while self.read(at, "B")[0] & 0x80:
                at += 1
            at += 1
        at += 1 if version == 1 else 0  # return register, a byte in version 1
        while version != 1 and self.read(at, "B")[0] & 0x80:
            at += 1
        at += version != 1
        encoding = 0
        if augmentation.startswith("z"):
            while self.read(at, "B")[0] & 0x80:  # the augmentation data's length
                at += 1
            at += 1
            for c in augmentation[1:]:
                if c == "R":
                    encoding = self.read(at, "B")[0]
                    at += 1
                elif c == "L":
                    at += 1
                elif c == "P":
                    at += 1 + self.pointer(at + 1, self.read(at, "B")[0], 0)[1]
        begin, size = self.pointer(fde + 8, encoding, 0)
        return begin, self.pointer(fde + 8 + size, encoding & 0xF, 0)[0]


def check_loader(elf, broken, abi):
    """What Android's linker checks or does at load, in its order; False
    where a failure stops every release before the checks that would read
    what it could not."""
    wide = abi == "arm64-v8a"
    if (elf.wide != wide or elf.order != "<" or elf.e_type != ET_DYN or elf.e_version != 1
            or elf.e_machine != EM[abi]):
        broken("elf-header", f"class {64 if elf.wide else 32}, {'big' if elf.order == '>' else 'little'}-endian, "
                             f"e_type {elf.e_type}, e_version {elf.e_version}, e_machine {elf.e_machine}")
        return False
    phdr_size = elf.e_phnum * elf.phdr_size
    if not elf.e_phnum:
        broken("phdr-none", "e_phnum 0")
        return False
    if not elf.e_phoff or not 1 <= elf.e_phnum <= 65536 // elf.phdr_size or elf.e_phoff + phdr_size > len(elf.data):
        broken("phdr-table", f"e_phnum {elf.e_phnum} at offset {elf.e_phoff:#x}, file size {len(elf.data):#x}")
        return False
    if elf.e_shentsize != SHDR.size(wide):
        broken("shentsize", f"e_shentsize {elf.e_shentsize:#x}")
    if elf.e_shstrndx == 0:
        broken("shstrndx", "e_shstrndx 0")
    if not elf.shdrs:
        broken("section-headers", f"{elf.e_shnum} headers at offset {elf.e_shoff:#x}, file size {len(elf.data):#x}")
        return False
    dynamic = [s for s in elf.shdrs if s["type"] == SHT_DYNAMIC]
    if not dynamic or dynamic[0]["link"] >= len(elf.shdrs) or elf.shdrs[dynamic[0]["link"]]["type"] != SHT_STRTAB:
        broken("dynamic-section", "no SHT_DYNAMIC section" if not dynamic else f"sh_link {dynamic[0]['link']}")
    pt_dynamic = elf.segments(PT_DYNAMIC)
    # Without PT_DYNAMIC, 8.0 and later compare the section with offset and size 0.
    where = (pt_dynamic[0]["offset"], pt_dynamic[0]["filesz"]) if pt_dynamic else (0, 0)
    if dynamic and (dynamic[0]["offset"], dynamic[0]["size"]) != where:
        broken("dynamic-matches", f"section at {dynamic[0]['offset']:#x} size {dynamic[0]['size']:#x}, "
                                  f"PT_DYNAMIC at {where[0]:#x} size {where[1]:#x}")
    if not pt_dynamic:
        broken("pt-dynamic", "no PT_DYNAMIC")
        return False

    loads = elf.segments(PT_LOAD)
    for i, p in enumerate(elf.phdrs):
        end = p["offset"] + p["filesz"]
        if p["type"] == PT_LOAD and end > len(elf.data):
            broken("load-in-file", f"load segment {i} ends at {end:#x}, the file at {len(elf.data):#x}")
    # The table in memory, as the linker finds it: through PT_PHDR, else in
    # a first PT_LOAD that maps the ELF header.
    pt_phdr = elf.segments(PT_PHDR)
    loaded = (pt_phdr[0]["vaddr"] if pt_phdr else
              loads[0]["vaddr"] + elf.e_phoff if loads and loads[0]["offset"] == 0 else None)
    if loaded is None:
        broken("phdr-loaded", "no PT_PHDR, and the first PT_LOAD does not map the ELF header")
    elif not any(p["vaddr"] <= loaded and loaded + phdr_size <= p["vaddr"] + p["filesz"] for p in loads):
        broken("phdr-loaded", f"table at {loaded:#x}..{loaded + phdr_size:#x}"
                              + ("" if pt_phdr else " (no PT_PHDR: e_phoff in the first PT_LOAD)"))
    for rule_id, page in (("load-congruent", PAGE_4K),) + (("load-congruent-16k", PAGE_16K),) * wide:
        odd = [p for p in loads if p["offset"] % page != p["vaddr"] % page]
        if odd:
            broken(rule_id, ", ".join(f"PT_LOAD offset {p['offset']:#x}, address {p['vaddr']:#x}" for p in odd))
    for p in loads:
        if p["flags"] & PF_W and p["flags"] & PF_X:
            broken("no-wx-load", f"PT_LOAD at {p['vaddr']:#x} has flags {p['flags']:#x}")
    powers = [p["align"] for p in loads if not p["align"] & (p["align"] - 1)]
    if wide and any(4096 < a < 16384 for a in powers):
        broken("load-align-16k", ", ".join(f"p_align {a:#x}" for a in powers if 4096 < a < 16384))
    if wide and any(a <= 4096 for a in powers):
        broken("load-align-4k", ", ".join(f"p_align {a:#x}" for a in powers if a <= 4096))
    odd = [(i, p) for i, p in enumerate(elf.phdrs) if p["align"] & (p["align"] - 1)]
    for rule_id, segments in (("p-align", odd), ("load-p-align", [s for s in odd if s[1]["type"] == PT_LOAD])):
        if segments:
            broken(rule_id, ", ".join(f"segment {i} (type {p['type']:#x}) has p_align {p['align']:#x}"
                                      for i, p in segments))
    for p in elf.segments(PT_NOTE):
        if p["offset"] + p["filesz"] > len(elf.data):
            broken("note-in-file", f"PT_NOTE at {p['offset']:#x} of {p['filesz']:#x} bytes, file {len(elf.data):#x}")
        if p["filesz"] != p["memsz"]:
            broken("pt-note", f"p_filesz {p['filesz']:#x}, p_memsz {p['memsz']:#x}")
    for p in elf.segments(PT_TLS):
        if p["align"] & (p["align"] - 1):
            broken("tls-align", f"PT_TLS p_align {p['align']:#x}")

    tags = {t for t, _ in elf.dynamic}
    later = set().union(*(v for k, v in LATER_TAGS.items() if k != "aarch64-tags" or wide))
    unknown = sorted(tags - KNOWN_TAGS[abi] - later)
    if unknown:
        broken("known-dt-tags", "tags " + ", ".join(DT_NAMES.get(t, f"{t:#x}") for t in unknown))
    for rule_id, group in LATER_TAGS.items():
        if (rule_id != "aarch64-tags" or wide) and tags & group:
            broken(rule_id, ", ".join("DT_" + DT_NAMES[t] for t in sorted(tags & group)))
    flags_1 = elf.tag("FLAGS_1", 0) & ~(DF_1_NOW | DF_1_GLOBAL | DF_1_NODELETE)
    if flags_1 & ~(DF_1_PIE | DF_1_ORIGIN):
        broken("dt-flags-1", f"DT_FLAGS_1 bits {flags_1 & ~(DF_1_PIE | DF_1_ORIGIN):#x}")
    if flags_1 & DF_1_PIE:
        broken("df-1-pie", "DF_1_PIE")
    if flags_1 & DF_1_ORIGIN:
        broken("df-1-origin", "DF_1_ORIGIN")
    # The relocation format: the one the ABI has, the other one an error.
    own, other = ("RELA", "REL") if wide else ("REL", "RELA")
    entry = (RELA if wide else REL).size(wide)
    problems = []
    if elf.tag("PLTREL", DT[own]) != DT[own]:
        problems.append(f"DT_PLTREL {elf.tag('PLTREL')}")
    if elf.tag(own + "ENT", entry) != entry or elf.tag("SYMENT", SYM.size(wide)) != SYM.size(wide):
        problems.append(f"DT_{own}ENT {elf.tag(own + 'ENT')}, DT_SYMENT {elf.tag('SYMENT')}")
    present = [n for n in (other, other + "SZ", "ANDROID_" + other) if elf.tag_values(n)]
    if present:
        problems.append(", ".join("DT_" + n for n in present) + " present")
    if problems:  # refused before relocating: the tables are not read as the linker would
        broken("rela-format" if wide else "rel-format", "; ".join(problems))
        return False
    gnu = elf.tag("GNU_HASH")
    if gnu is None and elf.tag("HASH") is None:
        broken("hash-table", "neither DT_HASH nor DT_GNU_HASH")
        return False
    if gnu is not None:
        maskwords = elf.read(gnu + 8, "I")[0]
        if maskwords == 0 or maskwords & (maskwords - 1):
            broken("hash-table", f"GNU hash with {maskwords} mask words")
    if elf.tag("STRTAB") is None or elf.tag("SYMTAB") is None:
        broken("pt-dynamic", "no DT_STRTAB or DT_SYMTAB")
        return False
    size = elf.tag("STRSZ", 0)
    past = sorted(i for i in elf.string_indices() if i >= size)
    if past:
        broken("strtab-bounds", f"DT_STRSZ {size}; string indices {past}")

    names = AARCH64_RELOCS if wide else ARM_RELOCS
    prefix = "R_AARCH64_" if wide else "R_ARM_"
    bad, irelative = [], []
    for table, relocations in elf.relocation_tables().items():
        types = sorted({t for _, t in relocations})
        bad += [f"{prefix + names[t] if t in names else f'type {t}'} in DT_{table}" for t in types
                if t not in ACCEPTED_RELOCS[abi] and t != IRELATIVE[abi]]
        irelative += [f"DT_{table}" for t in types if t == IRELATIVE[abi]]
    if bad:
        broken("reloc-types", ", ".join(bad))
    if irelative:
        broken("irelative", f"{prefix}IRELATIVE in " + ", ".join(irelative))
    lost = sorted(s.name for s in elf.symbols() if s.shndx == 0 and s.bind == 1 and s.name is not None
                  and not exportable(s.name))
    if lost:
        broken("import-names", f"imports {lost}")
    if elf.tag_values("TEXTREL") or elf.tag("FLAGS", 0) & DF_TEXTREL:
        broken("no-text-relocations", "DT_TEXTREL or DF_TEXTREL present")
    # 7.1 to 14 make RELRO's pages read-only, 4 KB each. In the PT_LOAD that
    # RELRO starts in, what lies past its end is meant to stay writable; of
    # any other writable PT_LOAD, all of it is.
    page = PAGE_4K
    for relro in elf.segments(PT_GNU_RELRO):
        start, end = relro["vaddr"], relro["vaddr"] + relro["memsz"]
        page_start, page_end = start // page * page, -(-end // page) * page
        for p in loads:
            p_end = p["vaddr"] + p["memsz"]
            first = max(end if p["vaddr"] <= start < p_end else page_start, p["vaddr"])
            if p["flags"] & PF_W and first < min(page_end, p_end):
                broken("relro-page", f"RELRO {start:#x} to {end:#x}, read-only {page_start:#x} to {page_end:#x}, "
                                     f"writable data from {first:#x} to {min(page_end, p_end):#x}")
    executable = [p for p in loads if p["flags"] & PF_X]
    for init in elf.tag_values("INIT"):
        at = init if wide else init & ~1  # a Thumb function's address has its lowest bit set
        if not any(p["vaddr"] <= at < p["vaddr"] + p["memsz"] for p in executable):
            broken("init-address", f"DT_INIT {init:#x} in no executable PT_LOAD")
    return True


def exportable(name):
    """Whether a library written in C, as libc and libcutils are, can export
    a symbol of this name: a C identifier."""
    return re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name) is not None


def check_interface(elf, broken, device, abi):
    sonames = elf.tag_strings("SONAME")
    if None not in sonames and sonames != [SONAME]:
        broken("soname", f"found {sonames}")
    if elf.tag_values("INIT") or elf.tag_values("INIT_ARRAY") or elf.tag_values("PREINIT_ARRAY"):
        broken("no-initialisers", "DT_INIT, DT_INIT_ARRAY or DT_PREINIT_ARRAY present")
    symbols = [s for s in elf.symbols() if s.name and s.bind != 0]  # named, not STB_LOCAL
    defined = {s.name: s for s in symbols if s.shndx != 0}
    imported = {s.name for s in symbols if s.shndx == 0}
    wrong = [n for n, s in defined.items() if EXPORTS.get(n) != s.type or s.bind != 1 or s.visibility != 0
             or (n == "sensor_debug_level" and s.size != 4)]
    if set(defined) != set(EXPORTS) or wrong:
        broken("exports", f"found {sorted(defined)}" + (f"; wrong type, binding, visibility or size: {wrong}"
                                                        if wrong else ""))
    level = defined.get("sensor_debug_level")
    if level is not None and not any(p["vaddr"] + p["filesz"] <= level.value < p["vaddr"] + p["memsz"]
                                     for p in elf.segments(PT_LOAD)):
        broken("level-storage", f"at {level.value:#x}, inside a segment's file contents")
    if not device:
        return
    needed = elf.tag_strings("NEEDED")
    if None not in needed and needed != NEEDED:
        broken("needed", f"found {needed}")
    if not imported <= {"property_get"} | STACK_PROTECTOR[abi] or "property_get" not in imported:
        broken("imports", f"found {sorted(imported)}")
    if not STACK_PROTECTOR[abi] <= imported:
        broken("stack-protector", f"imports {sorted(imported)}")
    if elf.tag_values("RPATH") or elf.tag_values("RUNPATH"):
        broken("no-search-path", "DT_RPATH or DT_RUNPATH present")


def branch_protection(elf):
    """The AArch64 feature bits (BTI 1, PAC 2) of the PT_GNU_PROPERTY notes."""
    bits = 0
    for seg in elf.segments(PT_GNU_PROPERTY):
        at, end = seg["offset"], seg["offset"] + seg["filesz"]
        while at + 12 <= end:
            namesz, descsz, note_type = elf.unpack(at, "III")
            desc = at + 12 + (namesz + 3) // 4 * 4
            if note_type == NT_GNU_PROPERTY_TYPE_0:
                p = desc
                while p + 8 <= min(desc + descsz, end):
                    pr_type, pr_size = elf.unpack(p, "II")
                    if pr_type == GNU_PROPERTY_AARCH64_FEATURE_1_AND and pr_size >= 4:
                        bits |= elf.unpack(p + 8, "I")[0]
                    p += 8 + (pr_size + 7) // 8 * 8
            at = desc + (descsz + 3) // 4 * 4
    return bits


def check_build(elf, broken, abi):
    if abi == "armeabi-v7a" and (elf.e_flags & EF_ARM_EABIMASK != EF_ARM_EABI_VER5
                                 or not elf.e_flags & EF_ARM_ABI_FLOAT_SOFT):
        broken("eabi", f"e_flags {elf.e_flags:#x}")
    if not (elf.tag_values("BIND_NOW") or elf.tag("FLAGS", 0) & DF_BIND_NOW or elf.tag("FLAGS_1", 0) & DF_1_NOW):
        broken("bind-now", "neither DT_BIND_NOW, DF_BIND_NOW nor DF_1_NOW")
    if not elf.segments(PT_GNU_RELRO):
        broken("relro", "none")
    tls = [n for n in ("TLSDESC_PLT", "TLSDESC_GOT") if elf.tag_values(n)]
    if elf.segments(PT_TLS) or tls:
        broken("no-tls", ", ".join(["PT_TLS"] * bool(elf.segments(PT_TLS)) + ["DT_" + n for n in tls]))
    relr = [n for n in ("RELR", "ANDROID_RELR") if elf.tag_values(n)]
    if relr:
        broken("no-relr", ", ".join("DT_" + n for n in relr))
    stack = elf.segments(PT_GNU_STACK)
    if not stack or stack[0]["flags"] & PF_X:
        broken("gnu-stack", "missing" if not stack else "executable")
    text = elf.section(".text")
    functions = [s.value & ~1 for s in elf.symbols() if s.type == 2 and s.shndx != 0]
    code_end = text["addr"] + text["size"] if text else max(functions, default=0) + 1
    # Unwinders read these tables, the loader does not: a malformed one breaks this rule alone.
    try:
        if abi == "armeabi-v7a":
            # The last entry may be the linker's EXIDX_CANTUNWIND end marker after the code.
            entries = elf.exidx_entries()
            cant = [f"{a:#x}" for a, word in entries if word == 1 and a < code_end]
            uncovered = [f"{f:#x}" for f in functions if not any(a <= f for a, _ in entries)]
            if not entries or cant or uncovered:
                broken("unwind", "no PT_ARM_EXIDX" if not entries else f"EXIDX_CANTUNWIND for code at {cant}"
                       if cant else f"no entry for the functions at {uncovered}")
        else:
            ranges = elf.fde_ranges()
            covered = text["addr"] if text else min(functions, default=code_end)
            for start, end in sorted(ranges):
                if start > covered:
                    break
                covered = max(covered, end)
            uncovered = [f"{f:#x}" for f in functions if not any(a <= f < end for a, end in ranges)]
            if not ranges or covered < code_end or uncovered:
                broken("unwind", "no PT_GNU_EH_FRAME table" if not ranges else
                       f"{len(ranges)} FDEs cover .text up to {covered:#x} of {code_end:#x}"
                       + (f", not the functions at {uncovered}" if uncovered else ""))
    except Malformed as e:
        broken("unwind", f"malformed: {e}")
    if abi == "arm64-v8a":
        tags = [n for n in ("AARCH64_BTI_PLT", "AARCH64_PAC_PLT") if elf.tag_values(n)]
        bits = branch_protection(elf)
        if tags or bits:
            broken("no-branch-protection", ", ".join(["DT_" + n for n in tags] + (
                [f"PT_GNU_PROPERTY feature bits {bits:#x}"] if bits else [])))
    small = [f"{p['vaddr']:#x} has p_align {p['align']:#x}" for p in elf.segments(PT_LOAD)
             if p["align"] < PREBUILT_ALIGN]
    if small:
        broken("prebuilt-align-16k", "PT_LOAD at " + ", ".join(small))
    unstripped = [n for n in elf.section_names() if n == ".symtab" or n.startswith(".debug")]
    if unstripped:
        broken("stripped", f"holds {', '.join(unstripped)}")


def check(data, device=True, abi="armeabi-v7a", machine=None):
    """The broken rules of the file's bytes, as (rule id, what was found):
    against the rules of abi, or, where device is False or abi None, those
    of a host library (its machine and interface) for the machine named as
    platform.machine() names it, by default this one."""
    host = not device or abi is None
    failures = []

    def broken(rule_id, found):
        failures.append((rule_id, found))

    try:
        elf = Elf(data)
        if host:
            machine = (machine or platform.machine()).lower()
            wanted = HOST_MACHINES.get(machine)
            if wanted != (elf.wide, elf.e_machine) or elf.order != ("<" if sys.byteorder == "little" else ">"):
                broken("machine", f"class {64 if elf.wide else 32}, e_machine {elf.e_machine}, "
                                  f"{'big' if elf.order == '>' else 'little'}-endian; this machine is {machine}"
                                  + ("" if wanted else ", of no class this check knows"))
                return failures
        elif not check_loader(elf, broken, abi):
            return failures  # the linker stops here
        check_interface(elf, broken, not host, abi or "armeabi-v7a")
        if not host:
            check_build(elf, broken, abi)
    except Malformed as e:
        broken(failures[-1][0] if failures else "machine" if host else "elf-header", f"malformed: {e}")
    return failures


def device_abi(data):
    """The device ABI the file is built for, from its class and e_machine; None for neither."""
    if len(data) < 20 or data[:4] != b"\x7fELF":
        return None
    order = ">" if data[5] == 2 else "<"
    machine = struct.unpack_from(order + "H", data, 18)[0]
    return next((abi for abi in ABIS if (data[4] == 2) == (abi == "arm64-v8a") and machine == EM[abi]), None)


def explain(r):
    """What the linker does with a file that breaks r, release by release."""
    return "; ".join(f"{when} {does}" + (f": {message}" if message else "") for when, does, message in r.rows)


def list_rules():
    for r in RULES:
        abis = ", ".join(["both"] + list(r.abis[2:]) if r.abis[:2] == ABIS else r.abis)
        print(f"{r.id:20} {r.group:9} {abis:11} {r.text}")
        for when, does, message in r.rows:
            print(f"    {when:22} {does:8} {message}")


def main(argv):
    if argv[1:] in (["--help"], ["-h"]):
        print(__doc__.strip())
        return 0
    if argv[1:] == ["--list"]:
        list_rules()
        return 0
    if len(argv) != 3 or argv[1] not in ("host", "device") + ABIS:
        print(f"elf_rules.py: usage error: {' '.join(argv[1:]) or 'no arguments'}\n\n{__doc__.strip()}",
              file=sys.stderr)
        return 2
    kind, path = argv[1:]
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        print(f"{path}: {e.strerror}", file=sys.stderr)
        return 2
    abi = {"host": "host", "device": device_abi(data)}.get(kind, kind)
    form = f"host {platform.machine()}" if kind == "host" else abi
    if abi is None:  # device, for no device ABI: each ABI's header rule is broken
        form = "neither device ABI"
        failures = [(r, "a header of neither ABI") for r in RULES if r.id == "elf-header"]
    else:
        failures = [(rule(rule_id, abi), found) for rule_id, found in check(data, kind != "host",
                                                                            None if kind == "host" else abi)]
    for r, found in failures:
        linker = f"; the linker: {explain(r)}" if r.rows else ""
        print(f"{path} ({form}): rule broken: {r.id} [{r.group}]: {r.text} ({found}){linker}")
    count = len(failures)
    print(f"{path} ({form}): " + ("all rules hold" if not count else f"{count} rule{'s' if count > 1 else ''} broken"))
    return 1 if failures else 0


if __name__ == "__main__":
    try:
        status = main(sys.argv)
        sys.stdout.flush()
    except BrokenPipeError:  # a reader such as head stopped early: nothing more to say
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        status = 0
    sys.exit(status)
