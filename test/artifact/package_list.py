#!/usr/bin/env python3
"""Checks that the Debian packages scripts/build installs (the packages
array of scripts/common.sh) bring every tool the builds use:
- the package of each tavrix_find_tool and tavrix_find_package call in the
  tracked CMake files and toolchain files must be in the array, and must be
  a package apt knows (apt-cache show), not a program's name;
- so must the package that holds each compiler a preset of CMakePresets.json
  uses (its own, its toolchain file's, else the host build's: C_COMPILER and
  CXX_COMPILER), its generator's program, and the sanitizer runtimes its
  compiler links: the array is installed without the packages apt would only
  recommend, and no find call names these;
- every package of the array, and those scripts/coverage installs besides
  (coverage_packages), must be packages apt knows (the array also holds
  what no find call names, such as python3-coverage for the engine's test);
- the command that need_packages prints for a user other than root must
  update apt's package lists first (a fresh machine has none) and install
  exactly the missing packages.

  package_list.py SOURCE_DIR C_COMPILER CXX_COMPILER
"""
import functools
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from results import Results  # noqa: E402

CALL = re.compile(r"^[^#\n]*?\btavrix_find_(tool|package)\(\s*(\S+)\s+(\S+)", re.M)


def calls(source):
    """(file, what, package) of each call in the tracked CMake files."""
    files = subprocess.run(["git", "-C", source, "ls-files", "-z", "*.cmake", "*CMakeLists.txt"],
                           capture_output=True, check=True, text=True).stdout.split("\0")
    found = []
    for name in filter(None, files):
        with open(os.path.join(source, name)) as f:
            for kind, what, package in CALL.findall(f.read()):
                found.append((name, what, package.strip(")")))
    return found


def toolchain_settings(path, settings=None):
    """The plain set(NAME VALUE) settings of a toolchain file and the files
    it includes from its own folder, with ${NAME} references filled in."""
    settings = dict(settings or {}, CMAKE_CURRENT_LIST_DIR=os.path.dirname(path))
    with open(path) as f:
        for line in f:
            line = re.sub(r"\$\{(\w+)\}", lambda m: settings.get(m.group(1), m.group(0)), line.split("#")[0])
            if m := re.match(r"\s*set\((\w+)\s+([^\s)]+)\)", line):
                settings[m.group(1)] = m.group(2)
            elif m := re.match(r"\s*include\(([^)]+\.cmake)\)", line):
                settings = toolchain_settings(m.group(1), settings)
    return settings


def presets(source):
    """Each configure preset's name with its cache variables, toolchain file
    and generator, inherited ones included."""
    with open(os.path.join(source, "CMakePresets.json")) as f:
        listed = {p["name"]: p for p in json.load(f)["configurePresets"]}

    def resolved(name):
        p = listed[name]
        parents = p.get("inherits", [])
        merged = {"cacheVariables": {}}
        for parent in reversed([parents] if isinstance(parents, str) else parents):
            r = resolved(parent)
            merged.update({k: v for k, v in r.items() if k != "cacheVariables"})
            merged["cacheVariables"].update(r["cacheVariables"])
        merged.update({k: v for k, v in p.items() if k != "cacheVariables"})
        merged["cacheVariables"].update(p.get("cacheVariables", {}))
        return merged

    return [(n, resolved(n)) for n, p in listed.items() if not p.get("hidden")]


@functools.cache
def owner(program):
    """The Debian package that holds program (a name on PATH or a path), or
    of the first file it links to that a package holds; None where none does."""
    path = program if os.path.isabs(program) else shutil.which(program)
    for _ in range(10):
        if not path:
            return None
        r = subprocess.run(["dpkg", "-S", path], capture_output=True, text=True)
        if r.returncode == 0:
            return r.stdout.split(":", 1)[0].split(", ")[0]
        path = os.path.normpath(os.path.join(os.path.dirname(path), os.readlink(path))) if os.path.islink(path) else None
    return None


def used_programs(source, host_compilers):
    """(preset, what, program) of the compilers, generator programs and sanitizer runtimes the presets use."""
    used = []
    for name, p in presets(source):
        cache = p["cacheVariables"]
        toolchain = p.get("toolchainFile", "").replace("${sourceDir}", source)
        settings = toolchain_settings(toolchain) if toolchain else {}
        compilers = [cache.get(v) or settings.get(v) or host for v, host in
                     zip(("CMAKE_C_COMPILER", "CMAKE_CXX_COMPILER"), host_compilers)]
        used += [(name, "compiler", c) for c in compilers]
        if p.get("generator") == "Ninja":
            used.append((name, "generator", "ninja"))
        sanitizers = [s for s in cache.get("TAVRIX_SANITIZE", "").split(",") if s]
        sanitizers += ["fuzzer"] if cache.get("TAVRIX_FUZZ") == "ON" else []
        if sanitizers:
            with tempfile.TemporaryDirectory() as scratch:
                # -### prints the link command without running it.
                r = subprocess.run([compilers[1], f"-fsanitize={','.join(sanitizers)}", "-###", "-x", "c++",
                                    os.devnull, "-o", os.path.join(scratch, "a.out")], capture_output=True, text=True)
            runtimes = sorted(set(re.findall(r'"(/[^"=]*libclang_rt\.[^"]*\.(?:a|so))"', r.stderr)))
            used += [(name, "sanitizer runtime", rt) for rt in runtimes]
            if not runtimes:
                used.append((name, f"runtime of -fsanitize={','.join(sanitizers)}", "none named by the compiler"))
    return used


def hint_problems(source, listed):
    """What is wrong with the command need_packages prints for a user other than root."""
    missing = "tavrix-no-such-package"
    with tempfile.TemporaryDirectory() as scratch:
        # An id that answers as a user other than root.
        fake_id = os.path.join(scratch, "id")
        with open(fake_id, "w") as f:
            f.write("#!/bin/sh\necho 1000\n")
        os.chmod(fake_id, 0o755)
        r = subprocess.run(["bash", "-c", f"source scripts/common.sh && need_packages {listed[0]} {missing}"],
                           cwd=source, capture_output=True, text=True,
                           env=dict(os.environ, PATH=f"{scratch}:{os.environ['PATH']}"))
    lines = [line.strip() for line in r.stderr.splitlines() if line.strip().startswith("su -c ")]
    if r.returncode == 0 or len(lines) != 1:
        return [f"exit {r.returncode}, expected 1 and one su -c line: {r.stdout + r.stderr!r}"]
    command = shlex.split(lines[0])[2]
    wanted = f"apt-get update && apt-get install -y --no-install-recommends {missing}"
    return [] if command == wanted else [f"su -c {command!r}, expected su -c {wanted!r}"]


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    source = argv[1]
    listed, coverage = (subprocess.run(["bash", "-c", f'source scripts/common.sh && printf "%s\\n" "${{{a}[@]}}"'],
                                       cwd=source, capture_output=True, check=True, text=True).stdout.split()
                        for a in ("packages", "coverage_packages"))
    found = calls(source)
    results = Results()
    results.check(f"{len(found)} tavrix_find_tool and tavrix_find_package calls found",
                  [] if found else ["none: the pattern no longer matches the calls"])
    packages = sorted({p for _, _, p in found})
    r = subprocess.run(["apt-cache", "show", "--no-all-versions"] + packages, capture_output=True, text=True)
    known = set(re.findall(r"^Package: (\S+)$", r.stdout, re.M))
    for package in packages:
        callers = sorted({f"{what} ({name})" for name, what, p in found if p == package})
        problems = [] if package in listed else [f"not in scripts/common.sh's packages: {' '.join(listed)}"]
        if package not in known:
            problems.append(f"apt-cache show {package}: not a Debian package apt knows {r.stderr.strip()}")
        results.check(f"{package}, for {', '.join(callers)}", problems)
    used = used_programs(source, argv[2:4])
    for package in sorted({owner(program) or "" for _, _, program in used}):
        mine = [(preset, f"{what} {program}") for preset, what, program in used if (owner(program) or "") == package]
        users = [f"{u} ({', '.join(p for p, v in mine if v == u)})" for u in sorted({u for _, u in mine})]
        if not package:
            results.check("a program of the presets", [f"no Debian package holds it: {u}" for u in users])
            continue
        problems = [] if package in listed else [f"not in scripts/common.sh's packages: {' '.join(listed)}"]
        results.check(f"{package}, which holds the {'; '.join(users)}", problems)
    for title, names in ((f"the {len(listed)} packages of scripts/common.sh", listed),
                         (f"scripts/coverage's packages {' '.join(coverage)}", coverage)):
        r = subprocess.run(["apt-cache", "show", "--no-all-versions"] + names, capture_output=True, text=True)
        known = set(re.findall(r"^Package: (\S+)$", r.stdout, re.M))
        results.check(f"{title}: packages apt knows",
                      [f"apt-cache show {p}: not a Debian package apt knows" for p in names if p not in known]
                      + ([] if names else ["none listed"]))
    results.check("the su -c line for a user other than root", hint_problems(source, listed))
    return results.status()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
