"""scripts/conform: the command line, the probe of each machine, the cells
in parallel, the progress lines and the report."""

import argparse
import concurrent.futures
import os
import shutil
import signal
import sys
import tempfile
import time

from . import cells, machines, report
from .modes import DEPTHS, parse_mode_list, parse_table

DESCRIPTION = """Runs DCTEST.COM on emulated PCs and compares every stage it draws with the
host build's reference for that machine's own mode table (read from its BIOS by
PROBE.COM). Writes a static HTML report; exit status 0 when every cell that ran
passed or was refused as on the host, 1 otherwise."""

EPILOG = f"""machines: {', '.join(machines.ALL_MACHINES)},
or all (the default unless --romfile is given). qemu-lgpl is short for
qemu-lgpl-std.
modes: all (every 15, 16 and 24-bit mode the BIOS lists) or hexadecimal
numbers separated by commas, such as 110,111,112 (another depth is run too:
DCTEST.COM refuses it or draws nothing)."""


def parse_args(argv):
    parser = argparse.ArgumentParser(prog="conform", description=DESCRIPTION, epilog=EPILOG,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--machines", help="machines separated by commas, or all")
    parser.add_argument("--modes", default="all", help="all, or mode numbers in hex separated by commas")
    parser.add_argument("--romfile", action="append", default=[], metavar="FILE",
                        help="a VGA BIOS of your own under QEMU (repeatable)")
    parser.add_argument("--rom-device", default="VGA", choices=("VGA", "cirrus-vga"),
                        help="QEMU's adapter for --romfile (default VGA)")
    parser.add_argument("--qemu", default="qemu-system-i386", metavar="PATH", help="the QEMU to run")
    parser.add_argument("--dosbox", default="dosbox", metavar="PATH", help="the DOSBox to run")
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 1, metavar="N",
                        help="cells run side by side (default: the number of cores)")
    parser.add_argument("--dctest", metavar="PATH",
                        help="the host build's dctest that makes the references (default: the build folder's)")
    parser.add_argument("--out", default="report", metavar="DIR", help="the report's folder (default report)")
    parser.add_argument("--build", default=os.path.join(machines.REPO, "build"), metavar="DIR",
                        help="the build folder with dctest, DCTEST.COM, PROBE.COM and the boot disks")
    args = parser.parse_args(argv)
    if args.jobs < 1:
        parser.error("-j takes a number of 1 or more")
    try:
        args.mode_numbers = parse_mode_list(args.modes)
    except ValueError as error:
        parser.error(str(error))
    if args.machines in (None, "all"):
        names = list(machines.ALL_MACHINES) if args.machines == "all" or not args.romfile else []
    else:
        names = [name.strip() for name in args.machines.split(",") if name.strip()]
    try:
        args.machine_list = machines.make_machines(names, args.romfile, args.rom_device, args.qemu, args.dosbox)
    except ValueError as error:
        parser.error(str(error))
    if not args.machine_list:
        parser.error("no machine to run")
    return args


def find_dctest(build):
    for path in (os.path.join(build, "dctest"), os.path.join(build, "platform", "host", "dctest")):
        if os.access(path, os.X_OK):
            return path
    return None


class Column:
    """One machine: its probe and the table it gave."""

    def __init__(self, machine):
        self.machine = machine
        self.error = None       # why there are no cells: missing tools or a failed probe
        self.table_path = None  # relative to the report folder
        self.table_text = ""
        self.modes = []
        self.seconds = 0.0


PROBE_RUNS = 4  # at most, until two in a row agree


def probe_once(column, build, workdir):
    program = cells.open_program(column.machine, build, "PROBE.COM", workdir)
    try:
        program.start()
        return program.finish()
    finally:
        cells.close_program(program)


def probe(column, build, out, work):
    """The machine's mode table from PROBE.COM. The table is the geometry
    of every reference, so it is taken only when two runs in a row give the
    same text: a byte lost on the way (COM1 under a heavy load) changes a
    number without breaking the line."""
    started = time.monotonic()
    os.makedirs(os.path.join(out, column.machine.name), exist_ok=True)
    texts = []
    for run in range(PROBE_RUNS):
        status, text = probe_once(column, build, os.path.join(work, column.machine.name, f"probe-{run}"))
        texts.append(text)
        if len(texts) >= 2 and texts[-1] == texts[-2]:
            break
    column.seconds = time.monotonic() - started
    column.table_text = text
    column.table_path = os.path.join(column.machine.name, "modes.txt")
    with open(os.path.join(out, column.table_path), "w", newline="") as table:
        table.write(text)
    if len(texts) < 2 or texts[-1] != texts[-2]:
        raise machines.MachineFailure(f"{PROBE_RUNS} runs of the probe gave {len(set(texts))} different tables")
    column.modes, complete = parse_table(text)
    if not complete:
        raise machines.MachineFailure(f"the probe's output ends early (status {status})")
    if not column.modes:
        raise machines.MachineFailure(f"the BIOS lists no mode (probe status {status})")


def plan_cells(columns, numbers):
    planned = []
    for column in columns:
        if column.error:
            continue
        by_number = {mode.number: mode for mode in column.modes}
        wanted = numbers if numbers is not None else [m.number for m in column.modes if m.bits in DEPTHS]
        for number in dict.fromkeys(wanted):
            cell = cells.Cell(column.machine, by_number.get(number), number)
            if cell.mode is None:
                cells.skip(cell, "not in the BIOS's mode list")
            planned.append(cell)
    return planned


def duration(seconds):
    seconds = int(round(seconds))
    return f"{seconds // 60} min {seconds % 60:02d} s" if seconds >= 60 else f"{seconds} s"


def _interrupt(signum, frame):
    raise KeyboardInterrupt


def run_probes(pool, columns, build, out, work):
    probes = {}
    for column in columns:
        column.error = column.machine.missing(build)
        if column.error:
            print(f"{column.machine.name}: skipped, {column.error}", flush=True)
        else:
            probes[pool.submit(probe, column, build, out, work)] = column
    for future in concurrent.futures.as_completed(probes):
        column = probes[future]
        try:
            future.result()
            listed = sum(1 for m in column.modes if m.bits in DEPTHS)
            print(f"{column.machine.name}: the BIOS lists {len(column.modes)} modes, "
                  f"{listed} of 15, 16 or 24 bits [{column.seconds:.1f} s]", flush=True)
        except (OSError,) + machines.FAILURES as failure:
            column.error = f"the probe failed: {failure}"
            print(f"{column.machine.name}: {column.error}", flush=True)


def run_cells(pool, to_run, columns, results, host, args, out, work, started):
    """Runs the cells, the biggest screens first (they take longest); prints
    a line and rewrites the report as each one ends."""
    tables = {col.machine.name: os.path.join(out, col.table_path) for col in columns if not col.error}

    def run(cell):
        cell_work = os.path.join(work, cell.machine.name, f"{cell.number:03X}")
        try:
            return cells.run_cell(cell, tables[cell.machine.name], host, args.build, out, cell_work)
        except Exception as error:  # a fault of the runner's own fails its cell, not the run
            cell.state, cell.reason = cells.FAIL, f"conform: {type(error).__name__}: {error}"
            return cell
        finally:
            shutil.rmtree(cell_work, ignore_errors=True)

    to_run = sorted(to_run, key=lambda c: -c.mode.width * c.mode.height)
    cell_start = time.monotonic()
    futures = [pool.submit(run, cell) for cell in to_run]
    for done, future in enumerate(concurrent.futures.as_completed(futures), 1):
        cell = future.result()
        results.append(cell)
        report.write_cell_page(out, cell)
        left_cells = len(futures) - done
        report.write(out, columns, results, time.monotonic() - started, args,
                     f" so far, {left_cells} cells to go" if left_cells else "")
        left = (time.monotonic() - cell_start) / done * left_cells
        estimate = f", about {duration(left)} left" if left_cells else ""
        reason = cell.reason if len(cell.reason) <= 120 else cell.reason[:117] + "..."
        print(f"[{done}/{len(futures)}] {cell.state:7} {cell.name} ({cell.mode.describe()}) "
              f"{cell.seconds:.1f} s: {reason}{estimate}", flush=True)


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    started = time.monotonic()
    dctest = args.dctest or find_dctest(args.build)
    for needed in ("DCTEST.COM", "PROBE.COM"):
        if not os.path.exists(os.path.join(args.build, needed)):
            print(f"conform: no {needed} in {args.build}; build the project first", file=sys.stderr)
            return 2
    if dctest is None:
        print(f"conform: no dctest in {args.build}; build the project first", file=sys.stderr)
        return 2
    block_compare = os.path.join(args.build, "tests", "dosbox", "capture_compare")
    host = cells.Host(dctest, block_compare if os.access(block_compare, os.X_OK) else None)
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    columns = [Column(machine) for machine in args.machine_list]
    results = []
    interrupted = False
    signal.signal(signal.SIGTERM, _interrupt)
    work = tempfile.mkdtemp(prefix="dctest-conform-")
    pool = concurrent.futures.ThreadPoolExecutor(args.jobs)
    try:
        run_probes(pool, columns, args.build, out, work)
        planned = plan_cells(columns, args.mode_numbers)
        results.extend(c for c in planned if c.mode is None)
        run_cells(pool, [c for c in planned if c.mode is not None], columns, results, host, args, out,
                  work, started)
        pool.shutdown()
    except KeyboardInterrupt:
        # The emulators still running are ended here, by their pids; the
        # cells that had them fail and the rest do not start.
        interrupted = True
        pool.shutdown(wait=False, cancel_futures=True)
        cells.stop_all()
        pool.shutdown()
        print("conform: interrupted", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    total = time.monotonic() - started
    summary = report.write(out, columns, results, total, args, ", interrupted" if interrupted else "")
    print(summary)
    print(f"report: {os.path.join(out, 'index.html')}")
    failed = interrupted or any(c.state == cells.FAIL for c in results) or any(
        col.error and col.error.startswith("the probe failed") for col in columns)
    return 1 if failed else 0
