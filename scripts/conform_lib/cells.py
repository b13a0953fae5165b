"""One cell: DCTEST.COM in one mode on one machine, against the host build on
that machine's own mode table."""

import os
import re
import shutil
import subprocess
import threading
import time

from . import machines
from .modes import DEPTHS

PASS, FAIL, REFUSED, SKIPPED = "PASS", "FAIL", "refused", "skipped"
KEYS = 8  # more than any run waits for


def stage_timeout(mode):
    """How long a stage may take to draw: QEMU's SeaVGABIOS std moves its
    window slowly, about 40 s for the gradient of 640x480 at 24 bits, and
    the time grows with the bytes on the screen."""
    return 120 + mode.width * mode.height * max(mode.bits, 8) / 8 * 1e-4


class Host:
    """The host build: the expected dialogue, the reference images, the compare."""

    def __init__(self, dctest, block_compare=None):
        self.dctest = dctest
        self.block_compare = block_compare  # tests/dosbox/capture_compare, where it was built

    def run(self, table, mode, snapshots):
        """(transcript, status, stages) of the program on the virtual PC."""
        os.makedirs(snapshots, exist_ok=True)
        result = subprocess.run(
            [self.dctest, "--headless", "--fast", "--modes", table, "--snapshots", snapshots],
            input=(f"{mode:x}\n" + " " * KEYS).encode(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            timeout=120)
        stages = len([f for f in os.listdir(snapshots) if re.fullmatch(r"stage-\d+\.png", f)])
        return result.stdout.decode("latin-1"), result.returncode, stages

    def reference(self, table, mode, out):
        result = subprocess.run([self.dctest, "--modes", table, "--reference", f"{mode:x}", "--out", out],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        return result.returncode == 0, result.stdout.decode("latin-1").strip()

    def compare(self, capture, reference, bits, diff, blocks=False):
        """(equal, text): dctest compare's verdict and its lines. With blocks,
        a capture at a whole multiple of the reference's size (DOSBox shows
        320x400 and 320x480 at twice their width) is compared block by block."""
        result = subprocess.run([self.dctest, "compare", capture, reference, "--depth", str(bits),
                                 "--diff", diff], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                timeout=120)
        text = result.stdout.decode("latin-1").strip()
        if result.returncode == 1 and blocks and self.block_compare and text.startswith("sizes differ"):
            scaled = subprocess.run([self.block_compare, str(bits), reference, capture],
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
            if scaled.returncode == 0:
                return True, scaled.stdout.decode("latin-1").strip() + ", each a block of like pixels"
            text += "\n" + scaled.stdout.decode("latin-1").strip()
        return result.returncode == 0, text


def normal_transcript(text, reply):
    """LF line ends, and without the echo of the reply that DOS line input
    may write to the output."""
    lines = text.replace("\r\n", "\n").split("\n")
    if len(lines) > 1 and lines[1].strip() == reply:
        del lines[1]
    return "\n".join(lines)


class Stage:
    def __init__(self, number):
        self.number = number
        self.capture = self.reference = self.diff = None  # paths relative to the cell's folder
        self.equal = None
        self.compare_text = ""
        self.seconds = None


class Cell:
    def __init__(self, machine, mode, number):
        self.machine = machine    # machines.Machine
        self.mode = mode          # modes.Mode, or None when the BIOS does not list it
        self.number = number
        self.state = SKIPPED
        self.reason = ""
        self.seconds = 0.0
        self.stages = []
        self.expected_transcript = self.transcript = None
        self.expected_status = self.status = None
        self.logs = []            # emulator logs copied into the cell's folder
        self.folder = os.path.join(machine.name, f"{number:03X}")

    @property
    def name(self):
        return f"{self.machine.name} {self.number:03X}"


def skip(cell, reason):
    cell.state, cell.reason = SKIPPED, reason
    return cell


def run_cell(cell, table, host, build, report_dir, work_dir):
    """Runs the cell; its evidence goes to report_dir/cell.folder, the
    emulator's own files to work_dir (removed by the caller)."""
    started = time.monotonic()
    folder = os.path.join(report_dir, cell.folder)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    reply = f"{cell.number:x}"
    try:
        transcript, cell.expected_status, stage_count = host.run(
            table, cell.number, os.path.join(work_dir, "host"))
        cell.expected_transcript = normal_transcript(transcript, reply)
        bits = cell.mode.bits
        if stage_count:
            if bits not in DEPTHS:
                raise machines.MachineFailure(f"the host build drew {stage_count} stages at {bits} bits")
            ok, text = host.reference(table, cell.number, os.path.join(folder, "reference"))
            if not ok:
                raise machines.MachineFailure(f"no reference images: {text}")
        try:
            run_machine(cell, stage_count, build, folder, work_dir)
        finally:
            compare_stages(cell, host, bits, folder)  # what was captured, also after a failure
        judge(cell)
    except (subprocess.TimeoutExpired, OSError) + machines.FAILURES as failure:
        cell.state = FAIL
        cell.reason = str(failure)
    cell.seconds = time.monotonic() - started
    return cell


_running = set()  # the programs of the cells under way, for stop_all
_running_lock = threading.Lock()


def open_program(machine, build, program, workdir):
    opened = machine.open(build, program, workdir)
    with _running_lock:
        _running.add(opened)
    return opened


def close_program(program):
    with _running_lock:
        _running.discard(program)
    program.stop()


def stop_all():
    """Ends every emulator still running (an interrupted run)."""
    with _running_lock:
        programs = list(_running)
    for program in programs:
        program.stop()


def run_machine(cell, stage_count, build, folder, work_dir):
    reply = f"{cell.number:x}"
    emulator_dir = os.path.join(work_dir, "machine")
    program = open_program(cell.machine, build, "DCTEST.COM", emulator_dir)
    try:
        program.start()
        program.answer(reply)
        program.before_key()
        program.key()  # the key before the mode switch
        if stage_count:
            os.makedirs(os.path.join(folder, "capture"), exist_ok=True)
        for number in range(1, stage_count + 1):
            stage = Stage(number)
            cell.stages.append(stage)
            waited = time.monotonic()
            program.wait_stage(stage_timeout(cell.mode))
            stage.seconds = time.monotonic() - waited
            path = os.path.join("capture", f"stage-{number}.png")
            program.capture(os.path.join(folder, path))
            stage.capture = path
            program.key()
        cell.status, transcript = program.finish()
        cell.transcript = normal_transcript(transcript, reply)
    finally:
        close_program(program)
        keep_logs(cell, program, folder)


def keep_logs(cell, program, folder):
    for path in program.logs():
        if os.path.exists(path):
            name = "emulator-" + os.path.basename(path)
            shutil.copy(path, os.path.join(folder, name))
            cell.logs.append(name)


def compare_stages(cell, host, bits, folder):
    for stage in cell.stages:
        if stage.capture is None or not os.path.exists(os.path.join(folder, stage.capture)):
            stage.capture = None
            continue
        stage.reference = os.path.join("reference", f"stage-{stage.number}.png")
        diff = os.path.join("diff", f"stage-{stage.number}.png")
        os.makedirs(os.path.join(folder, "diff"), exist_ok=True)
        stage.equal, stage.compare_text = host.compare(os.path.join(folder, stage.capture),
                                                       os.path.join(folder, stage.reference), bits,
                                                       os.path.join(folder, diff),
                                                       blocks=cell.machine.kind == "dosbox")
        if stage.equal:
            os.unlink(os.path.join(folder, diff))
            try:
                os.rmdir(os.path.join(folder, "diff"))
            except OSError:
                pass  # another stage's difference is there
        elif os.path.exists(os.path.join(folder, diff)):
            stage.diff = diff


def judge(cell):
    problems = [f"stage {s.number}: {(s.compare_text.splitlines() or ['not compared'])[0]}"
                for s in cell.stages if not s.equal]
    if cell.status != cell.expected_status:
        problems.append(f"exit status {cell.status}, the host build's {cell.expected_status}")
    if cell.transcript != cell.expected_transcript:
        problems.append("the transcript differs")
    if problems:
        cell.state, cell.reason = FAIL, "; ".join(problems)
    elif cell.status != 0 and not cell.stages:
        last = [line for line in cell.transcript.split("\n") if line.strip()]
        cell.state, cell.reason = REFUSED, last[-1].strip() if last else ""
    else:
        cell.state = PASS
        cell.reason = f"{len(cell.stages)} stages equal" if cell.stages else "no stage drawn, as on the host"
