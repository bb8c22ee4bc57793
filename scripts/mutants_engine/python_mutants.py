"""The mutants of a Python file, found by Python's own parser (ast) and
written as edits of the file's bytes, so that everything else in it stays as
it was: each comparison to its neighbour, each integer constant +1 and -1,
`and`/`or` swapped, a `not` dropped, each condition forced true and false, a
`return`, `yield`, `continue` or `break` removed, one element dropped from a
literal list, tuple, set or dict, `+`/`-` swapped, a slice or index bound
+1 and -1."""
import ast
import re

from .mutant import Mutant, shorten, unique

COMPARISONS = {ast.Lt: "<=", ast.LtE: "<", ast.Gt: ">=", ast.GtE: ">", ast.Eq: "!=", ast.NotEq: "==",
               ast.In: "not in", ast.NotIn: "in", ast.Is: "is not", ast.IsNot: "is"}
# How each operator is written, to find it between its operands.
WRITTEN = {ast.Lt: r"<(?!=)", ast.LtE: r"<=", ast.Gt: r">(?!=)", ast.GtE: r">=", ast.Eq: r"==", ast.NotEq: r"!=",
           ast.In: r"\bin\b", ast.NotIn: r"\bnot\s+in\b", ast.Is: r"\bis\b(?!\s+not\b)", ast.IsNot: r"\bis\s+not\b",
           ast.And: r"\band\b", ast.Or: r"\bor\b", ast.Add: r"\+", ast.Sub: r"-"}
SWAPPED = {ast.And: "or", ast.Or: "and", ast.Add: "-", ast.Sub: "+"}


class Source:
    """The file's bytes and the byte offset of each ast position."""

    def __init__(self, data):
        self.data = data
        self.starts = [0]
        for line in data.splitlines(keepends=True):
            self.starts.append(self.starts[-1] + len(line))

    def start(self, node):
        return self.starts[node.lineno - 1] + node.col_offset

    def end(self, node):
        return self.starts[node.end_lineno - 1] + node.end_col_offset

    def text(self, a, b):
        return self.data[a:b].decode("utf-8", "replace")

    def operator(self, a, b, op):
        """The (start, end) of op written between offsets a and b: only
        brackets, white space and comments stand there besides it."""
        gap = re.sub(rb"#[^\n]*", lambda m: b" " * len(m.group()), self.data[a:b]).decode("latin-1")
        found = re.search(WRITTEN[type(op)], gap)
        return (a + found.start(), a + found.end()) if found else None


def mutants(path, data):
    """Every mutant of the file (path: its name from the source root)."""
    src = Source(data)
    found = []
    for node, statement in walk(ast.parse(data)):
        found += node_mutants(src, path, node, statement)
    return unique(found, data)


def walk(tree):
    """(node, its innermost statement) for every node outside f-strings, whose
    positions the parser does not always give."""
    todo = [(tree, None)]
    while todo:
        node, statement = todo.pop()
        if isinstance(node, ast.stmt):
            statement = node
        yield node, statement
        if not isinstance(node, ast.JoinedStr):
            todo += [(child, statement) for child in reversed(list(ast.iter_child_nodes(node)))]


def node_mutants(src, path, node, statement):
    """The mutants of one node."""
    out = []

    def edit(a, b, text, change, lines_of=node):
        first = src.data.count(b"\n", 0, a) + 1
        last = src.data.count(b"\n", 0, b) + 1
        # The statement's first line is where coverage.py records it.
        lines = {first, last, getattr(lines_of, "lineno", first)} | ({statement.lineno} if statement else set())
        out.append(Mutant(path, first, tuple(sorted(lines)), change, a, b, text.encode()))

    def replace(target, text, change=None):
        a, b = src.start(target), src.end(target)
        old = src.text(a, b)
        edit(a, b, text, change or f"`{shorten(old)}` -> `{shorten(text)}`")

    def swap(left, right, op, new, whole):
        at = src.operator(src.end(left), src.start(right), op)
        if at:
            a, b = src.start(whole), src.end(whole)
            before = src.text(a, b)
            after = src.text(a, at[0]) + new + src.text(at[1], b)
            edit(at[0], at[1], new, f"`{shorten(before)}` -> `{shorten(after)}`")

    if isinstance(node, ast.Compare):
        operands = [node.left] + node.comparators
        for i, op in enumerate(node.ops):
            swap(operands[i], operands[i + 1], op, COMPARISONS[type(op)], node)
    elif isinstance(node, ast.BoolOp):
        for left, right in zip(node.values, node.values[1:]):
            swap(left, right, node.op, SWAPPED[type(node.op)], node)
    elif isinstance(node, ast.BinOp) and type(node.op) in SWAPPED:
        swap(node.left, node.right, node.op, SWAPPED[type(node.op)], node)
    elif isinstance(node, ast.AugAssign) and type(node.op) in SWAPPED:
        at = src.operator(src.end(node.target), src.start(node.value), node.op)
        if at:
            old = src.text(src.start(node), src.end(node))
            edit(at[0], at[1], SWAPPED[type(node.op)],
                 f"`{shorten(old)}` -> `{shorten(old.replace(src.text(*at) + '=', SWAPPED[type(node.op)] + '=', 1))}`")
    elif isinstance(node, ast.UnaryOp) and isinstance(node.op, ast.Not):
        a = src.start(node)
        word = re.match(rb"not\s*", src.data[a:]).end()
        edit(a, a + word, "", f"`{shorten(src.text(a, src.end(node)))}` -> `{shorten(src.text(a + word, src.end(node)))}`")
    elif isinstance(node, ast.Constant) and type(node.value) is int:
        written = src.text(src.start(node), src.end(node))
        for value in (node.value + 1, node.value - 1):
            text = format(value, "#x") if written.lower().startswith("0x") and value >= 0 else str(value)
            replace(node, f"({text})" if value < 0 else text, f"`{written}` -> `{text}`")
    elif isinstance(node, (ast.Return, ast.Continue, ast.Break)) or (
            isinstance(node, ast.Expr) and isinstance(node.value, (ast.Yield, ast.YieldFrom))):
        replace(node, "pass", f"`{shorten(src.text(src.start(node), src.end(node)))}` removed")
    out += condition_mutants(node, replace)
    out += literal_mutants(src, node, edit, replace)
    out += bound_mutants(src, node, replace)
    return out


def condition_mutants(node, replace):
    """The tests of if, while, a conditional expression and a comprehension's
    if, forced true and false."""
    tests = [node.test] if isinstance(node, (ast.If, ast.While, ast.IfExp)) else \
        node.ifs if isinstance(node, ast.comprehension) else []
    for test in tests:
        replace(test, "True")
        replace(test, "False")
    return []


def literal_mutants(src, node, edit, replace):
    """One element dropped from a literal list, tuple, set or dict."""
    if isinstance(node, ast.Dict):
        items = [(k, v) for k, v in zip(node.keys, node.values)]
        if any(k is None for k, _ in items):  # ** entries: no position of their own
            return []
        spans = [(src.start(k), src.end(v)) for k, v in items]
    elif isinstance(node, (ast.List, ast.Set)) or (isinstance(node, ast.Tuple) and isinstance(node.ctx, ast.Load)):
        spans = [(src.start(e), src.end(e)) for e in node.elts]
    else:
        return []
    if isinstance(node, ast.Tuple) and len(spans) == 1:
        replace(node, "()")
        return []
    for i, (a, b) in enumerate(spans):
        # The element and the comma after it; the last one with the comma before it.
        cut = (a, spans[i + 1][0]) if i + 1 < len(spans) else (spans[i - 1][1], b) if i else (a, b)
        edit(cut[0], cut[1], "", f"element `{shorten(src.text(a, b), 50)}` dropped", lines_of=node)
    return []


def bound_mutants(src, node, replace):
    """A slice's bounds, and an index that is a name or arithmetic, +1 and
    -1 (bounds that are integer constants get that from the constant's own)."""
    if not isinstance(node, ast.Subscript):
        return []
    bounds = [node.slice.lower, node.slice.upper] if isinstance(node.slice, ast.Slice) else \
        [node.slice] if isinstance(node.slice, (ast.Name, ast.BinOp, ast.Attribute)) else []
    for bound in bounds:
        if bound is None or isinstance(bound, ast.Constant) or (
                isinstance(bound, ast.UnaryOp) and isinstance(bound.operand, ast.Constant)):
            continue
        text = src.text(src.start(bound), src.end(bound))
        for sign in "+-":
            replace(bound, f"({text} {sign} 1)", f"bound `{shorten(text, 50)}` -> `{shorten(text, 50)} {sign} 1`")
    return []
