#!/usr/bin/env python3
"""The docs test on a scratch clone whose README holds one block of each
kind: passing blocks, a block whose middle command fails, a failing left
side of && and of a pipe, a block marked as not run, a block under the old
visible marker, a marker before no block, and a saved C example. Checks
the line reported for each block and the exit status.

  docs_blocks_test.py SOURCE_DIR WORK_DIR
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from results import Results, source_and_scratch  # noqa: E402

# (block as it stands in the README, the line docs_test must print for it,
# with @ for the block's line number, and further lines it must print).
BLOCKS = [
    ("```sh\ntouch made\n```", r"ok   README.md:@: touch made", []),
    ("```sh\ntest -f made\n```", r"ok   README.md:@: test -f made", []),
    ("```c\n/* probe.c */\nint main(void) { return 0; }\n```", None, []),
    ("```sh\ntest -f probe.c\n```", r"ok   README.md:@: test -f probe.c", []),
    ("```sh\ntrue\nfalse\ntrue\n```", r"FAIL README.md:@: true", [r" +exit 1"]),
    ("```sh\nfalse && true\ntrue\n```", r"FAIL README.md:@: false && true", [r" +line 1 failed \(exit 1\): false"]),
    ("```sh\nfalse | cat\ntrue\n```", r"FAIL README.md:@: false \| cat", []),
    ("<!-- not run by the docs test: a probe -->\n```sh\nexit 9\n```", r" +README.md:@: not run \(a probe\)", []),
    ("```sh\n# illustrative: old marker\nexit 0\n```", r"FAIL README.md:@: # illustrative: old marker",
     [r" +a visible marker: .*"]),
    ("<!-- not run by the docs test: nothing below -->\n\ntext", r"FAIL README.md:@: marker",
     [r" +stands before no ```sh block"]),
]


def main(argv):
    args = source_and_scratch(argv, __doc__)
    if args is None:
        return 2
    source, work = args
    clone = os.path.join(work, "clone")
    os.makedirs(os.path.join(clone, "docs"))
    text, expected, line = "", [], 1
    for block, first, more in BLOCKS:
        number = line + 1 if block.startswith("<!--") and "```" in block else line
        if first:
            expected.append((block, [first.replace("@", str(number))] + more))
        text += block + "\n\n"
        line += block.count("\n") + 2
    with open(os.path.join(clone, "README.md"), "w") as f:
        f.write(text)
    git = ["git", "-C", clone, "-c", "user.name=probe", "-c", "user.email=probe@localhost"]
    for args in (["init", "-q"], ["add", "."], ["commit", "-q", "-m", "probe"]):
        subprocess.run(git + args, check=True, capture_output=True)
    r = subprocess.run([sys.executable, "-B", os.path.join(source, "test", "docs_test.py"), clone,
                        os.path.join(work, "run")], capture_output=True, text=True)
    lines = (r.stdout + r.stderr).splitlines()
    results = Results()
    for block, patterns in expected:
        problems = [f"no line matches {p}" for p in patterns if not any(re.fullmatch(p, x) for x in lines)]
        results.check(block.replace("\n", "\\n"), problems + (lines if problems else []))
    results.check("exit status 1 and the count", ([] if r.returncode == 1 else [f"exit {r.returncode}"])
                  + ([] if "3 passed, 5 failed" in lines else ["no line '3 passed, 5 failed'"] + lines))
    return results.status(work)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
