#!/usr/bin/python3
"""scripts/conform end to end on one machine: one mode's reference is
swapped for another mode's, so that cell must FAIL with a diff image, while
the others keep their expected states (PASS, refused, skipped). The run
must end with status 1 and leave no temporary folder behind. Each stage's
thumbnail is the brightest pixel of each block of its capture (worked out
here from the capture), so that stage 1's scattered pixels show; a cell
that draws nothing says so. The JUnit file's counts agree with the matrix
and with results.csv."""

import argparse
import csv
import math
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

from PIL import Image

# The dctest that conform calls: the real one, except that --reference of
# one mode draws another mode's images.
WRAPPER = """#!/bin/sh
if [ "$1" = "--modes" ] && [ "$3" = "--reference" ] && [ "$4" = "{wrong:x}" ]; then
  exec "{dctest}" "$1" "$2" --reference "{right:x}" "$5" "$6"
fi
exec "{dctest}" "$@"
"""


def brightest_blocks(image, factor):
    """The thumbnail worked out by hand: each pixel the per-component
    maximum over its factor x factor block of the capture."""
    width, height = image.width // factor, image.height // factor
    pixels = image.load()
    return [[tuple(max(pixels[x * factor + dx, y * factor + dy][c] for dx in range(factor) for dy in range(factor))
                   for c in range(3)) for x in range(width)] for y in range(height)]


def thumbnail_problems(folder, index, link, state):
    problems = []
    captures = sorted(os.listdir(os.path.join(folder, "capture"))) if os.path.isdir(os.path.join(folder, "capture")) else []
    for name in captures:
        thumb_path = os.path.join(folder, "thumbs", name)
        if f'src="{link}/thumbs/{name}"' not in index:
            problems.append(f"the matrix does not show {link}/thumbs/{name}")
            continue
        capture = Image.open(os.path.join(folder, "capture", name)).convert("RGB")
        thumb = Image.open(thumb_path).convert("RGB")
        factor = max(1, math.ceil(max(capture.width / 112, capture.height / 84)))
        want = brightest_blocks(capture, factor)
        got = [[thumb.getpixel((x, y)) for x in range(thumb.width)] for y in range(thumb.height)]
        if got != want:
            problems.append(f"{link}/thumbs/{name} is not the brightest pixel of each {factor}x{factor} block")
        elif not any(p != (0, 0, 0) for row in got for p in row):
            problems.append(f"{link}/thumbs/{name} is black")
    if not captures and state == "PASS" and "no stage drawn" not in index:
        problems.append(f"the matrix does not say that {link} drew no stage")
    return problems


def junit_problems(out, expected):
    """JUnit: a testcase a row of results.csv, its failures and skips the
    cases that failed or were skipped or refused, and a machine's failing
    testcases exactly those of the modes the matrix shows as FAIL."""
    problems = []
    root = ET.parse(os.path.join(out, "junit.xml")).getroot()
    cases = root.findall("testsuite/testcase")
    with open(os.path.join(out, "results.csv"), newline="") as text:
        rows = list(csv.reader(text))
    if len(cases) != len(rows) or int(root.get("tests")) != len(rows):
        problems.append(f"{len(cases)} testcases, tests={root.get('tests')}, {len(rows)} rows in results.csv")
    failed_rows = sum(1 for r in rows if r[1] in ("Fail", "UnexpectedPass"))
    if int(root.get("failures")) != failed_rows or len(root.findall("testsuite/testcase/failure")) != failed_rows:
        problems.append(f"failures={root.get('failures')}, {failed_rows} failing rows")
    skipped_rows = sum(1 for r in rows if r[1] in ("Skip", "Refused"))
    skipped = sum(int(suite.get("skipped")) for suite in root.findall("testsuite"))
    if skipped != skipped_rows or "skipped" in root.attrib:  # junit-10.xsd has no skipped on testsuites
        problems.append(f"skipped={skipped}, {skipped_rows} skipped or refused rows")
    failing_modes = {int(c.get("name")[:c.get("name").index("h.")], 16) for c in cases if c.find("failure") is not None}
    if failing_modes != {m for m, state in expected.items() if state == "FAIL"}:
        problems.append(f"JUnit fails modes {sorted(failing_modes)}")
    for case in cases:
        if case.find("failure") is not None and "[[ATTACHMENT|" not in (case.findtext("system-out") or "") \
                and "stage" in case.get("name"):
            problems.append(f"{case.get('name')} fails with no attachment")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--conform", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--dctest", required=True)
    parser.add_argument("--machine", required=True)
    parser.add_argument("--swap", required=True, metavar="A=B", help="mode A gets mode B's reference (hex)")
    parser.add_argument("--expect", action="append", required=True, metavar="MODE=STATE",
                        help="a mode (hex) to run and the state its cell must get")
    parser.add_argument("--scratch", required=True, help="a folder in the build tree for the run")
    args = parser.parse_args()
    wrong, right = (int(m, 16) for m in args.swap.split("="))
    expected = {int(m, 16): state for m, state in (e.split("=") for e in args.expect)}

    shutil.rmtree(args.scratch, ignore_errors=True)
    os.makedirs(args.scratch)
    scratch = tempfile.mkdtemp(dir=args.scratch)
    wrapper = os.path.join(scratch, "dctest")
    with open(wrapper, "w") as script:
        script.write(WRAPPER.format(dctest=args.dctest, wrong=wrong, right=right))
    os.chmod(wrapper, os.stat(wrapper).st_mode | stat.S_IXUSR)
    temp = os.path.join(scratch, "tmp")
    os.makedirs(temp)
    out = os.path.join(scratch, "report")
    modes = ",".join(f"{m:x}" for m in expected)
    result = subprocess.run(
        [args.conform, "--machines", args.machine, "--modes", modes, "-j", "2", "--kinds", "screen",
         "--retries", "0", "--build", args.build, "--dctest", wrapper, "--out", out],
        env=dict(os.environ, TMPDIR=temp), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
    log = result.stdout.decode(errors="replace")
    print(log)

    problems = []
    want_status = 1 if "FAIL" in expected.values() else 0
    if result.returncode != want_status:
        problems.append(f"conform ended with {result.returncode}, not {want_status}")
    if os.listdir(temp):
        problems.append(f"left behind in TMPDIR: {os.listdir(temp)}")
    index_path = os.path.join(out, "index.html")
    index = open(index_path).read() if os.path.exists(index_path) else ""
    for mode, state in expected.items():
        folder = os.path.join(out, args.machine, f"{mode:03X}")
        problems += thumbnail_problems(folder, index, f"{args.machine}/{mode:03X}", state)
        page = f"{args.machine}/{mode:03X}/index.html"
        diffs = os.path.join(out, args.machine, f"{mode:03X}", "diff")
        if state == "skipped":
            shown = re.search(rf"<th>{mode:03X}h</th><td class=\"cell\">(<span[^>]*></span>)?"
                              rf"<div class=\"kind skipped\"", index)
        else:
            # The matrix cell links its page with the state as the link's text.
            shown = re.search(f'<a href="{re.escape(page)}"><span class="word">{state}</span></a>', index)
            if not os.path.exists(os.path.join(out, page)):
                problems.append(f"no page {page}")
        if not shown:
            problems.append(f"the matrix does not show {mode:03X}h as {state}")
        if (state == "FAIL") != (os.path.isdir(diffs) and bool(os.listdir(diffs))):
            problems.append(f"{mode:03X}h ({state}) {'has no' if state == 'FAIL' else 'has a'} diff image")
    counts = {s: sum(1 for v in expected.values() if v == s) for s in ("PASS", "FAIL", "refused", "skipped")}
    summary = (f"{len(expected)} cells: {counts['PASS']} passed, {counts['FAIL']} failed, "
               f"{counts['refused']} refused, {counts['skipped']} skipped")
    if summary not in log:
        problems.append(f"the summary is not '{summary}'")
    problems += junit_problems(out, expected)

    for problem in problems:
        print("FAILED: " + problem)
    if not problems:
        shutil.rmtree(args.scratch, ignore_errors=True)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
