"""What Android's own linker did with each broken copy that
elf_broken_copies.py writes: the oracle that the loader rules of
tools/elf_rules.py are held to.

The sources are runs of bionic's loading code (ElfReader, prelink and
relocation, from linker/ at android-7.1.2_r1, 8.0.0_r1, 9, 10, 11, 12, 13, 14,
15.0.0_r1, r6, r23 and the Android 16 development line of March 2025) built
and run under qemu for both ABIs, at 4 KB pages and, for 15 and later, at
simulated 16 KB pages. Issue 25 reports 6,862 runs over the broken copies and
the shipped files; issue 30 the same code run again over the copies, at
every release unless its entry names the releases; issue 32 the arm64
library linked with 4 KB pages, run on 7.1, 10 and 14. None of these runs
were made here. Later the same source, at each of those tags, was read
claim by claim against the check's list, without running it (READ below).
Each entry says where its rows come from:

  STATED     issue 25 gives this copy's behaviour (its words are quoted);
  AGREED     issue 25 lists no difference for the copy: the runs agreed with
             what the check said before it, which is written here;
  CONFIRMED  issue 30's runs bore the rows out, verdict and message: rows of
             issue 25, or of a copy written after its runs for an edge it
             states;
  ISSUE30    issue 30 gives the copy's behaviour: all its rows, or those that
             differ from issue 25's (the rest are issue 25's);
  ISSUE32    issue 32's runs on 7.1, 10 and 14;
  NEW        the copy was written after every run, for an edge of a rule the
             runs bear out; its rows are our reading of what the linker
             checks, and were never run;
  READ       read in the linker's source at each release tag above, claim
             by claim against the check's list, and never run. Where such a
             reading contradicts a run's row, the reading holds.

Each entry: (copy name, ABIs, source, rows[, releases]); a row is (releases,
what the linker does, message[, source]), in the notation of elf_rules.py
(see --help). A row that names a source of its own comes from there, not
from the entry's: a row read in the source beside the rows of a run, or a
row of ours (NEW) where the reading gives the facts but not the words or the
verdict.
A release and setting that no row covers loads the copy without a word;
where rows overlap, the last one holds. Where the entry names releases, the
runs were of those alone, and the copy is held to them only. The 16 KB runs
are of the 64-bit file (the 32-bit file was loaded at 4 KB pages), so "16k"
rows speak of arm64 only. Numbers in messages are those of each ABI's own
copy, or N where the issue's numbers are not.
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from elfcheck.rules import ABIS, DOES, RELEASES  # noqa: E402

STATED, AGREED, CONFIRMED, ISSUE30, ISSUE32, NEW, READ = ("stated", "agreed", "confirmed", "issue 30", "issue 32",
                                                          "new", "read")
V7, V8, BOTH = ("armeabi-v7a",), ("arm64-v8a",), ABIS
LATER = "…will not work when the app moves to API level 26 or later"
CRASH_16K = ("15r23 16k", "crashes", "(… a NULL read in the linker)")
# For a bad program header offset or size, 15r23 at 16 KB logs the message first.
CRASH_16K_LOGGED = ("15r23 16k", "crashes", '"…" has invalid phdr offset/size: N/N, then (a NULL read in the linker)',
                    READ)
# The 16 line's words below target SDK 26.
SIXTEEN = 'Warning: "…" {} and will not work when the app moves to targetSdkVersion 26 or later (see …)'
# The 32-bit text relocations below target SDK 23 (the 16 line's words are
# ours, from its other warnings: the source read names only their form).
TEXTREL_V7 = (("all", "refuses", "has text relocations"), ("9-15r23", "refuses", "has text relocations (…)"),
              ("7.1", "refuses", "…: has text relocations", READ),
              ("7.1 sdk<23", "warns", "… has text relocations. This is wasting memory and prevents security "
               "hardening. Please fix.", READ),
              ("8.0 sdk<23", "warns", '"…" has text relocations. This is wasting memory and prevents security '
               "hardening. Please fix.", READ),
              ("9-15r23 sdk<23", "warns", 'Warning: "…" has text relocations and will not work when the app moves to '
               "API level 23 or later (…)", READ),
              ("16 sdk<23", "warns", 'Warning: "…" has text relocations and will not work when the app moves to '
               "targetSdkVersion 23 or later (see …)", NEW))


def header(v7, v8, em=None):
    """The rows of an ELF header copy of each ABI: the text of 7.1 and 8.0,
    of 9 (which adds the machine's name) and from 10."""
    if em is None:
        return {V7: (("all", "refuses", v7),), V8: (("all", "refuses", v8),)}
    number, name = em
    return {V7: (("7.1-8.0", "refuses", f'"…" has unexpected e_machine: {number}'),
                 ("9", "refuses", f'"…" has unexpected e_machine: {number} ({name})'),
                 ("10+", "refuses", f'"…" is for {name} ({number}) instead of EM_ARM (40)')),
            V8: (("7.1-8.0", "refuses", f'"…" has unexpected e_machine: {number}'),
                 ("9", "refuses", f'"…" has unexpected e_machine: {number} ({name})'),
                 ("10+", "refuses", f'"…" is for {name} ({number}) instead of EM_AARCH64 (183)'))}


def sdk26(refusal, plain, sixteen, *source):
    """An 8.0 rule: refused for a target SDK of 26 or more; below it a warning:
    8.0's plain text (issue 30), LATER from 9, the 16 line's own (from the
    source named, where it is not the entry's)."""
    return (("8.0+ sdk>=26", "refuses", refusal), ("8.0+ sdk<26", "warns", LATER), ("8.0 sdk<26", "warns", plain),
            ("16 sdk<26", "warns", sixteen, *source))


LOADS = ()  # every release loads it without a word
FACTS = [
    # The ELF header.
    ("the other ABI's e_machine", V7, STATED, header(None, None, (183, "EM_AARCH64"))[V7]),
    ("the other ABI's e_machine", V8, STATED, header(None, None, (40, "EM_ARM"))[V8]),
    ("x86 e_machine", V7, STATED, header(None, None, (3, "EM_386"))[V7]),
    ("x86 e_machine", V8, STATED, header(None, None, (3, "EM_386"))[V8]),
    ("the other class", V7, STATED, (("all", "refuses", '"…" is 64-bit instead of 32-bit'),)),
    ("the other class", V8, STATED, (("all", "refuses", '"…" is 32-bit instead of 64-bit'),)),
    ("big-endian", BOTH, STATED, (("all", "refuses", '"…" not little-endian: 2'),)),
    ("ET_EXEC", BOTH, AGREED, (("all", "refuses", "unexpected e_type"),)),
    # Issue 30: 8.0's texts below SDK 26 are the plain ones (its numbers
    # are not those of these copies).
    # The 16 line's texts below SDK 26 are read in the source.
    ("the other class's e_shentsize", BOTH, ISSUE30,
     sdk26("has unsupported e_shentsize", '"…" has unsupported e_shentsize: N (expected N)',
           SIXTEEN.format("has unsupported e_shentsize: 0xN (expected 0xN)"), READ)),
    ("e_shstrndx 0", BOTH, ISSUE30, sdk26("has invalid e_shstrndx", '"…" has invalid e_shstrndx',
                                          SIXTEEN.format("has invalid e_shstrndx"), READ)),
    ("e_phoff 0", V7, STATED, (("7.1", "refuses", "has no loadable segments"),
                               ("8.0+", "refuses", "has invalid phdr offset/size: 0/320"))),
    ("e_phoff 0", V8, ISSUE30, (("7.1", "refuses", 'invalid ELF file "…" load segment[8]: p_offset (N) + '
                                 "p_filesz (0x44c) ( = N) past end of file (0xc70)"),
                                ("8.0+", "refuses", "has invalid phdr offset/size: 0/560"), CRASH_16K_LOGGED)),
    ("e_shoff 0", V7, STATED, (("7.1", "refuses", ".dynamic section has invalid sh_link: N"),
                               ("8.0+", "refuses", "has invalid shdr offset/size: 0/680"))),
    ("e_shoff 0", V8, ISSUE30, (("7.1", "refuses", '"…" .dynamic section has invalid link(0) sh_type: 65794 '
                                 "(expected SHT_STRTAB)"),
                                ("8.0+", "refuses", "has invalid shdr offset/size: 0/1088"))),
    ("hard-float e_flags", V7, AGREED, LOADS),
    # The program headers. "15.0.0_r23 at 16 KB crashes (a NULL read in the
    # linker) on a file whose program headers cannot be read": taken here
    # for each copy whose table the other releases refuse, but e_phnum 0,
    # which issue 30 ran: refused there too.
    ("no program headers", V7, AGREED, (("all", "refuses", "has invalid e_phnum: 0"),)),
    ("no program headers", V8, ISSUE30, (("all", "refuses", '"…" has invalid e_phnum: 0'),)),
    ("program headers ending at the file end", BOTH, STATED, LOADS),
    ("program headers one byte past the file end", V7, AGREED, (("all", "refuses", "has invalid phdr offset/size"),)),
    ("program headers one byte past the file end", V8, AGREED,
     (("all", "refuses", "has invalid phdr offset/size"), CRASH_16K_LOGGED)),
    ("65536 bytes of program headers", BOTH, AGREED, (("all", "refuses", "phdr … not in loadable segment"),)),
    ("one program header more", V7, AGREED, (("all", "refuses", "has invalid e_phnum: 2049"),)),
    ("one program header more", V8, AGREED, (("all", "refuses", "has invalid e_phnum: 1171"), CRASH_16K)),
    ("no PT_PHDR", BOTH, CONFIRMED, LOADS),
    ("program headers ending at the file end, no PT_PHDR", BOTH, CONFIRMED,
     (("all", "refuses", "loaded phdr 0x… not in loadable segment"),)),
    # The linker looks for the table in the first PT_LOAD only where its offset is 0.
    ("no PT_PHDR, the first PT_LOAD not at offset 0", BOTH, NEW,
     (("all", "refuses", 'can\'t find loaded phdr for "…"'),)),
    # The section headers.
    ("no section headers", BOTH, AGREED, (("all", "refuses", "has no section headers"),)),
    ("section headers one byte past the end", BOTH, AGREED, (("all", "refuses", "has invalid shdr offset/size"),)),
    (".dynamic linked to no string table", BOTH, ISSUE30,
     (("all", "refuses", '"…" .dynamic section has invalid link(2) sh_type: 11 (expected SHT_STRTAB)'),)),
    (".dynamic one entry longer than PT_DYNAMIC", BOTH, ISSUE30, sdk26(
        ".dynamic section has invalid size",
        '"…" .dynamic section has invalid size: N, expected to match PT_DYNAMIC filesz: N',
        '"…" .dynamic section has invalid size: N (expected to match PT_DYNAMIC filesz N) and will not work when '
        "the app moves to targetSdkVersion 26 or later (see …)")),
    # The linker compares .dynamic with the last PT_DYNAMIC of the table (its
    # loop has no break): here the PT_NOTE made one, after the real one.
    ("a second PT_DYNAMIC, the last of the table", BOTH, READ, sdk26(
        '"…" .dynamic section has invalid offset: N, expected to match PT_DYNAMIC offset: N',
        '"…" .dynamic section has invalid offset: N, expected to match PT_DYNAMIC offset: N',
        SIXTEEN.format(".dynamic section has invalid offset: 0xN, expected to match PT_DYNAMIC offset: 0xN"))),
    ("no SHT_DYNAMIC section", BOTH, READ, (("all", "refuses", '"…" .dynamic section header was not found'),)),
    ("PT_DYNAMIC one entry shorter than .dynamic", BOTH, NEW, sdk26(
        ".dynamic section has invalid size",
        '"…" .dynamic section has invalid size: N, expected to match PT_DYNAMIC filesz: N',
        '"…" .dynamic section has invalid size: N (expected to match PT_DYNAMIC filesz N) and will not work when '
        "the app moves to targetSdkVersion 26 or later (see …)")),
    ("not stripped", BOTH, AGREED, LOADS),
    # The linker compares e_shstrndx with 0 alone and reads no section name.
    ("e_shstrndx past the section headers", BOTH, NEW, LOADS),
    ("truncated", V7, STATED, (("all", "refuses", "has invalid shdr offset/size"),)),
    ("truncated", V8, AGREED, (("all", "refuses", "has invalid phdr offset/size"), CRASH_16K_LOGGED)),
    # Segments.
    ("no PT_DYNAMIC", V7, STATED, (("all", "refuses", "missing PT_DYNAMIC"),
                                   ("8.0+ sdk>=26", "refuses", ".dynamic section has invalid offset: 0x470, "
                                    "expected to match PT_DYNAMIC offset: 0x0"))),
    ("no PT_DYNAMIC", V8, STATED, (("all", "refuses", "missing PT_DYNAMIC"),
                                   ("8.0+ sdk>=26", "refuses", ".dynamic section has invalid offset: 0x650, "
                                    "expected to match PT_DYNAMIC offset: 0x0"))),
    ("load offset not congruent", BOTH, AGREED, LOADS),
    ("load offset a page further", V7, STATED,
     (("all", "refuses", 'invalid ELF file "…" load segment[N]: p_offset (0x151c) + p_filesz (0x0) ( = 0x151c) '
       "past end of file (0x890)"),)),
    ("load offset a page further", V8, STATED, (("all", "refuses", "past end of file"),)),
    ("load offset half a page further", BOTH, STATED, (("all", "refuses", "past end of file"),)),
    ("load offset a page further, the file padded to it", BOTH, CONFIRMED, LOADS),
    ("load offset a page further, the file padded to one byte short", BOTH, CONFIRMED,
     (("all", "refuses", "past end of file"),)),
    ("W+E load segment", BOTH, ISSUE30, (("7.1", "warns", '"…": has W+E (writable and executable) load segments. '
                                          "This is a security risk shared libraries with W+E load segments will "
                                          "not be supported in a future Android release. Please fix the library.",
                                          READ),
                                         ("8.0 sdk>=26", "refuses", "W + E load segments are not allowed"),
                                         ("9-15r23 sdk>=26", "refuses", "W+E load segments are not allowed"),
                                         ("16 sdk>=26", "refuses", "has load segments that are both writable and "
                                          "executable"),
                                         ("8.0+ sdk<26", "warns", LATER),
                                         ("8.0 sdk<26", "warns", '"…": W + E load segments are not allowed'),
                                         ("16 sdk<26", "warns", 'Warning: "…" has load segments that are both '
                                          "writable and executable and will not work when the app moves to "
                                          "targetSdkVersion 26 or later (see …)"))),
    ("RELRO up to the page of the next writable data", BOTH, AGREED, LOADS),
    ("RELRO one byte into that page", BOTH, CONFIRMED,
     (("7.1-14", "crashes", "(… the first store … faults …)"),)),
    # The first store, to sensor_debug_level, faults; 15r1 stops RELRO at the
    # end of the PT_LOAD it starts in, and the store succeeds.
    ("RELRO over the .bss PT_LOAD", BOTH, ISSUE30,
     (("7.1", "crashes", "(… the first store … faults (SIGSEGV))"),
      ("14", "crashes", "(… the first store … faults (SIGSEGV))")), ("7.1", "14", "15r1")),
    # From 15r1 the end moves past RELRO's own only where RELRO covers the
    # whole PT_LOAD it starts at: here it stops 4 bytes short of its end,
    # and the page of those bytes is made read-only at every release.
    ("RELRO 4 bytes short of its PT_LOAD's end", BOTH, READ,
     (("all", "crashes", "(… the first store … faults …)"),)),
    # RELRO shorter than that PT_LOAD by a page: the data past RELRO's last
    # page stays writable, but on 16 KB pages (15 on) that page is RELRO's.
    ("RELRO a page short of its PT_LOAD's end", V7, READ, LOADS),
    ("RELRO a page short of its PT_LOAD's end", V8, READ,
     (("15r1+ 16k", "crashes", "(… the first store … faults …)"),)),
    # Code in the read-only range loses PROT_EXEC, and the first call into
    # it faults: the source read says so from 15r1; up to 14, which makes
    # the same pages read-only, it is our reading.
    ("RELRO over the executable PT_LOAD", BOTH, READ,
     (("7.1-14", "crashes", "(… no longer executable: the first … call to code there faults …)", NEW),
      ("15r1+", "crashes", "(… no longer executable: the first … call to code there faults …)"))),
    ("no PT_GNU_RELRO", BOTH, AGREED, LOADS),
    ("executable stack", BOTH, AGREED, LOADS),
    ("no PT_GNU_STACK", BOTH, AGREED, LOADS),
    ("PT_TLS", BOTH, STATED, LOADS),
    ("PT_TLS of alignment 3", BOTH, CONFIRMED,
     (("10+", "refuses", 'TLS segment alignment in "…" is not a power of 2: 3'),)),
    ("PT_TLS of alignment 12", BOTH, NEW,
     (("10+", "refuses", 'TLS segment alignment in "…" is not a power of 2: 12'),)),
    ("PT_TLS of alignment 1", BOTH, NEW, LOADS),
    # From 15r1 an alignment of 0 is taken as 1.
    ("PT_TLS of alignment 0", BOTH, READ,
     (("10-14", "refuses", 'TLS segment alignment in "…" is not a power of 2: 0'),)),
    # Issue 30: only the 64-bit linker reads the notes.
    ("PT_NOTE p_filesz != p_memsz", V7, ISSUE30, LOADS),
    ("PT_NOTE p_filesz != p_memsz", V8, ISSUE30,
     (("16 sdk>=37", "refuses", '"…": ELF note (phdr 9) runs off end of file'),)),
    ("PT_NOTE ending at the file end", BOTH, AGREED, LOADS),
    # 15r1 and 15r6 read the 32-bit file's notes too, where page-size
    # migration is on, and skip one past the file's end (read in the source).
    ("PT_NOTE one byte past the file end", V7, ISSUE30,
     (("15r1-15r6", "loads", "(the note is skipped)", READ),)),
    ("PT_NOTE one byte past the file end", V8, STATED,
     (("16 sdk>=37", "refuses", "ELF note (phdr 9) runs off end of file"),)),
    # The 16 line skips a note of p_memsz 0 before its checks.
    ("PT_NOTE of p_memsz 0", V8, READ, LOADS),
    ("PT_NOTE of p_memsz 0 one byte past the file end", V8, READ, LOADS),
    ("p_align 3", BOTH, STATED, LOADS),
    ("p_align 0", BOTH, AGREED, LOADS),
    ("PT_LOAD p_align 8192", V8, STATED,
     (("15r6+ 16k", "refuses", '"…" program alignment (8192) cannot be smaller than system page size (16384)'),)),
    ("PT_LOAD p_align 4096", V7, CONFIRMED, LOADS),
    # Issue 30: 15r1 at 16 KB loads it (a row of its own, so that the runs at
    # 15r1 16k are the ones it is held to).
    ("PT_LOAD p_align 4096", V8, ISSUE30,
     (("15r1 16k", "loads", ""),
      ("15r6+ 16k", "refuses", '"…" program alignment (4096) cannot be smaller than system page size (16384)'),
      ("15r23+ 16k app_compat", "loads", ""))),
    # The smallest alignment is of the PT_LOADs whose p_align is above 1; only
    # where it is 4096 does the compatibility mode apply.
    ("PT_LOAD p_align 2048", V8, READ,
     (("15r6+ 16k", "refuses", '"…" program alignment (2048) cannot be smaller than system page size (16384)'),
      ("15r23+ 16k app_compat", "refuses", '"…" program alignment (2048) cannot be smaller than system page size '
       "(16384)"))),
    ("PT_LOAD p_align 0", V8, READ, LOADS),
    ("PT_LOAD p_align 0, the last 4096", V8, READ,
     (("15r6+ 16k", "refuses", '"…" program alignment (4096) cannot be smaller than system page size (16384)'),
      ("15r23+ 16k app_compat", "loads", ""))),
    ("PT_LOAD p_align 1", V8, READ, LOADS),
    ("PT_LOAD p_align 16384", BOTH, AGREED, LOADS),
    ("PT_LOAD p_align 32768", BOTH, AGREED, LOADS),
    # At 4 KB pages it loads, and a store to its data page succeeds.
    ("linked with 4 KB pages", V8, ISSUE32, LOADS, ("7.1", "10", "14")),
    ("PT_LOAD p_align 0x6000", BOTH, STATED, (("16", "warns", "has invalid p_align 6000 in phdr 3"),)),
    # Dynamic tags.
    ("unknown dynamic tag", BOTH, AGREED, (("all", "warns", "unused DT entry"),)),
    ("DT_RELENT", V8, AGREED, (("all", "warns", "unused DT entry"),)),
    ("every allowed DT_FLAGS_1 bit", BOTH, AGREED, LOADS),
    ("extra DT_FLAGS_1 bit", BOTH, AGREED, (("all", "warns", "unsupported flags DT_FLAGS_1"),)),
    ("DF_1_PIE", BOTH, STATED, (("7.1", "warns", "unsupported flags DT_FLAGS_1"),)),
    ("DF_1_ORIGIN", BOTH, STATED, (("7.1-12", "warns", "unsupported flags DT_FLAGS_1"),)),
    ("DT_PLTREL is DT_RELA", V7, AGREED, (("all", "refuses", "unsupported DT_PLTREL"),)),
    ("DT_PLTREL is DT_REL", V8, AGREED, (("all", "refuses", "unsupported DT_PLTREL"),)),
    ("DT_RELA present", V7, AGREED, (("all", "refuses", "unsupported DT_RELA"),)),
    ("DT_RELASZ present", V7, READ, (("all", "refuses", 'unsupported DT_RELASZ in "…"'),)),
    ("DT_ANDROID_RELASZ present", V7, READ, (("all", "refuses", 'unsupported DT_ANDROID_RELASZ in "…"'),)),
    ("DT_ANDROID_RELSZ present", V8, READ, (("all", "refuses", 'unsupported DT_ANDROID_RELSZ in "…"'),)),
    ("DT_SYMENT 24", V7, AGREED, (("all", "refuses", "invalid DT_SYMENT"),)),
    ("DT_RELENT 12", V7, ISSUE30, (("all", "refuses", "invalid DT_RELENT: 12"),)),
    ("DT_REL present", V8, AGREED, (("all", "refuses", "unsupported DT_REL"),)),
    ("DT_RELSZ present", V8, AGREED, (("all", "refuses", "unsupported DT_RELSZ"),)),
    ("DT_ANDROID_REL present", V8, AGREED, (("all", "refuses", "unsupported DT_ANDROID_REL"),)),
    ("DT_RELAENT 16", V8, AGREED, (("all", "refuses", "invalid DT_RELAENT"),)),
    ("DT_SYMENT 16", V8, AGREED, (("all", "refuses", "invalid DT_SYMENT"),)),
    ("no hash table", BOTH, AGREED, (("all", "refuses", "empty/missing DT_HASH/DT_GNU_HASH"),)),
    ("GNU hash mask words not a power of 2", BOTH, AGREED, (("all", "refuses", "invalid maskwords for gnu_hash"),)),
    # The power-of-two test is true for 0: the mask becomes 0xffffffff and a
    # later lookup reads far out of bounds (the crash is our reading of it).
    ("GNU hash with 0 mask words", BOTH, READ,
     (("all", "crashes", "(… a later lookup in the library reads far out of bounds)", NEW),)),
    ("a DT_HASH table in place of DT_GNU_HASH", BOTH, NEW, LOADS),
    ("GNU hash with every bucket empty", BOTH, NEW, LOADS),
    ("no DT_SYMTAB", BOTH, NEW, (("all", "refuses", 'empty/missing DT_SYMTAB in "…"'),)),
    ("text relocation flag", V7, STATED, TEXTREL_V7),
    ("DT_TEXTREL", V7, STATED, TEXTREL_V7),
    ("text relocation flag", V8, STATED, (("7.1", "refuses", "text relocations (DF_TEXTREL) found in 64-bit ELF file"),
                                          ("8.0+", "refuses", '"…" has text relocations'))),
    ("DT_TEXTREL", V8, ISSUE30, (("7.1", "refuses", 'text relocations (DT_TEXTREL) found in 64-bit ELF file "…"'),
                                ("8.0+", "refuses", '"…" has text relocations'))),
    ("DT_RELR", BOTH, AGREED, (("7.1-10", "warns", "unused DT entry"),)),
    ("old Android RELR tag", BOTH, AGREED, (("7.1-8.0", "warns", "unused DT entry"),)),
    ("DT_TLSDESC_PLT", BOTH, STATED, (("7.1-8.0", "warns", "unused DT entry"),
                                      ("9", "refuses", "unsupported ELF TLS DT entry"))),
    ("DT_RPATH", BOTH, AGREED, (("all", "warns", "unused DT entry"),)),
    ("DT_RUNPATH", BOTH, AGREED, LOADS),
    # DT_INIT at 0x1335, in no executable PT_LOAD; the valid one is the operation's address.
    ("an initialiser", BOTH, ISSUE30, (("all", "crashes", "(… calls it during dlopen and … crashes (SIGSEGV))"),)),
    ("a valid initialiser", BOTH, ISSUE30, LOADS),
    # Issue 30: an initialiser outside every executable PT_LOAD is called and crashes.
    ("an initialiser in the writable data", BOTH, NEW,
     (("all", "crashes", "(… calls it during dlopen and … crashes (SIGSEGV))"),)),
    ("another DT_NEEDED", BOTH, AGREED, LOADS),
    ("soname libc.so", BOTH, AGREED, LOADS),
    ("not BIND_NOW", BOTH, AGREED, LOADS),
    ("the largest string index equal to DT_STRSZ", V7, CONFIRMED,
     (("all", "aborts", "…: strtab out of bounds error; STRSZ=115, name=115 / "
       "get_string CHECK 'index < strtab_size_' failed"),)),
    ("the largest string index equal to DT_STRSZ", V8, CONFIRMED,
     (("all", "aborts", "…: strtab out of bounds error; STRSZ=97, name=97 / "
       "get_string CHECK 'index < strtab_size_' failed"),)),
    ("the largest string index just below DT_STRSZ", BOTH, AGREED, LOADS),
    ("DT_AARCH64_BTI_PLT", V8, CONFIRMED, (("7.1-11", "warns", "unused DT entry"),)),
    ("BTI in a PT_GNU_PROPERTY note", V8, AGREED, LOADS),
    ("a PT_GNU_PROPERTY note without AArch64 features", V8, AGREED, LOADS),
    ("BTI in a PT_GNU_PROPERTY note of another type", V8, READ,
     (("12+", "warns", '"…" .note.gnu.property: unexpected note type. Expected 5, got 1.'),)),
    ("BTI in a property of another type", V8, NEW, LOADS),
    # Relocations.
    ("TLS relocation", V7, STATED, (("all", "refuses", "unknown reloc type 17"),
                                    ("10", "refuses", "reference to non-TLS symbol"),
                                    ("11+", "refuses", "TLS relocation refers to symbol … with no TLS segment"))),
    ("R_ARM_COPY", V7, STATED, (("all", "refuses", "R_ARM_COPY relocations are not supported"),
                                ("11+", "refuses", "COPY relocations are not supported"))),
    ("R_ARM_ABS32", V7, AGREED, LOADS),
    # 7.1 to 10 apply it; from 11 the relocation code has no case for it.
    ("R_ARM_REL32", V7, READ, (("11+", "refuses", 'unknown reloc type 3 in "…"'),)),
    # As the first slot's: the linker reads each table to its end.
    ("a COPY relocation in the last PLT slot", V7, NEW, (("all", "refuses", "R_ARM_COPY relocations are not supported"),
                                                         ("11+", "refuses", "COPY relocations are not supported"))),
    ("a COPY relocation in the last PLT slot", V8, NEW,
     (("all", "refuses", "R_AARCH64_COPY relocations are not supported"),
      ("11+", "refuses", "COPY relocations are not supported"))),
    ("R_AARCH64_COPY", V8, STATED, (("all", "refuses", "R_AARCH64_COPY relocations are not supported"),
                                    ("11+", "refuses", "COPY relocations are not supported"))),
    ("R_AARCH64_ABS32", V8, STATED, (("7.1-10", "refuses", "0x… out of range 0xffffffff80000000 to "
                                                           "0x00000000ffffffff"),
                                     ("11+", "refuses", "unknown reloc type 258"))),
    ("R_AARCH64_ABS32 in .rela.dyn", V8, NEW, (("7.1-10", "refuses", "0x… out of range 0xffffffff80000000 to "
                                                                     "0x00000000ffffffff"),
                                               ("11+", "refuses", "unknown reloc type 258"))),
    ("R_AARCH64_TLS_DTPMOD64", V8, STATED, (("all", "refuses", "unknown reloc type 1028"),
                                            ("10", "refuses", "reference to non-TLS symbol"),
                                            ("11+", "refuses", "TLS relocation refers to symbol … with no TLS "
                                             "segment"))),
    ("relocation type 1033", V8, AGREED, (("all", "refuses", "unknown reloc type 1033"),)),
    ("R_AARCH64_ABS64", V8, AGREED, LOADS),
    # 7.1 to 10 apply it; from 11 it is unknown, as the check said before
    # for every release (the source read found no difference there). The
    # words here and for 1031 are ours, those the source read gives R_ARM_REL32.
    ("R_AARCH64_PREL64", V8, READ, (("11+", "refuses", 'unknown reloc type 260 in "…"', NEW),)),
    # 7.1 to 9 accept and ignore both; from 10, 1030 is a TLS relocation (its
    # messages are ours, those of R_AARCH64_TLS_DTPMOD64) and 1031 unknown.
    ("R_AARCH64_TLS_TPREL64", V8, READ, (("10", "refuses", "reference to non-TLS symbol", NEW),
                                         ("11+", "refuses", "TLS relocation refers to symbol … with no TLS segment",
                                          NEW))),
    ("relocation type 1031", V8, READ, (("10+", "refuses", 'unknown reloc type 1031 in "…"', NEW),)),
    ("R_AARCH64_IRELATIVE", V8, STATED, (("all", "crashes", "(… crashes inside dlopen…)"),)),
    # Type 160 in .rel.dyn.
    ("R_ARM_IRELATIVE", V7, ISSUE30,
     (("all", "crashes", "(… SIGSEGV … the linker calls the word at the relocation's place as a resolver)"),)),
    ("R_ARM_COPY in a packed DT_ANDROID_REL table", V7, CONFIRMED,
     (("all", "refuses", "R_ARM_COPY relocations are not supported"),
      ("11+", "refuses", "COPY relocations are not supported"))),
    ("R_AARCH64_COPY in a packed DT_ANDROID_RELA table", V8, CONFIRMED,
     (("all", "refuses", "R_AARCH64_COPY relocations are not supported"),
      ("11+", "refuses", "COPY relocations are not supported"))),
    # A packed REL group with the group-has-addend flag (8): 7.1 to 10 refuse
    # it with the grouped-by-addend flag (4) and ignore it alone; 11 and
    # later abort on it either way.
    ("a packed DT_ANDROID_REL group with an addend, grouped by addend", V7, READ,
     (("7.1-10", "refuses", "unexpected r_addend in android.rel section"),
      ("11+", "aborts", "unexpected r_addend in android.rel section"))),
    ("a packed DT_ANDROID_REL group with an addend", V7, READ,
     (("11+", "aborts", "unexpected r_addend in android.rel section"),)),
    # Symbols.
    ("third export", BOTH, AGREED, LOADS),
    ("module_sensor_setLoglevel an object", BOTH, AGREED, LOADS),
    ("module_sensor_setLoglevel hidden", BOTH, AGREED, LOADS),
    ("sensor_debug_level of 8 bytes", BOTH, AGREED, LOADS),
    ("level in the last byte of initialised data", BOTH, AGREED, LOADS),
    # At RTLD_NOW, as every library is loaded.
    ("an import renamed libc.so", BOTH, ISSUE30,
     (("all", "refuses", 'cannot locate symbol "libc.so" referenced by "…"...'),)),
    # The linker binds a weak import it cannot find to 0 and goes on.
    ("a weak import renamed libc.so", BOTH, NEW, LOADS),
    ("no __stack_chk_guard", V7, AGREED, LOADS),
    ("no __stack_chk_fail", BOTH, AGREED, LOADS),
    # Unwind information.
    ("can't unwind", V7, AGREED, LOADS),
    ("no PT_GNU_EH_FRAME", V8, AGREED, LOADS),
    ("one FDE fewer in the table", V8, AGREED, LOADS),
    ("the last FDE one instruction short", V8, AGREED, LOADS),
    (".text one instruction before the first FDE", V8, NEW, LOADS),
    (".eh_frame_hdr version 2", V8, NEW, LOADS),
    (".eh_frame_hdr's first entry not its FDE's start", V8, NEW, LOADS),
]

# The target SDKs at which each row is tried: below 26, 26 and later, and 37,
# those of the runs; and, for a copy whose rows speak of it, one below 23,
# at which no run was made.
SDKS = (25, 26, 37)
BELOW_23 = 22


def sdks(rows):
    """The target SDKs at which a copy of these fact rows is tried."""
    return SDKS + ((BELOW_23,) if any("sdk<23" in row[0] for row in rows) else ())


def covers(when, key):
    """Whether the releases and settings of a row ("8.0+ sdk>=26", "15r6+ 16k")
    include key, (release, page size in KB, target SDK, app_compat)."""
    release, page, sdk, compat = key
    at = RELEASES.index(release)
    for word in when.split():
        if word in ("4k", "16k"):
            ok = page == int(word[:-1])
        elif word.startswith("sdk>="):
            ok = sdk >= int(word[5:])
        elif word.startswith("sdk<"):
            ok = sdk < int(word[4:])
        elif word == "app_compat":
            ok = compat
        elif word == "all":
            ok = True
        elif word.endswith("+"):
            ok = at >= RELEASES.index(word[:-1])
        elif "-" in word:
            low, high = word.split("-")
            ok = RELEASES.index(low) <= at <= RELEASES.index(high)
        else:
            ok = at == RELEASES.index(word)
        if not ok:
            return False
    return True


def keys(abi, app_compat=False, releases=RELEASES, targets=SDKS):
    """Every (release, page KB, target SDK, app_compat) the runs covered for abi,
    of the releases and target SDKs given; app_compat on only where asked for
    (the runs tried it on one copy)."""
    out = []
    for release in releases:
        pages = (4, 16) if abi == "arm64-v8a" and RELEASES.index(release) >= RELEASES.index("15r1") else (4,)
        for page in pages:
            for sdk in targets:
                for compat in (False, True) if app_compat and page == 16 else (False,):
                    out.append((release, page, sdk, compat))
    return out


def row_at(rows, key):
    """The index of the row that holds at key (the last that covers it), or None."""
    return next((i for i in reversed(range(len(rows))) if covers(rows[i][0], key)), None)


def facts(name, abi):
    """(source, rows, releases run) of the copy for abi, or None where the table has none."""
    found = [(source, rows, (*run, RELEASES)[0]) for n, abis, source, rows, *run in FACTS if n == name and abi in abis]
    return found[0] if len(found) == 1 else None


def pattern(text):
    """A message as a regular expression: "…" stands for any text, N for a
    number (or for an N of the other text)."""
    return re.compile("".join(".+?" if part == "…" else r"(?:(?:0x)?[0-9a-f]+|N)" if part == "N" else re.escape(part)
                              for part in re.split(r"(…|\bN\b)", text)))


def same_message(fact, claim, whole=False):
    """Whether each of the fact's messages (" / " between them) is one that
    the claim lists: either one's pattern found in the other. The file name
    that a claim's message starts with may be left out of a fact's. Where
    whole (a message read in the source, given in full), one of the claim's
    messages must be all of it, not a part: either one's pattern matches
    the other whole."""
    claims = claim.split(" / ")
    claims += [re.sub(r'^("…":? |…: )', "", c) for c in claims]
    match = "fullmatch" if whole else "search"
    return all(any(getattr(pattern(c), match)(f) or getattr(pattern(f), match)(c) for c in claims)
               for f in fact.split(" / "))


assert all(does in DOES and row[3:] in ((), (READ,), (NEW,)) for _, _, _, rows, *_ in FACTS
           for row in rows for does in row[1:2])
assert all(set(f[4]) <= set(RELEASES) for f in FACTS if len(f) > 4)
