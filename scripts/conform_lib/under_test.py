"""What a run is of, beside dctest's own version: each machine's emulator
and its version, its video BIOS (file, SHA-256, and the strings of VBE 00h
from PROBE.COM's lines: the OEM, and VBE 2.0's vendor, product and revision),
its options, the date and the release the user names. Kept in results.json
as "under_test", a record a machine, for `conform site`."""

import datetime
import hashlib
import os
import re
import subprocess

QEMU_DATA = ("/usr/share/qemu", "/usr/share/seabios", "/usr/lib/ipxe/qemu")
# The ROM QEMU loads for a display device given without romfile=.
QEMU_ROMS = {"std": "vgabios-stdvga.bin", "VGA": "vgabios-stdvga.bin", "cirrus": "vgabios-cirrus.bin",
             "cirrus-vga": "vgabios-cirrus.bin", "ati-vga": "vgabios-ati.bin", "vmware-svga": "vgabios-vmware.bin",
             "qxl-vga": "vgabios-qxl.bin", "virtio-vga": "vgabios-virtio.bin", "bochs-display": "vgabios-bochs-display.bin"}
OEM = re.compile(r'^4F00 ax=004F sig=VESA .*? oem="(.*)"\s*$', re.M)
# PROBE.COM's last line, VBE 00h asked with "VBE2": the strings, each at most
# 56 characters and without a quote (the probe shows one as '.'), or why
# there are none. Older probes and DCCHECK's /PROBE file have no such line.
VBE2_LINE = re.compile(r"^4F00 VBE2 .*$", re.M)
VBE2 = re.compile(r'4F00 VBE2 ax=004F sig=VESA ver=[0-9A-F]{4} vendor="([ !#-~]{0,56})" product="([ !#-~]{0,56})" '
                  r'rev="([ !#-~]{0,56})"\s*')
VBE2_NONE = re.compile(r"4F00 VBE2 ax=[0-9A-F]{4} sig=[ -~]{4} ver=[0-9A-F]{4} no strings: [ -~]{1,80}\s*")
NO_STRINGS = (None, None, None)
# DCCHECK's start marker: "dctest 0.1.0, VBE 2.0, 4096 KB, 21 modes listed, OEM".
BEGIN = re.compile(r"^dctest (\S+?),(?: VBE [\d.]+, \d+ KB, \d+ modes listed(?:, (.*))?)?\s*$")
TEXT_MOST = 200  # characters of a string the user or a BIOS gives
VERSION_WAIT = 20  # seconds: a last-resort bound on `EMULATOR --version`


def now():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def check_date(text, option="--date"):
    """A date as the user gives it: YYYY-MM-DD, or with THH:MM[:SS][Z]."""
    for shape in ("%Y-%m-%d", "%Y-%m-%dT%H:%M", "%Y-%m-%dT%H:%M:%S", "%Y-%m-%dT%H:%M:%SZ"):
        try:
            datetime.datetime.strptime(text, shape)
            return text
        except ValueError:
            pass
    raise ValueError(f"{option}: not a date YYYY-MM-DD[THH:MM[:SS]]: {text[:40]!r}")


def check_text(text, option):
    """Free text of the user's (a release, a card): one printable line."""
    if not text.strip() or len(text) > TEXT_MOST or not text.isprintable():
        raise ValueError(f"{option}: not one printable line of 1 to {TEXT_MOST} characters: {text[:40]!r}")
    return text


def sha256(path):
    try:
        with open(path, "rb") as data:
            return hashlib.sha256(data.read()).hexdigest()
    except OSError:
        return None


def emulator_version(machine):
    """The first line an emulator says of its version (Bochs: its banner)."""
    if machine.emulator == "bochs":
        command = [machine.binary, "-n", "-q", "display_library: nogui", "log: -"]
        wanted = re.compile(r"Bochs x86 Emulator \S+")
    else:
        command = [machine.binary, "--version"]
        wanted = re.compile(r"\S.*")
    try:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=VERSION_WAIT)
    except (OSError, subprocess.TimeoutExpired) as error:
        return f"unknown ({type(error).__name__})"
    match = wanted.search(done.stdout.decode(errors="replace"))
    return match.group(0).strip() if match else "unknown"


def bios_file(machine):
    """The video BIOS the machine runs, or None where it is built in (DOSBox)."""
    if machine.emulator == "bochs":
        import bochs as bochs_driver
        return bochs_driver.ADAPTERS[machine.bochs_adapter][0]
    if machine.emulator != "qemu":
        return None
    options = " ".join(machine.qemu_options)
    rom = re.search(r"romfile=((?:[^,]|,,)+)", options)
    if rom:
        return rom.group(1).replace(",,", ",")
    device = re.search(r"-device (\S+?)(?:,|\s|$)", options)
    vga = re.search(r"-vga (\S+)", options)
    name = QEMU_ROMS.get(device.group(1) if device else vga.group(1) if vga else "std")
    found = [os.path.join(d, name) for d in QEMU_DATA if name and os.path.isfile(os.path.join(d, name))]
    return os.path.realpath(found[0]) if found else name


def bios(path, oem, strings=NO_STRINGS):
    """strings: the VBE 2.0 vendor, product and revision, null where no probe line gave them."""
    vendor, product, revision = strings
    return {"file": os.path.basename(path) if path else None, "path": path,
            "sha256": sha256(path) if path and os.path.isfile(path) else None,
            "oem": oem, "vendor": vendor, "product": product, "revision": revision}


def oem_of_probe(table_text):
    match = OEM.search(table_text or "")
    return match.group(1) if match else None


def strings_of_probe(table_text):
    """(vendor, product, revision) from the probe's VBE 2.0 line; NO_STRINGS
    where it has none, says why none, or is not the probe's."""
    line = VBE2_LINE.search(table_text or "")
    match = VBE2.fullmatch(line.group(0)) if line else None
    return match.groups() if match else NO_STRINGS


def check_probe(text, path):
    """A real PC's PROBE.COM output, for --probe: its VBE 00h line, and a VBE
    2.0 line of the probe's grammar where it has one. ValueError names the line."""
    if not re.search(r"^4F00 ax=[0-9A-F]{4} ", text, re.M):
        raise ValueError(f"--probe: {path} is not PROBE.COM's output: no line '4F00 ax=...'")
    for number, line in enumerate(text.splitlines(), 1):
        if line.startswith("4F00 VBE2") and not (VBE2.fullmatch(line) or VBE2_NONE.fullmatch(line)):
            raise ValueError(f"--probe: {path} line {number}: not PROBE.COM's VBE 2.0 line: {line[:80]!r}")
    return text


def of_machine(machine, table_text, release, date, dctest_version):
    return {"emulator": machine.emulator, "emulator_version": emulator_version(machine),
            "bios": bios(bios_file(machine), oem_of_probe(table_text), strings_of_probe(table_text)),
            "options": machine.about, "date": date, "release": release, "dctest": dctest_version, "card": None}


def of_real_pc(begin, release, date, card, rom, probe_text=None):
    """A real PC's record from DCCHECK's (or GOPCHECK's) start marker; rom a
    dump of its BIOS, probe_text PROBE.COM's output there, each if given."""
    match = BEGIN.match(begin.strip())
    version, oem = (match.group(1), match.group(2)) if match else ("unknown", None)
    if not match and (gop := re.match(r"dctest (\S+?), ", begin.strip())):
        version = gop.group(1)  # GOPCHECK's: the firmware's vendor follows, no VBE BIOS
    return {"emulator": "real", "emulator_version": None,
            "bios": bios(rom, oem or oem_of_probe(probe_text), strings_of_probe(probe_text)), "options": None,
            "date": date, "release": release, "dctest": version, "card": card}


def dctest_version(dctest):
    """The host build's version ("0.1.0"), which its DOS programs share."""
    try:
        done = subprocess.run([dctest, "--version"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=VERSION_WAIT)
    except (OSError, subprocess.TimeoutExpired):
        return "unknown"
    match = re.match(r"dctest (\S+)", done.stdout.decode(errors="replace"))
    return match.group(1) if match else "unknown"


def argument(check, option):
    def parse(text):
        import argparse
        try:
            return check(text, option)
        except ValueError as error:
            raise argparse.ArgumentTypeError(str(error).split(": ", 1)[1])
    return parse


def add_options(parser):
    """--release and --date, for a run and an import."""
    parser.add_argument("--release", type=argument(check_text, "--release"), metavar="TEXT",
                        help="what is under test, as you name it (an emulator's or a BIOS's release or commit)")
    parser.add_argument("--date", type=argument(check_date, "--date"), metavar="DATE",
                        help="the run's date, YYYY-MM-DD[THH:MM[:SS]] (default: now, in UTC)")
