#!/usr/bin/env python3
"""PROBE.COM on real BIOSes: its output must be the mode table that BIOS gave
before, byte for byte (the mode list's address aside where it lies in the
program's own buffer, which moves with the load segment). DOSBox runs the
program from a mounted folder, QEMU and Bochs from the boot disk."""

import argparse
import os
import re
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "dosbox"))
sys.path.insert(0, os.path.join(HERE, "..", "emulators"))
from dosbox_machine import DosboxRun, Failure, Xvfb, ensure_tools  # noqa: E402

MODE_LIST = re.compile(r"^modelist at ([0-9A-F]{4}):[0-9A-F]{4}\r?$", re.M)


def probe_dosbox(com, workdir):
    xvfb = Xvfb()
    try:
        # The table was read on DOSBox's S3 without its linear frame buffer
        # (machine=svga_s3 adds bit 7 to the attributes and the LFB address).
        run = DosboxRun(com, xvfb.display, workdir, machine="vesa_nolfb")
        try:
            run.start_program()
            status = run.finish()
            out = run.close()
        finally:
            run.stop()
    finally:
        xvfb.stop()
    return status, out


def probe_qemu(image, machine, workdir):
    from qemu import MACHINES, Qemu
    with Qemu(image, workdir, MACHINES[machine]) as vm:
        vm.start_program("PROBE.COM")
        status = vm.wait_exit(60)
        return status, vm.transcript()


def probe_bochs(image, adapter, workdir):
    from bochs import Bochs
    with Bochs(image, workdir, adapter=adapter) as vm:
        status = vm.wait_exit(120)
        return status, vm.transcript()


def agreed(probe, workdir, most=3):
    """The output two runs in a row agree on (or the last): the loader's
    COM1 can lose a byte when the machine is heavily loaded, which is the
    line's fault, not the probe's."""
    results = []
    for run in range(most):
        results.append(probe(os.path.join(workdir, str(run))))
        if len(results) >= 2 and results[-1] == results[-2]:
            break
    return results[-1]


def without_buffer_address(text):
    """A mode list in RAM lies in the program's own information block, whose
    address moves with the load segment; one in the video BIOS's ROM does not."""
    def line(match):
        return "modelist at (the program's buffer)" if int(match.group(1), 16) < 0xA000 else match.group(0)
    return MODE_LIST.sub(line, text)


def compare(name, got, expected):
    if got == expected:
        return True
    print(f"FAILED {name}: the probe's output differs from the table")
    want, have = expected.splitlines(), got.splitlines()
    for number, (a, b) in enumerate(zip(want, have), 1):
        if a != b:
            print(f"  line {number}\n  table: {a}\n  probe: {b}")
            break
    else:
        print(f"  {len(want)} lines in the table, {len(have)} from the probe")
    return False


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--probe", required=True, help="PROBE.COM")
    parser.add_argument("--dosbox-table", help="DOSBox's mode table")
    parser.add_argument("--image", help="the boot disk with PROBE.COM, for --qemu")
    parser.add_argument("--qemu", action="append", default=[], metavar="MACHINE=TABLE",
                        help="a QEMU machine of tests/emulators/qemu.py and its mode table")
    parser.add_argument("--bochs", action="append", default=[], metavar="ADAPTER=TABLE",
                        help="an adapter of tests/emulators/bochs.py and its mode table (with --image)")
    parser.add_argument("--update", action="store_true",
                        help="write what the probe gave over each table that differs (re-probing)")
    args = parser.parse_args()
    runs = []
    if args.dosbox_table:
        try:
            ensure_tools()
        except Failure as failure:
            print(f"probe test: {failure}")
            return 1
        runs.append(("dosbox", args.dosbox_table, lambda workdir: probe_dosbox(args.probe, workdir)))
    for pair in args.qemu:
        machine, table = pair.split("=", 1)
        runs.append((machine, table, lambda workdir, m=machine: probe_qemu(args.image, m, workdir)))
    for pair in args.bochs:
        adapter, table = pair.split("=", 1)
        runs.append((f"bochs-{adapter}", table, lambda workdir, a=adapter: probe_bochs(args.image, a, workdir)))
    root = tempfile.mkdtemp(prefix="dctest-probe-")
    failed = 0
    for name, table_path, probe in runs:
        try:
            status, out = agreed(probe, os.path.join(root, name))
            with open(table_path, newline="") as table:
                expected = table.read()
            same = without_buffer_address(out) == without_buffer_address(expected)
            if status == 0 and not same and args.update:
                with open(table_path, "w", newline="") as table:
                    table.write(out)
                print(f"{name}: {len(out.splitlines())} lines written to {os.path.basename(table_path)}")
            elif status != 0 or not compare(name, without_buffer_address(out), without_buffer_address(expected)):
                failed += 1
                print(f"  status {status}")
            else:
                print(f"{name}: {len(expected.splitlines())} lines as in {os.path.basename(table_path)}")
        except Exception as failure:  # a failed run is a failed case; the others still run
            failed += 1
            print(f"FAILED {name}: {failure}")
    if failed:
        print(f"logs left in {root}")
    else:
        shutil.rmtree(root, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
