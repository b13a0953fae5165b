#!/usr/bin/env python3
"""PROBE.COM on real BIOSes: its output must be the mode table that BIOS gave
before, byte for byte (the mode list's address aside where it lies in the
program's own buffer, which moves with the load segment)."""

import argparse
import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "dosbox"))
from dosbox_machine import DosboxRun, Failure, Xvfb, ensure_tools  # noqa: E402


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
    parser.add_argument("--dosbox-table", required=True, help="DOSBox's mode table")
    args = parser.parse_args()
    try:
        ensure_tools()
    except Failure as failure:
        print(f"probe test: {failure}")
        return 1
    root = tempfile.mkdtemp(prefix="dctest-probe-")
    failed = 0
    try:
        status, out = probe_dosbox(args.probe, os.path.join(root, "dosbox"))
        with open(args.dosbox_table, newline="") as table:
            expected = table.read()
        if status != 0 or not compare("dosbox", out, expected):
            failed += 1
            print(f"  status {status}")
        else:
            print(f"dosbox: {len(expected.splitlines())} lines as in {os.path.basename(args.dosbox_table)}")
    except Failure as failure:
        failed += 1
        print(f"FAILED dosbox: {failure}")
    if failed:
        print(f"logs left in {root}")
    else:
        shutil.rmtree(root, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
