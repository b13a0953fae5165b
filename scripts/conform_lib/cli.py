"""scripts/conform's command line: the run (the default), merge, import
and lava-job. Bad input gets one line on stderr and status 2, before any
emulator starts and before any file is written."""

import argparse
import os
import sys

from . import expectations, machines, report, results, shards
from .modes import parse_mode_list
from .options import PROG, Parser, bad, build_first, check_beside_report, default_build, find_dctest
from .report_folder import prepare_out

DESCRIPTION = f"""Runs DCTEST.COM (screen cells), DCCHECK (read-back cells) and DISPLAY.COM
(display cells) on emulated PCs in every mode their BIOS lists, or those
named, and compares each with the host build. Writes a static HTML report, results.json, junit.xml,
results.csv and failures.csv in --out. Exit status 0 when something was
checked and nothing unexpected happened, 1 otherwise, 2 for bad input, 130
when stopped by Ctrl-C.

Also:
  {PROG} merge DIR... --out DIR     one report of the shards' folders
  {PROG} import LOG --machine NAME --out DIR   a real PC's DCCHECK /LOG as a column
  {PROG} site RUN... --out SITE   a static site of many runs' histories
  {PROG} lava-job [--board qemu|x86] [--machine NAME] [--modes LIST] --out JOB.yaml
                                      a LAVA job and its disk (see {PROG} lava-job --help)
  {PROG} pxe-folder OUT [--modes LIST]  a TFTP folder that boots DCCHECK's disk over the network"""

EPILOG = f"""machines: {', '.join(machines.known_names())},
or all (the default unless --romfile is given: {', '.join(machines.ALL_MACHINES)});
those of all whose emulator is missing are skipped, a machine named that
cannot run is an error. qemu-lgpl is short for qemu-lgpl-std. A QEMU
machine's name with :sercon after it (qemu-std:sercon) has SeaBIOS copy its
console to COM1, as lab PCs do. The ovmf-* machines (QEMU's x86-64 PC on
OVMF, not among all) run GOPCHECK.EFI from gopcheck-esp.img: readback and
screen cells, in the GOP's modes.
modes: all (every 15, 16 and 24-bit mode the BIOS lists, and for display
cells its 8-bit VESA modes too) or hexadecimal numbers separated by commas,
such as 110,111,112 (another depth is run too: the program refuses it or
draws nothing).
kinds: screen (DCTEST.COM's pictures), readback (DCCHECK's checks), display
(DISPLAY.COM's display start and palettes), separated by commas; all three
by default."""


def run_parser():
    parser = Parser(prog=PROG, description=DESCRIPTION, epilog=EPILOG,
                    formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--machines", help="machines separated by commas, or all")
    parser.add_argument("--modes", default="all", help="all, or mode numbers in hex separated by commas")
    parser.add_argument("--kinds", default=",".join(machines.KINDS),
                        help="screen, readback, display, separated by commas (default: all three)")
    parser.add_argument("--romfile", action="append", default=[], metavar="FILE",
                        help="a VGA BIOS of your own under QEMU (repeatable)")
    parser.add_argument("--rom-device", default="VGA", metavar="DEVICE",
                        help="QEMU's display device for --romfile: VGA (the default), cirrus-vga, "
                             "vmware-svga, qxl-vga, virtio-vga, ...")
    parser.add_argument("--device-option", action="append", default=[], metavar="NAME=VALUE",
                        help="a property of --rom-device, such as vgamem_mb=64 (repeatable)")
    parser.add_argument("--boot", default="floppy", choices=machines.media.BOOTS,
                        help="what the QEMU machines boot: the floppy image (the default), the partitioned "
                             "stick NAME-usb.img, the CD NAME.iso, or pxe (iPXE, memdisk and the floppy "
                             "over QEMU's TFTP)")
    parser.add_argument("--qemu", default="qemu-system-i386", metavar="PATH", help="the QEMU to run")
    parser.add_argument("--qemu64", default="qemu-system-x86_64", metavar="PATH",
                        help="the QEMU of the ovmf machines")
    parser.add_argument("--firmware", default=machines.ovmf_driver.OVMF_CODE, metavar="FILE",
                        help="the OVMF_CODE.fd of the ovmf machines (default Debian's)")
    parser.add_argument("--dosbox", default="dosbox", metavar="PATH", help="the DOSBox to run")
    parser.add_argument("--bochs", default="bochs", metavar="PATH", help="the Bochs to run")
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 1, metavar="N",
                        help="cells run side by side (default: the number of cores)")
    parser.add_argument("--dctest", metavar="PATH",
                        help="the host build's dctest that makes the references (default: the build folder's)")
    parser.add_argument("--out", default="report", metavar="DIR", help="the report's folder (default report)")
    parser.add_argument("--build", default=default_build(), metavar="DIR",
                        help="the folder with dctest, the DOS programs and the boot disks")
    parser.add_argument("--junit", metavar="FILE", help="also write the JUnit XML here")
    parser.add_argument("--results", metavar="FILE", help="also write the CSV of every case here")
    parser.add_argument("--baseline", metavar="FILE", help="known failures: MACHINE/CASE,RESULT lines (Fail, Crash or Timeout)")
    parser.add_argument("--flakes", metavar="FILE", help="known flaky cases: a regular expression a line")
    parser.add_argument("--skips", metavar="FILE", help="cases not to run: a regular expression a line")
    parser.add_argument("--retries", type=int, default=1, metavar="N",
                        help="runs again of a cell with an unexpected failure (default 1)")
    parser.add_argument("--fraction", type=int, metavar="N", help="split the run in N shards (CI_NODE_TOTAL)")
    parser.add_argument("--fraction-start", type=int, metavar="K",
                        help="run shard K of N, 1-based (CI_NODE_INDEX)")
    parser.add_argument("--timings", metavar="CSV", help="an earlier run's results.csv, to balance the shards")
    from . import under_test
    under_test.add_options(parser)
    return parser


def parse_run(argv):
    parser = run_parser()
    args = parser.parse_args(argv)
    if args.jobs < 1:
        bad("-j takes a number of 1 or more")
    if args.retries < 0:
        bad("--retries takes a number of 0 or more")
    try:
        args.mode_numbers = parse_mode_list(args.modes)
        args.kinds = parse_kinds(args.kinds)
        args.fraction, args.fraction_start = shards.from_environment(args.fraction, args.fraction_start)
        options = [machines.check_device_option(o) for o in args.device_option]
        qemu = machines.resolve_program(args.qemu, "--qemu")
        machines.check_rom_device(args.rom_device, qemu if args.romfile else None)
        dosbox = machines.resolve_program(args.dosbox, "--dosbox")
        bochs = machines.resolve_program(args.bochs, "--bochs")
        qemu64 = machines.resolve_program(args.qemu64, "--qemu64")
        if not os.path.isfile(args.firmware):
            raise ValueError(f"--firmware: no such file: {args.firmware}")
        firmware = os.path.abspath(args.firmware)
        explicit = args.machines not in (None, "all")
        if args.machines in (None, "all"):
            names = list(machines.ALL_MACHINES) if args.machines == "all" or not args.romfile else []
        else:
            names = [name.strip() for name in args.machines.split(",") if name.strip()]
        args.machine_list = machines.make_machines(names, args.romfile, args.rom_device, options, qemu, dosbox,
                                                   bochs, qemu64, firmware, args.boot)
        if not args.machine_list:
            raise ValueError("no machine to run")
        check_build(args)
        shards.check_fraction(args.fraction, most_cells(args))
        for machine in args.machine_list:
            missing = machine.missing(args.build, args.kinds)
            # A machine named, or a ROM of one's own, must run; those of "all" may be absent.
            if missing and (explicit or machine.name.startswith("rom-") or os.sep in machine.binary):
                raise ValueError(f"{machine.name} cannot run here: {missing}")
        args.expectations = expectations.Expectations(
            expectations.read_baseline(args.baseline) if args.baseline else {},
            expectations.read_patterns(args.flakes, "--flakes") if args.flakes else (),
            expectations.read_patterns(args.skips, "--skips") if args.skips else ())
        args.times = results.read_times(args.timings) if args.timings else None
        args.out = os.path.abspath(args.out)
        if os.path.exists(args.out) and not os.path.isdir(args.out):
            raise ValueError(f"--out: {args.out} is a file, not a folder")
        check_extra_outputs(args, args.out)
    except (ValueError, expectations.BadFile, OSError) as error:
        bad(str(error))
    return args


def most_cells(args):
    """The most cells the run can plan: a probe lists at most PROBE_MOST_MODES."""
    modes = len(set(args.mode_numbers)) if args.mode_numbers is not None else machines.PROBE_MOST_MODES
    return len(args.machine_list) * len(args.kinds) * modes


def check_extra_outputs(args, out):
    """--junit and --results: writable, and none of the report's own files."""
    for path, option in ((args.junit, "--junit"), (args.results, "--results")):
        if path:
            results.check_writable(path, option)
            check_beside_report(path, option, out, report.OWN_FILES)


def parse_kinds(text):
    kinds = [k.strip() for k in text.split(",") if k.strip()]
    unknown = [k for k in kinds if k not in machines.KINDS]
    if unknown or not kinds:
        raise ValueError(f"unknown kind {(unknown or [text])[0]!r} (known: {', '.join(machines.KINDS)})")
    return tuple(k for k in machines.KINDS if k in kinds)


def check_build(args):
    args.dctest = os.path.abspath(args.dctest) if args.dctest else find_dctest(args.build)
    if args.dctest is None or not os.access(args.dctest, os.X_OK):
        raise ValueError(f"no dctest in {args.build}; {build_first(args.build)} (or give --dctest)")
    for kind in args.kinds:
        for name in (machines.KIND_PROGRAMS[kind], "PROBE.COM"):
            if not os.path.exists(os.path.join(args.build, name)):
                raise ValueError(f"no {name} in {args.build}; {build_first(args.build)}")
    compare = os.path.join(args.build, "tests", "dosbox", "capture_compare")
    installed = os.path.join(machines.REPO, "capture_compare")  # lib/dctest/ of the package
    args.block_compare = next((p for p in (compare, installed) if os.access(p, os.X_OK)), None)


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if argv and argv[0] == "merge":
        from . import merge
        return merge.main(argv[1:])
    if argv and argv[0] == "import":
        from . import importlog
        return importlog.main(argv[1:])
    if argv and argv[0] == "site":
        from . import site
        return site.main(argv[1:])
    if argv and argv[0] == "lava-job":
        from . import lava
        return lava.main(argv[1:])
    if argv and argv[0] == "pxe-folder":
        from . import media
        return media.pxe_folder_main(argv[1:])
    if argv and argv[0] == "run":
        argv = argv[1:]
    from . import run
    args = parse_run(argv)
    try:
        prepare_out(args.out)
    except (ValueError, OSError) as error:
        bad(str(error))
    return run.execute(args)
