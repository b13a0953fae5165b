#!/usr/bin/python3
"""scripts/conform on OVMF machines: GOPCHECK's read-back and screen cells
in a GOP mode of std VGA and of virtio-gpu (BltOnly), with OVMF's known
VideoToVideo failure as the baseline. The run must end with status 0, every
case of GOPCHECK's lines must be in results.csv with its outcome (the known
one an ExpectedFail, the BltOnly mode's frame-buffer cases skipped, every
other a pass), each screen held equal to the host's picture (three of
Blt's on both, three of the frame buffer's on std VGA), and JUnit must
count the same; the report merges."""

import argparse
import csv
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--conform", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--dctest", required=True)
    parser.add_argument("--scratch", required=True)
    args = parser.parse_args()
    shutil.rmtree(args.scratch, ignore_errors=True)
    os.makedirs(args.scratch)
    baseline = os.path.join(args.scratch, "fails.txt")
    with open(baseline, "w") as out:
        out.write("# OVMF's FrameBufferBltLib copies a downward VideoToVideo one row late\n"
                  "ovmf-std/001h.video-to-video,Fail\n")
    report = os.path.join(args.scratch, "report")
    result = subprocess.run([sys.executable, args.conform, "--machines", "ovmf-std,ovmf-virtio-gpu", "--modes", "1",
                             "--kinds", "readback,screen", "--build", args.build, "--dctest", args.dctest, "--out", report,
                             "--baseline", baseline, "--junit", os.path.join(args.scratch, "junit.xml"), "-j", "2"],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output = result.stdout.decode(errors="replace")
    found = [] if result.returncode == 0 else [f"conform ended with status {result.returncode}"]
    with open(os.path.join(report, "results.csv"), newline="") as table:
        rows = {row[0]: row[1] for row in csv.reader(table)}
    for machine in ("ovmf-std", "ovmf-virtio-gpu"):
        cases = {name.split("/", 1)[1]: outcome for name, outcome in rows.items() if name.startswith(machine + "/")}
        for check in ("gop.mode-count", "gop.start-mode", "001h.set-mode", "001h.query-mode",
                      "001h.buffer-to-video-3", "001h.video-fill"):
            if cases.get(check) != "Pass":
                found.append(f"{machine}/{check}: {cases.get(check)}, not Pass")
    std = {n: o for n, o in rows.items() if n.startswith("ovmf-std/")}
    if std.get("ovmf-std/001h.video-to-video") != "ExpectedFail":
        found.append(f"ovmf-std/001h.video-to-video: {std.get('ovmf-std/001h.video-to-video')}, not ExpectedFail")
    for name, outcome in std.items():
        if name != "ovmf-std/001h.video-to-video" and outcome != "Pass":
            found.append(f"{name}: {outcome}")
    for machine, kinds in (("ovmf-std", ("screen-stage", "screen-blt-stage")), ("ovmf-virtio-gpu", ("screen-blt-stage",))):
        for kind in kinds:
            for n in (1, 2, 3):
                if rows.get(f"{machine}/001h.{kind}-{n}") != "Pass":
                    found.append(f"{machine}/001h.{kind}-{n}: {rows.get(f'{machine}/001h.{kind}-{n}')}, not Pass")
    if "ovmf-virtio-gpu/001h.screen-stage-1" in rows:
        found.append("a frame-buffer screen of a BltOnly mode")
    merged = subprocess.run([sys.executable, args.conform, "merge", report, "--out", report + "-merged"],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if merged.returncode != 0:
        found.append(f"merge ended with status {merged.returncode}: {merged.stdout.decode(errors='replace')}")
    if rows.get("ovmf-virtio-gpu/001h.stage-1") != "Skip":
        found.append(f"ovmf-virtio-gpu/001h.stage-1 (BltOnly): {rows.get('ovmf-virtio-gpu/001h.stage-1')}, not Skip")
    suite = ET.parse(os.path.join(args.scratch, "junit.xml")).getroot()
    tests = sum(int(s.get("tests")) for s in suite.iter("testsuite"))
    if tests != len(rows):
        found.append(f"JUnit counts {tests} cases, results.csv {len(rows)}")
    print(output.strip().splitlines()[-2] if output.strip() else "no output")
    for line in found:
        print(f"  {line}")
    if found:
        print(output)
        return 1
    shutil.rmtree(args.scratch)
    return 0


if __name__ == "__main__":
    sys.exit(main())
