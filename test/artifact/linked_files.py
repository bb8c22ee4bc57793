"""Small shared libraries that clang and lld link from C written here, for
either device ABI, and llvm-readelf's reading of a file: the oracles of the
tests of the check's reader and predicates (tools/elfcheck/), neither of
them written here.

The tools are named by the test's command line (CMake finds them), and a
missing one fails the test: it never passes untried."""
import os
import re
import subprocess

# Clang's target for each device ABI; any other ABI given is a target itself.
TARGETS = {"armeabi-v7a": "armv7a-linux-androideabi25", "arm64-v8a": "aarch64-linux-android25"}

# The library the files import from: functions and an object.
PROVIDER = """
int property_get(const char *key, char *value, const char *fallback) { return key[0] + value[0] + fallback[0]; }
int imported_level = 1;
int imported_0(int x) { return x; }
int imported_1(int x) { return x; }
int imported_2(int x) { return x; }
int imported_3(int x) { return x; }
int imported_4(int x) { return x; }
"""

# A layout of lld's linker scripts in which the dynamic tables lie in a
# PT_LOAD of their own at an address 0x20000 past its file offset: the
# hash tables at its start, the dynamic symbols at its end, and the PLT
# relocations at the end of the writable PT_LOAD.
MOVED_LAYOUT = """
PHDRS { code PT_LOAD FILEHDR PHDRS; tables PT_LOAD; data PT_LOAD; dyn PT_DYNAMIC; }
SECTIONS {
  . = SIZEOF_HEADERS;
  .text : { *(.text*) } :code
  .plt : { *(.plt) } :code
  . = ALIGN(0x1000) + 0x20000 + (. & 0xFFF);
  .gnu.hash : { *(.gnu.hash) } :tables
  .hash : { *(.hash) } :tables
  .dynstr : { *(.dynstr) } :tables
  .rodata : { *(.rodata*) } :tables
  .rel.dyn : { *(.rel.dyn) } :tables
  .rela.dyn : { *(.rela.dyn) } :tables
  .relr.dyn : { *(.relr.dyn) } :tables
  .dynsym : { *(.dynsym) } :tables
  . = ALIGN(0x1000) + 0x20000 + (. & 0xFFF);
  .dynamic : { *(.dynamic) } :data :dyn
  .got : { *(.got) } :data
  .data : { *(.data*) } :data
  .bss : { *(.bss*) } :data
  .got.plt : { *(.got.plt) } :data
  .rel.plt : { *(.rel.plt) } :data
  .rela.plt : { *(.rela.plt) } :data
}
"""


def run(cmd):
    """What the command prints; its output and exit status where it fails."""
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False)
    if done.returncode:
        raise RuntimeError(f"{' '.join(cmd)}: exit {done.returncode}\n{done.stdout}")
    return done.stdout


class Tools:
    """clang, ld.lld and llvm-readelf, and the folder the files go in."""

    def __init__(self, clang, lld, readelf, work):
        self.clang, self.lld, self.readelf, self.work = clang, lld, readelf, work
        self.linked = {}
        os.makedirs(work, exist_ok=True)

    def run(self, *cmd):
        return run(cmd)

    def link(self, name, abi, source, *flags, needs=(("libprovider.so", PROVIDER),), script=None, cflags=()):
        """The bytes of the shared library lld links from the C source, for
        abi, with these linker flags; against the libraries of needs, each
        (soname, its C source), which it then needs; with the linker script
        given and the compiler's flags."""
        folder = os.path.join(self.work, abi)
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        libs = [self.needed(folder, abi, soname, text) for soname, text in needs]
        if script is not None:
            with open(path + ".lds", "w", encoding="utf-8") as f:
                f.write(script)
            flags += ("-T", path + ".lds")
        with open(self.shared(path, abi, source, cflags, *flags, *libs), "rb") as f:
            return f.read()

    def needed(self, folder, abi, soname, source):
        """The library of this soname linked from source, once for each ABI."""
        key = (abi, soname, source)
        if key not in self.linked:
            self.linked[key] = self.shared(os.path.join(folder, f"{len(self.linked)}-{soname}"), abi, source, (),
                                           "-soname", soname)
        return self.linked[key]

    def shared(self, path, abi, source, cflags, *flags):
        with open(path + ".c", "w", encoding="utf-8") as f:
            f.write(source)
        self.run(self.clang, "-x", "c", "-target", TARGETS.get(abi, abi), "-fPIC", "-O1", "-fno-unwind-tables",
                 "-fno-asynchronous-unwind-tables", *cflags, "-c", path + ".c", "-o", path + ".o")
        self.run(self.lld, "-shared", "-o", path, path + ".o", *flags)
        return path

    def read(self, data, name, *options):
        """llvm-readelf's LLVM-style reading of the bytes, with its options,
        as a Node; its warnings are in the Node's lines."""
        path = os.path.join(self.work, name)
        with open(path, "wb") as f:
            f.write(data)
        done = subprocess.run([self.readelf, "--elf-output-style=LLVM", *options, path], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, check=False)
        return parse(done.stdout)


class Node:
    """A block of llvm-readelf's LLVM style: `Name {` or `Name [ (note)`, its
    `Key: value` fields, the blocks inside it, and its other lines."""

    def __init__(self, name, note=None):
        self.name, self.note, self.fields, self.children, self.lines = name, note, {}, [], []

    def all(self, name):
        return [c for c in self.children if c.name == name]

    def one(self, name):
        found = self.all(name)
        return found[0] if found else None

    def number(self, key):
        """The field as a number: written as it is, or after its name in brackets."""
        value = self.fields[key].strip()
        found = re.search(r"\((0x[0-9A-Fa-f]+|\d+)\)$", value)
        return int(found.group(1) if found else value.split()[0], 0)

    def name_of(self, key):
        """A field written `name (number)`: the name."""
        return re.sub(r"\s*\((0x[0-9A-Fa-f]+|\d+)\)$", "", self.fields[key].strip())


def parse(text):
    """The Node of llvm-readelf's LLVM-style output."""
    root = Node("file")
    stack = [root]
    for line in text.splitlines():
        s = line.strip()
        if s in ("}", "]"):
            if len(stack) > 1:
                stack.pop()
            continue
        opened = re.fullmatch(r"(.*?)\s*[{\[](?:\s*\((.*)\))?", s)
        if opened and s:
            node = Node(opened.group(1), opened.group(2))
            stack[-1].children.append(node)
            stack.append(node)
            continue
        key, sep, value = s.partition(":")
        if sep and stack[-1].name != "DynamicSection" and re.fullmatch(r"[A-Za-z/]+", key):
            stack[-1].fields[key] = value.strip()
        elif s:
            stack[-1].lines.append(s)
    return root
