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

import yaml

from . import dccheck, machines
from .cli import Parser, bad, default_build
from .modes import parse_mode_list
from .results import check_writable, write_atomic

# LAVA's result words for DCCHECK's; a stage with no reference is neither
# a pass nor a failure of the card.
FIXUPDICT = {"PASS": "pass", "WARN": "pass", "FAIL": "fail", "SKIP": "skip", "UNVERIFIED": "unknown"}
# pexpect searches the console's stream, where ^ alone marks only the
# start of what is left of it: (?m) makes it every line's start.
PATTERN = "(?m)" + dccheck.CASE_PATTERN
MEMDISK = "/usr/lib/syslinux/memdisk"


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


def main(argv):
    parser = Parser(prog="conform lava-job", description=__doc__.splitlines()[0].split(": ", 1)[1],
                    epilog="\n".join(__doc__.splitlines()[2:]),
                    formatter_class=__import__("argparse").RawDescriptionHelpFormatter)
    parser.add_argument("--board", choices=("qemu", "x86"), default="qemu")
    parser.add_argument("--machine", default="qemu-lgpl-cirrus", metavar="NAME",
                        help=f"for --board qemu, the adapter and BIOS: {', '.join(machines.QEMU_MACHINES)}")
    parser.add_argument("--romfile", metavar="FILE", help="for --board qemu, a VGA BIOS of your own instead")
    parser.add_argument("--rom-device", default="VGA", metavar="DEVICE", help="its QEMU display device")
    parser.add_argument("--modes", default="all", help="all, or mode numbers in hex separated by commas")
    parser.add_argument("--build", default=default_build(), metavar="DIR", help="the folder with dccheck.img")
    parser.add_argument("--image-url", metavar="URL", help="where the lab fetches the disk (default: file://)")
    parser.add_argument("--memdisk-url", metavar="URL", help=f"for --board x86 (default: file://{MEMDISK})")
    parser.add_argument("--minutes", type=int, default=30, help="the test's timeout (default 30)")
    parser.add_argument("--out", required=True, metavar="JOB.yaml", help="the job; the disk goes beside it")
    args = parser.parse_args(argv)
    try:
        numbers = parse_mode_list(args.modes)
        if args.minutes < 1:
            raise ValueError("--minutes takes a number of 1 or more")
        source = os.path.join(args.build, "dccheck.img")
        if not os.path.exists(source):
            raise ValueError(f"no dccheck.img in {args.build}; build the project first")
        if args.board == "qemu":
            if args.romfile:
                machine = machines.make_machines([], [args.romfile], args.rom_device, [], "qemu-system-i386",
                                                 "dosbox", "bochs")[0]
            elif args.machine in machines.QEMU_MACHINES:
                machine = machines.make_machines([args.machine], [], "VGA", [], "qemu-system-i386", "dosbox",
                                                 "bochs")[0]
            else:
                raise ValueError(f"unknown QEMU machine {args.machine!r} (known: {', '.join(machines.QEMU_MACHINES)})")
        out = os.path.abspath(args.out)
        check_writable(out, "--out")
    except ValueError as error:
        bad(f"lava-job: {error}")
    stem = re.sub(r"\.ya?ml$", "", os.path.basename(out))
    image = os.path.join(os.path.dirname(out), stem + ".img")
    tail = " ".join(f"{n:X}" for n in numbers) if numbers else ""
    write_disk(source, image, tail)
    image_url = args.image_url or "file://" + image
    name = f"dctest DCCHECK {args.machine if args.board == 'qemu' else 'x86'} modes {args.modes}"
    if args.board == "qemu":
        definition = qemu_job(name, image_url, qemu_options(machine), args.minutes)
    else:
        definition = x86_job(name, image_url, args.memdisk_url or "file://" + MEMDISK, args.minutes)
    write_atomic(out, yaml.safe_dump(definition, sort_keys=False, width=1000))
    print(f"{args.out}: a LAVA job for {definition['device_type']}; its disk {image}")
    return 0


def write_disk(source, image, tail):
    shutil.copyfile(source, image)
    if not tail:
        return
    arg = image + ".arg"
    with open(arg, "w", newline="") as out:
        out.write(tail + "\r\n")
    try:
        subprocess.run(["mcopy", "-o", "-i", image, arg, "::DCCHECK.ARG"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    except (OSError, subprocess.CalledProcessError) as error:
        os.unlink(image)
        bad(f"lava-job: mcopy could not write DCCHECK.ARG: {error}")
    finally:
        os.unlink(arg)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
