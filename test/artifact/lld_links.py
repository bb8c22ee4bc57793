"""Small files that LLVM 14's own tools write and read, for the tests of
the check's decoders: a source compiled by clang-14 for an Android ABI and
linked by lld-14 with the flags a case names, and llvm-readelf-14's and
llvm-dwarfdump-14's reading of the result. None of them shares code with
the check: where they agree with it, it reads the file as they do. The
targets and the way a tool is run are those of linked_files."""
import os

from linked_files import TARGETS, run


class Tools:
    """clang-14, ld.lld-14, llvm-readelf-14 and llvm-dwarfdump-14, and the scratch folder the files go to."""

    def __init__(self, clang, lld, readelf, dwarfdump, work):
        self.clang, self.lld, self.readelf, self.dwarfdump, self.work = clang, lld, readelf, dwarfdump, work
        os.makedirs(work, exist_ok=True)

    def link(self, name, abi, source, language="c", flags=(), link_flags=("-shared",)):
        """The bytes of the file that source (C or assembly) gives, compiled
        for abi and linked with link_flags; its path is self.path(name)."""
        src = os.path.join(self.work, name + (".c" if language == "c" else ".s"))
        with open(src, "w") as f:
            f.write(source)
        obj = os.path.join(self.work, name + ".o")
        run([self.clang, f"--target={TARGETS[abi]}", "-fPIC", "-O2", "-c", "-x",
             "c" if language == "c" else "assembler", *flags, src, "-o", obj])
        run([self.lld, *link_flags, obj, "-o", self.path(name)])
        with open(self.path(name), "rb") as f:
            return f.read()

    def path(self, name):
        return os.path.join(self.work, name + ".so")

    def read(self, name, *options):
        """What llvm-readelf-14 prints with these options for the file name."""
        return run([self.readelf, *options, self.path(name)])


def relocation_sections(text):
    """{file offset: [(r_offset, type), ...]} of each relocation section that
    llvm-readelf -r prints, packed (APS2, RELR) ones decoded, in its order;
    the type is the low byte (32-bit) or the low half (64-bit) of r_info."""
    sections, rows = {}, None
    for line in text.splitlines():
        words = line.split()
        if line.startswith("Relocation section"):
            rows = sections.setdefault(int(words[words.index("offset") + 1], 16), [])
        elif rows is not None and len(words) >= 3 and words[2].startswith("R_"):
            info = int(words[1], 16)
            rows.append((int(words[0], 16), info & (0xFF if len(words[1]) == 8 else 0xFFFFFFFF)))
    return sections
