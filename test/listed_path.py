#!/usr/bin/env python3
"""The PATH that the builds and tests run with: a folder of links to the
programs that a fresh Debian 12 has once the packages named are installed,
and to nothing else. A program installed by hand on this machine, or by a
package that is not named (lld's unversioned ld.lld, say), is not on it, so
that a run that needs one fails here as it fails on a user's fresh machine.

A fresh Debian 12 (debootstrap --variant=minbase) holds the packages of
priority required, the essential ones and apt; apt then installs the named
packages and what they depend on (Depends and Pre-Depends, not Recommends,
as --no-install-recommends does). dpkg's own database is read for that:
installed packages only, with their fields as dpkg keeps them. A program is
kept where a package of that set owns its path in a PATH folder, or where
that path is a link through /etc/alternatives (made by update-alternatives,
owned by no package) to a file the set owns.

  listed_path.py DIR PACKAGE...   makes DIR anew with those links; prints DIR
"""
import os
import re
import subprocess
import sys

PATH_DIRS = ("/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin")
FIELDS = "${Package}\t${db:Status-Abbrev}\t${Essential}\t${Priority}\t${Provides}\t${Depends}\t${Pre-Depends}\n"


def names(field):
    """The groups of a Depends-like field, each a list of alternative package
    names, without versions or architecture qualifiers."""
    groups = []
    for group in filter(None, (g.strip() for g in field.split(","))):
        groups.append([re.split(r"[\s(:]", a.strip(), maxsplit=1)[0] for a in group.split("|")])
    return groups


def base_and_closure(records, wanted):
    """The installed packages a fresh machine has after installing WANTED.
    RECORDS holds, per installed package: (name, essential, priority,
    provides, depends), the last two as names() gives them. Of a group of
    alternatives, the first that is installed (or provided) is taken, as apt
    takes the first it can."""
    installed = {r[0]: r for r in records}
    providers = {}
    for name, _, _, provides, _ in records:
        for group in provides:
            providers.setdefault(group[0], name)
    todo = [p for p in wanted if p in installed] + ["apt"]
    todo += [r[0] for r in records if r[1] == "yes" or r[2] == "required"]
    seen = set()
    while todo:
        name = todo.pop()
        if name in seen or name not in installed:
            continue
        seen.add(name)
        for group in installed[name][4]:
            chosen = next((a if a in installed else providers[a] for a in group
                           if a in installed or a in providers), None)
            if chosen:
                todo.append(chosen)
    return seen


def merged(path):
    """PATH as it is on a merged /usr, where /bin is /usr/bin."""
    for top in ("/bin/", "/sbin/", "/lib/"):
        if path.startswith(top):
            return "/usr" + path
    return path


def kept_programs(entries, owned):
    """Of ENTRIES, (name, path, link target or None, real path) for each
    program in a PATH folder, those that OWNED (the merged paths of the set's
    files) holds; one per name, the first PATH folder's."""
    kept = {}
    for name, path, target, real in entries:
        ours = merged(path) in owned
        alternative = target is not None and target.startswith("/etc/alternatives/") and merged(real) in owned
        if (ours or alternative) and name not in kept:
            kept[name] = path
    return kept


def records(text):
    """The installed packages, as base_and_closure() takes them, from what
    dpkg-query prints with FIELDS."""
    found = []
    for line in text.splitlines():
        name, status, essential, priority, provides, depends, pre = line.split("\t")
        if status.startswith("ii"):
            found.append((name, essential, priority, names(provides), names(depends) + names(pre)))
    return found


def read_dpkg(wanted):
    """The merged paths of the files of the fresh machine's packages, from dpkg."""
    out = subprocess.run(["dpkg-query", "-W", "-f", FIELDS], check=True, capture_output=True, text=True).stdout
    packages = sorted(base_and_closure(records(out), wanted))
    missing = [p for p in wanted if p not in packages]
    if missing:
        sys.exit(f"listed_path.py: not installed: {' '.join(missing)}")
    files = subprocess.run(["dpkg-query", "-L", *packages], check=True, capture_output=True, text=True).stdout
    return {merged(f) for f in files.splitlines()}


def path_entries():
    """Every file in the PATH folders, as kept_programs() takes them."""
    entries, done = [], set()
    for folder in PATH_DIRS:
        real_folder = os.path.realpath(folder)
        if real_folder in done or not os.path.isdir(folder):
            continue
        done.add(real_folder)
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            target = os.readlink(path) if os.path.islink(path) else None
            if target is not None and not target.startswith("/"):
                target = os.path.normpath(os.path.join(os.path.dirname(path), target))
            entries.append((name, path, target, os.path.realpath(path)))
    return entries


def main(out_dir, wanted):
    programs = kept_programs(path_entries(), read_dpkg(wanted))
    # Each link is replaced in one step and the folder is never emptied, so
    # that a run already going on in this tree (scripts/test beside
    # scripts/mutants) finds every program while another run remakes it.
    if os.path.islink(out_dir) or os.path.isfile(out_dir):
        os.remove(out_dir)
    os.makedirs(out_dir, exist_ok=True)
    for name, path in programs.items():
        link = os.path.join(out_dir, name)
        if not (os.path.islink(link) and os.readlink(link) == path):
            new = os.path.join(out_dir, f".{name}.{os.getpid()}")
            os.symlink(path, new)
            os.replace(new, link)
    for name in set(os.listdir(out_dir)) - set(programs):
        if not name.startswith("."):
            os.remove(os.path.join(out_dir, name))
    print(os.path.abspath(out_dir))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2:])
