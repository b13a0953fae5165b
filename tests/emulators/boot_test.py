#!/usr/bin/env python3
"""The boot loader in QEMU, from a disk with DCTEST.COM, DOSCHECK.COM and
SVCTEST.COM: its menu (a digit on COM1 or the keyboard, Enter, or nothing for
five seconds), the DOS calls it serves, the command tail from NAME.ARG,
Ctrl-C at a line read, and DOSCHECK.COM's real-mode checks on real BIOSes.
Then disks made here: a menu of more than nine programs, the largest program
the loader takes and one byte more, an MZ executable larger than 64 KB and
two it refuses, a machine without a video BIOS, and
PROBE.COM's COM1 output replayed by dctest --modes as it came."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from qemu import MACHINES, Qemu, QemuEnded, QemuFailure  # noqa: E402

MENU = ("dctest boot: programs on this disk:\r\n"
        "dctest boot:   1  DCTEST.COM\r\n"
        "dctest boot:   2  DOSCHECK.COM\r\n"
        "dctest boot:   3  SVCTEST.COM\r\n"
        "dctest boot: choose 1-3; in 5 s or at Enter: DCTEST.COM\r\n")

SERVICES = ("services!\r\n"
            "psp 20CD 000D FFFE 0000\r\n"
            "path A:\\SVCTEST.COM\r\n"
            "version 0005\r\n"
            "ioctl 0 NC 80D3 80D3\r\n"
            "create CF 0005 \r\n"
            "open CF 0005 \r\n"
            "write 7 CF 0006 \r\n"
            "vector 1234\r\n"
            "line?\r\n"
            "ab\b \bc\r\n"              # the echo, with the Backspace taken back
            "line 0004 61630D0A\r\n"    # the LF after the CR is not a second line end
            "keys 00 4D\r\n")


def wait_menu(vm):
    match = vm.wait_serial(re.escape("dctest boot: programs"))
    vm.wait_serial(re.escape(MENU[-40:]))
    menu = vm.serial_text()[match.start():]
    if not menu.startswith(MENU):
        raise QemuFailure("menu differs:\n" + menu)
    return time.monotonic()


MENU_TICKS = 91  # 5 s of the BIOS's 18.2 ticks


def stopped(vm, read, halted=False):
    """read(vm) with the machine stopped; with halted, at a moment its
    processor waits in HLT, where its registers are the loader's own and not
    an interrupt handler's."""
    for _ in range(200):
        vm.command_qmp("stop")
        try:
            if not halted or vm.halted():
                return read(vm)
        finally:
            vm.command_qmp("cont")
        time.sleep(0.01)
    raise QemuFailure("the processor never waited in HLT")


def bios_ticks(vm):
    return int(re.search(r":\s*0x([0-9a-f]+)", vm.monitor("xp /1hx 0x46c")).group(1), 16)


def default_after_five_seconds(vm):
    """Measured on the machine's own clock: the loader's wait keeps the tick
    count it started at in DX, and the count once DCTEST.COM runs is at
    least 91 ticks on. The test's own delay in seeing the line adds to it;
    2 s of slack for that on a busy machine."""
    wait_menu(vm)
    registers = stopped(vm, lambda vm: vm.monitor("info registers"), halted=True)
    start = int(re.search(r"EDX=([0-9a-f]{8})", registers).group(1), 16) & 0xFFFF
    vm.wait_serial(re.escape("running DCTEST.COM\r\n"), timeout=30)
    waited = (stopped(vm, bios_ticks) - start) & 0xFFFF
    if not MENU_TICKS <= waited <= MENU_TICKS + 36:
        raise QemuFailure(f"DCTEST.COM ran after {waited} ticks, not {MENU_TICKS}")
    vm.start_program("DCTEST.COM", via=None)
    vm.wait_serial(re.escape("<ret>\r\n"))
    vm.send_serial("101\r")
    vm.wait_serial(re.escape("continue.\r\n"))
    vm.send_serial(" ")
    status = vm.wait_exit()
    if status != 1 or not vm.transcript().endswith("bit per pixel modes.\r\n"):
        raise QemuFailure(f"8-bit mode 101h: status {status}\n{vm.transcript()}")
    return f"DCTEST.COM after {waited} ticks; 101h refused, status 1"


def dos_check(vm):
    wait_menu(vm)
    vm.start_program("DOSCHECK.COM")
    status = vm.wait_exit()
    if status != 0 or vm.transcript() != "dos checks: 0 failed\r\n":
        raise QemuFailure(f"status {status}\n{vm.transcript()}")
    return "dos checks: 0 failed"


def services(vm):
    wait_menu(vm)
    vm.start_program("SVCTEST.COM", via="keyboard")
    vm.wait_serial(re.escape("line?\r\n"))
    vm.send_serial("ab\x7fc\r\n")
    vm.wait_serial(re.escape("keys "))
    vm.send_key("right")
    status = vm.wait_exit()
    got = vm.transcript()
    unknown = re.search(r"dctest boot: unknown DOS call AH=19h, AX=19[0-9A-F]{2}h\r\n"
                        r"dctest boot: exit status 126, video mode 03h\r\n", vm.serial_text())
    if status != 126 or got != SERVICES or not unknown:
        raise QemuFailure(f"status {status}\n--- expected\n{SERVICES}--- got\n{vm.serial_text()}")
    return "every call as served; unknown call 19h ends with status 126"


def ctrl_c_at_reply(vm):
    wait_menu(vm)
    vm.send_serial("\r")
    vm.start_program("DCTEST.COM", via=None)
    vm.wait_serial(re.escape("<ret>\r\n"))
    vm.send_serial("11\x03")
    status = vm.wait_exit()
    expected = "Enter a 15, 16 or 24bit VESA mode in (hex) ei; 110<ret>\r\n11^C\r\n"
    if status != 1 or vm.transcript() != expected:
        raise QemuFailure(f"status {status}\n{vm.transcript()!r}")
    return "^C, status 1"


def halts_without_debug_exit(vm):
    wait_menu(vm)
    vm.send_key("ret")
    vm.start_program("DCTEST.COM", via=None)
    vm.wait_serial(re.escape("<ret>\r\n"))
    vm.send_serial("101\r")
    vm.wait_serial(re.escape("continue.\r\n"))
    vm.send_serial(" ")
    vm.wait_serial(re.escape("dctest boot: exit status 1, video mode 03h\r\n"
                             "dctest boot: halted\r\n"))
    time.sleep(1)
    if vm.process.poll() is not None:
        raise QemuFailure(f"QEMU ended with {vm.process.returncode}")
    if not vm.halted():
        raise QemuFailure("the processor runs on after the end")
    vm.screendump(os.path.join(vm.workdir, "halted.png"))
    return "exit status 1 on COM1 and on screen, halted"


def qmp_after_qemu_ended(vm):
    """QEMU gone under the driver, as when a program's last key ends it before
    QMP's reply: the key goes without a traceback, a later command says QEMU
    ended."""
    wait_menu(vm)
    vm.process.kill()
    vm.send_key("ret")
    try:
        vm.monitor("info registers")
    except QemuEnded as ended:
        return str(ended).splitlines()[0]
    raise QemuFailure("a QMP command after QEMU ended did not say so")


# SVCTEST.ARG's line -> the tail's length and first byte, as SVCTEST.COM
# prints them from its PSP, or REFUSED: the loader ends the run before the
# program starts, as a cut line would pass other options.
REFUSED = "refused"
TAILS = [
    ("", "000D"),           # an empty line: no tail
    ("abc", "0420"),        # a space before, as DOS gives it
    ("a\tb", "0420"),       # a tab is part of the line
    ("ab\x1acd", "0320"),   # DOS's end of a text file ends it
    ("x" * 125, "7E20"),    # the most: 126 bytes and the CR fill the PSP
    ("x" * 126, REFUSED),
    (" " * 122 + "1111", REFUSED),  # cut, it would check mode 111h
    ("x" * 600, REFUSED),   # past the first sector
]
LONG_TAIL = (r"dctest boot: the \.ARG line of SVCTEST\.COM is longer than the 125 bytes of a command tail\r\n"
             r"dctest boot: exit status 125, video mode 03h\r\n")


def command_tails(args, root):
    """Failures of SVCTEST.COM run with each SVCTEST.ARG on a copy of the disk."""
    failures = []
    for number, (line, expected) in enumerate(TAILS):
        folder = os.path.join(root, f"tail-{number}")
        os.makedirs(folder)
        image = os.path.join(folder, "tail.img")
        shutil.copyfile(args.image, image)
        with open(os.path.join(folder, "SVCTEST.ARG"), "w", newline="") as out:
            out.write(line + "\r\n")
        subprocess.run([args.mcopy, "-i", image, os.path.join(folder, "SVCTEST.ARG"), "::SVCTEST.ARG"],
                       check=True)
        try:
            with Qemu(image, os.path.join(folder, "qemu"), MACHINES["qemu-std"], qemu=args.qemu) as vm:
                wait_menu(vm)
                vm.start_program("SVCTEST.COM")
                if expected == REFUSED:
                    status = vm.wait_exit()
                    got = REFUSED if status == 125 and re.search(LONG_TAIL, vm.serial_text()) else \
                        f"status {status}: {vm.serial_text()[-300:]!r}"
                else:
                    got = vm.wait_serial(r"psp 20CD ([0-9A-F]{4})").group(1)
            if got != expected:
                failures.append(f"tail of {len(line)} characters: {got}, not {expected}")
        except QemuFailure as failure:
            failures.append(f"tail of {len(line)} characters: {failure}")
    return failures


CASES = [
    (default_after_five_seconds, "qemu-std", "floppy"),
    (dos_check, "qemu-lgpl-std", "disk"),
    (dos_check, "qemu-cirrus", "floppy"),
    (services, "qemu-std", "floppy"),
    (ctrl_c_at_reply, "qemu-lgpl-cirrus", "disk"),
    (halts_without_debug_exit, "qemu-cirrus", "floppy"),
    (qmp_after_qemu_ended, "qemu-std", "floppy"),
]


# ---------------------------------------------------------------- disks made here

class Disks:
    """Boot disks of the blank one, with files (name, bytes) in directory order."""

    def __init__(self, args, root):
        self.args, self.root = args, root

    def file_of(self, image, name):
        return subprocess.run([self.args.mcopy, "-i", image, "::" + name, "-"], check=True,
                              stdout=subprocess.PIPE).stdout

    def size_com(self, size):
        out = os.path.join(self.root, f"size-{size:X}.com")
        subprocess.run([self.args.nasm, "-f", "bin", f"-DSIZE={size}", "-o", out,
                        os.path.join(HERE, "size.asm")], check=True)
        with open(out, "rb") as com:
            return com.read()

    def exe(self, relocations=0, extra=0):
        """EXE.COM of exe.asm: a 96 KB MZ image claiming relocations and
        needing extra paragraphs past it."""
        out = os.path.join(self.root, f"exe-{relocations}-{extra:X}.com")
        subprocess.run([self.args.nasm, "-f", "bin", f"-DRELOCATIONS={relocations}", f"-DEXTRA={extra}",
                        "-o", out, os.path.join(HERE, "exe.asm")], check=True)
        with open(out, "rb") as exe:
            return exe.read()

    def make(self, folder, files):
        os.makedirs(folder)
        image = os.path.join(folder, "disk.img")
        shutil.copyfile(self.args.blank, image)
        for name, data in files:
            path = os.path.join(folder, name)
            with open(path, "wb") as out:
                out.write(data)
            subprocess.run([self.args.mcopy, "-i", image, path, "::" + name], check=True)
        return image


def many_programs(disks, count):
    """SVCTEST.COM under count names, DCTEST.COM the tenth, and an ARG file
    for the last after all of them."""
    svctest = disks.file_of(disks.args.image, "SVCTEST.COM")
    names = [f"SVC{n:02}.COM" for n in range(1, count + 1)]
    names[9] = "DCTEST.COM"
    files = [(name, disks.file_of(disks.args.image, "DCTEST.COM") if name == "DCTEST.COM" else svctest)
             for name in names]
    return files + [(names[-1].replace(".COM", ".ARG"), b"xyz\r\n")]


def menu_of(names, default, more=0):
    keys = "123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    shown = names[:len(keys)]
    lines = ["dctest boot: programs on this disk:"]
    lines += [f"dctest boot:   {keys[i]}  {name}" for i, name in enumerate(shown)]
    choose = "1-" + keys[len(shown) - 1] if len(shown) <= 9 else "1-9 or A-" + keys[len(shown) - 1]
    left_out = f" ({more} more not shown)" if more else ""
    lines.append(f"dctest boot: choose {choose}{left_out}; in 5 s or at Enter: {default}")
    return "".join(line + "\r\n" for line in lines)


def eleven_programs(vm, files):
    names = [name for name, _ in files if name.endswith(".COM")]
    expected = menu_of(names, "DCTEST.COM")
    vm.wait_serial(re.escape(expected[-30:]))
    if expected not in vm.serial_text():
        raise QemuFailure("menu differs:\n" + vm.serial_text())
    vm.send_serial("b")  # a letter in either case
    vm.wait_serial(re.escape("dctest boot: running SVC11.COM\r\n"))
    tail = vm.wait_serial(r"psp 20CD ([0-9A-F]{4})").group(1)
    vm.wait_serial(re.escape("path A:\\SVC11.COM\r\n"))
    if tail != "0420":
        raise QemuFailure(f"SVC11.ARG after the tenth program: tail {tail}, not 0420")
    return "keys 1-9 and A-B; B ran SVC11.COM with the tail of SVC11.ARG"


def thirty_seven_programs(vm, files):
    names = [name for name, _ in files if name.endswith(".COM")]
    choose = menu_of(names, "DCTEST.COM", more=2).splitlines()[-1]
    vm.wait_serial(re.escape(choose + "\r\n"))
    return "35 in the menu, the 2 more named"


def runs_intact(vm, files):
    status = vm.wait_exit()
    if status != 0 or vm.transcript() != "last bytes intact\r\n":
        raise QemuFailure(f"status {status}\n{vm.serial_text()}")
    return f"{len(files[0][1])} bytes run, their last bytes intact"


def refused_as_too_large(vm, files):
    status = vm.wait_exit()
    expected = ("dctest boot: the program is larger than a COM file can be\r\n"
                "dctest boot: exit status 127, video mode 03h\r\n")
    if status != 127 or expected not in vm.serial_text():
        raise QemuFailure(f"status {status}\n{vm.serial_text()}")
    return f"{len(files[0][1])} bytes refused, status 127"


def refused_with(line):
    def check(vm, files):
        status = vm.wait_exit()
        expected = f"dctest boot: {line}\r\ndctest boot: exit status 127, video mode 03h\r\n"
        if status != 127 or expected not in vm.serial_text():
            raise QemuFailure(f"status {status}\n{vm.serial_text()}")
        return f"refused: {line}"
    return check


def executable_runs(vm, files):
    status = vm.wait_exit()
    if status != 0 or vm.transcript() != "started as its header says, last bytes intact\r\n":
        raise QemuFailure(f"status {status}\n{vm.serial_text()}")
    return f"{len(files[0][1])} bytes of MZ executable run as its header says"


def no_video_bios(vm, files):
    status = vm.wait_exit()
    if status != 0 or not vm.serial_text().endswith("dctest boot: exit status 0, no video BIOS\r\n"):
        raise QemuFailure(f"status {status}\n{vm.serial_text()}")
    return "the last line names no video mode"


LARGEST = 0x10000 - 0x100 - 0x400  # the PSP and 1 KB of stack above the program

# name, the disk's files, machine, check(vm, files)
LOADER_CASES = [
    ("eleven-programs", lambda d: many_programs(d, 11), "qemu-std", eleven_programs),
    ("thirty-seven-programs", lambda d: many_programs(d, 37), "qemu-std", thirty_seven_programs),
    ("largest-program", lambda d: [("SIZE.COM", d.size_com(LARGEST))], "qemu-std", runs_intact),
    ("one-byte-larger", lambda d: [("SIZE.COM", d.size_com(LARGEST + 1))], "qemu-std", refused_as_too_large),
    ("no-video-bios", lambda d: [("SIZE.COM", d.size_com(LARGEST))], "no-vga", no_video_bios),
    ("executable", lambda d: [("EXE.COM", d.exe())], "qemu-std", executable_runs),
    ("executable-relocations", lambda d: [("EXE.COM", d.exe(relocations=1))], "qemu-std",
     refused_with("the program's relocations are not served")),
    # 96 KB and 512 KB more do not fit above the loader's 128 KB of 640.
    ("executable-memory", lambda d: [("EXE.COM", d.exe(extra=0x8000))], "qemu-std",
     refused_with("the program needs more memory than there is")),
]
NO_VGA = ["-vga", "none"]


def loader_cases(args, root):
    disks = Disks(args, root)
    failures = []
    for name, files_of, machine, check in LOADER_CASES:
        folder = os.path.join(root, name)
        started = time.monotonic()
        try:
            files = files_of(disks)
            image = disks.make(folder, files)
            options = NO_VGA if machine == "no-vga" else MACHINES[machine]
            with Qemu(image, os.path.join(folder, "qemu"), options, qemu=args.qemu) as vm:
                note = check(vm, files)
            print(f"{name}: {note} [{time.monotonic() - started:.1f} s]", flush=True)
        except QemuFailure as failure:
            failures.append(f"{name}: {failure}")
    return failures


def probe_replays(args, root):
    """PROBE.COM's output from probe.img, COM1 as it came with the loader's
    lines, is a mode table for dctest --modes: the same as the stored one."""
    folder = os.path.join(root, "probe")
    with Qemu(args.probe_image, os.path.join(folder, "qemu"), MACHINES["qemu-std"], qemu=args.qemu) as vm:
        status = vm.wait_exit(120)
        com1 = vm.serial_text()
    if status != 0:
        raise QemuFailure(f"PROBE.COM ended with {status}")
    table = os.path.join(folder, "com1.txt")
    with open(table, "w", newline="") as out:
        out.write(com1)
    listed = [subprocess.run([args.host, "--modes", modes, "--list-modes"], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True)
              for modes in (table, os.path.join(args.tables, "seavgabios-std.txt"))]
    if listed[0].returncode != 0 or listed[0].stdout != listed[1].stdout:
        raise QemuFailure(f"dctest --modes {table}: status {listed[0].returncode}\n{listed[0].stdout}")
    return f"{len(listed[0].stdout.splitlines())} lines of --list-modes, as from the stored table"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--image", required=True, help="a boot disk with the three programs")
    parser.add_argument("--blank", required=True, help="the blank boot disk")
    parser.add_argument("--probe-image", required=True, help="the boot disk with PROBE.COM")
    parser.add_argument("--host", required=True, help="the host build's dctest")
    parser.add_argument("--tables", required=True, help="the stored mode tables (tests/data)")
    parser.add_argument("--qemu", default="qemu-system-i386")
    parser.add_argument("--mcopy", default="mcopy")
    parser.add_argument("--nasm", default="nasm")
    parser.add_argument("--keep", help="leave the logs in this folder")
    args = parser.parse_args()
    if shutil.which(args.qemu) is None:
        print(f"boot test: {args.qemu} is missing (Debian: qemu-system-x86)")
        return 1
    root = args.keep or tempfile.mkdtemp(prefix="dctest-boot-", dir=os.getcwd())
    os.makedirs(root, exist_ok=True)
    failed = 0
    for check, machine, boot in CASES:
        name = f"{check.__name__}-{machine}-{boot}"
        started = time.monotonic()
        try:
            with Qemu(args.image, os.path.join(root, name), MACHINES[machine], boot=boot,
                      qemu=args.qemu, debug_exit=check is not halts_without_debug_exit) as vm:
                note = check(vm)
            print(f"{name}: {note} [{time.monotonic() - started:.1f} s]", flush=True)
        except QemuFailure as failure:
            failed += 1
            print(f"FAILED {name}: {failure}", flush=True)
    tail_failures = command_tails(args, root)
    for failure in tail_failures:
        print(f"FAILED command tail: {failure}", flush=True)
    if not tail_failures:
        print(f"command tails from SVCTEST.ARG: {len(TAILS)} passed", flush=True)
    failed += len(tail_failures)
    loader_failures = loader_cases(args, root)
    try:
        print(f"probe: {probe_replays(args, root)}", flush=True)
    except QemuFailure as failure:
        loader_failures.append(f"probe: {failure}")
    for failure in loader_failures:
        print(f"FAILED {failure}", flush=True)
    failed += len(loader_failures)
    if not args.keep and failed == 0:
        shutil.rmtree(root, ignore_errors=True)
    elif failed:
        print(f"logs left in {root}")
    total = len(CASES) + len(TAILS) + len(LOADER_CASES) + 1
    print(f"{total - failed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
