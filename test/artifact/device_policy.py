#!/usr/bin/env python3
"""Checks sepolicy/ with Debian's checkpolicy (SELinux's own policy
compiler, run with -M as Android's policy is MLS) against
minimal_policy.conf, which declares what the files name: the .te file in
place of its @TE@ line, and each property_contexts line's context as an
initial SID's, which checkpolicy checks against the policy's users, roles
and types. Also checks what checkpolicy cannot: the lines label the
library's default names, with types whose names begin vendor_ (Android 11
and later ask it of a vendor property type), which the camera HAL's domain
may read (getattr, open, read and map on the property's file). Then each
broken copy below
must fail, so that the check is seen to check.

  device_policy.py CHECKPOLICY SOURCE_DIR WORK_DIR
"""
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from results import Results  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from property_policy import DEFAULT, NAMES  # noqa: E402

TE, CONTEXTS = "tavrix_sensor_debug.te", "property_contexts"
HAL, READ = "hal_camera_default", {"getattr", "open", "read", "map"}
TYPE = "vendor_tavrix_camera_debug_prop"
# (name, file, text replaced, its replacement, what the failure says)
BROKEN = [
    ("the read granted on default_prop", TE, f"allow hal_camera_default {TYPE}:file",
     "allow hal_camera_default default_prop:file", "neverallow"),
    ("the type undeclared", TE, f"type {TYPE},", f"type {TYPE}_other,", f"unknown type {TYPE}"),
    ("a line's type undeclared", CONTEXTS, f"sensor.debug u:object_r:{TYPE}:s0",
     "sensor.debug u:object_r:vendor_camera_prop:s0", "vendor_camera_prop is not defined"),
    ("a line's level out of the policy", CONTEXTS, f"global.debug u:object_r:{TYPE}:s0",
     f"global.debug u:object_r:{TYPE}:s1", "s1"),
    ("a platform macro in place of the rule", TE, f"allow hal_camera_default {TYPE}:file {{ getattr open read map }};",
     f"get_prop(hal_camera_default, {TYPE})", "syntax error"),
    ("a line for a name the library does not read", CONTEXTS, "persist.camera.sensor.debug",
     "persist.camera.sensor.level", "labels persist.camera.sensor.level"),
    ("a type without vendor_", CONTEXTS + "+" + TE, TYPE, "camera_debug_prop", "does not begin vendor_"),
    ("the read without open", TE, "{ getattr open read map }", "{ getattr read map }", "lacks ['open']"),
]


def contexts(text):
    """(name, context) of each property_contexts line."""
    return [tuple(line.split()[:2]) for line in text.splitlines() if line.strip() and not line.startswith("#")]


def check(checkpolicy, files, work):
    """What is wrong with the two files' texts: checkpolicy's complaint, or ours."""
    lines = contexts(files[CONTEXTS])
    problems = [f"labels {name}" for name, _ in lines if name not in NAMES[DEFAULT]]
    problems += [f"{name}'s type {context.split(':')[2]} does not begin vendor_" for name, context in lines
                 if not context.split(":")[2].startswith("vendor_")]
    # A read of a property needs these four (getattr, open, read, map) on its file under /dev/__properties__.
    for name, context in lines:
        kind = context.split(":")[2]
        rule = re.search(rf"^allow {HAL} {kind}:file {{([^}}]*)}};", files[TE], re.M)
        missing = sorted(READ - set(rule.group(1).split())) if rule else sorted(READ)
        if missing:
            problems.append(f"{HAL} lacks {missing} on {kind}, {name}'s type")
    if sorted(n for n, _ in lines) != sorted(NAMES[DEFAULT]):
        problems.append(f"the lines label {[n for n, _ in lines]}, not both of {NAMES[DEFAULT]}")
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "minimal_policy.conf")) as f:
        policy = f.read()
    sids = "".join(f"sid tavrix_property_{i}\n" for i in range(len(lines)))
    sid_contexts = "".join(f"sid tavrix_property_{i} {context}\n" for i, (_, context) in enumerate(lines))
    for marker, text in (("@SIDS@", sids), ("@TE@", files[TE]), ("@SID_CONTEXTS@", sid_contexts)):
        if f"\n{marker}\n" not in policy:
            return [f"minimal_policy.conf has no {marker} line"]
        policy = policy.replace(f"\n{marker}\n", "\n" + text)
    conf = os.path.join(work, "policy.conf")
    with open(conf, "w") as f:
        f.write(policy)
    r = subprocess.run([checkpolicy, "-M", "-o", os.path.join(work, "policy.bin"), conf], capture_output=True,
                       text=True)
    if r.returncode != 0:
        problems.append(f"checkpolicy: exit {r.returncode}: {(r.stdout + r.stderr).strip()}")
    elif not os.path.getsize(os.path.join(work, "policy.bin")):
        problems.append("checkpolicy wrote an empty policy")
    return problems


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    checkpolicy, source, work = argv[1:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    files = {}
    for name in (TE, CONTEXTS):
        with open(os.path.join(source, "sepolicy", name)) as f:
            files[name] = f.read()
    report = Results()
    report.check("sepolicy/ against the minimal policy", check(checkpolicy, files, work))
    for name, where, old, new, said in BROKEN:
        copy = dict(files)
        problems = []
        for file in where.split("+"):
            if old not in copy[file]:
                problems.append(f"{file} does not hold {old!r}: the copy would be the file itself")
            copy[file] = copy[file].replace(old, new)
        found = check(checkpolicy, copy, work)
        if not problems and not any(said in p for p in found):
            problems.append(f"expected a failure saying {said!r}, got {found or 'none'}")
        report.check(f"broken copy: {name}", problems)
    shutil.rmtree(work, ignore_errors=True)
    return report.status()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
