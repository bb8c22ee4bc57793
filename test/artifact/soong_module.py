#!/usr/bin/env python3
"""Loads Android.bp into Soong's own cc test context (soong_check, built from
Debian's Soong sources) and checks that the module Soong makes of it is the
CMake device build's library: the same source, version script, shared
libraries (DT_NEEDED), no start files, the flags that change the binary, a
32-bit ARM library only, installed to the vendor partition. Then proves the
check fails, on broken copies of Android.bp.

  soong_module.py SOONG_CHECK SOURCE_DIR DEVICE_BUILD_DIR
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, ".."), os.path.join(HERE, "..", "..", "tools")]
import elf_rules  # noqa: E402
from results import Results  # noqa: E402

# Compile and link flags of the library's own that change the binary.
COMPILE_FLAGS = ["-Oz", "-fomit-frame-pointer", "-fvisibility=hidden", "-fno-exceptions", "-fno-rtti",
                 "-funwind-tables", "-fstack-protector-strong"]
LINK_FLAGS = ["-nostdlib", "-Wl,--no-undefined", "-Wl,-z,relro", "-Wl,-z,now", "-Wl,-z,noexecstack",
              "-Wl,--gc-sections"]
SOURCE = "src/tavrix_sensor_debug.cpp"
VERSION_SCRIPT = "src/tavrix_sensor_debug.map"


def soong(tool, directory):
    """(module, error) for the Android.bp in directory."""
    r = subprocess.run([tool, directory], capture_output=True, text=True)
    return (json.loads(r.stdout), None) if r.returncode == 0 else (None, r.stderr.strip())


def cmake_build(source_dir, build_dir):
    """The CMake device build's compile flags, link flags and DT_NEEDED."""
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        commands = [e for e in json.load(f) if e["file"].endswith(SOURCE)]
    with open(os.path.join(build_dir, "build.ninja")) as f:
        ninja = f.read()
    link = re.search(r"^build unstripped/libtavrix_sensor_debug\.so:.*?\n  LINK_FLAGS = ([^\n]*)", ninja, re.M | re.S)
    with open(os.path.join(build_dir, "libtavrix_sensor_debug.so"), "rb") as f:
        elf = elf_rules.Elf(f.read())
    link_flags = link.group(1).replace(f"{source_dir}/", "").split() if link else []
    return {"sources": [os.path.relpath(e["file"], source_dir) for e in commands],
            "cflags": commands[0]["command"].split() if commands else [],
            "ldflags": link_flags,
            "needed": [elf.string(v) for v in elf.tag_values("NEEDED")]}


def compare(module, cmake):
    problems = []
    if module["variants"] != ["android_arm_armv7-a-neon_shared"]:
        problems.append(f"variants {module['variants']}, expected the 32-bit ARM one alone")
    if module["type"] != "cc_library_shared":
        problems.append(f"module type {module['type']}")
    if module["sources"] != cmake["sources"] or module["sources"] != [SOURCE]:
        problems.append(f"sources {module['sources']}, CMake {cmake['sources']}")
    if module["needed"] != cmake["needed"]:
        problems.append(f"shared libraries {module['needed']}, CMake's DT_NEEDED {cmake['needed']}")
    for flag in COMPILE_FLAGS:
        if flag not in module["cflags"] or flag not in cmake["cflags"]:
            problems.append(f"compile flag {flag}: Soong {flag in module['cflags']}, CMake {flag in cmake['cflags']}")
    for flag in LINK_FLAGS:
        if flag not in module["ldflags"] or flag not in cmake["ldflags"]:
            problems.append(f"link flag {flag}: Soong {flag in module['ldflags']}, CMake {flag in cmake['ldflags']}")
    scripts = [f"-Wl,--version-script,{VERSION_SCRIPT}", f"-Wl,--version-script={VERSION_SCRIPT}"]
    if not set(scripts) & set(module["ldflags"]) or not set(scripts) & set(cmake["ldflags"]):
        problems.append(f"version script {VERSION_SCRIPT} missing from one link")
    if module["crt_begin"]:
        problems.append(f"start files linked: {module['crt_begin']}")
    if module["installed"] != "vendor":
        problems.append(f"installed to {module['installed']}, expected vendor")
    return problems


# Broken copies of Android.bp: (name, text to change, change), each of which must fail.
BROKEN = [
    ("an unknown property", "    stl: \"none\",", "    stl: \"none\",\n    no_such_property: true,"),
    ("a wrong compile_multilib", "compile_multilib: \"32\"", "compile_multilib: \"both\""),
    ("a missing source", SOURCE, "src/missing.cpp"),
    ("a missing dependency", "shared_libs: [\"libcutils\"]", "shared_libs: [\"libcutils\", \"libmissing\"]"),
    ("a bad value", "nocrt: true", "nocrt: \"yes\""),
    ("a flag dropped", "\"-fstack-protector-strong\",", ""),
    ("installed to system", "    proprietary: true,\n", ""),
    ("libm and libdl linked", "    system_shared_libs: [\"libc\"],\n", ""),
]


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    tool, source_dir, build_dir = argv[1:]
    cmake = cmake_build(source_dir, build_dir)
    results = Results()
    module, error = soong(tool, source_dir)
    results.check("Android.bp as Soong builds it matches the CMake device build",
                  [error] if error else compare(module, cmake))
    if module:
        print("       Soong's module: " + json.dumps({k: module[k] for k in ("sources", "needed", "installed")}))
        print("       its own flags: " + " ".join(f for f in module["cflags"] if not f.startswith("$")))
    with open(os.path.join(source_dir, "Android.bp")) as f:
        bp = f.read()
    for name, old, new in BROKEN:
        with tempfile.TemporaryDirectory() as tmp:
            for item in ("src", "include"):
                shutil.copytree(os.path.join(source_dir, item), os.path.join(tmp, item))
            with open(os.path.join(tmp, "Android.bp"), "w") as f:
                f.write(bp.replace(old, new))
            module, error = soong(tool, tmp)
            caught = error or "; ".join(compare(module, cmake))
            results.check(f"broken copy, {name}: {(caught or 'not caught')[:160]}",
                          [] if caught and old in bp else ["not caught" if old in bp else "the text to change is gone"])
    # The prebuilt module of the device archive, as Soong reads it.
    with tempfile.TemporaryDirectory() as tmp:
        shutil.copy(os.path.join(source_dir, "packaging", "prebuilt.bp"), os.path.join(tmp, "Android.bp"))
        os.makedirs(os.path.join(tmp, "lib", "armeabi-v7a", "unstripped"))
        shutil.copy(os.path.join(build_dir, "unstripped", "libtavrix_sensor_debug.so"),
                    os.path.join(tmp, "lib", "armeabi-v7a", "unstripped"))
        module, error = soong(tool, tmp)
        results.check("the archive's Android.bp: a 32-bit ARM prebuilt for /vendor", [error] if error else [
            f"{k} {module[k]}, expected {v}" for k, v in (
                ("type", "cc_prebuilt_library_shared"), ("variants", ["android_arm_armv7-a-neon_shared"]),
                ("installed", "vendor")) if module[k] != v])
    return results.status()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
