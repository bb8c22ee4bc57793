"""The source tree as a user's clone holds it: the files git tracks; and the
scratch clones that the runner's tests make."""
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


def git(clone, *args):
    """Runs git in clone, as a probe user; what it printed."""
    return subprocess.run(["git", "-C", clone, "-c", "user.name=probe", "-c", "user.email=probe@localhost", *args],
                          check=True, capture_output=True, text=True).stdout


def commit_clone(clone):
    """Makes the folder clone a git clone of what it holds, build/ ignored, all committed."""
    with open(os.path.join(clone, ".gitignore"), "w") as f:
        f.write("build/\n")
    git(clone, "init", "-q")
    git(clone, "add", ".")
    git(clone, "commit", "-q", "-m", "probe")
