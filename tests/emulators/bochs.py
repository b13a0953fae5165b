r"""Runs the dctest boot disk in Bochs, unattended, and reads its COM1.

Debian's Bochs has no display-less build, and its VNC display stops at
15- and 24-bit modes, so the X display runs on an Xvfb of its own (a free
display number, picked by Xvfb itself). The built-in debugger is told to
continue at once; COM1 goes to a file. The loader halts after the exit
status line (Bochs has no isa-debug-exit), so the run ends by pid.

    from bochs import Bochs, BochsFailure

    with Bochs(image, workdir) as vm:         # adapter="cirrus", vgabios=..., memory_mb=32, popen=...
        vm.wait_serial(r"exit status (\d+)")  # a regular expression on COM1's text (start=offset)
        status = vm.wait_exit(timeout=300)    # the status from the loader's line
        vm.transcript()                       # the program's lines, CR LF kept

Its window takes keys and shows the screen, for a run that is driven:

        vm.press("1"); vm.press("Return")     # X key names, through xdotool
        screen = vm.wait_still(previous)      # once the screen has stopped changing
        vm.screendump("stage-1.png")          # the emulated screen alone (python3-pil)

workdir gets the disk's copy, bochsrc, the debugger's script, bochs.log,
bochs.txt (its console) and com1.txt; stop() (the with-block
calls it) kills Bochs and Xvfb by their pids.
"""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dosbox"))
from dosbox_machine import Xvfb  # noqa: E402
from qemu import shown_pattern  # noqa: E402

BIOS = "/usr/share/bochs/BIOS-bochs-latest"
VGABIOS = "/usr/share/vgabios/vgabios.bin"  # the LGPL VBE BIOS Debian ships for it
# Bochs's display adapters with a VESA BIOS in Debian: the ROM and the lines
# that make the adapter.
ADAPTERS = {
    "vbe": (VGABIOS, "vga: extension=vbe\n"),
    "cirrus": ("/usr/share/vgabios/vgabios.cirrus.bin",
               "vga: extension=cirrus\npci: enabled=1, chipset=i440fx, slot1=cirrus\n"),
    "vbe-pci": (VGABIOS, "vga: extension=vbe\npci: enabled=1, chipset=i440fx, slot1=pcivga\n"),
    "cirrus-isa": ("/usr/share/vgabios/vgabios.cirrus.bin", "vga: extension=cirrus\n"),
    "banshee": ("/usr/share/vgabios/vgabios-banshee.bin",
                "vga: extension=voodoo\nvoodoo: enabled=1, model=banshee\n"
                "pci: enabled=1, chipset=i440fx, slot1=voodoo\n"),
    # The Voodoo3 runs the Banshee's BIOS (Bochs has no other for it).
    "voodoo3": ("/usr/share/vgabios/vgabios-banshee.bin",
                "vga: extension=voodoo\nvoodoo: enabled=1, model=voodoo3\n"
                "pci: enabled=1, chipset=i440fx, slot1=voodoo\n"),
}
BOOT_PREFIX = "dctest boot: "
HEADERBAR, STATUSBAR = 32, 18  # the rows of Bochs's X window above and below the screen
# Room for the largest mode with the window's frame and bars: a window past
# the display's edge is cut off.
DISPLAY_SIZE = "2720x1720x24"
# A screen unchanged this long, by the host's clock, is drawn. Bochs cannot
# be asked whether its processor waits (QEMU's driver asks), and a stage may
# paint a colour over itself for a while: a heavily loaded host makes that
# pause longer, so this errs long.
STILL_SECONDS = 2.0

CONFIG = """megs: {memory_mb}
romimage: file={bios}
vgaromimage: file={vgabios}
{adapter}floppya: 1_44=disk.img, status=inserted
boot: floppy
com1: enabled=1, mode=file, dev=com1.txt
display_library: x
log: bochs.log
panic: action=fatal
error: action=report
info: action=ignore
clock: sync=none
"""


class BochsFailure(Exception):
    pass


class BochsTimeout(BochsFailure):
    """A wait ran out with Bochs still running."""
    timed_out = True


class Bochs:
    def __init__(self, image, workdir, vgabios=None, memory_mb=32, adapter="vbe", binary="bochs",
                 popen=subprocess.Popen):
        self.workdir = os.path.abspath(workdir)
        os.makedirs(self.workdir, exist_ok=True)
        with open(image, "rb") as source, open(os.path.join(self.workdir, "disk.img"), "wb") as copy:
            copy.write(source.read())
        with open(os.path.join(self.workdir, "bochsrc"), "w") as config:
            rom, lines = ADAPTERS[adapter]
            config.write(CONFIG.format(memory_mb=memory_mb, bios=BIOS, vgabios=vgabios or rom, adapter=lines))
        with open(os.path.join(self.workdir, "continue.rc"), "w") as script:
            script.write("c\n")
        self.com1 = os.path.join(self.workdir, "com1.txt")
        open(self.com1, "wb").close()
        self.bochs = None
        self.xvfb = Xvfb(popen, DISPLAY_SIZE)
        self.log = open(os.path.join(self.workdir, "bochs.txt"), "wb")
        try:
            self.bochs = popen(
                [binary, "-q", "-f", "bochsrc", "-rc", "continue.rc"], cwd=self.workdir,
                env=dict(os.environ, DISPLAY=self.xvfb.display), stdin=subprocess.DEVNULL,
                stdout=self.log, stderr=subprocess.STDOUT)
        except BaseException:
            self.log.close()
            self.xvfb.stop()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        if self.bochs is not None:
            if self.bochs.poll() is None:
                self.bochs.kill()
                self.bochs.wait()
            self.log.close()
        self.xvfb.stop()

    def serial_text(self):
        with open(self.com1, "rb") as text:
            return text.read().decode("latin-1")

    def wait_serial(self, pattern, timeout=60, start=0):
        """Waits until COM1's text from offset start matches the regular
        expression; the match."""
        regex = re.compile(pattern)
        end = time.monotonic() + timeout
        while True:
            match = regex.search(self.serial_text(), start)
            if match:
                return match
            if self.bochs.poll() is not None:
                raise BochsFailure(self._with_serial("Bochs ended"))
            if time.monotonic() > end:
                raise BochsTimeout(self._with_serial(f"timed out waiting for {shown_pattern(pattern)}"))
            time.sleep(0.2)

    def wait_exit(self, timeout=300):
        """The program's exit status, from the loader's line."""
        return int(self.wait_serial(re.escape(BOOT_PREFIX + "exit status ") + r"(\d+)", timeout).group(1))

    def transcript(self):
        """What the program wrote on COM1, without the loader's lines."""
        return "".join(line for line in self.serial_text().splitlines(keepends=True)
                       if not line.startswith(BOOT_PREFIX))

    def _with_serial(self, message):
        return f"{message}; COM1 so far:\n{self.serial_text()[-600:]}"

    # ------------------------------------------------------------ the window

    def _tool(self, *command):
        return subprocess.run(command, env=dict(os.environ, DISPLAY=self.xvfb.display), stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=10).stdout

    def _window(self):
        if getattr(self, "window", None) is None:
            found = self._tool("xdotool", "search", "--name", "Bochs").split()
            if not found:
                raise BochsFailure("no Bochs window on the display")
            self.window = found[0].decode()
        return self.window

    def press(self, key):
        """One key (an X key name: "1", "Return", "space") into Bochs's window."""
        self._tool("xdotool", "key", "--window", self._window(), key)
        time.sleep(0.05)

    def grab(self):
        """(pixels, width, height) of the emulated screen: the window's xwd
        dump without its frame, the toolbar above and the status line below
        (whose figures change all the time). Pixels are BGRX rows."""
        data = self._tool("xwd", "-silent", "-id", self._window())
        if len(data) < 100:
            raise BochsFailure("xwd could not read Bochs's window")
        field = lambda at: int.from_bytes(data[at:at + 4], "big")  # noqa: E731
        header, width, height, line, colours = field(0), field(16), field(20), field(48), field(76)
        border = field(96) if header > 96 else 0
        pixels = data[header + 12 * colours:]
        inner_width, inner_height = width - 2 * border, height - 2 * border
        top = border + HEADERBAR
        rows = inner_height - HEADERBAR - STATUSBAR
        if rows <= 0 or field(44) != 32:
            raise BochsFailure(f"an unexpected Bochs window: {width}x{height}, {field(44)} bits per pixel")
        shown = b"".join(pixels[(top + y) * line + 4 * border:(top + y) * line + 4 * (border + inner_width)]
                         for y in range(rows))
        return shown, inner_width, rows

    def screen_digest(self):
        """(digest, width, height, blank) of the emulated screen."""
        shown, width, height = self.grab()
        return hash(shown), width, height, not shown.strip(b"\0")

    def wait_still(self, previous=None, timeout=120, still=STILL_SECONDS):
        """Waits until the screen differs from previous (a screen_digest), is
        not all black (Bochs's processor cannot be asked whether it waits, and
        a mode set leaves the screen black for a while before the drawing
        starts), and has not changed for still seconds; returns its digest."""
        last, since = None, time.monotonic()
        end = since + timeout
        while True:
            if self.bochs.poll() is not None:
                raise BochsFailure(self._with_serial("Bochs ended while waiting for a still screen"))
            now = self.screen_digest()
            if now != last:
                last, since = now, time.monotonic()
            elif now != previous and not now[3] and time.monotonic() - since >= still:
                return now
            if time.monotonic() > end:
                raise BochsTimeout(self._with_serial(
                    f"timed out waiting for a still screen (last {last[1:] if last else None})"))
            time.sleep(0.1)

    def screendump(self, path):
        """The emulated screen as a PNG file."""
        from PIL import Image
        shown, width, height = self.grab()
        Image.frombuffer("RGBX", (width, height), shown, "raw", "BGRX", 0, 1).convert("RGB").save(path)
        return path
