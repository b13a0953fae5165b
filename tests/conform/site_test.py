#!/usr/bin/python3
"""conform site as its users read it. A history is made here: DCCHECK on the
virtual PC (dctest check) with a fault switched on at one release and off at
a later one, each log imported as a run of its own release and date; a
second machine gives both verdicts on one release. The site must say where
each case started failing and was fixed (by date, and reversed by --order),
list the flaky case, the known failure and the changes, escape a card's
markup, end with status 1 for a failure the baseline does not list, and give
the same pages again from its own results.json alone. A table of histories
gives every outcome (Crash, Timeout, Skip, Refused, ExpectedFail,
UnexpectedPass, Flake) its place in the starts and fixes. Headless Chromium then
loads every page: every link and picture of the DOM it read must be a file of
the site; the index and a case page are taken at 1400 px.

With --qemu MACHINE the history is also made on an emulator: a passing screen
run, then one whose reference is another mode's, so that the case page shows
the failing run's pictures."""

import argparse
import html.parser
import json
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import urllib.parse

from PIL import Image

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from hostile_test import report_json  # noqa: E402

FAULT = "drop-low-green"  # the lowest green bit lost: 111h's stages and pixel format fail
# (machine, release, date, fault on): vpc's fault comes at r2 and goes at r4;
# vpc-b has both verdicts at r1.
HISTORY = [("vpc", "r1", "2027-01-01", False), ("vpc", "r2", "2027-01-02", True),
           ("vpc", "r3", "2027-01-03", True), ("vpc", "r4", "2027-01-04", False),
           ("vpc-b", "r1", "2027-01-01", False), ("vpc-b", "r1", "2027-01-02", True)]
FAILING = ["111h.linear-stage-1", "111h.linear-stage-2", "111h.linear-stage-3", "111h.pixel-format",
           "111h.stage-1", "111h.stage-2", "111h.stage-3"]
CHROMIUM_FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync"]
MEASURED = {"qemu-std": "seavgabios-std.txt"}  # the stored table of a --qemu machine
GUARD = 300  # seconds: a last-resort bound for one command, never a measure
WRAPPER = """#!/bin/sh
if [ "$1" = "--modes" ] && [ "$3" = "--reference" ] && [ "$4" = "111" ]; then
  exec "{dctest}" "$1" "$2" --reference 110 "$5" "$6"
fi
exec "{dctest}" "$@"
"""


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=GUARD, **kwargs)


def text(path):
    with open(path, encoding="utf-8") as page:
        return page.read()


def plain(page):
    """A page's words, its markup taken out and its entities read."""
    return re.sub(r"\s+", " ", html.unescape(re.sub(r"<[^>]+>", " ", page)))


# Every outcome in a history: (name, [(release, result, outcome, earlier tries)],
# the case page's starts and fixes, its flaky releases). Crash and Timeout fail,
# whether a result or an outcome; Skip and Refused neither start nor end a
# failure; ExpectedFail failed, UnexpectedPass passed; a flaky release is no step.
OUTCOME_HISTORIES = [
    ("crash-fails", [("r1", "Pass", "Pass", []), ("r2", "Crash", "Crash", [])],
     ["started failing between r1 and r2"], []),
    ("timeout-outcome-fails", [("r1", "Pass", "Pass", []), ("r2", "Fail", "Timeout", []), ("r3", "Pass", None, [])],
     ["started failing between r1 and r2", "fixed in r3 (failing in r2)"], []),
    ("skip-and-refused-between", [("r1", "Pass", "Pass", []), ("r2", "Skip", "Skip", []),
                                  ("r3", "Refused", "Refused", []), ("r4", "Fail", "Fail", [])],
     ["started failing between r1 and r4"], []),
    ("expected-fail-and-unexpected-pass", [("r1", "Pass", "Pass", []), ("r2", "Fail", "ExpectedFail", []),
                                           ("r3", "Pass", "UnexpectedPass", [])],
     ["started failing between r1 and r2", "fixed in r3 (failing in r2)"], []),
    ("flaky-release-is-no-step", [("r1", "Pass", "Pass", []), ("r2", "Pass", "Flake", ["Fail"]),
                                  ("r3", "Pass", "Pass", [])], [], ["r2"]),
    ("never-passed", [("r1", "Refused", "Refused", []), ("r2", "Fail", "Fail", []), ("r3", "Fail", "Fail", [])],
     [], []),
]
EVENT = re.compile(r"started failing between \S+ and \S+|fixed in \S+ \(failing in \S+\)")


def outcome_problems(args, scratch):
    problems = []
    for name, history, events, flaky in OUTCOME_HISTORIES:
        folders = []
        for number, (release, result, outcome, tries) in enumerate(history):
            folder = os.path.join(scratch, "outcomes", name, release)
            os.makedirs(folder)
            with open(os.path.join(folder, "results.json"), "w") as out:
                out.write(report_json(release=release, date=f"2027-03-0{number + 1}", result=result,
                                      outcome=outcome, tries=tries))
            folders.append(folder)
        out = os.path.join(scratch, "outcomes", name, "site")
        status, _, stderr = site(args, out, *folders)
        if status not in (0, 1):
            problems.append(f"{name}: site ended with {status}: {stderr.strip()}")
            continue
        page = plain(text(os.path.join(out, "cases", "pc", "111h.stage-1.html")))
        said = re.search(r"flaky \(both verdicts\) in (.*?) History", page)
        if EVENT.findall(page) != events or (said.group(1).split(", ") if said else []) != flaky:
            problems.append(f"{name}: the page says {EVENT.findall(page)}, flaky {said and said.group(1)}; "
                            f"not {events}, flaky {flaky}")
    return problems


def make_history(args, scratch):
    folders = []
    probe = os.path.join(scratch, "probe.txt")  # PROBE.COM's lines on "that PC", for its VBE 2.0 strings
    with open(probe, "w", newline="") as out:
        out.write('4F00 ax=004F sig=VESA ver=0300 cap=00000000 mem64k=256 oem="x"\r\nEND rc=0\r\n'
                  '4F00 VBE2 ax=004F sig=VESA ver=0300 vendor="Maker <b>" product="Adapter" rev="Rev. 7"\r\n')
    for number, (machine, release, date, fault) in enumerate(HISTORY):
        log = os.path.join(scratch, f"check-{number}.log")
        run([args.dctest, "check", "111", "--quiet", "--log", log] + (["--fault", FAULT] if fault else []))
        folder = os.path.join(scratch, f"run-{number}")
        done = run([args.conform, "import", log, "--machine", machine, "--out", folder, "--build", args.build,
                    "--dctest", args.dctest, "--release", release, "--date", date, "--card", f"Card <i>{machine}",
                    "--probe", probe])
        if done.returncode not in (0, 1):
            raise SystemExit(f"import {number} ended with {done.returncode}: {done.stderr.decode()}")
        folders.append(folder)
    return folders


def site(args, out, *inputs):
    done = run([args.conform, "site", *inputs, "--out", out])
    return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")


def history_problems(out, status, stdout):
    problems = []
    if status != 1:
        problems.append(f"site ended with {status}, not 1 (vpc-b's newest run fails off the baseline)")
    want = f"newest runs: {len(FAILING)} failing, {len(FAILING) - 1} not in the baseline; {len(FAILING)} flaky"
    if want not in stdout:
        problems.append(f"the summary does not say {want!r}: {stdout.strip()}")
    stage = plain(text(os.path.join(out, "cases", "vpc", "111h.stage-1.html")))
    for said in ("started failing between r1 and r2", "fixed in r4 (failing in r3)"):
        if said not in stage:
            problems.append(f"vpc/111h.stage-1 does not say {said!r}")
    quiet = plain(text(os.path.join(out, "cases", "vpc", "111h.window-function.html")))
    if "started failing" in quiet or "fixed in" in quiet:
        problems.append("vpc/111h.window-function, which always passed, has a start or a fix")
    flaky = plain(text(os.path.join(out, "flaky.html")))
    if "vpc-b/111h.stage-1 r1" not in flaky or "vpc/111h" in flaky:
        problems.append(f"flaky.html does not list vpc-b's cases alone: {flaky[:300]}")
    known = plain(text(os.path.join(out, "known.html")))
    if "vpc-b/111h.pixel-format fail" not in known or "last failed in r1 on 2027-01-02" not in known:
        problems.append(f"known.html does not show the baseline's entry with its evidence: {known[:300]}")
    changes = plain(text(os.path.join(out, "changes.html")))
    if f"fixed ({len(FAILING)}) " + " , ".join(f"vpc/{c}" for c in FAILING) not in changes:
        problems.append(f"changes.html does not list vpc's fixed cases: {changes[:400]}")
    if f"new failures ({len(FAILING)})" not in changes:
        problems.append("changes.html does not list vpc-b's new failures")
    pcs = text(os.path.join(out, "real-pcs.html"))
    if "Card &lt;i&gt;vpc" not in pcs or "<i>" in pcs:
        problems.append("real-pcs.html does not show the card's name escaped")
    if not all(f"<td>{said}</td>" in pcs for said in ("Maker &lt;b&gt;", "Adapter", "Rev. 7")) or "<b>" in pcs:
        problems.append("real-pcs.html does not show the BIOS's VBE 2.0 strings, escaped")
    return problems


def order_problems(args, scratch, folders):
    """The same runs in the reverse order of releases: the start and the fix swap."""
    order = os.path.join(scratch, "order.txt")
    with open(order, "w") as out:
        out.write("# newest first on purpose\nr4\nr3\nr2\nr1\n")
    out = os.path.join(scratch, "site-ordered")
    status, stdout, stderr = site(args, out, *folders, "--order", order)
    if status not in (0, 1):
        return [f"site --order ended with {status}: {stderr}"]
    stage = plain(text(os.path.join(out, "cases", "vpc", "111h.stage-1.html")))
    return [f"with --order, vpc/111h.stage-1 does not say {said!r}"
            for said in ("started failing between r4 and r3", "fixed in r1 (failing in r2)") if said not in stage]


def round_trip_problems(args, scratch, out):
    """A site of the site's results.json alone has the same pages."""
    again = os.path.join(scratch, "site-again")
    status, _, stderr = site(args, again, os.path.join(out, "results.json"), "--baseline",
                             os.path.join(scratch, "baseline.txt"))
    if status != 1:
        return [f"the site of results.json ended with {status}: {stderr}"]
    problems = []
    for name in ("index.html", "flaky.html", "known.html", "changes.html", "cases/vpc/111h.stage-1.html"):
        if text(os.path.join(out, name)) != text(os.path.join(again, name)):
            problems.append(f"{name} differs in the site made of results.json")
    return problems


class Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.links, self.pictures = [], []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "img":
            self.pictures.append(attrs.get("src") or "")
        elif attrs.get("href"):
            self.links.append(attrs["href"])


def chromium(args, scratch, *argv):
    profile = tempfile.mkdtemp(prefix="chromium-", dir=scratch)
    flags = CHROMIUM_FLAGS + [f"--user-data-dir={profile}"] + (["--no-sandbox"] if os.geteuid() == 0 else [])
    try:
        done = run([args.chromium] + flags + list(argv))
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    if done.returncode != 0:
        raise SystemExit(f"chromium ended with {done.returncode}: {done.stderr.decode(errors='replace')[-400:]}")
    return done.stdout.decode(errors="replace")


def browser_problems(args, scratch, out, pictures_wanted):
    """Every page as Chromium read it: its links and pictures are files of the site."""
    problems, pictures = [], 0
    pages = sorted(os.path.join(d, f) for d, _, fs in os.walk(out) for f in fs if f.endswith(".html"))
    for page in pages:
        dom = chromium(args, scratch, "--dump-dom", "file://" + urllib.parse.quote(page))
        if "<nav>" not in dom:
            problems.append(f"Chromium did not read {os.path.relpath(page, out)}")
        found = Links()
        found.feed(dom)
        for link in found.links + found.pictures:
            target = urllib.parse.unquote(link.split("#")[0])
            full = os.path.normpath(os.path.join(os.path.dirname(page), target))
            if re.match(r"[a-z]+:", link) or not full.startswith(out + os.sep) or not os.path.isfile(full):
                problems.append(f"{os.path.relpath(page, out)} links {link!r}, not a file of the site")
        for link in found.pictures:
            full = os.path.join(os.path.dirname(page), urllib.parse.unquote(link))
            with Image.open(full) as image:
                image.load()
            pictures += 1
    if pictures_wanted and not pictures:
        problems.append("no page shows a picture")
    print(f"Chromium read {len(pages)} pages, {pictures} pictures")
    return problems


def screenshot_problems(args, scratch, page, name):
    """A page taken at 1400 px: as wide as asked, and with the verdicts' colours."""
    path = os.path.join(scratch, name)
    chromium(args, scratch, f"--screenshot={path}", "--window-size=1400,900", "--hide-scrollbars",
             "file://" + urllib.parse.quote(page))
    with Image.open(path) as image:
        shot = image.convert("RGB")
    colours = {colour for _, colour in shot.getcolors(1 << 20) or ()}
    problems = [] if shot.width == 1400 else [f"{name} is {shot.width} px wide"]
    for colour, what in (((0xd6, 0xf5, 0xd6), "pass"), ((0xf8, 0xd0, 0xd0), "FAIL")):
        if colour not in colours:
            problems.append(f"{name} shows no {what} cell")
    print(f"screenshot: {path}")
    return problems


def under_test_problems(args, folder):
    """The run's record of its BIOS: the strings of VBE 00h that PROBE.COM
    read from it, as its stored table has them."""
    with open(os.path.join(folder, "results.json")) as state:
        bios = json.load(state)["under_test"][args.qemu]["bios"]
    table = text(os.path.join(HERE, "..", "data", MEASURED[args.qemu]))
    vbe2 = re.search(r'^4F00 VBE2 .* vendor="(.*)" product="(.*)" rev="(.*)"$', table, re.M)
    oem = re.search(r'^4F00 ax=.* oem="(.*)"$', table, re.M)
    wanted = {"oem": oem.group(1), "vendor": vbe2.group(1), "product": vbe2.group(2), "revision": vbe2.group(3)}
    got = {k: bios.get(k) for k in wanted}
    return [] if got == wanted else [f"{args.qemu}'s BIOS record says {got}, its table {wanted}"]


def qemu_problems(args, scratch):
    """A screen case that passes at q1 and fails at q2 on an emulator: the
    case page shows the failing run's pictures."""
    wrapper = os.path.join(scratch, "dctest-swapped")
    with open(wrapper, "w") as script:
        script.write(WRAPPER.format(dctest=args.dctest))
    os.chmod(wrapper, os.stat(wrapper).st_mode | stat.S_IXUSR)
    folders = []
    for release, dctest in (("q1", args.dctest), ("q2", wrapper)):
        folder = os.path.join(scratch, f"qemu-{release}")
        done = run([args.conform, "--machines", args.qemu, "--modes", "111", "--kinds", "screen", "-j", "1",
                    "--retries", "0", "--build", args.build, "--dctest", dctest, "--out", folder,
                    "--release", release, "--date", f"2027-02-0{len(folders) + 1}"])
        if done.returncode not in (0, 1):
            return [f"the {release} run ended with {done.returncode}: {done.stderr.decode()}"]
        folders.append(folder)
    out = os.path.join(scratch, "site-qemu")
    status, stdout, stderr = site(args, out, *folders)
    print(stdout)
    if status != 1:
        return [f"the emulator's site ended with {status}: {stderr}"]
    problems = under_test_problems(args, folders[0])
    page = os.path.join(out, "cases", args.qemu, "111h.screen-stage-1.html")
    said = plain(text(page))
    if "started failing between q1 and q2" not in said:
        problems.append("the screen case does not say it started failing between q1 and q2")
    if "QEMU emulator version" not in said:
        problems.append("the screen case does not name the emulator's version")
    if "<img" not in text(page):
        problems.append("the failing run's pictures are not on its case page")
    problems += browser_problems(args, scratch, out, pictures_wanted=True)
    problems += screenshot_problems(args, scratch, page, "case-qemu.png")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--conform", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--dctest", required=True)
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--qemu", metavar="MACHINE", help="also a history on this QEMU machine")
    parser.add_argument("--scratch", required=True, help="a folder in the build tree")
    args = parser.parse_args()
    shutil.rmtree(args.scratch, ignore_errors=True)
    os.makedirs(args.scratch)
    scratch = os.path.realpath(args.scratch)
    if args.qemu:
        problems = qemu_problems(args, scratch)
    else:
        folders = make_history(args, scratch)
        with open(os.path.join(scratch, "baseline.txt"), "w") as baseline:
            baseline.write("vpc-b/111h.pixel-format,Fail\n")
        out = os.path.join(scratch, "site")
        status, stdout, stderr = site(args, out, *folders, "--baseline", os.path.join(scratch, "baseline.txt"))
        print(stdout + stderr)
        problems = history_problems(out, status, stdout)
        problems += order_problems(args, scratch, folders)
        problems += round_trip_problems(args, scratch, out)
        problems += outcome_problems(args, scratch)
        if [n for n in os.listdir(scratch) if n.startswith(".site-")]:
            problems.append("a temporary folder of the site was left behind")
        problems += browser_problems(args, scratch, out, pictures_wanted=False)
        problems += screenshot_problems(args, scratch, os.path.join(out, "index.html"), "index.png")
        problems += screenshot_problems(args, scratch, os.path.join(out, "cases", "vpc", "111h.stage-1.html"),
                                        "case.png")
    for problem in problems:
        print("FAILED: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
