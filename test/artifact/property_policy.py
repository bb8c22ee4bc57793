#!/usr/bin/env python3
"""What the platform's property policy lets the camera HAL read, release by
release: the oracle that docs/on-a-device.md and sepolicy/ follow.

Source: read in AOSP's system/sepolicy, build/make and bionic at each
release tag from 7.1.2 to 15 r23, and in the spring-2025 main for the 16
line. Read in the source, not run on a device. One conclusion is
inferred from the policy rather than read in one line, and says so.

Checks that the docs' table is the one these facts give, and that the docs
quote the logcat line and the names' lengths as they are here.

  property_policy.py SOURCE_DIR
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from results import Results  # noqa: E402

SOURCE = "read in AOSP's sepolicy, build/make and bionic, 7.1.2 to 15 r23 and spring-2025 main; not run on a device"
DEFAULT, VENDOR = "persist.camera", "persist.vendor.camera"
NAMES = {p: (f"{p}.global.debug", f"{p}.sensor.debug") for p in (DEFAULT, VENDOR)}

# The facts, each as read.
FACTS = [
    "Neither persist.camera.global.debug nor persist.camera.sensor.debug matches an entry of AOSP's "
    "property_contexts at any release: both get default_prop.",
    "7.1, 8.0, 8.1: every domain may read default_prop.",
    "9, 10, 11, on a device launched with that release (PRODUCT_SHIPPING_API_LEVEL above 27, which turns "
    "PRODUCT_COMPATIBLE_PROPERTY on): only platform processes read default_prop, and vendor policy may not "
    "grant it; a vendor HAL reads the names only where the maker labels them with a vendor type (from 11 its "
    "name begins vendor_) and grants the HAL's domain read access. A device launched with 8.x keeps the read.",
    "12 to 16: PRODUCT_COMPATIBLE_PROPERTY is always on; default_prop is readable by platform processes only. "
    "A vendor may label persist.camera. only on a device launched with 11 or earlier (check_prop_prefix, VTS).",
    "A device launched with 8.x loses its read of default_prop from 12 (inferred from the policy, not read in "
    "one line).",
    "persist.vendor.* and vendor.* (from 9) are readable by every vendor domain with no device policy; set by "
    "init, vendor_init or the root shell. debug.* is readable by any domain, set by the shell without root, "
    "not persistent.",
    "adb root, then adb shell setprop, succeeds on every userdebug or eng build (the root shell's domain is "
    "permissive); without root the shell can never set these names.",
    "7.x's __system_property_set refuses names of 32 bytes or more; 8.0's property service takes long names.",
]

# bionic's message for a denied read, its tag, and its level by release.
DENIED = 'Access denied finding property "persist.camera.sensor.debug"'
DENIED_TAG, DENIED_LEVELS = "libc", (("7.1-11", "E"), ("12+", "W"))

# What the HAL reads, by the release the device runs and the one it was
# launched with: (runs, launched, default build, vendor-names build, what
# the maker adds for the default build).
NO_POLICY, SKETCH, NEVER = "nothing", "labels and grants them (sepolicy/)", "cannot make them readable"
READS, LABELLED, NOT_READ, NOT_SET = "reads", "reads where labelled and granted", "cannot read", "cannot be set"
# On 8.x the vendor names match no entry either, so they are default_prop too.
READS_INFERRED = "reads (default_prop: inferred)"
TABLE = [
    ("7.1", "7.1", READS, NOT_SET, NO_POLICY),
    ("8.0, 8.1", "8.x", READS, READS_INFERRED, NO_POLICY),
    ("9 to 11", "8.x", READS, READS, NO_POLICY),
    ("9 to 11", "that release", LABELLED, READS, SKETCH),
    ("12 to 16", "8.x (inferred)", LABELLED, READS, SKETCH),
    ("12 to 16", "9 to 11", LABELLED, READS, SKETCH),
    ("12 to 16", "12 or later", NOT_READ, READS, NEVER),
]
HEADER = ("runs", "launched with", "default build", "vendor-names build", "the maker, for the default build")


def rows():
    """The table as docs/on-a-device.md holds it, one markdown row a line."""
    lines = ["| " + " | ".join(HEADER) + " |", "|" + "---|" * len(HEADER)]
    lines += ["| " + " | ".join(row) + " |" for row in TABLE]
    return lines


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(os.path.join(argv[1], "docs", "on-a-device.md"), encoding="utf-8") as f:
        doc = f.read()
    report = Results()
    table = [line for line in doc.splitlines() if line.startswith("| ") and line.count("|") == len(HEADER) + 1]
    want = rows()
    want = want[:1] + want[2:]  # The separator row starts with "|-", not "| ".
    report.check("the docs' table is the facts' table",
                 [] if table == want else [f"docs hold:\n{chr(10).join(table)}\nthe facts give:\n" +
                                           "\n".join(want)])
    levels = ", ".join(f"{level} on {releases}" for releases, level in DENIED_LEVELS)
    report.check("the logcat line", [] if DENIED in doc and f"tag `{DENIED_TAG}`" in doc and levels in doc
                 else [f"the docs do not quote {DENIED!r}, tag {DENIED_TAG}, levels {levels}"])
    lengths = [f"`{n}` ({len(n)} bytes)" for p in (DEFAULT, VENDOR) for n in NAMES[p][:1]]
    report.check("the names' lengths", [] if all(t in doc for t in lengths) else [f"the docs lack {lengths}"])
    report.check("the source is named", [] if re.search(r"read in AOSP's .*not run on a device", doc, re.S)
                 else ["the docs do not say the facts were read in the source, not run"])
    return report.status()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
