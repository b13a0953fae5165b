"""DOSBox 0.74 (default machine=svga_s3, its own VESA BIOS) under its own Xvfb, driven
with xdotool: one class per process, each ended by its own pid. Shared by the
DOSBox test and the conformance runner.
"""

import os
import re
import shutil
import subprocess
import time

TOOLS = {"dosbox": "dosbox", "Xvfb": "xvfb", "xdotool": "xdotool", "xwd": "x11-apps"}
STABLE_SECONDS = 0.6   # no stage draws for this long without a change on screen
TONE_SECONDS = 0.8     # the tone signal: the screen rests while it plays
STAGE_TIMEOUT = 40.0
EXIT_TIMEOUT = 30.0
KEY_HOLD = 0.04
TEXT_SIZES = {(640, 400), (720, 400), (640, 350), (720, 350)}  # 80 columns, 8 or 9 dots, 25 rows


class Failure(Exception):
    pass


class Timeout(Failure):
    """A wait ran out with DOSBox still running."""
    timed_out = True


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


def png_complete(path):
    """True when the file ends with a PNG's IEND chunk."""
    with open(path, "rb") as png:
        png.seek(-12, os.SEEK_END)
        return png.read() == b"\0\0\0\0IEND\xaeB`\x82"


class Xvfb:
    def __init__(self, popen=subprocess.Popen, screen="1280x1024x24"):
        read_end, write_end = os.pipe()
        try:
            self.process = popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp",
                 "-noreset"],
                pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except BaseException:
            os.close(read_end)
            raise
        finally:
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
    """One DOSBox with a fresh C: drive that runs a DOS program once, from
    C: or, given a floppy image, from drive A:."""

    def __init__(self, program, display, workdir, binary="dosbox", machine="svga_s3",
                 floppy=None, arguments="", popen=subprocess.Popen, first=None):
        """first: a program of C: run before it (a resident one, say)."""
        self.env = dict(os.environ, DISPLAY=display, HOME=workdir, SDL_VIDEODRIVER="x11",
                        SDL_AUDIODRIVER="dummy")
        self.drive = os.path.join(workdir, "c")
        self.captures = os.path.join(workdir, "captures")
        os.makedirs(self.drive)
        os.makedirs(self.captures)
        name = os.path.basename(program).upper()
        mount_floppy = ""
        if floppy:
            # A copy: DOSBox may write to the image it mounts.
            image = os.path.join(workdir, "floppy.img")
            shutil.copy(floppy, image)
            mount_floppy = f'imgmount a "{image}" -t floppy\n'
            name = "A:\\" + name
        else:
            shutil.copy(program, os.path.join(self.drive, name))
        # ERRORLEVEL n is true for n and above, so the status is found from
        # 255 down. PAUSE holds the screen so that the restored text mode can
        # be seen.
        tests = "".join(f"IF ERRORLEVEL {n} GOTO S{n}\n" for n in range(255, 0, -1))
        writes = "".join(f":S{n}\necho {n} > RC.TXT\nGOTO END\n" for n in range(255, 0, -1))
        before = ""
        if first:
            before = os.path.basename(first).upper() + "\n"
            shutil.copy(first, os.path.join(self.drive, before.strip()))
        with open(os.path.join(self.drive, "RUN.BAT"), "w", newline="\r\n") as batch:
            batch.write(f"@echo off\n{before}{name}{arguments} > OUT.TXT\n{tests}"
                        f"echo 0 > RC.TXT\nGOTO END\n{writes}:END\npause\nexit\n")
        config = os.path.join(workdir, "dosbox.conf")
        with open(config, "w") as conf:
            conf.write(f"""[sdl]
fullscreen=false
output=surface
usescancodes=false
[dosbox]
machine={machine}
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
{mount_floppy}mount c "{self.drive}"
c:
RUN.BAT
""")
        self.log = open(os.path.join(workdir, "dosbox.log"), "w")
        try:
            self.process = popen([binary, "-conf", config], env=self.env,
                                 stdout=self.log, stderr=subprocess.STDOUT)
        except BaseException:
            self.log.close()
            raise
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
        raise Timeout(f"timed out waiting for {what}")

    def output(self):
        """What the program has written to OUT.TXT so far (a DOS program
        writes it out as it goes only where it seeks or closes the file)."""
        try:
            with open(self.file("OUT.TXT"), "rb") as out:
                return out.read().decode("latin-1")
        except FileNotFoundError:
            return ""

    def wait_output(self, pattern, timeout, start=0):
        """Waits until OUT.TXT from offset start matches the regular
        expression; the match."""
        regex = re.compile(pattern)
        found = {}

        def matched():
            found["match"] = regex.search(self.output(), start)
            return found["match"] is not None
        self.wait_for(f"{pattern!r} in the program's output", matched, timeout)
        return found["match"]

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

    def wait_new_screen(self, what, stable=STABLE_SECONDS, timeout=STAGE_TIMEOUT):
        """Waits until the screen differs from the last one looked at and has
        not changed for stable seconds."""
        previous = self.screen
        last, since = None, time.monotonic()
        end = since + timeout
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
        raise Timeout(f"timed out waiting for {what} (screen {last[1:] if last else None})")

    def wait_moved_on(self, what, seconds, stable=STABLE_SECONDS):
        """True once the screen has changed from the last one looked at and
        rests again; False if it stays as it was for seconds."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if self.process.poll() is not None:
                raise Failure(f"DOSBox ended while waiting for {what}")
            now = self.grab()
            if now is not None and now != self.screen:
                self.wait_new_screen(what, stable)
                return True
            time.sleep(0.1)
        return False

    def capture(self, path):
        """DOSBox's own capture (ctrl+F5): the frame as the adapter shows it, unscaled."""
        before = set(os.listdir(self.captures))
        self.press("F5", "ctrl")
        state = {}

        def written():
            new = sorted(set(os.listdir(self.captures)) - before)
            if not new:
                return False
            name = os.path.join(self.captures, new[0])
            size = os.path.getsize(name)
            # Whole once its last chunk is there: a busy machine can stall
            # DOSBox mid-write for longer than one poll.
            done = size > 12 and state.get("size") == size and png_complete(name)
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
        batch end DOSBox, and returns what the program wrote. The mode set
        back may show 9-dot characters where the shell had 8 (machine=vgaonly
        comes back at 720x400), so any 80-column text size will do."""
        def text_mode():
            now = self.grab()
            return now is not None and (now[1:] == self.text_size or now[1:] in TEXT_SIZES)
        self.wait_for("the text mode after the program", text_mode, EXIT_TIMEOUT)
        # A key pressed while the window is being resized can be lost: only
        # PAUSE and EXIT are left, so the key is repeated until DOSBox ends.
        end = time.monotonic() + EXIT_TIMEOUT
        while self.process.poll() is None:
            if time.monotonic() > end:
                raise Timeout("timed out waiting for DOSBox to end")
            self.tool("xdotool", "windowfocus", self.window)
            self.press("space")
            try:
                self.process.wait(2)
            except subprocess.TimeoutExpired:
                pass
        with open(self.file("OUT.TXT"), "rb") as out:
            return out.read().decode("latin-1")
