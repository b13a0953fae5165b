#!/usr/bin/python3
"""Instruction counts of the real DCTEST.COM on an emulated 386 in real mode:
whole runs per stage and per routine, and single calls of the drawing
routines. With --check, the counts must stay under the limits below and the
stage images (from emulated video memory) must equal the host's --reference.

    count.py --com build/DCTEST.COM --routines build/GFXCOUNT.COM \\
             --host build/dctest [--modes 11B,112,111] \\
             [--check --work DIR] [--json OUT]
"""
import argparse
import json
import os
import re
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from machine import Machine, Program, image_rgb, modes_of  # noqa: E402

# The most instructions each may take.
LIMITS = {
    "GfxPutPixel, no window move": 60,
    "window move, the program's side": 40,
    "line step": 50,
    "24-bit fill row, a pixel": 2,
    "masked blit, a byte": 8,  # a call per byte alone would be more
    "fill row, string elements a pixel": 0.5,  # REP STOSD: two 15/16-bit pixels a dword
    "blit, string elements a byte": 0.25,      # REP MOVSD
    "run 11Bh": 45_000_000,
}

COLOUR = (25, 40, 20)
SOURCE = 0xE000  # a source block in the program's segment, below the stack


def routine_counts(program, com, modes, number):
    """Instructions of single calls, in one window unless said otherwise."""
    mode = modes[number]
    m = Machine(program, com, modes)
    m.call("GfxSetMode", number)
    step = 3 if mode.bits == 24 else 2
    counts = {}
    m.call("GfxPutPixel", 0, 0, *COLOUR)
    counts["GfxPutPixel, no window move"] = m.call("GfxPutPixel", 1, 3, *COLOUR)
    far_row = (mode.window_kb * 1024 * 3) // mode.bytes_per_line  # a few windows on
    counts["GfxPutPixel, with a window move"] = m.call("GfxPutPixel", far_row, 3, *COLOUR)
    m.call("GfxSetWindow", 5)
    moves = m.moves
    counts["window move, the program's side"] = m.call("GfxSetWindow", 6)
    assert m.moves == moves + 1

    # Per pixel or byte: the difference of a long and a short call, both
    # inside window 0 (rows that lie in it whole).
    rows_in_window = mode.window_kb * 1024 // mode.bytes_per_line
    m.call("GfxPutPixel", 0, 0, *COLOUR)  # shows window 0
    one = m.call("GfxLine", 0, 0, 0, 0, *COLOUR)
    n = rows_in_window - 1
    line_steps = [(m.call("GfxLine", 0, 0, 0, 200, *COLOUR) - one) / 200,
                  (m.call("GfxLine", 0, 0, n, 0, *COLOUR) - one) / n,
                  (m.call("GfxLine", 0, 0, n, 2 * n, *COLOUR) - one) / (2 * n)]
    counts["line step"] = max(line_steps)

    wide = min(mode.width, 65536 // step, 1000)
    narrow = 40
    fill = (m.call("GfxFillRect", 0, 0, wide, 1, *COLOUR) -
            m.call("GfxFillRect", 0, 0, narrow, 1, *COLOUR)) / (wide - narrow)
    counts[f"{'24' if mode.bits == 24 else '15/16'}-bit fill row, a pixel"] = fill
    # REP STOSD stores two 15/16-bit pixels an element; REP MOVSD copies 4 bytes.
    counts["fill row, string elements a pixel"] = (
        m.call_repeats("GfxFillRect", 0, 0, wide, 1, *COLOUR) -
        m.call_repeats("GfxFillRect", 0, 0, narrow, 1, *COLOUR)) / (wide - narrow)

    block = bytes((0 if (i // 7) % 3 == 0 else 1 + i % 200) for i in range(2048))
    m.write(SOURCE, block)
    source = SOURCE | 0x1000 << 16  # FarPtr: offset, then segment
    wide_bytes = min(mode.bytes_per_line, 2000)
    for name, routine in (("blit, a byte", "GfxBlit"), ("masked blit, a byte", "GfxBlitMasked")):
        counts[name] = (m.call(routine, source, 0, 0, 0, wide_bytes, 1) -
                        m.call(routine, source, 0, 0, 0, 16, 1)) / (wide_bytes - 16)
    # What the copies stored, read back from window 0: the masked one leaves
    # the fill wherever the source byte is 0.
    m.call("GfxFillRect", 0, 0, mode.width, 1, *COLOUR)
    filled = m.window_bytes(wide_bytes)
    m.call("GfxBlitMasked", source, 0, 0, 0, wide_bytes, 1)
    expected = bytes(b if b else f for b, f in zip(block[:wide_bytes], filled))
    if m.window_bytes(wide_bytes) != expected:
        raise AssertionError(f"{number:X}h: GfxBlitMasked stored other bytes")
    m.call("GfxBlit", source, 0, 0, 0, wide_bytes, 1)
    if m.window_bytes(wide_bytes) != block[:wide_bytes]:
        raise AssertionError(f"{number:X}h: GfxBlit stored other bytes")
    counts["blit, string elements a byte"] = (
        m.call_repeats("GfxBlit", source, 0, 0, 0, wide_bytes, 1) -
        m.call_repeats("GfxBlit", source, 0, 0, 0, 16, 1)) / (wide_bytes - 16)
    return counts


def run_counts(program, com, modes, number):
    m = Machine(program, com, modes, reply=f"{number:X}\n".encode(), keys=16)
    m.run_program()
    # The first key wait follows the dialogue; each later one ends a stage.
    waits = m.key_waits
    stages = [waits[i] - waits[i - 1] for i in range(1, len(waits))]
    return m, {"total": m.count, "dialogue": waits[0] if waits else 0, "stages": stages,
               "after the last key": m.count - (waits[-1] if waits else 0),
               "window moves": m.moves, "exit status": m.exit_status,
               "stage window moves": [b - a for a, b in zip(m.moves_at_key_waits, m.moves_at_key_waits[1:])]}


def read_png_rgb(path):
    """The pixels of an 8-bit RGB PNG without interlace, as in --reference."""
    data = open(path, "rb").read()
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, colour, interlace) == (8, 2, 0), path
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3
    out = bytearray()
    previous = bytearray(stride)
    for row in range(height):
        kind = raw[row * (stride + 1)]
        line = bytearray(raw[row * (stride + 1) + 1:(row + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = previous[i]
            c = previous[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        out += line
        previous = line
    return width, height, bytes(out)


def compare_moves(run, host, number):
    """The window moves of each stage against the host's --stats."""
    result = subprocess.run([host, "--headless", "--fast", "--stats"], input=f"{number:X}\n    ",
                            capture_output=True, text=True, check=True)
    host_moves = [int(m) for m in re.findall(r"^stage \d+: (\d+) window moves", result.stderr, re.M)]
    if host_moves != run["stage window moves"]:
        return [f"{number:X}h: window moves by stage {run['stage window moves']}, the host's {host_moves}"]
    return []


def compare_images(machine, host, number, work):
    out = os.path.join(work, f"reference-{number:X}")
    os.makedirs(out, exist_ok=True)
    subprocess.run([host, "--reference", f"{number:X}", "--out", out], check=True,
                   stdout=subprocess.DEVNULL)
    problems = []
    if len(machine.stage_images) != 3:
        problems.append(f"{number:X}h: {len(machine.stage_images)} stage images, not 3")
    for i, (mode, vram) in enumerate(machine.stage_images, 1):
        width, height, pixels = read_png_rgb(os.path.join(out, f"stage-{i}.png"))
        if (width, height) != (mode.width, mode.height) or pixels != image_rgb(mode, vram):
            problems.append(f"{number:X}h stage {i}: the emulated screen differs from --reference")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--com", required=True)
    parser.add_argument("--routines", required=True,
                        help="GFXCOUNT.COM, whose routines are called one at a time")
    parser.add_argument("--host", required=True, help="dctest, for its mode table and --reference")
    parser.add_argument("--modes", default="11B,112,111")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--work", help="where --check puts the host's reference images")
    parser.add_argument("--json")
    parser.add_argument("--top", type=int, default=8, help="routines listed per run")
    args = parser.parse_args()
    program = Program(args.com + ".elf")
    routines_program = Program(args.routines + ".elf")
    modes = modes_of(args.host)
    report = {"runs": {}, "routines": {}}
    problems = []
    for text in args.modes.split(","):
        number = int(text, 16)
        machine, run = run_counts(program, args.com, modes, number)
        report["runs"][f"{number:X}h"] = run
        top = sorted(machine.by_function.items(), key=lambda kv: -kv[1])[:args.top]
        print(f"run {number:X}h: {run['total']:,} instructions; stages "
              + ", ".join(f"{s:,}" for s in run["stages"])
              + f" (dialogue {run['dialogue']:,}, end {run['after the last key']:,});"
              + f" {run['window moves']} window moves")
        for name, count in top:
            print(f"    {count:>12,}  {name}")
        routines = routine_counts(routines_program, args.routines, modes, number)
        report["routines"][f"{number:X}h"] = routines
        for name, count in routines.items():
            print(f"  {number:X}h {name}: {count:.2f}" if isinstance(count, float) else
                  f"  {number:X}h {name}: {count}")
        if args.check:
            if run["exit status"] != 0:
                problems.append(f"{number:X}h: exit status {run['exit status']}")
            for name, limit in LIMITS.items():
                value = run["total"] if name == f"run {number:X}h" else routines.get(name)
                if value is not None and value > limit:
                    problems.append(f"{number:X}h {name}: {value:,.2f} instructions, the limit is {limit:,}")
            problems += compare_moves(run, args.host, number)
            problems += compare_images(machine, args.host, number, args.work or ".")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(report, f, indent=1)
    for problem in problems:
        print("FAIL:", problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
