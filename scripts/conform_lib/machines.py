"""The machines a run can use, each named as on the command line (qemu-std,
dosbox:vesa_oldvbe, bochs:cirrus, a ROM file of one's own), and the session
that drives one program on one of them: start it, answer its prompt, press
keys, wait for a stage or a line of the program's, capture the screen, end
with the exit status and what the program wrote. Every emulator runs in a folder of its own and is started
through the run's Launcher, which ends it by its pid."""

import os
import re
import shutil
import subprocess
import sys

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))
# The drivers: beside the runner when installed, in the tests of a source tree.
for folder in (os.path.join(REPO, "tests", "dosbox"), os.path.join(REPO, "tests", "emulators"),
               os.path.join(os.path.dirname(os.path.abspath(__file__)), "drivers")):
    if os.path.isdir(folder):
        sys.path.insert(0, folder)

import bochs as bochs_driver  # noqa: E402
import dosbox_machine  # noqa: E402
import ovmf as ovmf_driver  # noqa: E402
import qemu as qemu_driver  # noqa: E402

from . import media  # noqa: E402

PROMPT = "Enter a 15, 16 or 24bit VESA mode in (hex) ei; 110<ret>"
KEY_PROMPT = "to continue."
EXIT_TIMEOUT = 60
CHECK_TIMEOUT = 600  # DCCHECK on one mode, the largest on the slowest BIOS

QEMU_MACHINES = tuple(qemu_driver.MACHINES)
# QEMU's x86-64 PC on OVMF, a display device each: GOPCHECK's read-back
# cells, and screen cells of the stages it holds. Not among all: they check
# UEFI's GOP, not a VESA BIOS.
OVMF_MACHINES = tuple(ovmf_driver.OVMF_MACHINES)
PROBE_MOST_MODES = 512  # PROBE.COM reads no more of a BIOS's mode list
# DOSBox 0.74's machine types; svga_s3 is plain "dosbox". Those from vgaonly
# on have no VESA BIOS: their probe refuses them.
DOSBOX_TYPES = ("svga_s3", "svga_et4000", "svga_et3000", "svga_paradise", "vesa_nolfb", "vesa_oldvbe",
                "vgaonly", "ega", "cga", "tandy", "pcjr", "hercules")
BOCHS_ADAPTERS = tuple(bochs_driver.ADAPTERS)
ALL_MACHINES = ("dosbox",) + QEMU_MACHINES + ("bochs",)
ALIASES = {"qemu-lgpl": "qemu-lgpl-std", "dosbox:svga_s3": "dosbox", "bochs:vbe": "bochs"}
# After a QEMU machine's name: SeaBIOS copies its console to COM1, as labs set it.
SERCON = ":sercon"
SERCON_PORT = b"\xf8\x03"  # 3F8h, COM1
KINDS = ("screen", "readback", "display")
# The boot disk of each program, and which kind of cell runs it.
IMAGES = {"PROBE.COM": "probe.img", "DCTEST.COM": "dctest.img", "DCCHECK.COM": "dccheck.img",
          "DISPLAY.COM": "display.img", "GOPCHECK.EFI": "gopcheck-esp.img"}
KIND_PROGRAMS = {"screen": "DCTEST.COM", "readback": "DCCHECK.COM", "display": "DISPLAY.COM"}


class MachineFailure(Exception):
    pass


FAILURES = (MachineFailure, dosbox_machine.Failure, qemu_driver.QemuFailure, bochs_driver.BochsFailure)


def known_names():
    return (("dosbox",) + tuple(f"dosbox:{t}" for t in DOSBOX_TYPES[1:]) + QEMU_MACHINES + ("bochs",)
            + tuple(f"bochs:{a}" for a in BOCHS_ADAPTERS if a != "vbe") + OVMF_MACHINES)


class Machine:
    """emulator "dosbox", "qemu" or "bochs"; name is what reports show,
    folder its safe form for paths and links."""

    def __init__(self, name, emulator, binary, about, qemu_options=(), dosbox_type="svga_s3",
                 bochs_adapter="vbe", firmware=None, boot="floppy", sercon=False):
        self.name, self.emulator, self.binary, self.about = name, emulator, binary, about
        self.boot, self.sercon = boot, sercon
        self.qemu_options = list(qemu_options)
        self.firmware = firmware  # OVMF_CODE.fd of an "ovmf" machine
        self.dosbox_type = dosbox_type
        self.bochs_adapter = bochs_adapter
        self.folder = re.sub(r"[^A-Za-z0-9_.-]", "-", name)

    def missing(self, build, kinds=KINDS):
        """Why the machine cannot run the kinds of cell here, or None."""
        if self.emulator == "ovmf":
            return self._missing_ovmf(build)
        tools = [self.binary]
        if self.emulator in ("dosbox", "bochs"):
            tools += ["Xvfb"]
        if self.emulator == "dosbox":
            tools += ["xdotool", "xwd"]
            images = ()
        else:
            tools += media.tools(self.boot)
            images = [media.medium_file(IMAGES[p], self.boot)
                      for p in ["PROBE.COM"] + [KIND_PROGRAMS[kind] for kind in kinds]]
        for image in images:
            if not os.path.exists(os.path.join(build, image)):
                return f"no {image} in {build} (build the boot disks first)"
        for path in media.files(self.boot) if self.emulator == "qemu" else ():
            if not os.path.exists(path):
                return f"no {path} (for --boot {self.boot})"
        absent = [tool for tool in tools if shutil.which(tool) is None]
        return "not installed: " + ", ".join(absent) if absent else None

    def _missing_ovmf(self, build):
        if not os.path.exists(os.path.join(build, IMAGES["GOPCHECK.EFI"])):
            return f"no {IMAGES['GOPCHECK.EFI']} in {build} (build GOPCHECK first)"
        if not os.path.isfile(self.firmware):
            return f"no firmware {self.firmware} (Debian: ovmf)"
        absent = [tool for tool in (self.binary, "mcopy") if shutil.which(tool) is None]
        return "not installed: " + ", ".join(absent) if absent else None

    def kinds(self):
        return ("screen", "readback") if self.emulator == "ovmf" else KINDS

    def open(self, build, program, workdir, launcher, tail=""):
        """A session of program (DCTEST.COM, PROBE.COM, DCCHECK.COM,
        DISPLAY.COM; GOPCHECK.EFI on an ovmf machine) with its command tail."""
        os.makedirs(workdir, exist_ok=True)
        if self.emulator == "ovmf":
            image = esp_with_tail(os.path.join(build, IMAGES[program]), "BOOTX64.EFI", tail, workdir, launcher,
                                   "::/EFI/BOOT/")
            return OvmfSession(self, image, workdir, launcher)
        if self.emulator == "dosbox":
            return DosboxSession(self, os.path.join(build, program), workdir, launcher, tail)
        image = disk_with_tail(build, program, tail, workdir, launcher, self.boot)
        if self.emulator == "bochs":
            return BochsSession(self, image, workdir, launcher)
        return QemuSession(self, image, program, workdir, launcher)


def esp_with_tail(image, program, tail, workdir, launcher, folder="::"):
    """The ESP image itself, or a copy with NAME.ARG holding the tail (in
    folder of the image, its root by default)."""
    if not tail:
        return image
    copy = os.path.join(workdir, "tail.img")
    shutil.copyfile(image, copy)
    arg = os.path.join(workdir, os.path.splitext(program)[0] + ".ARG")
    with open(arg, "w", newline="") as out:
        out.write(tail + "\r\n")
    status, out, _ = launcher.run(["mcopy", "-i", copy, arg, folder + os.path.basename(arg)], merge_stderr=True)
    if status != 0:
        raise MachineFailure(f"mcopy could not put {os.path.basename(arg)} on the disk: "
                             f"{out.decode(errors='replace').strip()}")
    return copy


def disk_with_tail(build, program, tail, workdir, launcher, boot="floppy"):
    """What the machine boots (see media): the build's medium itself, or a
    copy with NAME.ARG holding the tail."""
    def run(command):
        status, out, _ = launcher.run(command, merge_stderr=True)
        return status, out.decode(errors="replace")
    try:
        return media.medium(build, IMAGES[program], program, tail, boot, workdir, run)
    except (media.MediaFailure, OSError) as error:
        raise MachineFailure(str(error))


def resolve_program(path, option):
    """An emulator as the user named it: a name is looked up in PATH, a path
    from the current folder, never from an emulator's own folder."""
    if os.sep in path:
        full = os.path.abspath(path)
        if not (os.path.isfile(full) and os.access(full, os.X_OK)):
            raise ValueError(f"{option}: no such program: {path}")
        return full
    found = shutil.which(path)
    return found or path  # a missing default only skips its machines


def make_machines(names, romfiles, rom_device, device_options, qemu, dosbox, bochs, qemu64="qemu-system-x86_64",
                  firmware=ovmf_driver.OVMF_CODE, boot="floppy"):
    """The machines named; boot (media.BOOTS) is how the QEMU machines boot."""
    if boot not in media.BOOTS:
        raise ValueError(f"--boot: unknown boot {boot!r} (known: {', '.join(media.BOOTS)})")
    machines = []
    for name in names:
        name = ALIASES.get(name, name)
        sercon = name.endswith(SERCON) and name[:-len(SERCON)] in QEMU_MACHINES
        if sercon:
            name = name[:-len(SERCON)]
        if name in OVMF_MACHINES:
            options = ovmf_driver.OVMF_MACHINES[name]
            machines.append(Machine(name, "ovmf", qemu64, f"OVMF {firmware}, " + " ".join(options), options,
                                    firmware=firmware))
        elif name == "dosbox" or name.startswith("dosbox:"):
            kind = name.partition(":")[2] or "svga_s3"
            if kind not in DOSBOX_TYPES:
                raise ValueError(f"unknown DOSBox machine type {kind!r} (known: {', '.join(DOSBOX_TYPES)})")
            machines.append(Machine(name, "dosbox", dosbox, f"DOSBox, machine={kind}", dosbox_type=kind))
        elif name in QEMU_MACHINES:
            options = qemu_driver.MACHINES[name]
            about = " ".join(options) + (f", booted from {boot}" if boot != "floppy" else "") + \
                (", SeaBIOS's console on COM1" if sercon else "")
            machines.append(Machine(name + (SERCON if sercon else ""), "qemu", qemu, about, options, boot=boot,
                                    sercon=sercon))
        elif name == "bochs" or name.startswith("bochs:"):
            adapter = name.partition(":")[2] or "vbe"
            if adapter not in BOCHS_ADAPTERS:
                raise ValueError(f"unknown Bochs adapter {adapter!r} (known: {', '.join(BOCHS_ADAPTERS)})")
            vgabios, _ = bochs_driver.ADAPTERS[adapter]
            machines.append(Machine(name, "bochs", bochs, f"Bochs, {adapter}, {vgabios}", bochs_adapter=adapter))
        else:
            raise ValueError(f"unknown machine {name!r} (known: {', '.join(known_names())}, all)")
    taken = {m.name for m in machines}
    for path in romfiles:
        if not os.path.isfile(path):
            raise ValueError(f"--romfile: no such file: {path}")
        stem = re.sub(r"[^A-Za-z0-9_.-]", "_", os.path.splitext(os.path.basename(path))[0])
        name, number = f"rom-{stem}", 2
        while name in taken:  # two ROMs of one base name get a column each
            name, number = f"rom-{stem}-{number}", number + 1
        taken.add(name)
        options = qemu_driver.romfile_machine(rom_device, path, device_options)
        machines.append(Machine(name, "qemu", qemu, " ".join(options), options, boot=boot))
    return machines


def display_devices(qemu):
    """The display devices the QEMU binary offers (-device help), or None
    when it cannot say."""
    try:
        listing = subprocess.run([qemu, "-device", "help"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 timeout=30).stdout.decode(errors="replace")
    except (OSError, subprocess.SubprocessError):
        return None
    section = listing.partition("Display devices:")[2].split("\n\n", 1)[0]
    return re.findall(r'^name "([^"]+)"', section, re.M) or None


def check_rom_device(name, qemu=None):
    """--rom-device: a device name, and one of QEMU's display devices when
    qemu (a binary) says which it has."""
    if not re.fullmatch(r"[A-Za-z0-9][A-Za-z0-9_.-]{0,63}", name or ""):
        raise ValueError(f"--rom-device: not a QEMU device name: {name[:80]!r}")
    known = display_devices(qemu) if qemu else None
    if known is not None and name not in known:
        raise ValueError(f"--rom-device: {name} is not one of QEMU's display devices ({', '.join(known)})")


def check_device_option(text):
    """A QEMU device property NAME=VALUE; the value's commas are doubled."""
    name, equals, value = text.partition("=")
    if not equals or not re.fullmatch(r"[A-Za-z0-9_.-]+", name):
        raise ValueError(f"--device-option: not NAME=VALUE: {text!r}")
    return f"{name}={qemu_driver.option_value(value)}"


class DosboxSession:
    """DOSBox on an Xvfb of its own: its keys go to its own window."""

    def __init__(self, machine, program, workdir, launcher, tail):
        self.workdir = workdir
        self.xvfb = dosbox_machine.Xvfb(launcher.popen)
        try:
            self.run = dosbox_machine.DosboxRun(program, self.xvfb.display, workdir, binary=machine.binary,
                                                machine=machine.dosbox_type,
                                                arguments=" " + tail if tail else "", popen=launcher.popen)
        except BaseException:
            self.xvfb.stop()
            raise
        self.status = None
        self.line_end = 0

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

    def next_line(self, pattern, timeout):
        """The next line of the program's output that matches pattern, once
        it has ended: a line it has written out (see DISPLAY's platform)."""
        match = self.run.wait_output(pattern, timeout, self.line_end)
        self.line_end = match.end()
        return match

    def capture_shown(self, path, timeout):
        """The screen a line has said is ready: DOSBox's capture is the next
        frame it draws."""
        self.run.capture(path)

    def finish(self, timeout=EXIT_TIMEOUT):
        """The exit status, once the program has ended by itself."""
        self.run.wait_for("the program to end", lambda: os.path.exists(self.run.file("RC.TXT")), timeout)
        self.status = self.run.finish()
        self.text = self.run.close()
        return self.status

    def ended_status(self):
        """The status, if the program has ended (after a failed wait)."""
        try:
            with open(self.run.file("RC.TXT")) as rc:
                return int(rc.read().strip())
        except (OSError, ValueError):
            return None

    def transcript(self):
        try:
            with open(self.run.file("OUT.TXT"), "rb") as out:
                return out.read().decode("latin-1")
        except OSError:
            return None

    def stop(self):
        try:
            self.run.stop()
        finally:
            self.xvfb.stop()

    def logs(self):
        return [os.path.join(self.workdir, "dosbox.log")]


class BootDiskSession:
    """A boot disk in an emulator driver (vm) that waits for a still screen,
    takes screendumps and reads the status from the loader's COM1 line."""

    LOGS = ()

    def __init__(self, vm, workdir):
        self.vm, self.workdir = vm, workdir
        self.screen = None
        self.line_end = 0

    def before_key(self):
        self.vm.wait_serial(re.escape(KEY_PROMPT), **self.after_start())
        self.screen = self.vm.screen_digest()

    def wait_stage(self, timeout):
        self.screen = self.vm.wait_still(previous=self.screen, timeout=timeout)

    def capture(self, path):
        self.vm.screendump(path)

    def next_line(self, pattern, timeout):
        """The next line on COM1 that matches pattern, once it has ended."""
        match = self.vm.wait_serial(pattern, timeout=timeout, start=max(self.line_end, self.program_start()))
        self.line_end = match.end()
        return match

    def finish(self, timeout=EXIT_TIMEOUT):
        return self.vm.wait_exit(timeout)

    def stop(self):
        self.vm.stop()

    def logs(self):
        return [os.path.join(self.workdir, name) for name in self.LOGS]


class QemuSession(BootDiskSession):
    """The boot disk in QEMU; the reply and the keys go in on COM1, where the
    program's output comes out."""

    LOGS = ("qemu.log", "com1.txt")

    def __init__(self, machine, image, program, workdir, launcher):
        options = list(machine.qemu_options)
        if machine.sercon:
            port = os.path.join(os.path.abspath(workdir), "sercon-port")
            with open(port, "wb") as out:
                out.write(SERCON_PORT)
            options += ["-fw_cfg", "name=etc/sercon-port,file=" + qemu_driver.option_value(port)]
        super().__init__(qemu_driver.Qemu(image, workdir, options, boot=machine.boot, qemu=machine.binary,
                                          popen=launcher.popen), workdir)
        self.program = program
        self.started = False

    def after_start(self):
        return {"start": self.vm.program_start}

    def program_start(self):
        return self.vm.program_start

    def start(self):
        self.vm.start_program(self.program)
        self.started = True

    def capture_shown(self, path, timeout):
        """The screen a line on COM1 has said is ready: QEMU's screendump
        draws the adapter's state as it is."""
        self.vm.screendump(path)

    def answer(self, reply):
        self.vm.wait_serial(re.escape(PROMPT), start=self.vm.program_start)
        self.vm.send_serial(reply + "\r")

    def key(self):
        self.vm.send_serial(" ")

    def ended_status(self):
        if self.vm.process.poll() is None:
            return None
        if self.vm.reader is not None:
            self.vm.reader.join(2)
        return self.vm.exit_line_status()

    def transcript(self):
        return self.vm.transcript() if self.started else None


class OvmfSession:
    """GOPCHECK.EFI from its FAT image on OVMF in QEMU: it runs at boot, its
    lines come on QEMU's debug console, its status through isa-debug-exit."""

    LOGS = ("qemu.log", "com1.txt", ovmf_driver.DEBUG_FILE)

    def __init__(self, machine, image, workdir, launcher):
        self.workdir = workdir
        options = machine.qemu_options + ovmf_driver.ovmf_options(workdir, machine.firmware)
        self.vm = qemu_driver.Qemu(image, workdir, options, boot="disk", qemu=machine.binary, memory_mb=256,
                                   popen=launcher.popen)

    def start(self):
        pass

    def finish(self, timeout=EXIT_TIMEOUT):
        return self.vm.wait_exit(timeout)

    def ended_status(self):
        code = self.vm.process.poll()
        return code >> 1 if code is not None and code & 1 else None

    def stop(self):
        self.vm.stop()

    def transcript(self):
        try:
            with open(os.path.join(self.workdir, ovmf_driver.DEBUG_FILE), "rb") as out:
                return out.read().decode("latin-1")
        except OSError:
            return None

    def logs(self):
        return [os.path.join(self.workdir, name) for name in self.LOGS]


class BochsSession(BootDiskSession):
    """The boot disk in Bochs: the program's output comes on COM1 (to a
    file), the reply and keys go into its X window."""

    LOGS = ("bochs.log", "com1.txt")

    def __init__(self, machine, image, workdir, launcher):
        super().__init__(bochs_driver.Bochs(image, workdir, adapter=machine.bochs_adapter, binary=machine.binary,
                                            popen=launcher.popen), workdir)

    def after_start(self):
        return {}

    def program_start(self):
        return 0

    def start(self):
        self.vm.wait_serial(re.escape(bochs_driver.BOOT_PREFIX + "running "))

    def capture_shown(self, path, timeout):
        """The screen a line on COM1 has said is ready, once Bochs's window
        shows it: Bochs draws its window on a timer of its own."""
        self.vm.wait_still(timeout=timeout)
        self.vm.screendump(path)

    def answer(self, reply):
        self.vm.wait_serial(re.escape(PROMPT))
        for char in reply:
            self.vm.press(char)
        self.vm.press("Return")

    def key(self):
        self.vm.press("space")

    def ended_status(self):
        found = re.findall(re.escape(bochs_driver.BOOT_PREFIX) + r"exit status (\d+)", self.vm.serial_text())
        return int(found[-1]) if found else None

    def transcript(self):
        return self.vm.transcript()
