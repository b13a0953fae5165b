#!/usr/bin/python3
"""scripts/conform's display cells end to end on one machine, twice:

- with the build's DISPLAY.COM every case gets the outcome given (--expect
  CASE=OUTCOME: what the machine earns), the matrix and each mode's page
  show it, and JUnit and results.csv agree with the cases;
- with DISPLAY.COM behind a video BIOS whose 4F07 answers 004Fh and leaves
  the screen alone (--ignored: a build folder holding that DISPLAY.COM and
  its boot disk), every display-start case fails with a diff image and an
  attachment in JUnit, and every other case keeps its outcome."""

import argparse
import csv
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

GUARD = 600  # seconds: a last-resort bound for one run


def outcomes(out):
    with open(os.path.join(out, "results.csv"), newline="") as text:
        return {name: outcome for name, outcome, _ in csv.reader(text)}


def run(args, build, out):
    command = [args.conform, "--machines", args.machine, "--modes", args.modes, "--kinds", "display",
               "-j", "2", "--retries", "0", "--build", build, "--dctest", args.dctest, "--out", out]
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=GUARD,
                            env=dict(os.environ, TMPDIR=os.path.join(args.scratch, "tmp")))
    print(result.stdout.decode(errors="replace"))
    return result.returncode


def check_report(out, want, machine, problems, label):
    got = outcomes(out)
    mine = {name.split("/", 1)[1]: outcome for name, outcome in got.items()}
    if mine != want:
        problems.append(f"{label}: cases {sorted(mine.items())}, not {sorted(want.items())}")
    root = ET.parse(os.path.join(out, "junit.xml")).getroot()
    cases = {c.get("name"): c for c in root.iter("testcase")}
    if set(cases) != set(mine):
        problems.append(f"{label}: JUnit has {sorted(cases)}")
    for name, outcome in mine.items():
        case = cases.get(name)
        if case is None:
            continue
        failed = case.find("failure") is not None
        if failed != (outcome == "Fail"):
            problems.append(f"{label}: JUnit's {name} {'fails' if failed else 'does not fail'} ({outcome})")
        mode = name.split(".", 1)[0][:-1]
        folder = os.path.join(out, machine, mode)
        diff = os.path.join(folder, "display", "diff", f"{name}.png")
        if outcome == "Fail" and name.endswith(".display-start"):
            if not os.path.exists(diff):
                problems.append(f"{label}: {name} failed with no diff image")
            if f"[[ATTACHMENT|{os.path.relpath(diff)}]]" not in (case.findtext("system-out") or ""):
                problems.append(f"{label}: JUnit's {name} has no attachment of its diff image")
        elif os.path.exists(diff):
            problems.append(f"{label}: {name} ({outcome}) has a diff image")
        page = os.path.join(folder, "index.html")
        if not os.path.exists(page) or name not in open(page).read():
            problems.append(f"{label}: the page of {mode}h does not show {name}")
    index = open(os.path.join(out, "index.html")).read()
    if "display</span>" not in index:
        problems.append(f"{label}: the matrix shows no display cell")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--conform", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--ignored", required=True,
                        help="a folder with the start-ignoring DISPLAY.COM and display.img")
    parser.add_argument("--dctest", required=True)
    parser.add_argument("--machine", required=True)
    parser.add_argument("--modes", required=True)
    parser.add_argument("--expect", action="append", required=True, metavar="CASE=OUTCOME")
    parser.add_argument("--scratch", required=True, help="a folder in the build tree for the runs")
    args = parser.parse_args()
    want = dict(e.split("=", 1) for e in args.expect)
    args.scratch = os.path.abspath(args.scratch)
    shutil.rmtree(args.scratch, ignore_errors=True)
    os.makedirs(os.path.join(args.scratch, "tmp"))
    problems = []

    status = run(args, args.build, os.path.join(args.scratch, "real"))
    check_report(os.path.join(args.scratch, "real"), want, args.machine, problems, "the build's DISPLAY.COM")
    if status != (1 if "Fail" in want.values() else 0):
        problems.append(f"the build's DISPLAY.COM: conform ended with {status}")

    # The build folder again, with the start-ignoring DISPLAY.COM and its disk.
    ignored = os.path.join(args.scratch, "build-ignored")
    os.makedirs(os.path.join(ignored, "tests", "dosbox"))
    for name in ("dctest", "PROBE.COM", "probe.img", "tests/dosbox/capture_compare"):
        os.symlink(os.path.abspath(os.path.join(args.build, name)), os.path.join(ignored, name))
    for name in ("DISPLAY.COM", "display.img"):
        os.symlink(os.path.abspath(os.path.join(args.ignored, name)), os.path.join(ignored, name))
    want_ignored = {n: "Fail" if n.endswith(".display-start") and o == "Pass" else o for n, o in want.items()}
    status = run(args, ignored, os.path.join(args.scratch, "ignored"))
    check_report(os.path.join(args.scratch, "ignored"), want_ignored, args.machine, problems, "4F07 ignored")
    if status != 1:
        problems.append(f"4F07 ignored: conform ended with {status}, not 1")
    if os.listdir(os.path.join(args.scratch, "tmp")):
        problems.append(f"left behind in TMPDIR: {os.listdir(os.path.join(args.scratch, 'tmp'))}")

    for problem in problems:
        print("FAILED: " + problem)
    if not problems:
        shutil.rmtree(args.scratch)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
