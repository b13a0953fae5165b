#!/usr/bin/python3
"""The runner's outcomes without an emulator: a case's outcome from its
results and the expectations, a retry put in its first run's place, the exit
status, and what a run leaves for machines (failures.csv, results.csv, JUnit
checked by xmllint against the JUnit schema Jenkins's xUnit plugin reads).
`--scratch DIR` is a folder in the build tree for the schema and the files."""

import argparse
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts"))

from conform_lib import cells, expectations, readback, report, results, run  # noqa: E402

# (baseline word, matches --flakes, results in order, outcome)
OUTCOMES = [
    (None, False, ["Pass"], "Pass"),
    (None, False, ["Fail"], "Fail"),
    (None, False, ["Crash"], "Crash"),
    (None, False, ["Timeout"], "Timeout"),
    ("Fail", False, ["Fail"], "ExpectedFail"),
    ("Crash", False, ["Crash"], "ExpectedFail"),
    ("Fail", False, ["Crash"], "Crash"),           # a Fail line does not stand for a crash
    ("Fail", False, ["Timeout"], "Timeout"),
    ("Crash", False, ["Fail"], "Fail"),
    ("Fail", False, ["Pass"], "UnexpectedPass"),
    ("Timeout", False, ["Pass"], "UnexpectedPass"),
    (None, False, ["Fail", "Pass"], "Flake"),       # the one way to a Flake by a retry
    (None, False, ["Crash", "Pass"], "Flake"),
    (None, False, ["Fail", "Fail", "Pass"], "Flake"),
    (None, False, ["Fail", "Skip"], "Fail"),        # a retry that checks nothing keeps the failure
    (None, False, ["Fail", "Refused"], "Fail"),
    (None, False, ["Fail", "Crash"], "Fail"),
    (None, False, ["Pass", "Fail"], "Pass"),        # the first result stands
    (None, False, ["Skip"], "Skip"),
    (None, False, ["Refused"], "Refused"),
    (None, False, ["NotRun"], "NotRun"),
    (None, True, ["Fail"], "Flake"),
    (None, True, ["Crash"], "Flake"),
    ("Fail", True, ["Pass"], "UnexpectedPass"),
]

NAME = "qemu-std/111h.stage-1"


def check_outcomes(problems):
    for word, flaky, history, want in OUTCOMES:
        given = expectations.Expectations({NAME: word} if word else {},
                                          [expectations.re.compile(r"stage-1$")] if flaky else [])
        got = given.outcome(NAME, history[-1], history[:-1])
        if got != want:
            problems.append(f"baseline {word}, flakes {flaky}, results {history}: {got}, not {want}")


def cell_of(machine, number, kind, state, *cases):
    cell = cells.Cell(machine, None, number, kind)
    cell.state, cell.reason = state, f"{state} reason"
    cell.cases = [cells.Case(name, result, 1.0, f"{name} {result}") for name, result in cases]
    return cell


# (first run's cases, its state, the retry's cases, its state, outcomes afterwards, the state shown)
RETRIES = [
    ([("111h.stage-1", "Fail"), ("111h.stage-2", "Pass")], cells.FAIL,
     [("111h.stage-1", "Pass"), ("111h.stage-2", "Pass")], cells.PASS,
     {"111h.stage-1": "Flake", "111h.stage-2": "Pass"}, cells.PASS),
    ([("111h.stage-1", "Fail"), ("111h.stage-2", "Pass")], cells.FAIL,
     [("111h.stage-1", "Pass"), ("111h.stage-2", "Fail")], cells.FAIL,
     {"111h.stage-1": "Flake", "111h.stage-2": "Pass"}, cells.FAIL),
    ([("111h.readback", "Crash")], cells.CRASH,
     [("111h.stage-1", "Pass")], cells.PASS,
     {"111h.readback": "Flake", "111h.stage-1": "Pass"}, cells.PASS),
    ([("111h.readback", "Crash")], cells.CRASH,
     [("111h.readback", "Skip")], cells.SKIPPED,
     {"111h.readback": "Crash"}, cells.CRASH),
    ([("111h.stage-1", "Fail")], cells.FAIL,
     [("111h.readback", "Timeout")], cells.TIMEOUT,
     {"111h.stage-1": "Fail", "111h.readback": "Timeout"}, cells.TIMEOUT),
]


def check_retries(problems):
    machine = results.StoredMachine("qemu-std", "qemu", "", "qemu-std")
    for first_cases, first_state, retry_cases, retry_state, want, want_state in RETRIES:
        taken = results.Run()
        first = cell_of(machine, 0x111, "readback", first_state, *first_cases)
        taken.cells = [first]
        retry = cell_of(machine, 0x111, "readback", retry_state, *retry_cases)
        run.take_retry(taken, first, retry)
        report.apply_outcomes(taken, expectations.Expectations())
        got = {case.name: case.outcome for case in taken.cells[0].cases}
        if got != want or taken.cells[0].state != want_state:
            problems.append(f"{first_cases} then {retry_cases}: {got}, {taken.cells[0].state}; "
                            f"not {want}, {want_state}")


def sample_run(stopped):
    """A run with a case of every outcome, and a cell not run when stopped."""
    taken = results.Run()
    machine = results.StoredMachine("qemu-std", "qemu", "", "qemu-std")
    failed = results.Column(results.StoredMachine("bochs", "bochs", "", "bochs"))
    failed.error, failed.result = "the probe failed: timed out waiting for 'PROBE.COM'", "Timeout"
    taken.columns = [results.Column(machine), failed]
    taken.cells = [
        cell_of(machine, 0x110, "readback", cells.FAIL, ("110h.stage-1", "Fail"), ("110h.stage-2", "Pass"),
                ("110h.window-b-read-back", "Skip")),
        cell_of(machine, 0x111, "readback", cells.CRASH, ("111h.readback", "Crash")),
        cell_of(machine, 0x112, "screen", cells.TIMEOUT, ("112h.screen-stage-1", "Timeout")),
        cell_of(machine, 0x113, "screen", cells.REFUSED, ("113h.screen-dialogue", "Refused")),
        cell_of(machine, 0x114, "readback", cells.FAIL, ("114h.start-address", "Fail")),
    ]
    taken.cells[0].cases[1].tries = ["Fail"]  # a Flake
    if stopped:
        taken.stopped = True
        taken.cells.append(cells.not_run(cells.Cell(machine, None, 0x115, "screen")))
    baseline = {"qemu-std/114h.start-address": "Fail", "qemu-std/110h.window-b-read-back": "Fail"}
    report.apply_outcomes(taken, expectations.Expectations(baseline))
    return taken


# What junit-10.xsd (Jenkins's xUnit plugin) allows of the elements a run
# writes: the attributes of each (required ones use="required"), a testcase's
# children, and the time's number form. testsuites has no skipped.
SCHEMA = """<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:simpleType name="TIME">
    <xs:restriction base="xs:string">
      <xs:pattern value="(([0-9]{0,3},)*[0-9]{3}|[0-9]{0,3})*(\\.[0-9]*)?"/>
    </xs:restriction>
  </xs:simpleType>
  <xs:complexType name="outcome" mixed="true">
    <xs:attribute name="type" type="xs:string"/>
    <xs:attribute name="message" type="xs:string"/>
  </xs:complexType>
  <xs:element name="failure" type="outcome"/>
  <xs:element name="error" type="outcome"/>
  <xs:element name="skipped" type="outcome"/>
  <xs:element name="system-out" type="xs:string"/>
  <xs:element name="system-err" type="xs:string"/>
  <xs:element name="testcase">
    <xs:complexType>
      <xs:choice minOccurs="0" maxOccurs="unbounded">
        <xs:element ref="skipped"/><xs:element ref="error"/><xs:element ref="failure"/>
        <xs:element ref="system-out"/><xs:element ref="system-err"/>
      </xs:choice>
      <xs:attribute name="name" type="xs:string" use="required"/>
      <xs:attribute name="time" type="xs:string"/>
      <xs:attribute name="classname" type="xs:string"/>
      <xs:attribute name="group" type="xs:string"/>
    </xs:complexType>
  </xs:element>
  <xs:element name="testsuite">
    <xs:complexType>
      <xs:choice minOccurs="0" maxOccurs="unbounded">
        <xs:element ref="testsuite"/><xs:element ref="testcase"/>
        <xs:element ref="system-out"/><xs:element ref="system-err"/>
      </xs:choice>
      <xs:attribute name="name" type="xs:string" use="required"/>
      <xs:attribute name="tests" type="xs:string" use="required"/>
      <xs:attribute name="failures" type="xs:string" use="required"/>
      <xs:attribute name="errors" type="xs:string" use="required"/>
      <xs:attribute name="time" type="TIME"/>
      <xs:attribute name="skipped" type="xs:string"/>
      <xs:attribute name="group" type="xs:string"/>
      <xs:attribute name="timestamp" type="xs:string"/>
      <xs:attribute name="hostname" type="xs:string"/>
      <xs:attribute name="id" type="xs:string"/>
      <xs:attribute name="package" type="xs:string"/>
      <xs:attribute name="file" type="xs:string"/>
      <xs:attribute name="log" type="xs:string"/>
      <xs:attribute name="url" type="xs:string"/>
    </xs:complexType>
  </xs:element>
  <xs:element name="testsuites">
    <xs:complexType>
      <xs:sequence>
        <xs:element ref="testsuite" minOccurs="0" maxOccurs="unbounded"/>
      </xs:sequence>
      <xs:attribute name="name" type="xs:string"/>
      <xs:attribute name="time" type="TIME"/>
      <xs:attribute name="tests" type="xs:string"/>
      <xs:attribute name="failures" type="xs:string"/>
      <xs:attribute name="errors" type="xs:string"/>
    </xs:complexType>
  </xs:element>
</xs:schema>
"""


def validate(path, schema):
    """xmllint's word on a file against the schema: None when it is valid."""
    result = subprocess.run(["xmllint", "--noout", "--schema", schema, path], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, timeout=60)
    return None if result.returncode == 0 else result.stdout.decode(errors="replace").strip()


def check_files(scratch, problems):
    schema = os.path.join(scratch, "junit-10-facts.xsd")
    with open(schema, "w") as out:
        out.write(SCHEMA)
    # The schema is strict enough to refuse what the runner once wrote.
    old = os.path.join(scratch, "old.xml")
    with open(old, "w") as out:
        out.write('<testsuites name="x" tests="0" failures="0" errors="0" skipped="0"/>\n')
    if validate(old, schema) is None:
        problems.append("the schema takes skipped on testsuites")
    for stopped in (False, True):
        taken = sample_run(stopped)
        path = os.path.join(scratch, f"junit-{stopped}.xml")
        text = results.junit(taken, (scratch, scratch))
        with open(path, "w") as out:
            out.write(text)
        said = validate(path, schema)
        if said:
            problems.append(f"JUnit (stopped {stopped}) does not validate: {said}")
        for needed in ('<error message="111h.readback Crash" type="Crash">',
                       '<error message="112h.screen-stage-1 Timeout" type="Timeout">',
                       '<failure message="110h.stage-1 Fail" type="Fail">',
                       '<testsuite name="bochs" tests="1" failures="0" errors="1" skipped="0"'):
            if needed not in text:
                problems.append(f"JUnit (stopped {stopped}) lacks {needed}")
        stop = '<error type="Stopped" message="the run was stopped before it ended: 1 cases not run"'
        if (stop in text) != stopped or ('name="115h.screen"' in text) != stopped:
            problems.append(f"JUnit (stopped {stopped}): the stop's error or the cell not run is wrong")
        failures = results.failures_csv(taken)
        # The skip the baseline lists and the flake drop out; an expected failure stays.
        want = ["qemu-std/110h.stage-1,Fail", "qemu-std/111h.readback,Crash", "qemu-std/112h.screen-stage-1,Timeout",
                "qemu-std/114h.start-address,Fail", "bochs/probe,Timeout"]
        want += ["# qemu-std/115h.screen not run: the run was stopped"] if stopped else []
        if sorted(failures.splitlines()) != sorted(want):
            problems.append(f"failures.csv (stopped {stopped}): {failures.splitlines()}")
        rows = results.results_csv(taken)
        if ("qemu-std/115h.screen,NotRun" in rows) != stopped or "qemu-std/110h.stage-2,Flake" not in rows:
            problems.append(f"results.csv (stopped {stopped}): {rows.splitlines()}")


# (the outcomes of a run's cases, its exit status)
STATUSES = [
    (["Pass"], 0),
    (["Pass", "ExpectedFail"], 0),
    (["Flake"], 0),
    (["ExpectedFail"], 1),               # nothing passed: nothing was checked that holds
    (["ExpectedFail", "Skip", "Refused"], 1),
    (["Skip"], 1),
    (["Pass", "Crash"], 1),
    (["Pass", "Timeout"], 1),
    (["Pass", "UnexpectedPass"], 1),
]


def check_statuses(problems):
    machine = results.StoredMachine("qemu-std", "qemu", "", "qemu-std")
    for outcomes, want in STATUSES:
        taken = results.Run()
        taken.columns = [results.Column(machine)]
        cell = cell_of(machine, 0x111, "readback", cells.PASS, *[(f"111h.c{n}", o) for n, o in enumerate(outcomes)])
        for case in cell.cases:
            case.outcome = case.result
        taken.cells = [cell]
        if report.exit_status(taken) != want:
            problems.append(f"outcomes {outcomes}: status {report.exit_status(taken)}, not {want}")


def check_page_while_probing(scratch, problems):
    """A machine's cells end and the page is written while another machine's
    probe goes on (its column has neither a mode table nor an error yet)."""
    taken = sample_run(False)
    taken.columns[0].table_path = None
    out = os.path.join(scratch, "probing")
    os.makedirs(out)
    try:
        report.write(out, taken, 1.0, argparse.Namespace(junit=None, results=None), " so far")
    except Exception as error:  # noqa: BLE001 - whatever it is, the page was not written
        problems.append(f"the page while a probe runs: {type(error).__name__}: {error}")
        return
    with open(os.path.join(out, "index.html")) as page:
        if "its probe has not ended yet" not in page.read():
            problems.append("the page does not say that a probe has not ended")


BEGIN = "DCCHECK BEGIN  dctest 0.1.0, VBE 2.0, 16384 KB, 15 modes listed, VGABIOS Banshee extension\n"
# (what COM1 held when the machine stopped answering, the cases the cell
# gets, the last line its own case names)
CUT_LOGS = [
    (BEGIN + "bios.controller-information  PASS\n18Ah.mode-information  PASS  640x400x16\n"
     "18Ah.window-after-mode-set  FAIL  640x400x16  plain 02h: 05h BH=1 says window A at 511\n"
     "18Ah.stage-1  FA",  # half written when it stopped
     [("18Ah.mode-information", "Pass"), ("18Ah.window-after-mode-set", "Fail"), ("18Ah.readback", "Timeout")],
     "18Ah.window-after-mode-set"),
    (BEGIN + "18Ah.mode-information  UNVERIFIED  640x400x16\n",
     [("18Ah.mode-information", "Fail"), ("18Ah.readback", "Timeout")], "18Ah.mode-information"),
    (BEGIN, [("18Ah.readback", "Timeout")], "its start line"),
    ("", [("18Ah.readback", "Timeout")], None),  # nothing of DCCHECK's: the stop alone
]


class Hang(Exception):
    timed_out = True


def check_cut_logs(problems):
    machine = results.StoredMachine("bochs:banshee", "bochs", "", "bochs:banshee")
    for text, want, last in CUT_LOGS:
        cell = cells.Cell(machine, None, 0x18A, "readback")
        cell.lines = text
        cells.fail(cell, cells.failure_result(Hang("no answer in 600 s")), Hang("no answer in 600 s"))
        readback.keep_printed_cases(cell)
        got = [(case.name, case.result) for case in cell.cases]
        said = cell.cases[-1].text
        if got != want or (last and f"the check after {last}" not in said) or "no answer in 600 s" not in said:
            problems.append(f"a cut log of {len(text.splitlines())} lines: {got}, {said!r}; not {want} after {last}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scratch", required=True)
    args = parser.parse_args()
    shutil.rmtree(args.scratch, ignore_errors=True)
    os.makedirs(args.scratch)
    problems = []
    check_outcomes(problems)
    check_retries(problems)
    check_cut_logs(problems)
    check_statuses(problems)
    check_files(args.scratch, problems)
    check_page_while_probing(args.scratch, problems)
    for problem in problems:
        print("FAILED:", problem)
    if not problems:
        shutil.rmtree(args.scratch)
    print(f"{'1 passed, 0 failed' if not problems else f'0 passed, {len(problems)} failed'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
