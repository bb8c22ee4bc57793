#!/usr/bin/env python3
"""Drops the source folder (its git-tracked files) and, apart, the unpacked
device archive where the README puts them (vendor/acme/camera/ and
vendor/acme/prebuilts/) in a scratch platform tree, with the one file the
docs add for Soong 8.x, and reads each tree as Android's build does:

- make, as Android 7.x finds module makefiles: every folder is searched, no
  deeper below a folder that holds an Android.mk, and with USE_SOONG=true
  each Android.mk that has an Android.bp beside it is skipped. Every file
  found is included in one make run with stand-in module templates, at each
  API level from 21 to 35, with and without USE_SOONG=true, for each device
  of DEVICES;
- Soong, as from Android 9 on: every Android.bp in the tree, loaded together
  by soong_check, which refuses paths that do not exist; on 8.x (API 26 and 27) only the Android.bp
  files that the root's subdirs reach, as SOONG_8_ROOT models them.

On each release the tree defines libtavrix_sensor_debug exactly once: make
up to API level 25 (the source build, or the archive's prebuilt of both
ABIs), Soong from 26. Every file a make module names must exist, and on
each architecture of each device make installs it where DEVICES says (the
folder and name the module variables give, as 7.x's build/core derives
them), a prebuilt from the shipped file of that ABI and not stripped
again, each exporting the folder of the header. Then an
ndk-build app that lists the archive's prebuilt, for each ABI, must receive
the header folder (ndk-build passes on LOCAL_EXPORT_C_INCLUDES only) and
compile against it, and get the file under its soname's name: from lib/,
and with TAVRIX_LIB set to the archive's other folder (lib-PREFIX), from
that folder, a file that reads PREFIX's names. Last, the
device build folder holds no module file that packing left behind, which a
tree copied with its build folder would read.

  platform_trees.py SOONG_CHECK SOURCE_DIR ARCHIVE BUILD_DIR    (make: $MAKE, else make on PATH)
"""
import glob
import json
import os
import re
import subprocess
import sys
import tarfile
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from results import Results  # noqa: E402
from tracked import copy_tracked  # noqa: E402
import soong_run  # noqa: E402

NAME = "libtavrix_sensor_debug"
LEVELS = range(21, 36)
# What make's module variables name the installed file with: its class,
# partition, folder, stem and suffix, per architecture where make has a
# variable for it.
INSTALL_FIELDS = ["LOCAL_MODULE_CLASS", "LOCAL_PROPRIETARY_MODULE", "LOCAL_VENDOR_MODULE", "LOCAL_MODULE_PATH",
                  "LOCAL_MODULE_PATH_32", "LOCAL_MODULE_PATH_64", "LOCAL_MODULE_RELATIVE_PATH", "LOCAL_MODULE_STEM",
                  "LOCAL_MODULE_STEM_32", "LOCAL_MODULE_STEM_64", "LOCAL_MODULE_SUFFIX", "LOCAL_INSTALLED_MODULE_STEM"]
FIELDS = ["LOCAL_MODULE", "LOCAL_PATH", "LOCAL_MULTILIB", "LOCAL_SRC_FILES", "LOCAL_SRC_FILES_arm",
          "LOCAL_SRC_FILES_arm64", "LOCAL_SRC_FILES_32", "LOCAL_SRC_FILES_64", "LOCAL_EXPORT_C_INCLUDES",
          "LOCAL_EXPORT_C_INCLUDE_DIRS", "LOCAL_STRIP_MODULE", "LOCAL_SHARED_LIBRARIES"] + INSTALL_FIELDS
TEMPLATES = ["BUILD_SHARED_LIBRARY", "BUILD_PREBUILT", "PREBUILT_SHARED_LIBRARY"]
ABIS = {"armeabi-v7a": 40, "arm64-v8a": 183}  # e_machine
SOURCE_DIR = "vendor/acme/camera/tavrix_sensor_debug"  # the README's paths
ARCHIVE_PARENT = "vendor/acme/prebuilts"
PRODUCT_OUT = "out/target/product/device"
# The devices of issue 30's runs of Android 7.1.2's build/core (GNU make, USE_NINJA=false), where the
# module was built once per architecture and installed to these folders. Per device: the folders a
# module file may name, as 7.x make defines them, and per architecture (ABI, bits, the install folder
# variable of the vendor partition, where the library lands).
DEVICES = {
    "arm64+arm with a vendor partition": (
        {"PRODUCT_OUT": PRODUCT_OUT, "TARGET_OUT": f"{PRODUCT_OUT}/system",
         "TARGET_OUT_VENDOR": f"{PRODUCT_OUT}/vendor",
         "TARGET_OUT_SHARED_LIBRARIES": f"{PRODUCT_OUT}/system/lib64",
         "2ND_TARGET_OUT_SHARED_LIBRARIES": f"{PRODUCT_OUT}/system/lib",
         "TARGET_OUT_VENDOR_SHARED_LIBRARIES": f"{PRODUCT_OUT}/vendor/lib64",
         "2ND_TARGET_OUT_VENDOR_SHARED_LIBRARIES": f"{PRODUCT_OUT}/vendor/lib"},
        {"arm": ("armeabi-v7a", "32", "2ND_TARGET_OUT_VENDOR_SHARED_LIBRARIES", "vendor/lib"),
         "arm64": ("arm64-v8a", "64", "TARGET_OUT_VENDOR_SHARED_LIBRARIES", "vendor/lib64")}),
    "arm without a vendor partition": (
        {"PRODUCT_OUT": PRODUCT_OUT, "TARGET_OUT": f"{PRODUCT_OUT}/system",
         "TARGET_OUT_VENDOR": f"{PRODUCT_OUT}/system/vendor",
         "TARGET_OUT_SHARED_LIBRARIES": f"{PRODUCT_OUT}/system/lib",
         "TARGET_OUT_VENDOR_SHARED_LIBRARIES": f"{PRODUCT_OUT}/system/vendor/lib"},
        {"arm": ("armeabi-v7a", "32", "TARGET_OUT_VENDOR_SHARED_LIBRARIES", "system/vendor/lib")}),
}
# In 7.1 a prebuilt shared library is stripped on install unless it says not to (issue 30's runs
# of 7.1.2's build/core), which would ship other bytes than the checked file.
NO_STRIP = "false"
# What Soong 8.0's root Android.bp lists (issue 30's run of Soong 8.0): vendor/*/* reaches
# vendor/acme/camera but no folder below it, where soong_build then defines nothing and exits 0.
SOONG_8_ROOT = ["vendor/*/*"]
SOONG_8_LEVELS = (26, 27)
# The fix the docs give for that: an Android.bp in the reached folder, shown as a block whose first
# line names its path.
FIX_DOC = "docs/platform-trees.md"
FIX_BLOCK = re.compile(r"^```\n// (vendor/[\w/]+/Android\.bp)\n(subdirs = .*?)^```", re.M | re.S)


def find_makefiles(root, use_soong):
    """The Android.mk files Android 7.x make reads in the tree."""
    found = []
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        if "Android.mk" in files:
            dirs[:] = []
            if not (use_soong and "Android.bp" in files):
                found.append(os.path.join(folder, "Android.mk"))
    return found


def soong_8_reach(tree):
    """The folders whose Android.bp Soong 8.x reads: those the root's subdirs globs match, and
    below them those each file's own subdirs match."""
    reached, todo = set(), list(SOONG_8_ROOT)
    while todo:
        for folder in glob.glob(os.path.join(tree, todo.pop())):
            bp = os.path.join(folder, "Android.bp")
            rel = os.path.relpath(folder, tree)
            if rel in reached or not os.path.isfile(bp):
                continue
            reached.add(rel)
            with open(bp) as f:
                m = re.search(r"^subdirs\s*=\s*\[(.*?)\]", f.read(), re.M | re.S)
            todo += [os.path.join(rel, d) for d in re.findall(r'"([^"]+)"', m.group(1))] if m else []
    return reached


def modules(makefiles, variables, tmp, out_variables):
    """A dict of LOCAL_* values, plus "kind", for each module that the makefiles define."""
    record = "$(info MODULE|{kind}" + "".join(f"|$(strip $({v}))" for v in FIELDS) + ")\n"
    top = os.path.join(tmp, "top.mk")
    with open(top, "w") as f:
        f.write("my-dir = $(patsubst %/,%,$(dir $(lastword $(MAKEFILE_LIST))))\n")
        f.write("".join(f"{k} := {v}\n" for k, v in out_variables.items()))
        f.write("import-module = $(eval include $(NDK_MODULE_PATH)/$1/Android.mk)\n")
        clear = os.path.join(tmp, "clear_vars.mk")
        with open(clear, "w") as c:
            c.write("".join(f"{v} :=\n" for v in FIELDS if v != "LOCAL_PATH"))
        f.write(f"CLEAR_VARS := {clear}\n")
        for kind in TEMPLATES:
            path = os.path.join(tmp, kind + ".mk")
            with open(path, "w") as t:
                t.write(record.format(kind=kind))
            f.write(f"{kind} := {path}\n")
        f.write("".join(f"include {m}\n" for m in makefiles) + "all: ;@:\n")
    r = subprocess.run([os.environ.get("MAKE", "make"), "-s", "-f", top] + [f"{k}={v}" for k, v in variables.items()],
                       capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError(f"make: {r.stderr.strip()}")
    return [dict(zip(["kind"] + FIELDS, line.split("|")[1:])) for line in r.stdout.splitlines()
            if line.startswith("MODULE|")]


def make_problems(found, kind, device):
    """What is wrong with the modules make defines on a release that uses make, for the device."""
    out_variables, arches = DEVICES[device]
    problems = []
    for m in found:
        files = [f for v in ("LOCAL_SRC_FILES", "LOCAL_SRC_FILES_arm", "LOCAL_SRC_FILES_arm64")
                 for f in m[v].split()]
        problems += [f"{m['LOCAL_PATH']}/{f} does not exist" for f in files
                     if not os.path.isfile(os.path.join(m["LOCAL_PATH"], f))]
        if m["kind"] != kind:
            problems.append(f"a {m['kind']}, expected a {kind}")
        # Both architectures of a 64-bit device: the source build by default,
        # a prebuilt only with LOCAL_MULTILIB := both and a file for each.
        if kind == "BUILD_PREBUILT" and not (m["LOCAL_MULTILIB"] == "both" and m["LOCAL_SRC_FILES_arm"]
                                             and m["LOCAL_SRC_FILES_arm64"]):
            problems.append(f"not built for both architectures: LOCAL_MULTILIB '{m['LOCAL_MULTILIB']}'")
        if kind == "BUILD_SHARED_LIBRARY" and m["LOCAL_MULTILIB"] not in ("", "both"):
            problems.append(f"LOCAL_MULTILIB {m['LOCAL_MULTILIB']}: not built for both architectures")
        exported = m["LOCAL_EXPORT_C_INCLUDE_DIRS"].split()
        if not any(os.path.isfile(os.path.join(d, "tavrix_sensor_debug.h")) for d in exported):
            problems.append(f"exports {exported}, no folder of tavrix_sensor_debug.h")
        if kind == "BUILD_PREBUILT" and m["LOCAL_STRIP_MODULE"] != NO_STRIP:
            problems.append(f"LOCAL_STRIP_MODULE '{m['LOCAL_STRIP_MODULE']}': 7.1 strips the prebuilt again")
        for arch, (abi, bits, _, folder) in arches.items():
            where = installed(m, arch, kind, out_variables, arches)
            if where != f"{PRODUCT_OUT}/{folder}/{NAME}.so":
                problems.append(f"{arch}: installed as {where}, expected {folder}/{NAME}.so")
            if kind == "BUILD_PREBUILT":
                files = " ".join(m[v] for v in ("LOCAL_SRC_FILES", f"LOCAL_SRC_FILES_{arch}",
                                                f"LOCAL_SRC_FILES_{bits}")).split()
                if files != [f"lib/{abi}/{NAME}.so"]:
                    problems.append(f"{arch}: installs {files}, expected the shipped lib/{abi}/{NAME}.so")
                elif os.path.isfile(os.path.join(m["LOCAL_PATH"], files[0])) and \
                        machine(os.path.join(m["LOCAL_PATH"], files[0])) != ABIS[abi]:
                    problems.append(f"{arch}: {files[0]} is not the {abi} library")
    return problems


def installed(m, arch, kind, out_variables, arches):
    """Where 7.x make installs a module on the architecture: its folder (LOCAL_MODULE_PATH_32/_64, else
    LOCAL_MODULE_PATH, else the partition's folder for the class), with LOCAL_MODULE_RELATIVE_PATH,
    and its name (LOCAL_INSTALLED_MODULE_STEM, else the stem and LOCAL_MODULE_SUFFIX; a shared library
    built from source has the suffix .so by default, a prebuilt none)."""
    _, bits, vendor_dir, _ = arches[arch]
    folder = m[f"LOCAL_MODULE_PATH_{bits}"] or m["LOCAL_MODULE_PATH"]
    if not folder:
        kind_class = m["LOCAL_MODULE_CLASS"] or ("SHARED_LIBRARIES" if kind == "BUILD_SHARED_LIBRARY" else "")
        if kind_class != "SHARED_LIBRARIES":
            return f"a module of class '{kind_class}'"
        vendor = "true" in (m["LOCAL_PROPRIETARY_MODULE"], m["LOCAL_VENDOR_MODULE"])
        folder = out_variables[vendor_dir if vendor else vendor_dir.replace("_VENDOR", "")]
    if m["LOCAL_MODULE_RELATIVE_PATH"]:
        folder += "/" + m["LOCAL_MODULE_RELATIVE_PATH"]
    stem = m[f"LOCAL_MODULE_STEM_{bits}"] or m["LOCAL_MODULE_STEM"] or m["LOCAL_MODULE"]
    suffix = m["LOCAL_MODULE_SUFFIX"] or (".so" if kind == "BUILD_SHARED_LIBRARY" else "")
    return f"{folder}/{m['LOCAL_INSTALLED_MODULE_STEM'] or stem + suffix}"


def machine(path):
    """The ELF file's e_machine."""
    with open(path, "rb") as f:
        return int.from_bytes(f.read(20)[18:20], "little")


def check_tree(results, label, soong_check, tree, kind, tmp):
    """One case per device and USE_SOONG setting: exactly one definition in the platform tree on each
    API level."""
    r = soong_run.run([soong_check, tree])
    soong = [m["dir"] for m in json.loads(r.stdout)] if r.returncode == 0 else []
    refused = [] if r.returncode == 0 else [f"Soong refuses the tree: {r.stderr.strip()[:600]}"]
    reach = soong_8_reach(tree)
    for device, use_soong in [(d, u) for d in DEVICES for u in (False, True)]:
        makefiles = find_makefiles(tree, use_soong)
        variables = {"USE_SOONG": "true"} if use_soong else {}
        problems = {}  # problem: the API levels that have it
        for level in LEVELS:
            try:
                found = [m for m in modules(makefiles, dict(variables, PLATFORM_SDK_VERSION=str(level)), tmp,
                                            DEVICES[device][0]) if m["LOCAL_MODULE"] == NAME]
            except RuntimeError as e:
                problems.setdefault(str(e), []).append(level)
                continue
            by_soong = [] if level < 26 else [d for d in soong if level not in SOONG_8_LEVELS or d in reach]
            where = [os.path.relpath(m["LOCAL_PATH"], tree) + " (make)" for m in found] + \
                [d + " (Soong)" for d in by_soong]
            level_problems = make_problems(found, kind, device) if level < 26 else refused + [
                f"make defines a {m['kind']} too" for m in found]
            if len(where) != 1:
                level_problems.append(f"{len(where)} definitions: {where}")
            for p in dict.fromkeys(level_problems):
                problems.setdefault(p, []).append(level)
        read = ", ".join(os.path.relpath(m, tree) for m in makefiles)
        results.check(f"{label}, {device}, USE_SOONG={'true' if use_soong else 'unset'}"
                      f" (make reads {read or 'nothing'}): one definition at API 21 to 35",
                      [f"API {levels[0]}{f' to {levels[-1]}' if len(levels) > 1 else ''}: {p}"
                       for p, levels in problems.items()])


def check_ndk_app(results, archive, tmp):
    """An ndk-build app that lists the prebuilt: its file for the ABI and the header folder it receives."""
    app = os.path.join(tmp, "app", "jni")
    os.makedirs(app)
    with open(os.path.join(app, "main.c"), "w") as f:
        f.write("#include <tavrix_sensor_debug.h>\nint level(void) {\n"
                "  module_sensor_setLoglevel();\n  return (int)sensor_debug_level;\n}\n")
    # The other folder is chosen in the app's Android.mk before the import, as the archive's README says.
    folders = [("lib", "persist.camera", "")]
    folders += [(d, d[len("lib-"):], f"TAVRIX_LIB := {d}\n") for d in sorted(os.listdir(archive)) if d.startswith("lib-")]
    if len(folders) != 2:
        results.check("the archive's folders of libraries", [f"{[f for f, _, _ in folders]}: expected lib and one lib-*"])
    for (folder, prefix, chosen), (abi, e_machine) in [(f, a) for f in folders for a in ABIS.items()]:
        problems = []
        with open(os.path.join(app, "Android.mk"), "w") as f:
            f.write("LOCAL_PATH := $(call my-dir)\ninclude $(CLEAR_VARS)\nLOCAL_MODULE := app\n"
                    f"LOCAL_SRC_FILES := main.c\nLOCAL_SHARED_LIBRARIES := {NAME}\ninclude $(BUILD_SHARED_LIBRARY)\n"
                    f"{chosen}$(call import-module,{os.path.basename(archive)}/android)\n")
        try:
            found = modules([os.path.join(app, "Android.mk")], {
                "NDK_ROOT": "/ndk", "TARGET_ARCH_ABI": abi, "NDK_MODULE_PATH": os.path.dirname(archive)}, tmp, {})
        except RuntimeError as e:
            results.check(f"ndk-build app, {folder}, {abi}", [str(e)])
            continue
        by_name = {m["LOCAL_MODULE"]: m for m in found}
        prebuilt = by_name.get(NAME)
        if not prebuilt or prebuilt["kind"] != "PREBUILT_SHARED_LIBRARY":
            results.check(f"ndk-build app, {folder}, {abi}", [f"no PREBUILT_SHARED_LIBRARY {NAME}: {found}"])
            continue
        lib = os.path.join(prebuilt["LOCAL_PATH"], prebuilt["LOCAL_SRC_FILES"])
        if not os.path.isfile(lib):
            problems.append(f"{lib} does not exist")
        elif machine(lib) != e_machine:
            problems.append(f"{lib} is not the {abi} library")
        elif f"{prefix}.sensor.debug\0".encode() not in open(lib, "rb").read():
            problems.append(f"{lib} does not read {prefix}.sensor.debug")
        if not os.path.relpath(lib, archive).startswith(folder + os.sep):
            problems.append(f"{lib} is not in {folder}/")
        # ndk-build installs a prebuilt under its file's name, which the app's DT_NEEDED must find.
        if os.path.basename(lib) != f"{NAME}.so":
            problems.append(f"installed as {os.path.basename(lib)}, not by the soname {NAME}.so")
        # What ndk-build passes on to the app from the modules it lists.
        received = [d for dep in by_name["app"]["LOCAL_SHARED_LIBRARIES"].split()
                    for d in by_name.get(dep, {}).get("LOCAL_EXPORT_C_INCLUDES", "").split()]
        r = subprocess.run(["clang-14", "-fsyntax-only", "-ffreestanding", "-Werror"] + [f"-I{d}" for d in received]
                           + [os.path.join(app, "main.c")], capture_output=True, text=True)
        if r.returncode != 0:
            problems.append(f"the app receives -I {received} and does not compile: {r.stderr.strip()[:300]}")
        results.check(f"ndk-build app, {abi}: {os.path.relpath(lib, os.path.dirname(archive))}, "
                      f"header from {[os.path.relpath(d, os.path.dirname(archive)) for d in received]}", problems)


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    soong_check, source, archive_file, build_dir = argv[1:]
    results = Results()
    with open(os.path.join(source, FIX_DOC)) as f:
        fix = FIX_BLOCK.search(f.read())
    results.check(f"{FIX_DOC} shows the Android.bp that lets Soong 8.x reach {SOURCE_DIR}",
                  [] if fix else ["no ``` block whose first line is // vendor/.../Android.bp"])
    with tempfile.TemporaryDirectory() as tmp:
        source_tree, archive_tree = os.path.join(tmp, "source"), os.path.join(tmp, "archive")
        copy_tracked(source, os.path.join(source_tree, SOURCE_DIR))
        with tarfile.open(archive_file) as tar:
            tar.extractall(os.path.join(archive_tree, ARCHIVE_PARENT))
        archive = os.path.join(archive_tree, ARCHIVE_PARENT, os.path.basename(archive_file)[:-len(".tar.gz")])
        # The docs' file at the path it names, and the same in the archive's parent folder.
        if fix:
            for tree, path in ((source_tree, fix.group(1)), (archive_tree, f"{ARCHIVE_PARENT}/Android.bp")):
                with open(os.path.join(tree, path), "w") as f:
                    f.write(fix.group(2))
        check_tree(results, "source folder", soong_check, source_tree, "BUILD_SHARED_LIBRARY", tmp)
        check_tree(results, "archive", soong_check, archive_tree, "BUILD_PREBUILT", tmp)
        check_ndk_app(results, archive, tmp)
    # The tests' own scratch folders (under test/) are theirs to remove.
    left = []
    for folder, dirs, files in os.walk(build_dir):
        if folder == build_dir and "test" in dirs:
            dirs.remove("test")
        left += [os.path.relpath(os.path.join(folder, f), build_dir) for f in files if f in ("Android.mk", "Android.bp")]
    results.check(f"{build_dir} holds no Android.mk or Android.bp after packing", left)
    soong_run.check(results)
    return results.status()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
