#!/usr/bin/env python3
"""Prints the library's figures, each beside its target.

  report.py           the device library, from build/android-armv7
  report.py --all     also the host figures, from build/bench: instructions per
                      refresh (callgrind), reads and allocations per refresh,
                      and wall times (Google Benchmark)
"""
import glob
import json
import os
import re
import shutil
import subprocess
import sys

try:
    from elftools.elf.dynamic import DynamicSection
    from elftools.elf.elffile import ELFFile
    from elftools.elf.relocation import RelocationSection
except ImportError:
    sys.exit("report.py needs pyelftools: apt-get install python3-pyelftools (scripts/build does), "
             "or run it with /usr/bin/python3")

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIBRARY = "libtavrix_sensor_debug.so"
REFRESHES = 10000


def against(value, limit, unit, exact=False):
    met = value == limit if exact else value <= limit
    target = f"{'' if exact else 'at most '}{limit:g}"
    return f"{value:g}{' ' + unit if unit else ''} (target {target}: {'ok' if met else 'OFF TARGET'})"


def demangle(name):
    tool = shutil.which("llvm-cxxfilt") or shutil.which("c++filt")
    return subprocess.run([tool, name], capture_output=True, text=True).stdout.strip() if tool else name


def device_figures(build):
    shipped = os.path.join(build, "libtavrix_sensor_debug.so")
    unstripped = os.path.join(build, "unstripped", "libtavrix_sensor_debug.so")
    rows = [("file", os.path.relpath(shipped, ROOT)),
            ("stripped size", against(os.path.getsize(shipped), 4096, "bytes")),
            ("unstripped size (with debug info)", f"{os.path.getsize(unstripped)} bytes")]
    with open(unstripped, "rb") as f:
        elf = ELFFile(f)
        text = elf.get_section_by_name(".text")
        plt = elf.get_section_by_name(".plt")
        rows.append(("code (.text, Thumb-2)", against(text["sh_size"], 256, "bytes")))
        funcs = [s for s in elf.get_section_by_name(".symtab").iter_symbols()
                 if s["st_info"]["type"] == "STT_FUNC" and s["st_size"]]
        for s in sorted(funcs, key=lambda s: s["st_value"]):
            rows.append((f"  {demangle(s.name)}", f"{s['st_size']} bytes"))
        rows.append(("PLT stubs (.plt)", f"{plt['sh_size'] if plt else 0} bytes"))
        relocs = sum(s.num_relocations() for s in elf.iter_sections() if isinstance(s, RelocationSection))
        rows.append(("dynamic relocations", str(relocs)))
        dyn = next(s for s in elf.iter_sections() if isinstance(s, DynamicSection))
        needed = [t.needed for t in dyn.iter_tags() if t.entry.d_tag == "DT_NEEDED"]
        rows.append(("DT_NEEDED", ", ".join(needed)))
    frame = "not found: no -fstack-usage file under the build's CMakeFiles/sensor_debug.dir (OFF TARGET)"
    for su in glob.glob(os.path.join(build, "**", "CMakeFiles", "sensor_debug.dir", "**", "*.su"), recursive=True):
        for line in open(su):
            where, size, kind = line.rstrip("\n").split("\t")
            if where.rsplit(":", 1)[-1] == "module_sensor_setLoglevel":
                frame = against(int(size), 128, f"bytes, {kind}")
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
    result = subprocess.run([bench, "--benchmark_format=json", "--benchmark_min_time=0.2"],
                            check=True, capture_output=True, text=True).stdout
    times = {b["name"]: b["real_time"] for b in json.loads(result)["benchmarks"]}
    for name, label in (("BM_Refresh", "refresh"), ("BM_PropertyGet", "property_get"),
                        ("BM_Conversion", "conversion")):
        rows.append((f"wall time, {label}", f"{times[name]:.1f} ns"))
    parts = 2 * times["BM_PropertyGet"] + 2 * times["BM_Conversion"]
    rows.append(("refresh / (2 reads + 2 conversions)", f"{times['BM_Refresh'] / parts:.2f}"))
    return rows


def show(title, rows):
    print(title)
    width = max(len(name) for name, _ in rows)
    for name, value in rows:
        print(f"  {name:<{width}}  {value}")


def main(argv):
    if argv[1:] not in ([], ["--all"]):
        print(__doc__, file=sys.stderr)
        return 2
    show("Device library (armeabi-v7a, API level 25)", device_figures(os.path.join(ROOT, "build", "android-armv7")))
    if argv[1:] == ["--all"]:
        show("Host library (x86-64, Release, through the in-memory property store)",
             host_figures(os.path.join(ROOT, "build", "bench")))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
