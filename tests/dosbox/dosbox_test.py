#!/usr/bin/env python3
"""DCTEST.COM in DOSBox 0.74 (machine=svga_s3, its own VESA BIOS) under Xvfb.

For each mode: types the reply and the keys with xdotool, captures every
stage with DOSBox's capture key once the screen has stopped changing, and
compares it pixel for pixel with the host build's snapshot of the same mode
on DOSBox's mode table. Checks the transcript (standard output redirected to
a file), the exit status (from ERRORLEVEL) and that the text mode is back.
--case runs one case of --list-cases (the tests run each on its own, side
by side). Every process it starts is ended by its own pid.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from dosbox_machine import (STABLE_SECONDS, TONE_SECONDS, DosboxRun, Failure, Xvfb,  # noqa: E402
                            ensure_tools, read_modes)

WRONG_SECONDS = 15.0   # a stage that differs this long after it was first captured fails
RECHECK_SECONDS = 2.0  # a wrong stage is captured again after this, moved on or not
DOSBOX_TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "dosbox-0.74-s3.txt")


def host_run(args, mode, keys, snapshots):
    reply = f"{mode:x}\n"
    result = subprocess.run(
        [args.host, "--headless", "--fast", "--modes", args.modes, "--snapshots", snapshots],
        input=(reply + " " * keys).encode(), stdout=subprocess.PIPE, timeout=60)
    stages = sorted(f for f in os.listdir(snapshots) if re.fullmatch(r"stage-\d+\.png", f))
    return result.stdout.decode("latin-1"), result.returncode, len(stages)


def dos_transcript(text, reply):
    """CR LF as LF, and without the echo of the reply, which DOS line input
    may write to redirected output."""
    lines = text.replace("\r\n", "\n").split("\n")
    if len(lines) > 1 and lines[1] == reply:
        del lines[1]
    return "\n".join(lines)


class Totals:
    def __init__(self):
        self.runs = self.stages = self.pixels = self.failed = 0


def compare_stage(args, bits, expected, captured, totals, label):
    result = subprocess.run([args.compare, str(bits), expected, captured],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    line = result.stdout.decode().strip()
    if result.returncode != 0:
        raise Failure(f"{label}: {line}")
    totals.stages += 1
    totals.pixels += int(re.search(r"(\d+) pixels compared", line).group(1))
    return line


def run_case(args, display, root, mode, info, kind, totals):
    """kind: 'stages' (draw and compare every stage), 'ends' (no key wait
    after the mode switch), 'refused' (status 1), 'ctrl-c' (stage 1, then a
    two-code key through two key waits, then Ctrl-C)."""
    width, height, bits = info
    name = f"{mode:03X}-{kind}"
    workdir = os.path.join(root, name)
    os.makedirs(workdir)
    host_dir = os.path.join(workdir, "host")
    transcript, host_status, stages = host_run(args, mode, 8, host_dir)
    reply = f"{mode:x}"
    started = time.monotonic()
    if kind in ("stages", "ctrl-c") and stages == 0:
        raise Failure(f"{name}: the host build drew no stage (status {host_status})")
    run = DosboxRun(args.com, display, workdir, floppy=args.floppy)
    notes = []

    def check_stage(stage, what, stable=STABLE_SECONDS):
        # A still screen only says when to look: DOSBox stalled by a busy
        # machine can rest in the middle of a stage. A capture that differs
        # is taken again whenever the screen moves on; only a screen that
        # stays wrong for WRONG_SECONDS fails.
        run.wait_new_screen(what, stable)
        captured = os.path.join(workdir, f"dosbox-stage-{stage}.png")
        expected = os.path.join(host_dir, f"stage-{stage}.png")
        give_up = None
        while True:
            run.capture(captured)
            try:
                notes.append(compare_stage(args, bits, expected, captured, totals, f"{name} stage {stage}"))
                return
            except Failure:
                give_up = give_up or time.monotonic() + WRONG_SECONDS
                if time.monotonic() >= give_up:
                    raise
            run.wait_moved_on(what, RECHECK_SECONDS, stable)

    try:
        run.start_program()
        run.type_line(reply)
        run.press("space")  # the key before the mode switch
        if kind == "stages":
            for stage in range(1, stages + 1):
                check_stage(stage, f"stage {stage}")
                run.press("space")
        elif kind == "ctrl-c":
            check_stage(1, "stage 1")
            if stages >= 3:
                # 0 ends stage 1, its scan code stage 2 once that stage's tone
                # has played: stage 2 rests on the screen meanwhile.
                run.press("Right")
                check_stage(3, "stage 3 after a two-code key", stable=2 * TONE_SECONDS)
            run.press("c", "ctrl")
        status = run.finish()
        out = run.close()
    finally:
        run.stop()
    expected_status = {"stages": 0, "ends": 0, "refused": 1, "ctrl-c": 1}[kind]
    if expected_status != host_status and kind != "ctrl-c":
        raise Failure(f"{name}: the host build ended with {host_status}, expected {expected_status}")
    if status != expected_status:
        raise Failure(f"{name}: exit status {status}, expected {expected_status}")
    got = dos_transcript(out, reply)
    if got != transcript:
        raise Failure(f"{name}: transcript differs\n--- host\n{transcript}--- DOSBox\n{got}")
    totals.runs += 1
    seconds = time.monotonic() - started
    summary = "; ".join(notes) if notes else "no stage"
    print(f"{name} ({width}x{height}, {bits} bits): status {status}, transcript equal, "
          f"text mode back; {summary} [{seconds:.1f} s]", flush=True)


def run_dos_check(args, display, root, totals):
    """DOSCHECK.COM checks CallInterrupt and the window fills and copies in
    real mode itself."""
    workdir = os.path.join(root, "dos-check")
    os.makedirs(workdir)
    started = time.monotonic()
    run = DosboxRun(args.dos_check, display, workdir)
    try:
        run.start_program()
        status = run.finish()
        out = run.close().replace("\r\n", "\n")
    finally:
        run.stop()
    if status != 0 or out != "dos checks: 0 failed\n":
        raise Failure(f"status {status}\n{out}")
    totals.runs += 1
    print(f"dos-check: status 0, {out.strip()} [{time.monotonic() - started:.1f} s]", flush=True)


def all_cases(modes):
    """(mode, kind) of every case, in the order they run."""
    cases = [(m, "stages") for m in sorted(modes) if modes[m][2] in (15, 16)]
    cases += [(m, "ends") for m in (0x10F, 0x112, 0x115)]
    return cases + [(0x101, "refused"), (0x111, "ctrl-c")]


def case_name(case):
    return f"{case[0]:03X}-{case[1]}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--com", help="DCTEST.COM")
    parser.add_argument("--dos-check", help="DOSCHECK.COM, which checks the DOS platform's assembly")
    parser.add_argument("--host", help="the host build's dctest")
    parser.add_argument("--compare", help="capture_compare")
    parser.add_argument("--modes", default=DOSBOX_TABLE,
                        help="DOSBox's mode table (a BIOS probe; default: DOSBox 0.74's S3, tests/data/)")
    parser.add_argument("--only", help="comma-separated hex modes to run (default: all)")
    parser.add_argument("--case", action="append",
                        help="one case to run, by its name in --list-cases (repeatable; default: all)")
    parser.add_argument("--list-cases", action="store_true",
                        help="print the cases' names, one a line (dos-check last), and exit")
    parser.add_argument("--floppy", help="run the program of --com's name from this floppy image, as A:")
    parser.add_argument("--keep", help="leave the captures, snapshots and logs in this folder")
    args = parser.parse_args()
    modes = read_modes(args.modes)
    cases = all_cases(modes)
    if args.list_cases:
        print("\n".join([case_name(c) for c in cases] + ["dos-check"]))
        return 0
    if args.case:
        unknown = set(args.case) - {case_name(c) for c in cases} - {"dos-check"}
        if unknown:
            parser.error(f"no such case: {', '.join(sorted(unknown))} (see --list-cases)")
        if "dos-check" in args.case and not args.dos_check:
            parser.error("the case dos-check needs --dos-check")
        cases = [c for c in cases if case_name(c) in args.case]
        if "dos-check" not in args.case:
            args.dos_check = None
    if args.only:
        wanted = {int(m, 16) for m in args.only.split(",")}
        cases = [c for c in cases if c[0] in wanted]
    if not cases and not args.dos_check:
        parser.error("no case to run")
    missing = [option for option in ("com", "host", "compare") if getattr(args, option) is None]
    if missing and cases:
        parser.error("cases to run need " + ", ".join(f"--{option}" for option in missing))

    started = time.monotonic()
    try:
        ensure_tools()
    except Failure as failure:
        print(f"dosbox test: {failure}")
        return 1

    # Absolute: DOSBox takes a relative captures= from its config file's folder.
    root = os.path.abspath(args.keep) if args.keep else tempfile.mkdtemp(prefix="dctest-dosbox-", dir=os.getcwd())
    if args.keep:
        shutil.rmtree(root, ignore_errors=True)
        os.makedirs(root)
    totals = Totals()
    xvfb = Xvfb()
    try:
        for mode, kind in cases:
            try:
                run_case(args, xvfb.display, root, mode, modes[mode], kind, totals)
            except (Failure, subprocess.TimeoutExpired) as failure:
                totals.failed += 1
                print(f"FAILED {mode:03X}-{kind}: {failure}", flush=True)
        if args.dos_check:
            try:
                run_dos_check(args, xvfb.display, root, totals)
            except (Failure, subprocess.TimeoutExpired) as failure:
                totals.failed += 1
                print(f"FAILED dos-check: {failure}", flush=True)
    finally:
        xvfb.stop()
    if not args.keep and totals.failed == 0:
        shutil.rmtree(root, ignore_errors=True)
    elif totals.failed:
        print(f"captures, snapshots and logs left in {root}")
    print(f"dosbox: {totals.runs} runs, {totals.stages} stages compared, {totals.pixels} pixels, "
          f"{time.monotonic() - started:.0f} s")
    print(f"{totals.runs} passed, {totals.failed} failed")
    return 0 if totals.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
