"""The screen cell of an OVMF machine: GOPCHECK.EFI in one GOP mode with
HOLD, each stage it holds on the screen (drawn through the frame buffer,
then put there by Blt) taken by QMP screendump and compared with the host
build's reference picture of that size at 24 bits."""

import os
import re
import time

from . import cells, machines
from .cells import Case
from .processes import Stopped
from .screen import compare_taken

FILES = ("capture", "reference", "diff", "thumbs", "gopcheck-screen.txt")
HOLD = re.compile(r"^([0-9A-F]+)h\.((?:blt-)?screen)-([123])  INFO  (\d+)x(\d+)x\d+  ", re.M)
# The number the band pattern draws a GOP mode's stages as on the host
# (platform/host/tools/gop_golden_tool.cpp).
HOST_MODE = 0x17F
HOLD_TIMEOUT = 300  # a stage of the largest mode on a slow machine


def run(cell, ctx):
    started = time.monotonic()
    folder = os.path.join(ctx.out, cell.folder)
    os.makedirs(folder, exist_ok=True)
    cells.clear(folder, FILES + tuple(n for n in os.listdir(folder) if n.startswith("screen-")))
    cell.stages, cell.logs, cell.detail = [], [], ""
    cell.status = None
    try:
        references = reference(cell, ctx, folder)
        try:
            run_machine(cell, ctx, folder)
        finally:
            for stage in cell.stages:
                if stage.capture:
                    stage.reference = references[stage.name]
                    compare_taken(stage, cell, ctx.host, 24, folder, "", os.path.basename(stage.capture))
        judge(cell)
    except Stopped:
        cell.state, cell.reason = cells.STOPPED, "the run was stopped"
    except (OSError,) + machines.FAILURES as failure:
        if ctx.launcher.stopped:
            cell.state, cell.reason = cells.STOPPED, "the run was stopped"
        else:
            cells.fail(cell, cells.failure_result(failure, (OSError, machines.MachineFailure)), failure)
    cell.seconds = time.monotonic() - started
    cell.cases = cases(cell)
    return cell


def reference(cell, ctx, folder):
    """Stage name -> the host's picture of it, relative to the cell's folder."""
    table = os.path.join(ctx.work, "gop-modes.txt")
    os.makedirs(ctx.work, exist_ok=True)
    with open(table, "w") as out:
        out.write(f"{HOST_MODE:X} {cell.mode.width} {cell.mode.height} 24\n")
    ok, text = ctx.host.reference(table, HOST_MODE, os.path.join(folder, "reference"))
    if not ok:
        raise machines.MachineFailure(f"no reference images: {text}")
    return {f"{kind}-{n}": os.path.join("reference", f"stage-{n}.png")
            for kind in ("screen", "blt-screen") for n in (1, 2, 3)}


def run_machine(cell, ctx, folder):
    session = cell.machine.open(ctx.build, "GOPCHECK.EFI", os.path.join(ctx.work, "machine"), ctx.launcher,
                                tail=f"{cell.number:X} HOLD")
    try:
        os.makedirs(os.path.join(folder, "capture"), exist_ok=True)
        waited = time.monotonic()
        while session.vm.process.poll() is None:
            held = [h for h in HOLD.findall(session.transcript() or "") if int(h[0], 16) == cell.number]
            if len(held) > len(cell.stages):
                _, kind, number, _, _ = held[len(cell.stages)]
                stage = cells.Stage(int(number))
                stage.name = f"{kind}-{number}"
                stage.seconds = time.monotonic() - waited
                stage.capture = os.path.join("capture", f"{stage.name}.png")
                session.vm.screendump(os.path.join(folder, stage.capture))
                cell.stages.append(stage)
                session.vm.send_key("spc")
                waited = time.monotonic()
            elif time.monotonic() - waited > HOLD_TIMEOUT:
                raise machines.MachineFailure(f"no stage on the screen for {HOLD_TIMEOUT} s")
            time.sleep(0.1)
        cell.status = session.finish()
    finally:
        with open(os.path.join(folder, "gopcheck-screen.txt"), "w") as out:
            out.write(session.transcript() or "")
        session.stop()
        cell.logs = cells.keep_logs(session, folder, "screen-emulator")


def judge(cell):
    problems = [f"{stage.name}: {(stage.compare_text.splitlines() or ['not compared'])[0]}"
                for stage in cell.stages if not stage.equal]
    if not any(stage.name.startswith("blt-") for stage in cell.stages):
        problems.append("no stage put on the screen by Blt was held")
    if problems:
        cell.state, cell.reason = cells.FAIL, "; ".join(problems)
    else:
        cell.state, cell.reason = cells.PASS, f"{len(cell.stages)} screens equal"


def cases(cell):
    """A case per screen held: NNNh.screen-stage-N (the frame buffer's),
    NNNh.screen-blt-stage-N (Blt's)."""
    if cell.state == cells.STOPPED:
        return []
    head = f"{cell.number:03X}h"
    found = []
    for stage in cell.stages:
        kind = "screen-blt-stage" if stage.name.startswith("blt-") else "screen-stage"
        attachments = [os.path.join(cell.folder, p) for p in (stage.capture, stage.diff) if p]
        found.append(Case(f"{head}.{kind}-{stage.number}", "Pass" if stage.equal else "Fail", stage.seconds or 0.0,
                          stage.compare_text, attachments))
    # The cell's end (a crash, a time-out, a failure) where no screen shows it.
    failed = next((r for r, state in cells.FAILED_STATES.items() if state == cell.state), None)
    if not found or failed and not any(c.result == "Fail" for c in found):
        found.append(Case(f"{head}.screen", failed or "Fail", cell.seconds, cell.reason))
    return found
