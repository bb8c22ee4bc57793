#!/usr/bin/env python3
"""Includes our Android.mk files the way Android's make and ndk-build do, and
checks which module each defines on which release: the source tree's
android/Android.mk defines the shared library on API levels 21 to 25 only,
the archive's defines the platform prebuilt there, the ndk-build prebuilt
under ndk-build, and nothing from API level 26, where Android.bp defines the
module. Every file a module names must exist.

The stand-in models only what these files use of the real build systems:
my-dir (the folder of the makefile being read), CLEAR_VARS, and the module
templates BUILD_SHARED_LIBRARY and BUILD_PREBUILT (platform) and
PREBUILT_SHARED_LIBRARY (ndk-build, which sets NDK_ROOT and TARGET_ARCH_ABI),
each included once per module.

  android_make.py SOURCE_DIR ARCHIVE   (ARCHIVE: the device archive, .tar.gz)
"""
import os
import subprocess
import sys
import tarfile
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from results import Results  # noqa: E402

RECORD = "$(info MODULE {kind} $(LOCAL_MODULE) $(LOCAL_PATH) $(LOCAL_SRC_FILES) $(LOCAL_SRC_FILES_arm))\n"


def modules(makefile, variables):
    """(kind, name, path, files) of each module that including makefile defines."""
    with tempfile.TemporaryDirectory() as tmp:
        templates = {}
        for kind in ("BUILD_SHARED_LIBRARY", "BUILD_PREBUILT", "PREBUILT_SHARED_LIBRARY"):
            templates[kind] = os.path.join(tmp, kind + ".mk")
            with open(templates[kind], "w") as f:
                f.write(RECORD.format(kind=kind))
        clear = os.path.join(tmp, "clear_vars.mk")
        with open(clear, "w") as f:
            f.write("LOCAL_MODULE :=\nLOCAL_SRC_FILES :=\nLOCAL_SRC_FILES_arm :=\n")
        top = os.path.join(tmp, "top.mk")
        with open(top, "w") as f:
            f.write("my-dir = $(patsubst %/,%,$(dir $(lastword $(MAKEFILE_LIST))))\n")
            f.write(f"CLEAR_VARS := {clear}\n")
            for kind, path in templates.items():
                f.write(f"{kind} := {path}\n")
            f.write(f"include {makefile}\nall: ;@:\n")
        r = subprocess.run(["make", "-s", "-f", top] + [f"{k}={v}" for k, v in variables.items()],
                           capture_output=True, text=True)
        if r.returncode != 0:
            raise RuntimeError(f"make: {r.stderr.strip()}")
        out = []
        for line in r.stdout.splitlines():
            if line.startswith("MODULE "):
                kind, name, path, *files = line.split()[1:]
                out.append((kind, name, path, files))
        return out


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    source = argv[1]
    unpacked = tempfile.TemporaryDirectory()
    with tarfile.open(argv[2]) as tar:
        tar.extractall(unpacked.name)
    archive = os.path.join(unpacked.name, os.path.basename(argv[2])[:-len(".tar.gz")])
    ndk = {"NDK_ROOT": "/ndk", "TARGET_ARCH_ABI": "armeabi-v7a"}
    cases = [
        ("source, Android 7.1", f"{source}/android/Android.mk", {"PLATFORM_SDK_VERSION": "25"},
         ["BUILD_SHARED_LIBRARY"]),
        ("source, Android 5.0", f"{source}/android/Android.mk", {"PLATFORM_SDK_VERSION": "21"},
         ["BUILD_SHARED_LIBRARY"]),
        ("source, Android 8.0", f"{source}/android/Android.mk", {"PLATFORM_SDK_VERSION": "26"}, []),
        ("source, Android 15", f"{source}/android/Android.mk", {"PLATFORM_SDK_VERSION": "35"}, []),
        ("archive, Android 7.1", f"{archive}/android/Android.mk", {"PLATFORM_SDK_VERSION": "25"},
         ["BUILD_PREBUILT"]),
        ("archive, Android 8.0", f"{archive}/android/Android.mk", {"PLATFORM_SDK_VERSION": "26"}, []),
        ("archive, ndk-build", f"{archive}/android/Android.mk", ndk, ["PREBUILT_SHARED_LIBRARY"]),
    ]
    results = Results()
    for name, makefile, variables, expected in cases:
        try:
            found = modules(makefile, variables)
            problems = []
            if [k for k, *_ in found] != expected:
                problems.append(f"defines {[k for k, *_ in found]}, expected {expected}")
            for kind, module, path, files in found:
                if module != "libtavrix_sensor_debug":
                    problems.append(f"module {module}")
                problems += [f"{path}/{f} does not exist" for f in files if not os.path.isfile(f"{path}/{f}")]
        except RuntimeError as e:
            problems = [str(e)]
        results.check(name, problems)
    return results.status()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
