r"""Runs the dctest boot disk in QEMU with no display and drives it.

The machine is qemu-system-i386 (TCG) with COM1 and the QMP monitor on unix
sockets in a folder of the caller's, and QEMU's isa-debug-exit device, so
that QEMU's exit status carries the program's: (status << 1) | 1.

    from qemu import Qemu, MACHINES, QemuFailure

    with Qemu(image, workdir, MACHINES["qemu-cirrus"]) as vm:  # boot= one of BOOTS
        captures = vm.run_dctest(0x112, stages=3, folder=workdir)  # the whole run; or by hand:
        vm.start_program("DCTEST.COM")     # answers the loader's menu if it shows one
        vm.wait_serial(r"continue\.\r\n")  # a regular expression on COM1's text
        vm.send_serial("112\r")            # bytes on COM1
        vm.type_text("112\r", via="keyboard")  # or as key presses ("com1": on COM1)
        vm.send_key("ctrl", "c")           # keys held together, by QEMU qcode
        screen = vm.wait_still(previous)   # once the screen has stopped changing
        vm.screendump("stage-1.png")       # the visible screen, at the mode's size
        status = vm.wait_exit()            # the program's exit status, from QEMU's
        vm.transcript()                    # what the program wrote on COM1, CR LF kept

Also: serial_text() (all of COM1), monitor(line) (a human monitor command),
halted(), screen_digest(), stop() (kills QEMU by its pid; the with-block
calls it). workdir gets the disk's copy, qemu.log and com1.txt, nothing else.

MACHINES names the machines as QEMU options: qemu-std, qemu-cirrus,
qemu-lgpl-std, qemu-lgpl-cirrus, qemu-ati; romfile_machine(device, path) makes
one of a VGA BIOS file on any QEMU display device. Qemu(..., qemu=PATH) runs
another QEMU binary; popen=CALLABLE starts QEMU in place of subprocess.Popen
(a runner that must end every process it starts); accel="kvm" runs under KVM, which is slower here than
TCG: every store into the banked window leaves the virtual machine.
debug_exit=False leaves isa-debug-exit out: the loader then halts with the
status on screen and QEMU runs on until stop().

The loader writes its own lines on COM1, each starting with "dctest boot: ";
transcript() leaves them out. Every wait takes a timeout and raises
QemuFailure with the end of COM1's text when it runs out. A script that
imports this module should set sys.dont_write_bytecode first, so that no
__pycache__ lands in the sources.
"""

import hashlib
import json
import os
import re
import socket
import subprocess
import threading
import time

LGPL_VGABIOS = "/usr/share/vgabios/vgabios.bin"
LGPL_VGABIOS_CIRRUS = "/usr/share/vgabios/vgabios.cirrus.bin"

MACHINES = {
    "qemu-std": ["-vga", "std"],
    "qemu-cirrus": ["-vga", "cirrus"],
    "qemu-lgpl-std": ["-vga", "none", "-device", "VGA,romfile=" + LGPL_VGABIOS],
    "qemu-lgpl-cirrus": ["-vga", "none", "-device", "cirrus-vga,romfile=" + LGPL_VGABIOS_CIRRUS],
    "qemu-ati": ["-vga", "none", "-device", "ati-vga"],
}

BOOT_PREFIX = "dctest boot: "
STILL_SECONDS = 1.0     # a screen unchanged this long, with the processor waiting, is drawn
POLL_SECONDS = 0.1


def option_value(text):
    """A value inside one of QEMU's comma-separated options: its commas doubled,
    so that a path cannot add options of its own."""
    return text.replace(",", ",,")


def romfile_machine(device, romfile, properties=()):
    """The options of a machine with its own VGA BIOS on a QEMU display device
    (VGA, cirrus-vga, vmware-svga, ...), with its properties ("vgamem_mb=64")."""
    options = [device, "romfile=" + option_value(os.path.abspath(romfile))] + list(properties)
    return ["-vga", "none", "-device", ",".join(options)]


BOOTS = ("floppy", "disk", "usb", "cdrom", "pxe")


def boot_options(boot, image, bootfile="boot.ipxe"):
    """QEMU's options that boot image one of the BOOTS ways: a floppy, an IDE
    disk, a USB stick on an xHCI controller, an IDE CD drive, or the network:
    image is then a TFTP folder whose bootfile (an iPXE script, pxelinux.0)
    the NIC's iPXE runs."""
    path = option_value(image)
    if boot == "floppy":
        return ["-nic", "none", "-drive", f"file={path},if=floppy,format=raw", "-boot", "a"]
    if boot == "disk":
        return ["-nic", "none", "-drive", f"file={path},if=ide,format=raw", "-boot", "c"]
    if boot == "usb":
        return ["-nic", "none", "-drive", f"if=none,id=stick,format=raw,file={path}",
                "-device", "qemu-xhci,id=xhci", "-device", "usb-storage,bus=xhci.0,drive=stick,bootindex=0"]
    if boot == "cdrom":
        return ["-nic", "none", "-drive", f"file={path},if=ide,media=cdrom,format=raw,readonly=on", "-boot", "d"]
    if boot == "pxe":
        return ["-netdev", f"user,id=net,tftp={path},bootfile={option_value(bootfile)}",
                "-device", "e1000,netdev=net,bootindex=0"]
    raise ValueError(f"unknown boot {boot!r} (known: {', '.join(BOOTS)})")


class QemuFailure(Exception):
    pass


class QemuEnded(QemuFailure):
    """QEMU closed QMP as it ended."""


class QemuTimeout(QemuFailure):
    """A wait ran out with QEMU still running."""
    timed_out = True


def shown_pattern(pattern):
    """A pattern as a message gives it: an escaped text as the text itself."""
    text = re.sub(r"\\(.)", r"\1", pattern)
    return repr(text) if re.escape(text) == pattern else f"/{pattern}/"


def _unix_path(path):
    """A socket path short enough for sockaddr_un, through /proc when it is not."""
    if len(path) < 100:
        return path, None
    fd = os.open(os.path.dirname(path), os.O_RDONLY)
    return f"/proc/self/fd/{fd}/{os.path.basename(path)}", fd


def _connect(path, timeout, process=None):
    """A connection to QEMU's socket at path, once QEMU has made it; gives up
    at once when QEMU (process) has ended."""
    short, fd = _unix_path(path)
    end = time.monotonic() + timeout
    try:
        while True:
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                sock.connect(short)
                return sock
            except OSError:
                sock.close()
                if process is not None and process.poll() is not None:
                    raise QemuFailure(f"QEMU ended (status {process.returncode}) before {path} could be opened")
                if time.monotonic() > end:
                    raise QemuFailure(f"cannot connect to {path}")
                time.sleep(0.05)
    finally:
        if fd is not None:
            os.close(fd)


class Qemu:
    def __init__(self, image, workdir, machine, boot="floppy", qemu="qemu-system-i386",
                 accel="tcg", memory_mb=32, debug_exit=True, popen=subprocess.Popen, bootfile="boot.ipxe"):
        self.workdir = os.path.abspath(workdir)
        os.makedirs(self.workdir, exist_ok=True)
        if boot == "pxe":
            self.image = os.path.abspath(image)  # the TFTP folder, served as it is
        else:
            # A copy of its own: a hard disk is writable, and runs may go side by side.
            self.image = os.path.join(self.workdir, "disk.img")
            with open(image, "rb") as source, open(self.image, "wb") as copy:
                copy.write(source.read())
        self.command = [
            qemu, "-display", "none", "-accel", accel, "-m", str(memory_mb)] + boot_options(boot, self.image, bootfile) + [
            "-chardev", "socket,id=com1,path=com1.sock,server=on,wait=off", "-serial", "chardev:com1",
            "-qmp", "unix:qmp.sock,server=on,wait=off",
            "-no-reboot", "-S"] + (["-device", "isa-debug-exit"] if debug_exit else []) + list(machine)
        self.log = open(os.path.join(self.workdir, "qemu.log"), "wb")
        try:
            self.process = popen(self.command, cwd=self.workdir, stdin=subprocess.DEVNULL,
                                 stdout=self.log, stderr=subprocess.STDOUT)
        except BaseException:
            self.log.close()
            raise
        self.serial = b""
        self.serial_lock = threading.Lock()
        self.qmp = None
        self.com1 = None
        self.reader = None
        self.last_screen = None
        try:
            self._open_qmp(30)
            self.com1 = _connect(os.path.join(self.workdir, "com1.sock"), 30, self.process)
            self.reader = threading.Thread(target=self._read_serial, daemon=True)
            self.reader.start()
            self.command_qmp("cont")
        except QemuFailure as error:
            ended = self.process.poll() is not None
            self.stop()
            said = self.own_words() if ended else ""
            if said:  # why QEMU would not start (a ROM it cannot load, an option it refuses)
                raise QemuFailure(f"{error}; QEMU said: {said}") from error
            raise
        except Exception:
            self.stop()
            raise

    # ------------------------------------------------------------ life

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        """Kills QEMU by its pid if it still runs and closes the sockets; the
        COM1 output is kept in workdir/com1.txt."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for sock in (self.qmp, self.com1):
            if sock is not None:
                sock.close()
        if self.reader is not None:
            self.reader.join(2)
        self.log.close()
        with open(os.path.join(self.workdir, "com1.txt"), "wb") as out:
            out.write(self.serial)
        for name in ("com1.sock", "qmp.sock"):
            try:
                os.unlink(os.path.join(self.workdir, name))
            except FileNotFoundError:
                pass

    def own_words(self, most=300):
        """The end of what QEMU wrote on its standard error, on one line."""
        with open(os.path.join(self.workdir, "qemu.log"), "rb") as log:
            text = log.read()[-most:].decode("latin-1")
        return " ".join(line.strip() for line in text.splitlines() if line.strip())

    def wait_exit(self, timeout=30):
        """The program's exit status. The loader's last line on COM1 has it
        whole; QEMU's own (through isa-debug-exit) keeps only its low seven
        bits, so it must agree with the line, and stands alone when a byte of
        the line was lost. Raises when QEMU ends otherwise."""
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise QemuTimeout(self._with_serial(f"QEMU still runs after {timeout} s"))
        if self.reader is not None:
            self.reader.join(2)  # the rest of COM1, up to QEMU's end
        if code < 0:  # killed: its low bit is no loader's
            raise QemuFailure(self._with_serial(f"QEMU was killed by signal {-code}"))
        if code & 1 == 0:
            raise QemuFailure(self._with_serial(f"QEMU ended with {code}, not through the loader"))
        status = self.exit_line_status()
        if status is None:
            return code >> 1
        if (status * 2 + 1) & 0xFF != code:
            raise QemuFailure(self._with_serial(f"COM1 says exit status {status}, QEMU ended with {code}"))
        return status

    def exit_line_status(self):
        """The status on the loader's last exit line on COM1, or None."""
        found = re.findall(re.escape(BOOT_PREFIX) + r"exit status (\d+)[,\r]",
                           self.serial_text())
        return int(found[-1]) if found else None

    # ------------------------------------------------------------ COM1

    def _read_serial(self):
        while True:
            try:
                data = self.com1.recv(4096)
            except OSError:
                return
            if not data:
                return
            with self.serial_lock:
                self.serial += data

    def serial_text(self):
        with self.serial_lock:
            return self.serial.decode("latin-1")

    def _with_serial(self, message):
        tail = self.serial_text()[-600:]
        return f"{message}; COM1 so far:\n{tail}"

    def wait_serial(self, pattern, timeout=30, start=0):
        """Waits until the COM1 text from offset start matches the regular
        expression pattern; returns the match."""
        regex = re.compile(pattern)
        end = time.monotonic() + timeout
        while True:
            match = regex.search(self.serial_text(), start)
            if match:
                return match
            if self.process.poll() is not None:
                raise QemuFailure(self._with_serial(f"QEMU ended while waiting for {shown_pattern(pattern)}"))
            if time.monotonic() > end:
                raise QemuTimeout(self._with_serial(f"timed out waiting for {shown_pattern(pattern)}"))
            time.sleep(0.05)

    def send_serial(self, data):
        self.com1.sendall(data.encode("latin-1") if isinstance(data, str) else data)

    def start_program(self, name="DCTEST.COM", via="com1", timeout=30):
        """Waits until the loader runs name. If it shows its menu, name's key
        (1-9, then A-Z) is typed on COM1 (via "com1") or the keyboard
        ("keyboard"), or nothing (None: the caller has answered)."""
        running = re.escape(BOOT_PREFIX + "running ") + r"(\S+)\r\n"
        choose = re.escape(BOOT_PREFIX + "choose")
        match = self.wait_serial(running + "|" + choose if via else running, timeout)
        if match.group(1) is None:
            items = dict(re.findall(re.escape(BOOT_PREFIX) + r"  ([1-9A-Z])  (\S+)\r\n", self.serial_text()))
            digit = next((d for d, n in items.items() if n == name), None)
            if digit is None:
                raise QemuFailure(self._with_serial(f"{name} is not in the menu"))
            if via == "keyboard":
                self.send_key(digit.lower())  # a qcode
            else:
                self.send_serial(digit)
            match = self.wait_serial(running, timeout)
        if match.group(1) != name:
            raise QemuFailure(self._with_serial(f"the loader runs {match.group(1)}, not {name}"))
        self.program_start = match.end()

    def transcript(self):
        """What the program wrote on COM1: after the loader's running line, up
        to its exit line, without the loader's own lines."""
        text = self.serial_text()[getattr(self, "program_start", 0):]
        end = text.find(BOOT_PREFIX + "exit status")
        if end >= 0:
            text = text[:end]
        return "".join(line for line in text.splitlines(keepends=True)
                       if not line.startswith(BOOT_PREFIX))

    # ------------------------------------------------------------ QMP

    def _open_qmp(self, timeout):
        """Connects to QMP and negotiates. A connection that QEMU resets while
        it starts up (a busy machine) is made again."""
        end = time.monotonic() + timeout
        while True:
            self.qmp = _connect(os.path.join(self.workdir, "qmp.sock"), max(0.1, end - time.monotonic()),
                                self.process)
            self.qmp_file = self.qmp.makefile("rb")
            try:
                self._qmp_read()  # the greeting
                self.command_qmp("qmp_capabilities")
                return
            except (OSError, QemuFailure) as error:
                self.qmp_file.close()
                self.qmp.close()
                if self.process.poll() is not None or time.monotonic() > end:
                    raise QemuFailure(f"QMP: {error}") from error
                time.sleep(0.05)

    def _qmp_read(self):
        while True:
            line = self.qmp_file.readline()
            if not line:
                raise ConnectionResetError("QMP closed")
            reply = json.loads(line)
            if "event" not in reply:
                return reply

    def command_qmp(self, name, **arguments):
        message = {"execute": name}
        if arguments:
            message["arguments"] = arguments
        try:
            self.qmp.sendall(json.dumps(message).encode() + b"\n")
            reply = self._qmp_read()
        except OSError as error:
            # QEMU resets the connection as it ends; it may take a moment to be gone.
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                raise QemuTimeout(self._with_serial(f"QMP {name}: {error.strerror or error}; QEMU runs on"))
            raise QemuEnded(self._with_serial(f"QMP {name}: {error.strerror or error}; QEMU ended"))
        if "error" in reply:
            raise QemuFailure(f"QMP {name}: {reply['error'].get('desc')}")
        return reply.get("return")

    def monitor(self, line):
        """A human monitor command; its text."""
        return self.command_qmp("human-monitor-command", **{"command-line": line})

    def send_key(self, *qcodes, hold_ms=60):
        """Presses the keys together (QEMU qcodes: "spc", "ret", "right", "ctrl", "c").
        A key that ends the program may end QEMU before its reply comes: the
        wait that follows tells how."""
        try:
            self.command_qmp("send-key", keys=[{"type": "qcode", "data": k} for k in qcodes],
                             **{"hold-time": hold_ms})
        except QemuEnded:
            return
        time.sleep(hold_ms / 1000 + 0.02)  # a key sent while one is held may be lost

    def type_text(self, text, via="com1"):
        """Text as bytes on COM1, or as key presses ("keyboard": characters
        with a qcode of their own, space, CR as Enter)."""
        if via == "com1":
            self.send_serial(text)
            return
        for char in text:
            self.send_key({" ": "spc", "\r": "ret"}.get(char, char))

    def run_dctest(self, mode, stages, folder, via="com1", stage_timeout=150):
        """DCTEST.COM from the loader's start to its last key: the reply
        (mode in hex) and the key before the mode switch, then each of the
        stages the mode draws (3, or 0 for a mode the program refuses or draws
        nothing in) taken as folder/qemu-stage-N.png once still, and a key
        after it. Returns the paths; wait_exit() then gives the status."""
        self.start_program("DCTEST.COM", via=via)
        self.wait_serial(re.escape("<ret>\r\n"), start=self.program_start)
        screen = self.screen_digest()
        self.type_text(f"{mode:x}\r", via)
        self.wait_serial(re.escape("continue.\r\n"), start=self.program_start)
        self.type_text(" ", via)
        captures = []
        for stage in range(1, stages + 1):
            screen = self.wait_still(screen, timeout=stage_timeout)
            captures.append(self.screendump(os.path.join(folder, f"qemu-stage-{stage}.png")))
            self.type_text(" ", via)
        return captures

    def screendump(self, path, format="png"):
        path = os.path.abspath(path)
        self.command_qmp("screendump", filename=path, format=format)
        return path

    def halted(self):
        """Whether the processor waits in HLT (for a key, a tick or a delay)."""
        return "HLT=1" in self.monitor("info registers")

    def screen_digest(self):
        """(digest, width, height) of the visible screen."""
        path = self.screendump(os.path.join(self.workdir, "poll.ppm"), "ppm")
        with open(path, "rb") as ppm:
            data = ppm.read()
        os.unlink(path)
        fields = data.split(maxsplit=3)
        return hashlib.sha1(data).hexdigest(), int(fields[1]), int(fields[2])

    def wait_still(self, previous=None, timeout=120, still=STILL_SECONDS):
        """Waits until the screen differs from previous (a screen_digest) and
        has not changed for still seconds while the processor waits; returns
        its digest. Drawing never halts the processor, so a still screen with
        a halted one is a finished stage (its tone or its key wait)."""
        last, since = None, time.monotonic()
        end = since + timeout
        while True:
            if self.process.poll() is not None:
                raise QemuFailure(self._with_serial("QEMU ended while waiting for a still screen"))
            now = self.screen_digest()
            if now != last or not self.halted():
                if now != last:
                    last, since = now, time.monotonic()
            elif now != previous and time.monotonic() - since >= still:
                self.last_screen = now
                return now
            if time.monotonic() > end:
                raise QemuTimeout(self._with_serial(
                    f"timed out waiting for a still screen (last {last[1:] if last else None})"))
            time.sleep(POLL_SECONDS)
