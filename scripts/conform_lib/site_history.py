"""The runs a site is made of: each machine of each report folder (a run's
shards taken together), or of an earlier site's results.json, with every
case's verdict, and each case's history across releases. Anything read is
checked before it is used: a name must be the runner's, a file named must
lie in its folder. BadInput says which input and why."""

import hashlib
import json
import os
import re

from . import results
from .expectations import NAME as FULL_NAME
from .expectations import OUTCOMES

SITE_FORMAT = "dctest conform site"
SITE_VERSION = 1
MACHINE = re.compile(r"[A-Za-z0-9][A-Za-z0-9_.:-]{0,63}")
# Crash and Timeout are failures whether a run gives them as a result or an outcome.
FAILING = ("Fail", "Crash", "Timeout")
WORDS = OUTCOMES + ("Crash", "Timeout")
VERDICTS = ("pass", "fail", "flaky", "not run")
TEXT_MOST = 4000  # characters of a case's text a site keeps a run
PICTURE_MOST = 32 << 20
STATE_MOST = 256 << 20
ABOUT_MOST = 300  # characters of a string of what ran


class BadInput(Exception):
    pass


class CaseRecord:
    def __init__(self, verdict, word, text, pictures):
        self.verdict, self.word, self.text = verdict, word, text
        self.pictures = pictures  # [(file to copy, its path below the run's folder in the site)]


class MachineRun:
    """One machine in one run: what was under test and its cases."""

    def __init__(self, machine, about, source):
        self.machine, self.source = machine, source
        self.first_source = source  # the report folder it came from, as the first site named it
        self.about = about  # the under_test record (under_test.py), {} for a report of before it
        self.build = ""
        self.cases = {}     # case name -> CaseRecord

    @property
    def release(self):
        return self.about.get("release") or ""

    @property
    def date(self):
        return self.about.get("date") or ""

    @property
    def key(self):
        """A stable id: the pictures' folder in the site."""
        digest = hashlib.sha256(f"{self.machine}\0{self.release}\0{self.date}".encode()).hexdigest()[:12]
        return f"{slug(self.machine)}-{digest}"

    def is_real(self):
        return self.about.get("emulator") == "real"


def slug(machine):
    """A machine's name as a path: ':' would read as a link's scheme; '=' is in no name."""
    return machine.replace(":", "=")


def verdict(result, outcome, tries):
    word = outcome or result
    if word == "Flake" or any(t != result for t in tries or ()):
        return "flaky", word
    if result in FAILING or word in FAILING[1:]:
        return "fail", word
    if result == "Pass":
        return "pass", word
    return "not run", word


def _text(value, what, source, most=TEXT_MOST):
    if value is None:
        return ""
    if not isinstance(value, str):
        raise BadInput(f"{source}: {what} is not text")
    return value[:most]


def check_about(about, machine, source):
    """An under_test record as it was written, or {}: strings and nulls only."""
    if about is None:
        return {}
    if not isinstance(about, dict) or not all(
            isinstance(v, (str, type(None))) or (k == "bios" and isinstance(v, dict)) for k, v in about.items()):
        raise BadInput(f"{source}: the record of what ran on {machine} is not the runner's")
    bios = about.get("bios") or {}
    if not all(isinstance(v, (str, type(None))) for v in bios.values()):
        raise BadInput(f"{source}: the BIOS record of {machine} is not the runner's")
    return {k: (v[:ABOUT_MOST] if isinstance(v, str) else v) for k, v in about.items()}


def picture(folder, path, source):
    """(the file, its path below folder) of a picture a case names, or None
    where it is not kept; BadInput for a path out of its folder."""
    if not isinstance(path, str) or os.path.isabs(path) or ".." in path.replace("\\", "/").split("/") \
            or not path or "\0" in path:
        raise BadInput(f"{source}: names a file outside its folder: {str(path)[:80]!r}")
    if not path.lower().endswith(".png"):
        return None
    full = os.path.join(folder, path)
    real, base = os.path.realpath(full), os.path.realpath(folder)
    if not real.startswith(base + os.sep):
        raise BadInput(f"{source}: names a file outside its folder: {path[:80]!r}")
    if not os.path.isfile(real) or os.path.getsize(real) > PICTURE_MOST:
        return None
    return real, os.path.relpath(real, base).replace(os.sep, "/")


def load_report(folder):
    """The MachineRuns of one report folder, and its (build, plan, fraction)."""
    try:
        run = results.load(folder)
    except ValueError as error:
        raise BadInput(str(error))
    except (KeyError, TypeError, AttributeError, IndexError) as error:
        raise BadInput(f"{folder}: its {results.STATE_FILE} is not the runner's ({type(error).__name__})")
    source = os.path.join(folder, results.STATE_FILE)
    if not isinstance(run.under_test, dict):
        raise BadInput(f"{source}: under_test is not the runner's")
    found = {}
    try:
        for full, case, _ in run.all_cases():
            machine, _, name = full.partition("/")
            if not MACHINE.fullmatch(machine) or not FULL_NAME.fullmatch(full):
                raise BadInput(f"{source}: not a case name of the runner's: {full[:80]!r}")
            if case.result not in WORDS or (case.outcome and case.outcome not in WORDS) or \
                    not isinstance(case.tries, list):
                raise BadInput(f"{source}: case {full} has no result of the runner's")
            if machine not in found:
                found[machine] = MachineRun(machine, check_about(run.under_test.get(machine), machine, source),
                                            folder)
                found[machine].build = _text(run.build, "build", source, 64)
            word = verdict(case.result, case.outcome, case.tries)
            pictures = []
            if word[0] in ("fail", "flaky") and isinstance(case.attachments, list):
                for path in case.attachments:
                    kept = picture(folder, path, source)
                    if kept:
                        pictures.append(kept)
            found[machine].cases[name] = CaseRecord(word[0], word[1], _text(case.text, "a case's text", source),
                                                     pictures)
    except (KeyError, TypeError, AttributeError) as error:
        raise BadInput(f"{source}: not the runner's ({type(error).__name__})")
    for machine_run in found.values():
        if not machine_run.date:
            # A report of before the record: its file's date.
            import datetime
            stamp = os.path.getmtime(source)
            machine_run.about = dict(machine_run.about, date=datetime.datetime.fromtimestamp(
                stamp, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"))
    plan = json.dumps(run.plan, sort_keys=True)
    fraction = tuple(run.fraction) if not run.merged_from else (1, 1)
    return list(found.values()), (run.build, plan, fraction)


def is_site_state(path):
    try:
        with open(path) as text:
            head = text.read(200)
    except OSError:
        return False
    return SITE_FORMAT in head


def load_site(path):
    """The MachineRuns an earlier site's results.json holds; its pictures
    are taken from the folder it is in, where kept."""
    folder = os.path.dirname(os.path.abspath(path))
    try:
        if os.path.getsize(path) > STATE_MOST:
            raise BadInput(f"{path}: over {STATE_MOST >> 20} MB, not a site's")
        with open(path, encoding="utf-8") as text:
            data = json.load(text)
    except (OSError, ValueError) as error:
        raise BadInput(f"cannot read {path}: {error}")
    if not isinstance(data, dict) or data.get("format") != SITE_FORMAT:
        raise BadInput(f"{path} is not a conform site's results.json")
    if data.get("version") != SITE_VERSION:
        raise BadInput(f"{path} is of another version of conform site")
    runs = []
    try:
        for item in data["runs"]:
            machine = item["machine"]
            if not isinstance(machine, str) or not MACHINE.fullmatch(machine):
                raise BadInput(f"{path}: not a machine name of the runner's: {str(machine)[:80]!r}")
            run = MachineRun(machine, check_about(item["under_test"], machine, path), item.get("source") or path)
            run.first_source = _text(run.source, "a source", path, 300)
            run.source = f"{path} (from {_text(run.source, 'a source', path, 300)})"
            run.build = _text(item.get("build"), "build", path, 64)
            for name, case in item["cases"].items():
                if not FULL_NAME.fullmatch(f"{machine}/{name}") or case["verdict"] not in VERDICTS or \
                        case["word"] not in WORDS:
                    raise BadInput(f"{path}: not a case of the runner's: {(machine + '/' + str(name))[:80]!r}")
                below = f"pictures/{run.key}/"
                pictures = [(real, rel[len(below):] if rel.startswith(below) else os.path.basename(rel))
                            for real, rel in filter(None, (picture(folder, p, path) for p in case["pictures"]))]
                run.cases[name] = CaseRecord(case["verdict"], case["word"], _text(case["text"], "a text", path),
                                             pictures)
            if not run.date:
                raise BadInput(f"{path}: a run of {machine} has no date")
            runs.append(run)
    except (KeyError, TypeError, AttributeError) as error:
        raise BadInput(f"{path}: not a site's results.json ({type(error).__name__}: {str(error)[:40]})")
    return runs


def join_shards(reports):
    """reports: [(MachineRuns, (build, plan, (N, K)))]. The shards of one run
    (one build, plan and N, one machine and release, each K once, by date)
    become one MachineRun dated by its first shard."""
    joined, groups = [], {}
    for runs, (build, plan, (total, start)) in reports:
        for run in runs:
            if total <= 1:
                joined.append(run)
            else:
                groups.setdefault((build, plan, total, run.machine, run.release), []).append((run, start))
    for shards in groups.values():
        current, taken = None, set()
        for run, start in sorted(shards, key=lambda s: s[0].date):
            if current is None or start in taken:
                current, taken = run, set()
                joined.append(current)
            else:
                current.cases.update(run.cases)
            taken.add(start)
    return joined


def check_unique(runs):
    seen = {}
    for run in runs:
        key = (run.machine, run.release, run.date)
        if key in seen:
            raise BadInput(f"{seen[key].source} and {run.source} are both runs of {run.machine} at release "
                           f"{run.release or '(none)'!r} on {run.date}")
        seen[key] = run


def read_order(path):
    try:
        with open(path, encoding="utf-8") as text:
            lines = [line.strip() for line in text.read().splitlines()]
    except (OSError, UnicodeDecodeError) as error:
        raise BadInput(f"--order: cannot read {path}: {getattr(error, 'strerror', None) or error}")
    return [line for line in lines if line and not line.startswith("#")]


def arrange(runs, order):
    """The runs oldest first: by the release's place in order (a list), then
    by date; by date alone without one."""
    if order is not None:
        place = {release: n for n, release in enumerate(order)}
        for run in runs:
            if run.release not in place:
                raise BadInput(f"--order: the release {run.release or '(none)'!r} of {run.machine} "
                               f"({run.source}) is not in it")
        return sorted(runs, key=lambda r: (place[r.release], r.date))
    return sorted(runs, key=lambda r: (r.date, r.release))


class History:
    """One case of one machine: its runs in order, the releases' verdicts and
    where it started failing and was fixed."""

    def __init__(self, machine, case, entries):
        self.machine, self.case = machine, case
        self.entries = entries  # [(MachineRun, CaseRecord)] oldest first
        self.releases = []      # [(release, set of verdicts)] in order
        for run, record in entries:
            if not self.releases or self.releases[-1][0] != run.release:
                self.releases.append((run.release, set()))
            self.releases[-1][1].update(("pass", "fail") if record.verdict == "flaky" else (record.verdict,))
        self.events = []        # ("started", last pass, first fail) and ("fixed", last fail, first pass)
        last = None             # (release, "pass" or "fail") of the last release that gave one verdict
        for release, seen in self.releases:
            seen = seen - {"not run"}
            if len(seen) != 1:
                continue
            (state,) = seen
            if last and last[1] == "pass" and state == "fail":
                self.events.append(("started", last[0], release))
            elif last and last[1] == "fail" and state == "pass":
                self.events.append(("fixed", last[0], release))
            last = (release, state)

    @property
    def name(self):
        return f"{self.machine}/{self.case}"

    def flaky_releases(self):
        return [release for release, seen in self.releases if {"pass", "fail"} <= seen]

    def latest(self):
        return self.entries[-1]


def histories(runs):
    """(machine, case) -> History, the runs already arranged."""
    found = {}
    for run in runs:
        for name, record in run.cases.items():
            found.setdefault((run.machine, name), []).append((run, record))
    return {key: History(key[0], key[1], entries) for key, entries in found.items()}


def picture_path(run, below):
    return f"pictures/{run.key}/{below}"


def to_json(runs):
    """The site's results.json, which a next site takes in place of the folders."""
    return json.dumps({"format": SITE_FORMAT, "version": SITE_VERSION, "runs": [
        {"machine": run.machine, "source": run.first_source, "build": run.build, "under_test": run.about,
         "cases": {name: {"verdict": r.verdict, "word": r.word, "text": r.text,
                          "pictures": [picture_path(run, below) for _, below in r.pictures]}
                   for name, r in run.cases.items()}} for run in runs]}, indent=1)
