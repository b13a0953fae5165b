#!/usr/bin/python3
"""Instruction counts of the real DCCHECK.COM on the emulated 386 of
machine.py: per mode and per check, and the stage read-back with its CRC per
byte of the page. With --check, the counts must stay under the limits below,
every check must pass, each stage with its checksum matched, and the read-back
must show each granule that holds visible bytes once, in order.

    check_count.py --com build/DCCHECK.COM --host build/dctest \\
                   [--case 11B --case 112:tests/data/lgpl-vgabios-cirrus.txt] [--routine]
                   [--dear-moves] [--check]

With --dear-moves, each case runs again on a timer that charges each window
move 144 us (QEMU's std VGA) at three CPU speeds: the run must take no longer
than drawing once would where that is cheaper, and much less where it is not.

A case is a mode number, with the mode table file of the host (--modes) it
is taken from; without one, the host's default table.
"""
import argparse
import os
import random
import re
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from machine import Machine, Program, modes_of  # noqa: E402
from unicorn.x86_const import UC_X86_REG_EAX as X86_EAX  # noqa: E402

# The most each may take; every REP string element counts as an instruction
# (the copy of a row costs what it reads). Read-back per byte: CheckStageEnd
# over the three stages' pages.
LIMITS = {
    "CRC alone, a byte": 2.2,
    "CRC alone at 15 bits, a byte": 2.5,  # four ANDs a 16-byte block besides
    "read-back + CRC, a byte": 3,
    # The run but for the checks besides CHECKS: 40% of the count before
    # the sliced CRC (171,228,399).
    "check 11Bh": 68_491_360,
}
# The checks the read-back's budget was set for; what the others add is
# shown beside it.
CHECKS = ("mode-information", "window-read-back", "stage-1", "stage-2", "stage-3", "timer")
# The scan-line check draws stage 1 again at a line this many pixels wider
# and reads back the first quarter of its rows.
WIDER = 8
BUFFER = 0xE000  # in the program's data segment, above .bss and below the stack


def masked(data, mask):
    return bytes(b & (mask >> 8 * (i % 2)) & 0xFF for i, b in enumerate(data))


def crc_routine(program, com):
    """PlatformCrc32 called on its own, against zlib's crc32 of the masked
    bytes: lengths around its 32-byte turns, both mask phases, a CRC
    continued; also where memory ends with the program's segment, which
    leaves no room for the tables. Returns the problems and the
    instructions a byte."""
    rng = random.Random(1958)
    problems = []
    tables = Machine(program, com, {}).data_segment + 0x1000  # just above the data segment
    for memory_end, where in ((0xA000, ""), (tables, ", no memory for the tables")):
        m = Machine(program, com, {}, memory_end=memory_end)
        for count in (0, 1, 15, 16, 31, 32, 33, 63, 64, 65, 1000, 4096):
            for mask in (0xFFFF, 0x7FFF, 0xFF7F):
                data = bytes(rng.randrange(256) for _ in range(count))
                start = rng.randrange(1 << 32)
                m.write(BUFFER, data)
                m.call("PlatformCrc32", start, BUFFER, count, mask, in_registers=3)
                got, want = m.uc.reg_read(X86_EAX), zlib.crc32(masked(data, mask), start)
                if got != want:
                    problems.append(f"PlatformCrc32 of {count} bytes, mask {mask:04X}h{where}: {got:08X}, "
                                    f"zlib {want:08X}")
    m = Machine(program, com, {})
    m.write(BUFFER, bytes(4096))
    m.call("PlatformCrc32", 0, BUFFER, 1, 0xFFFF, in_registers=3)  # the tables are built at the first call
    each = [m.call("PlatformCrc32", 0, BUFFER, 4096, mask, in_registers=3) / 4096 for mask in (0xFFFF, 0x7FFF)]
    return problems, each


def expected_positions(mode, entry_position, rows=None, bytes_per_line=None):
    """Each granule with a visible byte of the first rows (all) once, in
    order, then the module's window position given back if the read-back
    ended elsewhere."""
    granule = mode.granularity_kb * 1024
    row_bytes = mode.width * ((mode.bits + 7) // 8)
    shown = []
    for y in range(mode.height if rows is None else rows):
        start = y * (bytes_per_line or mode.bytes_per_line)
        for g in range(start // granule, (start + row_bytes - 1) // granule + 1):
            if not shown or shown[-1] != g:
                shown.append(g)
    return shown + ([entry_position] if shown[-1] != entry_position else [])


# (instructions a second, a window move's cost in us, the most the run may
# take for the time drawing once would take).
DEAR_MOVES = (
    (10_000_000, 144, 1.05),   # the drawing dearer than its moves: drawn once
    (30_000_000, 144, 0.75),
    (300_000_000, 144, 0.25),  # QEMU's speed: the moves are nearly all the time
)


def count_case(program, com, host, number, table, move_us=0, mips=10):
    modes = modes_of(host, ["--modes", table] if table else [])
    mode = modes[number]
    m = Machine(program, com, modes, tail=f" {number:X}".encode(), watch=("CheckStageEnd",), move_us=move_us,
                mips=mips)
    m.run_program()
    per_check, previous = {}, None
    for count, text in m.lines:
        match = re.match(rf"{number:X}h\.([a-z0-9-]+)  (.*)", text)
        if match and previous is not None:
            per_check[match.group(1)] = (count - previous, match.group(2))
        previous = count
    reads = m.calls["CheckStageEnd"]
    page_bytes = mode.width * mode.height * ((mode.bits + 7) // 8)
    stages = reads[:3]
    per_byte = sum(i + r for i, r, _, _ in stages) / (len(stages) * page_bytes) if stages else 0
    return m, mode, per_check, reads, per_byte


def dear_moves(program, com, host, number, table, cheap):
    """The case with each window move charged: against the time of its run
    with cheap moves (which draws each stage once) with those moves charged."""
    problems = []
    for speed, move_us, most in DEAR_MOVES:
        m, _, per_check, _, _ = count_case(program, com, host, number, table, move_us, speed / 1_000_000)
        once = (cheap.count + cheap.repeats) / speed + cheap.moves * move_us / 1e6
        took = m._pit_ticks() / 1_193_182
        print(f"    {speed / 1e6:.0f} MIPS, moves of {move_us} us: {took:.2f} s, {m.moves:,} moves; "
              f"drawn once {once:.2f} s, {cheap.moves:,} moves")
        if took > once * most:
            problems.append(f"{number:X}h at {speed / 1e6:.0f} MIPS, moves of {move_us} us: {took:.2f} s, "
                            f"more than {most} of the {once:.2f} s of drawing once")
        for check in ("stage-1", "stage-2", "stage-3"):
            verdict = per_check.get(check, (0, "not shown"))[1]
            if not verdict.startswith("PASS"):
                problems.append(f"{number:X}h at {speed / 1e6:.0f} MIPS, moves of {move_us} us: {check}: {verdict}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--com", required=True, help="DCCHECK.COM, with its .elf beside it")
    parser.add_argument("--host", required=True, help="dctest, for its mode tables")
    parser.add_argument("--case", action="append", help="MODE or MODE:TABLE (default: 11B, 111)")
    parser.add_argument("--routine", action="store_true",
                        help="PlatformCrc32 on its own, against zlib (with no --case, only that)")
    parser.add_argument("--dear-moves", action="store_true", help="the cases again with dear window moves")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    program = Program(args.com + ".elf")
    problems = []
    if args.routine:
        problems, each = crc_routine(program, args.com)
        print(f"CRC alone: {each[0]:.2f} instructions a byte, {each[1]:.2f} at 15 bits")
        for what, value in zip(("CRC alone, a byte", "CRC alone at 15 bits, a byte"), each):
            if args.check and value > LIMITS[what]:
                problems.append(f"{what}: {value:.2f} instructions, the limit is {LIMITS[what]}")
    for case in args.case or ([] if args.routine else ["11B", "111"]):
        text, _, table = case.partition(":")
        number = int(text, 16)
        m, mode, per_check, reads, per_byte = count_case(program, args.com, args.host, number, table)
        name = f"{number:X}h" + (f" ({os.path.basename(table)})" if table else "")
        print(f"check {name}: {m.count + m.repeats:,} instructions ({m.count:,} with a REP counted once), "
              f"status {m.exit_status}")
        # The stage lines come together after the third stage: the first
        # one's count holds the drawing and read-back of all three.
        for check, (count, verdict) in per_check.items():
            label = "stages, drawn and read back" if check == "stage-1" else check
            print(f"    {count:>12,}  {label}: {verdict}")
        total = m.count + m.repeats
        added = sum(count for check, (count, _) in per_check.items() if check not in CHECKS)
        print(f"    the checks besides {', '.join(CHECKS)}: {added:,}, {added / (total - added):.1%} of the rest")
        print(f"    read-back + CRC: {per_byte:.2f} instructions a byte over the 3 stages' pages; "
              f"window moves {[len(p) for _, _, p, _ in reads]}")
        if not args.check:
            continue
        if m.exit_status != 0:
            problems.append(f"{name}: exit status {m.exit_status}")
        for check in CHECKS[:-1]:
            verdict = per_check.get(check, (0, "not shown"))[1]
            if not verdict.startswith("PASS"):
                problems.append(f"{name} {check}: {verdict}")
        # The stages' pages, then the scan-line check's first quarter of stage 1
        # at its wider line.
        if len(reads) != 4:
            problems.append(f"{name}: {len(reads)} pages read back, not 4")
        wide_line = (mode.width + WIDER) * ((mode.bits + 7) // 8)
        for k, (_, _, positions, entry_position) in enumerate(reads):
            want = (expected_positions(mode, entry_position) if k < 3 else
                    expected_positions(mode, entry_position, mode.height // 4, wide_line))
            if positions != want:
                problems.append(f"{name}: read-back {k + 1} set window positions {positions[:12]}..., "
                                f"expected {want[:12]}... ({len(positions)}, not {len(want)})")
                break
        if args.dear_moves:
            problems += dear_moves(program, args.com, args.host, number, table, m)
        limits = {"read-back + CRC, a byte": per_byte, f"check {number:X}h": total - added}
        for what, value in limits.items():
            if what in LIMITS and not table and value > LIMITS[what]:
                problems.append(f"{name} {what}: {value:,.2f} instructions, the limit is {LIMITS[what]:,}")
    for problem in problems:
        print("FAIL:", problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
