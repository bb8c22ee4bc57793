"""The loading-rule check behind tools/elf_rules.py, the command:

  structures.py  ELF's numbers and the layouts of its records
  reader.py      the file as the linker reads it, bounds-checked (Elf)
  decoders.py    RELR, packed (APS2) relocations and the unwind tables
  rules.py       the rules and what each release does, as data
  loader.py      the headers' and segments' predicates, and LOADER: every
                 loader and format rule's predicate in the linker's order
  dynamic.py     the dynamic table's predicates
  interface.py   the interface rules' predicates, the host machine's among them
  build.py       the build rules' predicates
  check.py       check(): each group in turn, on a file's bytes

Whoever imports it sets sys.dont_write_bytecode first (or runs Python with
-B or PYTHONDONTWRITEBYTECODE=1): the tree stays free of Python caches.
"""
