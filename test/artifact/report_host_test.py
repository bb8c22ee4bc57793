#!/usr/bin/env python3
"""Checks the host half of the figures report (tools/report.py --all) on
figures known beforehand. The bench folder holds stand-ins for the two
benchmark programs, and a stand-in for valgrind comes first on PATH; each
prints what its real tool prints, in the real tool's format, from the
figures a case gives:

  refresh_counts N    "reads_per_refresh R" and "allocations_per_refresh A",
                      as bench/refresh_counts.cpp prints them
  refresh_bench ...   Google Benchmark's JSON (libbenchmark 1.7): one
                      "iteration" record per repetition, in the order
                      random interleaving leaves, then each benchmark's
                      "aggregate" records, which carry no repetition_index
  valgrind ...        callgrind's profile file: the options valgrind 3.19
                      takes here, the file at --callgrind-out-file (else
                      callgrind.out.PID in the current folder), only the
                      cost inside the --toggle-collect function (else also
                      the load-time code crtbegin gives every library), for
                      the N refreshes and the warm-up call

The profile is read by the real callgrind_annotate, whose path is given.
No device build is laid out: each device column must say so.

  report_host_test.py SOURCE_DIR CALLGRIND_ANNOTATE WORK_DIR
"""
import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..")]
from results import Results  # noqa: E402

LIBRARY = "libtavrix_sensor_debug.so"

COUNTS = """#!{python}
import json, sys
case = json.load(open({case!r}))
print(f"reads_per_refresh {{case['reads']}}\\nallocations_per_refresh {{case['allocations']}}")
"""

BENCH = """#!{python}
import json, sys
case = json.load(open({case!r}))
args = dict(a[2:].split("=", 1) for a in sys.argv[1:])
repetitions = int(args["benchmark_repetitions"])
assert args["benchmark_format"] == "json", args
runs = []
for family, (name, times) in enumerate(sorted(case["times"].items())):
    for i in range(repetitions):
        runs.append(dict(name=name, family_index=family, per_family_instance_index=0, run_name=name,
                         run_type="iteration", repetitions=repetitions, repetition_index=i, threads=1,
                         iterations=1000, real_time=times[i % len(times)], cpu_time=1.0, time_unit="ns"))
runs.sort(key=lambda r: (r["repetition_index"] * 7 + r["family_index"] * 3) % 11)
for family, name in enumerate(sorted(case["times"])):
    for aggregate in ("mean", "median", "stddev", "cv"):
        runs.append(dict(name=f"{{name}}_{{aggregate}}", family_index=family, per_family_instance_index=0,
                         run_name=name, run_type="aggregate", repetitions=repetitions, threads=1,
                         aggregate_name=aggregate, aggregate_unit="time", iterations=repetitions,
                         real_time=1e6, cpu_time=1e6, time_unit="ns"))
print(json.dumps(dict(context=dict(executable=sys.argv[0], num_cpus=1), benchmarks=runs), indent=2))
"""

VALGRIND = """#!{python}
import json, os, sys
case = json.load(open({case!r}))
options, program = {{}}, []
for i, a in enumerate(sys.argv[1:]):
    if not a.startswith("--"):
        program = sys.argv[1 + i:]
        break
    key, _, value = a[2:].partition("=")
    options[key] = value
if options.get("tool", "memcheck") != "callgrind" or set(options) - {{"tool", "toggle-collect", "callgrind-out-file"}}:
    sys.exit(f"valgrind: bad option in {{sys.argv[1:]}}")
if not program or not os.access(program[0], os.X_OK):
    sys.exit(f"valgrind: cannot run {{program}}")
calls = (int(program[1]) if program[1:] else 1000) + 1
library = os.path.join(os.path.dirname(program[0]), "..", "src", {library!r})
costs = [(library, "tavrix_sensor_debug.cpp", "module_sensor_setLoglevel", round(case["own"] * calls) - 2 * calls),
         (library, "tavrix_sensor_debug.cpp", "parse_level", 2 * calls),
         ("/usr/lib/libtavrix_properties.so", "properties.cpp", "property_get", 40 * calls),
         ("/lib/x86_64-linux-gnu/libc.so.6", "???", "strtol", 60 * calls),
         ("/lib/x86_64-linux-gnu/libc.so.6", "???", "memcpy", 15000 * calls)]
if options.get("toggle-collect") != "module_sensor_setLoglevel":
    costs += [(library, "crtstuff.c", "frame_dummy", 40), (program[0], "refresh_counts.cpp", "main", 30 * calls)]
out = options.get("callgrind-out-file") or f"callgrind.out.{{os.getpid()}}"
with open(out, "w") as f:
    f.write(f"version: 1\\ncreator: callgrind-3.19.0\\npid: {{os.getpid()}}\\ncmd: {{' '.join(program)}}\\n"
            f"part: 1\\n\\npositions: line\\nevents: Ir\\nsummary: {{sum(c for *_, c in costs)}}\\n\\n")
    for i, (ob, fl, fn, cost) in enumerate(costs):
        f.write(f"ob={{ob}}\\nfl=/src/{{fl}}\\nfn={{fn}}\\n{{i + 1}} {{cost}}\\n\\n")
"""

# Per refresh, the wall times of 15 runs: refresh 15.0 to 19.2 ns, a third of
# it each read and conversion pair, so that each run's ratio is refresh / 15.
TIMES = {"BM_Refresh": [15 + 0.3 * k for k in (7, 3, 11, 0, 14, 5, 9, 1, 12, 6, 2, 13, 4, 10, 8)],
         "BM_PropertyGet": [5.0], "BM_Conversion": [2.5]}
WALL = ["  wall time, refresh                                       17.1 ns (median of 15 runs, 15.0 to 19.2)",
        "  wall time, property_get                                  5.0 ns (median of 15 runs, 5.0 to 5.0)",
        "  wall time, conversion                                    2.5 ns (median of 15 runs, 2.5 to 2.5)",
        "  refresh / (2 reads + 2 conversions), per run             1.14 (median of 15 runs, 1.00 to 1.28)"]
INSTRUCTIONS = '  instructions per refresh (callgrind, texts "1" and "2")  '
# (case, its figures, the first three rows the report must print)
CASES = [
    ("on target, instructions just at 72", dict(own=71.95, reads=2, allocations=0),
     [INSTRUCTIONS + "72 instructions (target at most 72: ok)",
      "  property reads per refresh                               2 (target 2: ok)",
      "  heap allocations per refresh                             0 (target 0: ok)"]),
    ("instructions one short of 71.95 a refresh, fewer reads than two", dict(own=71.9499, reads=1.5, allocations=0),
     [INSTRUCTIONS + "71.9 instructions (target at most 72: ok)",
      "  property reads per refresh                               1.5 (target 2: OFF TARGET)",
      "  heap allocations per refresh                             0 (target 0: ok)"]),
    ("off target", dict(own=72.06, reads=3, allocations=0.25),
     [INSTRUCTIONS + "72.1 instructions (target at most 72: OFF TARGET)",
      "  property reads per refresh                               3 (target 2: OFF TARGET)",
      "  heap allocations per refresh                             0.25 (target 0: OFF TARGET)"]),
]
DEVICE = ["Device library (API level 25)",
          "        armeabi-v7a" + " " * 75 + "arm64-v8a",
          f"  file  build/android-armv7/{LIBRARY} not found: build it first (OFF TARGET)  "
          f"build/android-arm64/{LIBRARY} not found: build it first (OFF TARGET)"]


def write(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)


def lay_out(work, figures):
    """The bench folder and the valgrind stand-in for one case; returns the PATH to run with."""
    case = os.path.join(work, "case.json")
    with open(case, "w") as f:
        json.dump(dict(figures, times=TIMES), f)
    bench = os.path.join(work, "build", "bench", "bench")
    os.makedirs(bench, exist_ok=True)
    os.makedirs(os.path.join(work, "bin"), exist_ok=True)
    for path, text in ((os.path.join(bench, "refresh_counts"), COUNTS), (os.path.join(bench, "refresh_bench"), BENCH),
                       (os.path.join(work, "bin", "valgrind"), VALGRIND)):
        write(path, text.format(python=sys.executable, case=case, library=LIBRARY))
    return os.path.join(work, "bin")


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    source, annotate, work = argv[1:]
    shutil.rmtree(work, ignore_errors=True)  # an earlier run's profile must not stand in for this one's
    results = Results()
    if not os.access(annotate, os.X_OK):
        results.check("callgrind_annotate is there", [f"{annotate}: not found (Debian package valgrind)"])
        return results.status()
    for name, figures, rows in CASES:
        scratch = os.path.join(work, name.replace(" ", "_").replace(",", ""))
        os.makedirs(scratch, exist_ok=True)
        path = lay_out(scratch, figures)
        env = dict(os.environ, PATH=os.pathsep.join([path, os.path.dirname(annotate), os.environ["PATH"]]))
        r = subprocess.run([sys.executable, "-B", os.path.join(source, "tools", "report.py"), "--all", "--builds",
                            os.path.join(scratch, "build")], capture_output=True, text=True, env=env, cwd=scratch)
        want = DEVICE + ["Host library (x86-64, Release, through the in-memory property store)"] + rows + WALL
        got = r.stdout.splitlines()
        problems = [] if r.returncode == 0 else [f"exit {r.returncode}: {r.stderr.strip()}"]
        problems += [f"line {i + 1}: '{g}', not '{w}'" for i, (g, w) in enumerate(zip(got, want)) if g != w]
        if len(got) != len(want):
            problems.append(f"{len(got)} lines, not {len(want)}:\n{r.stdout}")
        results.check(f"{name}: {rows[0].split('  ')[-1]}", problems)
    return results.status(work)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
