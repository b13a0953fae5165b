"""The folder a report goes into: made ready before anything is written."""

import os
import shutil

from . import report


def prepare_out(out):
    """Makes the report folder ready: new, empty, or an earlier report,
    whose files and machine folders are removed (stale cells would stay
    unlinked); any other folder is refused."""
    if os.path.exists(out) and not os.path.isdir(out):
        raise ValueError(f"--out: {out} is a file, not a folder")
    if not os.path.isdir(out):
        os.makedirs(out)
        return
    entries = os.listdir(out)
    if not entries:
        return
    if not report.is_report(out):
        raise ValueError(f"--out: {out} is neither empty nor a conform report; name a new or empty folder")
    for name in entries:
        path = os.path.join(out, name)
        if name in report.OWN_FILES or name.startswith(".conform-"):
            os.unlink(path)
        elif os.path.isdir(path) and os.path.exists(os.path.join(path, "modes.txt")):
            shutil.rmtree(path)
