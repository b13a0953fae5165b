#!/usr/bin/env python3
"""scripts/conform end to end on one machine and two modes, with the host
build's reference for the first mode swapped for the second's: the report
must mark that cell FAIL with a diff image, the other PASS, and the run must
end with status 1 and leave no temporary folder behind."""

import argparse
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile

# The dctest that conform calls: the real one, except that --reference of
# the first mode draws the second mode's images.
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
    parser.add_argument("--modes", required=True, help="two modes in hex, A,B: A is compared with B's reference")
    parser.add_argument("--scratch", required=True, help="a folder in the build tree for the run")
    args = parser.parse_args()
    wrong, right = (int(m, 16) for m in args.modes.split(","))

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
    result = subprocess.run(
        [sys.executable, args.conform, "--machines", args.machine, "--modes", args.modes, "-j", "2",
         "--build", args.build, "--dctest", wrapper, "--out", out],
        env=dict(os.environ, TMPDIR=temp), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
    log = result.stdout.decode(errors="replace")
    print(log)

    problems = []
    if result.returncode != 1:
        problems.append(f"conform ended with {result.returncode}, not 1")
    if os.listdir(temp):
        problems.append(f"left behind in TMPDIR: {os.listdir(temp)}")
    index = open(os.path.join(out, "index.html")).read() if os.path.exists(os.path.join(out, "index.html")) else ""
    for mode, state in ((wrong, "FAIL"), (right, "PASS")):
        page = f"{args.machine}/{mode:03X}/index.html"
        # The matrix cell links its page with the state as the link's text.
        if not re.search(f'<a href="{re.escape(page)}"><span class="word">{state}</span></a>', index):
            problems.append(f"the matrix does not show {mode:03X}h as {state}")
        if not os.path.exists(os.path.join(out, page)):
            problems.append(f"no page {page}")
    diffs = os.path.join(out, args.machine, f"{wrong:03X}", "diff")
    if not os.path.isdir(diffs) or not os.listdir(diffs):
        problems.append(f"no diff image for {wrong:03X}h")
    if os.path.exists(os.path.join(out, args.machine, f"{right:03X}", "diff")):
        problems.append(f"a diff image for {right:03X}h, whose stages are equal")
    if "1 failed" not in log or "1 passed" not in log:
        problems.append("the summary does not count one cell passed and one failed")

    for problem in problems:
        print("FAILED: " + problem)
    if not problems:
        shutil.rmtree(args.scratch, ignore_errors=True)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
