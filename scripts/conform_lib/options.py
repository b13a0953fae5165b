"""What every command of the runner shares: its name, the argument parser
that turns bad input into one line and status 2, where the build is, and
the rules for files a user names (read whole, written only where allowed)."""

import argparse
import os
import stat
import sys

HERE = os.path.dirname(os.path.realpath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
# Installed, the runner lives in lib/dctest/conform/ and is started as dctest-conform.
PROG = "conform" if os.path.basename(os.path.dirname(HERE)) == "scripts" else "dctest-conform"
# The expectation and timing files: far more than every case of every machine.
MOST_LIST_BYTES = 16 << 20


class Parser(argparse.ArgumentParser):
    def error(self, message):
        print(f"{PROG}: {message}", file=sys.stderr)
        sys.exit(2)


def bad(message):
    print(f"{PROG}: {message}", file=sys.stderr)
    sys.exit(2)


def default_build():
    """The source tree's build folder, or the package's files when installed."""
    installed = os.environ.get("DCTEST_CONFORM_BUILD")
    return installed or os.path.join(REPO, "build")


def find_dctest(build):
    installed = os.environ.get("DCTEST_CONFORM_DCTEST")
    if installed:
        return installed
    for path in (os.path.join(build, "dctest"), os.path.join(build, "platform", "host", "dctest")):
        if os.access(path, os.X_OK):
            return path
    return None


def build_first(build):
    """What to run when the build lacks a file: ./run.sh builds only dctest."""
    if PROG == "conform" and os.path.realpath(build) == os.path.realpath(default_build()):
        return "build the project first (cmake --build build builds the DOS programs and boot disks; " \
               "./run.sh builds only build/dctest)"
    return "build the project first (cmake --build on that folder)"


def read_regular(path, option, most=MOST_LIST_BYTES):
    """The bytes of a regular file of at most most bytes. A FIFO, a device
    or a folder is refused before it is opened (a FIFO's open would wait,
    /dev/zero never ends); ValueError names the option."""
    try:
        info = os.stat(path)
    except OSError as error:
        raise ValueError(f"{option}: cannot read {path}: {error.strerror}")
    if not stat.S_ISREG(info.st_mode):
        raise ValueError(f"{option}: {path} is not a regular file")
    if info.st_size > most:
        raise ValueError(f"{option}: {path} is over {most >> 20} MB")
    try:
        # O_NONBLOCK: a FIFO put in its place since the stat does not wait.
        handle = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    except OSError as error:
        raise ValueError(f"{option}: cannot read {path}: {error.strerror}")
    with os.fdopen(handle, "rb") as data:
        if not stat.S_ISREG(os.fstat(data.fileno()).st_mode):
            raise ValueError(f"{option}: {path} is not a regular file")
        text = data.read(most + 1)
    if len(text) > most:
        raise ValueError(f"{option}: {path} is over {most >> 20} MB")
    return text


def inside(path, folder):
    """Whether path is folder or below it, by real paths (symlinks followed)."""
    path, folder = os.path.realpath(path), os.path.realpath(folder)
    return path == folder or path.startswith(folder.rstrip(os.sep) + os.sep)


def check_beside_report(path, option, out, own_files):
    """Raises ValueError when --junit or --results would land on the report's
    own files or in its machine folders, which the report rewrites."""
    if not inside(path, out):
        return
    relative = os.path.relpath(os.path.realpath(path), os.path.realpath(out))
    if relative == "." or os.sep in relative or relative in own_files or relative.startswith(".conform-"):
        raise ValueError(f"{option}: {path} is one of the report's own files in {out}")
