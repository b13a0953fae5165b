"""What a run leaves for machines to read: results.json (everything the
report is made from, read back by merge and import), JUnit XML, the CSV of
every case (name,result,seconds) and failures.csv, the next baseline. Every
file is written whole or not at all."""

import csv
import io
import json
import os
import tempfile
import xml.etree.ElementTree as ET

from . import cells
from .expectations import FAILED
from .options import read_regular

STATE_FILE = "results.json"
FORMAT = 1


def write_atomic(path, text):
    """Writes text to path through a temporary file beside it."""
    folder = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=".conform-")
    try:
        with os.fdopen(handle, "w", newline="") as out:
            out.write(text)
        os.chmod(temporary, 0o644)
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except FileNotFoundError:
            pass
        raise


def check_writable(path, option):
    """Raises ValueError unless a file can be written at path (tried with a
    temporary file in its folder, which is removed)."""
    folder = os.path.dirname(os.path.abspath(path))
    if os.path.isdir(path):
        raise ValueError(f"{option}: {path} is a folder")
    if os.path.lexists(path) and not os.path.isfile(path):
        # The file is replaced by a rename: a device or a FIFO would be replaced.
        raise ValueError(f"{option}: {path} is not a regular file")
    if not os.path.isdir(folder):
        raise ValueError(f"{option}: no such folder: {folder}")
    try:
        handle, temporary = tempfile.mkstemp(dir=folder, prefix=".conform-")
    except OSError as error:
        raise ValueError(f"{option}: cannot write in {folder}: {error.strerror}")
    os.close(handle)
    os.unlink(temporary)


class Column:
    """One machine: its probe and the table it gave."""

    def __init__(self, machine):
        self.machine = machine
        self.error = None       # why there are no cells: missing tools, a failed probe
        self.refused = False    # the machine has no VESA BIOS: nothing to check, not a failure
        self.absent = False     # its emulator is not installed (a machine of "all")
        self.stopped = False    # the run was stopped before its probe ended
        self.result = "Fail"    # of a failed probe: Fail, Crash or Timeout
        self._case = None
        self.table_path = None  # relative to the report folder
        self.table_text = ""
        self.modes = []
        self.seconds = 0.0

    def cases(self):
        """The machine's own case: its probe, when it did not give a table."""
        if self.error is None or self.absent:
            return []
        if self._case is None:  # made once, so that its outcome stays on it
            result = "NotRun" if self.stopped else "Refused" if self.refused else self.result
            self._case = cells.Case("probe", result, self.seconds, self.error)
        return [self._case]


class Run:
    """Everything a report shows."""

    def __init__(self):
        self.build = ""          # the build's fingerprint
        self.fraction = (1, 1)   # (N, K): shard K of N
        self.plan = {}           # the run's machines, modes and kinds, the same in every shard
        self.columns = []
        self.cells = []
        self.planned = 0
        self.seconds = 0.0
        self.stopped = False
        self.merged_from = 0
        self.share = []          # the names of this shard's cells (of plan["cells"], every shard's)
        self.under_test = {}     # machine name -> what ran (under_test.py)

    def all_cases(self):
        """(full name, case, cell or None) in report order."""
        for column in self.columns:
            for case in column.cases():
                yield f"{column.machine.name}/{case.name}", case, None
        for cell in sorted(self.cells, key=lambda c: (c.machine.name, c.number, c.kind)):
            for case in cell.cases:
                yield f"{cell.machine.name}/{case.name}", case, cell

    def to_json(self):
        return json.dumps({
            "format": FORMAT, "build": self.build, "fraction": list(self.fraction), "plan": self.plan,
            "planned": self.planned, "seconds": self.seconds, "stopped": self.stopped,
            "merged_from": self.merged_from, "under_test": self.under_test, "share": self.share,
            "columns": [{"name": c.machine.name, "emulator": c.machine.emulator, "about": c.machine.about,
                         "folder": c.machine.folder, "error": c.error, "refused": c.refused, "absent": c.absent,
                         "stopped": c.stopped, "result": c.result,
                         "table_path": c.table_path, "seconds": c.seconds} for c in self.columns],
            "cells": [c.to_json() for c in self.cells]}, indent=1)


class StoredMachine:
    """A machine as a stored report names it."""

    def __init__(self, name, emulator, about, folder):
        self.name, self.emulator, self.about, self.folder = name, emulator, about, folder


def load(folder):
    """The Run stored in a report folder; ValueError when there is none."""
    path = os.path.join(folder, STATE_FILE)
    try:
        with open(path) as text:
            data = json.load(text)
    except FileNotFoundError:
        raise ValueError(f"{folder} holds no conform results ({STATE_FILE})")
    except (OSError, ValueError, RecursionError) as error:
        raise ValueError(f"cannot read {path}: {error}")
    if not isinstance(data, dict) or data.get("format") != FORMAT:
        raise ValueError(f"{path} is of another version of conform")
    try:
        return _stored_run(folder, data)
    except (KeyError, TypeError, AttributeError, IndexError) as error:
        raise ValueError(f"{path} is not the runner's ({type(error).__name__}: {str(error)[:60]})")
    except ValueError as error:
        raise ValueError(f"{path} {error}")


def _within(path):
    """A path a report names, which must stay in the report's folder (merge copies it)."""
    if not isinstance(path, str) or os.path.isabs(path) or ".." in path.split(os.sep) or not path:
        raise ValueError(f"names a path out of its folder: {str(path)[:60]!r}")
    return path


def _stored_run(folder, data):
    from .modes import parse_gop_list, parse_table
    run = Run()
    run.build, run.fraction, run.plan = data["build"], tuple(data["fraction"]), data["plan"]
    run.planned, run.seconds, run.stopped = data["planned"], data["seconds"], data["stopped"]
    run.merged_from = data.get("merged_from", 0)
    run.share = data.get("share", [])
    run.under_test = data.get("under_test") or {}
    machines = {}
    for item in data["columns"]:
        machine = StoredMachine(item["name"], item["emulator"], item["about"], item["folder"])
        machines[machine.name] = machine
        column = Column(machine)
        column.error, column.refused, column.absent = item["error"], item["refused"], item["absent"]
        column.stopped, column.result = item.get("stopped", False), item.get("result", "Fail")
        column.table_path, column.seconds = item["table_path"], item["seconds"]
        if column.table_path and os.path.exists(os.path.join(folder, _within(column.table_path))):
            with open(os.path.join(folder, column.table_path), newline="") as table:
                column.table_text = table.read()
            parse = parse_gop_list if machine.emulator == "ovmf" else parse_table
            column.modes = parse(column.table_text)[0]
        run.columns.append(column)
    run.cells = [cells.Cell.from_json(item, machines[item["machine"]]) for item in data["cells"]]
    for cell in run.cells:
        _within(cell.folder)
    return run


def results_csv(run):
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    for name, case, _ in run.all_cases():
        writer.writerow([name, case.outcome or case.result, f"{case.seconds:.2f}"])
    return out.getvalue()


def failures_csv(run):
    """Every case that failed this time, with the result it had, as a
    baseline takes it: an expected failure stays, a fixed one
    (UnexpectedPass) and a flake drop out. The cases of a stopped run that
    did not run are listed as comments: the next run cannot expect them."""
    lines = []
    for name, case, _ in run.all_cases():
        history = case.tries + [case.result]
        if case.outcome in FAILED + ("ExpectedFail",):
            lines.append(f"{name},{history[0]}\n")
        elif case.outcome == "NotRun":
            lines.append(f"# {name} not run: the run was stopped\n")
    return "".join(lines)


def read_times(path):
    """Full case name -> seconds, from a results CSV of an earlier run."""
    times = {}
    text = read_regular(path, "--timings").decode("utf-8", errors="replace")
    try:
        for number, row in enumerate(csv.reader(io.StringIO(text, newline="")), 1):
            if len(row) != 3:
                raise ValueError(f"--timings: {path} line {number}: not NAME,RESULT,SECONDS")
            try:
                times[row[0]] = float(row[2])
            except ValueError:
                raise ValueError(f"--timings: {path} line {number}: not a number of seconds: {row[2][:20]!r}")
    except csv.Error as error:
        raise ValueError(f"--timings: {path}: not a CSV file ({error})")
    return times


def junit(run, attachments_from):
    """JUnit XML as Jenkins's xUnit schema (junit-10.xsd) takes it: a
    testsuite a machine, a testcase a case (a failure element for a Fail or
    an UnexpectedPass, an error for a Crash or a Timeout, skipped for a Skip,
    a Refused or a case not run); attachment paths relative to
    attachments_from (the folder CI runs in). A stopped run has a suite of
    its own whose one case is an error for the stop."""
    root = ET.Element("testsuites", name="dctest conform")
    suites, counts = {}, {}

    def suite_of(machine):
        if machine not in suites:
            suites[machine] = ET.SubElement(root, "testsuite", name=machine)
            counts[machine] = dict(tests=0, failures=0, errors=0, skipped=0, time=0.0)
        return suites[machine], counts[machine]

    for name, case, cell in run.all_cases():
        machine = name.split("/", 1)[0]
        suite, count = suite_of(machine)
        outcome = case.outcome or case.result
        element = ET.SubElement(suite, "testcase", classname=machine, name=case.name, time=f"{case.seconds:.2f}")
        first = cells.one_line(case.text)[0]
        if outcome in ("Fail", "UnexpectedPass"):
            message = first if outcome == "Fail" else "passed, but the baseline expects it to fail"
            ET.SubElement(element, "failure", message=message, type=outcome).text = case.text
            count["failures"] += 1
        elif outcome in ("Crash", "Timeout"):
            ET.SubElement(element, "error", message=first, type=outcome).text = case.text
            count["errors"] += 1
        elif outcome in ("Skip", "Refused", "NotRun"):
            message = {"Refused": f"refused: {first}", "NotRun": "not run: the run was stopped"}.get(outcome, first)
            ET.SubElement(element, "skipped", message=message)
            count["skipped"] += 1
        out = [f"outcome: {outcome}"] + ([case.text] if case.text else [])
        out += [f"[[ATTACHMENT|{os.path.relpath(os.path.join(attachments_from[1], path), attachments_from[0])}]]"
                for path in case.attachments]
        ET.SubElement(element, "system-out").text = "\n".join(out)
        count["tests"] += 1
        count["time"] += case.seconds
    if run.stopped:
        suite, count = suite_of("conform")
        element = ET.SubElement(suite, "testcase", classname="conform", name="run", time=f"{run.seconds:.2f}")
        not_run = sum(1 for _, case, _ in run.all_cases() if case.outcome == "NotRun")
        ET.SubElement(element, "error", type="Stopped",
                      message=f"the run was stopped before it ended: {not_run} cases not run")
        count["tests"] += 1
        count["errors"] += 1
    totals = dict(tests=0, failures=0, errors=0, time=0.0)
    for machine, suite in suites.items():
        for key, value in counts[machine].items():
            suite.set(key, f"{value:.2f}" if key == "time" else str(value))
            if key in totals:
                totals[key] += value
    for key, value in totals.items():  # no skipped: junit-10.xsd has none on testsuites
        root.set(key, f"{value:.2f}" if key == "time" else str(value))
    ET.indent(root)
    return '<?xml version="1.0" encoding="UTF-8"?>\n' + ET.tostring(root, encoding="unicode") + "\n"
