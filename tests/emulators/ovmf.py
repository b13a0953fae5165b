"""QEMU machines with UEFI firmware (OVMF) for GOPCHECK: the display
devices, the firmware's two flash drives (a copy of the variable store
each run), and QEMU's debug console on port E9h, where GOPCHECK writes its
lines without the escape sequences of the firmware's serial terminal.

    from ovmf import OVMF_MACHINES, ovmf_options
    options = OVMF_MACHINES["ovmf-std"] + ovmf_options(workdir)  # for Qemu(..., machine=options)

FIRMWARES names Debian's two builds (x86_64, ia32) with their QEMU.
"""

import os
import shutil

OVMF_CODE = "/usr/share/OVMF/OVMF_CODE.fd"
OVMF_VARS = "/usr/share/OVMF/OVMF_VARS.fd"
DEBUG_FILE = "debugcon.txt"


class Firmware:
    """One build of OVMF: its flash files, the QEMU that runs it with the
    options it needs, and the name firmware boots from removable media."""

    def __init__(self, code, variables, qemu, options, boot_name):
        self.code, self.variables, self.qemu = code, variables, qemu
        self.options, self.boot_name = list(options), boot_name


# Debian's ovmf (x86-64) and ovmf-ia32, whose only build is the Secure Boot
# one: SMM on a q35 machine, the flash secure (no keys are enrolled, so an
# unsigned application runs).
FIRMWARES = {
    "x86_64": Firmware(OVMF_CODE, OVMF_VARS, "qemu-system-x86_64", [], "BOOTX64"),
    "ia32": Firmware("/usr/share/OVMF/OVMF32_CODE_4M.secboot.fd", "/usr/share/OVMF/OVMF32_VARS_4M.fd",
                     "qemu-system-i386",
                     ["-machine", "q35,smm=on", "-global", "driver=cfi.pflash01,property=secure,value=on"],
                     "BOOTIA32"),
}

OVMF_MACHINES = {
    "ovmf-std": ["-vga", "none", "-device", "VGA"],
    "ovmf-bochs-display": ["-vga", "none", "-device", "bochs-display"],
    "ovmf-qxl": ["-vga", "none", "-device", "qxl-vga"],
    "ovmf-vmware": ["-vga", "none", "-device", "vmware-svga"],
    "ovmf-virtio-vga": ["-vga", "none", "-device", "virtio-vga"],
    "ovmf-virtio-gpu": ["-vga", "none", "-device", "virtio-gpu-pci"],
    "ovmf-cirrus": ["-vga", "none", "-device", "cirrus-vga"],
    "ovmf-ramfb": ["-vga", "none", "-device", "ramfb"],
}


def _option_value(path):
    return path.replace(",", ",,")


def ovmf_options(workdir, firmware=OVMF_CODE, variables=OVMF_VARS, extra=()):
    """The firmware's options for a run in workdir: the code read-only, a
    copy of the variable store, the debug console into workdir."""
    os.makedirs(workdir, exist_ok=True)
    store = os.path.join(workdir, "OVMF_VARS.fd")
    shutil.copyfile(variables, store)
    return list(extra) + ["-drive", f"if=pflash,format=raw,readonly=on,file={_option_value(os.path.abspath(firmware))}",
            "-drive", f"if=pflash,format=raw,file={_option_value(os.path.abspath(store))}",
            "-debugcon", f"file:{_option_value(os.path.join(os.path.abspath(workdir), DEBUG_FILE))}"]
