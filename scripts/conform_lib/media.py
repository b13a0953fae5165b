"""The media a QEMU machine boots a program's disk from (--boot): the floppy
image, the partitioned stick NAME-usb.img, the CD NAME.iso, or the network:
a TFTP folder with syslinux's memdisk, the floppy image, an iPXE script and a
pxelinux configuration. conform pxe-folder writes such a folder for a lab.
A program's command tail goes into NAME.ARG on the medium's copy."""

import os
import shutil
import subprocess
import sys
import tempfile

BOOTS = ("floppy", "usb", "cdrom", "pxe")
MEMDISK = "/usr/lib/syslinux/memdisk"
PXELINUX = "/usr/lib/PXELINUX/pxelinux.0"
LDLINUX = "/usr/lib/syslinux/modules/bios/ldlinux.c32"
NIC_ROM = "/usr/lib/ipxe/qemu/efi-e1000.rom"  # QEMU's e1000 ROM, from Debian's ipxe-qemu
# Where the stick's FAT partition starts (BOOT_PARTITION_START sectors), for mtools.
PARTITION_OFFSET = 2048 * 512
FLOPPY_BYTES = 1474560
TAIL_ROOM = 125  # a command tail's bytes after its leading space
IPXE_SCRIPT = "boot.ipxe"


class MediaFailure(Exception):
    pass


def medium_file(program_image, boot):
    """The build's file a boot takes, from the program's floppy image name."""
    stem = program_image[:-len(".img")]
    return {"floppy": program_image, "usb": stem + "-usb.img", "cdrom": program_image,
            "pxe": program_image}[boot]


def tools(boot):
    return {"floppy": ["mcopy"], "usb": ["mcopy"], "cdrom": ["mcopy", "xorriso"], "pxe": ["mcopy"]}[boot]


def files(boot):
    """The files besides the build's that a boot needs."""
    return [MEMDISK, NIC_ROM] if boot == "pxe" else []


def check_tail(name, tail):
    if len(tail) > TAIL_ROOM or "\r" in tail or "\n" in tail:
        raise MediaFailure(f"{name}: a command tail is one line of at most {TAIL_ROOM} bytes, "
                           f"not {len(tail)}")


def with_arg(image, program, tail, path, run, offset=0):
    """A copy of image at path with program's NAME.ARG holding tail (when
    given), the copy whole or not there at all."""
    partial = path + ".partial"
    shutil.copyfile(image, partial)
    try:
        if tail:
            arg_name = os.path.splitext(program)[0] + ".ARG"
            check_tail(arg_name, tail)
            arg = os.path.join(os.path.dirname(path), arg_name)
            with open(arg, "w", newline="") as out:
                out.write(tail + "\r\n")
            target = f"{partial}@@{offset}" if offset else partial
            status, out = run(["mcopy", "-o", "-i", target, arg, "::" + arg_name])
            os.unlink(arg)
            if status != 0:
                raise MediaFailure(f"mcopy could not put {arg_name} on the disk: {out.strip()}")
        os.replace(partial, path)
    finally:
        if os.path.exists(partial):
            os.unlink(partial)
    return path


def cd_of(floppy, path, run):
    """An El Torito CD at path booting the floppy image in floppy emulation."""
    folder = path + ".files"
    partial = path + ".partial"
    os.makedirs(folder)
    try:
        shutil.copyfile(floppy, os.path.join(folder, "disk.img"))
        status, out = run(["xorriso", "-as", "mkisofs", "-quiet", "-V", "DCTEST", "-o", partial,
                           "-b", "disk.img", "-c", "boot.cat", folder])
        if status != 0:
            raise MediaFailure(f"xorriso could not make the CD: {out.strip()}")
        os.replace(partial, path)
    finally:
        shutil.rmtree(folder)
        if os.path.exists(partial):
            os.unlink(partial)
    return path


def check_runner_floppy(image):
    """Refuses a file that is not one of the build's boot floppies."""
    try:
        size = os.path.getsize(image)
        with open(image, "rb") as disk:
            sector = disk.read(512)
    except OSError as error:
        raise MediaFailure(f"{image}: {error.strerror}")
    if size != FLOPPY_BYTES or sector[3:11] != b"DCTEST  " or sector[510:] != b"\x55\xaa":
        raise MediaFailure(f"{image}: not one of dctest's 1.44 MB boot disks")


def ipxe_script(image_name):
    return (f"#!ipxe\n# The floppy image as drive A: through memdisk.\n"
            f"kernel memdisk floppy\ninitrd {image_name}\nboot\n")


def pxelinux_config(image_name):
    return (f"DEFAULT dctest\nPROMPT 0\nLABEL dctest\n  KERNEL memdisk\n  INITRD {image_name}\n"
            f"  APPEND floppy\n")


def write_pxe_folder(out, floppy, memdisk=MEMDISK, pxelinux=True):
    """The TFTP folder at out: memdisk, the floppy image, boot.ipxe, and
    (pxelinux) pxelinux.0, ldlinux.c32 and pxelinux.cfg/default. Written
    beside out and renamed when whole; out must not exist."""
    check_runner_floppy(floppy)
    needed = [memdisk] + ([PXELINUX, LDLINUX] if pxelinux else [])
    for path in needed:
        if not os.path.isfile(path):
            raise MediaFailure(f"no {path} (Debian's syslinux-common and pxelinux have it)")
    if os.path.lexists(out):
        raise MediaFailure(f"{out} exists already")
    parent = os.path.dirname(os.path.abspath(out)) or "."
    if not os.path.isdir(parent):
        raise MediaFailure(f"no folder {parent}")
    partial = tempfile.mkdtemp(prefix=".pxe-", dir=parent)
    try:
        name = os.path.basename(floppy) if floppy.endswith(".img") else "disk.img"
        shutil.copyfile(floppy, os.path.join(partial, name))
        shutil.copyfile(memdisk, os.path.join(partial, "memdisk"))
        with open(os.path.join(partial, IPXE_SCRIPT), "w") as script:
            script.write(ipxe_script(name))
        if pxelinux:
            shutil.copyfile(PXELINUX, os.path.join(partial, "pxelinux.0"))
            shutil.copyfile(LDLINUX, os.path.join(partial, "ldlinux.c32"))
            os.mkdir(os.path.join(partial, "pxelinux.cfg"))
            with open(os.path.join(partial, "pxelinux.cfg", "default"), "w") as config:
                config.write(pxelinux_config(name))
        os.chmod(partial, 0o755)
        os.rename(partial, out)
    except BaseException:
        shutil.rmtree(partial, ignore_errors=True)
        raise
    return out


def medium(build, program_image, program, tail, boot, workdir, run):
    """The path QEMU boots for program (DCTEST.COM ...) with its tail:
    the build's file itself when there is no tail to add, else a copy in
    workdir; for pxe a TFTP folder in workdir."""
    source = os.path.join(build, medium_file(program_image, boot))
    if boot == "usb":
        if not tail:
            return source
        return with_arg(source, program, tail, os.path.join(workdir, "tail-usb.img"), run, PARTITION_OFFSET)
    floppy = with_arg(source, program, tail, os.path.join(workdir, "tail.img"), run) if tail else source
    if boot == "floppy":
        return floppy
    if boot == "cdrom":
        return cd_of(floppy, os.path.join(workdir, "disk.iso"), run)
    folder = os.path.join(workdir, "tftp")
    if os.path.isdir(folder):
        shutil.rmtree(folder)
    return write_pxe_folder(folder, floppy, pxelinux=False)


def pxe_folder_main(argv):
    """conform pxe-folder OUT [--image IMG] [--modes LIST]."""
    from .cli import Parser, bad, default_build  # cli reaches this module through machines
    from .modes import parse_mode_list
    parser = Parser(prog="conform pxe-folder",
                    description="Writes a TFTP folder that boots DCCHECK's disk over the network: memdisk, "
                                "the disk with DCCHECK.ARG, boot.ipxe for iPXE and pxelinux.0 with "
                                "pxelinux.cfg/default for pxelinux.")
    parser.add_argument("out", metavar="OUT", help="the folder to write; it must not exist")
    parser.add_argument("--image", metavar="IMG", help="the boot disk (default: the build's dccheck.img)")
    parser.add_argument("--modes", default="all", help="DCCHECK's modes: all, or numbers in hex by commas")
    parser.add_argument("--tail", metavar="TEXT", help="DCCHECK.ARG's line itself instead of --modes")
    parser.add_argument("--memdisk", default=MEMDISK, metavar="FILE", help=f"memdisk (default {MEMDISK})")
    parser.add_argument("--build", default=default_build(), metavar="DIR", help="the folder with dccheck.img")
    args = parser.parse_args(argv)

    def run(command):
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        return done.returncode, done.stdout.decode(errors="replace")

    out = os.path.abspath(args.out)
    scratch = None
    try:
        image = args.image or os.path.join(args.build, "dccheck.img")
        check_runner_floppy(image)
        if args.tail is not None:
            tail = args.tail
        else:
            numbers = parse_mode_list(args.modes)
            tail = " ".join(f"{n:X}" for n in numbers) if numbers else ""
        check_tail("DCCHECK.ARG", tail)
        if not os.path.isfile(args.memdisk):
            raise MediaFailure(f"--memdisk: no such file: {args.memdisk}")
        if os.path.lexists(out):
            raise MediaFailure(f"{args.out} exists already")
        scratch = tempfile.mkdtemp(prefix=".pxe-disk-", dir=os.path.dirname(out) or ".")
        disk = with_arg(image, "DCCHECK.COM", tail, os.path.join(scratch, os.path.basename(image)), run) \
            if tail else image
        write_pxe_folder(out, disk, args.memdisk)
    except (MediaFailure, ValueError, OSError) as error:
        bad(f"pxe-folder: {error}")
    finally:
        if scratch:
            shutil.rmtree(scratch, ignore_errors=True)
    print(f"{args.out}: a TFTP folder; iPXE runs {IPXE_SCRIPT}, pxelinux runs pxelinux.0")
    return 0


if __name__ == "__main__":
    sys.exit(pxe_folder_main(sys.argv[1:]))
