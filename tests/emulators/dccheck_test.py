#!/usr/bin/env python3
"""DCCHECK.COM from its own boot disk on a real VESA BIOS: QEMU's or Bochs's.

The modes to check go into DCCHECK.ARG on a copy of the disk, which the
loader gives DCCHECK as its command tail; without --modes it checks every
mode of the BIOS. Every case must have the result dccheck_known.txt gives
the machine, or else pass (a check may skip for a need the mode lacks); the
exit status must be the one the cases call for, the text mode back, and
every line between DCCHECK's markers in its grammar. The timer lines are
printed, for the record.
--expect no-file, with --file-option /LOG or /PROBE: the loader refuses to
create files, so DCCHECK says it cannot create the file and ends with
status 2 before it checks anything.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "dosbox"))
from bochs import Bochs  # noqa: E402
from dccheck_lines import Run, judge, read_known, status_of  # noqa: E402
from dosbox_machine import read_modes  # noqa: E402
from qemu import MACHINES, Qemu  # noqa: E402

DATA = os.path.join(HERE, "..", "data")
MODE_TABLES = {
    "qemu-std": "seavgabios-std.txt",
    "qemu-cirrus": "seavgabios-cirrus.txt",
    "qemu-lgpl-std": "lgpl-vgabios-std.txt",
    "qemu-lgpl-cirrus": "lgpl-vgabios-cirrus.txt",
    "qemu-ati": "seavgabios-ati.txt",
    "bochs": "lgpl-vgabios-std.txt",  # the same ROM; Bochs's adapter differs in granularity only
    # Its 06h BL=03h never returns, with interrupts off: no run ends (no test runs it).
    "bochs-banshee": "lgpl-vgabios-banshee.txt",
    "bochs-voodoo3": "lgpl-vgabios-banshee.txt",  # the Banshee's BIOS: PROBE.COM's table is the same
    "bochs-cirrus-isa": "lgpl-vgabios-cirrus-isa.txt",  # 2 MB, no linear buffer
    "bochs-vbe-pci": "lgpl-vgabios-bochs-pci.txt",
    "bochs-cirrus": "lgpl-vgabios-cirrus-bochs-pci.txt",  # qemu-lgpl-cirrus's table, its buffer elsewhere
}
BOCHS_ADAPTERS = {"bochs": "vbe", "bochs-banshee": "banshee", "bochs-voodoo3": "voodoo3",
                  "bochs-cirrus-isa": "cirrus-isa", "bochs-vbe-pci": "vbe-pci", "bochs-cirrus": "cirrus"}

def checked_modes(machine, asked):
    """Mode number -> "WxHxB" of the modes asked for, each in the BIOS's table."""
    table = read_modes(os.path.join(DATA, MODE_TABLES[machine]))
    modes = {number: f"{w}x{h}x{bits}" for number, (w, h, bits) in table.items() if number in asked}
    missing = set(asked) - set(modes)
    if missing:
        sys.exit(f"not a mode of {machine}: {sorted(missing)}")
    return modes


def disk_with_tail(args, workdir, tail):
    image = os.path.join(workdir, "dccheck.img")
    shutil.copyfile(args.image, image)
    if tail:
        tail_file = os.path.join(workdir, "DCCHECK.ARG")
        with open(tail_file, "w", newline="") as out:
            out.write(tail + "\r\n")
        subprocess.run([args.mcopy, "-i", image, tail_file, "::DCCHECK.ARG"], check=True)
    return image


# The loader's last line, whole: a pattern open at its end would take it half
# written.
EXIT_LINE = r"dctest boot: exit status \d+, (?:video mode [0-9A-F]+h|no video BIOS)"


def run(args, image, workdir):
    """(status, transcript, loader's exit line) of one run."""
    if args.machine in BOCHS_ADAPTERS:
        with Bochs(image, os.path.join(workdir, "bochs"), adapter=BOCHS_ADAPTERS[args.machine]) as vm:
            status = vm.wait_exit(args.timeout)
            exit_line = vm.wait_serial(EXIT_LINE).group(0)
            return status, vm.transcript(), exit_line
    with Qemu(image, os.path.join(workdir, "qemu"), MACHINES[args.machine]) as vm:
        vm.start_program("DCCHECK.COM")
        status = vm.wait_exit(args.timeout)
        exit_line = vm.wait_serial(EXIT_LINE).group(0)
        return status, vm.transcript(), exit_line


NO_FILE = r"A:\CHECK.TXT"


def faults(args, modes, transcript, status, exit_line):
    """What is wrong with the run, as lines."""
    if args.expect == "no-file":
        found = [] if status == 2 else [f"exit status {status}, not 2"]
        if f"DCCHECK: cannot create {NO_FILE}" not in transcript.splitlines():
            found.append("no line 'DCCHECK: cannot create ...'")
        if "DCCHECK BEGIN" in transcript:
            found.append("it checked although its file could not be created")
        return found
    run = Run(transcript)
    found = judge(run, modes, read_known(args.machine))
    if "video mode 03h" not in exit_line:
        found.append(f"not back in the text mode: {exit_line}")
    if status != status_of(run):
        found.append(f"exit status {status}, not {status_of(run)}")
    # Without modes asked, every mode the BIOS lists, each once.
    listed = re.match(r"(\d+) modes", run.cases.get("bios.mode-list", ("", "", None))[1])
    count = len(modes) if modes else int(listed[1]) if listed else -1
    checked = {case.split(".")[0] for case in run.cases if not case.startswith("bios.")}
    if not modes and len(checked) != count:
        found.append(f"{len(checked)} modes checked, {count} listed")
    if not re.match(rf"{count} modes: \d+ passed, \d+ failed, 0 unverified, \d+ skipped", run.end or ""):
        found.append(f"summary: {run.end!r}")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--image", required=True, help="build/dccheck.img")
    parser.add_argument("--mcopy", default="mcopy")
    parser.add_argument("--machine", required=True, choices=sorted(MODE_TABLES))
    parser.add_argument("--expect", choices=("known", "no-file"), default="known",
                        help="the results of dccheck_known.txt, or no file created")
    parser.add_argument("--file-option", choices=("/LOG", "/PROBE"), help="with --expect no-file")
    parser.add_argument("--modes", nargs="*", default=[], help="mode numbers in hex; all when none")
    parser.add_argument("--timeout", type=float, default=480)
    parser.add_argument("--workdir", default=None, help="default: a folder of the machine's name here")
    args = parser.parse_args()
    asked = [int(mode, 16) for mode in args.modes]
    modes = checked_modes(args.machine, asked)
    workdir = os.path.abspath(args.workdir or f"dccheck-{args.machine}")
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    start = time.monotonic()
    tail = args.modes + ([args.file_option, NO_FILE] if args.expect == "no-file" else [])
    status, transcript, exit_line = run(args, disk_with_tail(args, workdir, " ".join(tail)), workdir)
    seconds = time.monotonic() - start
    sys.stdout.write(transcript)
    asked_for = f"{len(modes)} modes" if modes else "every mode"
    print(f"{args.machine}: {asked_for} asked for, status {status}, {seconds:.0f} s")
    found = faults(args, modes, transcript, status, exit_line)
    for fault in found:
        print("FAULT:", fault)
    if found:
        return 1
    shutil.rmtree(workdir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
