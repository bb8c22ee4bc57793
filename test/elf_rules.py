#!/usr/bin/env python3
"""Checks a built libtavrix_sensor_debug.so against the rules its loaders and
clients rely on, reading the file itself. Prints each broken rule and exits 1.

  elf_rules.py host FILE     the host library's interface
  elf_rules.py device FILE   the ARM device binary: interface and loading rules
"""
import sys

try:
    from elftools.elf.dynamic import DynamicSection
    from elftools.elf.elffile import ELFFile
except ImportError:
    sys.exit("elf_rules.py needs pyelftools: apt-get install python3-pyelftools (scripts/build does)")

SONAME = "libtavrix_sensor_debug.so"
EXPORTS = {"module_sensor_setLoglevel": "STT_FUNC", "sensor_debug_level": "STT_OBJECT"}
DEVICE_IMPORTS = {"property_get", "__stack_chk_fail", "__stack_chk_guard"}

PF_X = 1
EF_ARM_EABIMASK = 0xFF000000
EF_ARM_EABI_VER5 = 0x05000000
EF_ARM_ABI_FLOAT_SOFT = 0x200
DF_TEXTREL = 0x4
DF_BIND_NOW = 0x8
DF_1_NOW = 0x1


def dynamic_tags(elf):
    for section in elf.iter_sections():
        if isinstance(section, DynamicSection):
            return [(tag.entry.d_tag, tag) for tag in section.iter_tags()]
    return []


def dynamic_symbols(elf):
    """(defined, imported): name -> symbol for the dynamic symbols."""
    defined, imported = {}, {}
    table = elf.get_section_by_name(".dynsym")
    for sym in table.iter_symbols() if table else []:
        if not sym.name or sym["st_info"]["bind"] == "STB_LOCAL":
            continue
        (imported if sym["st_shndx"] == "SHN_UNDEF" else defined)[sym.name] = sym
    return defined, imported


def check_interface(elf, broken):
    tags = dynamic_tags(elf)
    sonames = [t.soname for name, t in tags if name == "DT_SONAME"]
    if sonames != [SONAME]:
        broken(f"soname is {SONAME}", f"found {sonames}")
    defined, imported = dynamic_symbols(elf)
    if set(defined) != set(EXPORTS):
        broken("exports exactly " + " and ".join(sorted(EXPORTS)), f"found {sorted(defined)}")
    for name, kind in EXPORTS.items():
        sym = defined.get(name)
        if sym is None:
            continue
        if sym["st_info"]["type"] != kind or sym["st_info"]["bind"] != "STB_GLOBAL":
            broken(f"{name} is a global {kind}", f"found {sym['st_info']}")
        if sym["st_other"]["visibility"] != "STV_DEFAULT":
            broken(f"{name} has default visibility", f"found {sym['st_other']['visibility']}")
    level = defined.get("sensor_debug_level")
    if level is not None:
        if level["st_size"] != 4:
            broken("sensor_debug_level is 4 bytes", f"found {level['st_size']}")
        section = elf.get_section(level["st_shndx"])
        if section["sh_type"] != "SHT_NOBITS":
            broken("sensor_debug_level lies in zero-initialised storage", f"found it in {section.name}")
    names = {name for name, _ in tags}
    for init in ("DT_INIT", "DT_INIT_ARRAY", "DT_PREINIT_ARRAY"):
        if init in names:
            broken("nothing runs at load", f"{init} present")
    return tags, names, imported


def check_device(elf, tags, names, imported, broken):
    header = elf.header
    if elf.elfclass != 32 or header["e_machine"] != "EM_ARM":
        broken("ELF32 for EM_ARM", f"found ELF{elf.elfclass} {header['e_machine']}")
    flags = header["e_flags"]
    if flags & EF_ARM_EABIMASK != EF_ARM_EABI_VER5 or not flags & EF_ARM_ABI_FLOAT_SOFT:
        broken("EABI version 5 with the soft-float flag", f"e_flags {flags:#x}")
    if header["e_type"] != "ET_DYN":
        broken("ET_DYN", f"found {header['e_type']}")
    if header["e_shnum"] == 0:
        broken("section headers present", "none")

    needed = [t.needed for name, t in tags if name == "DT_NEEDED"]
    if names & {"DT_RPATH", "DT_RUNPATH"}:
        broken("no DT_RPATH or DT_RUNPATH", "the device's linker paths apply")
    if any("/" in n for n in needed):
        broken("DT_NEEDED entries are bare sonames", f"found {needed}")
    if "libcutils.so" not in needed or not set(needed) <= {"libcutils.so", "libc.so"}:
        broken("DT_NEEDED is libcutils.so and at most libc.so besides", f"found {needed}")
    if not set(imported) <= DEVICE_IMPORTS or "property_get" not in imported:
        broken("imports property_get and the stack protector's names only", f"found {sorted(imported)}")

    flag_words = {name: t.entry.d_val for name, t in tags if name in ("DT_FLAGS", "DT_FLAGS_1")}
    if "DT_TEXTREL" in names or flag_words.get("DT_FLAGS", 0) & DF_TEXTREL:
        broken("no text relocations", "DT_TEXTREL or DF_TEXTREL present")
    if not ("DT_BIND_NOW" in names or flag_words.get("DT_FLAGS", 0) & DF_BIND_NOW
            or flag_words.get("DT_FLAGS_1", 0) & DF_1_NOW):
        broken("BIND_NOW", "neither DT_BIND_NOW, DF_BIND_NOW nor DF_1_NOW")
    if not names & {"DT_HASH", "DT_GNU_HASH"}:
        broken("a DT_HASH or DT_GNU_HASH table", "neither present")

    segments = {seg["p_type"]: seg for seg in elf.iter_segments()}
    if "PT_GNU_RELRO" not in segments:
        broken("a GNU_RELRO segment", "none")
    stack = segments.get("PT_GNU_STACK")
    if stack is None or stack["p_flags"] & PF_X:
        broken("a non-executable GNU_STACK", "missing" if stack is None else "executable")


def main(argv):
    if len(argv) != 3 or argv[1] not in ("host", "device"):
        print(__doc__, file=sys.stderr)
        return 2
    failures = []

    def broken(rule, found):
        failures.append(f"rule broken: {rule} ({found})")

    with open(argv[2], "rb") as f:
        elf = ELFFile(f)
        tags, names, imported = check_interface(elf, broken)
        if argv[1] == "device":
            check_device(elf, tags, names, imported, broken)
    for line in failures:
        print(f"{argv[2]}: {line}")
    print(f"{argv[2]}: {'all rules hold' if not failures else f'{len(failures)} rules broken'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
