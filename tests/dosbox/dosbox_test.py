#!/usr/bin/env python3
"""DCTEST.COM in DOSBox 0.74 (machine=svga_s3, its own VESA BIOS) under Xvfb.

For each mode: types the reply and the keys with xdotool, captures every
stage with DOSBox's capture key once the screen has stopped changing, and
compares it pixel for pixel with the host build's snapshot of the same mode
on DOSBox's mode table. Checks the transcript (standard output redirected to
a file), the exit status (from ERRORLEVEL) and that the text mode is back.
Every process it starts is ended by its own pid.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

TOOLS = {"dosbox": "dosbox", "Xvfb": "xvfb", "xdotool": "xdotool", "xwd": "x11-apps"}
STABLE_SECONDS = 0.6   # no stage draws for this long without a change on screen
TONE_SECONDS = 0.8     # the tone signal: the screen rests while it plays
STAGE_TIMEOUT = 40.0
EXIT_TIMEOUT = 30.0
KEY_HOLD = 0.04


class Failure(Exception):
    pass


def ensure_tools():
    missing = sorted({package for tool, package in TOOLS.items() if shutil.which(tool) is None})
    if not missing:
        return
    line = "apt-get install -y " + " ".join(missing)
    if os.geteuid() != 0:
        raise Failure("missing tools; install them with: sudo " + line)
    print("dosbox test: " + line, flush=True)
    if subprocess.run(line.split(), stdout=subprocess.DEVNULL).returncode != 0:
        subprocess.run(["apt-get", "update"], stdout=subprocess.DEVNULL)
        if subprocess.run(line.split(), stdout=subprocess.DEVNULL).returncode != 0:
            raise Failure("could not run: " + line)


def read_modes(path):
    """Mode number -> (width, height, bits) from the M lines of a BIOS probe."""
    modes = {}
    with open(path) as table:
        for line in table:
            m = re.match(r"M ([0-9A-Fa-f]+) (\d+)x(\d+) bpp(\d+)", line)
            if m:
                modes[int(m.group(1), 16)] = (int(m.group(2)), int(m.group(3)), int(m.group(4)))
    return modes


class Xvfb:
    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            self.stop()
            raise Failure("Xvfb did not start")
        self.display = ":" + number

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class DosboxRun:
    """One DOSBox with a fresh C: drive that runs a DOS program once."""

    def __init__(self, program, display, workdir, arguments=""):
        self.env = dict(os.environ, DISPLAY=display, HOME=workdir, SDL_VIDEODRIVER="x11",
                        SDL_AUDIODRIVER="dummy")
        self.drive = os.path.join(workdir, "c")
        self.captures = os.path.join(workdir, "captures")
        os.makedirs(self.drive)
        os.makedirs(self.captures)
        name = os.path.basename(program).upper()
        shutil.copy(program, os.path.join(self.drive, name))
        # ERRORLEVEL n is true for n and above. PAUSE holds the screen so that
        # the restored text mode can be seen.
        with open(os.path.join(self.drive, "RUN.BAT"), "w", newline="\r\n") as batch:
            batch.write(f"@echo off\n{name}{arguments} > OUT.TXT\n"
                        "IF ERRORLEVEL 2 GOTO OTHER\nIF ERRORLEVEL 1 GOTO ONE\n"
                        "echo 0 > RC.TXT\nGOTO END\n:ONE\necho 1 > RC.TXT\nGOTO END\n"
                        ":OTHER\necho 2 > RC.TXT\n:END\npause\nexit\n")
        config = os.path.join(workdir, "dosbox.conf")
        with open(config, "w") as conf:
            conf.write(f"""[sdl]
fullscreen=false
output=surface
usescancodes=false
[dosbox]
machine=svga_s3
memsize=16
captures={self.captures}
[render]
frameskip=0
aspect=false
scaler=none
[cpu]
core=auto
cycles=max
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[dos]
keyboardlayout=none
[autoexec]
mount c "{self.drive}"
c:
RUN.BAT
""")
        self.log = open(os.path.join(workdir, "dosbox.log"), "w")
        self.process = subprocess.Popen(["dosbox", "-conf", config], env=self.env,
                                        stdout=self.log, stderr=subprocess.STDOUT)
        self.window = None
        self.screen = None  # (hash, width, height) of the last screen looked at

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.log.close()

    def tool(self, *command):
        return subprocess.run(command, env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=10)

    def file(self, name):
        return os.path.join(self.drive, name)

    def wait_for(self, what, condition, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self.process.poll() is not None and not condition():
                raise Failure(f"DOSBox ended while waiting for {what}")
            if condition():
                return
            time.sleep(0.05)
        raise Failure(f"timed out waiting for {what}")

    def start_program(self):
        """Waits for the window, whose text mode (DOSBox's shell) gives
        text_size, then until the program is started (its output file exists)."""
        def window():
            out = self.tool("xdotool", "search", "--name", "DOSBox").stdout.split()
            self.window = out[0].decode() if out else None
            return self.window is not None
        self.wait_for("the DOSBox window", window, 30)
        self.tool("xdotool", "windowfocus", self.window)
        self.wait_for("the text screen", lambda: self.grab() is not None, 10)
        self.text_size = self.grab()[1:]
        self.wait_for("the program to start", lambda: os.path.exists(self.file("OUT.TXT")), 30)
        self.screen = self.grab()

    def press(self, key, modifier=None):
        if modifier:
            self.tool("xdotool", "keydown", modifier)
            time.sleep(KEY_HOLD)
        self.tool("xdotool", "keydown", key)
        time.sleep(KEY_HOLD)
        self.tool("xdotool", "keyup", key)
        time.sleep(KEY_HOLD)
        if modifier:
            self.tool("xdotool", "keyup", modifier)
            time.sleep(KEY_HOLD)

    def type_line(self, text):
        for char in text:
            self.press(char)
        self.press("Return")

    def grab(self):
        """The window's pixels as (hash, width, height), from an xwd dump."""
        data = self.tool("xwd", "-silent", "-id", self.window).stdout
        if len(data) < 100:
            return None
        header = int.from_bytes(data[0:4], "big")
        width = int.from_bytes(data[16:20], "big")
        height = int.from_bytes(data[20:24], "big")
        colours = int.from_bytes(data[76:80], "big")
        return (hash(data[header + 12 * colours:]), width, height)

    def wait_new_screen(self, what, stable=STABLE_SECONDS):
        """Waits until the screen differs from the last one looked at and has
        not changed for stable seconds."""
        previous = self.screen
        last, since = None, time.monotonic()
        end = since + STAGE_TIMEOUT
        while time.monotonic() < end:
            if self.process.poll() is not None:
                raise Failure(f"DOSBox ended while waiting for {what}")
            now = self.grab()
            if now != last:
                last, since = now, time.monotonic()
            elif now is not None and now != previous and time.monotonic() - since >= stable:
                self.screen = now
                return now
            time.sleep(0.1)
        raise Failure(f"timed out waiting for {what} (screen {last[1:] if last else None})")

    def capture(self, path):
        """DOSBox's own capture (ctrl+F5): the frame as the adapter shows it, unscaled."""
        before = set(os.listdir(self.captures))
        self.press("F5", "ctrl")
        state = {}

        def written():
            new = sorted(set(os.listdir(self.captures)) - before)
            if not new:
                return False
            size = os.path.getsize(os.path.join(self.captures, new[0]))
            done = size > 0 and state.get("size") == size
            state.update(size=size, name=new[0])
            return done
        self.wait_for("the capture", written, 10)
        shutil.move(os.path.join(self.captures, state["name"]), path)

    def finish(self):
        """After the program has ended by itself: its status, the text mode
        back, then lets the batch end DOSBox."""
        self.wait_for("the exit status", lambda: os.path.exists(self.file("RC.TXT")), EXIT_TIMEOUT)
        with open(self.file("RC.TXT")) as rc:
            status = int(rc.read().strip())
        return status

    def close(self):
        """Waits for the text mode (by its size: the cursor blinks), lets the
        batch end DOSBox, and returns what the program wrote."""
        def text_mode():
            now = self.grab()
            return now is not None and now[1:] == self.text_size
        self.wait_for("the text mode after the program", text_mode, EXIT_TIMEOUT)
        # A key pressed while the window is being resized can be lost: only
        # PAUSE and EXIT are left, so the key is repeated until DOSBox ends.
        end = time.monotonic() + EXIT_TIMEOUT
        while self.process.poll() is None:
            if time.monotonic() > end:
                raise Failure("timed out waiting for DOSBox to end")
            self.tool("xdotool", "windowfocus", self.window)
            self.press("space")
            try:
                self.process.wait(2)
            except subprocess.TimeoutExpired:
                pass
        with open(self.file("OUT.TXT"), "rb") as out:
            return out.read().decode("latin-1")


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
    run = DosboxRun(args.com, display, workdir)
    notes = []

    def check_stage(stage, what, stable=STABLE_SECONDS):
        run.wait_new_screen(what, stable)
        captured = os.path.join(workdir, f"dosbox-stage-{stage}.png")
        run.capture(captured)
        notes.append(compare_stage(args, bits, os.path.join(host_dir, f"stage-{stage}.png"),
                                   captured, totals, f"{name} stage {stage}"))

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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--com", required=True, help="DCTEST.COM")
    parser.add_argument("--dos-check", help="DOSCHECK.COM, which checks the DOS platform's assembly")
    parser.add_argument("--host", required=True, help="the host build's dctest")
    parser.add_argument("--compare", required=True, help="capture_compare")
    parser.add_argument("--modes", required=True, help="DOSBox's mode table (a BIOS probe)")
    parser.add_argument("--only", help="comma-separated hex modes to run (default: all)")
    parser.add_argument("--keep", help="leave the captures, snapshots and logs in this folder")
    args = parser.parse_args()

    started = time.monotonic()
    try:
        ensure_tools()
    except Failure as failure:
        print(f"dosbox test: {failure}")
        return 1
    modes = read_modes(args.modes)
    cases = [(m, "stages") for m in sorted(modes) if modes[m][2] in (15, 16)]
    cases += [(m, "ends") for m in (0x10F, 0x112, 0x115)]
    cases += [(0x101, "refused"), (0x111, "ctrl-c")]
    if args.only:
        wanted = {int(m, 16) for m in args.only.split(",")}
        cases = [c for c in cases if c[0] in wanted]

    root = args.keep or tempfile.mkdtemp(prefix="dctest-dosbox-")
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
