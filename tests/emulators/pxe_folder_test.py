#!/usr/bin/env python3
"""The TFTP folder conform pxe-folder writes, booted in QEMU over its
user-mode TFTP by iPXE (boot.ipxe) and by pxelinux (pxelinux.0), both with
memdisk: DCCHECK must run with the folder's DCCHECK.ARG and write the same
lines as from the floppy image itself (the timer's figures aside)."""

import argparse
import os
import re
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from qemu import MACHINES, Qemu  # noqa: E402

TIMER = re.compile(r"^[0-9A-F]{3,4}h\.timer  INFO  .*\n", re.M)


def lines(image, workdir, boot, bootfile="boot.ipxe"):
    with Qemu(image, workdir, MACHINES["qemu-std"], boot=boot, bootfile=bootfile, memory_mb=64) as vm:
        vm.start_program("DCCHECK.COM", timeout=120)
        status = vm.wait_exit(300)
        return status, TIMER.sub("", vm.transcript().replace("\r\n", "\n"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--conform", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--workdir", required=True)
    args = parser.parse_args()
    shutil.rmtree(args.workdir, ignore_errors=True)
    os.makedirs(args.workdir)
    folder = os.path.join(args.workdir, "tftp")
    subprocess.run([args.conform, "pxe-folder", folder, "--build", args.build, "--modes", "111"], check=True)
    floppy = lines(os.path.join(folder, "dccheck.img"), os.path.join(args.workdir, "floppy"), "floppy")
    faults = []
    if "111h.mode-information" not in floppy[1]:
        faults.append("the floppy boot did not check 111h")
    for bootfile in ("boot.ipxe", "pxelinux.0"):
        got = lines(folder, os.path.join(args.workdir, bootfile), "pxe", bootfile)
        if got != floppy:
            faults.append(f"{bootfile}: status {got[0]} and lines unlike the floppy's (status {floppy[0]}):\n"
                          f"{got[1][-600:]}")
        else:
            print(f"{bootfile}: status {got[0]}, {got[1].count(chr(10))} lines as from the floppy")
    for fault in faults:
        print("FAIL:", fault)
    if not faults:
        shutil.rmtree(args.workdir)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
