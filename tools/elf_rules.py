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
import os
import platform
import sys

# Importing the package must leave no Python cache beside it.
sys.dont_write_bytecode = True
from elfcheck.check import check, device_abi  # noqa: E402
from elfcheck.rules import ABIS, RULES, rule  # noqa: E402


def explain(r):
    """What the linker does with a file that breaks r, release by release."""
    return "; ".join(f"{when} {does}: {message}" for when, does, message in r.rows)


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
        failures = [(rule(rule_id, abi), found) for rule_id, found in check(data, kind != "host", abi)]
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
