#!/usr/bin/env python3
"""Loads Android.bp, copied under vendor/ of a scratch tree, into Soong's own
cc test context (soong_check, built from Debian's Soong sources) on two
devices: arm64 + arm, and arm64 with no 32-bit target. Checks that each
variant Soong makes is the CMake device build of its ABI: the same source,
version script, shared libraries (DT_NEEDED), no start files, the flags that
change the binary (on arm64 the 16 KB page size), installed as
vendor/lib/ or vendor/lib64/libtavrix_sensor_debug.so (the soname's name);
both variants where the device has both, arm64 alone where it has no
32-bit target. Then proves the check fails, on broken copies of
Android.bp. The same with Android.bp's tavrix_property_cflags set for the
names of SECOND's prefix (SECOND is lib-PREFIX), against the CMake builds of
that prefix: the prefix Soong compiles with is theirs. Last, the prebuilt
module of the device archive, unpacked under vendor/ as the archive is, on
both devices: the stripped file of each ABI, installed as it is under the
same names, declaring what its DT_NEEDED lists; and with its tavrix_lib set
to SECOND, the file of that folder, which reads PREFIX's names.

  soong_module.py SOONG_CHECK SOURCE_DIR ARMV7_BUILD_DIR ARM64_BUILD_DIR ARCHIVE SECOND ARMV7_SECOND_DIR
                  ARM64_SECOND_DIR
"""
import json
import os
import re
import shutil
import sys
import tarfile
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, ".."), os.path.join(HERE, "..", "..", "tools")]
from elfcheck.reader import Elf  # noqa: E402
from results import Results  # noqa: E402
import soong_run  # noqa: E402

# Compile and link flags of the library's own that change the binary.
COMPILE_FLAGS = ["-Oz", "-fomit-frame-pointer", "-fvisibility=hidden", "-fno-exceptions", "-fno-rtti",
                 "-funwind-tables", "-fstack-protector-strong"]
LINK_FLAGS = ["-nostdlib", "-Wl,--no-undefined", "-Wl,-z,relro", "-Wl,-z,now", "-Wl,-z,noexecstack",
              "-Wl,--gc-sections"]
PAGE_SIZE = "-Wl,-z,max-page-size=16384"
SOURCE = "src/tavrix_sensor_debug.cpp"
VERSION_SCRIPT = "src/tavrix_sensor_debug.map"
MODULE_DIR = "vendor/acme/tavrix_sensor_debug"
# Soong's variant and the CMake build of each ABI.
ARCHES = {"arm": ("android_arm_armv7-a-neon_shared", "armeabi-v7a"),
          "arm64": ("android_arm64_armv8-a_shared", "arm64-v8a")}
# The one file each variant installs on the device, by the name the library's soname gives.
INSTALLED = {"arm": "vendor/lib/libtavrix_sensor_debug.so", "arm64": "vendor/lib64/libtavrix_sensor_debug.so"}
DEVICES = {"arm64+arm": ["arm", "arm64"], "arm64": ["arm64"]}


def soong(tool, tree, device):
    """(modules, error) of the tree on the device."""
    r = soong_run.run([tool, "-device", device, tree])
    return (json.loads(r.stdout), None) if r.returncode == 0 else (None, r.stderr.strip())


def needed(path):
    with open(path, "rb") as f:
        elf = Elf(f.read())
    return sorted(elf.tag_strings("NEEDED"))


def cmake_build(source_dir, build_dir):
    """The CMake device build's compile flags, link flags and DT_NEEDED."""
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        commands = [e for e in json.load(f) if e["file"].endswith(SOURCE)]
    with open(os.path.join(build_dir, "build.ninja")) as f:
        ninja = f.read()
    link = re.search(r"^build unstripped/libtavrix_sensor_debug\.so:.*?\n  LINK_FLAGS = ([^\n]*)", ninja, re.M | re.S)
    link_flags = link.group(1).replace(f"{source_dir}/", "").split() if link else []
    return {"sources": [os.path.relpath(e["file"], source_dir) for e in commands],
            "cflags": commands[0]["command"].split() if commands else [],
            "ldflags": link_flags,
            "needed": needed(os.path.join(build_dir, "libtavrix_sensor_debug.so"))}


def prefix_of(flags):
    """The names' prefix a compile command gives the source, None for the default."""
    found = [m.group(1) for f in flags for m in [re.match(r"'?-DTAVRIX_PROPERTY_PREFIX=\\?\"(.*?)\\?\"'?$", f)] if m]
    return found[-1] if found else None


def compare(variant, cmake, arch):
    """The problems of one Soong variant against the CMake build of its ABI."""
    problems = []
    if prefix_of(variant["cflags"]) != prefix_of(cmake["cflags"]):
        problems.append(f"names' prefix {prefix_of(variant['cflags'])}, CMake {prefix_of(cmake['cflags'])}")
    ldflags = [f.replace(f"{MODULE_DIR}/", "") for f in variant["ldflags"]]
    if variant["sources"] != cmake["sources"] or variant["sources"] != [SOURCE]:
        problems.append(f"sources {variant['sources']}, CMake {cmake['sources']}")
    if variant["needed"] != cmake["needed"]:
        problems.append(f"shared libraries {variant['needed']}, CMake's DT_NEEDED {cmake['needed']}")
    for flag in COMPILE_FLAGS:
        if flag not in variant["cflags"] or flag not in cmake["cflags"]:
            problems.append(f"compile flag {flag}: Soong {flag in variant['cflags']}, CMake {flag in cmake['cflags']}")
    for flag in LINK_FLAGS + [PAGE_SIZE]:
        if flag not in ldflags or flag not in cmake["ldflags"]:
            problems.append(f"link flag {flag}: Soong {flag in ldflags}, CMake {flag in cmake['ldflags']}")
    if PAGE_SIZE in ldflags and re.search(r"max-page-size=(?!16384)", " ".join(ldflags[ldflags.index(PAGE_SIZE):])):
        problems.append("another max-page-size comes after 16384")
    scripts = [f"-Wl,--version-script,{VERSION_SCRIPT}", f"-Wl,--version-script={VERSION_SCRIPT}"]
    if not set(scripts) & set(ldflags) or not set(scripts) & set(cmake["ldflags"]):
        problems.append(f"version script {VERSION_SCRIPT} missing from one link")
    if variant["crt_begin"]:
        problems.append(f"start files linked: {variant['crt_begin']}")
    if variant["installed"] != "vendor":
        problems.append(f"installed to {variant['installed']}, expected vendor")
    if variant["files"] != [INSTALLED[arch]]:
        problems.append(f"installs {variant['files']}, expected {INSTALLED[arch]}")
    return problems


def check_tree(tool, tree, device, check_variant, kind):
    """Problems of the one module named libtavrix_sensor_debug in the tree on the device."""
    modules, error = soong(tool, tree, device)
    if error:
        return [error]
    if len(modules) != 1:
        return [f"{len(modules)} modules named libtavrix_sensor_debug: {[m['dir'] for m in modules]}"]
    module, problems = modules[0], []
    if module["type"] != kind:
        problems.append(f"module type {module['type']}")
    expected = sorted(ARCHES[a][0] for a in DEVICES[device])
    if sorted(module["variants"]) != expected:
        problems.append(f"variants {sorted(module['variants'])}, expected {expected}")
    for arch in DEVICES[device]:
        if ARCHES[arch][0] in module["variants"]:
            problems += [f"{arch}: {p}" for p in check_variant(module["variants"][ARCHES[arch][0]], arch)]
    return problems


def source_tree(tmp, source_dir, bp):
    root = os.path.join(tmp, MODULE_DIR)
    for item in ("src", "include"):
        shutil.copytree(os.path.join(source_dir, item), os.path.join(root, item))
    with open(os.path.join(root, "Android.bp"), "w") as f:
        f.write(bp)


# Broken copies of Android.bp: (name, text to change, change), each of which must fail.
BROKEN = [
    ("an unknown property", "    stl: \"none\",", "    stl: \"none\",\n    no_such_property: true,"),
    ("32-bit only", "    proprietary: true,", "    compile_multilib: \"32\",\n    proprietary: true,"),
    ("64-bit only", "    proprietary: true,", "    compile_multilib: \"64\",\n    proprietary: true,"),
    ("the page size dropped", f"        \"{PAGE_SIZE}\",\n", ""),
    ("the page size for arm64 only", f"        \"{PAGE_SIZE}\",\n    ],\n",
     f"    ],\n    arch: {{\n        arm64: {{\n            ldflags: [\"{PAGE_SIZE}\"],\n        }},\n    }},\n"),
    ("a 4 KB page size after it for arm", "    version_script:",
     "    arch: {\n        arm: {\n            ldflags: [\"-Wl,-z,max-page-size=4096\"],\n        },\n    },\n"
     "    version_script:"),
    ("a missing source", SOURCE, "src/missing.cpp"),
    ("a missing dependency", "shared_libs: [\"libcutils\"]", "shared_libs: [\"libcutils\", \"libmissing\"]"),
    ("a bad value", "nocrt: true", "nocrt: \"yes\""),
    ("a flag dropped", "\"-fstack-protector-strong\",", ""),
    ("installed to system", "    proprietary: true,\n", ""),
    ("installed under another name", "    proprietary: true,", "    proprietary: true,\n    stem: \"libtavrix\","),
    ("installed in a subfolder", "    proprietary: true,", "    proprietary: true,\n    relative_install_path: \"hw\","),
    ("libm and libdl linked", "    system_shared_libs: [\"libc\"],\n", ""),
]


def main(argv):
    if len(argv) != 9:
        print(__doc__, file=sys.stderr)
        return 2
    tool, source_dir = argv[1:3]
    builds = {"arm": argv[3], "arm64": argv[4]}
    archive, second = argv[5], argv[6]
    second_prefix = second[len("lib-"):]
    cmake = {arch: cmake_build(source_dir, d) for arch, d in builds.items()}
    second_cmake = {"arm": cmake_build(source_dir, argv[7]), "arm64": cmake_build(source_dir, argv[8])}
    results = Results()
    with open(os.path.join(source_dir, "Android.bp")) as f:
        bp = f.read()

    def source_variant(variant, arch):
        return compare(variant, cmake[arch], arch)

    for device in DEVICES:
        with tempfile.TemporaryDirectory() as tmp:
            source_tree(tmp, source_dir, bp)
            results.check(f"Android.bp on an {device} device: {', '.join(DEVICES[device])}, each the CMake build",
                          check_tree(tool, tmp, device, source_variant, "cc_library_shared"))
    # The variable set for the second prefix's names, as docs/on-a-device.md says.
    variable = "tavrix_property_cflags = []"
    second_bp = bp.replace(variable, f'tavrix_property_cflags = ["-DTAVRIX_PROPERTY_PREFIX=\\"{second_prefix}\\""]')
    for device in DEVICES:
        with tempfile.TemporaryDirectory() as tmp:
            source_tree(tmp, source_dir, second_bp)
            results.check(f"Android.bp for {second_prefix}.* on an {device} device: each the CMake build of them",
                          ([] if variable in bp else [f"Android.bp holds no {variable}"]) +
                          check_tree(tool, tmp, device, lambda v, arch: compare(v, second_cmake[arch], arch),
                                     "cc_library_shared"))
    with tempfile.TemporaryDirectory() as tmp:
        source_tree(tmp, source_dir, bp + "\ncc_library_shared {\n")
        modules, error = soong(tool, tmp, "arm64")
        results.check(f"a malformed Android.bp is refused: {(error or '')[:120]}",
                      [] if modules is None and error else ["Soong took it"])
    for name, old, new in BROKEN:
        caught = []
        for device in DEVICES:
            with tempfile.TemporaryDirectory() as tmp:
                source_tree(tmp, source_dir, bp.replace(old, new, 1))
                caught += [f"{device}: {p}" for p in check_tree(tool, tmp, device, source_variant,
                                                                 "cc_library_shared")]
        results.check(f"broken copy, {name}: {(caught[0] if caught else 'not caught')[:160]}",
                      [] if caught and old in bp else ["not caught" if old in bp else "the text to change is gone"])

    # The archive's prebuilt module, as Soong reads it beside the files it names.
    def prebuilt_variant(variant, arch, folder="lib", prefix="persist.camera"):
        abi = ARCHES[arch][1]
        shipped = f"{folder}/{abi}/libtavrix_sensor_debug.so"
        problems = []
        with open(os.path.join(tmp, MODULE_DIR, shipped), "rb") as f:
            if f"{prefix}.sensor.debug\0".encode() not in f.read():
                problems.append(f"{shipped} does not read {prefix}.sensor.debug")
        if variant["sources"] != [f"{MODULE_DIR}/{shipped}"]:
            problems.append(f"takes {variant['sources']}, expected {shipped}")
        if variant["stripped"]:
            problems.append("Soong strips it again: the device would not get the checked file")
        have = needed(os.path.join(tmp, MODULE_DIR, shipped))
        if variant["needed"] != have:
            problems.append(f"declares {variant['needed']}, its DT_NEEDED lists {have}")
        if variant["installed"] != "vendor":
            problems.append(f"installed to {variant['installed']}, expected vendor")
        if variant["files"] != [INSTALLED[arch]]:
            problems.append(f"installs {variant['files']}, expected {INSTALLED[arch]}")
        return problems

    # Soong 8.0 to 9 know only these strip properties and refuse others.
    with open(os.path.join(source_dir, "packaging", "prebuilt.bp")) as f:
        strip = re.search(r"^    strip: \{(.*?)^    \}", f.read(), re.M | re.S)
    unknown = set(re.findall(r"(\w+):", strip.group(1) if strip else "")) - {"none", "keep_symbols"}
    results.check("the archive's Android.bp: strip properties that Soong 8.0 to 9 know",
                  [f"strip.{p} is unknown before Soong 10" for p in sorted(unknown)])
    for device in DEVICES:
        for folder, prefix in (("lib", "persist.camera"), (second, second_prefix)):
            with tempfile.TemporaryDirectory() as tmp:
                with tarfile.open(archive) as tar:
                    tar.extractall(tmp)
                os.makedirs(os.path.dirname(os.path.join(tmp, MODULE_DIR)))
                os.rename(os.path.join(tmp, os.path.basename(archive)[:-len(".tar.gz")]),
                          os.path.join(tmp, MODULE_DIR))
                module_file = os.path.join(tmp, MODULE_DIR, "Android.bp")
                with open(module_file) as f:
                    text = f.read()
                with open(module_file, "w") as f:
                    f.write(text.replace('tavrix_lib = "lib"', f'tavrix_lib = "{folder}"'))
                results.check(f"the archive's Android.bp with tavrix_lib {folder} on an {device} device: the shipped "
                              "file of each ABI, for /vendor",
                              ([] if 'tavrix_lib = "lib"' in text else ['no tavrix_lib = "lib"']) +
                              check_tree(tool, tmp, device,
                                         lambda v, arch: prebuilt_variant(v, arch, folder, prefix),
                                         "cc_prebuilt_library_shared"))
    soong_run.check(results)
    return results.status()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
