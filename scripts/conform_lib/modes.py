"""Mode tables as PROBE.COM prints them."""

import re

DEPTHS = (15, 16, 24)  # what DCTEST.COM draws
DISPLAY_DEPTHS = (8,) + DEPTHS  # what DISPLAY.COM draws

_MODE_LINE = re.compile(r"M ([0-9A-Fa-f]{4}) (\d+)x(\d+) bpp(\d+) ")
_INFO_LINE = re.compile(r"4F00 ax=([0-9A-F]{4}) sig=(.{4})")


class Mode:
    """kind "vbe" (a VESA mode from PROBE.COM) or "gop" (a mode of UEFI's
    Graphics Output Protocol, from GOPCHECK's LIST)."""

    def __init__(self, number, width, height, bits, line, kind="vbe"):
        self.number, self.width, self.height, self.bits, self.line = number, width, height, bits, line
        self.kind = kind

    @property
    def name(self):
        return f"{self.number:03X}"

    def geometry(self):
        return f"{self.width}x{self.height}x{self.bits}"

    def describe(self):
        return f"{self.width}x{self.height}, {self.bits} bits"


def parse_table(text):
    """The modes of a probe's output in the BIOS's order, and whether the
    output is whole (its END line)."""
    modes = []
    complete = False
    for line in text.splitlines():
        match = _MODE_LINE.match(line)
        if match:
            modes.append(Mode(int(match.group(1), 16), int(match.group(2)), int(match.group(3)),
                              int(match.group(4)), line))
        elif line.startswith("END rc="):
            complete = True
    return modes, complete


_GOP_MODE_LINE = re.compile(r"^([0-9A-F]{3,4})h\.mode  INFO  (\d+)x(\d+)x(\d+)(?:  .*)?$", re.M)


def parse_gop_list(text):
    """The modes GOPCHECK's LIST run names, in its order, and whether its
    lines are whole (its END line)."""
    modes = [Mode(int(m.group(1), 16), int(m.group(2)), int(m.group(3)), int(m.group(4)), m.group(0).strip(),
                  kind="gop")
             for m in _GOP_MODE_LINE.finditer(text)]
    return modes, "GOPCHECK END  " in text


def parse_mode_list(text):
    """"all", or hexadecimal mode numbers separated by commas."""
    if text == "all":
        return None
    numbers = []
    for part in text.split(","):
        part = part.strip().lower().removesuffix("h").removeprefix("0x")
        if not re.fullmatch(r"[0-9a-f]{1,4}", part):
            raise ValueError(f"not a mode number in hexadecimal: {part!r}")
        numbers.append(int(part, 16))
    return numbers


def no_vesa(text):
    """Why a probe's output shows no VESA BIOS (VBE 00h failed or gave no
    VESA signature), or None."""
    match = _INFO_LINE.search(text)
    if match is None:
        return None
    if match.group(1) != "004F":
        return f"no VESA BIOS (VBE 00h returned AX={match.group(1)})"
    if match.group(2) != "VESA":
        return f"no VESA BIOS (VBE 00h gave the signature {match.group(2)!r})"
    return None
