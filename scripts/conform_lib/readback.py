"""The read-back cell: DCCHECK in one mode on one machine (from its boot disk
with the mode in DCCHECK.ARG under QEMU and Bochs, DCCHECK.COM under
DOSBox), every case line of that mode kept as a case. A stage whose
checksum the build has no reference for is verified with the host build at
once, so no case stays unverified. On an OVMF machine the program is
GOPCHECK.EFI (the mode in BOOTX64.ARG), whose unverified stages, of a
screen size the build has no reference for, are failures."""

import os
import time

from . import cells, dccheck, machines
from .cells import Case
from .processes import Stopped

FILES = ("dccheck.txt", "verify.txt")
WORDS = {"PASS": "Pass", "WARN": "Pass", "FAIL": "Fail", "SKIP": "Skip"}


def run(cell, ctx):
    started = time.monotonic()
    folder = os.path.join(ctx.out, cell.folder)
    os.makedirs(folder, exist_ok=True)
    cells.clear(folder, FILES + tuple(n for n in os.listdir(folder) if n.startswith("readback-")))
    cell.logs, cell.detail, cell.lines, cell.status = [], "", None, None
    cell.state = None
    try:
        cell.status = run_dccheck(cell, ctx, folder)
        if ctx.launcher.stopped:  # what a stop cut short is not judged
            raise Stopped("the run was stopped")
        cell.cases = judge(cell, ctx, folder)
    except Stopped:
        cell.state, cell.reason, cell.cases = cells.STOPPED, "the run was stopped", []
    except (OSError,) + machines.FAILURES as failure:
        if ctx.launcher.stopped:
            cell.state, cell.reason, cell.cases = cells.STOPPED, "the run was stopped", []
        else:
            cells.fail(cell, cells.failure_result(failure, (OSError, machines.MachineFailure)), failure)
            keep_printed_cases(cell)
    cell.seconds = time.monotonic() - started
    for case in cell.cases:  # DCCHECK times no case: the cell's time is shared out
        case.seconds = cell.seconds / len(cell.cases)
    if cell.state is None:
        state(cell)
    return cell


def cell_cases(cell, log):
    """The log's case lines the cell reports: its mode's, and the BIOS's
    where the cell owns them."""
    return [line for line in log.cases if line.mode == cell.number or (line.mode is None and cell.owns_bios)]


def keep_printed_cases(cell):
    """A cell whose machine stopped answering or died: every case line of its
    mode it printed before, judged as in a whole log, and its own case for
    the stop, naming the last line printed."""
    program, grammar = program_of(cell)
    try:
        log = dccheck.parse(cell.lines or "", grammar, cut=True)
    except dccheck.LogError:
        return  # nothing of the program's printed
    mine = cell_cases(cell, log)
    printed = [Case(line.case_id, WORDS.get(line.result, "Fail"),
                    text=f"{line.case_id}  {line.result}  {line.detail}".rstrip() +
                    ("\nnot verified: the run did not end" if line.result == "UNVERIFIED" else ""))
               for line in mine]
    last = log.cases[-1].case_id if log.cases else "its start line"
    own = cell.cases[-1]
    own.text = f"{grammar.program} was running the check after {last}\n{own.text}"
    cell.cases = printed + [own]


def program_of(cell):
    """The self-check the cell's machine runs, and its grammar."""
    if cell.machine.emulator == "ovmf":
        return "GOPCHECK.EFI", dccheck.GOPCHECK
    return "DCCHECK.COM", dccheck.DCCHECK


def run_dccheck(cell, ctx, folder):
    """DCCHECK's (GOPCHECK's) status in the cell's mode; its lines (also those
    before a failure) in cell.lines and dccheck.txt."""
    session = cell.machine.open(ctx.build, program_of(cell)[0], os.path.join(ctx.work, "machine"), ctx.launcher,
                                tail=f"{cell.number:X}")
    try:
        session.start()
        status = session.finish(machines.CHECK_TIMEOUT)
    except machines.FAILURES:
        status = None if ctx.launcher.stopped else session.ended_status()
        if status is None:
            raise
    finally:
        session.stop()
        cell.logs = cells.keep_logs(session, folder, "readback-emulator")
        cell.lines = (session.transcript() or "").replace("\r\n", "\n")
        with open(os.path.join(folder, "dccheck.txt"), "w", newline="") as out:
            out.write(cell.lines)
    return status


def judge(cell, ctx, folder):
    head = f"{cell.number:03X}h"
    program, grammar = program_of(cell)
    name = grammar.program
    try:
        log = dccheck.parse(cell.lines, grammar)
    except dccheck.CutLog as error:  # no end marker: the program or its machine died on the way
        return [Case(f"{head}.readback", "Crash", text=f"{name}'s lines: {error}")]
    except dccheck.LogError as error:
        return [Case(f"{head}.readback", "Fail", text=f"{name}'s lines: {error}")]
    mine = cell_cases(cell, log)
    if not any(line.mode == cell.number for line in log.cases):
        return [Case(f"{head}.readback", "Fail", text=f"{name} printed no case of {head}")]
    words = {line.result for line in log.cases}
    skipped = next((line for line in log.cases if line.mode == cell.number and line.check == "mode-information"
                    and line.result == "SKIP"), None)
    if cell.status == 4 and skipped and not words & {"FAIL", "UNVERIFIED"}:
        # Nothing checked, DCCHECK's right answer for a mode it skips: the
        # checks that need no mode (interrupt-vectors, registers) passing is
        # no pass of the mode's.
        reason = f"DCCHECK skipped {head}: {skipped.detail}"
        return ([Case(line.case_id, WORDS[line.result], text=f"{line.case_id}  {line.result}  {line.detail}")
                 for line in mine if line.mode is None] + [Case(f"{head}.readback", "Skip", text=reason)])
    if grammar is dccheck.GOPCHECK:
        verified = {}  # no GOP size is drawn on the host but the golden table's
    else:
        verified = verify(cell, ctx, folder) if any(line.result == "UNVERIFIED" for line in mine) else {}
    found = []
    for line in mine:
        text = f"{line.case_id}  {line.result}  {line.detail}".rstrip()
        if line.result == "UNVERIFIED":
            unknown = ("the golden table has no reference of this size" if grammar is dccheck.GOPCHECK
                       else "the host build could not verify it")
            result, note = verified.get(line.case_id, ("Fail", unknown))
            found.append(Case(line.case_id, result, text=f"{text}\nverified on the host build: {note}"))
        else:
            found.append(Case(line.case_id, WORDS[line.result], text=text))
    # DCCHECK's own verdict: status 0 only when a case passed and none
    # failed or went unverified. Its status must say the same as its lines.
    good = bool(words & {"PASS", "WARN"}) and not words & {"FAIL", "UNVERIFIED"} and not skipped
    if (cell.status == 0) != good:
        found.append(Case(f"{head}.readback", "Fail",
                          text=f"{name} ended with status {cell.status}, but its lines say "
                               f"{'it passed' if good else 'it did not pass'}"))
    return found


def verify(cell, ctx, folder):
    """Case id -> (result, text) of dctest check --verify on the cell's lines."""
    path = os.path.join(folder, "dccheck.txt")
    status, text = ctx.host.verify(path)
    with open(os.path.join(folder, "verify.txt"), "w") as out:
        out.write(text)
    results = {}
    for line in text.splitlines():
        match = dccheck.CASE.match(line)
        if match and match.group("result") in ("PASS", "FAIL"):
            results[match.group("test_case_id")] = (WORDS[match.group("result")], line)
    return results


def state(cell):
    results = [c.result for c in cell.cases]
    failed = cells.worst(results)
    if failed:
        cell.state = cells.FAILED_STATES[failed]
        bad = [c for c in cell.cases if c.result in cells.FAILED_STATES]
        first = cells.one_line(next(c for c in bad if c.result == failed).text)[0]
        cell.reason = first if len(bad) == 1 else f"{len(bad)} of {len(cell.cases)} cases failed; {first}"
        return
    own = next((c for c in cell.cases if c.name == f"{cell.number:03X}h.readback"), None)
    if "Pass" in results and not own:
        cell.state = cells.PASS
        cell.reason = f"{results.count('Pass')} cases passed"
    else:
        cell.state = cells.SKIPPED
        cell.reason = cells.one_line((own or cell.cases[0]).text)[0] if cell.cases else "no case"
