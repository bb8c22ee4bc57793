"""The check of a whole file: the groups of predicates in turn (loader.py,
interface.py, build.py), each run for the ABIs its rule stands for, and the
device ABI a file is built for."""
import struct

from .build import BUILD
from .interface import INTERFACE, host_machine
from .loader import LOADER
from .reader import Elf
from .rules import ABIS, applies
from .structures import EM, Malformed


def run(checks, elf, abi, broken):
    """Calls broken(rule id, what was found) for each finding of the checks
    whose rule stands for abi, in order; False where a check that stops the
    linker found something, before the checks after it ran."""
    for rule_id, predicate, *stops in checks:
        if not applies(rule_id, abi):
            continue
        found = False
        for what in predicate(elf, abi):
            broken(rule_id, what)
            found = True
        if found and stops and stops[0]:
            return False
    return True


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
            found = host_machine(elf, machine)
            if found is not None:
                broken("machine", found)
                return failures
        elif not run(LOADER, elf, abi, broken):
            return failures  # the linker stops here
        run(INTERFACE, elf, "host" if host else abi, broken)
        if not host:
            run(BUILD, elf, abi, broken)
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
