#!/usr/bin/env python3
"""DCCHECK.COM in DOSBox 0.74 (machine=svga_s3, its own VESA BIOS) under Xvfb.

Runs DCCHECK /LOG C:\\CHECK.LOG /PROBE C:\\PROBE.TXT once, unattended, with
standard output redirected as well, and checks: the probe's M lines equal to
those of the mode table read from the same BIOS; the log in CR LF and equal
to what the console got; every mode of DOSBox's mode table checked, each
case with the result dccheck_known.txt gives DOSBox or a pass, every stage
checksum of its 15- and 16-bit modes matched; the exit status the cases
call for; the text mode back. Then a run stopped by Space and Ctrl-C in a
graphics mode (status 1, the text mode back, no summary), a run behind
HANG.COM whose VBE 06h BL=03h never returns (that check fails by name after
the time limit, the end marker comes), and WATCHCHK.COM.
Every process it starts is ended by its own pid (the machinery of
dosbox_test.py).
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
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "emulators"))
from dccheck_lines import Run, judge, read_known, status_of  # noqa: E402
from dosbox_machine import DosboxRun, Failure, Xvfb, ensure_tools, read_modes  # noqa: E402

CHECK_TIMEOUT = 600.0


def check_log(log, modes):
    """The problems found in the log's lines, or an empty list."""
    problems = []
    lines = log.split("\r\n")
    if lines[-1] != "":
        problems.append("the log does not end with CR LF")
    if "\n" in log.replace("\r\n", ""):
        problems.append("a line of the log ends in LF alone")
    if not log.startswith("DCCHECK BEGIN  "):
        problems.append("the log does not start with DCCHECK BEGIN")
    run = Run(log)
    problems += judge(run, modes, read_known("dosbox"))
    for number, (width, height, bits) in sorted(modes.items()):
        if bits >= 8 and f"{number:03X}h.timer  INFO  {width}x{height}x{bits}  " not in log:
            problems.append(f"{number:03X}h: no timer figures")
    if not re.match(rf"{len(modes)} modes: ", run.end or ""):
        problems.append(f"summary {run.end!r}")
    return problems, status_of(run)


# The resident hang, what 111h's scan-line check must say of it, and how
# the end marker ends.
HANGS = (
    ("hang", "06h BL=03h did not return in 5 s", "; the video BIOS hung once"),
    ("divide_hang", "06h BL=03h raised a divide error and did not return",
     "; a video BIOS call raised a divide error in 1 mode"),
)


def hung_call(args, display, root, which, said, ending):
    """111h behind HANG.COM (DIVHANG.COM): its scan-line check fails naming
    the call, the run ends with its end marker saying so, status 1 and the
    text mode back. True if that failed."""
    run = DosboxRun(args.com, display, os.path.join(root, which), arguments=" 111 /LOG C:\\CHECK.LOG",
                    first=getattr(args, which))
    try:
        run.start_program()
        run.wait_for("DCCHECK to end", lambda: os.path.exists(run.file("RC.TXT")), 120)
        with open(run.file("RC.TXT")) as rc:
            status = int(rc.read().strip())
        run.close()
        with open(run.file("CHECK.LOG"), "rb") as file:
            log = file.read().decode("latin-1")
    finally:
        run.stop()
    lines = log.split("\r\n")
    hung = "111h.scan-line  FAIL  640x480x16  " + said
    ended = lines[-2] if len(lines) > 1 else ""
    print(f"{which}: status {status}, {hung in lines and 'scan-line failed by name' or 'no scan-line failure'}, "
          f"last line {ended!r}")
    if status == 1 and hung in lines and ended.startswith("DCCHECK END  1 modes: 0 passed, 1 failed") \
            and ended.endswith(ending) and lines[-1] == "":
        return False
    print(f"FAILED: {which}\n" + log.replace("\r\n", "\n"))
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--com", required=True, help="DCCHECK.COM")
    parser.add_argument("--modes", required=True, help="DOSBox's mode table (a BIOS probe)")
    parser.add_argument("--watch-check", help="WATCHCHK.COM, which checks the watched BIOS call")
    parser.add_argument("--hang", help="HANG.COM, resident: VBE 06h BL=03h never returns")
    parser.add_argument("--divide-hang", help="DIVHANG.COM, resident: VBE 06h BL=03h divides by too little")
    parser.add_argument("--keep", help="leave DOSBox's drive and logs in this folder")
    args = parser.parse_args()
    try:
        ensure_tools()
    except Failure as failure:
        print(f"dccheck dosbox test: {failure}")
        return 1
    modes = read_modes(args.modes)
    root = args.keep or tempfile.mkdtemp(prefix="dccheck-dosbox-", dir=os.getcwd())
    if args.keep:
        shutil.rmtree(root, ignore_errors=True)
        os.makedirs(root)
    started = time.monotonic()
    failed = False
    xvfb = Xvfb()
    try:
        run = DosboxRun(args.com, xvfb.display, os.path.join(root, "dccheck"),
                        arguments=" /LOG C:\\CHECK.LOG /PROBE C:\\PROBE.TXT")
        try:
            run.start_program()
            run.wait_for("DCCHECK to end", lambda: os.path.exists(run.file("RC.TXT")), CHECK_TIMEOUT)
            with open(run.file("RC.TXT")) as rc:
                status = int(rc.read().strip())
            out = run.close()
            with open(run.file("CHECK.LOG"), "rb") as file:
                log = file.read().decode("latin-1")
            with open(run.file("PROBE.TXT"), "rb") as file:
                probe = file.read().decode("latin-1")
        finally:
            run.stop()
        seconds = time.monotonic() - started
        print(log.replace("\r\n", "\n"), end="")
        problems, want = check_log(log, modes)
        if status != want:
            problems.append(f"exit status {status}, not {want}")
        # This DOSBox reports a linear frame buffer (attribute bit 7, its
        # address) where the stored table has none; the rest must agree.
        def windowed(line):
            return re.sub(r" attr\S+| lfb\S+", "", line)
        with open(args.modes) as table:
            expected = [windowed(line.rstrip("\n")) for line in table if line.startswith("M ")]
        probed = [windowed(line) for line in probe.split("\r\n") if line.startswith("M ")]
        if probed != expected:
            problems.append("the probe's M lines differ from the mode table: " +
                            str(sorted(set(probed) ^ set(expected))[:4]))
        if out != log:
            problems.append("the console got other lines than the log")
        for problem in problems:
            print(f"FAILED: {problem}")
        failed = bool(problems)
        crcs = len(re.findall(r"\.stage-\d  PASS  ", log))
        print(f"dccheck dosbox: status {status}, {crcs} stage checksums matched [{seconds:.1f} s]")
        # Ctrl-C once the first mode shows, with the rest of the list still to
        # check: status 1, the text mode back, no summary. The direct-colour
        # modes only: DOSBox forgets a held Ctrl when its window changes size,
        # which the quick 4- and 8-bit modes do many times a second.
        direct = " ".join(f"{number:X}" for number, (_, _, bits) in sorted(modes.items()) if bits in (15, 16))
        run = DosboxRun(args.com, xvfb.display, os.path.join(root, "ctrl-c"), arguments=" " + direct)
        try:
            run.start_program()

            def graphics_mode():
                screen = run.grab()
                return screen is not None and screen[1:] != run.text_size
            run.wait_for("a graphics mode", graphics_mode, 30)
            run.press("space")  # a key before it must not hide the Ctrl-C
            run.press("c", "ctrl")
            status = run.finish()
            out = run.close()
        finally:
            run.stop()
        stopped = "DCCHECK END" not in out and out.count("\r\n") > 1
        print(f"ctrl-c: status {status}, {out.count(chr(10))} lines before it stopped")
        if status != 1 or not stopped:
            print(f"FAILED: ctrl-c (status {status}, summary {'printed' if not stopped else 'absent'})")
            failed = True
        for which, said, ending in HANGS:
            if getattr(args, which):
                failed = hung_call(args, xvfb.display, root, which, said, ending) or failed
        if args.watch_check:
            run = DosboxRun(args.watch_check, xvfb.display, os.path.join(root, "watch"))
            try:
                run.start_program()
                status = run.finish()
                out = run.close().replace("\r\n", "\n")
            finally:
                run.stop()
            print(f"watch-check: status {status}, {out.strip()}")
            if status != 0 or out != "watch checks: 0 failed\n":
                print("FAILED: watch-check")
                failed = True
    except (Failure, subprocess.TimeoutExpired) as failure:
        print(f"FAILED: {failure}")
        failed = True
    finally:
        xvfb.stop()
    if not args.keep and not failed:
        shutil.rmtree(root, ignore_errors=True)
    elif failed:
        print(f"DOSBox's drive and logs left in {root}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
