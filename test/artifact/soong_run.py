"""soong_check run with a scratch folder of its own (-scratch: Soong clears
the environment, so TMPDIR cannot move it), so that a folder it leaves
behind, on success or refusal, is seen: the callers report LEFT_BEHIND as a
failure of their own."""
import os
import subprocess
import tempfile

LEFT_BEHIND = []


def run(command):
    """The completed process of soong_check's command, run with a fresh,
    checked scratch folder."""
    with tempfile.TemporaryDirectory() as scratch:
        r = subprocess.run([command[0], "-scratch", scratch, *command[1:]], capture_output=True, text=True)
        LEFT_BEHIND.extend(f"{' '.join(command[1:])} (exit {r.returncode}): {n}" for n in os.listdir(scratch))
    return r


def check(results):
    results.check("soong_check leaves nothing in its scratch folder", [f"left: {x}" for x in LEFT_BEHIND])
