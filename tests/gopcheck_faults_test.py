#!/usr/bin/env python3
"""dctest gopcheck against the virtual PC's GOP: clean, every case passes
(the BltOnly mode skips its frame-buffer cases); with each fault, exactly
the cases of the check that catches it fail, and every other case passes
or skips for the reason the failure gives."""

import argparse
import re
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing in the source tree
sys.path.insert(0, __file__.rsplit("/", 1)[0] + "/emulators")
from gopcheck_lines import Run, status_of  # noqa: E402

# (fault, regex of the cases that must fail, regex of the skips it causes)
FAULTS = [
    (None, r"(?!)", r"(?!)"),
    ("pitch-wrong", r"00[012]h\.video-to-blt-[123]", r"(?!)"),
    ("red-blue-swapped", r"00[01]h\.video-to-blt-[123]", r"(?!)"),
    ("frame-buffer-short", r"00[012]h\.frame-buffer", r"00[012]h\.(stage|video-to-blt)-[123]"),
    ("blt-off-by-one-line", r"00[0-3]h\.video-to-video", r"(?!)"),
    ("query-mode-disagrees", r"00[0-3]h\.query-mode", r"(?!)"),
    ("set-mode-refused", r"001h\.set-mode", r"001h\..*"),
    ("mode-count-past-query", r"gop\.mode-count|004h\.query-mode", r"(?!)"),
    ("frame-buffer-size-0", r"00[012]h\.frame-buffer", r"00[012]h\.(stage|video-to-blt)-[123]"),
    ("masks-overlap", r"002h\.pixel-format", r"002h\.(frame-buffer|(stage|video-to-blt)-[123])"),
    ("pitch-below-width", r"00[012]h\.frame-buffer", r"00[012]h\.(stage|video-to-blt)-[123]"),
    ("set-mode-hangs", r"001h\.set-mode", r"001h\..*"),
]
# Faults after which the run ends at once, its END line said: the cases it
# never reaches.
NOT_REACHED = {"set-mode-hangs": r"00[23]h\..*|gop\.start-mode"}
HANG = "SetMode did not return in 5 s"
BLT_ONLY = re.compile(r"^BltOnly: ")


def problems(dctest, fault):
    command = [dctest, "gopcheck"] + (["--fault", fault] if fault else [])
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    run = Run(result.stdout.decode())
    name, fails, skips = next(row for row in FAULTS if row[0] == fault)
    fails, skips = re.compile(fails + "$"), re.compile(skips + "$")
    found = list(run.problems)
    if result.stderr:
        found.append(f"standard error: {result.stderr.decode().strip()}")
    for case, (verdict, detail, _) in sorted(run.cases.items()):
        want = "FAIL" if fails.match(case) else "SKIP" if skips.match(case) else None
        if want is None and (verdict == "PASS" or (verdict == "SKIP" and BLT_ONLY.match(detail))):
            continue
        if verdict != want:
            found.append(f"{case}: {verdict} ({detail}), expected {want or 'PASS'}")
    if fault in NOT_REACHED:
        reached = [case for case in run.cases if re.match(f"(?:{NOT_REACHED[fault]})$", case)]
        if reached:
            found.append(f"cases after the hang: {', '.join(sorted(reached))}")
        if run.cases.get("001h.set-mode", ("", ""))[1] != HANG:
            found.append(f"001h.set-mode does not say {HANG!r}")
    if not any(fails.match(case) for case in run.cases) and fault:
        found.append("no case failed")
    if result.returncode != status_of(run):
        found.append(f"exit status {result.returncode}, the cases call for {status_of(run)}")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dctest", required=True)
    args = parser.parse_args()
    failed = False
    for fault, _, _ in FAULTS:
        found = problems(args.dctest, fault)
        print(f"{fault or 'no fault'}: {'; '.join(found) if found else 'as expected'}")
        failed = failed or bool(found)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
