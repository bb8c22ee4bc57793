"""The build rules' predicates: what our build must give the device file,
though no loader asks it. Each is named after its rule, takes the file
(reader.Elf) and the ABI, and yields what it found where the file breaks the
rule; BUILD, at the end, lists them."""
from .structures import (DF_1_NOW, DF_BIND_NOW, EF_ARM_ABI_FLOAT_SOFT, EF_ARM_EABI_VER5, EF_ARM_EABIMASK,
                         GNU_PROPERTY_AARCH64_FEATURE_1_AND, NT_GNU_PROPERTY_TYPE_0, PF_X, PT_GNU_PROPERTY,
                         PT_GNU_RELRO, PT_GNU_STACK, PT_LOAD, PT_TLS, Malformed)

# The alignment that Android 15's prebuilt check asks of either file.
PREBUILT_ALIGN = 16384


def branch_protection(elf):
    """The AArch64 feature bits (BTI 1, PAC 2) of the PT_GNU_PROPERTY notes."""
    bits = 0
    for seg in elf.segments(PT_GNU_PROPERTY):
        at, end = seg["offset"], seg["offset"] + seg["filesz"]
        while at + 12 <= end:
            namesz, descsz, note_type = elf.unpack(at, "III")
            desc = at + 12 + (namesz + 3) // 4 * 4
            if note_type == NT_GNU_PROPERTY_TYPE_0:
                p, limit = desc, min(desc + descsz, end)
                while p + 8 <= limit:
                    pr_type, pr_size = elf.unpack(p, "II")
                    after = p + 8 + (pr_size + 7) // 8 * 8
                    # A property counts only where it fits in the descriptor, padding included.
                    if pr_type == GNU_PROPERTY_AARCH64_FEATURE_1_AND and pr_size >= 4 and after <= limit:
                        bits |= elf.unpack(p + 8, "I")[0]
                    p = after
            at = desc + (descsz + 3) // 4 * 4
    return bits



def eabi(elf, abi):
    if elf.e_flags & EF_ARM_EABIMASK != EF_ARM_EABI_VER5 or not elf.e_flags & EF_ARM_ABI_FLOAT_SOFT:
        yield f"e_flags {elf.e_flags:#x}"


def bind_now(elf, abi):
    if not (elf.tag_values("BIND_NOW") or elf.tag("FLAGS", 0) & DF_BIND_NOW or elf.tag("FLAGS_1", 0) & DF_1_NOW):
        yield "neither DT_BIND_NOW, DF_BIND_NOW nor DF_1_NOW"


def relro(elf, abi):
    if not elf.segments(PT_GNU_RELRO):
        yield "none"


def no_tls(elf, abi):
    tls = [n for n in ("TLSDESC_PLT", "TLSDESC_GOT") if elf.tag_values(n)]
    if elf.segments(PT_TLS) or tls:
        yield ", ".join(["PT_TLS"] * bool(elf.segments(PT_TLS)) + ["DT_" + n for n in tls])


def no_relr(elf, abi):
    relr = [n for n in ("RELR", "ANDROID_RELR") if elf.tag_values(n)]
    if relr:
        yield ", ".join("DT_" + n for n in relr)


def gnu_stack(elf, abi):
    stack = elf.segments(PT_GNU_STACK)
    if not stack or any(p["flags"] & PF_X for p in stack):
        yield "missing" if not stack else "executable"


def unwind(elf, abi):
    text = elf.section(".text")
    functions = [s.value & ~1 for s in elf.symbols() if s.type == 2 and s.shndx != 0]
    code_end = text["addr"] + text["size"] if text else max(functions, default=0) + 1
    # Unwinders read these tables, the loader does not: a malformed one breaks this rule alone.
    try:
        if abi == "armeabi-v7a":
            # The last entry may be the linker's EXIDX_CANTUNWIND end marker after the code.
            entries = elf.exidx_entries()
            cant = [f"{a:#x}" for a, word in entries if word == 1 and a < code_end]
            uncovered = [f"{f:#x}" for f in functions if not any(a <= f for a, _ in entries)]
            if not entries or cant or uncovered:
                yield ("no PT_ARM_EXIDX" if not entries else f"EXIDX_CANTUNWIND for code at {cant}"
                       if cant else f"no entry for the functions at {uncovered}")
        else:
            ranges = elf.fde_ranges()
            covered = text["addr"] if text else min(functions, default=code_end)
            for start, end in sorted(ranges):
                if start > covered:
                    break
                covered = max(covered, end)
            uncovered = [f"{f:#x}" for f in functions if not any(a <= f < end for a, end in ranges)]
            if not ranges or covered < code_end or uncovered:
                yield ("no PT_GNU_EH_FRAME table" if not ranges else
                       f"{len(ranges)} FDEs cover .text up to {covered:#x} of {code_end:#x}"
                       + (f", not the functions at {uncovered}" if uncovered else ""))
    except Malformed as e:
        yield f"malformed: {e}"


def no_branch_protection(elf, abi):
    tags = [n for n in ("AARCH64_BTI_PLT", "AARCH64_PAC_PLT") if elf.tag_values(n)]
    bits = branch_protection(elf)
    if tags or bits:
        yield ", ".join(["DT_" + n for n in tags] + ([f"PT_GNU_PROPERTY feature bits {bits:#x}"] if bits else []))


def prebuilt_align_16k(elf, abi):
    small = [f"{p['vaddr']:#x} has p_align {p['align']:#x}" for p in elf.segments(PT_LOAD)
             if p["align"] < PREBUILT_ALIGN]
    if small:
        yield "PT_LOAD at " + ", ".join(small)


def stripped(elf, abi):
    unstripped = [n for n in elf.section_names() if n == ".symtab" or n.startswith(".debug")]
    if unstripped:
        yield f"holds {', '.join(unstripped)}"


# (rule id, predicate), in order; each runs only where its rule stands for
# the ABI (rules.py).
BUILD = [
    ("eabi", eabi),
    ("bind-now", bind_now),
    ("relro", relro),
    ("no-tls", no_tls),
    ("no-relr", no_relr),
    ("gnu-stack", gnu_stack),
    ("unwind", unwind),
    ("no-branch-protection", no_branch_protection),
    ("prebuilt-align-16k", prebuilt_align_16k),
    ("stripped", stripped),
]
