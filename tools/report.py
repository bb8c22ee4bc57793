#!/usr/bin/env python3
"""Prints the library's figures, each beside its target.

  report.py [--builds DIR]        the device library, from build/android-armv7
                                  and build/android-arm64, side by side
  report.py --all [--builds DIR]  also the host figures, from build/bench:
                                  instructions per refresh (callgrind), reads and
                                  allocations per refresh, and wall times (Google
                                  Benchmark: the median of repeated, interleaved
                                  runs, with their range)

--builds names the folder that holds those build folders (build/ by default).
"""
import argparse
import glob
import json
import os
import re
import shutil
import statistics
import subprocess
import sys

# Importing the loading-rule check's package must leave no Python cache beside it.
sys.dont_write_bytecode = True
from elfcheck.reader import Elf  # noqa: E402
from elfcheck.structures import AARCH64_RELOCS, ARM_RELOCS  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIBRARY = "libtavrix_sensor_debug.so"
REFRESHES = 10000
REPETITIONS = 15
# (ABI, build folder, .text target, what .text holds, stack frame target or None)
DEVICE_BUILDS = [("armeabi-v7a", "android-armv7", 256, "Thumb-2", 128),
                 ("arm64-v8a", "android-arm64", 384, "A64", None)]


def against(value, limit, unit, exact=False):
    met = value == limit if exact else value <= limit
    target = f"{'' if exact else 'at most '}{limit:g}"
    return f"{value:g}{' ' + unit if unit else ''} (target {target}: {'ok' if met else 'OFF TARGET'})"


def demangle(name):
    tool = shutil.which("llvm-cxxfilt") or shutil.which("c++filt")
    return subprocess.run([tool, name], capture_output=True, text=True).stdout.strip() if tool else name


def device_figures(builds, folder, text_target, code, frame_target):
    """The figures of one device build, as (name, value) rows."""
    build = os.path.join(builds, folder)
    shipped = os.path.join(build, LIBRARY)
    unstripped = os.path.join(build, "unstripped", LIBRARY)
    shown = os.path.relpath(shipped, os.path.dirname(builds))
    if not os.path.exists(shipped):
        return [("file", f"{shown} not found: build it first (OFF TARGET)")]
    rows = [("file", shown),
            ("stripped size", against(os.path.getsize(shipped), 4096, "bytes")),
            ("unstripped size (with debug info)", f"{os.path.getsize(unstripped)} bytes")]
    with open(unstripped, "rb") as f:
        elf = Elf(f.read())
    text, plt = elf.section(".text"), elf.section(".plt")
    rows.append(("code (.text)", against(text["size"] if text else 0, text_target, f"bytes of {code}")))
    for s in sorted((s for s in elf.section_symbols() if s.type == 2 and s.size), key=lambda s: s.value):
        rows.append((f"  {demangle(s.name)}", f"{s.size} bytes"))
    rows.append(("PLT stubs (.plt)", f"{plt['size'] if plt else 0} bytes"))
    names = AARCH64_RELOCS if elf.wide else ARM_RELOCS
    kinds = [names.get(t, str(t)) for _, t in elf.relocations()]
    rows.append(("dynamic relocations", f"{len(kinds)}: " + ", ".join(
        f"{kinds.count(k)} {k}" for k in sorted(set(kinds)))))
    rows.append(("DT_NEEDED", ", ".join(s or "?" for s in elf.tag_strings("NEEDED"))))
    # This build's own: the folder also holds the other ABI's sub-build.
    frame = "not found: no -fstack-usage file under the build's src/CMakeFiles/sensor_debug.dir (OFF TARGET)"
    for su in glob.glob(os.path.join(build, "src", "CMakeFiles", "sensor_debug.dir", "**", "*.su"), recursive=True):
        for line in open(su):
            where, size, kind = line.rstrip("\n").split("\t")
            if where.rsplit(":", 1)[-1] == "module_sensor_setLoglevel":
                frame = (against(int(size), frame_target, f"bytes, {kind}") if frame_target
                         else f"{size} bytes, {kind} (no target)")
    rows.append(("stack frame of module_sensor_setLoglevel", frame))
    return rows


def instructions_per_refresh(counts):
    """The library's own instructions per refresh, property_get excluded."""
    out = os.path.join(os.path.dirname(counts), "callgrind.out")
    env = dict(os.environ, LD_BIND_NOW="1")  # No lazy binding inside the loop.
    subprocess.run(["valgrind", "--tool=callgrind", "--toggle-collect=module_sensor_setLoglevel",
                    f"--callgrind-out-file={out}", counts, str(REFRESHES)],
                   check=True, capture_output=True, env=env)
    report = subprocess.run(["callgrind_annotate", "--threshold=100", out],
                            check=True, capture_output=True, text=True).stdout
    own = 0
    for line in report.splitlines():
        m = re.match(r"\s*([\d,]+)\s.*\[(.*)\]$", line)
        if m and os.path.basename(m.group(2)) == LIBRARY:
            own += int(m.group(1).replace(",", ""))
    return own / (REFRESHES + 1)  # The warm-up call is counted too.


def host_figures(build):
    counts = os.path.join(build, "bench", "refresh_counts")
    bench = os.path.join(build, "bench", "refresh_bench")
    out = subprocess.run([counts, str(REFRESHES)], check=True, capture_output=True, text=True).stdout
    per = dict(line.split() for line in out.splitlines())
    rows = [("instructions per refresh (callgrind, texts \"1\" and \"2\")",
             against(round(instructions_per_refresh(counts), 1), 72, "instructions")),
            ("property reads per refresh", against(float(per["reads_per_refresh"]), 2, "", exact=True)),
            ("heap allocations per refresh", against(float(per["allocations_per_refresh"]), 0, "", exact=True))]
    # Repeated, interleaved runs: one run of each on a busy machine says little,
    # so each figure is the median over the runs, with the range it took.
    result = subprocess.run([bench, "--benchmark_format=json", "--benchmark_min_time=0.1",
                             f"--benchmark_repetitions={REPETITIONS}", "--benchmark_enable_random_interleaving=true"],
                            check=True, capture_output=True, text=True).stdout
    runs = {}
    for b in json.loads(result)["benchmarks"]:
        if b.get("run_type") == "iteration":
            runs.setdefault(b["run_name"], {})[b["repetition_index"]] = b["real_time"]
    for name, label in (("BM_Refresh", "refresh"), ("BM_PropertyGet", "property_get"),
                        ("BM_Conversion", "conversion")):
        times = sorted(runs[name].values())
        rows.append((f"wall time, {label}", f"{statistics.median(times):.1f} ns (median of {len(times)} runs, "
                                            f"{times[0]:.1f} to {times[-1]:.1f})"))
    ratios = sorted(runs["BM_Refresh"][i] / (2 * runs["BM_PropertyGet"][i] + 2 * runs["BM_Conversion"][i])
                    for i in runs["BM_Refresh"])
    rows.append(("refresh / (2 reads + 2 conversions), per run",
                 f"{statistics.median(ratios):.2f} (median of {len(ratios)} runs, {ratios[0]:.2f} to {ratios[-1]:.2f})"))
    return rows


def show(title, rows):
    print(title)
    width = max(len(name) for name, _ in rows)
    for name, value in rows:
        print(f"  {name:<{width}}  {value}")


def show_side_by_side(title, columns):
    """Rows of the same name beside each other, one column per build."""
    print(title)
    names = []
    for _, rows in columns:
        names += [n for n, _ in rows if n not in names]
    values = [dict(rows) for _, rows in columns]
    width = max(len(n) for n in names)
    widths = [max(len(heading), *(len(v.get(n, "-")) for n in names)) for (heading, _), v in zip(columns, values)]
    print(f"  {'':<{width}}  " + "  ".join(f"{h:<{w}}" for (h, _), w in zip(columns, widths)).rstrip())
    for n in names:
        print(f"  {n:<{width}}  " + "  ".join(f"{v.get(n, '-'):<{w}}" for v, w in zip(values, widths)).rstrip())


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--all", action="store_true")
    parser.add_argument("--builds", default=os.path.join(ROOT, "build"))
    args = parser.parse_args(argv[1:])
    builds = os.path.abspath(args.builds)
    show_side_by_side("Device library (API level 25)",
                      [(abi, device_figures(builds, *build)) for abi, *build in DEVICE_BUILDS])
    if args.all:
        show("Host library (x86-64, Release, through the in-memory property store)",
             host_figures(os.path.join(builds, "bench")))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
