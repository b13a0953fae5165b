"""DCCHECK's lines read back (the start marker, case and information lines,
the end marker, with the one case regex the README documents), and judged
against what a real BIOS is known to earn (dccheck_known.txt)."""

import os
import re

CASE = re.compile(r"^(?P<test_case_id>(?:[0-9A-F]{3,4}h|bios)\.[a-z0-9-]+)  "
                  r"(?P<result>PASS|FAIL|WARN|SKIP|UNVERIFIED)\b")
INFO = re.compile(r"^(?:[0-9A-F]{3,4}h|bios)\.[a-z0-9-]+  INFO  ")
GEOMETRY = re.compile(r"^(\d+x\d+x(\d+)|\?x\?x\?)(?:  |$)")
BEGIN, END = "DCCHECK BEGIN  ", "DCCHECK END  "
KNOWN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dccheck_known.txt")
STAGES = ("stage-1", "stage-2", "stage-3")
# Skips a failure before them explains.
AFTER_FAILURES = ("the window read-back failed", "the mode information failed")


class Run:
    """One run's lines: cases maps a case id to (result, detail, depth), the
    detail of a mode case without its geometry (depth None for the BIOS's
    cases or without mode information); problems lists what breaks the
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
        rest, depth = line[match.end():].removeprefix("  "), None
        if not case.startswith("bios."):
            geometry = GEOMETRY.match(rest)
            if not geometry:
                self.problems.append(f"no geometry: {line!r}")
            else:
                rest, depth = rest[geometry.end():], geometry[2] and int(geometry[2])
        if case in self.cases:
            self.problems.append(f"{case} twice")
        self.cases[case] = (result, rest, depth)

    def of_mode(self, number):
        """check -> (result, detail, depth) of one mode."""
        prefix = f"{number:03X}h."
        return {case[len(prefix):]: verdict for case, verdict in self.cases.items() if case.startswith(prefix)}


def read_known(machine, path=KNOWN, results=("PASS", "FAIL", "WARN", "SKIP")):
    """[(compiled case regex, result)] of the machine, in the file's order; a
    line's MACHINE may name several, with commas."""
    known = []
    with open(path) as lines:
        for number, line in enumerate(lines, 1):
            fields = line.split("#", 1)[0].split()
            if not fields:
                continue
            if len(fields) != 3 or fields[2] not in results:
                raise ValueError(f"{path}:{number}: expected MACHINE CASE-REGEX RESULT")
            if machine in fields[0].split(","):
                known.append((re.compile(fields[1] + "$"), fields[2]))
    return known


def judge(run, modes, known):
    """What is wrong with a run of these modes, as lines: a case whose result
    is not the known one (a PASS where a FAIL is known is an unexpected
    pass), a result other than PASS that nothing explains (a skip is
    explained by the need it names, but for an asked mode's mode
    information and the stages of a 15/16/24-bit mode, which only a failure
    before them explains), a mode missing."""
    found = list(run.problems)
    for number in modes:
        if "mode-information" not in run.of_mode(number):
            found.append(f"{number:03X}h: no mode-information case")
    asked = {f"{number:03X}h.mode-information" for number in modes}
    for case, (result, detail, depth) in sorted(run.cases.items()):
        want = next((result_ for regex, result_ in known if regex.match(case)), None)
        if want is not None:
            if result != want:
                label = "unexpected pass" if result == "PASS" else f"{result}, known {want}"
                found.append(f"{case}: {label}: {detail}")
            continue
        check = case.split(".", 1)[1]
        must_run = case in asked or (check in STAGES and depth in (15, 16, 24))
        if result == "PASS" or (result == "SKIP" and (not must_run or detail in AFTER_FAILURES)):
            continue
        found.append(f"{case}: {result}: {detail}")
    return found


def status_of(run):
    """The exit status the run's cases call for."""
    results = {result for result, _, _ in run.cases.values()}
    return 1 if "FAIL" in results else 3 if "UNVERIFIED" in results else 0
