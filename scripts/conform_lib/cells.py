"""A cell: one kind of check (the screen, the read-back or the display) in
one mode on one machine, and the cases it gives. The kinds of a mode share
its folder, MACHINE/MODE/, each with files of its own."""

import os
import shutil

from .modes import Mode

# A cell's state, as the matrix shows it.
PASS, FAIL, CRASH, TIMEOUT = "PASS", "FAIL", "CRASH", "TIMEOUT"
REFUSED, SKIPPED, STOPPED = "refused", "skipped", "stopped"
STATES = (PASS, FAIL, CRASH, TIMEOUT, REFUSED, SKIPPED, STOPPED)
# A case's result before expectations, and the cell state of a failed one.
RESULTS = ("Pass", "Fail", "Crash", "Timeout", "Skip", "Refused", "NotRun")
FAILED_STATES = {"Fail": FAIL, "Crash": CRASH, "Timeout": TIMEOUT}


class Case:
    """name is the machine's own (111h.stage-1, 111h.screen-stage-1,
    bios.mode-list); the full name, MACHINE/NAME, is what expectation files
    and JUnit show."""

    def __init__(self, name, result, seconds=0.0, text="", attachments=()):
        self.name, self.result, self.seconds, self.text = name, result, seconds, text
        self.attachments = list(attachments)  # paths relative to the report folder
        self.outcome = None                   # after expectations and retries
        self.tries = []                       # the results of earlier runs

    def to_json(self):
        return dict(vars(self))

    @classmethod
    def from_json(cls, data):
        case = cls(data["name"], data["result"])
        vars(case).update(data)
        return case


def kind_of_case(check):
    """The kind of cell a case of a mode comes from, by its check's name
    (screen-stage-1, display-start, stage-1)."""
    for kind in ("screen", "display"):
        if check.startswith(kind):
            return kind
    return "readback"


class Stage:
    """A screen taken: a stage of DCTEST.COM (number 1 to 3), or a case of
    DISPLAY.COM (number its case id, 101h.display-start)."""

    def __init__(self, number):
        self.number = number
        self.capture = self.reference = self.diff = self.thumbnail = None  # relative to the cell's folder
        self.equal = None
        self.compare_text = ""
        self.seconds = None


class Cell:
    def __init__(self, machine, mode, number, kind):
        self.machine = machine    # machines.Machine
        self.mode = mode          # modes.Mode, or None when the BIOS does not list it
        self.number = number
        self.kind = kind          # "screen", "readback" or "display"
        self.state = STOPPED      # until it has run
        self.reason = "not run"   # one line: the matrix, the progress line
        self.detail = ""          # the rest of a failure's text (COM1's end, say)
        self.seconds = 0.0
        self.stages = []
        self.expected_transcript = self.transcript = None
        self.expected_status = self.status = None
        self.logs = []            # emulator logs copied into the cell's folder
        self.lines = None         # read-back and display: the program's lines
        self.owns_bios = False    # read-back: this cell reports the machine's bios.* cases
        self.cases = []
        self.folder = os.path.join(machine.folder, f"{number:03X}")

    @property
    def name(self):
        return f"{self.machine.name} {self.number:03X} {self.kind}"

    @property
    def key(self):
        return (self.machine.name, self.number, self.kind)

    def to_json(self):
        data = {k: v for k, v in vars(self).items() if k not in ("machine", "mode", "stages", "cases")}
        data["machine"] = self.machine.name
        data["mode"] = None if self.mode is None else self.mode.line
        data["stages"] = [dict(vars(s)) for s in self.stages]
        data["cases"] = [c.to_json() for c in self.cases]
        return data

    @classmethod
    def from_json(cls, data, machine):
        from .modes import parse_gop_list, parse_table
        mode = None
        if data["mode"]:
            mode = (parse_table(data["mode"])[0] or parse_gop_list(data["mode"])[0])[0]
        cell = cls(machine, mode, data["number"], data["kind"])
        for key, value in data.items():
            if key not in ("machine", "mode", "stages", "cases"):
                setattr(cell, key, value)
        for item in data["stages"]:
            stage = Stage(item["number"])
            vars(stage).update(item)
            cell.stages.append(stage)
        cell.cases = [Case.from_json(c) for c in data["cases"]]
        return cell


def failure_result(failure, runner_failures=()):
    """The result a cell gets for an exception that ended it: Timeout for a
    wait that ran out with the emulator still running, Fail for a finding of
    the runner's own (runner_failures), Crash for an emulator that ended or
    broke on the way."""
    if getattr(failure, "timed_out", False):
        return "Timeout"
    return "Fail" if isinstance(failure, runner_failures) else "Crash"


def fail(cell, result, failure):
    """Ends a cell on an exception: one case of the cell's own for it."""
    cell.state = FAILED_STATES[result]
    cell.reason, cell.detail = one_line(failure)
    cell.cases = [Case(f"{cell.number:03X}h.{cell.kind}", result, text=str(failure))]
    return cell


def worst(results):
    """The failed result a cell shows: a crash before a time-out before a fail."""
    return next((r for r in ("Crash", "Timeout", "Fail") if r in results), None)


def skip(cell, reason):
    cell.state, cell.reason = SKIPPED, reason
    cell.cases = [Case(f"{cell.number:03X}h.{cell.kind}", "Skip", text=reason)]
    return cell


def not_run(cell):
    """A cell of a stopped run that did not end: not run, whatever it had
    found before the stop."""
    cell.state, cell.reason = STOPPED, "not run: the run was stopped"
    cell.cases = [Case(f"{cell.number:03X}h.{cell.kind}", "NotRun", text=cell.reason)]
    return cell


def one_line(text):
    """The first line of a reason, and the rest for the cell's page."""
    lines = str(text).strip().splitlines() or [""]
    return lines[0].strip(), "\n".join(lines[1:]).strip()


def clear(folder, names):
    """Removes an earlier run's files of one kind from a cell's folder."""
    for name in names:
        path = os.path.join(folder, name)
        if os.path.isdir(path):
            shutil.rmtree(path)
        elif os.path.exists(path):
            os.unlink(path)


def keep_logs(session, folder, prefix):
    kept = []
    for path in session.logs():
        if os.path.exists(path):
            name = f"{prefix}-{os.path.basename(path)}"
            shutil.copy(path, os.path.join(folder, name))
            kept.append(name)
    return kept


def describe(mode):
    return mode.describe() if isinstance(mode, Mode) else "not listed"
