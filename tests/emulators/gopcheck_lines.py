"""GOPCHECK's lines read back (the start marker, case and information lines,
the end marker) and judged against what a firmware is known to earn
(gopcheck_known.txt, in dccheck_known.txt's format)."""

import os
import re

import dccheck_lines

CASE = re.compile(r"^(?P<test_case_id>(?:[0-9A-F]{3,8}h|gop)\.[a-z0-9-]+)  "
                  r"(?P<result>PASS|FAIL|WARN|SKIP|UNVERIFIED|INFO)\b")
GEOMETRY = re.compile(r"^(\d+)x(\d+)x(\d+)|^\?x\?x\?")
BEGIN, END = "GOPCHECK BEGIN  ", "GOPCHECK END  "
KNOWN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gopcheck_known.txt")
# Skips that the mode's format or a failure before them explains.
EXPLAINED_SKIPS = re.compile(r"^(BltOnly: |SetMode failed$|nothing written through the frame buffer: )")


class Run:
    """One run's lines: cases maps a case id to (result, detail, (w, h,
    depth) or None); infos the INFO lines; problems what breaks the grammar."""

    def __init__(self, text):
        self.begin = self.end = None
        self.cases, self.infos, self.problems = {}, [], []
        for line in text.replace("\r\n", "\n").split("\n"):
            if self.begin is None:
                if line.startswith(BEGIN):
                    self.begin = line[len(BEGIN):]
                continue
            if self.end is not None:
                if line:
                    self.problems.append(f"a line after the END line: {line!r}")
                continue
            if line.startswith(END):
                self.end = line[len(END):]
            elif match := CASE.match(line):
                self.add(match, line)
            else:
                self.problems.append(f"not a GOPCHECK line: {line!r}")
        if self.begin is None:
            self.problems.append("no GOPCHECK BEGIN line")
        elif self.end is None:
            self.problems.append("no GOPCHECK END line")

    def add(self, match, line):
        case, result = match["test_case_id"], match["result"]
        rest, geometry = line[match.end():].removeprefix("  "), None
        if not case.startswith("gop."):
            found = GEOMETRY.match(rest)
            if not found:
                self.problems.append(f"no geometry: {line!r}")
                return
            rest = rest[found.end():].removeprefix("  ")
            geometry = found[1] and (int(found[1]), int(found[2]), int(found[3]))
        if result == "INFO":
            self.infos.append((case, rest, geometry))
            return
        if case in self.cases:
            self.problems.append(f"{case} twice")
        self.cases[case] = (result, rest, geometry)

    def modes(self):
        """The mode numbers with a set-mode case, in hex as printed."""
        return [case.split(".")[0] for case in self.cases if case.endswith(".set-mode")]


def read_known(machine, path=KNOWN):
    """[(compiled case regex, result)] of the machine, in the file's order."""
    return dccheck_lines.read_known(machine, path, ("PASS", "FAIL", "WARN", "SKIP", "UNVERIFIED"))


def judge(run, known):
    """What is wrong with a run, as lines: a case whose result is not the
    known one (a PASS where a FAIL is known is an unexpected pass), a result
    other than PASS that neither the file nor the format explains."""
    found = list(run.problems)
    for case, (result, detail, _) in sorted(run.cases.items()):
        want = next((result_ for regex, result_ in known if regex.match(case)), None)
        if want is not None:
            if result != want:
                label = "unexpected pass" if result == "PASS" else f"{result}, known {want}"
                found.append(f"{case}: {label}: {detail}")
            continue
        if result == "PASS" or (result == "SKIP" and EXPLAINED_SKIPS.match(detail)):
            continue
        found.append(f"{case}: {result}: {detail}")
    return found


def status_of(run):
    """The exit status the run's cases call for."""
    results = {result for result, _, _ in run.cases.values()}
    if "FAIL" in results:
        return 1
    return 3 if "UNVERIFIED" in results else 0 if run.modes() else 4
