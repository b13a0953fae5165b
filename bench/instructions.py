#!/usr/bin/env python3
"""Counts the instructions of one iteration of gfx_bench's benchmarks under
callgrind: each runs once with 1 iteration and once with 1 + --extra, and the
difference of the program's totals over --extra is one iteration's count,
exact where the routine repeats exactly (every benchmark here does). Timings
swing with the machine's load; these do not.

    bench/instructions.py build/gfx_bench 'PutPixel/16bit/640x480/gfx_w64' ...
        [--extra 10]

Each argument is a benchmark's full name (a regex anchored at both ends).
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ratios import per_item  # noqa: E402


def total_instructions(binary, name, iterations, folder):
    out = os.path.join(folder, f"callgrind-{iterations}.out")
    command = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", binary,
               f"--benchmark_filter=^{name}(/iterations:[0-9]+)?$", f"--iterations={iterations}"]
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        sys.exit(f"instructions.py: {name}: gfx_bench failed (status {run.returncode}):\n{run.stderr}")
    if f"{name}/iterations:{iterations}" not in run.stdout:
        sys.exit(f"instructions.py: no benchmark is named {name}")
    with open(out) as f:
        for line in f:
            match = re.match(r"(?:summary|totals): (\d+)", line)
            if match:
                return int(match.group(1))
    sys.exit(f"instructions.py: {out} has no total")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary", help="gfx_bench")
    parser.add_argument("names", nargs="+", help="benchmark names")
    parser.add_argument("--extra", type=int, default=10, help="iterations beyond the first")
    args = parser.parse_args()
    if args.extra < 1:
        parser.error("--extra takes a count above 0")
    if shutil.which("valgrind") is None:
        sys.exit("instructions.py: valgrind is missing (Debian: valgrind, one of scripts/packages.sh's "
                 "TEST_PACKAGES)")
    print("| benchmark | instructions an iteration | a pixel or move |")
    print("|---|---|---|")
    with tempfile.TemporaryDirectory() as folder:
        for name in args.names:
            one = total_instructions(args.binary, name, 1, folder)
            more = total_instructions(args.binary, name, 1 + args.extra, folder)
            each = (more - one) / args.extra
            items, _ = per_item(name.rsplit("/", 1)[0])
            print(f"| {name} | {each:,.0f} | {each / items:.1f} |" if items else f"| {name} | {each:,.0f} | |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
