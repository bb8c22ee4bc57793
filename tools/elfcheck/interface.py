"""The interface rules' predicates: what the library's clients and the
device rely on, the host library's machine among them. Each is named after
its rule, takes the file (reader.Elf) and the ABI ("host" for the host
library), and yields what it found where the file breaks the rule."""
import platform
import sys

from .rules import EXPORTS, NEEDED, SONAME, STACK_PROTECTOR
from .structures import PT_LOAD

# ELF class and e_machine of the machines a host build runs on.
HOST_MACHINES = {"x86_64": (True, 62), "amd64": (True, 62), "aarch64": (True, 183), "arm64": (True, 183),
                 "i386": (False, 3), "i686": (False, 3), "armv7l": (False, 40), "armv8l": (False, 40)}


def host_machine(elf, name=None):
    """The machine rule, for the machine named as platform.machine() names
    it, by default this one: what was found, or None where it holds."""
    machine = (name or platform.machine()).lower()
    wanted = HOST_MACHINES.get(machine)
    if wanted != (elf.wide, elf.e_machine) or elf.order != ("<" if sys.byteorder == "little" else ">"):
        return (f"class {64 if elf.wide else 32}, e_machine {elf.e_machine}, "
                f"{'big' if elf.order == '>' else 'little'}-endian; this machine is {machine}"
                + ("" if wanted else ", of no class this check knows"))
    return None


def soname(elf, abi):
    sonames = elf.tag_strings("SONAME")
    if None not in sonames and sonames != [SONAME]:
        yield f"found {sonames}"


def no_initialisers(elf, abi):
    if elf.tag_values("INIT") or elf.tag_values("INIT_ARRAY") or elf.tag_values("PREINIT_ARRAY"):
        yield "DT_INIT, DT_INIT_ARRAY or DT_PREINIT_ARRAY present"


def named_symbols(elf):
    """The named dynamic symbols that are not STB_LOCAL, as (defined by
    name, names imported)."""
    symbols = [s for s in elf.symbols() if s.name and s.bind != 0]
    return {s.name: s for s in symbols if s.shndx != 0}, {s.name for s in symbols if s.shndx == 0}


def exports(elf, abi):
    defined = named_symbols(elf)[0]
    wrong = [n for n, s in defined.items() if EXPORTS.get(n) != s.type or s.bind != 1 or s.visibility != 0
             or (n == "sensor_debug_level" and s.size != 4)]
    if set(defined) != set(EXPORTS) or wrong:
        yield f"found {sorted(defined)}" + (f"; wrong type, binding, visibility or size: {wrong}" if wrong else "")


def level_storage(elf, abi):
    level = named_symbols(elf)[0].get("sensor_debug_level")
    if level is not None and not any(p["vaddr"] + p["filesz"] <= level.value < p["vaddr"] + p["memsz"]
                                     for p in elf.segments(PT_LOAD)):
        yield f"at {level.value:#x}, inside a segment's file contents"


def needed(elf, abi):
    found = elf.tag_strings("NEEDED")
    if None not in found and found != NEEDED:
        yield f"found {found}"


def imports(elf, abi):
    imported = named_symbols(elf)[1]
    if not imported <= {"property_get"} | STACK_PROTECTOR[abi] or "property_get" not in imported:
        yield f"found {sorted(imported)}"


def stack_protector(elf, abi):
    imported = named_symbols(elf)[1]
    if not STACK_PROTECTOR[abi] <= imported:
        yield f"imports {sorted(imported)}"


def no_search_path(elf, abi):
    if elf.tag_values("RPATH") or elf.tag_values("RUNPATH"):
        yield "DT_RPATH or DT_RUNPATH present"


# (rule id, predicate), in order; each runs only where its rule stands for
# the ABI (rules.py): the host library has no rules of the device's own.
INTERFACE = [
    ("soname", soname),
    ("no-initialisers", no_initialisers),
    ("exports", exports),
    ("level-storage", level_storage),
    ("needed", needed),
    ("imports", imports),
    ("stack-protector", stack_protector),
    ("no-search-path", no_search_path),
]
