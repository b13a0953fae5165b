"""The machines a cell runs on, each behind one small class with the same
steps: start the program, answer its prompt, press keys, wait for a stage,
capture it, and end with the exit status and what the program wrote. Every
emulator runs in a folder of its own and is ended by its own pid."""

import os
import re
import shutil
import sys

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "tests", "dosbox"))
sys.path.insert(0, os.path.join(REPO, "tests", "emulators"))

import dosbox_machine  # noqa: E402

try:
    import qemu as qemu_driver  # noqa: E402
except ImportError:  # a tree without the boot disk
    qemu_driver = None

PROMPT = "Enter a 15, 16 or 24bit VESA mode in (hex) ei; 110<ret>"
KEY_PROMPT = "to continue."
PROBE_TIMEOUT = 60
EXIT_TIMEOUT = 60

QEMU_MACHINES = ("qemu-std", "qemu-cirrus", "qemu-lgpl-std", "qemu-lgpl-cirrus", "qemu-ati")
ALL_MACHINES = ("dosbox",) + QEMU_MACHINES
ALIASES = {"qemu-lgpl": "qemu-lgpl-std"}


class MachineFailure(Exception):
    pass


FAILURES = (MachineFailure, dosbox_machine.Failure) + ((qemu_driver.QemuFailure,) if qemu_driver else ())


class Machine:
    """kind "dosbox" or "qemu"; for QEMU the options that make its adapter."""

    def __init__(self, name, kind, binary, qemu_options=None, about=""):
        self.name, self.kind, self.binary = name, kind, binary
        self.qemu_options = qemu_options or []
        self.about = about

    def missing(self, build):
        """Why the machine cannot run here, or None."""
        if self.kind == "dosbox":
            tools = [self.binary, "Xvfb", "xdotool", "xwd"]
        else:
            if qemu_driver is None:
                return "the QEMU driver (tests/emulators/qemu.py) is not in this tree"
            tools = [self.binary]
            for image in ("dctest.img", "probe.img"):
                if not os.path.exists(os.path.join(build, image)):
                    return f"no {image} in {build} (build the boot disks first)"
        absent = [tool for tool in tools if shutil.which(tool) is None]
        return "not installed: " + ", ".join(absent) if absent else None

    def open(self, build, program, workdir):
        if self.kind == "dosbox":
            return DosboxProgram(self, os.path.join(build, program), workdir)
        image = "probe.img" if program == "PROBE.COM" else "dctest.img"
        return QemuProgram(self, os.path.join(build, image), program, workdir)


def make_machines(names, romfiles, rom_device, qemu, dosbox):
    machines = []
    for name in names:
        name = ALIASES.get(name, name)
        if name == "dosbox":
            machines.append(Machine("dosbox", "dosbox", dosbox, about="DOSBox, machine=svga_s3"))
        elif name in QEMU_MACHINES:
            options = qemu_driver.MACHINES[name] if qemu_driver else []
            machines.append(Machine(name, "qemu", qemu, options, about=" ".join(options)))
        else:
            raise ValueError(f"unknown machine {name!r} (known: {', '.join(ALL_MACHINES)})")
    for path in romfiles:
        if not os.path.isfile(path):
            raise ValueError(f"no such VGA BIOS file: {path}")
        stem = re.sub(r"[^A-Za-z0-9_.-]", "_", os.path.splitext(os.path.basename(path))[0])
        options = qemu_driver.romfile_machine(rom_device, path) if qemu_driver else []
        machines.append(Machine(f"rom-{stem}", "qemu", qemu, options, about=" ".join(options)))
    return machines


class DosboxProgram:
    """DOSBox on an Xvfb of its own: its keys go to its own window."""

    def __init__(self, machine, program, workdir):
        self.workdir = workdir
        self.xvfb = dosbox_machine.Xvfb()
        try:
            self.run = dosbox_machine.DosboxRun(program, self.xvfb.display, workdir, binary=machine.binary)
        except Exception:
            self.xvfb.stop()
            raise

    def start(self):
        self.run.start_program()

    def answer(self, reply):
        self.run.type_line(reply)

    def before_key(self):
        pass

    def key(self):
        self.run.press("space")

    def wait_stage(self, timeout):
        self.run.wait_new_screen("the next stage", timeout=timeout)

    def capture(self, path):
        self.run.capture(path)

    def finish(self):
        status = self.run.finish()
        return status, self.run.close()

    def stop(self):
        try:
            self.run.stop()
        finally:
            self.xvfb.stop()

    def logs(self):
        return [os.path.join(self.workdir, "dosbox.log")]


class QemuProgram:
    """The boot disk in QEMU; the reply and the keys go in on COM1, where the
    program's output comes out."""

    def __init__(self, machine, image, program, workdir):
        self.workdir = workdir
        self.program = program
        self.vm = qemu_driver.Qemu(image, workdir, machine.qemu_options, qemu=machine.binary)
        self.screen = None

    def start(self):
        self.vm.start_program(self.program)

    def answer(self, reply):
        self.vm.wait_serial(re.escape(PROMPT), start=self.vm.program_start)
        self.vm.send_serial(reply + "\r")

    def before_key(self):
        self.vm.wait_serial(re.escape(KEY_PROMPT), start=self.vm.program_start)
        self.screen = self.vm.screen_digest()

    def key(self):
        self.vm.send_serial(" ")

    def wait_stage(self, timeout):
        self.screen = self.vm.wait_still(previous=self.screen, timeout=timeout)

    def capture(self, path):
        self.vm.screendump(path)

    def finish(self):
        status = self.vm.wait_exit(EXIT_TIMEOUT)
        return status, self.vm.transcript()

    def stop(self):
        self.vm.stop()

    def logs(self):
        return [os.path.join(self.workdir, name) for name in ("qemu.log", "com1.txt")]
