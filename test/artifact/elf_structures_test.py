#!/usr/bin/env python3
"""ELF's numbers and record layouts as the loading-rule check holds them
(tools/elfcheck/structures.py), against two readers of ELF nobody here wrote:

- glibc's <elf.h>, compiled at test time with the C compiler given: every
  constant of the check that it defines has its value there, and every
  record its size, each field its offset, size and signedness, in either
  class;
- llvm-readelf, on files this test writes: it names each dynamic tag the
  check names (DT_ANDROID_* among them, which glibc lacks) and each
  relocation type the check must name as the check does, and it decodes
  packed (APS2) tables, one group of each flag combination, to the
  relocations the check's reader finds in them (the group flags are
  Android's, which glibc lacks too).

Every table of the module is one of those it checks: a new one fails here
until it is given an oracle.

  elf_structures_test.py SOURCE_DIR WORK_DIR CC LLVM_READELF
"""
import os
import re
import shutil
import struct
import subprocess
import sys

sys.path[:0] = [os.path.join(sys.argv[1] if len(sys.argv) > 1 else ".", d) for d in ("test", "tools")]
from elfcheck import structures  # noqa: E402
from elfcheck.dynamic import ACCEPTED_RELOCS, UNTIL  # noqa: E402
from elfcheck.reader import Elf  # noqa: E402
from elf_image import sleb128  # noqa: E402
from results import Results  # noqa: E402

ABIS = {"armeabi-v7a": (False, "ARM"), "arm64-v8a": (True, "AARCH64")}  # class, the names' machine
EM_ARM, EM_AARCH64 = 40, 183
# The relocation types the findings and the figures report name: those a
# rule picks out by number, the COPY and TLS types that reloc-types refuses
# by name, and arm64's other data relocations.
NAMED_RELOCS = {"armeabi-v7a": {0, 2, 3, 17, 20, 21, 22, 23, 160},
                "arm64-v8a": {0, 257, 258, 259, 260, 261, 262, *range(1024, 1033)}}
# Each record's C type and its fields' prefix; DYN's value is a union member.
RECORDS = {"EHDR": ("Ehdr", "e_"), "PHDR": ("Phdr", "p_"), "SHDR": ("Shdr", "sh_"), "DYN": ("Dyn", "d_"),
           "SYM": ("Sym", "st_"), "REL": ("Rel", "r_"), "RELA": ("Rela", "r_")}
C_FIELD = {("DYN", "val"): "d_un.d_val"}
SHT_REL, SHT_RELA, SHT_STRTAB, SHT_ANDROID_REL, SHT_ANDROID_RELA = 9, 4, 3, 0x60000001, 0x60000002


def elf_file(wide, machine, dynamic, sections=()):
    """A little-endian ET_DYN file of one PT_LOAD mapping it all at address 0
    and a PT_DYNAMIC of the (tag, value) entries given, then a NULL; each
    of sections is (name, sh_type, sh_entsize, contents), and a value of
    the entries may be the name of one, for its address. Written with the
    ELF formats here, not the check's layouts."""
    ehdr, phdr, shdr, dyn = (("<16sHHIQQQIHHHHHH", "<IIQQQQQQ", "<IIQQQQIIQQ", "<qQ") if wide else
                             ("<16sHHIIIIIHHHHHH", "<IIIIIIII", "<IIIIIIIIII", "<iI"))
    at = struct.calcsize(ehdr) + 2 * struct.calcsize(phdr)
    body, where = b"", {}
    for name, _, _, contents in sections:
        where[name] = at + len(body)
        body += contents + bytes(-len(contents) % 8)
    names = b"\0" + b"".join(n.encode() + b"\0" for n, *_ in sections) + b".shstrtab\0"
    where[".shstrtab"] = at + len(body)
    body += names + bytes(-len(names) % 8)
    table = b"".join(struct.pack(dyn, t, where.get(v, v)) for t, v in list(dynamic) + [(0, 0)])
    dyn_at = at + len(body)
    body += table
    shoff = at + len(body)
    headers = [bytes(struct.calcsize(shdr))]
    for name, sh_type, entsize, contents in list(sections) + [(".shstrtab", SHT_STRTAB, 0, names)]:
        fields = (names.index(name.encode() + b"\0"), sh_type, 2, where[name], where[name], len(contents), 0, 0,
                  8 if wide else 4, entsize)
        headers.append(struct.pack(shdr, *fields))
    size = shoff + len(b"".join(headers))
    load = (1, 6, 0, 0, 0, size, size, 0x1000) if wide else (1, 0, 0, 0, size, size, 6, 0x1000)
    dynamic_phdr = ((2, 6, dyn_at, dyn_at, dyn_at, len(table), len(table), 8) if wide else
                    (2, dyn_at, dyn_at, dyn_at, len(table), len(table), 6, 4))
    ident = b"\x7fELF" + bytes([2 if wide else 1, 1, 1])
    header = struct.pack(ehdr, ident, 3, machine, 1, 0, struct.calcsize(ehdr), shoff, 0, struct.calcsize(ehdr),
                         struct.calcsize(phdr), 2, struct.calcsize(shdr), len(headers), len(headers) - 1)
    return header + struct.pack(phdr, *load) + struct.pack(phdr, *dynamic_phdr) + body + b"".join(headers)


def readelf(tool, work, name, data, *options):
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.write(data)
    done = subprocess.run([tool, *options, path], capture_output=True, text=True)
    return done.stdout if done.returncode == 0 else None


def module_tables():
    """Every constant and table of structures.py, by name: ints, dicts and
    Layouts (the Symbol record and Malformed are the reader's own)."""
    return {n: v for n, v in vars(structures).items() if n.isupper() and isinstance(v, (int, dict, structures.Layout))}


# The oracle of each of the module's dicts (its ints and Layouts: <elf.h>,
# the APS2 group flags: the packed tables' decoding).
DICTS = {"DT": "<elf.h> and llvm-readelf's tag names", "DT_NAMES": "llvm-readelf's tag names",
         "ARM_RELOCS": "<elf.h> and llvm-readelf's relocation names", "AARCH64_RELOCS": "the same",
         "RELATIVE": "<elf.h>", "IRELATIVE": "<elf.h>", "EM": "<elf.h>"}
APS2_FLAGS = ("GROUPED_BY_INFO", "GROUPED_BY_OFFSET_DELTA", "GROUPED_BY_ADDEND", "GROUP_HAS_ADDEND")


def c_names():
    """(C name, the check's value, whether <elf.h> must define it) for each
    of the check's constants and dict entries that <elf.h> may define."""
    out = []
    for name, value in module_tables().items():
        if isinstance(value, int) and name not in APS2_FLAGS:
            out.append((name, value, True))
        elif name == "DT":
            out += [(f"DT_{k}", v, False) for k, v in value.items()]  # not DT_ANDROID_*
        elif name in ("RELATIVE", "IRELATIVE"):
            out += [(f"R_{ABIS[abi][1]}_{name}", v, True) for abi, v in value.items()]
        elif name == "EM":
            out += [({"armeabi-v7a": "EM_ARM", "arm64-v8a": "EM_AARCH64"}[abi], v, True) for abi, v in value.items()]
        elif name in ("ARM_RELOCS", "AARCH64_RELOCS"):
            out += [(f"R_{name.split('_')[0]}_{k}", v, False) for v, k in value.items()]  # not TLS_*64
    return out


def c_program(names):
    """A C program printing "name value" for each name <elf.h> defines, then
    "record class size" and "record class field offset size signed" for
    every field of every layout."""
    lines = ["#include <elf.h>", "#include <stddef.h>", "#include <stdio.h>", "int main(void) {"]
    for name, _, _ in names:
        lines += [f"#ifdef {name}", f'  printf("{name} %llu\\n", (unsigned long long)({name}));', "#endif"]
    for record, (c_type, prefix) in RECORDS.items():
        for bits in (32, 64):
            t = f"Elf{bits}_{c_type}"
            lines.append(f'  printf("{record} {bits} %zu\\n", sizeof({t}));')
            for field in getattr(structures, record).fields:
                member = C_FIELD.get((record, field), prefix + field)
                lines.append(f'  printf("{record} {bits} {field} %zu %zu %d\\n", offsetof({t}, {member}), '
                             f"sizeof((({t} *)0)->{member}), (__typeof__((({t} *)0)->{member}))-1 < 0);")
    return "\n".join(lines + ["  return 0;", "}", ""])


def against_glibc(results, cc, work):
    names = c_names()
    source, program = os.path.join(work, "elf_h.c"), os.path.join(work, "elf_h")
    with open(source, "w") as f:
        f.write(c_program(names))
    built = subprocess.run([cc, "-Wall", "-Werror", "-o", program, source], capture_output=True, text=True)
    if built.returncode != 0:
        results.check("the program reading <elf.h> builds", [built.stderr.strip()])
        return
    printed = [line.split() for line in
               subprocess.run([program], capture_output=True, text=True, check=True).stdout.splitlines()]
    defined = {words[0]: int(words[1]) for words in printed if words[0] not in RECORDS}
    unique = len({n for n, _, _ in names})
    results.check(f"each of the {len(defined)} constants <elf.h> defines of the {unique} here has its value",
                  [f"{n}: {v:#x} here, {defined[n]:#x} in <elf.h>" for n, v, _ in names if n in defined
                   and defined[n] != v] + [f"{n}: <elf.h> lacks it" for n, _, needed in names
                                           if needed and n not in defined])
    problems, fields = [], 0
    for words in (w for w in printed if w[0] in RECORDS):
        layout, wide = getattr(structures, words[0]), words[1] == "64"
        if len(words) == 3 and layout.size(wide) != int(words[2]):
            problems.append(f"{words[0]}: {layout.size(wide)} bytes in class {words[1]}, <elf.h> {words[2]}")
        elif len(words) == 6:
            fields += 1
            offset, fmt = layout.field(words[2], wide)
            given = (offset, struct.calcsize(fmt), fmt.islower())
            if given != (int(words[3]), int(words[4]), words[5] == "1"):
                problems.append(f"{words[0]}.{words[2]} in class {words[1]}: offset, size, signed {given}, "
                                f"<elf.h> {tuple(words[3:])}")
    results.check(f"each record's size, and each of {fields} fields' offset, size and signedness, in either class, "
                  "are <elf.h>'s", problems)


def tag_names(results, tool, work):
    """llvm-readelf's name of each tag of DT, in a file of each machine (the
    AArch64 tags are named on AArch64 alone)."""
    problems = []
    for wide, machine in ((False, EM_ARM), (True, EM_AARCH64)):
        tags = {k: v for k, v in structures.DT.items() if wide or not k.startswith("AARCH64_")}
        out = readelf(tool, work, f"tags_{machine}", elf_file(wide, machine, [(v, 0) for v in tags.values() if v]),
                      "--dynamic-table")
        if out is None:
            problems.append(f"llvm-readelf cannot read the tags of machine {machine}")
            continue
        named = {int(t, 16): n for t, n in re.findall(r"^\s*(0x[0-9a-f]+) \((\w+)\)", out, re.M)}
        problems += [f"DT_{k} {v:#x} ({structures.DT_NAMES.get(v)} to the check's findings): {named.get(v)} for "
                     "llvm-readelf" for k, v in tags.items() if not named.get(v) == k == structures.DT_NAMES.get(v)]
    results.check("llvm-readelf names each dynamic tag as the check does", problems)


def relocation_names(results, tool, work):
    """llvm-readelf's name of each relocation type the check must name, in a
    REL (armeabi-v7a) or RELA (arm64-v8a) section of one relocation of each."""
    tables = {"armeabi-v7a": structures.ARM_RELOCS, "arm64-v8a": structures.AARCH64_RELOCS}
    for abi, (wide, arch) in ABIS.items():
        named_by_rules = ACCEPTED_RELOCS[abi] | {structures.RELATIVE[abi], structures.IRELATIVE[abi]} | set().union(
            *(u[abi] for u in UNTIL.values()))
        types = sorted(NAMED_RELOCS[abi] | set(tables[abi]))
        entries = b"".join(struct.pack("<QQq", 8 * i, t, 0) if wide else struct.pack("<II", 4 * i, t)
                           for i, t in enumerate(types))
        section = (".rela.dyn", SHT_RELA, 24, entries) if wide else (".rel.dyn", SHT_REL, 8, entries)
        out = readelf(tool, work, f"relocs_{abi}", elf_file(wide, EM_AARCH64 if wide else EM_ARM, (), [section]),
                      "--relocations")
        rows = re.findall(r"^([0-9a-f]{8,16})\s+[0-9a-f]+\s+(R_\w+)", out or "", re.M)
        llvm = {int(offset, 16) // (8 if wide else 4): name for offset, name in rows}
        problems = [] if len(llvm) == len(types) else [f"llvm-readelf printed {len(llvm)} of {len(types)}: {out}"]
        problems += [f"type {t}: {tables[abi].get(t)} here, {llvm.get(i)} for llvm-readelf"
                     for i, t in enumerate(types) if llvm.get(i) != f"R_{arch}_{tables[abi].get(t)}"]
        problems += [f"the rules pick out type {t}, which the test's list lacks"
                     for t in sorted(named_by_rules - NAMED_RELOCS[abi])]
        results.check(f"{abi}: the relocation types the check names, as llvm-readelf names them", problems)


# Packed tables: (what the groups show, [(group size, flags, shared numbers,
# per-entry numbers)]); flags 1 by info, 2 by offset step, 4 by addend,
# 8 with addends. Each table starts at offset 0x1000.
PACKED = [
    ("nothing grouped: each entry's offset step and info", False, [(2, 0, (), (8, "R", 16, "A"))]),
    ("grouped by info", False, [(3, 1, ("R",), (4, 8, 12))]),
    ("grouped by offset step", False, [(2, 2, (8,), ("A", "R"))]),
    ("grouped by both, then by info", False, [(2, 3, (4, "R"), ()), (2, 1, ("A",), (4, 16))]),
    ("RELA: an addend per entry", True, [(2, 8, (), (8, "R", 5, 16, "A", -5))]),
    ("RELA: info and a shared addend", True, [(2, 1 | 4 | 8, ("R", 16), (8, 8))]),
    ("RELA: every field shared", True, [(3, 1 | 2 | 4 | 8, (8, "R", -8), ())]),
    ("RELA: offset step and info shared, an addend per entry", True, [(2, 1 | 2 | 8, (8, "A"), (1, 2))]),
    ("RELA: info shared, an addend per entry", True, [(2, 1 | 8, ("A",), (8, 3, 8, -3))]),
    ("RELA: info shared, no addends", True, [(2, 1, ("R",), (8, 16))]),
    ("RELA: offset step and info shared, no addends", True, [(3, 3, (8, "R"), ())]),
]


def packed_tables(results, tool, work):
    """The check's reader against llvm-readelf's decoding of each packed
    table of PACKED, in a file of each ABI: DT_ANDROID_REL(A) for the
    reader, a SHT_ANDROID_REL(A) section of the same bytes for llvm-readelf.
    "R" is the ABI's RELATIVE type, "A" its ABS type, each of symbol 0."""
    for abi, (wide, arch) in ABIS.items():
        codes = {"R": 1027, "A": 257} if wide else {"R": 23, "A": 2}
        for name, rela, groups in PACKED:
            if rela != wide:
                continue
            count = sum(g[0] for g in groups)
            numbers = [count, 0x1000] + [x for size, flags, shared, each in groups
                                         for x in (size, flags, *shared, *each)]
            blob = b"APS2" + b"".join(sleb128(codes.get(n, n)) for n in numbers)
            kind = "ANDROID_RELA" if wide else "ANDROID_REL"
            section = (".rela.dyn" if wide else ".rel.dyn", SHT_ANDROID_RELA if wide else SHT_ANDROID_REL, 0, blob)
            data = elf_file(wide, EM_AARCH64 if wide else EM_ARM,
                            [(structures.DT[kind], section[0]), (structures.DT[kind + "SZ"], len(blob))], [section])
            out = readelf(tool, work, f"packed_{abi}", data, "--relocations")
            llvm = [(int(o, 16), t) for o, t in re.findall(r"^([0-9a-f]{8,16})\s+[0-9a-f]+\s+(R_\w+)", out or "",
                                                           re.M)]
            try:
                found = Elf(data).relocation_tables().get(kind)
            except structures.Malformed as e:
                found = f"malformed: {e}"
            names = structures.AARCH64_RELOCS if wide else structures.ARM_RELOCS
            mine = found if isinstance(found, str) else [(o, f"R_{arch}_{names.get(t, t)}") for o, t in found]
            problems = [] if llvm and len(llvm) == count else [f"llvm-readelf decoded {len(llvm)} of {count}"]
            results.check(f"{abi}: packed table, {name}, read as llvm-readelf reads it",
                          problems + ([] if mine == llvm else [f"{mine} here, {llvm} for llvm-readelf"]))


def main(argv):
    if len(argv) != 5:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    _, _, work, cc, tool = argv
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    results = Results()
    against_glibc(results, cc, work)
    tag_names(results, tool, work)
    relocation_names(results, tool, work)
    packed_tables(results, tool, work)
    results.check("every constant and table of structures.py has an oracle here",
                  [f"{n}: none" for n, v in module_tables().items()
                   if not isinstance(v, int) and n not in DICTS and n not in RECORDS])
    return results.status(work)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
