#!/usr/bin/env python3
"""DCCHECK through the conformance runner booted another way (--boot usb,
cdrom or pxe; :sercon after the machine) must give, cell by cell, the same
verdict and the same lines between DCCHECK's markers as the floppy boot, each
line once; the timer's information line is left out (its figures are
measured). --reference only runs the floppy boot into its folder, for the
others to read.

    boot_media_test.py --conform scripts/conform --build build --machine qemu-std \
        --modes 111,112 --reference ref --out usb --boot usb
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys

TIMER = re.compile(r"^[0-9A-Fa-f]{3,4}h\.timer  INFO  ")
CASE = re.compile(r"^((?:[0-9A-F]{3,4}h|bios)\.[a-z0-9-]+)  (PASS|FAIL|WARN|SKIP|UNVERIFIED|INFO)\b")


def run_conform(args, machine, boot, out):
    shutil.rmtree(out, ignore_errors=True)  # an earlier run's
    command = [args.conform, "--build", args.build, "--machines", machine, "--modes", args.modes,
               "--kinds", "readback", "--boot", boot, "--retries", "0", "-j", "2", "--out", out]
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    print(done.stdout[-1500:])
    if done.returncode not in (0, 1):
        sys.exit(f"conform ended with {done.returncode}")
    with open(os.path.join(out, "results.json")) as results:
        return json.load(results)


def cells(results):
    """(mode number) -> (state, lines without the timer's)."""
    return {cell["number"]: (cell["state"], [line for line in (cell["lines"] or "").splitlines()
                                             if not TIMER.match(line)])
            for cell in results["cells"]}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--conform", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--machine", default="qemu-std")
    parser.add_argument("--modes", required=True)
    parser.add_argument("--reference", required=True, help="the floppy boot's report folder")
    parser.add_argument("--out", help="this boot's report folder")
    parser.add_argument("--boot", default="floppy")
    parser.add_argument("--sercon", action="store_true")
    args = parser.parse_args()
    if args.out is None:
        results = run_conform(args, args.machine, "floppy", args.reference)
        if not any(state for state, lines in cells(results).values() if lines):
            sys.exit("the floppy boot gave no DCCHECK lines")
        print(f"floppy: {len(results['cells'])} cells")
        return 0
    with open(os.path.join(args.reference, "results.json")) as reference:
        expected = cells(json.load(reference))
    machine = args.machine + (":sercon" if args.sercon else "")
    got = cells(run_conform(args, machine, args.boot, args.out))
    faults = []
    if sorted(got) != sorted(expected):
        faults.append(f"cells {sorted(got)}, the floppy's {sorted(expected)}")
    for number in sorted(set(got) & set(expected)):
        (state, lines), (floppy_state, floppy_lines) = got[number], expected[number]
        if state != floppy_state:
            faults.append(f"{number:X}h: {state}, from the floppy {floppy_state}")
        if lines != floppy_lines:
            missing = [line for line in floppy_lines if line not in lines]
            extra = [line for line in lines if line not in floppy_lines]
            faults.append(f"{number:X}h: lines differ; not here {missing[:3]}, not on the floppy {extra[:3]}")
        ids = [m.group(1) for m in map(CASE.match, lines) if m]
        if not ids or len(ids) != len(set(ids)):
            faults.append(f"{number:X}h: {len(ids)} case lines, {len(set(ids))} cases")
    for fault in faults:
        print("FAIL:", fault)
    print(f"{args.boot}{' with sercon' if args.sercon else ''}: {len(got)} cells, "
          f"{'the same as the floppy' if not faults else f'{len(faults)} differences'}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
