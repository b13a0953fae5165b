"""A report's results.json read back for merge and import, taken only in the
form the runner writes it: every name a machine's, every path the one the
runner would give (below the report folder, no '..', no absolute path), every
number a number. Anything else is ValueError naming the file."""

import os
import re
import stat

from . import cells, results
from .expectations import OUTCOMES
from .machines import KINDS

MOST_BYTES = 64 << 20  # a run of 1,260 cells writes 3 MB
MACHINE = re.compile(r"[A-Za-z0-9][A-Za-z0-9_.:-]{0,63}")
# gop.: GOPCHECK's cases of the whole GOP, as bios. are DCCHECK's of the BIOS.
CASE = re.compile(r"(?:[0-9A-F]{3,4}h|bios|gop)\.[a-z0-9-]+|probe")
PART = re.compile(r"[A-Za-z0-9_][A-Za-z0-9_.-]*")


class NotOurs(ValueError):
    pass


def load(folder):
    """The Run of folder's results.json; ValueError when there is none or
    it is not the runner's."""
    path = os.path.join(folder, results.STATE_FILE)
    try:
        info = os.stat(path)
    except FileNotFoundError:
        raise ValueError(f"{folder} holds no conform results ({results.STATE_FILE})")
    except OSError as error:
        raise ValueError(f"cannot read {path}: {error.strerror}")
    if not stat.S_ISREG(info.st_mode) or info.st_size > MOST_BYTES:
        raise ValueError(f"{path} is not conform's results (not a regular file of at most "
                         f"{MOST_BYTES >> 20} MB)")
    try:
        run = results.load(folder)
        check(run)
    except NotOurs as error:
        raise ValueError(f"{path} is not conform's results: {error}")
    except ValueError as error:  # the file itself said so (not JSON, another format)
        raise ValueError(str(error).splitlines()[0][:300])
    except (KeyError, TypeError, IndexError, AttributeError, RecursionError) as error:
        raise ValueError(f"{path} is not conform's results ({type(error).__name__}: {str(error)[:80]})")
    return run


def _number(value, what):
    if isinstance(value, bool) or not isinstance(value, (int, float)) or value != value or value < 0:
        raise NotOurs(f"{what} is not a number: {str(value)[:40]!r}")


def _text(value, what, none=False):
    if not (isinstance(value, str) or (none and value is None)):
        raise NotOurs(f"{what} is not a text")


def relative_path(path, what):
    """A path below the report folder in the runner's form."""
    if not isinstance(path, str) or not path or len(path) > 300:
        raise NotOurs(f"{what} is not a path")
    if not all(PART.fullmatch(part) for part in path.split("/")):
        raise NotOurs(f"{what} is not a path of the runner's: {path[:80]!r}")


def _texts(value, depth=0):
    """Texts, nulls and tables of them, two deep at most (the record of what ran)."""
    if isinstance(value, dict):
        return depth < 2 and all(isinstance(k, str) and _texts(v, depth + 1) for k, v in value.items())
    return isinstance(value, (str, type(None)))


def machine_folder(name):
    return re.sub(r"[^A-Za-z0-9_.-]", "-", name)


def check(run):
    if not (isinstance(run.fraction, tuple) and len(run.fraction) == 2
            and all(isinstance(n, int) and not isinstance(n, bool) for n in run.fraction)
            and 1 <= run.fraction[1] <= run.fraction[0]):
        raise NotOurs(f"fraction {run.fraction!r} is not N, K with 1 <= K <= N")
    _text(run.build, "build")
    if not isinstance(run.plan, dict):
        raise NotOurs("the plan is not a table")
    for key, value in [(key, run.plan.get(key, [])) for key in ("machines", "kinds", "cells", "imported")] + [
            ("share", run.share)]:
        if not isinstance(value, list) or not all(isinstance(item, str) for item in value):
            raise NotOurs(f"the plan's {key} are not a list of names")
    if not set(run.plan.get("kinds", [])) <= set(KINDS):
        raise NotOurs(f"the plan's kinds are not the runner's: {run.plan.get('kinds')}")
    for value, what in ((run.planned, "planned"), (run.seconds, "seconds")):
        _number(value, what)
    if not isinstance(run.stopped, bool):
        raise NotOurs("stopped is not true or false")
    if not isinstance(run.under_test, dict) or not all(isinstance(about, dict) and _texts(about)
                                                       for about in run.under_test.values()):
        raise NotOurs("the record of what ran is not a table of texts")
    names = set()
    for column in run.columns:
        machine = column.machine
        if not isinstance(machine.name, str) or not MACHINE.fullmatch(machine.name) or machine.name in names:
            raise NotOurs(f"machine {str(machine.name)[:40]!r} is not a machine's name, or twice")
        names.add(machine.name)
        if machine.folder != machine_folder(machine.name):
            raise NotOurs(f"machine {machine.name}'s folder {str(machine.folder)[:40]!r} is not its name's")
        for value, what in ((machine.emulator, "emulator"), (machine.about, "about")):
            _text(value, f"machine {machine.name}'s {what}")
        _text(column.error, f"machine {machine.name}'s error", none=True)
        if column.error is None and column.table_path is None:
            raise NotOurs(f"machine {machine.name} has neither a mode table nor an error")
        _number(column.seconds, f"machine {machine.name}'s seconds")
        if column.table_path is not None and column.table_path not in (
                f"{machine.folder}/modes.txt", f"{machine.folder}/dccheck.log"):
            raise NotOurs(f"machine {machine.name}'s table {str(column.table_path)[:80]!r} is not its folder's")
    for cell in run.cells:
        check_cell(cell)


def check_cell(cell):
    what = f"cell {cell.machine.name}"
    if isinstance(cell.number, bool) or not isinstance(cell.number, int) or not 0 <= cell.number <= 0xFFFF:
        raise NotOurs(f"{what}: mode {str(cell.number)[:20]!r} is not a mode number")
    what = f"cell {cell.machine.name} {cell.number:03X}"
    if cell.kind not in KINDS or cell.state not in cells.STATES:
        raise NotOurs(f"{what}: kind {str(cell.kind)[:20]!r} or state {str(cell.state)[:20]!r} is not the runner's")
    if cell.folder != f"{cell.machine.folder}/{cell.number:03X}":
        raise NotOurs(f"{what}: folder {str(cell.folder)[:80]!r} is not the runner's")
    _number(cell.seconds, f"{what}'s seconds")
    for name in ("reason", "detail"):
        _text(getattr(cell, name), f"{what}'s {name}")
    for name in ("lines", "transcript", "expected_transcript"):
        _text(getattr(cell, name), f"{what}'s {name}", none=True)
    for name in ("status", "expected_status"):
        value = getattr(cell, name)
        if value is not None and (isinstance(value, bool) or not isinstance(value, int)):
            raise NotOurs(f"{what}'s {name} is not a status")
    if not isinstance(cell.logs, list):
        raise NotOurs(f"{what}'s logs are not a list")
    for log in cell.logs:
        relative_path(log, f"{what}'s log")
    for stage in cell.stages:
        _text(stage.compare_text, f"{what}'s stage text")
        if not isinstance(stage.number, (int, str)) or isinstance(stage.number, bool):
            raise NotOurs(f"{what}: a stage's number is not one")
        for name in ("capture", "reference", "diff", "thumbnail"):
            if getattr(stage, name) is not None:
                relative_path(getattr(stage, name), f"{what}'s {name}")
        if stage.seconds is not None:
            _number(stage.seconds, f"{what}'s stage seconds")
    for case in cell.cases:
        if not isinstance(case.name, str) or not CASE.fullmatch(case.name):
            raise NotOurs(f"{what}: case {str(case.name)[:40]!r} is not a case's name")
        if case.result not in cells.RESULTS:
            raise NotOurs(f"{what}: case {case.name}'s result {str(case.result)[:20]!r} is not the runner's")
        if case.outcome is not None and case.outcome not in OUTCOMES:
            raise NotOurs(f"{what}: case {case.name}'s outcome {str(case.outcome)[:20]!r} is not the runner's")
        _number(case.seconds, f"{what}: case {case.name}'s seconds")
        _text(case.text, f"{what}: case {case.name}'s text")
        if not isinstance(case.tries, list) or not isinstance(case.attachments, list):
            raise NotOurs(f"{what}: case {case.name}'s tries or attachments are not lists")
        for path in case.attachments:
            relative_path(path, f"{what}: case {case.name}'s attachment")
            if not path.startswith(cell.folder + "/"):
                raise NotOurs(f"{what}: case {case.name}'s attachment {path[:80]!r} is not in its folder")
