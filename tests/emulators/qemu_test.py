#!/usr/bin/env python3
"""DCTEST.COM from the boot disk on QEMU's VESA BIOSes, against the host build.

For each case: boots the disk, types the reply and the keys (on COM1, or on
the keyboard), takes every stage with QMP screendump once the screen is
still, and compares it pixel for pixel (at the mode's component widths) with
the host build's --reference images on that BIOS's mode table. The
transcript on COM1 and the exit status must be the host's, and the text mode
must be back at the end.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qemu import MACHINES, Qemu, QemuFailure  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dosbox"))
from dosbox_machine import read_modes  # noqa: E402

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")
MODE_TABLES = {
    "qemu-std": "seavgabios-std.txt",
    "qemu-cirrus": "seavgabios-cirrus.txt",
    "qemu-lgpl-std": "lgpl-vgabios-std.txt",
    "qemu-lgpl-cirrus": "lgpl-vgabios-cirrus.txt",
    "qemu-ati": "seavgabios-ati.txt",
}

# (machine, mode, kind, boot, keys). kind: 'stages' (every stage compared),
# 'refused' (a message and status 1 without drawing), 'ctrl-c' (stage 1, a
# two-code key through two key waits, stage 3, then Ctrl-C). keys: where
# the reply and keys are typed, 'com1' or 'keyboard'.
CASES = [
    ("qemu-std", 0x110, "stages", "floppy", "com1"),       # 15 bits
    ("qemu-std", 0x10E, "stages", "floppy", "com1"),       # 16 bits, 320x200
    ("qemu-std", 0x112, "stages", "floppy", "com1"),       # 3-byte pixels across 64 KB windows
    ("qemu-std", 0x101, "refused", "disk", "keyboard"),    # 8 bits, booted as a hard disk
    ("qemu-cirrus", 0x111, "stages", "floppy", "keyboard"),  # 16 KB granularity
    ("qemu-cirrus", 0x113, "stages", "floppy", "com1"),
    ("qemu-cirrus", 0x112, "stages", "floppy", "com1"),
    ("qemu-lgpl-std", 0x10D, "stages", "floppy", "com1"),  # BP and high halves changed
    ("qemu-lgpl-std", 0x114, "stages", "floppy", "com1"),
    ("qemu-lgpl-std", 0x112, "stages", "floppy", "com1"),
    ("qemu-lgpl-std", 0x111, "ctrl-c", "disk", "keyboard"),
    ("qemu-lgpl-cirrus", 0x113, "stages", "floppy", "com1"),
    ("qemu-lgpl-cirrus", 0x117, "stages", "floppy", "com1"),
    ("qemu-lgpl-cirrus", 0x112, "stages", "floppy", "com1"),  # lines padded to 2048 bytes
    ("qemu-ati", 0x111, "refused", "floppy", "com1"),      # window A absent
]

def case_name(case):
    return f"{case[0]}-{case[1]:03X}-{case[2]}"


def host_transcript(args, modes_file, mode):
    result = subprocess.run([args.host, "--headless", "--fast", "--modes", modes_file],
                            input=f"{mode:x}\n        ".encode(), stdout=subprocess.PIPE,
                            timeout=60)
    return result.stdout.decode("latin-1"), result.returncode


def host_reference(args, modes_file, mode, folder):
    """The reference stages of the mode, as paths; none for a mode the program does not draw."""
    subprocess.run([args.host, "--reference", f"{mode:x}", "--out", folder, "--modes", modes_file],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    return [os.path.join(folder, f"stage-{n}.png") for n in (1, 2, 3)
            if os.path.exists(os.path.join(folder, f"stage-{n}.png"))]


def com1_transcript(text, reply):
    """CR LF as LF, without the echo of the reply line."""
    lines = text.replace("\r\n", "\n").split("\n")
    if len(lines) > 1 and lines[1] == reply:
        del lines[1]
    return "\n".join(lines)


class Totals:
    def __init__(self):
        self.runs = self.stages = self.pixels = self.failed = 0


def ctrl_c_run(vm, mode, folder, stage_timeout):
    """Stage 1; a cursor key, whose two codes end stage 1 and stage 2; stage 3;
    then Ctrl-C at its key wait. All on the keyboard."""
    vm.start_program("DCTEST.COM", via="keyboard")
    vm.wait_serial(re.escape("<ret>\r\n"), start=vm.program_start)
    screen = vm.screen_digest()
    vm.type_text(f"{mode:x}\r", "keyboard")
    vm.wait_serial(re.escape("continue.\r\n"), start=vm.program_start)
    vm.type_text(" ", "keyboard")
    screen = vm.wait_still(screen, timeout=stage_timeout)
    captures = [(1, vm.screendump(os.path.join(folder, "qemu-stage-1.png")))]
    vm.send_key("right")
    vm.wait_still(screen, timeout=stage_timeout, still=2.5)  # longer than stage 2's tone
    captures.append((3, vm.screendump(os.path.join(folder, "qemu-stage-3.png"))))
    vm.send_key("ctrl", "c")
    return captures


def run_case(args, root, case, totals):
    machine, mode, kind, boot, keys = case
    modes_file = os.path.join(DATA, MODE_TABLES[machine])
    width, height, bits = read_modes(modes_file)[mode]
    name = f"{machine}-{mode:03X}-{kind}-{boot}"
    workdir = os.path.join(root, name)
    os.makedirs(workdir)
    transcript, host_status = host_transcript(args, modes_file, mode)
    references = host_reference(args, modes_file, mode, os.path.join(workdir, "reference"))
    if kind != "refused" and len(references) != 3:
        raise QemuFailure(f"the host build drew {len(references)} stages of {mode:03X}h")
    if kind == "refused" and (references or host_status != 1):
        raise QemuFailure(f"the host build draws {mode:03X}h (status {host_status})")
    started = time.monotonic()
    notes = []
    with Qemu(args.image, os.path.join(workdir, "qemu"), MACHINES[machine], boot=boot,
              qemu=args.qemu) as vm:
        if kind == "ctrl-c":
            captures = ctrl_c_run(vm, mode, workdir, args.stage_timeout)
        else:
            paths = vm.run_dctest(mode, len(references), workdir, keys, args.stage_timeout)
            captures = list(enumerate(paths, 1))
        status = vm.wait_exit()
        serial = vm.serial_text()
        got = com1_transcript(vm.transcript(), f"{mode:x}")
    for stage, captured in captures:
        result = subprocess.run([args.compare, str(bits), references[stage - 1], captured],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        line = result.stdout.decode().strip()
        if result.returncode != 0:
            raise QemuFailure(f"stage {stage}: {line}")
        totals.stages += 1
        totals.pixels += int(re.search(r"(\d+) pixels compared", line).group(1))
        notes.append(f"stage {stage} {line.split(': ', 1)[1]}")
    expected_status = {"stages": 0, "refused": 1, "ctrl-c": 1}[kind]
    if kind != "ctrl-c" and host_status != expected_status:
        raise QemuFailure(f"the host build ended with {host_status}, expected {expected_status}")
    if status != expected_status:
        raise QemuFailure(f"exit status {status}, expected {expected_status}")
    if got != transcript:
        raise QemuFailure(f"transcript differs\n--- host\n{transcript}--- QEMU\n{got}")
    if not re.search(r"exit status \d+, video mode 03h\r\n", serial):
        raise QemuFailure("the text mode is not back: " + (serial.splitlines() or [""])[-1])
    totals.runs += 1
    summary = "; ".join(notes) if notes else "nothing drawn"
    print(f"{name} ({width}x{height}, {bits} bits, keys on {keys}): status {status}, transcript "
          f"equal, text mode back; {summary} [{time.monotonic() - started:.1f} s]", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--image", help="the boot disk, dctest.img")
    parser.add_argument("--host", help="the host build's dctest")
    parser.add_argument("--compare", help="capture_compare")
    parser.add_argument("--qemu", default="qemu-system-i386")
    parser.add_argument("--machine", action="append", choices=sorted(MACHINES),
                        help="only this machine's cases (repeatable)")
    parser.add_argument("--case", action="append", metavar="MACHINE:MODE:KIND:BOOT:KEYS",
                        help="a case of one's own instead of the table, e.g. qemu-std:115:stages:floppy:com1")
    parser.add_argument("--select", action="append", metavar="NAME",
                        help="a case of the table by its name in --list-cases (repeatable)")
    parser.add_argument("--list-cases", action="store_true", help="print the table's case names and exit")
    parser.add_argument("--stage-timeout", type=float, default=150.0)
    parser.add_argument("--keep", help="leave the captures, references and logs in this folder")
    args = parser.parse_args()

    if args.list_cases:
        print("\n".join(case_name(c) for c in CASES))
        return 0
    missing = [option for option in ("image", "host", "compare") if getattr(args, option) is None]
    if missing:
        parser.error("a run needs " + ", ".join(f"--{option}" for option in missing))
    cases = CASES
    if args.select:
        unknown = set(args.select) - {case_name(c) for c in CASES}
        if unknown:
            parser.error(f"no such case: {', '.join(sorted(unknown))} (see --list-cases)")
        cases = [c for c in CASES if case_name(c) in args.select]
    if args.case:
        cases = []
        for text in args.case:
            machine, mode, kind, boot, keys = text.split(":")
            cases.append((machine, int(mode, 16), kind, boot, keys))
    if args.machine:
        cases = [c for c in cases if c[0] in args.machine]
    if not cases:
        parser.error("no case to run")
    if shutil.which(args.qemu) is None:
        print(f"qemu test: {args.qemu} is missing (Debian: qemu-system-x86)")
        return 1

    started = time.monotonic()
    root = args.keep or tempfile.mkdtemp(prefix="dctest-qemu-", dir=os.getcwd())
    if args.keep:
        shutil.rmtree(root, ignore_errors=True)
        os.makedirs(root)
    totals = Totals()
    for case in cases:
        try:
            run_case(args, root, case, totals)
        except (QemuFailure, subprocess.TimeoutExpired) as failure:
            totals.failed += 1
            print(f"FAILED {case[0]}-{case[1]:03X}-{case[2]}-{case[3]}: {failure}", flush=True)
    if not args.keep and totals.failed == 0:
        shutil.rmtree(root, ignore_errors=True)
    elif totals.failed:
        print(f"captures, references and logs left in {root}")
    print(f"qemu: {totals.runs} runs, {totals.stages} stages compared, {totals.pixels} pixels, "
          f"{time.monotonic() - started:.0f} s")
    print(f"{totals.runs} passed, {totals.failed} failed")
    return 0 if totals.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
