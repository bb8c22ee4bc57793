"""Which tests run each line: scripts/coverage's measures taken test by test.
Each test runs alone (ctest -R, which adds the tests that set up its
fixtures), with coverage.py started in every Python process it runs
(scripts/coverage's hook, a data folder of the test's own) and gcc's
counters written under a folder of its own (GCOV_PREFIX), read by gcovr.
Tests that set up or need a fixture run one at a time in their build;
the others run side by side. A test that fails alone is named: every mutant
it reaches would look killed."""
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import threading
import time

# gcovr has gcov write its files in the source root: one at a time.
GCOVR = threading.Lock()


def listed_tests(build):
    """(name, needs or sets a fixture) for each test of the build that is
    not disabled."""
    r = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], capture_output=True, text=True,
                       check=True)
    out = []
    for t in json.loads(r.stdout)["tests"]:
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        if not props.get("DISABLED"):
            out.append((t["name"], bool(props.get("FIXTURES_REQUIRED") or props.get("FIXTURES_SETUP"))))
    return out


def run_alone(coverage, root, build, preset, name, folder, env):
    """Runs one test alone; (passed, seconds, the last lines of its output)."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "python"))
    rc = os.path.join(folder, "coveragerc")
    with open(rc, "w") as f:
        f.write(coverage.settings(os.path.join(folder, "python"), root))
    env = dict(env, COVERAGE_PROCESS_START=rc, GCOV_PREFIX=os.path.join(folder, "gcov"), GCOV_PREFIX_STRIP="0")
    start = time.monotonic()
    r = subprocess.run(["ctest", "--test-dir", build, "-R", f"^{re.escape(name)}$", "--no-tests=error",
                        "--output-on-failure"], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return r.returncode == 0, time.monotonic() - start, r.stdout.splitlines()[-15:]


def cxx_lines(root, build, folder, cxx_folders):
    """{file: {line: count}} from the counters one test wrote under folder."""
    mirror = os.path.join(folder, "gcov") + build
    if not os.path.isdir(mirror):
        return {}
    # gcov reads each counter file beside the compiler's notes file.
    for d, _, names in os.walk(build):
        for n in names:
            if n.endswith(".gcno"):
                target = os.path.join(mirror, os.path.relpath(d, build), n)
                if os.path.isdir(os.path.dirname(target)) and not os.path.exists(target):
                    os.symlink(os.path.join(d, n), target)
    out = os.path.join(folder, "cxx.json")
    filters = [a for d in cxx_folders for a in ("--filter", os.path.join(root, d, ""))]
    with GCOVR:
        r = subprocess.run(["gcovr", "--root", root, "--json", out, *filters, mirror], cwd=folder,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if r.returncode != 0:
        raise RuntimeError(f"gcovr failed on {mirror}:\n{r.stdout}")
    with open(out) as f:
        data = json.load(f)
    return {f["file"]: {x["line_number"]: x["count"] for x in f["lines"] if not x.get("gcovr/noncode")}
            for f in data.get("files", [])}


def python_lines(coverage, root, folder, expected):
    """{file: lines run} from the coverage.py data one test's processes wrote."""
    import coverage as measure
    data_folder = os.path.join(folder, "python")
    out = {}
    for part in sorted(os.listdir(data_folder)):
        data = measure.CoverageData(basename=os.path.join(data_folder, part))
        data.read()
        for measured in data.measured_files():
            rel = coverage.tracked_name(measured, expected, root)
            if rel:
                out.setdefault(rel, set()).update(data.lines(measured) or [])
    return out


def record(coverage, root, presets, left_out, cxx_folders, work, jobs, log=print):
    """Runs every test of the presets alone and writes work/reach.json:
    {"tests": {"PRESET/TEST": seconds}, "lines": {file: {line: [tests]}},
    "code": {file: [lines that hold code, by gcc]}, "failed": {test: output}}."""
    expected = coverage.python_files()
    hook = os.path.join(work, "python", "hook")
    sys.path.insert(0, hook)  # coverage.py itself, for reading the data
    env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1",
               PYTHONPATH=os.pathsep.join([hook]
                                          + [p for p in [os.environ.get("PYTHONPATH")] if p]))
    jobs_of = {}
    for preset in presets:
        build = os.path.join(root, "build", preset)
        for name, fixture in listed_tests(build):
            if name not in left_out:
                jobs_of.setdefault(f"{preset}/fixtures" if fixture else name + "@" + preset, []).append(
                    (preset, build, name))
    result = {"tests": {}, "lines": {}, "code": {}, "failed": {}}

    def one(preset, build, name):
        folder = os.path.join(work, "tests", preset, name)
        passed, seconds, tail = run_alone(coverage, root, build, preset, name, folder, env)
        counts = cxx_lines(root, build, folder, cxx_folders)
        lines = {k: {n for n, c in v.items() if c} for k, v in counts.items()}
        code = {k: set(v) for k, v in counts.items()}
        for k, v in python_lines(coverage, root, folder, expected).items():
            lines.setdefault(k, set()).update(v)
        shutil.rmtree(folder, ignore_errors=True)
        return f"{preset}/{name}", passed, seconds, tail, lines, code

    def group(items):
        return [one(*item) for item in items]

    # The tests without fixtures all run before any fixture's setup does, on
    # as many CPUs as there are: none of them may find a file that a setup
    # test left, whatever the order the pool runs them in.
    alone = [items for key, items in jobs_of.items() if not key.endswith("/fixtures")]
    with_fixtures = [items for key, items in jobs_of.items() if key.endswith("/fixtures")]
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        groups = list(pool.map(group, alone)) + list(pool.map(group, with_fixtures))
        for done in groups:
            for test, passed, seconds, tail, lines, code in done:
                log(f"  {test}: {'passed' if passed else 'FAILED alone'} ({seconds:.0f} s)")
                result["tests"][test] = round(seconds, 1)
                if not passed:
                    result["failed"][test] = tail
                for file, numbers in lines.items():
                    for n in numbers:
                        result["lines"].setdefault(file, {}).setdefault(str(n), []).append(test)
                for file, numbers in code.items():
                    result["code"][file] = sorted(set(result["code"].get(file, [])) | numbers)
    with open(os.path.join(work, "reach.json"), "w") as f:
        json.dump(result, f, indent=0, sort_keys=True)
    return result
