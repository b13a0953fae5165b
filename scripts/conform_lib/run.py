"""A run: the probe of each machine, the plan of cells, this shard's share,
the cells side by side, the retries of unexpected failures, and what it
leaves (the report, results.json, JUnit, the CSVs). A stop (Ctrl-C) ends
every emulator at once through the Launcher and the report says so."""

import concurrent.futures
import hashlib
import os
import shutil
import signal
import sys
import tempfile
import threading
import time

from . import cells, display, machines, readback, report, results, screen, shards, under_test
from .modes import DEPTHS, DISPLAY_DEPTHS, no_vesa, parse_table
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
    refused = no_vesa(text)
    if refused:
        column.refused = True
        raise machines.MachineFailure(refused)
    if len(texts) < 2 or texts[-1] != texts[-2]:
        raise machines.MachineFailure(f"{PROBE_RUNS} runs of the probe gave {len(set(texts))} different tables")
    column.modes, complete = parse_table(text)
    if not complete:
        raise machines.MachineFailure(f"the probe's output ends early (status {status})")
    if not column.modes:
        raise machines.MachineFailure(f"the BIOS lists no mode (probe status {status})")


def listed_for(kind, mode):
    """Whether "--modes all" gives kind a cell in mode: the depths its program draws."""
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


def wait_all(pool, jobs, stopper, launcher, on_done):
    """Runs jobs (callables) in the pool; on_done(result) as each ends.
    Returns False when stopped: then every emulator is ended at once and the
    jobs not begun are dropped."""
    futures = {pool.submit(job) for job in jobs}
    while futures:
        done, futures = concurrent.futures.wait(futures, timeout=0.2,
                                                return_when=concurrent.futures.FIRST_COMPLETED)
        for future in done:
            on_done(future.result())
        if stopper.event.is_set():
            launcher.stop()
            for future in futures:
                future.cancel()
            # The cells under way end as soon as their emulators have gone; a
            # wait that does not see it is not waited for (the run exits).
            running = [f for f in futures if not f.cancelled()]
            done, _ = concurrent.futures.wait(running, timeout=STOP_GRACE)
            for future in done:
                on_done(future.result())
            return False
    return True


def run_probes(pool, run, ctx, stopper):
    def job(column):
        def probe_job():
            try:
                probe(column, ctx)
                listed = sum(1 for m in column.modes if m.bits in DEPTHS)
                palette = sum(1 for m in column.modes if m.bits == 8 and m.number >= 0x100)
                print(f"{column.machine.name}: the BIOS lists {len(column.modes)} modes, "
                      f"{listed} of 15, 16 or 24 bits, {palette} of 8 [{column.seconds:.1f} s]", flush=True)
            except Stopped:
                column.error = "the run was stopped"
            except (OSError,) + machines.FAILURES as failure:
                reason, _ = cells.one_line(failure)
                column.error = reason if column.refused else f"the probe failed: {reason}"
                print(f"{column.machine.name}: {'refused, ' if column.refused else ''}{column.error}", flush=True)
            return column
        return probe_job
    jobs = []
    for column in run.columns:
        column.error = column.machine.missing(ctx.build, run.plan["kinds"])
        column.absent = column.error is not None
        if column.error:
            print(f"{column.machine.name}: skipped, {column.error}", flush=True)
        else:
            jobs.append(job(column))
    return wait_all(pool, jobs, stopper, ctx.launcher, lambda column: None)


def run_cells(pool, run, to_run, ctx, stopper, args, started, label=""):
    """Runs the cells, the longest first; prints a line and rewrites the
    report as each one ends."""
    def job(cell):
        def cell_job():
            cell_work = os.path.join(ctx.work, cell.machine.folder, f"{cell.number:03X}-{cell.kind}")
            try:
                return KIND_MODULES[cell.kind].run(cell, ctx.for_cell(cell_work))
            except Stopped:
                cell.state, cell.reason, cell.cases = cells.STOPPED, "the run was stopped", []
                return cell
            except Exception as error:  # a fault of the runner's own fails its cell, not the run
                cell.state, cell.reason = cells.FAIL, f"conform: {type(error).__name__}: {error}"
                cell.cases = [cells.Case(f"{cell.number:03X}h.{cell.kind}", "Fail", text=cell.reason)]
                return cell
            finally:
                shutil.rmtree(cell_work, ignore_errors=True)
        return cell_job

    to_run = sorted(to_run, key=lambda c: -shards.expected_seconds(c, args.times))
    counter = {"done": 0}
    cell_start = time.monotonic()

    def done(cell):
        counter["done"] += 1
        if cell.state == cells.STOPPED:
            return
        report.apply_outcomes(run, args.expectations)
        report.write_cell_page(ctx.out, run, cell.machine, cell.number)
        left_cells = len(to_run) - counter["done"]
        report.write(ctx.out, run, time.monotonic() - started, args,
                     f" so far, {left_cells} cells to go" if left_cells else "")
        left = (time.monotonic() - cell_start) / counter["done"] * left_cells
        estimate = f", about {duration(left)} left" if left_cells else ""
        reason = cell.reason if len(cell.reason) <= 120 else cell.reason[:117] + "..."
        print(f"[{label}{counter['done']}/{len(to_run)}{estimate}] {cell.state:7} {cell.name} "
              f"({cells.describe(cell.mode)}) {cell.seconds:.1f} s: {reason}", flush=True)

    return wait_all(pool, [job(cell) for cell in to_run], stopper, ctx.launcher, done)


def retry(pool, run, ctx, stopper, args, started):
    """Runs again, up to args.retries times, the cells with a case that
    failed unexpectedly; a case whose result changes is a Flake."""
    for attempt in range(1, args.retries + 1):
        report.apply_outcomes(run, args.expectations)
        again = [cell for cell in run.cells if any(c.outcome == "Fail" for c in cell.cases)]
        if not again:
            return True
        print(f"conform: running {len(again)} cells again (retry {attempt} of {args.retries})", flush=True)
        earlier = {}
        for cell in again:
            earlier[cell.key] = {c.name: c.tries + [c.result] for c in cell.cases}
        fresh = [cells.Cell(cell.machine, cell.mode, cell.number, cell.kind) for cell in again]
        for new, old in zip(fresh, again):
            new.owns_bios = old.owns_bios
            run.cells[run.cells.index(old)] = new
        ok = run_cells(pool, run, fresh, ctx, stopper, args, started, label=f"retry {attempt}: ")
        for new, old in zip(fresh, again):
            if new.state == cells.STOPPED:  # a stop during the retry keeps the run before it
                run.cells[run.cells.index(new)] = old
            for case in new.cases:
                case.tries = earlier[new.key].get(case.name, [])
        if not ok:
            return False
    report.apply_outcomes(run, args.expectations)
    return True


def prepare_out(out):
    """Makes the report folder ready: new, empty, or an earlier report,
    whose files and machine folders are removed (stale cells would stay
    unlinked); any other folder is refused."""
    if os.path.exists(out) and not os.path.isdir(out):
        raise ValueError(f"--out: {out} is a file, not a folder")
    if not os.path.isdir(out):
        os.makedirs(out)
        return
    entries = os.listdir(out)
    if not entries:
        return
    if not report.is_report(out):
        raise ValueError(f"--out: {out} is neither empty nor a conform report; name a new or empty folder")
    for name in entries:
        path = os.path.join(out, name)
        if name in report.OWN_FILES or name.startswith(".conform-"):
            os.unlink(path)
        elif os.path.isdir(path) and os.path.exists(os.path.join(path, "modes.txt")):
            shutil.rmtree(path)


def execute(args):
    """The run command; returns the exit status."""
    started = time.monotonic()
    launcher = Launcher()
    stopper = Stopper(launcher)
    host = screen.Host(args.dctest, launcher, args.block_compare)
    run = results.Run()
    run.build = fingerprint(args.dctest, args.build)
    run.fraction = (args.fraction, args.fraction_start)
    run.plan = {"machines": [m.name for m in args.machine_list], "modes": args.modes, "kinds": list(args.kinds)}
    run.columns = [results.Column(machine) for machine in args.machine_list]
    out = args.out
    work = tempfile.mkdtemp(prefix="dctest-conform-")
    ctx = Context(host, args.build, out, work, launcher, run.columns)
    pool = concurrent.futures.ThreadPoolExecutor(args.jobs)
    finished = False
    try:
        date = args.date or under_test.now()
        if run_probes(pool, run, ctx, stopper):
            version = under_test.dctest_version(args.dctest)
            run.under_test = {c.machine.name: under_test.of_machine(c.machine, c.table_text, args.release, date,
                                                                   version) for c in run.columns if not c.absent}
            planned = plan_cells(run.columns, args.mode_numbers, args.kinds, args.expectations)
            mine = shards.select(planned, args.fraction, args.fraction_start, args.times)
            run.planned = len(mine)
            run.cells.extend(c for c in mine if c.state == cells.SKIPPED)
            to_run = [c for c in mine if c.state != cells.SKIPPED]
            run.cells.extend(to_run)
            if args.fraction > 1:
                print(f"conform: shard {args.fraction_start} of {args.fraction}: {len(mine)} of "
                      f"{len(planned)} cells", flush=True)
            if run_cells(pool, run, to_run, ctx, stopper, args, started):
                finished = retry(pool, run, ctx, stopper, args, started)
    finally:
        launcher.stop()
        pool.shutdown(wait=finished, cancel_futures=True)
        shutil.rmtree(work, ignore_errors=True)
    run.stopped = not finished
    run.seconds = time.monotonic() - started
    report.apply_outcomes(run, args.expectations)
    if run.stopped:
        stopped = [c for c in run.cells if c.state == cells.STOPPED]
        run.cells = [c for c in run.cells if c.state != cells.STOPPED]
        print(f"conform: stopped; {len(stopped)} cells did not run or did not end", flush=True)
    summary = report.finish(out, run, args)
    print(summary)
    print(f"report: {os.path.join(out, 'index.html')}")
    if run.stopped:
        # A cell thread that has not seen its emulator go is not joined.
        sys.stdout.flush()
        os._exit(128 + (stopper.signal or signal.SIGINT))
    return report.exit_status(run)
