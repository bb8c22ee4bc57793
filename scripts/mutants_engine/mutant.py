"""A mutant: one edit of one file's bytes, where it stands and what it changed."""
from dataclasses import dataclass


@dataclass(frozen=True)
class Mutant:
    file: str  # path from the source root
    line: int  # the line of the edit's start
    lines: tuple  # every line the edited code spans: the tests that run any of them are tried
    change: str  # what changed, as the reader sees it: "`a < b` -> `a <= b`"
    start: int  # byte offsets of the edit in the file
    end: int
    text: bytes  # what replaces bytes start:end

    def key(self):
        """How the survivors and the list of equivalent ones name it."""
        return f"{self.file}:{self.line}: {self.change}"

    def apply(self, source):
        return source[:self.start] + self.text + source[self.end:]


def shorten(text, width=70):
    """One line of at most width characters."""
    text = " ".join(text.split())
    return text if len(text) <= width else text[:width - 3] + "..."


def unique(mutants, source):
    """The mutants in order, without one that gives the source unchanged or
    the same file as an earlier one; those on a line with the same change
    get the number of each occurrence, so that every key names one mutant."""
    seen, out, counts = {source}, [], {}
    for m in mutants:
        result = m.apply(source)
        if result in seen:
            continue
        seen.add(result)
        n = counts[m.key()] = counts.get(m.key(), 0) + 1
        out.append(m if n == 1 else Mutant(m.file, m.line, m.lines, f"{m.change} (#{n})", m.start, m.end, m.text))
    return out
