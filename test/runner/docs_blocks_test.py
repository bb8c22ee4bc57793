#!/usr/bin/env python3
"""The docs test on a scratch clone whose README holds one block of each
kind: passing blocks, a block whose middle command fails, a failing left
side of &&, of a pipe and inside $(...), a block marked as not run, a block
under the old visible marker, a marker before no block, a saved C example
and a block that writes into $HOME. Checks the line reported for each
block, the exit status, that the blocks ran in a scratch HOME and not the
user's, and that the failed run's scratch folder is kept to look at.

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
    ("```c\nint unnamed(void);\n```", None, []),
    ("```sh\ntrue\nfalse\ntrue\n```", r"FAIL README.md:@: true", [r" +exit 1"]),
    ("```sh\nfalse && true\ntrue\n```", r"FAIL README.md:@: false && true", [r" +line 1 failed \(exit 1\): false"]),
    ("```sh\nfalse | cat\ntrue\n```", r"FAIL README.md:@: false \| cat", []),
    ("```sh\nx=$(false; echo no)\ntrue\n```", r"FAIL README.md:@: x=\$\(false; echo no\)", []),
    ('```sh\ntouch "$HOME/probe_home"\n```', r'ok   README.md:@: touch "\$HOME/probe_home"', []),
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
    # The user's HOME, which the docs' commands must leave alone.
    home = os.path.join(work, "home")
    os.makedirs(home)
    run = os.path.join(work, "run")
    r = subprocess.run([sys.executable, "-B", os.path.join(source, "test", "docs_test.py"), clone, run],
                       capture_output=True, text=True, env=dict(os.environ, HOME=home))
    lines = (r.stdout + r.stderr).splitlines()
    results = Results()
    for block, patterns in expected:
        problems = [f"no line matches {p}" for p in patterns if not any(re.fullmatch(p, x) for x in lines)]
        results.check(block.replace("\n", "\\n"), problems + (lines if problems else []))
    results.check("exit status 1 and the count", ([] if r.returncode == 1 else [f"exit {r.returncode}"])
                  + ([] if "4 passed, 6 failed" in lines else ["no line '4 passed, 6 failed'"] + lines))
    r = subprocess.run([sys.executable, "-B", os.path.join(source, "test", "docs_test.py"), clone],
                       capture_output=True, text=True)
    results.check("without a scratch folder, the usage and exit 2",
                  ([] if r.returncode == 2 else [f"exit {r.returncode}"])
                  + ([] if "docs_test.py SOURCE_DIR WORK_DIR" in r.stderr else ["no usage on stderr"]))
    results.check("the blocks ran in a scratch HOME, not the user's",
                  [f"{p} is missing" for p in [os.path.join(run, "home", "probe_home")] if not os.path.exists(p)]
                  + [f"{p} was written" for p in [os.path.join(home, "probe_home")] if os.path.exists(p)])
    results.check("the failed run's scratch folder is kept, and named",
                  ([] if os.path.isfile(os.path.join(run, "tavrix_sensor_debug", "made")) else [f"{run} is gone"])
                  + ([] if f"kept to look at: {run}" in lines else [f"no line 'kept to look at: {run}'"] + lines))
    return results.status(work)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
