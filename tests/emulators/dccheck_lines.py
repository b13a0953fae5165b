"""DCCHECK's lines read back: the start marker, case and information lines,
the end marker, with the one case regex the README documents."""

import re

CASE = re.compile(r"^(?P<test_case_id>(?:[0-9A-F]{3,4}h|bios)\.[a-z0-9-]+)  "
                  r"(?P<result>PASS|FAIL|WARN|SKIP|UNVERIFIED)\b")
INFO = re.compile(r"^(?:[0-9A-F]{3,4}h|bios)\.[a-z0-9-]+  INFO  ")
GEOMETRY = re.compile(r"^(?:\d+x\d+x\d+|\?x\?x\?)(?:  |$)")
BEGIN, END = "DCCHECK BEGIN  ", "DCCHECK END  "


class Run:
    """One run's lines: cases maps a case id to (result, detail), the detail
    of a mode case without its geometry; problems lists what breaks the
    grammar."""

    def __init__(self, text):
        self.begin = self.end = None
        self.cases, self.infos, self.problems = {}, [], []
        for line in text.replace("\r\n", "\n").split("\n"):
            if self.begin is None:
                if line.startswith(BEGIN):
                    self.begin = line[len(BEGIN):]
                continue  # what came before DCCHECK (the boot loader's lines)
            if self.end is not None:
                continue
            if line.startswith(END):
                self.end = line[len(END):]
            elif INFO.match(line):
                self.infos.append(line)
            elif match := CASE.match(line):
                self.add(match, line)
            else:
                self.problems.append(f"not a DCCHECK line: {line!r}")
        if self.begin is None:
            self.problems.append("no DCCHECK BEGIN line")
        elif self.end is None:
            self.problems.append("no DCCHECK END line")

    def add(self, match, line):
        case, result = match["test_case_id"], match["result"]
        rest = line[match.end():].removeprefix("  ")
        if not case.startswith("bios."):
            geometry = GEOMETRY.match(rest)
            if not geometry:
                self.problems.append(f"no geometry: {line!r}")
            else:
                rest = rest[geometry.end():]
        if case in self.cases:
            self.problems.append(f"{case} twice")
        self.cases[case] = (result, rest)

    def of_mode(self, number):
        """check -> (result, detail) of one mode."""
        prefix = f"{number:03X}h."
        return {case[len(prefix):]: verdict for case, verdict in self.cases.items() if case.startswith(prefix)}
