#!/usr/bin/env python3
"""The check's interface rules (tools/elfcheck/interface.py) on libraries
lld links for either device ABI: one as the library is meant to be, which
breaks none, and others that each differ from it in one way (its soname,
what it exports, where the level lies, what it needs and imports, a search
path, an initialiser), or copies of it edited at one field; each must break
exactly the rules its difference breaks, what llvm-readelf reads in it
confirming the difference. Then the host machine rule, on files linked for
each machine it knows and for none.

  elf_interface_test.py SOURCE_DIR WORK_DIR CLANG LLD READELF
"""
import os
import struct
import sys

sys.path[:0] = [os.path.join(sys.argv[1] if len(sys.argv) > 1 else ".", d) for d in ("test", "tools")]
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from linked_files import Tools  # noqa: E402
from elfcheck.check import run  # noqa: E402
from elfcheck.interface import INTERFACE, host_machine  # noqa: E402
from elfcheck.reader import Elf  # noqa: E402
from elfcheck.structures import DT, DYN, PT_DYNAMIC, PT_LOAD, SYM  # noqa: E402
from results import Results  # noqa: E402

LIBC = ("int __stack_chk_fail(void) { return 0; }\nint __stack_chk_guard = 7;\n"
        "int c_helper(const char *s) { return *s; }\n")
CUTILS = "int property_get(const char *k, char *v, const char *d) { return k[0] + v[0] + d[0]; }\n"
NEEDS = (("libcutils.so", CUTILS), ("libc.so", LIBC))

# The library as it is meant to be; each case replaces one of its lines.
LEVEL = "int sensor_debug_level;"
SETTER = "int module_sensor_setLoglevel(int level) {"
CALL = '  property_get("k", b, "0");'
SOURCE = f"""
extern int property_get(const char *, char *, const char *);
extern int c_helper(const char *);
{LEVEL}
{SETTER}
  char b[92];
{CALL}
  sensor_debug_level = level + b[0];
  return 0;
}}
"""
FLAGS = ("-soname", "libtavrix_sensor_debug.so", "-z", "now")
PROTECTED = ("-fstack-protector-strong",)


def symbol_at(elf, name):
    """The file offset of the dynamic symbol of this name."""
    return elf.symbol_offsets()[[s.name for s in elf.symbols()].index(name)]


def set_field(data, elf, layout, at, field, value):
    off, fmt = layout.field(field, elf.wide)
    struct.pack_into("<" + fmt, data, at + off, value)


def level_at(where):
    """An edit: the level's st_value moved to where(its PT_LOAD) gives."""
    def edit(data, elf):
        level = [s for s in elf.symbols() if s.name == "sensor_debug_level"][0]
        load = [p for p in elf.segments(PT_LOAD) if p["vaddr"] <= level.value < p["vaddr"] + p["memsz"]][0]
        set_field(data, elf, SYM, symbol_at(elf, "sensor_debug_level"), "value", where(load))
    return edit


def level_info(info):
    def edit(data, elf):
        set_field(data, elf, SYM, symbol_at(elf, "sensor_debug_level"), "info", info)
    return edit


def retag(tag):
    """An edit: the dynamic entry of DT_FLAGS (-z now) becomes one of tag, value 0."""
    def edit(data, elf):
        at = elf.segments(PT_DYNAMIC)[0]["offset"] + DYN.size(elf.wide) * [t for t, _ in elf.dynamic].index(DT["FLAGS"])
        set_field(data, elf, DYN, at, "tag", DT[tag])
        set_field(data, elf, DYN, at, "val", 0)
    return edit


def strsz(data, elf):
    """An edit: DT_STRSZ 1, so that no name's index lies below it."""
    at = elf.segments(PT_DYNAMIC)[0]["offset"] + DYN.size(elf.wide) * [t for t, _ in elf.dynamic].index(DT["STRSZ"])
    set_field(data, elf, DYN, at, "val", 1)


# (case, {line of SOURCE: its replacement}, linker flags, the libraries it
# needs, an edit of the linked file, the rules broken, what llvm-readelf
# prints (its -d --dyn-syms, LLVM style) that shows the difference)
CASES = [
    ("as meant", {}, FLAGS, NEEDS, None, set(), "Library soname: [libtavrix_sensor_debug.so]"),
    ("another soname", {}, ("-soname", "libother.so"), NEEDS, None, {"soname"}, "Library soname: [libother.so]"),
    ("no soname", {}, (), NEEDS, None, {"soname"}, "LoadName: <Not found>"),
    ("the level initialised", {LEVEL: "int sensor_debug_level = 3;"}, FLAGS, NEEDS, None, {"level-storage"},
     "Section: .data"),
    ("the level weak", {LEVEL: "__attribute__((weak)) int sensor_debug_level;"}, FLAGS, NEEDS, None, {"exports"},
     "Binding: Weak"),
    ("the level protected", {LEVEL: '__attribute__((visibility("protected"))) int sensor_debug_level;'}, FLAGS,
     NEEDS, None, {"exports"}, "STV_PROTECTED"),
    ("the level 8 bytes", {LEVEL: "long long sensor_debug_level;"}, FLAGS, NEEDS, None, {"exports"}, "Size: 8"),
    ("the level hidden", {LEVEL: '__attribute__((visibility("hidden"))) int sensor_debug_level;'}, FLAGS, NEEDS,
     None, {"exports"}, "Name: module_sensor_setLoglevel"),
    ("the level a function", {LEVEL: "int sensor_debug_level_value;\nint sensor_debug_level(void) { return 1; }",
                              "  sensor_debug_level = level + b[0];": "  sensor_debug_level_value = level;"},
     FLAGS, NEEDS, None, {"exports", "level-storage"}, "Type: Function"),
    ("a third export", {LEVEL: LEVEL + "\nint other_export(int x) { return x + 1; }"}, FLAGS, NEEDS, None,
     {"exports"}, "Name: other_export"),
    ("the setter renamed", {SETTER: "int module_sensor_setLevel(int level) {"}, FLAGS, NEEDS, None, {"exports"},
     "Name: module_sensor_setLevel"),
    ("an initialiser",
     {LEVEL: LEVEL + '\n__attribute__((constructor)) static void at_load(void) { property_get("", 0, 0); }'},
     FLAGS, NEEDS, None, {"no-initialisers"}, "INIT_ARRAY"),
    ("DT_INIT", {}, FLAGS + ("-init", "module_sensor_setLoglevel"), NEEDS, None, {"no-initialisers"}, " INIT "),
    ("DT_PREINIT_ARRAY", {}, FLAGS, NEEDS, retag("PREINIT_ARRAY"), {"no-initialisers"}, "PREINIT_ARRAY"),
    ("DT_INIT_ARRAY", {}, FLAGS, NEEDS, retag("INIT_ARRAY"), {"no-initialisers"}, "INIT_ARRAY"),
    ("libc.so needed first", {}, FLAGS, NEEDS[::-1], None, {"needed"}, "Shared library: [libc.so]"),
    ("a third library needed", {}, FLAGS, NEEDS + (("libm.so", "int cos_m(int x) { return x; }\n"),), None,
     {"needed"}, "Shared library: [libm.so]"),
    ("DT_RUNPATH", {}, FLAGS + ("-rpath", "/vendor/lib"), NEEDS, None, {"no-search-path"},
     "Library runpath: [/vendor/lib]"),
    ("DT_RPATH", {}, FLAGS + ("--disable-new-dtags", "-rpath", "/vendor/lib"), NEEDS, None, {"no-search-path"},
     "Library rpath: [/vendor/lib]"),
    ("DT_RPATH by its tag", {}, FLAGS, NEEDS, retag("RPATH"), {"no-search-path"}, " RPATH "),
    ("a third import", {CALL: CALL + "\n  b[1] = c_helper(b);"}, FLAGS, NEEDS, None, {"imports"}, "Name: c_helper"),
    ("no property_get", {CALL: '  __asm__ volatile("" : : "r"(b) : "memory");'}, FLAGS, NEEDS, None, {"imports"},
     "Name: __stack_chk_fail"),
    # The level's edges: zero-initialised storage is the part of a PT_LOAD past its p_filesz.
    ("the level at its PT_LOAD's p_filesz", {}, FLAGS, NEEDS, level_at(lambda p: p["vaddr"] + p["filesz"]), set(),
     "Name: sensor_debug_level"),
    ("the level a byte below its PT_LOAD's p_filesz", {}, FLAGS, NEEDS,
     level_at(lambda p: p["vaddr"] + p["filesz"] - 1), {"level-storage"}, "Name: sensor_debug_level"),
    ("the level at its PT_LOAD's p_memsz", {}, FLAGS, NEEDS, level_at(lambda p: p["vaddr"] + p["memsz"]),
     {"level-storage"}, "Name: sensor_debug_level"),
    ("the level local", {}, FLAGS, NEEDS, level_info(0x11 & 0xF), {"exports"}, "Binding: Local"),
    # Names that cannot be read are strtab-bounds' concern: no interface rule names them.
    ("DT_STRSZ 1", {}, FLAGS, NEEDS, strsz, {"exports", "imports", "stack-protector"}, "Name: <?>"),
]


# What the exports rule says it found, in the cases that show what it counts:
# the named symbols that are not local, and which of them are wrong.
EXPORTS_FOUND = {
    "the level local": "found ['module_sensor_setLoglevel']",
    "DT_STRSZ 1": "found []",
    "the level weak": "found ['module_sensor_setLoglevel', 'sensor_debug_level']; wrong type, binding, visibility "
                      "or size: ['sensor_debug_level']",
    "a third export": "found ['module_sensor_setLoglevel', 'other_export', 'sensor_debug_level']; wrong type, "
                      "binding, visibility or size: ['other_export']",
}


def interface_findings(elf, abi):
    """{rule id: what it found} of the interface rules the file breaks."""
    broken = {}
    run(INTERFACE, elf, abi, lambda rule_id, found: broken.setdefault(rule_id, found))
    return broken


def interface_rules(elf, abi):
    return set(interface_findings(elf, abi))


def device_cases(tools, abi, results):
    for name, changes, flags, needs, edit, rules, shown in CASES:
        source = SOURCE
        for old, new in changes.items():
            source = source.replace(old, new)
        data = tools.link(f"lib-{name.replace(' ', '-')}.so", abi, source, *flags, needs=needs, cflags=PROTECTED)
        if edit is not None:
            copy = bytearray(data)
            edit(copy, Elf(data))
            data = bytes(copy)
        read = tools.read(data, f"{abi}-{name.replace(' ', '-')}", "-d", "--dyn-syms")
        printed = "\n".join(f"{k}: {v}" for n in walk(read) for k, v in n.fields.items()) + "\n" + "\n".join(
            line for n in walk(read) for line in n.lines) + "\n" + " ".join(str(n.name) for n in walk(read))
        problems = [] if shown in printed else [f"llvm-readelf does not show {shown!r}"]
        findings = interface_findings(Elf(data), abi)
        if set(findings) != rules:
            problems.append(f"breaks {sorted(findings)}, expected {sorted(rules)}")
        if name in EXPORTS_FOUND and findings.get("exports") != EXPORTS_FOUND[name]:
            problems.append(f"exports: {findings.get('exports')!r}, expected {EXPORTS_FOUND[name]!r}")
        results.check(f"{abi} {name}: breaks {sorted(rules) or 'no interface rule'}", problems)
    # Without the stack protector's imports.
    data = tools.link("lib-unprotected.so", abi, SOURCE, *FLAGS, needs=NEEDS)
    found = interface_rules(Elf(data), abi)
    results.check(f"{abi} built without stack protection: breaks stack-protector",
                  [] if found == {"stack-protector"} else [f"breaks {sorted(found)}"])


def walk(node):
    yield node
    for c in node.children:
        yield from walk(c)


# (clang's target, the names of the machines it runs on, as platform.machine() gives them)
MACHINES = [
    ("x86_64-linux-gnu", ("x86_64", "amd64", "AMD64")),
    ("i686-linux-gnu", ("i386", "i686")),
    ("aarch64-linux-gnu", ("aarch64", "arm64")),
    ("armv7a-linux-gnueabi", ("armv7l", "armv8l")),
]


def host_cases(tools, results):
    little = sys.byteorder == "little"
    files = {t: Elf(tools.link(f"lib-{t}.so", t, "int f(int x) { return x; }\n", needs=()))
             for t, _ in MACHINES + [("aarch64_be-linux-gnu", ())]}
    for target, names in MACHINES:
        for name in names:
            for other, elf in files.items():
                found = host_machine(elf, name)
                holds = other == target and little
                problems = [] if (found is None) == holds else [f"found {found!r}"]
                if found is not None and not found.endswith(f"this machine is {name.lower()}"):
                    problems.append(f"the finding {found!r} names no machine {name.lower()}")
                results.check(f"host machine {name}, a file for {other}: "
                              + ("holds" if holds else "broken"), problems)
    found = host_machine(files["aarch64_be-linux-gnu"], "aarch64")
    results.check("host machine aarch64, a big-endian file: says big-endian",
                  [] if found and "big-endian" in found and little else [f"found {found!r}"])
    # On a big-endian machine (sys.byteorder as Python gives it there), the
    # big-endian file holds and the little-endian one is refused.
    byteorder, sys.byteorder = sys.byteorder, "big"
    try:
        swapped = (host_machine(files["aarch64_be-linux-gnu"], "aarch64"),
                   host_machine(files["aarch64-linux-gnu"], "aarch64"))
    finally:
        sys.byteorder = byteorder
    results.check("host machine aarch64, big-endian: the big-endian file holds, the little-endian one says so",
                  [] if swapped[0] is None and "little-endian" in (swapped[1] or "")
                  else [f"found {swapped}"])
    found = host_machine(files["x86_64-linux-gnu"], "riscv64")
    results.check("host machine riscv64: of no class the check knows",
                  [] if found and found.endswith("this machine is riscv64, of no class this check knows")
                  else [f"found {found!r}"])
    found = host_machine(files["x86_64-linux-gnu"], "x86_64")
    wanted = "class 64, e_machine 62, little-endian; this machine is x86_64"
    results.check("host machine x86_64, an x86-64 file read as if big-endian: says so",
                  [] if little and found is None and host_machine(Elf(b"\x7fELF\x02\x02" + b"\0" * 58), "x86_64")
                  and wanted.replace("62", "0").replace("little", "big") == host_machine(
                      Elf(b"\x7fELF\x02\x02" + b"\0" * 58), "x86_64") else [f"found {found!r}"])


def main(argv):
    if len(argv) != 6:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    tools = Tools(*argv[3:6], argv[2])
    results = Results()
    for abi in ("armeabi-v7a", "arm64-v8a"):
        device_cases(tools, abi, results)
    host_cases(tools, results)
    return results.status()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
