#!/usr/bin/env python3
"""GOPCHECK.EFI from gopcheck-esp.img on OVMF in QEMU, one display device.

The modes to check (GOP mode numbers, hex) go into BOOTX64.ARG (BOOTIA32.ARG
with --arch ia32) on a copy of the image; with --screen, HOLD too: after
each stage drawn through the frame buffer and after each put on the screen
by Blt, GOPCHECK waits for a key, and the screen, taken by QMP screendump,
must equal the host build's --reference picture of that size bit for bit.
Every case must have the result gopcheck_known.txt gives the machine, or
pass (a BltOnly mode skips its frame-buffer cases); the exit status must be
the one the cases call for, and the END line must come.
--bad-arguments TEXT puts TEXT in BOOTX64.ARG instead: GOPCHECK must say
so in its one case gop.arguments, check nothing and end with status 2.
--expect-hang MODE: the image's BOOTX64.EFI makes the firmware's SetMode
of MODE spin (hang-esp.img; its GOPCHECK reads --arguments-name GOPCHECK's
.ARG): GOPCHECK must fail that set-mode for not returning, skip the mode's
other cases, check nothing after it, and still end with its END line and
status 1.
--stick takes a partitioned stick instead (dccheck-usb.img): the ESP is the
partition of type EFh its MBR lists, and the firmware must find it there;
--boot usb attaches the image as a USB stick, disk (the default) as an IDE
disk.
"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from gopcheck_lines import Run, judge, read_known, status_of  # noqa: E402
from ovmf import DEBUG_FILE, FIRMWARES, OVMF_MACHINES, ovmf_options  # noqa: E402
from qemu import Qemu, QemuFailure  # noqa: E402

HOLD = re.compile(r"^([0-9A-F]+h)\.((?:blt-)?screen)-([123])  INFO  (\d+)x(\d+)x\d+  ", re.M)
# The band pattern's number for GOP modes on the host (see gop_golden_tool.cpp).
HOST_MODE = "17F"
HANG = "SetMode did not return in 5 s"


def esp_offset(image):
    """The byte offset of the EFI System Partition the stick's MBR lists."""
    with open(image, "rb") as disk:
        mbr = disk.read(512)
    if len(mbr) < 512 or mbr[510:] != b"\x55\xaa":
        raise ValueError(f"{image}: no MBR")
    for entry in range(4):
        kind, start = struct.unpack_from("<4xB3xI", mbr, 446 + 16 * entry)
        if kind == 0xEF:
            return start * 512
    raise ValueError(f"{image}: its MBR lists no partition of type EFh")


def image_with_arguments(args, workdir):
    image = os.path.join(workdir, "esp.img")
    shutil.copyfile(args.image, image)
    target = f"{image}@@{esp_offset(image)}" if args.stick else image
    name = (args.arguments_name or FIRMWARES[args.arch].boot_name) + ".ARG"
    arguments = os.path.join(workdir, name)
    with open(arguments, "w", newline="") as out:
        if args.bad_arguments is not None:
            out.write(args.bad_arguments)
        else:
            out.write(" ".join(args.modes + (["HOLD"] if args.screen else [])) + "\r\n")
    subprocess.run([args.mcopy, "-i", target, arguments, "::/EFI/BOOT/" + name], check=True)
    return image


def debug_text(workdir):
    try:
        with open(os.path.join(workdir, DEBUG_FILE), "rb") as f:
            return f.read().decode("latin-1")
    except FileNotFoundError:
        return ""


def run(args, image, workdir):
    """(status, GOPCHECK's lines, [(mode, stage, width, height, capture)])."""
    captures = []
    firmware = FIRMWARES[args.arch]
    machine = OVMF_MACHINES[args.machine] + ovmf_options(workdir, args.firmware or firmware.code,
                                                         firmware.variables, firmware.options)
    with Qemu(image, os.path.join(workdir, "qemu"), machine, boot=args.boot, qemu=args.qemu or firmware.qemu,
              memory_mb=256) as vm:
        end = time.monotonic() + args.timeout
        while vm.process.poll() is None and time.monotonic() < end:
            held = HOLD.findall(debug_text(workdir))
            if len(held) > len(captures):
                mode, kind, stage, width, height = held[len(captures)]
                path = vm.screendump(os.path.join(workdir, f"{mode}-{kind}-{stage}.png"))
                captures.append((mode, kind, int(stage), int(width), int(height), path))
                vm.send_key("spc")
            time.sleep(0.1)
        status = vm.wait_exit(max(1, end - time.monotonic()))
    return status, debug_text(workdir), captures


def compare_screens(args, workdir, captures):
    """What differs between each capture and the host's picture, as lines."""
    found, references = [], {}
    for mode, kind, stage, width, height, capture in captures:
        folder = os.path.join(workdir, f"reference-{width}x{height}")
        if folder not in references:
            modes_file = os.path.join(workdir, f"modes-{width}x{height}.txt")
            with open(modes_file, "w") as out:
                out.write(f"{HOST_MODE} {width} {height} 24\n")
            subprocess.run([args.host, "--modes", modes_file, "--reference", HOST_MODE, "--out", folder],
                           check=True, stdout=subprocess.DEVNULL)
            references[folder] = True
        result = subprocess.run([args.compare, "24", os.path.join(folder, f"stage-{stage}.png"), capture],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        line = result.stdout.decode().strip()
        print(f"{mode} {kind} stage {stage}: {line}")
        if result.returncode != 0:
            found.append(f"{mode} {kind} stage {stage}: the screen is not the reference: {line}")
    return found


def judge_hang(args, gop, status, workdir):
    hung = f"{int(args.expect_hang, 16):03X}h"
    before = [f"{int(m, 16):03X}h" for m in args.modes[:args.modes.index(args.expect_hang)]]
    found = judge(gop, [(re.compile(re.escape(hung) + r"\..*$"), "SKIP")] + read_known(args.machine))
    found = [line for line in found if not line.startswith(f"{hung}.set-mode:")]
    set_mode = gop.cases.get(f"{hung}.set-mode")
    if set_mode is None or set_mode[:2] != ("FAIL", HANG):
        found.append(f"{hung}.set-mode: {set_mode}, not FAIL '{HANG}'")
    if gop.modes() != before + [hung]:
        found.append(f"modes checked {gop.modes()}, not {before + [hung]} (none after the hang)")
    if "gop.start-mode" in gop.cases:
        found.append("gop.start-mode after the hang")
    if status != 1:
        found.append(f"exit status {status}, not 1")
    return verdict(f"{args.machine}: {len(gop.cases)} cases, exit status {status}; {gop.end}", found, workdir)


def verdict(summary, found, workdir):
    """Says the summary and what was found; the workdir goes when nothing was."""
    print(summary)
    for line in found:
        print(f"  {line}")
    if found:
        return 1
    shutil.rmtree(workdir)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--image", required=True, help="build/gopcheck-esp.img, or with --stick dccheck-usb.img")
    parser.add_argument("--stick", action="store_true", help="the image is a partitioned stick with an ESP")
    parser.add_argument("--boot", choices=("disk", "usb"), default="disk", help="an IDE disk or a USB stick")
    parser.add_argument("--machine", required=True, choices=sorted(OVMF_MACHINES))
    parser.add_argument("--modes", nargs="*", default=[], help="GOP mode numbers in hex; all when none")
    parser.add_argument("--screen", action="store_true", help="compare the screen at every frame-buffer stage")
    parser.add_argument("--host", help="the host build's dctest, for --screen")
    parser.add_argument("--compare", help="capture_compare, for --screen")
    parser.add_argument("--bad-arguments", help="the text of a BOOTX64.ARG that GOPCHECK must refuse")
    parser.add_argument("--arguments-name", help="the .ARG's name (default: the arch's BOOTX64 or BOOTIA32)")
    parser.add_argument("--expect-hang", metavar="MODE", help="the mode whose SetMode the image makes hang")
    parser.add_argument("--mcopy", default="mcopy")
    parser.add_argument("--arch", choices=sorted(FIRMWARES), default="x86_64",
                        help="the firmware's: BOOTX64.EFI on ovmf, BOOTIA32.EFI on ovmf-ia32")
    parser.add_argument("--qemu", help="default: the arch's qemu-system-x86_64 or qemu-system-i386")
    parser.add_argument("--firmware", help="an OVMF_CODE.fd of one's own (default: Debian's of the arch)")
    parser.add_argument("--timeout", type=float, default=480)
    parser.add_argument("--workdir", default=None, help="default: a folder of the machine's name here")
    args = parser.parse_args()
    if args.screen and not (args.host and args.compare):
        parser.error("--screen needs --host and --compare")
    workdir = os.path.abspath(args.workdir or args.machine)
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    try:
        status, text, captures = run(args, image_with_arguments(args, workdir), workdir)
    except ValueError as e:
        print(e, file=sys.stderr)
        return 1
    except QemuFailure as e:
        print(f"{args.machine}: {e}\nGOPCHECK so far:\n{debug_text(workdir)[-2000:]}", file=sys.stderr)
        return 1
    gop = Run(text)
    if args.bad_arguments is not None:
        found = list(gop.problems)
        if list(gop.cases) != ["gop.arguments"] or gop.cases["gop.arguments"][0] != "FAIL":
            found.append(f"cases {sorted(gop.cases)}, not gop.arguments alone, failed")
        if status != 2:
            found.append(f"exit status {status}, not 2")
        return verdict(f"{args.machine}: {gop.cases.get('gop.arguments')}, exit status {status}", found, workdir)
    if args.expect_hang is not None:
        return judge_hang(args, gop, status, workdir)
    found = judge(gop, read_known(args.machine))
    asked = {f"{int(m, 16):03X}h" for m in args.modes}
    if asked and set(gop.modes()) != asked:
        found.append(f"modes checked {sorted(gop.modes())}, asked {sorted(asked)}")
    if status != status_of(gop):
        found.append(f"exit status {status}, not {status_of(gop)}")
    framed = [m for m in gop.modes() if gop.cases.get(f"{m}.stage-1", ("SKIP",))[0] != "SKIP"]
    if args.screen:
        held = {(mode, kind, stage) for mode, kind, stage, *_ in captures}
        wanted = [(m, "screen", s) for m in framed for s in (1, 2, 3)]
        wanted += [(m, "blt-screen", s) for m in gop.modes() for s in (1, 2, 3)]
        missing = [f"{m} {k} stage {s}" for m, k, s in wanted if (m, k, s) not in held]
        if missing:
            found.append("no hold for " + ", ".join(missing))
        found += compare_screens(args, workdir, captures)
    return verdict(f"{args.machine}: {len(gop.cases)} cases, exit status {status}; {gop.end}", found, workdir)


if __name__ == "__main__":
    sys.exit(main())
