"""What a run expects, in the shape of Mesa's CI files: a baseline of known
failures (MACHINE/CASE,RESULT lines, RESULT Fail, Crash or Timeout, as
failures.csv writes them), and flakes and skips (one regular expression a
line, # for comments). Each case gets its outcome: Pass, Fail, Crash,
Timeout, ExpectedFail, UnexpectedPass, Flake, Skip, Refused or NotRun (a
stopped run's)."""

import re

from .options import read_regular

OUTCOMES = ("Pass", "Fail", "Crash", "Timeout", "ExpectedFail", "UnexpectedPass", "Flake", "Skip", "Refused",
            "NotRun")
# The results that are failures, each of its own kind: a check that failed,
# an emulator or program that died or gave no end marker, a wait that ran out.
FAILED = ("Fail", "Crash", "Timeout")
UNEXPECTED = FAILED + ("UnexpectedPass",)
BASELINE_WORDS = FAILED
# MACHINE/CASE: a machine's name, then a case of DCCHECK's grammar, a screen
# case (111h.screen-stage-1) or the machine's probe.
NAME = re.compile(r"[A-Za-z0-9_.:-]+/(?:(?:[0-9A-F]{3,4}h|bios)\.[a-z0-9-]+|probe)")


class BadFile(Exception):
    pass


def _lines(path, option):
    try:
        return read_regular(path, option).decode("utf-8", errors="strict").splitlines()
    except ValueError as error:  # UnicodeDecodeError is one
        raise BadFile(str(error) if not isinstance(error, UnicodeDecodeError)
                      else f"{option}: cannot read {path}: not UTF-8 text ({error.reason} at byte {error.start})")


def read_baseline(path, option="--baseline"):
    """Full case name -> the result word it is expected to have."""
    expected = {}
    for number, line in enumerate(_lines(path, option), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        name, comma, word = line.rpartition(",")
        if not comma or not NAME.fullmatch(name):
            raise BadFile(f"{option}: {path} line {number}: names no case (MACHINE/CASE,{'|'.join(FAILED)}): "
                          f"{line[:80]!r}")
        if word not in BASELINE_WORDS:
            raise BadFile(f"{option}: {path} line {number}: unknown result word {word[:20]!r} "
                          f"(known: {', '.join(BASELINE_WORDS)})")
        expected[name] = word
    return expected


def read_patterns(path, option):
    patterns = []
    for number, line in enumerate(_lines(path, option), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        try:
            patterns.append(re.compile(line))
        except re.error as error:
            raise BadFile(f"{option}: {path} line {number}: not a regular expression ({error}): {line[:80]!r}")
    return patterns


class Expectations:
    def __init__(self, baseline=None, flakes=(), skips=()):
        self.baseline = baseline or {}
        self.flakes = list(flakes)
        self.skips = list(skips)

    def skipped(self, name):
        return any(p.search(name) for p in self.skips)

    def expected(self, name, result):
        """Whether the baseline names this result for the case: a Fail line
        does not stand for a Crash or a Timeout."""
        return result in FAILED and self.baseline.get(name) == result

    def outcome(self, name, result, tries=()):
        """The outcome of a case from its results, the first run's first
        (tries) and the last. The first result stands: only a failure that
        then passes on a retry is a Flake."""
        history = list(tries) + [result]
        first, later = history[0], history[1:]
        if self.skipped(name) or first == "Skip":
            return "Skip"
        if first in ("Refused", "NotRun"):
            return first
        if first == "Pass":
            return "UnexpectedPass" if self.baseline.get(name) else "Pass"
        if self.expected(name, first):
            return "ExpectedFail"
        if "Pass" in later:
            return "Flake"
        return "Flake" if any(p.search(name) for p in self.flakes) else first
