"""A run: the probe of each machine, the plan of cells, this shard's share,
the cells side by side, the retries of unexpected failures, and what it
leaves (the report, results.json, JUnit, the CSVs). A stop (Ctrl-C) ends
every emulator at once through the Launcher and the report says so."""

import concurrent.futures
import hashlib
import heapq
import os
import shutil
import signal
import sys
import tempfile
import threading
import time

from . import cells, display, gop_screen, machines, readback, report, results, screen, shards, under_test
from .expectations import FAILED
from .modes import DEPTHS, DISPLAY_DEPTHS, no_vesa, parse_gop_list, parse_table
from .processes import Launcher, Stopped

PROBE_RUNS = 4  # at most, until two in a row agree
STOP_GRACE = 1.5  # seconds the cells under way get to end after a stop
BUILD_FILES = ("DCTEST.COM", "DCCHECK.COM", "DISPLAY.COM", "PROBE.COM", "dctest.img", "dccheck.img", "display.img",
               "probe.img")
KIND_MODULES = {"screen": screen, "readback": readback, "display": display}


class Context:
    """What every cell needs."""

    def __init__(self, host, build, out, work, launcher, columns):
        self.host, self.build, self.out, self.work, self.launcher = host, build, out, work, launcher
        self.tables = {}
        self.columns = columns

    def table(self, machine):
        return self.tables[machine.name]

    def for_cell(self, work):
        """The same, with a work folder of the cell's own."""
        cell = Context(self.host, self.build, self.out, work, self.launcher, self.columns)
        cell.tables = self.tables
        return cell


def fingerprint(dctest, build):
    """The build's identity: its programs' and disks' bytes."""
    digest = hashlib.sha256()
    for path in [dctest] + [os.path.join(build, name) for name in BUILD_FILES]:
        if os.path.exists(path):
            with open(path, "rb") as data:
                digest.update(os.path.basename(path).encode() + b"\0" + hashlib.sha256(data.read()).digest())
    return digest.hexdigest()[:16]


def probe_once(column, ctx, workdir):
    if column.machine.emulator == "ovmf":
        session = column.machine.open(ctx.build, "GOPCHECK.EFI", workdir, ctx.launcher, tail="LIST")
    else:
        session = column.machine.open(ctx.build, "PROBE.COM", workdir, ctx.launcher)
    try:
        session.start()
        status = session.finish()
        return status, session.transcript() or ""
    except machines.FAILURES:
        status = session.ended_status()
        if status is None:
            raise
        return status, session.transcript() or ""
    finally:
        session.stop()


def probe(column, ctx):
    """The machine's mode table from PROBE.COM. The table is the geometry
    of every reference, so it is taken only when two runs in a row give the
    same text: a byte lost on the way (COM1 under a heavy load) changes a
    number without breaking the line."""
    started = time.monotonic()
    folder = os.path.join(ctx.out, column.machine.folder)
    os.makedirs(folder, exist_ok=True)
    texts = []
    for run in range(PROBE_RUNS):
        status, text = probe_once(column, ctx, os.path.join(ctx.work, column.machine.folder, f"probe-{run}"))
        texts.append(text.replace("\r\n", "\n"))
        if len(texts) >= 2 and texts[-1] == texts[-2]:
            break
    text = texts[-1]
    column.seconds = time.monotonic() - started
    column.table_text = text
    column.table_path = os.path.join(column.machine.folder, "modes.txt")
    results.write_atomic(os.path.join(ctx.out, column.table_path), text)
    ctx.tables[column.machine.name] = os.path.join(ctx.out, column.table_path)
    refused = None if column.machine.emulator == "ovmf" else no_vesa(text)
    if refused:
        column.refused = True
        raise machines.MachineFailure(refused)
    if len(texts) < 2 or texts[-1] != texts[-2]:
        raise machines.MachineFailure(f"{PROBE_RUNS} runs of the probe gave {len(set(texts))} different tables")
    column.modes, complete = (parse_gop_list if column.machine.emulator == "ovmf" else parse_table)(text)
    if not complete:
        raise machines.MachineFailure(f"the probe's output ends early (status {status})")
    if not column.modes:
        raise machines.MachineFailure(f"the BIOS lists no mode (probe status {status})")


def listed_for(kind, mode):
    """Whether "--modes all" gives kind a cell in mode: the depths its program
    draws (GOPCHECK draws every GOP mode, kind gop)."""
    if mode.kind == "gop":
        return True
    if kind == "display":
        return mode.bits in DISPLAY_DEPTHS and mode.number >= 0x100
    return mode.bits in DEPTHS


def plan_cells(columns, numbers, kinds, expectations):
    """Every cell of the run, in a fixed order (each shard plans the same)."""
    planned = []
    for column in columns:
        if column.error:
            continue
        by_number = {mode.number: mode for mode in column.modes}
        wanted = numbers if numbers is not None else [m.number for m in column.modes]
        owner = True
        for number in dict.fromkeys(wanted):
            for kind in kinds:
                if kind not in column.machine.kinds():
                    continue
                if numbers is None and not listed_for(kind, by_number[number]):
                    continue
                cell = cells.Cell(column.machine, by_number.get(number), number, kind)
                if cell.mode is None:
                    cells.skip(cell, "not in the BIOS's mode list")
                elif expectations.skipped(f"{column.machine.name}/{number:03X}h.{kind}"):
                    cells.skip(cell, "skipped by --skips")
                elif kind == "readback" and owner:
                    cell.owns_bios, owner = True, False  # the BIOS's own cases, once a machine
                planned.append(cell)
    return planned


def duration(seconds):
    seconds = int(round(seconds))
    return f"{seconds // 60} min {seconds % 60:02d} s" if seconds >= 60 else f"{seconds} s"


class Stopper:
    """Ctrl-C and SIGTERM set a flag that the main loop reads; a second
    one only says that the run is already stopping."""

    def __init__(self, launcher):
        self.launcher = launcher
        self.event = threading.Event()
        self.signal = None
        signal.signal(signal.SIGINT, self._on_signal)
        signal.signal(signal.SIGTERM, self._on_signal)

    def _on_signal(self, number, frame):
        if self.event.is_set():
            print("conform: already stopping", file=sys.stderr, flush=True)
            return
        self.signal = number
        self.launcher.stopped = True  # no start from here on; the main loop ends what runs
        self.event.set()


class Scheduler:
    """Runs jobs, at most `jobs` at a time, the one with the longest expected
    time first among those waiting; a job's on_done may add more (a
    machine's cells once its probe has ended, a cell's retry once it has
    failed). run() returns False when stopped: then every emulator is ended
    at once and the jobs not begun are dropped."""

    def __init__(self, pool, jobs, stopper, launcher):
        self.pool, self.jobs, self.stopper, self.launcher = pool, jobs, stopper, launcher
        self.waiting = []  # (-expected seconds, order, job, on_done)
        self.running = {}  # future -> on_done
        self.order = 0

    def add(self, job, on_done, expected=0.0):
        self.order += 1
        heapq.heappush(self.waiting, (-expected, self.order, job, on_done))

    def _start(self):
        while self.waiting and len(self.running) < self.jobs:
            _, _, job, on_done = heapq.heappop(self.waiting)
            self.running[self.pool.submit(job)] = on_done

    def run(self):
        self._start()
        while self.running:
            done, _ = concurrent.futures.wait(self.running, timeout=0.2,
                                              return_when=concurrent.futures.FIRST_COMPLETED)
            for future in done:
                self.running.pop(future)(future.result())
            if self.stopper.event.is_set():
                self.launcher.stop()
                self.waiting.clear()
                # The jobs under way end as soon as their emulators have gone;
                # a wait that does not see it is not waited for (the run exits).
                done, _ = concurrent.futures.wait(self.running, timeout=STOP_GRACE)
                for future in done:
                    self.running.pop(future)(future.result())
                return False
            self._start()
        return True


def probe_job(column, ctx):
    def job():
        try:
            probe(column, ctx)
            if column.machine.emulator == "ovmf":
                print(f"{column.machine.name}: the GOP lists {len(column.modes)} modes "
                      f"[{column.seconds:.1f} s]", flush=True)
                return column
            listed = sum(1 for m in column.modes if m.bits in DEPTHS)
            palette = sum(1 for m in column.modes if m.bits == 8 and m.number >= 0x100)
            print(f"{column.machine.name}: the BIOS lists {len(column.modes)} modes, "
                  f"{listed} of 15, 16 or 24 bits, {palette} of 8 [{column.seconds:.1f} s]", flush=True)
        except (Stopped, OSError) + machines.FAILURES as failure:
            if isinstance(failure, Stopped) or ctx.launcher.stopped:
                column.error, column.stopped = "the run was stopped", True
                return column
            reason, _ = cells.one_line(failure)
            column.error = reason if column.refused else f"the probe failed: {reason}"
            column.result = "Refused" if column.refused else cells.failure_result(
                failure, (OSError, machines.MachineFailure))
            print(f"{column.machine.name}: {'refused, ' if column.refused else ''}{column.error}", flush=True)
        return column
    return job


def cell_job(cell, ctx):
    def job():
        cell_work = os.path.join(ctx.work, cell.machine.folder, f"{cell.number:03X}-{cell.kind}")
        try:
            ovmf_screen = cell.kind == "screen" and cell.machine.emulator == "ovmf"
            module = gop_screen if ovmf_screen else KIND_MODULES[cell.kind]
            return module.run(cell, ctx.for_cell(cell_work))
        except Stopped:
            cell.state, cell.reason, cell.cases = cells.STOPPED, "the run was stopped", []
            return cell
        except Exception as error:  # a fault of the runner's own fails its cell, not the run
            cell.state, cell.reason = cells.FAIL, f"conform: {type(error).__name__}: {error}"
            cell.cases = [cells.Case(f"{cell.number:03X}h.{cell.kind}", "Fail", text=cell.reason)]
            return cell
        finally:
            shutil.rmtree(cell_work, ignore_errors=True)
    return job


def unexpected_failure(cell, expectations):
    """Whether a cell has a case that failed and that the baseline does not
    expect: only those are run again."""
    return any(expectations.outcome(f"{cell.machine.name}/{c.name}", c.result, c.tries) in FAILED
               for c in cell.cases)


def take_retry(run, old, new):
    """Puts a retry's cell in its first run's place. Every case keeps its
    results in order (the first stands, see Expectations.outcome); a case of
    the first run that the retry did not give (the cell's own, of a crash)
    passed on the retry when the whole cell did. A retry that neither
    passed nor failed (a skip, a refusal) keeps the first run's verdict, with
    the retry's beside it."""
    earlier = {c.name: c for c in old.cases}
    for case in new.cases:
        before = earlier.pop(case.name, None)
        case.tries = before.tries + [before.result] if before else []
    passed = new.state == cells.PASS
    for case in earlier.values():
        if passed:
            case.tries, case.result = case.tries + [case.result], "Pass"
        new.cases.append(case)
    failed = cells.FAILED_STATES.values()
    if old.state in failed and new.state not in failed and not passed:
        new.state, new.reason = old.state, f"{old.reason} (retry: {new.state}, {new.reason})"
    run.cells[run.cells.index(old)] = new


def probe_and_run(scheduler, runner, run, ctx, args):
    """Probes every machine and runs its cells as soon as its own probe has
    ended. A shard of several waits for every probe: every shard must plan
    the same cells to take its share."""
    probing = []
    for column in run.columns:
        column.error = column.machine.missing(ctx.build, run.plan["kinds"])
        column.absent = column.error is not None
        if column.error:
            print(f"{column.machine.name}: skipped, {column.error}", flush=True)
        else:
            probing.append(column)

    def start_cells(columns):
        planned = plan_cells(columns, args.mode_numbers, args.kinds, args.expectations)
        mine = shards.select(planned, args.fraction, args.fraction_start, args.times)
        run.plan.setdefault("cells", []).extend(shards.names(planned))
        run.share.extend(shards.names(mine))
        if args.fraction > 1:
            print(f"conform: shard {args.fraction_start} of {args.fraction}: {len(mine)} of "
                  f"{len(planned)} cells", flush=True)
            if not mine:
                print(f"conform: shard {args.fraction_start} of {args.fraction} has no cell: the machines' "
                      f"BIOSes gave {len(planned)} cells for {args.fraction} shards", file=sys.stderr, flush=True)
        run.planned += len(mine)
        run.cells.extend(mine)
        for cell in mine:
            if cell.state != cells.SKIPPED:
                runner.add(cell)

    left = [len(probing)]
    date, version = args.date or under_test.now(), under_test.dctest_version(args.dctest)

    def probed(column):
        left[0] -= 1
        if not column.stopped:
            run.under_test[column.machine.name] = under_test.of_machine(column.machine, column.table_text,
                                                                       args.release, date, version)
        if args.fraction == 1:
            start_cells([column])
        elif not left[0]:
            start_cells(run.columns)
    for column in probing:
        scheduler.add(probe_job(column, ctx), probed, float("inf"))  # probes before any cell
    return scheduler.run()


class CellRunner:
    """The cells of a run through one Scheduler: a progress line and the
    report rewritten as each ends, its retry added at once when it failed
    unexpectedly."""

    def __init__(self, scheduler, run, ctx, args, started):
        self.scheduler, self.run, self.ctx, self.args, self.started = scheduler, run, ctx, args, started
        self.total = self.done = 0
        self.cell_start = None

    def add(self, cell, attempt=0, first=None):
        self.total += 1
        self.cell_start = self.cell_start or time.monotonic()
        self.scheduler.add(cell_job(cell, self.ctx), lambda ended: self.ended(ended, attempt, first),
                           shards.expected_seconds(cell, self.args.times))

    def ended(self, cell, attempt, first):
        self.done += 1
        if cell.state == cells.STOPPED:
            return
        if first is not None:
            take_retry(self.run, first, cell)
        report.apply_outcomes(self.run, self.args.expectations)
        again = attempt < self.args.retries and unexpected_failure(cell, self.args.expectations)
        if again:
            retry = cells.Cell(cell.machine, cell.mode, cell.number, cell.kind)
            retry.owns_bios = cell.owns_bios
            self.add(retry, attempt + 1, cell)
        report.write_cell_page(self.ctx.out, self.run, cell.machine, cell.number)
        left_cells = self.total - self.done
        report.write(self.ctx.out, self.run, time.monotonic() - self.started, self.args,
                     f" so far, {left_cells} cells to go" if left_cells else "")
        left = (time.monotonic() - self.cell_start) / self.done * left_cells
        estimate = f", about {duration(left)} left" if left_cells else ""
        reason = cell.reason if len(cell.reason) <= 120 else cell.reason[:117] + "..."
        label = f"retry {attempt}: " if attempt else ""
        print(f"[{label}{self.done}/{self.total}{estimate}] {cell.state:7} {cell.name} "
              f"({cells.describe(cell.mode)}) {cell.seconds:.1f} s: {reason}"
              + (" (runs again)" if again else ""), flush=True)


def execute(args):
    """The run command; returns the exit status."""
    started = time.monotonic()
    launcher = Launcher()
    stopper = Stopper(launcher)
    host = screen.Host(args.dctest, launcher, args.block_compare)
    run = results.Run()
    run.build = fingerprint(args.dctest, args.build)
    run.fraction = (args.fraction, args.fraction_start)
    run.plan = {"machines": [m.name for m in args.machine_list], "modes": args.modes, "kinds": list(args.kinds),
                "timings": shards.digest(args.times)}
    run.columns = [results.Column(machine) for machine in args.machine_list]
    out = args.out
    work = tempfile.mkdtemp(prefix="dctest-conform-")
    ctx = Context(host, args.build, out, work, launcher, run.columns)
    pool = concurrent.futures.ThreadPoolExecutor(args.jobs)
    scheduler = Scheduler(pool, args.jobs, stopper, launcher)
    runner = CellRunner(scheduler, run, ctx, args, started)
    finished = False
    try:
        finished = probe_and_run(scheduler, runner, run, ctx, args)
    finally:
        launcher.stop()
        pool.shutdown(wait=finished, cancel_futures=True)
        shutil.rmtree(work, ignore_errors=True)
    run.stopped = not finished
    run.seconds = time.monotonic() - started
    if run.stopped:
        not_run = [c for c in run.cells if c.state == cells.STOPPED]
        for cell in not_run:  # cut or never begun: not run, whatever it had found
            cells.not_run(cell)
        print(f"conform: stopped; {len(not_run)} cells did not run or did not end", flush=True)
    report.apply_outcomes(run, args.expectations)
    summary = report.finish(out, run, args)
    print(summary)
    for line in report.skip_lines(run):
        print(line)
    print(f"report: {os.path.join(out, 'index.html')}")
    if run.stopped:
        # A cell thread that has not seen its emulator go is not joined.
        sys.stdout.flush()
        os._exit(128 + (stopper.signal or signal.SIGINT))
    return report.exit_status(run)
