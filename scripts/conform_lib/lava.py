"""conform lava-job: LAVA job definitions that run DCCHECK from its boot disk
and turn its case lines on COM1 into LAVA test cases with a monitors test.

  --board qemu (default): device_type qemu, the disk as a floppy. LAVA's qemu
    device type adds -nographic, so every result comes over COM1.
  --board x86: a PC of LAVA's x86 device types, booting the floppy image
    through iPXE with syslinux's memdisk over TFTP. Run end to end with QEMU
    standing in for the board (iPXE's lines reach COM1 through SeaBIOS's
    serial console); not yet tried on a real board.

The disk is a copy of dccheck.img with the modes in DCCHECK.ARG, written
beside the job; --image-url names where the lab will fetch it (default: the
file itself, as lava-run on this machine reads it)."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

import yaml

from . import dccheck, machines
from .options import PROG, Parser, bad, build_first, default_build
from .modes import parse_mode_list
from .results import check_writable, write_atomic

# LAVA's result words for DCCHECK's; a stage with no reference is neither
# a pass nor a failure of the card.
FIXUPDICT = {"PASS": "pass", "WARN": "pass", "FAIL": "fail", "SKIP": "skip", "UNVERIFIED": "unknown"}
# pexpect searches the console's stream, where ^ alone marks only the
# start of what is left of it: (?m) makes it every line's start.
PATTERN = "(?m)" + dccheck.CASE_PATTERN
MEMDISK = "/usr/lib/syslinux/memdisk"
DCCHECK_MOST_MODES = 64  # DCCHECK refuses more modes on its command line
TAIL_BYTES = 125  # the loader's NAME.ARG line: a command tail less its space and CR
JOB_NAME_BYTES = 200  # LAVA's job schema
# What the build folder holds that a job or its disk must not replace.
BUILD_OWN = tuple(machines.IMAGES) + tuple(machines.IMAGES.values()) + (
    "dctest", "dctest-dos.img", "dctest-dos.zip", "README.TXT", "CMakeCache.txt")


def monitors():
    return [{"name": "dccheck", "start": dccheck.BEGIN.strip(), "end": dccheck.END.strip(),
             "pattern": PATTERN, "fixupdict": dict(FIXUPDICT)}]


def job(device_type, name, minutes, deploy, boot, **more):
    """A job: deploy, boot, then the monitors test on DCCHECK's lines."""
    return {"device_type": device_type, "job_name": name,
            "timeouts": {"job": {"minutes": minutes + 10}, "action": {"minutes": minutes},
                         "connection": {"minutes": 2}},
            "priority": "medium", "visibility": "public", **more,
            "actions": [{"deploy": deploy}, {"boot": boot},
                        {"test": {"timeout": {"minutes": minutes}, "monitors": monitors()}}]}


def qemu_job(name, image_url, extra_options, minutes):
    deploy = {"to": "tmpfs", "timeout": {"minutes": 2},
              "images": {"floppy": {"image_arg": "-drive file={floppy},if=floppy,format=raw -boot a",
                                    "url": image_url}}}
    boot = {"method": "qemu", "media": "tmpfs", "timeout": {"minutes": 2}}
    return job("qemu", name, minutes, deploy, boot,
               context={"arch": "i386", "memory": 32, "extra_options": extra_options})


# The x86 template types iPXE's commands at 500 ms a character: about 270
# characters of them (the TFTP paths are long) cost 2 to 3 minutes.
X86_BOOT_MINUTES = 10


def x86_job(name, image_url, memdisk_url, minutes):
    # The "ramdisk" is the floppy image, not a cpio archive: LAVA must not
    # unpack it to add its modules or overlay.
    deploy = {"to": "tftp", "timeout": {"minutes": 5}, "kernel": {"url": memdisk_url, "type": "zimage"},
              "ramdisk": {"url": image_url, "install_modules": False, "install_overlay": False}, "os": "oe"}
    boot = {"method": "ipxe", "commands": "ramdisk", "timeout": {"minutes": X86_BOOT_MINUTES}}
    definition = job("x86", name, minutes, deploy, boot,
                     metadata={"note": "run with QEMU as the board; not yet tried on a real one"})
    definition["timeouts"]["job"]["minutes"] = minutes + 5 + X86_BOOT_MINUTES + 5
    return definition


# With -nographic QEMU has SeaBIOS copy the screen's text to COM1
# (etc/sercon-port); the loader writes COM1 itself, so every character would
# come twice and no marker would match. Port 0 turns the copy off.
NO_SERIAL_COPY = "-fw_cfg name=etc/sercon-port,string=0"


def qemu_options(machine):
    """The machine's QEMU options as LAVA's extra_options: each option with
    its value, one a list item."""
    options = machine.qemu_options
    return [f"{options[i]} {options[i + 1]}" for i in range(0, len(options), 2)] + [NO_SERIAL_COPY]


def check_modes(text):
    """The command tail DCCHECK gets for --modes ('' for all): the modes as
    DCCHECK takes them and within the loader's line."""
    numbers = parse_mode_list(text)
    if numbers is None:
        return ""
    twice = next((n for i, n in enumerate(numbers) if n in numbers[:i]), None)
    if twice is not None:
        raise ValueError(f"--modes: mode {twice:X} given twice (DCCHECK refuses it)")
    if len(numbers) > DCCHECK_MOST_MODES:
        raise ValueError(f"--modes: {len(numbers)} modes, DCCHECK takes at most {DCCHECK_MOST_MODES}")
    tail = " ".join(f"{n:X}" for n in numbers)
    if len(tail) > TAIL_BYTES:
        raise ValueError(f"--modes: {len(numbers)} modes make a command line of {len(tail)} bytes; the boot "
                         f"disk's loader passes at most {TAIL_BYTES} (run fewer modes a job)")
    return tail


def check_romfile(path):
    """A regular file whose path LAVA's extra_options keep whole (it joins
    and splits them at blanks)."""
    full = os.path.abspath(path)
    if any(c.isspace() for c in full) or not full.isprintable():
        raise ValueError(f"--romfile: {path!r}: LAVA would split a path with blanks or control characters")
    if not os.path.isfile(full):
        raise ValueError(f"--romfile: {path!r} is not a regular file" if os.path.exists(full)
                         else f"--romfile: no such file: {path}")
    return full


def job_name(machine, tail):
    name = f"dctest DCCHECK {machine} modes {tail.replace(' ', ',') or 'all'}"
    if len(name) > JOB_NAME_BYTES:
        name = f"dctest DCCHECK {machine[:120]} {len(tail.split())} modes"
    return name


def check_paths(out, image, build, source):
    """The job and its disk: writable, and neither the build's own files
    nor each other."""
    check_writable(out, "--out")
    check_writable(image, "--out (its disk)")
    own = {os.path.realpath(os.path.join(build, name)) for name in BUILD_OWN} | {os.path.realpath(source)}
    for path, what in ((out, "--out"), (image, "--out's disk")):
        if os.path.realpath(path) in own:
            raise ValueError(f"{what} {path} is one of the build's own files")


def main(argv):
    parser = Parser(prog=f"{PROG} lava-job", description=__doc__.splitlines()[0].split(": ", 1)[1],
                    epilog="\n".join(__doc__.splitlines()[2:]),
                    formatter_class=__import__("argparse").RawDescriptionHelpFormatter)
    parser.add_argument("--board", choices=("qemu", "x86"), default="qemu")
    parser.add_argument("--machine", default="qemu-lgpl-cirrus", metavar="NAME",
                        help=f"for --board qemu, the adapter and BIOS: {', '.join(machines.QEMU_MACHINES)}")
    parser.add_argument("--romfile", metavar="FILE", help="for --board qemu, a VGA BIOS of your own instead")
    parser.add_argument("--rom-device", default="VGA", metavar="DEVICE", help="its QEMU display device")
    parser.add_argument("--modes", default="all",
                        help="all, or mode numbers in hex separated by commas (each once; at most what DCCHECK "
                             f"takes and {TAIL_BYTES} bytes on its command line)")
    parser.add_argument("--build", default=default_build(), metavar="DIR", help="the folder with dccheck.img")
    parser.add_argument("--image-url", metavar="URL", help="where the lab fetches the disk (default: file://)")
    parser.add_argument("--memdisk-url", metavar="URL", help=f"for --board x86 (default: file://{MEMDISK})")
    parser.add_argument("--minutes", type=int, default=30, help="the test's timeout (default 30, at most 1440)")
    parser.add_argument("--out", required=True, metavar="JOB.yaml", help="the job; the disk goes beside it")
    args = parser.parse_args(argv)
    try:
        tail = check_modes(args.modes)
        if not 1 <= args.minutes <= 1440:
            raise ValueError("--minutes takes a number from 1 to 1440")
        source = os.path.join(args.build, "dccheck.img")
        if not os.path.isfile(source):
            raise ValueError(f"no dccheck.img in {args.build}; {build_first(args.build)}")
        machine = None
        if args.board == "qemu":
            if args.romfile is not None:
                qemu = shutil.which("qemu-system-i386")
                machines.check_rom_device(args.rom_device, qemu)
                machine = machines.make_machines([], [check_romfile(args.romfile)], args.rom_device, [],
                                                 "qemu-system-i386", "dosbox", "bochs")[0]
            elif args.machine in machines.QEMU_MACHINES:
                machine = machines.make_machines([args.machine], [], "VGA", [], "qemu-system-i386", "dosbox",
                                                 "bochs")[0]
            else:
                raise ValueError(f"unknown QEMU machine {args.machine!r} (known: {', '.join(machines.QEMU_MACHINES)})")
        out = os.path.abspath(args.out)
        stem = re.sub(r"\.ya?ml$", "", os.path.basename(out))
        image = os.path.join(os.path.dirname(out), stem + ".img")
        check_paths(out, image, args.build, source)
    except ValueError as error:
        bad(f"lava-job: {error}")
    image_url = args.image_url or "file://" + image
    name = job_name(machine.name if machine else "x86", tail)
    if args.board == "qemu":
        definition = qemu_job(name, image_url, qemu_options(machine), args.minutes)
    else:
        definition = x86_job(name, image_url, args.memdisk_url or "file://" + MEMDISK, args.minutes)
    disk = write_disk(source, image, tail)
    try:
        write_atomic(out, yaml.safe_dump(definition, sort_keys=False, width=1000))
        os.replace(disk, image)
    except BaseException:
        if os.path.exists(disk):
            os.unlink(disk)
        raise
    print(f"{args.out}: a LAVA job for {definition['device_type']}; its disk {image}")
    return 0


def write_disk(source, image, tail):
    """A copy of the disk beside image, with DCCHECK.ARG holding the tail;
    returns its temporary path (the caller renames it into place)."""
    folder = os.path.dirname(image)
    handle, disk = tempfile.mkstemp(dir=folder, prefix=".conform-", suffix=".img")
    os.close(handle)
    try:
        shutil.copyfile(source, disk)
        os.chmod(disk, 0o644)
        if tail:
            with tempfile.TemporaryDirectory(dir=folder, prefix=".conform-") as scratch:
                arg = os.path.join(scratch, "DCCHECK.ARG")
                with open(arg, "w", newline="") as out:
                    out.write(tail + "\r\n")
                subprocess.run(["mcopy", "-o", "-i", disk, arg, "::DCCHECK.ARG"], check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    except (OSError, subprocess.CalledProcessError) as error:
        os.unlink(disk)
        bad(f"lava-job: mcopy could not write DCCHECK.ARG: {error}")
    except BaseException:
        os.unlink(disk)
        raise
    return disk


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
