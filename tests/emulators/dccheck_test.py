#!/usr/bin/env python3
"""DCCHECK.COM from its own boot disk on a real VESA BIOS: QEMU's or Bochs's.

The modes to check go into DCCHECK.ARG on a copy of the disk, which the
loader gives DCCHECK as its command tail; without --modes it checks every
mode of the BIOS. --expect pass: status 0, and every 15/16/24-bit mode of
the BIOS's table that was asked for checked with all three stage checksums
matched (an UNVERIFIED stage is a failure here: the build knows these
BIOSes); every line between DCCHECK's markers in its grammar.
--expect no-window: status 1, every such mode refused at its mode
information because window A is absent, the text mode back.
--expect no-file, with --file-option /LOG or /PROBE: the loader refuses to
create files, so DCCHECK says it cannot create the file and ends with
status 2 before it checks anything.
The timer lines are printed, for the record.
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
from dccheck_lines import Run  # noqa: E402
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
}
CHECKED_BITS = (15, 16, 24)


def checked_modes(machine, asked):
    """Mode number -> "WxHxB" of the modes DCCHECK checks on this BIOS."""
    table = read_modes(os.path.join(DATA, MODE_TABLES[machine]))
    modes = {number: f"{w}x{h}x{bits}" for number, (w, h, bits) in table.items()
             if bits in CHECKED_BITS and (not asked or number in asked)}
    missing = set(asked) - set(modes)
    if missing:
        sys.exit(f"not a 15/16/24-bit mode of {machine}: {sorted(missing)}")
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


def run(args, image, workdir):
    """(status, transcript, loader's exit line) of one run."""
    if args.machine == "bochs":
        with Bochs(image, os.path.join(workdir, "bochs")) as vm:
            status = vm.wait_exit(args.timeout)
            exit_line = vm.wait_serial(r"dctest boot: exit status [^\r\n]*").group(0)
            return status, vm.transcript(), exit_line
    with Qemu(image, os.path.join(workdir, "qemu"), MACHINES[args.machine]) as vm:
        vm.start_program("DCCHECK.COM")
        status = vm.wait_exit(args.timeout)
        exit_line = vm.wait_serial(r"dctest boot: exit status [^\r\n]*").group(0)
        return status, vm.transcript(), exit_line


STAGES = ("stage-1", "stage-2", "stage-3")


NO_FILE = r"A:\CHECK.TXT"


def faults(expect, modes, transcript, status, exit_line):
    """What is wrong with the run, as lines."""
    if expect == "no-file":
        found = [] if status == 2 else [f"exit status {status}, not 2"]
        if f"DCCHECK: cannot create {NO_FILE}" not in transcript.splitlines():
            found.append("no line 'DCCHECK: cannot create ...'")
        if "DCCHECK BEGIN" in transcript:
            found.append("it checked although its file could not be created")
        return found
    run = Run(transcript)
    found = list(run.problems)
    if "video mode 03h" not in exit_line:
        found.append(f"not back in the text mode: {exit_line}")
    for number, geometry in sorted(modes.items()):
        own = run.of_mode(number)
        name = f"{number:03X}h {geometry}"
        if expect == "no-window":
            result, detail = own.get("mode-information", (None, ""))
            if result != "FAIL" or not detail.startswith("window A absent"):
                found.append(f"{name} mode-information: {result} {detail}")
            continue
        for check, want in [("mode-information", ("PASS", "WARN")), ("window-read-back", ("PASS",))] + \
                [(stage, ("PASS",)) for stage in STAGES]:
            result, detail = own.get(check, (None, ""))
            if result not in want:
                found.append(f"{name} {check}: {result} {detail}")
        for stage in STAGES:
            if not re.fullmatch(r"crc [0-9A-F]{8}", own.get(stage, (None, ""))[1]):
                found.append(f"{name} {stage}: no checksum: {own.get(stage)}")
    unverified = [case for case, (result, _) in run.cases.items() if result == "UNVERIFIED"]
    if unverified:
        found.append(f"stages without reference checksums: {unverified}")
    want_status = 0 if expect == "pass" else 1
    if status != want_status:
        found.append(f"exit status {status}, not {want_status}")
    summary = run.end or ""
    if not re.match(r"\d+ modes: \d+ passed, \d+ failed, \d+ unverified, \d+ skipped", summary):
        found.append(f"summary: {summary!r}")
    elif expect == "pass" and " 0 failed, 0 unverified" not in summary:
        found.append(summary)
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--image", required=True, help="build/dccheck.img")
    parser.add_argument("--mcopy", default="mcopy")
    parser.add_argument("--machine", required=True, choices=sorted(MODE_TABLES))
    parser.add_argument("--expect", choices=("pass", "no-window", "no-file"), default="pass")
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
    print(f"{args.machine}: {len(modes)} modes expected, status {status}, {seconds:.0f} s")
    found = faults(args.expect, modes, transcript, status, exit_line)
    for fault in found:
        print("FAULT:", fault)
    if found:
        return 1
    shutil.rmtree(workdir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
