"""DCCHECK's lines: a start marker, one line a case, information lines, an
end marker with the summary. The same grammar on the console, in a /LOG
file, on COM1 and from `dctest check`; GOPCHECK's lines are the same with
its own markers and gop. for bios. (GOPCHECK below)."""

import re

# The one regex of a case line, as LAVA's monitors test takes it.
CASE_PATTERN = (r"^(?P<test_case_id>(?:[0-9A-F]{3,4}h|bios)\.[a-z0-9-]+)  "
                r"(?P<result>PASS|FAIL|WARN|SKIP|UNVERIFIED)\b")
CASE = re.compile(CASE_PATTERN + r"(?:  (?P<detail>.*))?$")
INFO = re.compile(r"^(?:[0-9A-F]{3,4}h|bios)\.[a-z0-9-]+  INFO  ")
BEGIN = "DCCHECK BEGIN  "
END = "DCCHECK END  "
SUMMARY = re.compile(r"(\d+) modes: (\d+) passed, (\d+) failed\b")
RESULTS = ("PASS", "FAIL", "WARN", "SKIP", "UNVERIFIED")


class Grammar:
    """A program's markers and the head of its cases of the whole machine."""

    def __init__(self, program, whole):
        self.program, self.whole = program, whole
        self.begin, self.end = f"{program} BEGIN  ", f"{program} END  "
        head = rf"(?:[0-9A-F]{{3,4}}h|{whole})"
        self.case = re.compile(rf"^(?P<test_case_id>{head}\.[a-z0-9-]+)  "
                               r"(?P<result>PASS|FAIL|WARN|SKIP|UNVERIFIED)\b(?:  (?P<detail>.*))?$")
        self.info = re.compile(rf"^{head}\.[a-z0-9-]+  INFO  ")


DCCHECK = Grammar("DCCHECK", "bios")
GOPCHECK = Grammar("GOPCHECK", "gop")


class LogError(Exception):
    """A log that is not DCCHECK's, cut or garbled; says the line."""

    def __init__(self, line, message):
        super().__init__(f"line {line}: {message}")
        self.line = line


class CutLog(LogError):
    """A log that ends before its end marker: the program died or was cut."""


class CheckLine:
    def __init__(self, line, case_id, result, detail):
        self.line, self.case_id, self.result, self.detail = line, case_id, result, detail

    @property
    def mode(self):
        """The mode number, or None for a case of the BIOS as a whole."""
        head = self.case_id.split(".", 1)[0]
        return None if head in (DCCHECK.whole, GOPCHECK.whole) else int(head[:-1], 16)

    @property
    def check(self):
        return self.case_id.split(".", 1)[1]


class Log:
    def __init__(self):
        self.begin = ""
        self.cases = []
        self.info = []
        self.summary = ""
        self.modes = 0
        self.end_line = 0


def parse(text, grammar=DCCHECK, cut=False):
    """The Log of text, which must hold DCCHECK's lines (or grammar's
    program's) from its start marker to its end marker and nothing else
    between them (lines before the start are another program's, as on a
    boot disk's COM1, and refused only when there is no start). CR LF or LF.
    cut: the lines of a program that stopped on the way, up to its last
    whole line, with no end marker (log.end_line 0)."""
    program, BEGIN, END, CASE, INFO = grammar.program, grammar.begin, grammar.end, grammar.case, grammar.info
    lines = text.replace("\r\n", "\n").split("\n")
    if lines and (lines[-1] == "" or cut):
        lines.pop()  # with cut, a line not ended may be half written
    start = next((n for n, line in enumerate(lines) if line.startswith(BEGIN)), None)
    if start is None:
        first = next((n for n, line in enumerate(lines) if line.strip()), None)
        if first is None:
            raise LogError(1, f"empty: no {program} lines")
        raise LogError(first + 1, f"not a {program} log (no '{BEGIN.strip()}' line): {_shown(lines[first])}")
    log = Log()
    log.begin = lines[start][len(BEGIN):]
    seen = {}
    for number in range(start + 1, len(lines)):
        line = lines[number]
        if line.startswith(END):
            match = SUMMARY.match(line[len(END):])
            if not match:
                raise LogError(number + 1, f"the end marker has no summary: {_shown(line)}")
            log.summary = line[len(END):]
            log.modes = int(match.group(1))
            log.end_line = number + 1
            for rest in range(number + 1, len(lines)):
                if lines[rest].strip():
                    raise LogError(rest + 1, f"a line after the end marker: {_shown(lines[rest])}")
            return log
        case = CASE.match(line)
        if case:
            if case.group("test_case_id") in seen:
                raise LogError(number + 1, f"case {case.group('test_case_id')} twice "
                                           f"(first on line {seen[case.group('test_case_id')]})")
            seen[case.group("test_case_id")] = number + 1
            log.cases.append(CheckLine(number + 1, case.group("test_case_id"), case.group("result"),
                                       case.group("detail") or ""))
        elif INFO.match(line):
            log.info.append(line)
        else:
            raise LogError(number + 1, f"not a {program} line: {_shown(line)}")
    if cut:
        return log
    raise CutLog(len(lines) + 1, f"the log ends before {program}'s end marker (cut)")


GOP_SUMMARY = re.compile(r"(\d+) modes: (\d+) passed, (\d+) failed, (\d+) unverified; exit status (\d+)$")
NOT_A_MODE = "?x?x?  not a mode of this handle"


def gop_summary(log):
    """The end marker GOPCHECK writes after log's case lines: a mode counts
    once it was set or queried (a number past MaxMode does not), as passed,
    failed (a FAIL) or unverified; the status 2 when its arguments or the
    handles failed, 1 on any FAIL, 3 on an UNVERIFIED, 4 when no mode was
    checked or listed, else 0."""
    modes = {}
    for line in log.cases:
        if line.mode is not None and not line.detail.startswith(NOT_A_MODE):
            modes.setdefault(line.mode, set()).add(line.result)
    failed = sum(1 for results in modes.values() if "FAIL" in results)
    unverified = sum(1 for results in modes.values() if "UNVERIFIED" in results and "FAIL" not in results)
    words = {line.result for line in log.cases}
    if any(line.case_id in ("gop.arguments", "gop.handles") and line.result == "FAIL" for line in log.cases):
        status = 2
    elif "FAIL" in words:
        status = 1
    elif unverified:
        status = 3
    elif not modes and not any(re.match(r"[0-9A-F]{3,4}h\.mode  INFO  ", info) for info in log.info):
        status = 4
    else:
        status = 0
    return (f"{len(modes)} modes: {len(modes) - failed - unverified} passed, {failed} failed, "
            f"{unverified} unverified; exit status {status}")


def check_gop_summary(log):
    """Refuses a GOPCHECK log whose end marker does not count its case lines."""
    if not GOP_SUMMARY.match(log.summary):
        raise LogError(log.end_line, f"not GOPCHECK's end marker: {_shown(log.summary)}")
    counted = gop_summary(log)
    if log.summary != counted:
        raise LogError(log.end_line, f"the end marker says {_shown(log.summary)}, its case lines make it "
                                     f"{_shown(counted)}")


def _shown(line, most=80):
    """A line as a message may show it: no control characters, not too long."""
    text = "".join(c if c.isprintable() else "?" for c in line)
    return repr(text if len(text) <= most else text[:most] + "...")
