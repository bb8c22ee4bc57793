#!/usr/bin/env python3
"""Runs sensor-debug-level on a table of inputs and checks its output.

  tool_test.py TOOL [WRAPPER...]   WRAPPER (e.g. valgrind and its flags) runs TOOL
  tool_test.py --real-dumps DIR TOOL [WRAPPER...]
      reads each getprop dump (*.txt) in the folder that the environment
      variable TAVRIX_GETPROP_DUMPS names, else in DIR, as it stands and
      with the two camera records added; exit status 77 (skipped) where DIR
      is missing, 1 where the named folder is, or where DIR is not the
      folder ../shared/getprop-dumps that lies beside the source tree

The environment variable TAVRIX_PROPERTY_PREFIX gives the prefix of the
names the tool's library reads, as its build was given it (persist.camera
where unset).
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from results import Results  # noqa: E402

PREFIX = os.environ.get("TAVRIX_PROPERTY_PREFIX", "persist.camera")
# The other build's names: the vendor names beside the default ones, else the default ones.
OTHER = "persist.vendor.camera" if PREFIX == "persist.camera" else "persist.camera"
G, S = f"{PREFIX}.global.debug", f"{PREFIX}.sensor.debug"
VG, VS = f"{OTHER}.global.debug", f"{OTHER}.sensor.debug"
# The note for a dump that holds neither camera record.
NEITHER = f"sensor-debug-level: note: <stdin> holds neither {G} nor {S}"


def outside(text, number):
    """The note for a camera-wide level outside the table."""
    return f'sensor-debug-level: note: {G} "{text}" gives {number}, outside the table (0 to 2): ignored'
# The limits the tool promises: a camera value of VALUE_MAX bytes and a dump's
# line of LINE_MAX bytes (without its end) are read, one byte more is refused
# with a message that names the limit, and --help names the same numbers.
VALUE_MAX, LINE_MAX = 91, 65536
# Each side of each limit of UTF-8's lengths (0x80, 0x800, 0x10000) and of the surrogates.
LIMITS = "\x7f\x80\u07ff\u0800\ud7ff\ue000\uffff\U00010000\U0010ffff"
HISTORY = "[persist.sys.boot.reason.history]: [reboot,atd,1626759463\nreboot,factory_reset,1626759434\ncold,1626759378]\n"
# A dump of realistic size: 1,500 records, multi-line values before and after
# the camera properties, long values and values holding "]" and "]: [".
REAL = ("".join(f"[ro.vendor.prop{i}]: [{'v' * (i % 200)}]\n" for i in range(700)) + HISTORY
        + f"[ro.build.fingerprint]: [{'x' * 120}]\n[{G}]: [1]\n[odd.value]: [a]: [b] ]\n[ro.empty]: []\n"
        + f"[{S}]: [ 2abc]\n" + HISTORY.replace("history", "history2")
        + "".join(f"[ro.other{i}]: [{i}]\n" for i in range(800)))


def utf16(text, order, bom="\ufeff"):
    return (bom + text).encode("utf-16-le" if order == "le" else "utf-16-be")


def long_line(size):
    """A record whose line is size bytes long, without its line end."""
    return f"[ro.long]: [{'x' * (size - 13)}]"



# Dumps read with --getprop -: (name, stdin bytes, exit status, stdout, the one error line's text, or the whole
# of stderr for exit status 0, None for nothing). getprop prints a value's line break as it is, and the reader
# joins a value's lines with one LF whatever their line end: a line break is one byte of the value.
DUMPS = [
    ("realistic dump", REAL.encode(), 0, "2\n", None),
    ("multi-line camera value taken whole", f"[{S}]: [3\n4]\n".encode(), 0, "3\n", None),
    ("multi-line value ending in ]", f"[{G}]: [0]\n[x]: [a\nb]\n]\n[{S}]: [5]\n".encode(), 0, "5\n", None),
    ("] and ]: [ inside a value", f"[x]: [a]: [b]\n[{G}]: [2]\n".encode(), 0, "2\n", None),
    ("a record-like line inside a value", f"[x]: [a\n[{G}]: [2]\nb]\n".encode(), 0, "0\n", NEITHER + "\n"),
    ("empty value", f"[{G}]: []\n[{S}]: [1]\n".encode(), 0, "1\n", None),
    ("CRLF, also in a multi-line value", (HISTORY + f"[{G}]: [2]\n").replace("\n", "\r\n").encode(), 0, "2\n", None),
    ("CRLF converted once more", f"[{G}]: [2]\r\r\n[{S}]: [1]\r\r\n".encode(), 0, "2\n", None),
    ("mixed line ends", f"[a]: [b]\r\n[{G}]: [1]\n[{S}]: [2]\r\n".encode(), 0, "2\n", None),
    ("no final newline", f"[{S}]: [4]".encode(), 0, "4\n", None),
    ("blank lines between records and at the end", f"[a]: [b]\n\n[{G}]: [2]\n\n\n".encode(), 0, "2\n", None),
    ("UTF-8 byte-order mark", b"\xef\xbb\xbf" + f"[{G}]: [2]\n".encode(), 0, "2\n", None),
    ("UTF-16LE with BOM (PowerShell)", utf16(HISTORY + f"[{G}]: [1]\r\n[{S}]: [-3]\r\n[ü]: [€𝄞]\r\n", "le"), 0,
     "1\n", None),
    ("UTF-16BE with BOM", utf16(f"[{S}]: [7]\n", "be"), 0, "7\n", None),
    ("records, but neither camera record", f"[ro.a]: [1]\n[persist.camera.other]: [2]\n".encode(), 0, "0\n",
     NEITHER + "\n"),
    ("neither camera record, the other build's sensor one", f"[ro.a]: [1]\n[{VS}]: [2]\n[{OTHER}.x]: []\n"
     .encode(), 0, "0\n", f"{NEITHER}; it holds {VS}, which does not affect the level\n"),
    ("neither camera record, the other build's camera-wide one, long", f"[{VG}]: [{'1' * 200}]\n".encode(), 0, "0\n",
     f"{NEITHER}; it holds {VG}, which does not affect the level\n"),
    ("neither camera record, both of the other build's", f"[{VG}]: [1]\r\n[{VS}]: [2]\r\n[ro.z]: [3]\r\n".encode(), 0, "0\n",
     f"{NEITHER}; it holds {VG} and {VS}, which do not affect the level\n"),
    ("one camera record missing, and one of the other build's: no note", f"[{VG}]: [2]\n[{S}]: [1]\n".encode(), 0, "1\n", None),
    ("a camera record with an empty value: no note", f"[ro.a]: [1]\n[{S}]: []\n".encode(), 0, "0\n", None),
    ("blank lines and white space before the first record", f"\n \t\r\n[{S}]: [3]\n".encode(), 0, "3\n", None),
    (f"line of {LINE_MAX} bytes", f"{long_line(LINE_MAX)}\n[{G}]: [2]\n".encode(), 0, "2\n", None),
    (f"line of {LINE_MAX} bytes and CRLF", f"{long_line(LINE_MAX)}\r\n[{G}]: [2]\r\n".encode(), 0, "2\n", None),
    ("not a dump", b"hello\n", 2, "", "<stdin>:1: expected"),
    ("a record start not at the line's start", b"x[a]: [b]\n", 2, "", "<stdin>:1: expected"),
    ("record that never closes", f"[a]: [b]\n[{S}]: [2\nmore\n".encode(), 2, "", f"<stdin>:2: the record of {S}"),
    ("cut off inside another property's value", f"[{G}]: [2]\n{HISTORY[:60]}".encode(), 2, "",
     "<stdin>:2: the record of persist.sys.boot.reason.history never closes"),
    ("UTF-16LE without a BOM", utf16(f"[{G}]: [2]\r\n", "le", bom=""), 2, "",
     "<stdin>: looks like UTF-16LE without a byte-order mark: convert it with iconv -f UTF-16LE -t UTF-8, "
     "or save it with a byte-order mark"),
    ("UTF-16BE without a BOM", utf16(f"[{G}]: [2]\n", "be", bom=""), 2, "",
     "<stdin>: looks like UTF-16BE without a byte-order mark: convert it with iconv -f UTF-16BE -t UTF-8"),
    (f"camera value of {VALUE_MAX} bytes", f"[{S}]: [{'0' * (VALUE_MAX - 1)}7]\n".encode(), 0, "7\n", None),
    (f"camera value of {VALUE_MAX + 1} bytes", f"[{S}]: [{'1' * (VALUE_MAX + 1)}]\n".encode(), 2, "",
     f"<stdin>:1: value of {S} is longer than {VALUE_MAX} bytes"),
    (f"multi-line camera value of {VALUE_MAX + 1} bytes", f"[a]: []\n[{G}]: [{'1' * 45}\n{'2' * 46}]\n".encode(), 2,
     "", f"<stdin>:2: value of {G} is longer than {VALUE_MAX} bytes"),
    (f"multi-line camera value of {VALUE_MAX} bytes", f"[a]: []\n[{S}]: [7{' ' * 44}\n{'2' * 45}]\n".encode(), 0,
     "7\n", None),
    (f"camera value of {VALUE_MAX + 1} bytes: {VALUE_MAX} on its first line, the line break",
     f"[a]: []\n[{S}]: [{'1' * VALUE_MAX}\n]\n[b]: [c]\n".encode(), 2, "",
     f"<stdin>:2: value of {S} is longer than {VALUE_MAX} bytes"),
    # The value is kept while it may still fit: its first line of one byte more must not end it there.
    (f"camera value of {VALUE_MAX + 2} bytes: {VALUE_MAX + 1} on its first line, the line break",
     f"[{S}]: [{'9' * (VALUE_MAX + 1)}\n]\n".encode(), 2, "", f"<stdin>:1: value of {S} is longer than {VALUE_MAX} bytes"),
    (f"camera value of {VALUE_MAX} bytes: {VALUE_MAX - 1} on its first line, the line break",
     f"[{S}]: [7{' ' * (VALUE_MAX - 2)}\n]\n".encode(), 0, "7\n", None),
    (f"camera value of {VALUE_MAX + 1} bytes: {VALUE_MAX} on its first line, the line break a CRLF",
     f"[{S}]: [{'1' * VALUE_MAX}\r\n]\r\n".encode(), 2, "",
     f"<stdin>:1: value of {S} is longer than {VALUE_MAX} bytes"),
    (f"camera value of {VALUE_MAX} bytes: {VALUE_MAX - 1} on its first line, the line break a CRLF",
     f"[{S}]: [7{' ' * (VALUE_MAX - 2)}\r\n]\r\n".encode(), 0, "7\n", None),
    (f"camera value over {VALUE_MAX} bytes on its first line, going on for lines",
     f"[{G}]: [{'1' * (VALUE_MAX + 2)}\n{'2' * 50}\n\n3]\n".encode(), 2, "",
     f"<stdin>:1: value of {G} is longer than {VALUE_MAX} bytes"),
    ("camera value starting with a line break, then a blank line", f"[{S}]: [\n\n3]\n".encode(), 0, "3\n", None),
    # Each line break and blank line counts once.
    (f"camera value of {VALUE_MAX} bytes over three lines and a blank one",
     f"[{S}]: [7{' ' * 41}]\n\n{' ' * 20}\n{' ' * 25}]\n".encode(), 0, "7\n", None),
    # Four bytes are enough to tell UTF-16 without a byte-order mark; three are not.
    ("UTF-16LE without a BOM, 4 bytes", "[a".encode("utf-16-le"), 2, "",
     "<stdin>: looks like UTF-16LE without a byte-order mark"),
    ("3 bytes with a NUL in the second", b"[\0a", 2, "", "<stdin>:1: expected"),
    (f"camera value of {VALUE_MAX + 1} bytes with its blank line", f"[{S}]: [{'1' * 45}]\n\n{'2' * 44}]\n".encode(), 2,
     "", f"<stdin>:1: value of {S} is longer than {VALUE_MAX} bytes"),
    ("empty name", b"[]: [x]\n", 2, "", "<stdin>:1: expected"),
    ("a name never closed", b"[ro.a\n", 2, "", "<stdin>:1: expected"),
    ("not a dump, 2 bytes", b"]\n", 2, "", "<stdin>:1: expected"),
    ("not a dump, no line end", b"hello", 2, "", "<stdin>:1: expected"),
    ("not a dump, UTF-16LE with BOM", utf16("hello\r\n", "le"), 2, "", "<stdin>:1: expected"),
    ("a NUL in the second byte alone: not taken for UTF-16", b"a\0bc\n", 2, "", "<stdin>:1: expected"),
    ("camera value with a NUL", f"[{S}]: [1\0]\n".encode(), 2, "", "holds a NUL"),
    ("binary", bytes(range(256)), 2, "", "<stdin>:1:"),
    ("odd UTF-16", b"\xff\xfe[\x00a", 2, "", "not valid UTF-16"),
    ("two high surrogates", utf16("[a]: [", "le") + b"\x3d\xd8\x3d\xd8\x1e\xdd" + "]\n".encode("utf-16-le"), 2, "",
     "<stdin>:1: not valid UTF-16: a lone surrogate"),
    ("high surrogate before a plain character", utf16("[a]: [", "le") + b"\x3d\xd8" + "x]\n".encode("utf-16-le"), 2,
     "", "<stdin>:1: not valid UTF-16: a lone surrogate"),
    ("lone low surrogate", utf16("[a]: [", "le") + b"\x00\xdc" + "]\n".encode("utf-16-le"), 2, "",
     "<stdin>:1: not valid UTF-16: a lone surrogate"),
    ("UTF-16 ending after a high surrogate", utf16("[a]: [b]\n", "le") + b"\x3d\xd8", 2, "",
     "<stdin>:2: not valid UTF-16: the input ends inside a character"),
    ("endless line", b"[" + b"\0" * 200000, 2, "", f"line longer than {LINE_MAX} bytes"),
    (f"line of {LINE_MAX + 1} bytes, on line 2", f"[{G}]: [2]\n{long_line(LINE_MAX + 1)}\n".encode(), 2, "",
     f"<stdin>:2: line longer than {LINE_MAX} bytes"),
    (f"line of {LINE_MAX + 1} bytes and CRLF", f"{long_line(LINE_MAX + 1)}\r\n".encode(), 2, "",
     f"<stdin>:1: line longer than {LINE_MAX} bytes"),
    (f"line of {LINE_MAX} bytes and CRs before its LF", f"{long_line(LINE_MAX)}\r\r\r\n[{G}]: [2]\n".encode(), 2, "",
     f"<stdin>:1: line longer than {LINE_MAX} bytes"),
]

# Inputs that hold no record: what a failed adb leaves (nothing, or what a
# shell or PowerShell's > writes around nothing). Each, read from stdin and
# from a file, is bad input whose message names the likely cause.
NO_RECORDS = [
    ("empty", b""),
    ("UTF-8 byte-order mark only", b"\xef\xbb\xbf"),
    ("UTF-16LE byte-order mark only (PowerShell)", b"\xff\xfe"),
    ("UTF-16BE byte-order mark only", b"\xfe\xff"),
    ("UTF-16LE byte-order mark and a CRLF", utf16("\r\n", "le")),
    ("UTF-8 byte-order mark and a LF", b"\xef\xbb\xbf\n"),
    ("LF only", b"\n"),
    ("blank lines, LF", b"\n\n\n"),
    ("blank lines, CRLF", b"\r\n\r\n"),
    ("a CR without a LF", b"\r"),
    ("lines of spaces and tabs", b"  \n\t\r\n \t "),
]
NO_RECORDS_TEXT = ": holds no getprop records: it is empty or blank, most likely because adb printed nothing"

OTHERS = [f"ro.unrelated{i}=x" for i in range(300)]

# Command lines: (name, args, exit status, stdout, text the error line or the notes must hold[, stdin])
RUNS = [
    ("sample", [f"{G}=2"], 0, "2\n", ""),
    ("no input", [], 0, "0\n", ""),
    ("combined", [f"{G}=1", f"{S}=2"], 0, "2\n", ""),
    ("outside the table: noted", [f"{G}=3", f"{S}=-4"], 0, "-4\n", outside(3, 3)),
    ("later wins", [f"{G}=2", f"{G}=0", f"{S}=-1"], 0, "0\n", ""),
    ("empty unsets", [f"{S}=5", f"{S}="], 0, "0\n", ""),
    (f"value of {VALUE_MAX} bytes", [f"{S}=" + "0" * (VALUE_MAX - 1) + "7"], 0, "7\n", ""),
    ("-- ends the options", ["--", f"{S}=3"], 0, "3\n", ""),
    ("an option-like name after --", ["--", "--explain=1", f"{S}=1"], 0, "1\n",
     "note: --explain does not affect the level"),
    ("getprop then override", ["--getprop", "-", f"{S}=-9", f"{G}=9"], 0, "-9\n", outside(9, 9), REAL.encode()),
    ("override then getprop", [f"{S}=-9", f"{G}=9", "--getprop", "-"], 0, "2\n", "", REAL.encode()),
    ("a dump holding neither after a camera argument: noted", [f"{S}=1", "--getprop", "-"], 0, "1\n", NEITHER,
     b"[ro.a]: [1]\n"),
    ("a name given twice, one note", ["ro.x=1", f"{S}=1", "ro.x=2"], 0, "1\n", "note: ro.x does not affect"),
    ("300 unrelated names first", OTHERS + [f"{G}=1", f"{S}=2"], 0, "2\n",
     "note: ro.unrelated299 does not affect the level"),
    ("explain", ["--explain", f"{G}=2", f"{S}=1"], 0,
     f'2\n{G}: "2" -> 2, selects table row 2 (level 2)\n{S}: "1" -> 1\n'
     "level 2: the camera-wide table row, larger than the sensor's value\n", ""),
    ("explain a text that is no number", ["--explain", f"{G}=x7", f"{S}=-4"], 0,
     f'0\n{G}: "x7" -> 0, selects table row 0 (level 0)\n{S}: "-4" -> -4\n'
     "level 0: the camera-wide table row, larger than the sensor's value\n", ""),
    ("explain outside the table", ["--explain", f"{G}=3"], 0,
     f'0\n{G}: "3" -> 3, outside the table (0 to 2): ignored\n{S}: unset ("0") -> 0\n'
     "level 0: the sensor's value\n", outside(3, 3)),
    ("explain a negative camera-wide level", ["--explain", f"{G}=-1", f"{S}=-5"], 0,
     f'-5\n{G}: "-1" -> -1, outside the table (0 to 2): ignored\n{S}: "-5" -> -5\nlevel -5: the sensor\'s value\n',
     outside(-1, -1)),
    ("explain the sensor's value above the row", ["--explain", f"{G}=1", f"{S}=2"], 0,
     f'2\n{G}: "1" -> 1, selects table row 1 (level 1)\n{S}: "2" -> 2\nlevel 2: the sensor\'s value\n', ""),
    ("explain nothing set: the two agree", ["--explain"], 0,
     f'0\n{G}: unset ("0") -> 0, selects table row 0 (level 0)\n{S}: unset ("0") -> 0\n'
     "level 0: the sensor's value and the table row agree\n", ""),
    ("explain a UTF-16 dump's text", ["--explain", "--getprop", "-"], 0,
     f'0\n{G}: unset ("0") -> 0, selects table row 0 (level 0)\n{S}: "ü€中！𝄞" -> 0\n'
     "level 0: the sensor's value and the table row agree\n", "", utf16(f"[{S}]: [ü€中！𝄞]\r\n", "le")),
] + [
    # The code points on each side of every UTF-8 length and of the surrogates, in both byte orders.
    (f"explain a UTF-16{order.upper()} dump's code points at each limit", ["--explain", "--getprop", "-"], 0,
     f'0\n{G}: unset ("0") -> 0, selects table row 0 (level 0)\n{S}: "{LIMITS}" -> 0\n'
     "level 0: the sensor's value and the table row agree\n", "", utf16(f"[{S}]: [{LIMITS}]\n", order))
    for order in ("le", "be")
] + [
    ("explain, then the notes", ["ro.x=1", "--explain", f"{G}=1", f"{S}=1"], 0,
     f'1\n{G}: "1" -> 1, selects table row 1 (level 1)\n{S}: "1" -> 1\n'
     "level 1: the sensor's value and the table row agree\n", "note: ro.x does not affect the level"),
    ("version", ["--version"], 0, "sensor-debug-level 1.0.0\n", ""),
    ("help", ["--help"], 0, None, ""),
    ("help, short", ["-h"], 0, None, ""),
    ("unknown option", ["--verbose"], 2, "", "argument 1 '--verbose': unknown option"),
    ("unknown option of one letter", ["-x"], 2, "", "argument 1 '-x': unknown option"),
    ("option after --", ["--", "--verbose"], 2, "", "argument 2 '--verbose': expected NAME=VALUE"),
    ("--explain after --", ["--", "--explain"], 2, "", "argument 2 '--explain': expected NAME=VALUE"),
    ("--getprop after --", ["--", "--getprop", "-"], 2, "", "argument 2 '--getprop': expected NAME=VALUE", b"junk"),
    ("--help after --", ["--", "--help"], 2, "", "argument 2 '--help': expected NAME=VALUE"),
    ("--version after --", ["--", "--version"], 2, "", "argument 2 '--version': expected NAME=VALUE"),
    ("-- after --", [f"{S}=1", "--", "--"], 2, "", "argument 3 '--': expected NAME=VALUE"),
    ("no equals", [f"{G}=1", "oops"], 2, "", "argument 2 'oops': expected NAME=VALUE"),
    ("empty name", ["=1"], 2, "", "argument 1 '=1': expected NAME=VALUE"),
    ("a lone -", ["-"], 2, "", "argument 1 '-': expected NAME=VALUE"),
    (f"value of {VALUE_MAX + 1} bytes", [f"{S}=" + "1" * (VALUE_MAX + 1)], 2, "",
     f"argument 1 '{S}={'1' * (VALUE_MAX + 1)}': VALUE must be at most {VALUE_MAX} bytes"),
    ("bad input after an unrelated name", ["debug.other=1", "oops"], 2, "", "argument 2 'oops'"),
    ("getprop missing file", ["--getprop"], 2, "", "--getprop needs a FILE"),
    ("getprop unreadable", ["--getprop", "/nonexistent/dump"], 2, "", "/nonexistent/dump: No such file"),
    ("getprop directory", ["--getprop", "/"], 2, "", "/: read error: Is a directory"),
    ("bad dump, no notes", ["ro.x=1", "--getprop", "-"], 2, "", "<stdin>:1", b"junk\n"),
]


def check(r, status, stdout, stderr_text, problems):
    if r.returncode != status:
        problems.append(f"exit status {r.returncode}, expected {status}")
    if stdout is not None and r.stdout != stdout:
        problems.append(f"stdout {r.stdout!r}, expected {stdout!r}")
    lines = r.stderr.splitlines()
    if status == 2 and len(lines) != 1:
        problems.append(f"error is not exactly one line: {r.stderr!r}")
    if status == 0 and not stderr_text and r.stderr:
        problems.append(f"stderr {r.stderr!r}, expected nothing")
    if stderr_text and stderr_text not in r.stderr:
        problems.append(f"stderr {r.stderr!r} lacks {stderr_text!r}")


SKIPPED = 77  # the tests' SKIP_RETURN_CODE
# Where the real dumps lie, if anywhere: beside the source tree this file is in.
BESIDE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "shared",
                                       "getprop-dumps"))


def real_dumps(default, tool, wrapper):
    """Each real dump gives level 0 as it stands and level 2 with the camera
    records added in its own encoding and line ends; as it stands, a note
    says that it holds neither camera record. The dumps are those in the
    folder that TAVRIX_GETPROP_DUMPS names, else in default: skipped where
    default is missing, failed where the named folder is, and failed where
    default is not the folder of dumps beside the source tree (a wrong
    default would skip where the dumps are there)."""
    named = os.environ.get("TAVRIX_GETPROP_DUMPS")
    folder = named or default
    if not named and os.path.isdir(BESIDE) and not (os.path.isdir(default) and os.path.samefile(default, BESIDE)):
        print(f"the dumps lie in {BESIDE}, beside the source tree, but the test was told to read {default}")
        return 1
    if not os.path.isdir(folder):
        if named:
            print(f"TAVRIX_GETPROP_DUMPS names {folder}, which is no folder")
            return 1
        print(f"no real getprop dumps: {folder} is missing; set the environment variable TAVRIX_GETPROP_DUMPS "
              "to a folder of them to run this (scripts/test passes it through)")
        return SKIPPED
    report = Results()
    names = sorted(n for n in os.listdir(folder) if n.endswith(".txt"))
    if not names:
        report.check(f"dumps in {folder}", ["no *.txt dump found"])
    with tempfile.TemporaryDirectory() as tmp:
        for name in names:
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read()
            encoding = "utf-16-le" if data.startswith(b"\xff\xfe") else "utf-8"
            text = data.decode(encoding, errors="replace")
            end = "\r\n" if "\r\n" in text else "\n"
            added = ("" if text.endswith("\n") else end) + f"[{G}]: [1]{end}[{S}]: [2]{end}"
            copy = os.path.join(tmp, name)
            with open(copy, "wb") as f:
                f.write(data + added.encode(encoding))
            path = os.path.join(folder, name)
            for case, dump, level, note in (
                    (name, path, "0\n", f"sensor-debug-level: note: {path} holds neither {G} nor {S}\n"),
                    (f"{name} with camera-wide 1 and sensor 2 added", copy, "2\n", "")):
                r = subprocess.run(wrapper + [tool, "--getprop", dump], capture_output=True, text=True)
                problems = []
                check(r, 0, level, note, problems)
                if r.stderr != note:
                    problems.append(f"stderr {r.stderr!r}, expected {note!r}")
                report.check(case, problems)
    return report.status()


def main(argv):
    if len(argv) > 3 and argv[1] == "--real-dumps":
        return real_dumps(argv[2], argv[3], argv[4:])
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    tool, wrapper = argv[1], argv[2:]
    results = []

    def run(name, args, status, stdout, stderr_text, stdin=b"", whole_stderr=False, **kwargs):
        r = subprocess.run(wrapper + [tool] + args, input=stdin, capture_output=True, **kwargs)
        r.stdout, r.stderr = r.stdout.decode(errors="replace"), r.stderr.decode(errors="replace")
        problems = []
        check(r, status, stdout, stderr_text, problems)
        if whole_stderr and r.stderr != (stderr_text or ""):
            problems.append(f"stderr {r.stderr!r}, expected {stderr_text or ''!r}")
        if status == 0 and r.stderr:  # The notes come after the level: one pipe shows the order.
            joined = subprocess.run(wrapper + [tool] + args, input=stdin, stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, **kwargs).stdout.decode(errors="replace")
            if joined != r.stdout + r.stderr:
                problems.append(f"stdout and stderr in one pipe: {joined[:200]!r}, expected the level first")
        if name.startswith("help") and not all(t in " ".join(r.stdout.split()) for t in (
                "--getprop", "--explain", "table row 0, 1 or 2", "no record", f"at most {VALUE_MAX} bytes",
                f"at most {LINE_MAX} bytes", f"take {G} and {S} from")):
            problems.append("--help does not explain --getprop, --explain, the table rows, an input with no record, "
                            f"the limits ({VALUE_MAX} bytes a value, {LINE_MAX} a line) and the names it reads")
        notes = r.stderr.splitlines()
        if len(set(notes)) != len(notes) or name == "300 unrelated names first" and len(notes) != 300:
            problems.append(f"{len(notes)} notes, {len(set(notes))} different: expected one per name")
        results.append((name, problems))

    for name, args, status, stdout, stderr_text, *stdin in RUNS:
        run(name, args, status, stdout, stderr_text, *stdin)
    for name, data, status, stdout, stderr_text in DUMPS:
        run("getprop: " + name, ["--getprop", "-"], status, stdout, stderr_text, stdin=data, whole_stderr=status == 0)

    with tempfile.TemporaryDirectory() as tmp:
        for name, data in NO_RECORDS:
            run("no records on stdin: " + name, ["--getprop", "-"], 2, "", "<stdin>" + NO_RECORDS_TEXT, stdin=data)
            dump = os.path.join(tmp, "dump.txt")
            with open(dump, "wb") as f:
                f.write(data)
            run("no records in a file: " + name, ["--getprop", dump], 2, "", dump + NO_RECORDS_TEXT)
    # As the README has it, `adb shell getprop | sensor-debug-level --getprop -`,
    # with an adb that fails: it prints only on its stderr.
    with subprocess.Popen(["sh", "-c", "echo 'error: no devices/emulators found' >&2; exit 1"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) as adb:
        r = subprocess.run(wrapper + [tool, "--getprop", "-"], stdin=adb.stdout, capture_output=True, text=True)
    problems = []
    check(r, 2, "", "<stdin>" + NO_RECORDS_TEXT, problems)
    results.append(("a failing adb piped in", problems))

    # Failures of the system, which must never look like success.
    closed = subprocess.run(wrapper + [tool, "--getprop", "-"], stdin=subprocess.DEVNULL, capture_output=True,
                            preexec_fn=lambda: os.close(0))
    results.append(("stdin closed", [] if closed.returncode == 2 and b"<stdin>: read error: Bad file descriptor"
                    in closed.stderr else [f"exit {closed.returncode}, stderr {closed.stderr!r}"]))
    # A pipe that brings three bytes first: the encoding waits for the fourth.
    with subprocess.Popen(wrapper + [tool, "--getprop", "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE) as p:
        data = f"[{G}]: [2]\n".encode("utf-16-le")
        p.stdin.write(data[:3])
        p.stdin.flush()
        time.sleep(0.5)
        out, err = p.communicate(data[3:])
    results.append(("UTF-16LE without a BOM, its first three bytes alone in the pipe",
                    [] if p.returncode == 2 and b"looks like UTF-16LE without a byte-order mark" in err else
                    [f"exit {p.returncode}, stdout {out!r}, stderr {err!r}"]))
    # With stdin closed, the FILE opens as descriptor 0, which is no error.
    with tempfile.TemporaryDirectory() as tmp:
        dump = os.path.join(tmp, "dump.txt")
        with open(dump, "w") as f:
            f.write(f"[{S}]: [3]\n")
        r = subprocess.run(wrapper + [tool, "--getprop", dump], stdin=subprocess.DEVNULL, capture_output=True,
                           preexec_fn=lambda: os.close(0))
    results.append(("a FILE read with stdin closed", [] if r.returncode == 0 and r.stdout == b"3\n" else
                    [f"exit {r.returncode}, stdout {r.stdout!r}, stderr {r.stderr!r}"]))
    for args in ([f"{G}=2"], ["--help"], ["--version"]):
        with open("/dev/full", "w") as full:
            r = subprocess.run(wrapper + [tool] + args, stdout=full, stderr=subprocess.PIPE)
        results.append((f"{args[0]} to /dev/full", [] if r.returncode == 1 and b"cannot write" in r.stderr
                        else [f"exit {r.returncode}, stderr {r.stderr!r}"]))
    r = subprocess.run(wrapper + [tool, f"{G}=2"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                       preexec_fn=lambda: os.close(1))
    results.append(("stdout closed", [] if r.returncode == 1 and b"cannot write" in r.stderr
                    else [f"exit {r.returncode}, stderr {r.stderr!r}"]))
    # A terminal that hung up (its other end closed): stdout is line-buffered there, so the write fails
    # inside fputs, not at the flush.
    terminal, hung_up = os.openpty()
    os.close(terminal)
    r = subprocess.run(wrapper + [tool, f"{G}=2"], stdout=hung_up, stderr=subprocess.PIPE)
    os.close(hung_up)
    results.append(("stdout a terminal that hung up", [] if r.returncode == 1 and
                    b"cannot write the result: Input/output error" in r.stderr
                    else [f"exit {r.returncode}, stderr {r.stderr!r}"]))

    with tempfile.TemporaryDirectory() as tmp:
        dump = os.path.join(tmp, "getprop.txt")
        with open(dump, "wb") as f:
            f.write(REAL.encode())
        run("getprop file", ["--getprop", dump], 0, "2\n", "")
        # Two dumps, so two names: each that holds neither camera record gets its note, in order.
        neither = os.path.join(tmp, "neither.txt")
        with open(neither, "wb") as f:
            f.write(b"[ro.a]: [1]\n")
        run("two dumps holding neither, each noted", ["--getprop", "-", "--getprop", neither], 0, "0\n",
            f"{NEITHER}\nsensor-debug-level: note: {neither} holds neither {G} nor {S}\n", stdin=b"[ro.b]: [2]\n",
            whole_stderr=True)
        if not wrapper:  # A big dump in bounded time; the time is printed, not judged.
            big = os.path.join(tmp, "big.txt")
            with open(big, "wb") as f:
                block = REAL.encode()
                for _ in range(100_000_000 // len(block)):
                    f.write(block)
            start = time.monotonic()
            run("100 MB dump", ["--getprop", big], 0, "2\n", "")
            print(f"     100 MB dump read in {time.monotonic() - start:.2f} s")

    report = Results()
    for name, problems in results:
        report.check(name, problems)
    return report.status()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
