#!/usr/bin/env python3
"""Builds the device library for one ABI through a real Android NDK's own
CMake toolchain file, once with the NDK's legacy toolchain file and once
without, and checks that each gives the library our own toolchain file gives
(tools/elf_rules.py, then same_device_library.py against REFERENCE_DIR);
then the build for vendor names, which must pass the rules and read them.

The NDK is the folder named by the first of the environment variables
ANDROID_NDK_ROOT, ANDROID_NDK_HOME and TAVRIX_NDK that is set, else by NDK
(the TAVRIX_NDK CMake cache variable). With none, the test says so on one
line and exits 77, which ctest reports as skipped; a folder that is named
but holds no NDK fails, whichever way it was named.

  ndk_build.py SOURCE_DIR REFERENCE_DIR WORK_DIR ABI [NDK]
"""
import os
import shutil
import subprocess
import sys

SKIPPED = 77


def run(cmd):
    """Runs cmd; on failure, prints it with everything it printed and exits 1."""
    r = subprocess.run(cmd, capture_output=True, text=True)
    if r.returncode != 0:
        print(" ".join(cmd) + "\n" + r.stdout + r.stderr)
        sys.exit(1)
    return r.stdout


def main(argv):
    if len(argv) not in (5, 6):
        print(__doc__, file=sys.stderr)
        return 2
    source, reference, work, abi = argv[1:5]
    names = [(v, os.environ.get(v)) for v in ("ANDROID_NDK_ROOT", "ANDROID_NDK_HOME", "TAVRIX_NDK")]
    names.append(("the CMake cache variable TAVRIX_NDK", (argv[5:] or [""])[0]))
    how, ndk = next(((how, ndk) for how, ndk in names if ndk), (None, None))
    if not ndk:
        print("no Android NDK named: set the environment variable ANDROID_NDK_ROOT (or ANDROID_NDK_HOME or "
              "TAVRIX_NDK; scripts/test passes them through) to an NDK's folder to run this")
        return SKIPPED
    toolchain = os.path.join(ndk, "build", "cmake", "android.toolchain.cmake")
    if not os.path.isfile(toolchain):
        print(f"{how} names {ndk} as the NDK, but it has no build/cmake/android.toolchain.cmake")
        return 1
    python, tests = sys.executable, os.path.dirname(os.path.abspath(__file__))
    shutil.rmtree(work, ignore_errors=True)
    for legacy in ("ON", "OFF"):
        build = os.path.join(work, f"legacy-{legacy}")
        run(["cmake", "-S", source, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", "-DTAVRIX_TESTS=OFF",
             f"-DCMAKE_TOOLCHAIN_FILE={toolchain}", f"-DANDROID_ABI={abi}", "-DANDROID_PLATFORM=android-25",
             f"-DANDROID_USE_LEGACY_TOOLCHAIN_FILE={legacy}"])
        run(["cmake", "--build", build])
        library = os.path.join(build, "libtavrix_sensor_debug.so")
        run([python, os.path.join(source, "tools", "elf_rules.py"), abi, library])
        same = run([python, os.path.join(tests, "same_device_library.py"), reference, build])
        print(f"NDK {ndk}, {abi}, legacy toolchain file {legacy}:\n{same}")
    # The build for vendor names through the same toolchain file.
    build = os.path.join(work, "vendor-names")
    run(["cmake", "-S", source, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", "-DTAVRIX_TESTS=OFF",
         f"-DCMAKE_TOOLCHAIN_FILE={toolchain}", f"-DANDROID_ABI={abi}", "-DANDROID_PLATFORM=android-25",
         "-DTAVRIX_PROPERTY_PREFIX=persist.vendor.camera"])
    run(["cmake", "--build", build])
    library = os.path.join(build, "libtavrix_sensor_debug.so")
    run([python, os.path.join(source, "tools", "elf_rules.py"), abi, library])
    with open(library, "rb") as f:
        data = f.read()
    if b"persist.vendor.camera.sensor.debug\0" not in data or b"persist.camera.sensor.debug\0" in data:
        print(f"{library}, built for persist.vendor.camera, does not read the vendor names alone")
        return 1
    print(f"NDK {ndk}, {abi}, for persist.vendor.camera: reads the vendor names")
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
