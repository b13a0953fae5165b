"""The screen cell: DCTEST.COM in one mode on one machine, every stage it
draws taken once still and compared with the host build's reference on that
machine's own mode table, and its transcript and exit status with the host's."""

import os
import re
import time

from . import cells, machines, thumbnails
from .cells import Case
from .modes import DEPTHS
from .processes import Stopped

KEYS = 8  # more than any run waits for
LOOK_SECONDS = 1  # how often the wait for the program's end looks at its transcript
STILL_LOOKS = 3  # looks with nothing changed before a program that lags the host is taken as waiting
FILES = ("capture", "reference", "diff", "thumbs", "transcript.txt")  # the kind's own, in the cell's folder


def stage_timeout(mode):
    """How long a stage may take to draw: QEMU's SeaVGABIOS std moves its
    window slowly, about 40 s for the gradient of 640x480 at 24 bits, and
    the time grows with the bytes on the screen."""
    return 120 + mode.width * mode.height * max(mode.bits, 8) / 8 * 1e-4


class Host:
    """The host build: the expected dialogue, the reference images, the
    compare, the check of DCCHECK's checksums, DISPLAY's pictures."""

    def __init__(self, dctest, launcher, block_compare=None):
        self.dctest = dctest
        self.launcher = launcher
        self.block_compare = block_compare  # tests/dosbox/capture_compare, where it was built

    def _run(self, command, input=None):
        status, out, _ = self.launcher.run(command, input=input, merge_stderr=input is None)
        return status, out.decode("latin-1")

    def run(self, table, mode, snapshots):
        """(transcript, status, stages) of the program on the virtual PC."""
        os.makedirs(snapshots, exist_ok=True)
        status, out = self._run([self.dctest, "--headless", "--fast", "--modes", table, "--snapshots", snapshots],
                                input=(f"{mode:x}\n" + " " * KEYS).encode())
        stages = len([f for f in os.listdir(snapshots) if re.fullmatch(r"stage-\d+\.png", f)])
        return out, status, stages

    def reference(self, table, mode, out):
        status, text = self._run([self.dctest, "--modes", table, "--reference", f"{mode:x}", "--out", out])
        return status == 0, text.strip()

    def compare(self, capture, reference, bits, diff, blocks=False):
        """(equal, text): dctest compare's verdict and its lines. With blocks,
        a capture at a whole multiple of the reference's size (DOSBox shows
        320x400 and 320x480 at twice their width) is compared block by block."""
        status, text = self._run([self.dctest, "compare", capture, reference, "--depth", str(bits), "--diff", diff])
        text = text.strip()
        if status == 1 and blocks and self.block_compare and text.startswith("sizes differ"):
            scaled, scaled_text = self._run([self.block_compare, str(bits), reference, capture])
            if scaled == 0:
                return True, scaled_text.strip() + ", each a block of like pixels"
            text += "\n" + scaled_text.strip()
        return status == 0, text

    def display(self, table, mode, out):
        """(status, lines, errors) of dctest display in one mode, the picture
        of each case it shows in out."""
        status, lines, errors = self.launcher.run([self.dctest, "display", "--headless", "--modes", table,
                                                  "--out", out, f"{mode:x}"])
        return status, lines.decode("latin-1"), errors.decode("latin-1")

    def verify(self, log_path):
        """dctest check --verify on a file of DCCHECK's lines: (status, text)."""
        return self._run([self.dctest, "check", "--verify", log_path])


def normal_transcript(text, reply):
    """LF line ends, and without the echo of the reply that DOS line input
    may write to the output."""
    if text is None:
        return None
    lines = text.replace("\r\n", "\n").split("\n")
    if len(lines) > 1 and lines[1].strip() == reply:
        del lines[1]
    return "\n".join(lines)


def run(cell, ctx):
    """Runs the cell; its evidence goes to ctx.out/cell.folder, the
    emulator's own files to ctx.work (removed by the caller)."""
    started = time.monotonic()
    folder = os.path.join(ctx.out, cell.folder)
    os.makedirs(folder, exist_ok=True)
    cells.clear(folder, FILES + tuple(n for n in os.listdir(folder) if n.startswith("screen-")))
    cell.stages, cell.logs, cell.detail = [], [], ""
    cell.status = cell.transcript = None
    reply = f"{cell.number:x}"
    stage_count = 0
    try:
        transcript, cell.expected_status, stage_count = ctx.host.run(
            ctx.table(cell.machine), cell.number, os.path.join(ctx.work, "host"))
        cell.expected_transcript = normal_transcript(transcript, reply)
        bits = cell.mode.bits
        if stage_count:
            if bits not in DEPTHS:
                raise machines.MachineFailure(f"the host build drew {stage_count} stages at {bits} bits")
            ok, text = ctx.host.reference(ctx.table(cell.machine), cell.number, os.path.join(folder, "reference"))
            if not ok:
                raise machines.MachineFailure(f"no reference images: {text}")
        try:
            run_machine(cell, stage_count, ctx, folder)
        finally:
            compare_stages(cell, ctx.host, bits, folder)  # what was captured, also after a failure
        if ctx.launcher.stopped:  # what a stop cut short is not judged
            raise Stopped("the run was stopped")
        judge(cell, stage_count)
    except Stopped:
        cell.state, cell.reason = cells.STOPPED, "the run was stopped"
    except (OSError,) + machines.FAILURES as failure:
        if ctx.launcher.stopped:
            cell.state, cell.reason = cells.STOPPED, "the run was stopped"
        else:
            cells.fail(cell, cells.failure_result(failure, (OSError, machines.MachineFailure)), failure)
            if "COM1 so far" not in cell.detail:
                cell.detail = (cell.detail + "\n" + com1_tail(folder, cell.logs)).strip()
    cell.seconds = time.monotonic() - started
    cell.cases = cases(cell, stage_count)
    return cell


def com1_tail(folder, logs, most=600):
    """The end of what COM1 got, for the page of a cell that failed."""
    for name in logs:
        if name.endswith("com1.txt"):
            with open(os.path.join(folder, name), "rb") as text:
                return "COM1's end:\n" + text.read()[-most:].decode("latin-1").replace("\r\n", "\n")
    return ""


def run_machine(cell, stage_count, ctx, folder):
    reply = f"{cell.number:x}"
    session = cell.machine.open(ctx.build, "DCTEST.COM", os.path.join(ctx.work, "machine"), ctx.launcher)
    stage = None
    try:
        session.start()
        session.answer(reply)
        session.before_key()
        session.key()  # the key before the mode switch
        if stage_count:
            os.makedirs(os.path.join(folder, "capture"), exist_ok=True)
        for number in range(1, stage_count + 1):
            stage = cells.Stage(number)
            cell.stages.append(stage)
            waited = time.monotonic()
            session.wait_stage(stage_timeout(cell.mode))
            stage.seconds = time.monotonic() - waited
            path = os.path.join("capture", f"stage-{number}.png")
            session.capture(os.path.join(folder, path))
            stage.capture = path
            session.key()
        cell.status = finish(session, cell, reply)
        cell.transcript = normal_transcript(session.transcript(), reply)
    except machines.FAILURES:
        # A program that ended early (refusing the mode, failing a call) is
        # the finding, not the wait that saw the emulator end: its status
        # comes from the loader's line or the batch, its words from COM1.
        status = None if ctx.launcher.stopped else session.ended_status()
        if status is None:
            raise
        cell.status = status
        cell.transcript = normal_transcript(session.transcript(), reply)
        if stage is not None and stage.capture is None:
            cell.stages.pop()
    finally:
        session.stop()
        cell.logs = cells.keep_logs(session, folder, "screen-emulator")


class TranscriptDiffers(machines.MachineFailure):
    pass


def finish(session, cell, reply):
    """The exit status once the program has ended. A program whose lines have
    left the host build's may wait for a key the host never asked for (a
    mode the host refuses that the BIOS sets): the wait ends as soon as a
    whole line differs, or, on QEMU, when the host's next line has not come
    and the program waits (its processor halted, its screen and its lines
    unchanged for STILL_LOOKS looks)."""
    waited, still, last = 0, 0, None
    vm = getattr(session, "vm", None)
    while True:
        try:
            return session.finish(LOOK_SECONDS)
        except machines.FAILURES as failure:
            waited += LOOK_SECONDS
            if not getattr(failure, "timed_out", False):
                raise
            text = session.transcript() or ""
            so_far = normal_transcript(text[:text.rfind("\n") + 1], reply)
            lines, expected = so_far.split("\n"), cell.expected_transcript.split("\n")
            if not cell.expected_transcript.startswith(so_far):
                number = next((n for n, (a, b) in enumerate(zip(lines, expected), 1) if a != b), len(expected))
                line = lines[min(number, len(lines)) - 1]
                cell.transcript = so_far
                raise TranscriptDiffers(f"the transcript differs from the host build's at line {number}, "
                                        f"{line.strip()[:80]!r}; the program had not ended")
            if hasattr(vm, "halted"):
                now = (text, vm.screen_digest(), vm.halted())
                still = still + 1 if now == last and now[2] else 0
                last = now
                if still >= STILL_LOOKS and so_far != cell.expected_transcript:
                    cell.transcript = so_far
                    missing = expected[len(lines) - 1] if len(lines) <= len(expected) else ""
                    raise TranscriptDiffers(f"the transcript differs from the host build's at line {len(lines)}: "
                                            f"the host's {missing.strip()[:80]!r} did not come, and the program "
                                            "waits for a key")
            if waited >= machines.EXIT_TIMEOUT:
                raise


def compare_stages(cell, host, bits, folder):
    for stage in cell.stages:
        if stage.capture is None or not os.path.exists(os.path.join(folder, stage.capture)):
            stage.capture = None
            continue
        stage.reference = os.path.join("reference", f"stage-{stage.number}.png")
        compare_taken(stage, cell, host, bits, folder, "", f"stage-{stage.number}.png")


def compare_taken(stage, cell, host, bits, folder, kind_folder, name):
    """A screen taken (stage.capture) against stage.reference, at bits: the
    verdict, the diff image where they differ and the thumbnail, in
    kind_folder's diff/ and thumbs/ of the cell's folder."""
    diff = os.path.join(kind_folder, "diff", name)
    os.makedirs(os.path.join(folder, kind_folder, "diff"), exist_ok=True)
    stage.equal, stage.compare_text = host.compare(os.path.join(folder, stage.capture),
                                                   os.path.join(folder, stage.reference), bits,
                                                   os.path.join(folder, diff),
                                                   blocks=cell.machine.emulator == "dosbox")
    if stage.equal:
        os.unlink(os.path.join(folder, diff))
        try:
            os.rmdir(os.path.join(folder, kind_folder, "diff"))
        except OSError:
            pass  # another screen's difference is there
    elif os.path.exists(os.path.join(folder, diff)):
        stage.diff = diff
    thumb = os.path.join(kind_folder, "thumbs", name)
    if thumbnails.make(os.path.join(folder, stage.capture), os.path.join(folder, thumb)):
        stage.thumbnail = thumb


def judge(cell, stage_count):
    problems = []
    for stage in cell.stages:
        if not stage.equal:
            problems.append(f"stage {stage.number}: {(stage.compare_text.splitlines() or ['not compared'])[0]}")
    if len(cell.stages) < stage_count:
        problems.append(f"stage {len(cell.stages) + 1} of {stage_count} not drawn: "
                        f"the program ended with status {cell.status}")
    if cell.status != cell.expected_status:
        problems.append(f"exit status {cell.status}, the host build's {cell.expected_status}")
    if cell.transcript != cell.expected_transcript:
        problems.append("the transcript differs")
    if problems:
        cell.state, cell.reason = cells.FAIL, "; ".join(problems)
    elif cell.status != 0 and not cell.stages:
        last = [line for line in cell.transcript.split("\n") if line.strip()]
        cell.state, cell.reason = cells.REFUSED, last[-1].strip() if last else ""
    else:
        cell.state = cells.PASS
        cell.reason = f"{len(cell.stages)} stages equal" if cell.stages else "no stage drawn, as on the host"


def cases(cell, stage_count):
    """A case per stage the host build drew and one for the dialogue (the
    transcript and the exit status)."""
    head = f"{cell.number:03X}h"
    if cell.state == cells.STOPPED:
        return []
    found = []
    # What the cases the program did not reach get: the cell's end (a crash,
    # a time-out) or a failure.
    failed = next((r for r, state in cells.FAILED_STATES.items() if state == cell.state), "Fail")
    by_number = {s.number: s for s in cell.stages}
    for number in range(1, stage_count + 1):
        stage = by_number.get(number)
        name = f"{head}.screen-stage-{number}"
        if stage is None or stage.capture is None:
            found.append(Case(name, failed, 0.0, f"not drawn: {cell.reason}"))
            continue
        attachments = [os.path.join(cell.folder, p) for p in (stage.capture, stage.diff) if p]
        found.append(Case(name, "Pass" if stage.equal else "Fail", stage.seconds or 0.0,
                          stage.compare_text, attachments))
    dialogue_ok = (cell.status is not None and cell.status == cell.expected_status
                   and cell.transcript == cell.expected_transcript)
    result = ("Refused" if cell.state == cells.REFUSED else "Pass") if dialogue_ok else failed
    rest = max(0.0, cell.seconds - sum(c.seconds for c in found))
    text = cell.reason if not dialogue_ok else (cell.reason if result == "Refused" else "transcript and status "
                                                                                        "as on the host")
    found.append(Case(f"{head}.screen-dialogue", result, rest, text))
    return found
