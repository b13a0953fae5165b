r"""Runs the dctest boot disk in Bochs, unattended, and reads its COM1.

Debian's Bochs has no display-less build, and its VNC display stops at
15- and 24-bit modes, so the X display runs on an Xvfb of its own (a free
display number, picked by Xvfb itself). The built-in debugger is told to
continue at once; COM1 goes to a file. The loader halts after the exit
status line (Bochs has no isa-debug-exit), so the run ends by pid.

    from bochs import Bochs, BochsFailure

    with Bochs(image, workdir) as vm:         # adapter="cirrus", vgabios=..., memory_mb=32, popen=...
        vm.wait_serial(r"exit status (\d+)")  # a regular expression on COM1's text
        status = vm.wait_exit(timeout=300)    # the status from the loader's line
        vm.transcript()                       # the program's lines, CR LF kept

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

BIOS = "/usr/share/bochs/BIOS-bochs-latest"
VGABIOS = "/usr/share/vgabios/vgabios.bin"  # the LGPL VBE BIOS Debian ships for it
# Bochs's display adapters with a VESA BIOS in Debian: the ROM and the lines
# that make the adapter.
ADAPTERS = {
    "vbe": (VGABIOS, "vga: extension=vbe\n"),
    "cirrus": ("/usr/share/vgabios/vgabios.cirrus.bin",
               "vga: extension=cirrus\npci: enabled=1, chipset=i440fx, slot1=cirrus\n"),
}
BOOT_PREFIX = "dctest boot: "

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
        self.xvfb = Xvfb(popen)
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

    def wait_serial(self, pattern, timeout=60):
        """Waits until COM1's text matches the regular expression; the match."""
        regex = re.compile(pattern)
        end = time.monotonic() + timeout
        while True:
            match = regex.search(self.serial_text())
            if match:
                return match
            if self.bochs.poll() is not None:
                raise BochsFailure(self._with_serial("Bochs ended"))
            if time.monotonic() > end:
                raise BochsFailure(self._with_serial(f"timed out waiting for {pattern!r}"))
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
