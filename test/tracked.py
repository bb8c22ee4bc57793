"""The source tree as a user's clone holds it: the files git tracks."""
import os
import shutil
import subprocess


def copy_tracked(source, dest):
    """Copies the files git tracks in source (as they are now) into dest."""
    r = subprocess.run(["git", "-C", source, "ls-files", "-z"], capture_output=True, check=True)
    for path in r.stdout.decode().split("\0"):
        if path and os.path.isfile(os.path.join(source, path)):
            os.makedirs(os.path.dirname(os.path.join(dest, path)), exist_ok=True)
            shutil.copy2(os.path.join(source, path), os.path.join(dest, path))
