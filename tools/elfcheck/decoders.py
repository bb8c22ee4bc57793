"""The decoders of the tables that pack their entries: RELR and Android's
packed (APS2) relocations, and the unwind tables (ARM EXIDX, the
.eh_frame_hdr search table and its FDEs). They read through the Elf's
bounds-checked unpack and read, so a table cut short raises Malformed."""
import struct

from .structures import (GROUP_HAS_ADDEND, GROUPED_BY_ADDEND, GROUPED_BY_INFO, GROUPED_BY_OFFSET_DELTA,
                         PT_ARM_EXIDX, PT_GNU_EH_FRAME, Malformed)


class Decoders:
    """The decoding half of Elf (reader.py), which it is mixed into."""

    def relr(self, at, size):
        """The addresses a RELR table at file offset at relocates: an even entry
        is an address, an odd one a bitmap of the words after the last."""
        word = 8 if self.wide else 4
        out, base = [], None
        for entry_at in range(at, at + size - word + 1, word):
            entry = self.unpack(entry_at, "Q" if self.wide else "I")[0]
            if not entry & 1:
                out.append(entry)
                base = entry + word
                continue
            if base is None:
                raise Malformed(f"RELR bitmap at offset {entry_at:#x} before any address")
            out += [base + i * word for i in range(word * 8 - 1) if entry >> (i + 1) & 1]
            base += (word * 8 - 1) * word
        return out

    def packed(self, at, size, rela, groups=None):
        """(offset, info) of each relocation of an APS2 table at file offset
        at: SLEB128 numbers, the count and first offset, then groups of
        relocations that share their offset step, info or addend. Each
        group's flags are added to the list groups, where one is given."""
        end = at + size
        if self.data[at:at + 4] != b"APS2":
            raise Malformed(f"packed relocations at offset {at:#x} do not start with APS2")
        at += 4

        def number():
            nonlocal at
            value = shift = 0
            while True:
                if at >= end:
                    raise Malformed("packed relocations end inside a number")
                byte = self.data[at]
                at += 1
                value |= (byte & 0x7F) << shift
                shift += 7
                if not byte & 0x80:
                    return value - (1 << shift) if byte & 0x40 else value

        count, offset = number(), number()
        if not 0 <= count <= 1 << 20:  # a group may hold any number in a few bytes: a bound on the work
            raise Malformed(f"packed relocations claim {count} entries")
        out = []
        while len(out) < count:
            group, flags = number(), number()
            if groups is not None:
                groups.append(flags)
            if not 0 < group <= count - len(out):
                raise Malformed(f"a packed relocation group of {group} with {count - len(out)} left")
            delta = number() if flags & GROUPED_BY_OFFSET_DELTA else None
            info = number() if flags & GROUPED_BY_INFO else None
            if rela and flags & GROUP_HAS_ADDEND and flags & GROUPED_BY_ADDEND:
                number()
            for _ in range(group):
                offset += number() if delta is None else delta
                out.append((offset, number() if info is None else info))
                if rela and flags & GROUP_HAS_ADDEND and not flags & GROUPED_BY_ADDEND:
                    number()
        return out

    def pointer(self, at, encoding, base=None):
        """A DWARF-encoded pointer at address at: (value, its size); base is
        what a datarel one is relative to, None where unwinders refuse it
        (in a CIE or an FDE)."""
        fmt = {0x0: "Q" if self.wide else "I", 0x2: "H", 0x3: "I", 0x4: "Q", 0xA: "h", 0xB: "i", 0xC: "q"}.get(
            encoding & 0xF)
        relative = {0x00: 0, 0x10: at, 0x30: base}.get(encoding & 0x70)
        if fmt is None or relative is None:
            raise Malformed(f"pointer encoding {encoding:#x} at {at:#x}")
        return (self.read(at, fmt)[0] + relative) & 0xFFFFFFFFFFFFFFFF, struct.calcsize(fmt)

    def exidx_entries(self):
        """(code address, second word) of each ARM EXIDX entry; the word 1 is
        EXIDX_CANTUNWIND. Each entry covers the code up to the next one's."""
        out = []
        for seg in self.segments(PT_ARM_EXIDX)[:1]:
            for at in range(seg["vaddr"], seg["vaddr"] + seg["filesz"] - 7, 8):
                prel31, word = self.read(at, "II")
                out.append(((at + (prel31 ^ 0x40000000) - 0x40000000) & 0xFFFFFFFF, word))
        return out

    def fde_ranges(self):
        """(start, end) of the code of each FDE in the PT_GNU_EH_FRAME table."""
        out = []
        for seg in self.segments(PT_GNU_EH_FRAME)[:1]:
            hdr = seg["vaddr"]
            version, ptr_enc, count_enc, table_enc = self.read(hdr, "BBBB")
            if version != 1 or table_enc != 0x3B:  # datarel sdata4: the sorted search table
                raise Malformed(f".eh_frame_hdr version {version}, table encoding {table_enc:#x}")
            at = hdr + 4 + self.pointer(hdr + 4, ptr_enc, hdr)[1]
            count, size = self.pointer(at, count_enc, hdr)
            for i in range(count):  # no bound needed: the entries are read from the file, which ends
                start, fde = ((v + hdr) & 0xFFFFFFFFFFFFFFFF for v in self.read(at + size + 8 * i, "ii"))
                begin, length = self.fde_range(fde)
                if begin != start:
                    raise Malformed(f"the table's entry {i} says {start:#x}, its FDE {begin:#x}")
                out.append((begin, begin + length))
        return out

    def fde_range(self, fde):
        """(pc_begin, pc_range) of the FDE at address fde."""
        length, cie_pointer = self.read(fde, "Ii")
        if length in (0, 0xFFFFFFFF) or cie_pointer <= 0:
            raise Malformed(f"no FDE at {fde:#x}")
        cie = fde + 4 - cie_pointer
        if self.read(cie + 4, "I")[0] != 0:  # a CIE's id is 0
            raise Malformed(f"no CIE at {cie:#x} for the FDE at {fde:#x}")
        version = self.read(cie + 8, "B")[0]
        if version not in (1, 3):  # those of .eh_frame: unwinders refuse the others
            raise Malformed(f"CIE version {version} at {cie:#x}")
        at = cie + 9
        augmentation = self.c_string(self.offset_of(at))
        at += len(augmentation) + 1
        at = self.leb128_end(self.leb128_end(at))  # code and data alignment factors
        at = at + 1 if version == 1 else self.leb128_end(at)  # return register, a byte in version 1
        encoding = 0
        if augmentation.startswith("z"):
            at = self.leb128_end(at)  # the augmentation data's length
            for c in augmentation[1:]:
                if c == "R":
                    encoding = self.read(at, "B")[0]
                    at += 1
                elif c == "L":
                    at += 1
                elif c == "P":
                    at += 1 + self.pointer(at + 1, self.read(at, "B")[0])[1]
        begin, size = self.pointer(fde + 8, encoding)
        return begin, self.pointer(fde + 8 + size, encoding & 0xF)[0]

    def leb128_end(self, at):
        """The address past the LEB128 number at address at."""
        while self.read(at, "B")[0] & 0x80:
            at += 1
        return at + 1
