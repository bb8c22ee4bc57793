"""The mutants of a C or C++ file, found in its tokens (comments, string
and character literals and preprocessor lines are passed over): each
comparison to its neighbour, each integer constant +1 and -1, `&&`/`||`
swapped, a `!` dropped, the condition of each if, while and for forced true
and false, a `return`, `continue` or `break` removed, one element dropped
from a brace initializer list, `+`/`-` (and `+=`/`-=`) swapped, an index
that is not a constant +1 and -1. A mutant the compiler refuses is counted
apart (run.py): the tokens cannot tell a template's brackets from a
comparison everywhere, nor which functions return a value."""
import re

from .mutant import Mutant, shorten, unique

TOKEN = re.compile(rb"""
    (?P<space>\s+|//[^\n]*|/\*.*?\*/)
  | (?P<pre>^[ \t]*\#(?:[^\n\\]|\\.)*)
  | (?P<raw>(?:u8|u|U|L)?R"(?P<delimiter>[^(\s]*)\(.*?\)(?P=delimiter)")
  | (?P<string>(?:u8|u|U|L)?"(?:[^"\\\n]|\\.)*"|(?:u8|u|U|L)?'(?:[^'\\\n]|\\.)*')
  | (?P<number>(?:0[xX][0-9a-fA-F']+|\d[\d']*)(?:\.\d*)?(?:[eE][+-]?\d+)?[uUlLfF]*)
  | (?P<ident>[A-Za-z_]\w*)
  | (?P<punct><<=|>>=|->\*|\.\.\.|::|->|\+\+|--|<<|>>|<=|>=|==|!=|&&|\|\||[-+*/%&|^]=|.)
""", re.X | re.S | re.M)
COMPARISONS = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "=="}
SWAPPED = {"&&": "||", "||": "&&", "+": "-", "-": "+", "+=": "-=", "-=": "+="}
# What may stand between a template's brackets: names, types, constants.
IN_TEMPLATE = re.compile(r"^(?:\w+|::|,|\*|&|\(|\)|<|>|\.\.\.)$")
# Tokens after which a + or - is binary.
OPERAND_END = re.compile(r"^(?:\w+|\)|\]|\"|')")
KEYWORDS = {"return", "case", "sizeof", "if", "while", "for", "else", "do", "throw", "new", "delete", "typename"}


class Tok:
    def __init__(self, kind, text, start, end, line):
        self.kind, self.text, self.start, self.end, self.line = kind, text, start, end, line


def tokens(data):
    out, line = [], 1
    for m in TOKEN.finditer(data):
        kind = "string" if m.group("raw") else m.lastgroup
        if kind not in ("space", "pre"):
            out.append(Tok(kind, m.group().decode("latin-1"), m.start(), m.end(), line))
        line += m.group().count(b"\n")
    return out


def closing(toks, i, opening="(", close=")"):
    """The index of the bracket that closes toks[i]."""
    depth = 0
    for j in range(i, len(toks)):
        depth += toks[j].text == opening
        depth -= toks[j].text == close
        if depth == 0:
            return j
    return len(toks) - 1


def template_brackets(toks):
    """The indices of every < and > that is a template's bracket."""
    found = set()
    for i, t in enumerate(toks):
        if t.text != "<" or i == 0 or toks[i - 1].kind != "ident" or toks[i - 1].text in KEYWORDS:
            continue
        depth, j = 0, i
        while j < len(toks) and IN_TEMPLATE.match(toks[j].text):
            depth += {"<": 1, ">": -1}.get(toks[j].text, 0)
            if depth == 0:
                found |= {i, j} | {k for k in range(i, j) if toks[k].text in "<>"}
                break
            j += 1
    return found


def mutants(path, data):
    toks = tokens(data)
    templates = template_brackets(toks)
    out = []

    def around(i, j=None, new=None):
        """toks[i..j] with their neighbours, as written, and with new in place of them."""
        j = i if j is None else j
        a, b = toks[max(i - 1, 0)].start, toks[min(j + 1, len(toks) - 1)].end
        before = data[a:b].decode("latin-1")
        after = data[a:toks[i].start].decode("latin-1") + (new or "") + data[toks[j].end:b].decode("latin-1")
        return shorten(before), shorten(after)

    def edit(i, j, text, change=None):
        before, after = around(i, j, text)
        lines = tuple(range(toks[i].line, toks[j].line + 1))
        out.append(Mutant(path, toks[i].line, lines, change or f"`{before}` -> `{after}`", toks[i].start, toks[j].end,
                          text.encode()))

    for i, t in enumerate(toks):
        prev = toks[i - 1].text if i else ""
        if t.text in COMPARISONS and i not in templates:
            edit(i, i, COMPARISONS[t.text])
        elif t.text in SWAPPED and (t.text not in "+-" or arithmetic(toks, i)):
            edit(i, i, SWAPPED[t.text])
        elif t.text == "!":
            edit(i, i, "")
        elif t.kind == "number" and re.fullmatch(r"(0[xX][0-9a-fA-F]+|\d+)[uUlL]*", t.text.replace("'", "")):
            digits, suffix = re.fullmatch(r"(0[xX][0-9a-fA-F]+|\d+)([uUlL]*)", t.text.replace("'", "")).groups()
            value = int(digits, 0) if digits.lower().startswith("0x") else int(digits)
            for v in (value + 1, value - 1):
                if v >= 0:
                    text = (f"0x{v:X}" if digits.lower().startswith("0x") else str(v)) + suffix
                    edit(i, i, text, f"`{t.text}` -> `{text}`")
        elif t.text in ("if", "while") and i + 1 < len(toks) and toks[i + 1].text == "(":
            j = closing(toks, i + 1)
            if j > i + 2:
                for forced in ("true", "false"):
                    inside = data[toks[i + 2].start:toks[j - 1].end].decode("latin-1")
                    edit(i + 2, j - 1, forced, f"{t.text} `{shorten(inside, 50)}` forced {forced}")
        elif t.text == "for" and i + 1 < len(toks) and toks[i + 1].text == "(":
            j = closing(toks, i + 1)
            semis = [k for k in range(i + 2, j) if toks[k].text == ";"]
            if len(semis) == 2 and semis[1] > semis[0] + 1:
                for forced in ("true", "false"):
                    edit(semis[0] + 1, semis[1] - 1, forced, f"for condition forced {forced}")
        elif t.text in ("return", "break", "continue"):
            j = next(k for k in range(i, len(toks)) if toks[k].text == ";")
            edit(i, j, "", f"`{shorten(data[t.start:toks[j].end].decode('latin-1'), 60)}` removed")
        elif t.text == "{" and prev in ("=", ",", "{", ")") and initializer(toks, i):
            drop_elements(toks, i, edit, data)
        elif t.text == "[" and OPERAND_END.match(prev) and prev not in KEYWORDS:
            j = closing(toks, i, "[", "]")
            if j > i + 1 and not (j == i + 2 and toks[i + 1].kind == "number"):
                inside = data[toks[i + 1].start:toks[j - 1].end].decode("latin-1")
                for sign in "+-":
                    edit(i + 1, j - 1, f"{inside} {sign} 1", f"index `{shorten(inside, 50)}` -> `{inside} {sign} 1`")
    return unique(out, data)


def arithmetic(toks, i):
    """True where the + or - at i is binary and adds numbers: no string
    literal stands beside it (text is joined with + in std::string)."""
    prev = toks[i - 1] if i else None
    after = toks[i + 1] if i + 1 < len(toks) else None
    return (prev is not None and OPERAND_END.match(prev.text) and prev.text not in KEYWORDS and prev.kind != "string"
            and (after is None or after.kind != "string"))


def initializer(toks, i):
    """True where the brace at i opens a list of values, not a block: after
    `=`, or inside such a list, and holding no statement."""
    j = closing(toks, i, "{", "}")
    inner = [t.text for t in toks[i + 1:j]]
    if ";" in inner or not inner:
        return False
    if toks[i - 1].text == ")":  # a function's body, unless it is a cast's list
        return False
    return True


def drop_elements(toks, i, edit, data):
    """One element dropped from the list whose brace is at i."""
    j = closing(toks, i, "{", "}")
    elements, start, depth = [], i + 1, 0
    for k in range(i + 1, j):
        depth += toks[k].text in "({[" and toks[k].kind == "punct"
        depth -= toks[k].text in ")}]" and toks[k].kind == "punct"
        if depth == 0 and toks[k].text == ",":
            elements.append((start, k - 1))
            start = k + 1
    if start < j:
        elements.append((start, j - 1))
    if len(elements) < 2:
        return
    for n, (a, b) in enumerate(elements):
        # The element and its comma after it; the last with the comma before it.
        cut = (a, b + 1) if n + 1 < len(elements) else (a - 1, b)
        text = data[toks[a].start:toks[b].end].decode("latin-1")
        edit(cut[0], cut[1], "", f"element `{shorten(text, 50)}` dropped")
