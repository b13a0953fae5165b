"""The display cell: DISPLAY.COM in one mode on one machine (from its boot
disk with the mode in DISPLAY.ARG under QEMU and Bochs, with the mode on its
command line under DOSBox). Each case it shows (the display start moved, at
8 bits a palette through 4F09 and one through the DAC's ports) is taken once
its READY line has ended and compared with the host build's picture of the
same case on that machine's mode table; its lines must be the host's."""

import os
import re
import time

from . import cells, machines
from .cells import Case
from .processes import Stopped
from .screen import compare_taken, stage_timeout

FOLDER = "display"  # the kind's own, in the cell's folder
CASE = re.compile(r"^(?P<id>(?:[0-9A-F]{3,4}h|bios)\.[a-z0-9-]+)  (?P<result>READY|FAIL|SKIP)  (?P<detail>[^\r\n]*)",
                  re.M)
END = "DISPLAY END  "
# A case line or the end marker, once the line has ended.
NEXT = r"(?m)^(?:(?:[0-9A-F]{3,4}h|bios)\.[a-z0-9-]+  (?:READY|FAIL|SKIP)  |DISPLAY END  )[^\r\n]*\r?\n"
DAC_BITS = re.compile(r"\bdac (\d+) bits\b")


class Shown:
    def __init__(self, case_id, result, detail):
        self.case_id, self.result, self.detail = case_id, result, detail

    @property
    def line(self):
        return f"{self.case_id}  {self.result}  {self.detail}"


def parse(text):
    """Case id -> Shown of DISPLAY's lines, in their order."""
    return {m.group("id"): Shown(m.group("id"), m.group("result"), m.group("detail"))
            for m in CASE.finditer((text or "").replace("\r\n", "\n"))}


def compare_depth(mode_bits, detail):
    """compare's --depth for a case: the mode's, or at 8 bits the DAC's
    width (18 for 6 bits a component, 24 for 8)."""
    if mode_bits != 8:
        return mode_bits
    found = DAC_BITS.search(detail)
    return 24 if found and found.group(1) == "8" else 18


def run(cell, ctx):
    started = time.monotonic()
    folder = os.path.join(ctx.out, cell.folder)
    os.makedirs(folder, exist_ok=True)
    cells.clear(folder, (FOLDER,))
    own = os.path.join(folder, FOLDER)
    os.makedirs(own)
    cell.stages, cell.logs, cell.detail, cell.lines, cell.status = [], [], "", None, None
    cell.state, cell.cases = None, []
    try:
        cell.expected_status, cell.expected_transcript, error = ctx.host.display(
            ctx.table(cell.machine), cell.number, os.path.join(own, "reference"))
        expected = parse(cell.expected_transcript)
        if not expected or cell.expected_status not in (0, 1, 4):
            raise machines.MachineFailure(f"the host build showed no case (status {cell.expected_status}): "
                                          f"{error.strip() or cell.expected_transcript.strip()}")
        try:
            run_machine(cell, ctx, own)
        finally:
            compare_shown(cell, ctx.host, expected, folder)  # what was taken, also after a failure
        if ctx.launcher.stopped:  # what a stop cut short is not judged
            raise Stopped("the run was stopped")
        cell.cases = judge(cell, expected)
    except Stopped:
        cell.state, cell.reason = cells.STOPPED, "the run was stopped"
    except (OSError,) + machines.FAILURES as failure:
        if ctx.launcher.stopped:
            cell.state, cell.reason = cells.STOPPED, "the run was stopped"
        else:
            cells.fail(cell, cells.failure_result(failure, (OSError, machines.MachineFailure)), failure)
    cell.seconds = time.monotonic() - started
    untimed = [c for c in cell.cases if not c.seconds]
    for case in untimed:  # the time no picture took, shared out
        case.seconds = max(0.0, cell.seconds - sum(c.seconds for c in cell.cases)) / len(untimed)
    if cell.state is None:
        state(cell)
    return cell


def run_machine(cell, ctx, own):
    """The machine's lines, each case it shows taken, a key after each."""
    session = cell.machine.open(ctx.build, "DISPLAY.COM", os.path.join(ctx.work, "machine"), ctx.launcher,
                                tail=f"{cell.number:X}")
    try:
        session.start()
        os.makedirs(os.path.join(own, "capture"))
        while True:
            waited = time.monotonic()
            line = session.next_line(NEXT, stage_timeout(cell.mode)).group(0).rstrip("\r\n")
            if line.startswith(END):
                break
            shown = CASE.match(line)
            if shown.group("result") != "READY":
                continue
            stage = cells.Stage(shown.group("id"))
            path = os.path.join(FOLDER, "capture", f"{stage.number}.png")
            session.capture_shown(os.path.join(ctx.out, cell.folder, path), stage_timeout(cell.mode))
            stage.capture, stage.seconds = path, time.monotonic() - waited
            cell.stages.append(stage)
            session.key()
        cell.status = session.finish()
    except machines.FAILURES:
        # A program that ended early is the finding, not the wait that saw it end.
        cell.status = None if ctx.launcher.stopped else session.ended_status()
        if cell.status is None:
            raise
    finally:
        session.stop()
        cell.lines = (session.transcript() or "").replace("\r\n", "\n")
        cell.logs = [os.path.join(FOLDER, name) for name in cells.keep_logs(session, own, "emulator")]


def compare_shown(cell, host, expected, folder):
    for stage in cell.stages:
        stage.reference = os.path.join(FOLDER, "reference", f"{stage.number}.png")
        if not os.path.exists(os.path.join(folder, stage.reference)):
            stage.reference = None
            continue
        bits = compare_depth(cell.mode.bits, expected[stage.number].detail)
        compare_taken(stage, cell, host, bits, folder, FOLDER, f"{stage.number}.png")


def judge(cell, expected):
    """A case per case the host build or the machine printed: the machine's
    line against the host's, and the picture of each one shown."""
    got = parse(cell.lines)
    by_id = {stage.number: stage for stage in cell.stages}
    found = []
    for case_id in list(expected) + [c for c in got if c not in expected]:
        want, line = expected.get(case_id), got.get(case_id)
        host = f"host build: {want.line if want else 'no such case'}"
        if line is None:
            ended = "did not end" if cell.status is None else f"ended with status {cell.status}"
            found.append(Case(case_id, "Fail", text=f"not shown: the program {ended} before it\n{host}"))
        elif line.result == "FAIL":
            found.append(Case(case_id, "Fail", text=f"{line.line}\n{host}"))
        elif line.result == "SKIP":
            # As the host build skips it (a mode that cannot show it), or not
            # offered by this BIOS: either way not a pass.
            same = want is not None and want.line == line.line
            found.append(Case(case_id, "Refused" if same else "Skip", text=f"{line.line}\n{host}"))
        elif want is None or want.result != "READY" or want.detail != line.detail:
            found.append(Case(case_id, "Fail", text=f"the line is not the host build's:\n{line.line}\n{host}"))
        else:
            stage = by_id.get(case_id)
            if stage is None or stage.equal is None:
                found.append(Case(case_id, "Fail", text=f"{line.line}\nthe screen was not taken"))
                continue
            attachments = [os.path.join(cell.folder, p) for p in (stage.capture, stage.diff) if p]
            found.append(Case(case_id, "Pass" if stage.equal else "Fail", stage.seconds or 0.0,
                              f"{stage.compare_text}\n{line.line}", attachments))
    # The status must say what the program's own lines say.
    results = [shown.result for shown in got.values()]
    said = 1 if "FAIL" in results else 0 if "READY" in results else 4
    if cell.status != said or END not in (cell.lines or ""):
        found.append(Case(f"{cell.number:03X}h.display", "Fail",
                          text=f"DISPLAY ended with status {cell.status}, but its lines say {said}"
                               + ("" if END in (cell.lines or "") else ", and they have no end marker")))
    return found


def state(cell):
    results = [c.result for c in cell.cases]
    failed = cells.worst(results)
    if failed:
        cell.state = cells.FAILED_STATES[failed]
        failing = [c for c in cell.cases if c.result in cells.FAILED_STATES]
        cell.reason = f"{failing[0].name.split('.', 1)[1]}: {cells.one_line(failing[0].text)[0]}"
        if len(failing) > 1:
            cell.reason += f" (and {len(failing) - 1} more)"
    elif "Pass" in results:
        cell.state = cells.PASS
        skipped = len(results) - results.count("Pass")
        cell.reason = f"{results.count('Pass')} shown as on the host" + (f", {skipped} skipped" if skipped else "")
    else:
        cell.state = cells.REFUSED if "Refused" in results else cells.SKIPPED
        cell.reason = cells.one_line(cell.cases[0].text)[0] if cell.cases else "no case"
