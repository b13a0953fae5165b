#!/usr/bin/env python3
"""scripts/conform end to end on one machine: one mode's reference is
swapped for another mode's, so that cell must FAIL with a diff image, while
the others keep their expected states (PASS, refused, skipped). The run
must end with status 1 and leave no temporary folder behind."""

import argparse
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile

# The dctest that conform calls: the real one, except that --reference of
# one mode draws another mode's images.
WRAPPER = """#!/bin/sh
if [ "$1" = "--modes" ] && [ "$3" = "--reference" ] && [ "$4" = "{wrong:x}" ]; then
  exec "{dctest}" "$1" "$2" --reference "{right:x}" "$5" "$6"
fi
exec "{dctest}" "$@"
"""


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
        [sys.executable, args.conform, "--machines", args.machine, "--modes", modes, "-j", "2",
         "--build", args.build, "--dctest", wrapper, "--out", out],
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
        page = f"{args.machine}/{mode:03X}/index.html"
        diffs = os.path.join(out, args.machine, f"{mode:03X}", "diff")
        if state == "skipped":
            shown = re.search(rf"<th>{mode:03X}h</th><td class=\"cell skipped\"", index)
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

    for problem in problems:
        print("FAILED: " + problem)
    if not problems:
        shutil.rmtree(args.scratch, ignore_errors=True)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
