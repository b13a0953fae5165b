"""What the runner needs of the Python that runs it, checked before anything
else is imported: a missing module would otherwise fail every cell that
uses it (Bochs's screens without PIL) in a traceback. Kept to what any
Python 3 can parse, so that an older one gets the line too."""

import importlib.util
import sys

PYTHON = (3, 11)  # subprocess's process_group
# A command's modules, each with the Debian package that has it.
MODULES = {"run": (("PIL", "python3-pil"),), "lava-job": (("yaml", "python3-yaml"),)}


def missing(command):
    """The one line naming what this Python lacks for command, or None."""
    if sys.version_info < PYTHON:
        return "conform needs Python {}.{} or later; {} is {}.{} (run it with /usr/bin/python3)".format(
            PYTHON[0], PYTHON[1], sys.executable, sys.version_info[0], sys.version_info[1])
    absent = [(name, package) for name, package in MODULES.get(command, ())
              if importlib.util.find_spec(name) is None]
    if not absent:
        return None
    return "conform {}: {} lacks the Python module {} (Debian: apt-get install {})".format(
        command, sys.executable, ", ".join(name for name, _ in absent), " ".join(p for _, p in absent))


def command_of(argv):
    return argv[0] if argv and argv[0] in ("merge", "import", "site", "lava-job", "run") else "run"


def check(argv):
    """Exits with status 2 and one line on stderr when a need is missing."""
    line = missing(command_of(argv))
    if line:
        sys.stderr.write(line + "\n")
        sys.exit(2)
