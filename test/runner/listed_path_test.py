#!/usr/bin/env python3
"""test/listed_path.py: which packages a fresh machine has, on a small
table of packages as dpkg keeps them, and which programs stay on PATH, on a
small table of PATH entries; then the folder it makes on this machine from
scripts/common.sh's list, which must hold what the builds call by name, be
made anew each time without taking away a right link, and not be made where
a named package is missing.

  listed_path_test.py SOURCE_DIR WORK_DIR
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import listed_path  # noqa: E402
from results import Results, source_and_scratch  # noqa: E402

# What dpkg-query prints for listed_path.FIELDS: name, status, Essential,
# Priority, Provides, Depends, Pre-Depends. Only "ii" is installed.
DPKG = "".join("\t".join(fields) + "\n" for fields in [
    ("apt", "ii ", "", "important", "", "", "libapt (>= 2.6)"),
    ("libapt", "ii ", "", "optional", "", "", ""),
    ("coreutils", "ii ", "yes", "optional", "", "", ""),
    ("mawk", "ii ", "", "required", "awk", "", ""),
    ("clang-14", "ii ", "", "optional", "c-compiler", "libllvm14 (= 1:14.0.6-12), binutils | lld-14", ""),
    ("libllvm14", "ii ", "", "optional", "", "", ""),
    ("binutils", "ii ", "", "optional", "", "", ""),
    ("lld-14", "ii ", "", "optional", "", "", ""),
    ("lld", "ii ", "", "optional", "", "lld-14", ""),
    ("python3", "ii ", "", "optional", "", "python3-minimal:any (= 3.11.2-1+b1), awk", ""),
    ("python3-minimal", "ii ", "", "optional", "", "", ""),
    ("make", "ii ", "", "optional", "", "c-compiler | gcc, removed", ""),
    ("removed", "rc ", "yes", "required", "", "", ""),
    ("hand-installed", "ii ", "", "optional", "", "coreutils", ""),
])
RECORDS = listed_path.records(DPKG)

# (what, packages named, packages the fresh machine has)
CLOSURES = [
    ("the base: essential, required, apt and what they need, Pre-Depends too", [],
     {"apt", "libapt", "coreutils", "mawk"}),
    ("what a named package depends on, versions and architectures left out; the first alternative that is "
     "installed", ["clang-14", "python3"],
     {"apt", "libapt", "coreutils", "mawk", "clang-14", "libllvm14", "binutils", "python3", "python3-minimal"}),
    ("a virtual package, by what provides it", ["make"],
     {"apt", "libapt", "coreutils", "mawk", "make", "clang-14", "libllvm14", "binutils"}),
    ("a package that is not installed, or was removed, brings nothing", ["no-such-package", "removed"],
     {"apt", "libapt", "coreutils", "mawk"}),
]

OWNED = {"/usr/bin/ld.lld-14", "/usr/lib/llvm-14/bin/lld", "/usr/bin/bash", "/usr/bin/x86_64-linux-gnu-gcc-12",
         "/usr/bin/python3", "/usr/sbin/python3"}
# (what, PATH entries: name, path, link target, real path; the names kept and the path each leads to)
ENTRIES = [
    ("a program the set owns", [("ld.lld-14", "/usr/bin/ld.lld-14", "/usr/lib/llvm-14/bin/lld",
                                 "/usr/lib/llvm-14/bin/lld")], {"ld.lld-14": "/usr/bin/ld.lld-14"}),
    ("a link owned by a package outside the set, to a file the set owns", [
        ("ld.lld", "/usr/bin/ld.lld", "/usr/lib/llvm-14/bin/lld", "/usr/lib/llvm-14/bin/lld")], {}),
    ("a program in /bin, which dpkg may list under /bin or /usr/bin", [
        ("bash", "/bin/bash", None, "/usr/bin/bash")], {"bash": "/bin/bash"}),
    ("a link through /etc/alternatives to a file the set owns", [
        ("cc", "/usr/bin/cc", "/etc/alternatives/cc", "/usr/bin/x86_64-linux-gnu-gcc-12")], {"cc": "/usr/bin/cc"}),
    ("a link through /etc/alternatives to a file outside the set", [
        ("editor", "/usr/bin/editor", "/etc/alternatives/editor", "/usr/bin/vim.basic")], {}),
    ("a program installed by hand", [("tool", "/usr/local/bin/tool", None, "/usr/local/bin/tool")], {}),
    ("the first PATH folder's program of a name", [
        ("python3", "/usr/sbin/python3", None, "/usr/sbin/python3"),
        ("python3", "/usr/bin/python3", None, "/usr/bin/python3")], {"python3": "/usr/sbin/python3"}),
]

# Called by name by the builds, the tests or the compilers, on a fresh machine too.
NEEDED = ["cmake", "ctest", "ninja", "clang-14", "ld.lld-14", "python3", "git", "cc", "qemu-arm", "qemu-aarch64",
          "bpfmt", "go", "tar", "gzip", "sha256sum", "bash"]


def machine_problems(source, scratch):
    """The folder made from scripts/common.sh's list on this machine."""
    listed = subprocess.run(["bash", "-c", 'source scripts/common.sh && printf "%s\\n" "${packages[@]}"'],
                            cwd=source, capture_output=True, check=True, text=True).stdout.split()
    folder = os.path.join(scratch, "path")
    r = subprocess.run([sys.executable, os.path.join(source, "test", "listed_path.py"), folder, *listed],
                       capture_output=True, text=True)
    if r.returncode != 0 or r.stdout.strip() != os.path.abspath(folder):
        return [f"exit {r.returncode}, printed {r.stdout!r} {r.stderr!r}"]
    kept = set(os.listdir(folder))
    problems = [f"{n} is missing" for n in NEEDED if n not in kept]
    # Made anew: nothing of an earlier folder stays, a link to the wrong
    # file is put right, and a right one is left in place (another run in
    # this tree may be calling it).
    os.symlink("/nowhere", os.path.join(folder, "stale"))
    bash, making = os.path.join(folder, "bash"), os.path.join(folder, ".git")
    os.utime(bash, ns=(10**18, 10**18), follow_symlinks=False)
    os.symlink("/usr/bin/bash", making)
    git, git_target = os.path.join(folder, "git"), os.readlink(os.path.join(folder, "git"))
    os.remove(git)
    os.symlink("/nowhere", git)
    subprocess.run([sys.executable, os.path.join(source, "test", "listed_path.py"), folder, *listed], check=True,
                   capture_output=True)
    problems += ["a link of the earlier folder stays"] if os.path.lexists(os.path.join(folder, "stale")) else []
    problems += [f"git leads to {os.readlink(git)}, not {git_target}"] if os.readlink(git) != git_target else []
    problems += ["the right link of bash was made again"] if os.lstat(bash).st_mtime_ns != 10**18 else []
    problems += [] if os.path.lexists(making) else ["a link another run is making was taken away"]
    problems += [f"left in the folder: {n}" for n in os.listdir(folder) if n.startswith(".") and n != ".git"]
    # A link or a file where the folder goes is put aside.
    for what, make in (("a link", lambda p: os.symlink("/nowhere", p)), ("a file", lambda p: open(p, "w").close())):
        make(folder + what[2:])
        r = subprocess.run([sys.executable, os.path.join(source, "test", "listed_path.py"), folder + what[2:],
                            *listed], capture_output=True, text=True)
        if r.returncode != 0 or os.path.islink(folder + what[2:]) or "bash" not in os.listdir(folder + what[2:]):
            problems.append(f"with {what} where the folder goes: exit {r.returncode}, {r.stderr.strip()}")
    # A named package that is not installed makes no PATH: the run must stop.
    r = subprocess.run([sys.executable, os.path.join(source, "test", "listed_path.py"), folder + "2", *listed,
                        "tavrix-no-such-package"], capture_output=True, text=True)
    if r.returncode == 0 or r.stdout or "not installed: tavrix-no-such-package" not in r.stderr:
        problems.append(f"with a package not installed: exit {r.returncode}, printed {r.stdout!r} {r.stderr!r}")
    return problems


def main(argv):
    args = source_and_scratch(argv, __doc__)
    if args is None:
        return 2
    source, scratch = args
    os.makedirs(scratch)
    results = Results()
    for what, wanted, expected in CLOSURES:
        got = listed_path.base_and_closure(RECORDS, wanted)
        results.check(f"packages: {what}", [] if got == expected else
                      [f"got {sorted(got)}", f"expected {sorted(expected)}"])
    for what, entries, expected in ENTRIES:
        got = listed_path.kept_programs(entries, OWNED)
        results.check(f"programs: {what}", [] if got == expected else [f"got {got}, expected {expected}"])
    results.check("this machine: the folder made from scripts/common.sh's list", machine_problems(source, scratch))
    return results.status(scratch)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
