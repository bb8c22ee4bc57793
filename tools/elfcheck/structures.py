"""ELF's numbers and structures: segment, section and dynamic tag types,
flags, the ARM relocation types, and the layout of each record the check
reads, in either class."""
import collections

PT_LOAD, PT_DYNAMIC, PT_NOTE, PT_PHDR, PT_TLS = 1, 2, 4, 6, 7
PT_GNU_EH_FRAME, PT_GNU_STACK, PT_GNU_RELRO, PT_GNU_PROPERTY = 0x6474E550, 0x6474E551, 0x6474E552, 0x6474E553
PT_ARM_EXIDX = 0x70000001
PF_X, PF_W = 1, 2
SHT_SYMTAB, SHT_STRTAB, SHT_DYNAMIC, SHT_NOBITS, SHT_DYNSYM = 2, 3, 6, 8, 11
DT = dict(NULL=0, NEEDED=1, PLTRELSZ=2, PLTGOT=3, HASH=4, STRTAB=5, SYMTAB=6, RELA=7, RELASZ=8, RELAENT=9,
          STRSZ=10, SYMENT=11, INIT=12, FINI=13, SONAME=14, RPATH=15, SYMBOLIC=16, REL=17, RELSZ=18, RELENT=19,
          PLTREL=20, DEBUG=21, TEXTREL=22, JMPREL=23, BIND_NOW=24, INIT_ARRAY=25, FINI_ARRAY=26,
          INIT_ARRAYSZ=27, FINI_ARRAYSZ=28, RUNPATH=29, FLAGS=30, PREINIT_ARRAY=32, PREINIT_ARRAYSZ=33,
          RELRSZ=35, RELR=36, RELRENT=37, ANDROID_REL=0x6000000F, ANDROID_RELSZ=0x60000010,
          ANDROID_RELA=0x60000011, ANDROID_RELASZ=0x60000012, ANDROID_RELR=0x6FFFE000,
          ANDROID_RELRSZ=0x6FFFE001, ANDROID_RELRENT=0x6FFFE003, GNU_HASH=0x6FFFFEF5, TLSDESC_PLT=0x6FFFFEF6,
          TLSDESC_GOT=0x6FFFFEF7, VERSYM=0x6FFFFFF0, RELACOUNT=0x6FFFFFF9, RELCOUNT=0x6FFFFFFA,
          FLAGS_1=0x6FFFFFFB, VERDEF=0x6FFFFFFC, VERDEFNUM=0x6FFFFFFD, VERNEED=0x6FFFFFFE, VERNEEDNUM=0x6FFFFFFF,
          AARCH64_BTI_PLT=0x70000001, AARCH64_PAC_PLT=0x70000003, AARCH64_VARIANT_PCS=0x70000005)
DT_NAMES = {v: k for k, v in DT.items()}
DF_TEXTREL, DF_BIND_NOW = 0x4, 0x8
DF_1_NOW, DF_1_GLOBAL, DF_1_NODELETE, DF_1_ORIGIN, DF_1_PIE = 0x1, 0x2, 0x8, 0x80, 0x08000000
ARM_RELOCS = {0: "NONE", 2: "ABS32", 3: "REL32", 17: "TLS_DTPMOD32", 20: "COPY", 21: "GLOB_DAT", 22: "JUMP_SLOT",
              23: "RELATIVE", 160: "IRELATIVE"}
AARCH64_RELOCS = {0: "NONE", 257: "ABS64", 258: "ABS32", 259: "ABS16", 260: "PREL64", 261: "PREL32", 262: "PREL16",
                  1024: "COPY", 1025: "GLOB_DAT", 1026: "JUMP_SLOT", 1027: "RELATIVE", 1028: "TLS_DTPMOD64",
                  1029: "TLS_DTPREL64", 1030: "TLS_TPREL64", 1031: "TLSDESC", 1032: "IRELATIVE"}
RELATIVE = {"armeabi-v7a": 23, "arm64-v8a": 1027}
IRELATIVE = {"armeabi-v7a": 160, "arm64-v8a": 1032}
EM = {"armeabi-v7a": 40, "arm64-v8a": 183}
EF_ARM_EABIMASK, EF_ARM_EABI_VER5, EF_ARM_ABI_FLOAT_SOFT = 0xFF000000, 0x05000000, 0x200
ET_DYN = 3
GNU_PROPERTY_AARCH64_FEATURE_1_AND, NT_GNU_PROPERTY_TYPE_0 = 0xC0000000, 5


class Layout(collections.namedtuple("Layout", "size32 size64 fields")):
    """An ELF structure: its size and, per field, (32-bit offset, format, 64-bit offset, format)."""

    def size(self, wide):
        return self.size64 if wide else self.size32

    def field(self, name, wide):
        off32, fmt32, off64, fmt64 = self.fields[name]
        return (off64, fmt64) if wide else (off32, fmt32)


EHDR = Layout(52, 64, dict(type=(16, "H", 16, "H"), machine=(18, "H", 18, "H"), version=(20, "I", 20, "I"),
                           phoff=(28, "I", 32, "Q"), shoff=(32, "I", 40, "Q"), flags=(36, "I", 48, "I"),
                           phentsize=(42, "H", 54, "H"), phnum=(44, "H", 56, "H"), shentsize=(46, "H", 58, "H"),
                           shnum=(48, "H", 60, "H"), shstrndx=(50, "H", 62, "H")))
PHDR = Layout(32, 56, dict(type=(0, "I", 0, "I"), flags=(24, "I", 4, "I"), offset=(4, "I", 8, "Q"),
                           vaddr=(8, "I", 16, "Q"), filesz=(16, "I", 32, "Q"), memsz=(20, "I", 40, "Q"),
                           align=(28, "I", 48, "Q")))
SHDR = Layout(40, 64, dict(name=(0, "I", 0, "I"), type=(4, "I", 4, "I"), flags=(8, "I", 8, "Q"),
                           addr=(12, "I", 16, "Q"), offset=(16, "I", 24, "Q"), size=(20, "I", 32, "Q"),
                           link=(24, "I", 40, "I"), entsize=(36, "I", 56, "Q")))
DYN = Layout(8, 16, dict(tag=(0, "i", 0, "q"), val=(4, "I", 8, "Q")))
SYM = Layout(16, 24, dict(name=(0, "I", 0, "I"), value=(4, "I", 8, "Q"), size=(8, "I", 16, "Q"),
                          info=(12, "B", 4, "B"), other=(13, "B", 5, "B"), shndx=(14, "H", 6, "H")))
REL = Layout(8, 16, dict(offset=(0, "I", 0, "Q"), info=(4, "I", 8, "Q")))
RELA = Layout(12, 24, dict(offset=(0, "I", 0, "Q"), info=(4, "I", 8, "Q"), addend=(8, "i", 16, "q")))
# The flags of a group in a packed (APS2) relocation table.
GROUPED_BY_INFO, GROUPED_BY_OFFSET_DELTA, GROUPED_BY_ADDEND, GROUP_HAS_ADDEND = 1, 2, 4, 8
Symbol = collections.namedtuple("Symbol", "name value size bind type visibility shndx")


class Malformed(Exception):
    """A structure that does not fit in the file."""
