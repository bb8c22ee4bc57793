#!/usr/bin/env python3
"""Checks that each preset of CMakePresets.json builds and tests what its
name says. Every visible configure preset is configured for real, into a
scratch folder of its own, and what CMake makes of it is compared with the
table below: the kind of build and the Android ABI (as the configuration
prints them), the settings its name stands for, its binaryDir
(build/NAME), and for a device_test preset the device library it tests:
that of the device preset it builds first, of the same ABI. A preset with
gcc's coverage counters must compile the library with them and link each
program and library compiled with them with their runtime (--coverage in
both, as CMake's file API gives each target's commands). Each build, test
and workflow preset must use the configure preset of its own name.

  presets.py SOURCE_DIR WORK_DIR
"""
import concurrent.futures
import glob
import json
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from results import Results, source_and_scratch  # noqa: E402

LIBRARY = "libtavrix_sensor_debug.so"
# name: (kind, ABI, cache values the name stands for; None: must be unset)
EXPECTED = {
    "host": ("host", "", {"TAVRIX_SANITIZE": "", "TAVRIX_TEST_WRAPPER": ""}),
    "asan": ("host", "", {"TAVRIX_SANITIZE": "address,undefined", "TAVRIX_FUZZ": "ON"}),
    "tsan": ("host", "", {"TAVRIX_SANITIZE": "thread"}),
    "memcheck": ("host", "", {"TAVRIX_TEST_WRAPPER": re.compile(r"^valgrind;")}),
    "bench": ("host", "", {"TAVRIX_BENCH": "ON", "TAVRIX_TESTS": "OFF"}),
    "coverage": ("host", "", {"TAVRIX_COVERAGE": "ON", "TAVRIX_SANITIZE": "", "TAVRIX_TEST_WRAPPER": ""}),
    "android-armv7": ("device", "armeabi-v7a", {"TAVRIX_TESTS": "ON"}),
    "android-arm64": ("device", "arm64-v8a", {"TAVRIX_TESTS": "ON"}),
    "device": ("device", "armeabi-v7a", {"TAVRIX_TESTS": "OFF"}),
    "arm-qemu": ("device_test", "armeabi-v7a", {"TAVRIX_QEMU_PAGE_SIZE": None}),
    "arm64-qemu": ("device_test", "arm64-v8a", {"TAVRIX_QEMU_PAGE_SIZE": None}),
    "arm64-qemu-16k": ("device_test", "arm64-v8a", {"TAVRIX_QEMU_PAGE_SIZE": "16384"}),
}
# Build presets that build more than the default target.
TARGETS = {"device": ["all", "device_package"]}
# Presets whose tests no test preset runs: scripts/coverage runs them itself.
NO_TEST_PRESET = {"coverage"}


def resolve(presets, name, field):
    """A field of a configure preset, through the presets it inherits."""
    p = presets[name]
    if field in p:
        return p[field]
    for parent in ([p["inherits"]] if isinstance(p.get("inherits"), str) else p.get("inherits", [])):
        value = resolve(presets, parent, field)
        if value is not None:
            return value
    return None


def counters(build):
    """{target: (compiled with --coverage, linked with it)} of the targets
    that link, from the file API's reply in a configured build folder."""
    reply = os.path.join(build, ".cmake", "api", "v1", "reply")
    found = {}
    for index in glob.glob(os.path.join(reply, "index-*.json"))[:1]:
        with open(index) as f:
            with open(os.path.join(reply, json.load(f)["reply"]["codemodel-v2"]["jsonFile"])) as g:
                targets = json.load(g)["configurations"][0]["targets"]
        for t in targets:
            with open(os.path.join(reply, t["jsonFile"])) as f:
                target = json.load(f)
            if "link" in target:
                compiled = [x["fragment"] for g in target.get("compileGroups", [])
                            for x in g.get("compileCommandFragments", [])]
                linked = [x["fragment"] for x in target["link"]["commandFragments"] if x["role"] == "flags"]
                found[target["name"]] = ("--coverage" in " ".join(compiled).split(), "--coverage" in linked)
    return found


def configure(source, work, name):
    """(what the configuration printed, its cache as a dict, its targets'
    counters) for one preset."""
    build = os.path.join(work, name)
    shutil.rmtree(build, ignore_errors=True)
    query = os.path.join(build, ".cmake", "api", "v1", "query")
    os.makedirs(query)
    open(os.path.join(query, "codemodel-v2"), "w").close()
    r = subprocess.run(["cmake", "--preset", name, "-B", build], cwd=source, capture_output=True, text=True)
    cache = {}
    if os.path.exists(os.path.join(build, "CMakeCache.txt")):
        for line in open(os.path.join(build, "CMakeCache.txt")):
            m = re.match(r"^([A-Za-z_0-9]+):[A-Z]+=(.*)$", line)
            if m:
                cache[m.group(1)] = m.group(2)
    found = counters(build)
    shutil.rmtree(build, ignore_errors=True)
    return r, cache, found


def main(argv):
    args = source_and_scratch(argv, __doc__)
    if args is None:
        return 2
    source, work = args
    with open(os.path.join(source, "CMakePresets.json")) as f:
        data = json.load(f)
    presets = {p["name"]: p for p in data["configurePresets"]}
    visible = [n for n, p in presets.items() if not p.get("hidden")]
    results = Results()
    results.check("the configure presets are those of the table",
                  [f"{n}: not in the table" for n in visible if n not in EXPECTED]
                  + [f"{n}: no such preset" for n in EXPECTED if n not in visible])

    def binary_dir(name):
        value = resolve(presets, name, "binaryDir") or ""
        return os.path.normpath(value.replace("${sourceDir}", source).replace("${presetName}", name))

    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        configured = dict(zip(visible, pool.map(lambda n: configure(source, work, n), visible)))
    for name in visible:
        kind, abi, values = EXPECTED.get(name, ("?", "?", {}))
        r, cache, found = configured[name]
        problems = [] if r.returncode == 0 else [f"cmake --preset {name} failed:\n{r.stdout}{r.stderr}"]
        said = re.search(r"tavrix_sensor_debug: (\S+) build ?(\S*)", r.stdout)
        if not said or said.groups() != (kind, abi):
            problems.append(f"configures {said.group(0) if said else 'nothing'}, expected a {kind} build {abi}")
        if binary_dir(name) != os.path.join(source, "build", name):
            problems.append(f"binaryDir {binary_dir(name)}, expected build/{name}")
        for var, want in values.items():
            got = cache.get(var)
            if want is None and got not in (None, ""):
                problems.append(f"{var}={got}, expected unset")
            elif isinstance(want, re.Pattern) and not want.search(got or ""):
                problems.append(f"{var}={got}, expected {want.pattern}")
            elif isinstance(want, str) and (got or "") != want:
                problems.append(f"{var}={got}, expected {want}")
        if cache.get("TAVRIX_COVERAGE") == "ON" and not found.get("sensor_debug", (False,))[0]:
            problems.append("the library is compiled without the coverage counters")
        problems += [f"{t}: compiled with the coverage counters, linked without their runtime"
                     for t, (compiled, linked) in sorted(found.items()) if compiled and not linked]
        if kind == "device_test":
            device = cache.get("TAVRIX_DEVICE_PRESET", "")
            library = os.path.join(binary_dir(device), LIBRARY) if device in presets else "?"
            if EXPECTED.get(device, ("",))[:2] != ("device", abi):
                problems.append(f"builds preset '{device}' first, which is not the {abi} device build")
            if cache.get("TAVRIX_DEVICE_LIBRARY") != library:
                problems.append(f"tests {cache.get('TAVRIX_DEVICE_LIBRARY')}, not {device}'s {library}")
        results.check(f"configure preset {name}: a {kind} build {abi}".rstrip(), problems)

    for kind in ("buildPresets", "testPresets"):
        found = {p["name"]: p for p in data.get(kind, [])}
        problems = [f"{n}: uses configure preset {p.get('configurePreset')}" for n, p in found.items()
                    if not p.get("hidden") and p.get("configurePreset") != n]
        for name in visible:
            tests = configured[name][1].get("TAVRIX_TESTS") == "ON" and name not in NO_TEST_PRESET
            if kind == "buildPresets" and name not in found:
                problems.append(f"{name}: no build preset")
            if kind == "buildPresets" and name in found and found[name].get("targets") != TARGETS.get(name):
                problems.append(f"{name}: builds {found[name].get('targets')}, expected {TARGETS.get(name)}")
            if kind == "testPresets" and tests != (name in found):
                problems.append(f"{name}: no test preset, though it builds the tests" if tests
                                else f"{name}: a test preset, though it builds no tests")
        results.check(f"{kind}: each uses the configure preset of its name", problems)
    problems = [f"{w['name']}: step {s['type']} {s['name']}" for w in data.get("workflowPresets", [])
                for s in w["steps"] if s["name"] != w["name"]]
    results.check("workflowPresets: each step is the preset of the workflow's name", problems)
    return results.status(work)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
