#!/usr/bin/env python3
"""The boot loader in QEMU, from a disk with DCTEST.COM, DOSCHECK.COM and
SVCTEST.COM: its menu (a digit on COM1 or the keyboard, Enter, or nothing for
five seconds), the DOS calls it serves, the command tail from NAME.ARG,
Ctrl-C at a line read, and DOSCHECK.COM's real-mode checks on real BIOSes."""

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

MENU = ("dctest boot: programs on this disk:\r\n"
        "dctest boot:   1  DCTEST.COM\r\n"
        "dctest boot:   2  DOSCHECK.COM\r\n"
        "dctest boot:   3  SVCTEST.COM\r\n"
        "dctest boot: choose 1-3; in 5 s or at Enter: DCTEST.COM\r\n")

SERVICES = ("services!\r\n"
            "psp 20CD 000D FFFE 0000\r\n"
            "path A:\\SVCTEST.COM\r\n"
            "version 0005\r\n"
            "ioctl 0 NC 80D3 80D3\r\n"
            "create CF 0005 \r\n"
            "open CF 0005 \r\n"
            "write 7 CF 0006 \r\n"
            "vector 1234\r\n"
            "line?\r\n"
            "ab\b \bc\r\n"              # the echo, with the Backspace taken back
            "line 0004 61630D0A\r\n"    # the LF after the CR is not a second line end
            "keys 00 4D\r\n")


def wait_menu(vm):
    match = vm.wait_serial(re.escape("dctest boot: programs"))
    vm.wait_serial(re.escape(MENU[-40:]))
    menu = vm.serial_text()[match.start():]
    if not menu.startswith(MENU):
        raise QemuFailure("menu differs:\n" + menu)
    return time.monotonic()


def default_after_five_seconds(vm):
    shown = wait_menu(vm)
    vm.wait_serial(re.escape("running DCTEST.COM\r\n"), timeout=15)
    waited = time.monotonic() - shown
    if not 4.5 <= waited <= 8:
        raise QemuFailure(f"DCTEST.COM ran after {waited:.1f} s")
    vm.start_program("DCTEST.COM", via=None)
    vm.wait_serial(re.escape("<ret>\r\n"))
    vm.send_serial("101\r")
    vm.wait_serial(re.escape("continue.\r\n"))
    vm.send_serial(" ")
    status = vm.wait_exit()
    if status != 1 or not vm.transcript().endswith("bit per pixel modes.\r\n"):
        raise QemuFailure(f"8-bit mode 101h: status {status}\n{vm.transcript()}")
    return f"DCTEST.COM after {waited:.1f} s; 101h refused, status 1"


def dos_check(vm):
    wait_menu(vm)
    vm.start_program("DOSCHECK.COM")
    status = vm.wait_exit()
    if status != 0 or vm.transcript() != "dos checks: 0 failed\r\n":
        raise QemuFailure(f"status {status}\n{vm.transcript()}")
    return "dos checks: 0 failed"


def services(vm):
    wait_menu(vm)
    vm.start_program("SVCTEST.COM", via="keyboard")
    vm.wait_serial(re.escape("line?\r\n"))
    vm.send_serial("ab\x7fc\r\n")
    vm.wait_serial(re.escape("keys "))
    vm.send_key("right")
    status = vm.wait_exit()
    got = vm.transcript()
    unknown = re.search(r"dctest boot: unknown DOS call AH=19h, AX=19[0-9A-F]{2}h\r\n"
                        r"dctest boot: exit status 126, video mode 03h\r\n", vm.serial_text())
    if status != 126 or got != SERVICES or not unknown:
        raise QemuFailure(f"status {status}\n--- expected\n{SERVICES}--- got\n{vm.serial_text()}")
    return "every call as served; unknown call 19h ends with status 126"


def ctrl_c_at_reply(vm):
    wait_menu(vm)
    vm.send_serial("\r")
    vm.start_program("DCTEST.COM", via=None)
    vm.wait_serial(re.escape("<ret>\r\n"))
    vm.send_serial("11\x03")
    status = vm.wait_exit()
    expected = "Enter a 15, 16 or 24bit VESA mode in (hex) ei; 110<ret>\r\n11^C\r\n"
    if status != 1 or vm.transcript() != expected:
        raise QemuFailure(f"status {status}\n{vm.transcript()!r}")
    return "^C, status 1"


def halts_without_debug_exit(vm):
    wait_menu(vm)
    vm.send_key("ret")
    vm.start_program("DCTEST.COM", via=None)
    vm.wait_serial(re.escape("<ret>\r\n"))
    vm.send_serial("101\r")
    vm.wait_serial(re.escape("continue.\r\n"))
    vm.send_serial(" ")
    vm.wait_serial(re.escape("dctest boot: exit status 1, video mode 03h\r\n"
                             "dctest boot: halted\r\n"))
    time.sleep(1)
    if vm.process.poll() is not None:
        raise QemuFailure(f"QEMU ended with {vm.process.returncode}")
    if not vm.halted():
        raise QemuFailure("the processor runs on after the end")
    vm.screendump(os.path.join(vm.workdir, "halted.png"))
    return "exit status 1 on COM1 and on screen, halted"


# SVCTEST.ARG's line -> the tail's length and first byte, as SVCTEST.COM
# prints them from its PSP.
TAILS = [
    ("", "000D"),           # an empty line: no tail
    ("abc", "0420"),        # a space before, as DOS gives it
    ("x" * 200, "7E20"),    # cut at 125 characters: 126 bytes and the CR fill the PSP
]


def command_tails(args, root):
    """Failures of SVCTEST.COM run with each SVCTEST.ARG on a copy of the disk."""
    failures = []
    for number, (line, expected) in enumerate(TAILS):
        folder = os.path.join(root, f"tail-{number}")
        os.makedirs(folder)
        image = os.path.join(folder, "tail.img")
        shutil.copyfile(args.image, image)
        with open(os.path.join(folder, "SVCTEST.ARG"), "w", newline="") as out:
            out.write(line + "\r\n")
        subprocess.run([args.mcopy, "-i", image, os.path.join(folder, "SVCTEST.ARG"), "::SVCTEST.ARG"],
                       check=True)
        try:
            with Qemu(image, os.path.join(folder, "qemu"), MACHINES["qemu-std"], qemu=args.qemu) as vm:
                wait_menu(vm)
                vm.start_program("SVCTEST.COM")
                got = vm.wait_serial(r"psp 20CD ([0-9A-F]{4})").group(1)
            if got != expected:
                failures.append(f"tail of {len(line)} characters: {got}, not {expected}")
        except QemuFailure as failure:
            failures.append(f"tail of {len(line)} characters: {failure}")
    return failures


CASES = [
    (default_after_five_seconds, "qemu-std", "floppy"),
    (dos_check, "qemu-lgpl-std", "disk"),
    (dos_check, "qemu-cirrus", "floppy"),
    (services, "qemu-std", "floppy"),
    (ctrl_c_at_reply, "qemu-lgpl-cirrus", "disk"),
    (halts_without_debug_exit, "qemu-cirrus", "floppy"),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--image", required=True, help="a boot disk with the three programs")
    parser.add_argument("--qemu", default="qemu-system-i386")
    parser.add_argument("--mcopy", default="mcopy")
    parser.add_argument("--keep", help="leave the logs in this folder")
    args = parser.parse_args()
    if shutil.which(args.qemu) is None:
        print(f"boot test: {args.qemu} is missing (Debian: qemu-system-x86)")
        return 1
    root = args.keep or tempfile.mkdtemp(prefix="dctest-boot-", dir=os.getcwd())
    os.makedirs(root, exist_ok=True)
    failed = 0
    for check, machine, boot in CASES:
        name = f"{check.__name__}-{machine}-{boot}"
        started = time.monotonic()
        try:
            with Qemu(args.image, os.path.join(root, name), MACHINES[machine], boot=boot,
                      qemu=args.qemu, debug_exit=check is not halts_without_debug_exit) as vm:
                note = check(vm)
            print(f"{name}: {note} [{time.monotonic() - started:.1f} s]", flush=True)
        except QemuFailure as failure:
            failed += 1
            print(f"FAILED {name}: {failure}", flush=True)
    tail_failures = command_tails(args, root)
    for failure in tail_failures:
        print(f"FAILED command tail: {failure}", flush=True)
    if not tail_failures:
        print(f"command tails from SVCTEST.ARG: {len(TAILS)} passed", flush=True)
    failed += len(tail_failures)
    if not args.keep and failed == 0:
        shutil.rmtree(root, ignore_errors=True)
    elif failed:
        print(f"logs left in {root}")
    print(f"{len(CASES) - failed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
