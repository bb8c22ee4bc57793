"""Small ELF files made byte by byte for the check's tests: an ELF header,
program headers and section headers of either class, packed here from the
layouts of the ELF standard (Elf32_* and Elf64_*), not from the check's
own, so that a wrong offset in either shows."""
import struct

# Each record's fields in the standard's order, with their formats per class.
EHDR_FIELDS = ("type", "machine", "version", "entry", "phoff", "shoff", "flags", "ehsize", "phentsize", "phnum",
               "shentsize", "shnum", "shstrndx")
EHDR_FORMAT = {False: "HHIIIIIHHHHHH", True: "HHIQQQIHHHHHH"}
PHDR_FIELDS = {False: ("type", "offset", "vaddr", "paddr", "filesz", "memsz", "flags", "align"),
               True: ("type", "flags", "offset", "vaddr", "paddr", "filesz", "memsz", "align")}
PHDR_FORMAT = {False: "IIIIIIII", True: "IIQQQQQQ"}
SHDR_FIELDS = ("name", "type", "flags", "addr", "offset", "size", "link", "info", "addralign", "entsize")
SHDR_FORMAT = {False: "IIIIIIIIII", True: "IIQQQQIIQQ"}
EHDR_SIZE = {False: 52, True: 64}
PHDR_SIZE = {False: 32, True: 56}
SHDR_SIZE = {False: 40, True: 64}


def pack(fmt, names, values, order="<"):
    return struct.pack(order + fmt, *(values.get(n, 0) for n in names))


def image(wide, phdrs=(), shdrs=(), size=None, order="<", cls=None, **header):
    """The bytes of a file: its ELF header (fields as keywords, e_phoff and
    e_shoff by default just after it and after the program headers), the
    program and section headers given (dicts of their fields, 0 for those
    left out), zeros up to size bytes, and blob (a dict offset -> bytes)
    written over them. cls is the EI_CLASS byte where it is not wide's."""
    blobs = header.pop("blob", {})
    phoff = header.setdefault("phoff", EHDR_SIZE[wide])
    shoff = header.setdefault("shoff", phoff + len(phdrs) * PHDR_SIZE[wide] if shdrs else 0)
    header.setdefault("phnum", len(phdrs))
    header.setdefault("shnum", len(shdrs))
    header.setdefault("shentsize", SHDR_SIZE[wide])
    header.setdefault("phentsize", PHDR_SIZE[wide])
    header.setdefault("ehsize", EHDR_SIZE[wide])
    header.setdefault("type", 3)
    header.setdefault("machine", 183 if wide else 40)
    header.setdefault("version", 1)
    header.setdefault("shstrndx", 1)
    ident = b"\x7fELF" + bytes([cls or (2 if wide else 1), 2 if order == ">" else 1, 1]) + bytes(9)
    parts = {0: ident + pack(EHDR_FORMAT[wide], EHDR_FIELDS, header, order)}
    if phdrs:
        parts[phoff] = b"".join(pack(PHDR_FORMAT[wide], PHDR_FIELDS[wide], p, order) for p in phdrs)
    if shdrs:
        parts[shoff] = b"".join(pack(SHDR_FORMAT[wide], SHDR_FIELDS, s, order) for s in shdrs)
    parts.update(blobs)
    end = max(at + len(b) for at, b in parts.items())
    data = bytearray(max(end, size or 0))
    for at, b in sorted(parts.items()):
        data[at:at + len(b)] = b
    return bytes(data[:size] if size is not None else data)


def sleb128(n):
    """n as signed LEB128, as Android's packed relocation tables write their numbers."""
    out = bytearray()
    while True:
        byte, n = n & 0x7F, n >> 7
        if (n, byte & 0x40) in ((0, 0), (-1, 0x40)):
            return bytes(out + bytes([byte]))
        out.append(byte | 0x80)
