"""conform import LOG --machine NAME --out DIR: a DCCHECK /LOG or GOPCHECK log from a real PC
(CR LF or LF) as a column of the report in DIR. A DCCHECK log's checksums
are checked as dctest check --verify checks them; a GOPCHECK log (its lines
from the serial console or the screen) is held to its own end marker, whose
counts must be those of its case lines: the host has no verifier of GOP
checksums, so its FAIL and UNVERIFIED lines stand as they are. A log that
is cut, garbled or neither program's is refused with its line number, and
nothing is written."""

import os
import re
import sys

from . import cells, dccheck, machines, readback, report, results, stored, under_test
from .modes import Mode
from .options import PROG, Parser, bad, build_first, check_beside_report, default_build, find_dctest, read_regular
from .processes import Launcher
from .report_folder import prepare_out
from .screen import Host

MOST_BYTES = 4 << 20  # far more than DCCHECK writes for every mode of a BIOS
PROBE_MOST_BYTES = 1 << 20  # PROBE.COM's lines for 512 modes take some 80 KB
GEOMETRY = re.compile(r"(\d+)x(\d+)x(\d+)\b")


class RealPc:
    emulator = "real"

    def __init__(self, name, about):
        self.name, self.about = name, about
        self.folder = name


def read_log(path):
    return read_regular(path, "LOG", MOST_BYTES).decode("latin-1")


def check_machine_name(name, run):
    """--machine: safe characters, and neither a report file nor the folder
    of a machine (of the report, or one the runner knows)."""
    if not re.fullmatch(r"[A-Za-z0-9][A-Za-z0-9_.-]{0,39}", name):
        raise ValueError(f"--machine: not a name of letters, digits, '_', '.', '-': {name[:40]!r}")
    if name.lower() in (f.lower() for f in report.OWN_FILES):
        raise ValueError(f"--machine {name} is the name of one of the report's own files")
    if name in run.plan.get("machines", ()):
        raise ValueError(f"--machine {name} is an emulated machine of that report")
    taken = {stored.machine_folder(c.machine.name): c.machine.name for c in run.columns if c.machine.name != name}
    taken.update({stored.machine_folder(known): known for known in machines.known_names() + ("all",)
                  if known != name and stored.machine_folder(known) == name})
    if name in taken:
        raise ValueError(f"--machine {name} is the folder of the machine {taken[name]}")


def main(argv):
    parser = Parser(prog=f"{PROG} import", description=__doc__.splitlines()[0].split(": ", 1)[1])
    parser.add_argument("log", metavar="LOG", help="DCCHECK's /LOG file, or GOPCHECK's lines")
    parser.add_argument("--machine", required=True, metavar="NAME", help="the column's name, such as my-pc")
    parser.add_argument("--out", required=True, metavar="DIR", help="the report to add it to (made if new)")
    parser.add_argument("--build", default=default_build(), metavar="DIR")
    parser.add_argument("--dctest", metavar="PATH", help="the host build's dctest (default: the build's)")
    parser.add_argument("--junit", metavar="FILE", help="also write the JUnit XML here")
    parser.add_argument("--results", metavar="FILE", help="also write the CSV of every case here")
    under_test.add_options(parser)
    parser.add_argument("--card", type=under_test.argument(under_test.check_text, "--card"), metavar="NAME",
                        help="the video card, as you name it")
    parser.add_argument("--bios-file", metavar="FILE", help="a dump of the card's BIOS, for its SHA-256")
    parser.add_argument("--probe", metavar="FILE",
                        help="PROBE.COM's output on that PC, for the BIOS's VBE 2.0 vendor, product and revision")
    args = parser.parse_args(argv)
    try:
        out = os.path.abspath(args.out)
        existing = stored.load(out) if os.path.exists(os.path.join(out, results.STATE_FILE)) else None
        check_machine_name(args.machine, existing or results.Run())
        dctest = os.path.abspath(args.dctest) if args.dctest else find_dctest(args.build)
        if not dctest or not os.access(dctest, os.X_OK):
            raise ValueError(f"no dctest in {args.build}; {build_first(args.build)} (or give --dctest)")
        for path, option in ((args.junit, "--junit"), (args.results, "--results")):
            if path:
                results.check_writable(path, option)
                check_beside_report(path, option, out, report.OWN_FILES)
        text = read_log(args.log)
        grammar = grammar_of(text)
        try:
            log = dccheck.parse(text, grammar)
            if grammar is dccheck.GOPCHECK:
                dccheck.check_gop_summary(log)
        except dccheck.LogError as error:
            raise ValueError(f"{args.log} {error}")
        if args.bios_file and not os.path.isfile(args.bios_file):
            raise ValueError(f"--bios-file: no such file: {args.bios_file}")
        probe_text = under_test.check_probe(read_regular(args.probe, "--probe", PROBE_MOST_BYTES).decode("latin-1"),
                                            args.probe) if args.probe else None
        verified = verify(dctest, args.log) if grammar is dccheck.DCCHECK else {}
        run = take_out(existing, args.machine) if existing else new_report(out)
    except (ValueError, OSError) as error:
        bad(f"import: {error}")
    program = grammar.program
    machine = RealPc(args.machine, f"a real PC: {program}'s log {os.path.basename(args.log)} ({log.begin.strip()})")
    column = results.Column(machine)
    column.table_path = os.path.join(machine.folder, "dccheck.log")  # the log's name in a report, either program's
    new_cells = make_cells(machine, log, text, verified, grammar)
    column.modes = [c.mode for c in new_cells]
    os.makedirs(os.path.join(out, machine.folder), exist_ok=True)
    results.write_atomic(os.path.join(out, column.table_path), text.replace("\r\n", "\n"))
    for cell in new_cells:
        os.makedirs(os.path.join(out, cell.folder), exist_ok=True)
        results.write_atomic(os.path.join(out, cell.folder, "dccheck.txt"), cell.lines)
    run.columns.append(column)
    run.cells.extend(new_cells)
    run.planned += len(new_cells)
    run.plan.setdefault("imported", []).append(args.machine)
    run.under_test[args.machine] = under_test.of_real_pc(log.begin, args.release, args.date or under_test.now(),
                                                         args.card, args.bios_file, probe_text)
    for name, case, _ in run.all_cases():
        case.outcome = case.outcome or case.result
    summary = report.finish(out, run, args)
    print(f"{args.machine}: {len(new_cells)} modes, {sum(len(c.cases) for c in new_cells)} cases from {args.log}")
    print(summary)
    return report.exit_status(run)


def take_out(run, name):
    """The report with the column name taken out: an import again replaces it."""
    run.columns = [c for c in run.columns if c.machine.name != name]
    run.cells = [c for c in run.cells if c.machine.name != name]
    if name in run.plan.get("imported", ()):
        run.plan["imported"].remove(name)
    return run


def new_report(out):
    prepare_out(out)
    run = results.Run()
    run.plan = {"machines": [], "modes": "as logged", "kinds": ["readback"]}
    return run


def verify(dctest, path):
    """Case id -> (result, line) of dctest check --verify on the log."""
    status, text = Host(dctest, Launcher()).verify(os.path.abspath(path))
    found = {}
    for line in text.splitlines():
        match = dccheck.CASE.match(line)
        if match:
            found[match.group("test_case_id")] = (readback.WORDS.get(match.group("result"), "Fail"), line)
    if status not in (0, 1):
        raise ValueError(f"dctest check --verify refuses {path}: {cells.one_line(text)[0]}")
    return found


def grammar_of(text):
    """GOPCHECK's grammar when its start marker comes first, else DCCHECK's
    (whose parse says what is wrong with a log that is neither's)."""
    for line in text.replace("\r\n", "\n").split("\n"):
        if line.startswith(dccheck.GOPCHECK.begin):
            return dccheck.GOPCHECK
        if line.startswith(dccheck.DCCHECK.begin):
            return dccheck.DCCHECK
    return dccheck.DCCHECK


def make_cells(machine, log, text, verified, grammar=dccheck.DCCHECK):
    """A read-back cell a mode of the log, its lines as cases; the BIOS's
    (the GOP's) cases go with the first mode."""
    by_mode = {}
    for line in log.cases:
        if line.mode is not None:
            by_mode.setdefault(line.mode, []).append(line)
    bios = [line for line in log.cases if line.mode is None]
    found = []
    for index, (number, lines) in enumerate(by_mode.items()):
        geometry = next((GEOMETRY.match(line.detail) for line in lines if GEOMETRY.match(line.detail)), None)
        width, height, bits = (int(g) for g in geometry.groups()) if geometry else (0, 0, 0)
        if grammar is dccheck.GOPCHECK:
            mode = Mode(number, width, height, bits, f"{number:03X}h.mode  INFO  {width}x{height}x{bits}  "
                        "(from the log)", kind="gop")
        else:
            mode = Mode(number, width, height, bits, f"M {number:04X} {width}x{height} bpp{bits} (from the log)")
        cell = cells.Cell(machine, mode, number, "readback")
        mine = (bios if index == 0 else []) + lines
        cell.lines = "".join(f"{line.case_id}  {line.result}  {line.detail}".rstrip() + "\n" for line in mine)
        cell.status = None  # a log carries no exit status
        for line in mine:
            result = readback.WORDS.get(line.result, "Fail")
            note = ""
            if line.case_id in verified:
                checked, verify_line = verified[line.case_id]
                if checked == "Fail" or line.result == "UNVERIFIED":
                    result = checked
                note = f"\nverified on the host build: {verify_line}"
            elif line.result == "UNVERIFIED":
                note = ("\nthe host build has no verifier of GOPCHECK's checksums" if grammar is dccheck.GOPCHECK
                        else "\nthe host build could not verify it")
            cell.cases.append(cells.Case(line.case_id, result, 0.0,
                                         f"{line.case_id}  {line.result}  {line.detail}".rstrip() + note))
        readback.state(cell)
        found.append(cell)
    return found


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
