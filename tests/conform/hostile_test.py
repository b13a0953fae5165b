#!/usr/bin/python3
"""scripts/conform against hostile input: a table of cases, each the input a
user may give and what the runner must do with it.

BAD_INPUT: one line on stderr, status 2, no traceback, and no file written
(neither --out nor --junit/--results). RUNS: runs on real emulators, each a
fault the runner once had (a comma in a ROM's path reaching QEMU's option
parser, two ROMs of one base name sharing a column, Ctrl-C, a failing
cell's page, stale cell folders, statuses of 128 and more, DOSBox's
machines without VESA, a shard dealt no cell), a real PC's log imported, and
merges of shards that must keep a failed probe, a stop and their texts. `--only bad-input` (with the
import, which needs no emulator) or `--only runs`; `--case NAME` one;
`--list-cases` names the runs, a test each."""

import argparse
import html
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "emulators"))

VGABIOS_LGPL = "/usr/share/vgabios/vgabios.bin"
VGABIOS_SEA = "/usr/share/seabios/vgabios-stdvga.bin"
GUARD = 300  # seconds: a last-resort bound for one run, never a measure

LOG_BEGIN = "DCCHECK BEGIN  dctest 1.0, VBE 3.0, 16384 KB\r\n"
LOG_CASE = "111h.mode-information  PASS  640x480x16\r\n"
LOG_END = "DCCHECK END  1 modes: 1 passed, 0 failed\r\n"
GOP_BEGIN = "GOPCHECK BEGIN  dctest 1.0, EDK II 00010000, UEFI 2.70, 2 GOP handles, 1 with a device path\r\n"
GOP_CASES = ("gop.mode-count  PASS  4 modes\r\n001h.set-mode  PASS  800x600x32\r\n"
             "001h.video-to-video  FAIL  800x600x32  copy down: 638 pixels differ\r\n")
GOP_END = "GOPCHECK END  1 modes: 0 passed, 1 failed, 0 unverified; exit status 1\r\n"



class Link(str):
    """A file of a fixture that is a symbolic link to this path."""


def report_json(machine="pc", release="r1", date="2027-01-01", case="111h.stage-1", attachments=(), cells=None,
                result="Fail", outcome=None, tries=()):
    """The results.json of a report with one case, as conform site reads it."""
    column = {"name": machine, "emulator": "real", "about": "", "folder": "pc", "error": None, "refused": False,
              "absent": False, "table_path": None, "seconds": 0}
    cell = {"machine": machine, "mode": None, "number": 0x111, "kind": "readback", "stages": [],
            "cases": [{"name": case, "result": result, "outcome": outcome, "tries": list(tries),
                       "attachments": list(attachments)}]}
    return json.dumps({"format": 1, "build": "1111", "fraction": [1, 1], "planned": 1, "seconds": 0,
                       "stopped": False, "plan": {}, "columns": [column],
                       "cells": [cell] if cells is None else cells,
                       "under_test": {machine: {"release": release, "date": date}}})


SITE_JSON = json.dumps({"format": "dctest conform site", "version": 1, "runs": [
    {"machine": "pc", "under_test": {"release": "r1", "date": "2027-01-01"},
     "cases": {"111h.stage-1": {"verdict": "<script>", "word": "Fail", "text": "", "pictures": []}}}]})


class Fifo:
    """A FIFO in a row's files: a reader that opens it would wait for ever."""


class Sparse:
    """A file of size bytes that takes no room."""

    def __init__(self, size):
        self.size = size


COLUMN = {"name": "dosbox", "emulator": "dosbox", "about": "DOSBox", "folder": "dosbox", "error": None,
          "refused": False, "absent": False, "table_path": "dosbox/modes.txt", "seconds": 0}


def cell_json(name="dosbox", number=0x111, kind="screen", **more):
    skip = {"name": f"{number:03X}h.{kind}", "result": "Skip", "text": "not in the BIOS's mode list"}
    return dict({"machine": name, "mode": None, "number": number, "kind": kind, "stages": [], "cases": [skip],
                 "folder": f"{name}/{number:03X}", "state": "skipped", "reason": "not in the BIOS's mode list"},
                **more)


def shard_json(build="1111", total=2, start=1, cells=(), share=(), planned=("dosbox/111h.screen",),
               timings=None, columns=(COLUMN,), stopped=False):
    """The results.json of a shard of the runner's form, with its plan."""
    return json.dumps({"format": 1, "build": build, "fraction": [total, start], "planned": len(share),
                       "seconds": 0, "stopped": stopped,
                       "plan": {"machines": ["dosbox"], "modes": "111", "kinds": ["screen"], "timings": timings,
                                "cells": list(planned)}, "share": list(share),
                       "columns": list(columns), "cells": list(cells)})


LOG = LOG_BEGIN + LOG_CASE + LOG_END
IMPORT_PROBE = ["import", "{s}/log.txt", "--machine", "pc", "--out", "{s}/r", "--probe", "{s}/probe.txt"]
PROBE_HEAD = '4F00 ax=004F sig=VESA ver=0300 cap=00000000 mem64k=256 oem="Card"\r\nEND rc=0\r\n'
VBE2_LINE = '4F00 VBE2 ax=004F sig=VESA ver=0300 vendor="{vendor}" product="P" rev="1"\r\n'
MOST_MODES = ",".join(f"{n:X}" for n in range(0x100, 0x120))  # 32 modes: 127 bytes


# (name, arguments after scripts/conform, environment, stderr must match, files to write first)
# {s} is the scratch folder of the case.
BAD_INPUT = [
    ("out-is-a-file", ["--out", "{s}/file", "--machines", "dosbox"], {}, r"--out: .*file is a file", {"file": "x"}),
    ("out-not-a-report", ["--out", "{s}/mine", "--machines", "dosbox"], {}, r"neither empty nor a conform report",
     {"mine/notes.txt": "keep me"}),
    ("qemu-missing", ["--qemu", "{s}/no-qemu", "--machines", "qemu-std"], {}, r"--qemu: no such program", {}),
    ("qemu-relative-missing", ["--qemu", "./no-qemu", "--machines", "qemu-std"], {}, r"--qemu: no such program: "
                                                                                     r"\./no-qemu", {}),
    ("named-machine-not-installed", ["--machines", "bochs", "--bochs", "bochs-not-here"], {},
     r"bochs cannot run here: not installed: bochs-not-here", {}),
    ("unknown-machine", ["--machines", "qemu-std,qemu-nope"], {}, r"unknown machine 'qemu-nope'", {}),
    ("unknown-dosbox-type", ["--machines", "dosbox:xga"], {}, r"unknown DOSBox machine type 'xga'", {}),
    ("unknown-kind", ["--kinds", "screen,pixels"], {}, r"unknown kind 'pixels'", {}),
    ("bad-mode", ["--modes", "111,xyz"], {}, r"not a mode number in hexadecimal: 'xyz'", {}),
    ("rom-device-with-comma", ["--romfile", VGABIOS_LGPL, "--rom-device", "VGA,romfile=x"], {},
     r"--rom-device: not a QEMU device name", {}),
    ("device-option-not-pair", ["--romfile", VGABIOS_LGPL, "--device-option", "vgamem_mb"], {},
     r"--device-option: not NAME=VALUE", {}),
    ("romfile-missing", ["--romfile", "{s}/none.bin"], {}, r"--romfile: no such file", {}),
    ("firmware-missing", ["--machines", "ovmf-std", "--firmware", "{s}/none.fd"], {}, r"--firmware: no such file",
     {}),
    ("qemu64-missing", ["--qemu64", "{s}/no-qemu", "--machines", "ovmf-std"], {}, r"--qemu64: no such program",
     {}),
    ("baseline-names-no-case", ["--machines", "dosbox", "--baseline", "{s}/fails.txt"], {},
     r"fails.txt line 2: names no case", {"fails.txt": "# known\nqemu-std,Fail\n"}),
    ("baseline-unknown-word", ["--machines", "dosbox", "--baseline", "{s}/fails.txt"], {},
     r"fails.txt line 1: unknown result word 'Broken'", {"fails.txt": "qemu-std/111h.stage-1,Broken\n"}),
    ("flakes-bad-regex", ["--machines", "dosbox", "--flakes", "{s}/flakes.txt"], {},
     r"flakes.txt line 2: not a regular expression", {"flakes.txt": "# a\nqemu-std/(111\n"}),
    ("fraction-start-zero", ["--machines", "dosbox", "--fraction", "3", "--fraction-start", "0"], {},
     r"--fraction-start 0 is outside 1\.\.3", {}),
    ("fraction-start-past-n", ["--machines", "dosbox", "--fraction", "3", "--fraction-start", "4"], {},
     r"--fraction-start 4 is outside 1\.\.3", {}),
    ("ci-node-index-past-total", ["--machines", "dosbox"], {"CI_NODE_TOTAL": "2", "CI_NODE_INDEX": "3"},
     r"--fraction-start 3 is outside 1\.\.2", {}),
    ("ci-node-total-not-a-number", ["--machines", "dosbox"], {"CI_NODE_TOTAL": "two"},
     r"CI_NODE_TOTAL is not a number", {}),
    ("junit-unwritable", ["--machines", "dosbox", "--junit", "{s}/no/such/junit.xml"], {},
     r"--junit: no such folder", {}),
    ("results-into-a-folder", ["--machines", "dosbox", "--results", "{s}"], {}, r"--results: .* is a folder", {}),
    ("junit-to-a-device", ["--machines", "dosbox", "--junit", "/dev/full"], {},
     r"--junit: /dev/full is not a regular file", {}),
    ("merge-different-builds", ["merge", "{s}/a", "{s}/b", "--out", "{s}/m"], {},
     r"different builds: .*/a \(build 1111\) and .*/b \(build 2222\)", {"a": ("1111", 2, 1), "b": ("2222", 2, 2)}),
    ("merge-different-fractions", ["merge", "{s}/a", "{s}/b", "--out", "{s}/m"], {},
     r"different --fraction: .*/a \(shard 1 of 2\) and .*/b \(shard 2 of 3\)",
     {"a": ("1111", 2, 1), "b": ("1111", 3, 2)}),
    ("merge-shard-twice", ["merge", "{s}/a", "{s}/b", "--out", "{s}/m"], {},
     r".*/a and .*/b are both shard 1 of 2", {"a": ("1111", 2, 1), "b": ("1111", 2, 1)}),
    ("merge-shard-missing", ["merge", "{s}/a", "--out", "{s}/m"], {}, r"shard 2 of 2 is missing",
     {"a": ("1111", 2, 1)}),
    ("merge-not-a-report", ["merge", "{s}/a", "--out", "{s}/m"], {}, r"holds no conform results",
     {"a/x.txt": "x"}),
    ("merge-cell-folder-outside", ["merge", "{s}/a", "--out", "{s}/m"], {},
     r"a/results.json names a path out of its folder: '\.\./\.\./x'",
     {"a/results.json": report_json(cells=[{"machine": "pc", "mode": None, "number": 0x111, "kind": "readback",
                                            "stages": [], "cases": [], "folder": "../../x"}])}),
    ("merge-results-not-an-object", ["merge", "{s}/a", "--out", "{s}/m"], {}, r"is of another version of conform",
     {"a/results.json": "[]"}),
    ("site-results-nested-deep", ["site", "{s}/a", "--out", "{s}/site"], {}, r"cannot read .*maximum recursion",
     {"a/results.json": "[" * 100000 + "]" * 100000}),
    ("import-foreign-log", ["import", "{s}/log.txt", "--machine", "pc", "--out", "{s}/r"], {},
     r"line 1: not a DCCHECK log", {"log.txt": "C:\\> DIR\r\n"}),
    ("import-cut-log", ["import", "{s}/log.txt", "--machine", "pc", "--out", "{s}/r"], {},
     r"line 3: the log ends before DCCHECK's end marker", {"log.txt": LOG_BEGIN + LOG_CASE}),
    ("import-garbled-line", ["import", "{s}/log.txt", "--machine", "pc", "--out", "{s}/r"], {},
     r"line 3: not a DCCHECK line: '111h\.stages  P\?SS",
     {"log.txt": LOG_BEGIN + LOG_CASE + "111h.stages  P\x07SS\r\n" + LOG_END}),
    ("import-case-twice", ["import", "{s}/log.txt", "--machine", "pc", "--out", "{s}/r"], {},
     r"line 3: case 111h\.mode-information twice \(first on line 2\)",
     {"log.txt": LOG_BEGIN + LOG_CASE + LOG_CASE + LOG_END}),
    # A GOPCHECK log, held to its own end marker (the host verifies no GOP checksum).
    ("import-gop-cut-log", ["import", "{s}/log.txt", "--machine", "pc", "--out", "{s}/r"], {},
     r"line 5: the log ends before GOPCHECK's end marker", {"log.txt": GOP_BEGIN + GOP_CASES}),
    ("import-gop-garbled-line", ["import", "{s}/log.txt", "--machine", "pc", "--out", "{s}/r"], {},
     r"line 3: not a GOPCHECK line: '001h\.set-mode  P\?SS",
     {"log.txt": GOP_BEGIN + GOP_CASES.replace("PASS  800", "P\x07SS  800") + GOP_END}),
    ("import-gop-end-hides-a-fail", ["import", "{s}/log.txt", "--machine", "pc", "--out", "{s}/r"], {},
     r"line 5: the end marker says '1 modes: 1 passed, 0 failed, 0 unverified; exit status 0', its case lines "
     r"make it '1 modes: 0 passed, 1 failed, 0 unverified; exit status 1'",
     {"log.txt": GOP_BEGIN + GOP_CASES + "GOPCHECK END  1 modes: 1 passed, 0 failed, 0 unverified; exit status 0\r\n"}),
    ("import-gop-end-counts-a-mode-not-there", ["import", "{s}/log.txt", "--machine", "pc", "--out", "{s}/r"], {},
     r"line 5: the end marker says '2 modes: 0 passed, 2 failed",
     {"log.txt": GOP_BEGIN + GOP_CASES + GOP_END.replace("1 modes: 0 passed, 1", "2 modes: 0 passed, 2")}),
    ("import-gop-end-of-dccheck", ["import", "{s}/log.txt", "--machine", "pc", "--out", "{s}/r"], {},
     r"line 5: not GOPCHECK's end marker: '1 modes: 0 passed, 1 failed'",
     {"log.txt": GOP_BEGIN + GOP_CASES + "GOPCHECK END  1 modes: 0 passed, 1 failed\r\n"}),
    # --probe: PROBE.COM's lines from that PC, for its VBE 2.0 strings.
    ("import-probe-not-a-probe", IMPORT_PROBE, {}, r"--probe: .*probe\.txt is not PROBE\.COM's output",
     {"log.txt": LOG, "probe.txt": "C:\\> DIR\r\n"}),
    ("import-probe-string-overlong", IMPORT_PROBE, {}, r"probe\.txt line 3: not PROBE\.COM's VBE 2\.0 line",
     {"log.txt": LOG, "probe.txt": PROBE_HEAD + VBE2_LINE.format(vendor="v" * 57)}),
    ("import-probe-missing-quote", IMPORT_PROBE, {}, r"probe\.txt line 3: not PROBE\.COM's VBE 2\.0 line",
     {"log.txt": LOG, "probe.txt": PROBE_HEAD + VBE2_LINE.replace('"{vendor}"', '"Maker')}),
    ("import-probe-markup-and-a-control-byte", IMPORT_PROBE, {}, r"probe\.txt line 3: not PROBE\.COM's VBE 2\.0 line",
     {"log.txt": LOG, "probe.txt": PROBE_HEAD + VBE2_LINE.format(vendor="<b>\x1b[2J")}),
    ("import-bad-machine-name", ["import", "{s}/log.txt", "--machine", "../pc", "--out", "{s}/r"], {},
     r"--machine: not a name", {"log.txt": LOG_BEGIN + LOG_CASE + LOG_END}),
    ("site-same-release-and-date", ["site", "{s}/a", "{s}/b", "--out", "{s}/site"], {},
     r"a and .*/b are both runs of pc at release 'r1' on 2027-01-01",
     {"a/results.json": report_json(), "b/results.json": report_json()}),
    ("site-not-a-report", ["site", "{s}/a", "--out", "{s}/site"], {}, r"holds no conform results",
     {"a/x.txt": "x"}),
    ("site-crafted-cells", ["site", "{s}/a", "--out", "{s}/site"], {}, r"results.json is not the runner's",
     {"a/results.json": report_json(cells="x")}),
    ("site-picture-outside", ["site", "{s}/a", "--out", "{s}/site"], {},
     r"names a file outside its folder: '\.\./\.\./etc/x\.png'",
     {"a/results.json": report_json(attachments=["../../etc/x.png"])}),
    ("site-picture-linked-outside", ["site", "{s}/a", "--out", "{s}/site"], {},
     r"names a file outside its folder: 'pc/x\.png'",
     {"a/results.json": report_json(attachments=["pc/x.png"]), "a/pc/x.png": Link("/etc/hostname")}),
    ("site-machine-with-markup", ["site", "{s}/a", "--out", "{s}/site"], {},
     r"not a case name of the runner's: '<b>pc/111h.stage-1'", {"a/results.json": report_json(machine="<b>pc")}),
    ("site-case-with-path", ["site", "{s}/a", "--out", "{s}/site"], {},
     r"not a case name of the runner's: 'pc/\.\./\.\./x'", {"a/results.json": report_json(case="../../x")}),
    ("site-crafted-site-json", ["site", "{s}/old/results.json", "--out", "{s}/site"], {},
     r"not a case of the runner's: 'pc/111h.stage-1'", {"old/results.json": SITE_JSON}),
    ("site-date-not-text", ["site", "{s}/a", "--out", "{s}/site"], {},
     r"the record of what ran on pc is not the runner's", {"a/results.json": report_json(date=20270101)}),
    ("site-out-not-a-site", ["site", "{s}/a", "--out", "{s}/mine"], {}, r"neither empty nor a conform site",
     {"a/results.json": report_json(), "mine/notes.txt": "keep me"}),
    ("site-order-lacks-release", ["site", "{s}/a", "--out", "{s}/site", "--order", "{s}/order.txt"], {},
     r"--order: the release 'r1' of pc \(.*/a\) is not in it",
     {"a/results.json": report_json(), "order.txt": "r0\nr2\n"}),
    ("run-bad-date", ["--machines", "dosbox", "--date", "yesterday"], {}, r"--date: not a date", {}),
    ("import-release-two-lines", ["import", "{s}/log.txt", "--machine", "pc", "--out", "{s}/r", "--release",
                                  "r1\nr2"], {}, r"--release: not one printable line",
     {"log.txt": LOG_BEGIN + LOG_CASE + LOG_END}),
    ("lava-job-unknown-machine", ["lava-job", "--machine", "dosbox", "--out", "{s}/job.yaml"], {},
     r"unknown QEMU machine 'dosbox'", {}),
    # A Python without Debian's modules (-S: no dist-packages), as a Python of one's own may be.
    ("python-without-pil", ["python-S", "--machines", "dosbox"], {},
     r"^conform run: .* lacks the Python module PIL \(Debian: apt-get install python3-pil\)$", {}),
    ("python-without-yaml", ["python-S", "lava-job", "--machine", "qemu-std", "--out", "{s}/job.yaml"], {},
     r"^conform lava-job: .* lacks the Python module yaml \(Debian: apt-get install python3-yaml\)$", {}),
    # Expectation and timing files: regular files of a bounded size, refused at once.
    ("baseline-fifo", ["--machines", "dosbox", "--baseline", "{s}/fifo"], {}, r"--baseline: .*fifo is not a "
                                                                               r"regular file", {"fifo": Fifo()}),
    ("flakes-dev-zero", ["--machines", "dosbox", "--flakes", "/dev/zero"], {},
     r"--flakes: /dev/zero is not a regular file", {}),
    ("skips-folder", ["--machines", "dosbox", "--skips", "{s}"], {}, r"--skips: .* is not a regular file", {}),
    ("timings-fifo", ["--machines", "dosbox", "--timings", "{s}/fifo"], {}, r"--timings: .*fifo is not a "
                                                                             r"regular file", {"fifo": Fifo()}),
    ("baseline-over-size", ["--machines", "dosbox", "--baseline", "{s}/big.txt"], {},
     r"--baseline: .*big\.txt is over 16 MB", {"big.txt": Sparse((16 << 20) + 1)}),
    ("timings-not-seconds", ["--machines", "dosbox", "--timings", "{s}/t.csv"], {},
     r"--timings: .*t\.csv line 1: not a number of seconds", {"t.csv": "dosbox/111h.stage-1,Pass,soon\n"}),
    ("baseline-not-utf8", ["--machines", "dosbox", "--baseline", "{s}/fails.txt"], {},
     r"--baseline: .*fails\.txt: not UTF-8", {"fails.txt": b"dosbox/111h.stage-1,Fail\xff\n"}),
    ("fraction-past-the-cells", ["--machines", "dosbox", "--modes", "111", "--fraction", "200000000"], {},
     r"--fraction 200000000: more shards than the run can have cells \(at most 3\)", {}),
    ("junit-is-the-report-index", ["--machines", "dosbox", "--out", "{s}/r", "--junit", "{s}/r/index.html"], {},
     r"--junit: .*r/index\.html is one of the report's own files", {"r": ("1111", 1, 1)}),
    ("results-is-the-report-json", ["--machines", "dosbox", "--out", "{s}/r", "--results", "{s}/r/results.json"],
     {}, r"--results: .*r/results\.json is one of the report's own files", {"r": ("1111", 1, 1)}),
    ("build-without-dos-programs", ["--machines", "dosbox", "--build", "{s}/b"], {},
     r"no DCTEST\.COM in .*/b; build the project first", {"b/x.txt": "x"}),
    # merge: shards of the runner's form only, each cell once, never over an input.
    ("merge-corrupt-results", ["merge", "{s}/a", "--out", "{s}/m"], {}, r"cannot read .*a/results\.json",
     {"a/results.json": '{"format": 1, "build'}),
    ("merge-results-fifo", ["merge", "{s}/a", "--out", "{s}/m"], {}, r"a/results\.json is not conform's results",
     {"a/results.json": Fifo()}),
    ("merge-machine-name-html", ["merge", "{s}/a", "--out", "{s}/m"], {},
     r"machine '<script>' is not a machine's name",
     {"a/results.json": shard_json(total=1, columns=[dict(COLUMN, name="<script>", folder="-script-")])}),
    ("merge-stage-path-outside", ["merge", "{s}/a", "--out", "{s}/m"], {}, r"capture is not a path of the runner's",
     {"a/results.json": shard_json(total=1, share=["dosbox/111h.screen"], cells=[cell_json(stages=[
         {"number": 1, "capture": "/etc/passwd", "reference": None, "diff": None, "thumbnail": None,
          "equal": None, "compare_text": "", "seconds": None}])])}),
    ("merge-outcome-not-the-runners", ["merge", "{s}/a", "--out", "{s}/m"], {},
     r"case 111h\.screen's outcome 'Fine' is not the runner's",
     {"a/results.json": shard_json(total=1, share=["dosbox/111h.screen"], cells=[cell_json(cases=[
         {"name": "111h.screen", "result": "Fail", "outcome": "Fine"}])])}),
    ("merge-under-test-not-a-table", ["merge", "{s}/a", "--out", "{s}/m"], {},
     r"the record of what ran is not a table of texts",
     {"a/results.json": shard_json(total=1)[:-1] + ', "under_test": {"dosbox": 7}}'}),
    ("merge-out-is-an-input", ["merge", "{s}/a", "--out", "{s}/a"], {}, r"--out .*a is .*a or inside it",
     {"a": ("1111", 1, 1)}),
    ("merge-out-links-to-an-input", ["merge", "{s}/a", "--out", "{s}/l"], {}, r"--out .*l is .*a or inside it",
     {"a": ("1111", 1, 1), "l": Link("a")}),
    ("merge-out-inside-an-input", ["merge", "{s}/a", "--out", "{s}/a/m"], {}, r"--out .*a/m is .*a or inside it",
     {"a": ("1111", 1, 1)}),
    ("merge-different-timings", ["merge", "{s}/a", "{s}/b", "--out", "{s}/m"], {}, r"different --timings",
     {"a/results.json": shard_json(timings="aaaa"), "b/results.json": shard_json(start=2, timings="bbbb")}),
    ("merge-cell-in-two-shares", ["merge", "{s}/a", "{s}/b", "--out", "{s}/m"], {},
     r"cell dosbox/111h\.screen is of the share of both .*a and .*b",
     {"a/results.json": shard_json(share=["dosbox/111h.screen"], cells=[cell_json()]),
      "b/results.json": shard_json(start=2, share=["dosbox/111h.screen"], cells=[cell_json()])}),
    ("merge-cell-of-no-share", ["merge", "{s}/a", "{s}/b", "--out", "{s}/m"], {},
     r"cell dosbox/111h\.screen of the plan is of no shard's share",
     {"a/results.json": shard_json(), "b/results.json": shard_json(start=2)}),
    ("merge-shard-lacks-a-cell", ["merge", "{s}/a", "--out", "{s}/m"], {},
     r"a lacks cell dosbox/111h\.screen of its share, and its run was not stopped",
     {"a/results.json": shard_json(total=1, share=["dosbox/111h.screen"])}),
    ("merge-plans-differ-probes-agree", ["merge", "{s}/a", "{s}/b", "--out", "{s}/m"], {},
     r"the shards planned different cells of dosbox, though its probes agreed",
     {"a/results.json": shard_json(share=["dosbox/111h.screen"], cells=[cell_json()]),
      "b/results.json": shard_json(start=2, planned=("dosbox/111h.screen", "dosbox/112h.screen"))}),
    ("merge-results-beside-report", ["merge", "{s}/a", "--out", "{s}/m", "--results", "{s}/m/failures.csv"], {},
     r"--results: .*m/failures\.csv is one of the report's own files", {"a": ("1111", 1, 1), "m/x.txt": "x"}),
    # import: a report's results.json of the runner's form; a name of no file or machine folder.
    ("import-corrupt-report", ["import", "{s}/log.txt", "--machine", "pc", "--out", "{s}/r"], {},
     r"cannot read .*r/results\.json", {"log.txt": LOG, "r/results.json": "{"}),
    ("import-report-not-a-table", ["import", "{s}/log.txt", "--machine", "pc", "--out", "{s}/r"], {},
     r"r/results\.json is of another version of conform", {"log.txt": LOG, "r/results.json": '"text"'}),
    ("import-machine-style-css", ["import", "{s}/log.txt", "--machine", "style.css", "--out", "{s}/r"], {},
     r"--machine style\.css is the name of one of the report's own files", {"log.txt": LOG}),
    ("import-machine-results-json", ["import", "{s}/log.txt", "--machine", "results.json", "--out", "{s}/r"], {},
     r"--machine results\.json is the name of one of the report's own files", {"log.txt": LOG}),
    ("import-machine-index-html", ["import", "{s}/log.txt", "--machine", "INDEX.html", "--out", "{s}/r"], {},
     r"--machine INDEX\.html is the name of one of the report's own files", {"log.txt": LOG}),
    ("import-machine-junit-xml", ["import", "{s}/log.txt", "--machine", "junit.xml", "--out", "{s}/r"], {},
     r"--machine junit\.xml is the name of one of the report's own files", {"log.txt": LOG}),
    ("import-machine-dosbox-folder", ["import", "{s}/log.txt", "--machine", "dosbox-vesa_nolfb", "--out", "{s}/r"],
     {}, r"--machine dosbox-vesa_nolfb is the folder of the machine dosbox:vesa_nolfb", {"log.txt": LOG}),
    ("import-results-is-the-report-json", ["import", "{s}/log.txt", "--machine", "pc", "--out", "{s}/r",
                                           "--results", "{s}/r/results.json"], {},
     r"--results: .*r/results\.json is one of the report's own files", {"log.txt": LOG, "r": ("1111", 1, 1)}),
    ("import-junit-is-the-report-index", ["import", "{s}/log.txt", "--machine", "pc", "--out", "{s}/r",
                                          "--junit", "{s}/r/index.html"], {},
     r"--junit: .*r/index\.html is one of the report's own files", {"log.txt": LOG, "r": ("1111", 1, 1)}),
    ("import-log-fifo", ["import", "{s}/log.txt", "--machine", "pc", "--out", "{s}/r"], {},
     r"LOG: .*log\.txt is not a regular file", {"log.txt": Fifo()}),
    # lava-job: every value as a run takes it, and DCCHECK and the loader too.
    ("lava-job-rom-device-with-options", ["lava-job", "--romfile", VGABIOS_LGPL, "--rom-device",
                                          "VGA -drive file=/etc/shadow,if=ide", "--out", "{s}/job.yaml"], {},
     r"--rom-device: not a QEMU device name: 'VGA -drive", {}),
    ("lava-job-rom-device-unknown", ["lava-job", "--romfile", VGABIOS_LGPL, "--rom-device", "nonesuch",
                                     "--out", "{s}/job.yaml"], {}, r"--rom-device: nonesuch is not one of QEMU's "
                                                                   r"display devices", {}),
    ("lava-job-romfile-with-a-blank", ["lava-job", "--romfile", "{s}/my rom.bin", "--out", "{s}/job.yaml"], {},
     r"--romfile: .*my rom\.bin.*: LAVA would split", {"my rom.bin": "x"}),
    ("lava-job-romfile-folder", ["lava-job", "--romfile", "{s}", "--out", "{s}/job.yaml"], {},
     r"--romfile: .* is not a regular file", {}),
    ("lava-job-romfile-empty", ["lava-job", "--romfile", "", "--out", "{s}/job.yaml"], {},
     r"--romfile: '' is not a regular file", {}),
    ("lava-job-mode-twice", ["lava-job", "--modes", "111,111", "--out", "{s}/job.yaml"], {},
     r"--modes: mode 111 given twice", {}),
    ("lava-job-65-modes", ["lava-job", "--modes", ",".join(f"{n:X}" for n in range(0x100, 0x141)),
                           "--out", "{s}/job.yaml"], {}, r"--modes: 65 modes, DCCHECK takes at most 64", {}),
    ("lava-job-line-past-the-loader", ["lava-job", "--modes", MOST_MODES, "--out", "{s}/job.yaml"], {},
     r"--modes: 32 modes make a command line of 127 bytes; the boot disk's loader passes at most 125", {}),
    ("lava-job-out-beside-its-disk", ["lava-job", "--build", "{s}/b", "--out", "{s}/b/dccheck.yaml"], {},
     r"--out's disk .*b/dccheck\.img is one of the build's own files", {"b/dccheck.img": "x"}),
    ("lava-job-out-a-build-file", ["lava-job", "--build", "{s}/b", "--out", "{s}/b/DCCHECK.COM"], {},
     r"--out .*b/DCCHECK\.COM is one of the build's own files", {"b/dccheck.img": "x", "b/DCCHECK.COM": "x"}),
    ("lava-job-minutes-past-a-day", ["lava-job", "--minutes", "100000", "--out", "{s}/job.yaml"], {},
     r"--minutes takes a number from 1 to 1440", {}),
    ("boot-unknown", ["--boot", "net", "--machines", "qemu-std"], {}, r"--boot: invalid choice: 'net'", {}),
    ("pxe-folder-memdisk-missing", ["pxe-folder", "{s}/tftp", "--memdisk", "{s}/no-memdisk"], {},
     r"--memdisk: no such file", {}),
    ("pxe-folder-not-a-boot-disk", ["pxe-folder", "{s}/tftp", "--image", "{s}/disk.img"], {},
     r"disk\.img: not one of dctest's 1\.44 MB boot disks", {"disk.img": "\0" * 1474560}),
    ("pxe-folder-tail-too-long", ["pxe-folder", "{s}/tftp", "--tail", "1" * 126], {},
     r"DCCHECK\.ARG: a command tail is one line of at most 125 bytes, not 126", {}),
    ("pxe-folder-exists", ["pxe-folder", "{s}/tftp"], {}, r"tftp exists already", {"tftp/mine": "keep"}),
]


def shard_fixture(folder, build, total, start):
    """The results.json of a shard that ran nothing."""
    os.makedirs(folder)
    with open(os.path.join(folder, "results.json"), "w") as out:
        json.dump({"format": 1, "build": build, "fraction": [total, start], "planned": 0, "seconds": 0,
                   "stopped": False, "plan": {"machines": ["dosbox"], "modes": "111", "kinds": ["screen"]},
                   "columns": [], "cells": []}, out)


def lay_out(scratch, files):
    for name, content in files.items():
        path = os.path.join(scratch, name)
        if isinstance(content, tuple):
            shard_fixture(path, *content)
            continue
        if isinstance(content, Link):
            os.makedirs(os.path.dirname(path), exist_ok=True)
            os.symlink(content, path)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if isinstance(content, Fifo):
            os.mkfifo(path)
            continue
        if isinstance(content, bytes):
            with open(path, "wb") as out:
                out.write(content)
            continue
        if isinstance(content, Sparse):
            with open(path, "wb") as out:
                out.truncate(content.size)
            continue
        with open(path, "w", newline="") as out:
            out.write(content)
        if "/bin/" in "/" + name:
            os.chmod(path, 0o755)


def listing(folder):
    return sorted(os.path.relpath(os.path.join(d, f), folder) for d, _, fs in os.walk(folder) for f in fs)


def bad_input_case(args, scratch, row):
    name, argv, env, pattern, files = row
    lay_out(scratch, files)
    before = listing(scratch)
    argv = [a.replace("{s}", scratch) for a in argv]
    environment = {k: v for k, v in os.environ.items() if not k.startswith("CI_NODE_")}
    environment.update(env)
    command = {"merge": [args.conform],
               "import": [args.conform, "import", "--build", args.build, "--dctest", args.dctest],
               "lava-job": [args.conform, "lava-job", "--build", args.build], "site": [args.conform, "site"],
               "pxe-folder": [args.conform, "pxe-folder", "--build", args.build],
               "python-S": [sys.executable, "-S", args.conform]}
    command = command[argv[0]] + argv[1:] if argv[0] in command else \
        [args.conform, "--build", args.build, "--dctest", args.dctest] + argv
    if argv[0] == "merge":
        command = [args.conform] + argv
    result = subprocess.run(command, cwd=scratch, env=environment, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=GUARD)
    err = result.stderr.decode(errors="replace")
    problems = []
    if result.returncode != 2:
        problems.append(f"status {result.returncode}, not 2")
    if len(err.splitlines()) != 1:
        problems.append(f"{len(err.splitlines())} lines on stderr, not 1")
    if "Traceback" in err:
        problems.append("a traceback")
    if not re.search(pattern, err):
        problems.append(f"stderr does not match {pattern!r}")
    if listing(scratch) != before:
        problems.append(f"files written: {sorted(set(listing(scratch)) - set(before))}")
    return problems, err.strip()


def write_script(path, text):
    with open(path, "w") as out:
        out.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
    return path


def conform(args, scratch, *argv, env=None, **kwargs):
    command = [args.conform, "--build", args.build, "--dctest", args.dctest, *argv]
    return subprocess.run(command, cwd=scratch, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=GUARD,
                          env=dict(os.environ, TMPDIR=scratch, **(env or {})), **kwargs)


def text_of(result):
    return result.stdout.decode(errors="replace") + result.stderr.decode(errors="replace")


def read(path):
    with open(path, errors="replace") as text:
        return text.read()


def oem(table):
    match = re.search(r'oem="([^"]*)"', table)
    return match.group(1) if match else None


def run_rom_comma(args, scratch):
    """A ROM named so that its path would add romfile=vgabios-stdvga.bin to
    QEMU's -device option: the probe must read the LGPL BIOS in the file."""
    rom = os.path.join(scratch, "lgpl,romfile=vgabios-stdvga.bin")
    shutil.copy(VGABIOS_LGPL, rom)
    result = conform(args, scratch, "--romfile", rom, "--modes", "101", "--kinds", "screen", "--out", "report")
    problems = []
    tables = [os.path.join(scratch, "report", d, "modes.txt") for d in os.listdir(os.path.join(scratch, "report"))
              if os.path.exists(os.path.join(scratch, "report", d, "modes.txt"))]
    got = oem(read(tables[0])) if tables else None
    want = oem(read(os.path.join(HERE, "..", "data", "lgpl-vgabios-std.txt")))
    if got != want:
        problems.append(f"the BIOS that ran says oem={got!r}, the file's is {want!r}")
    return problems, f"status {result.returncode}, oem {got!r}"


def run_rom_same_name(args, scratch):
    """Two ROMs of one base name: a column and a folder each, both probed."""
    for folder, rom in (("a", VGABIOS_LGPL), ("b", VGABIOS_SEA)):
        os.makedirs(os.path.join(scratch, folder))
        shutil.copy(rom, os.path.join(scratch, folder, "vgabios.bin"))
    result = conform(args, scratch, "--romfile", "a/vgabios.bin", "--romfile", "b/vgabios.bin", "--modes", "101",
                     "--kinds", "screen", "--out", "report")
    problems = []
    found = {}
    for name in ("rom-vgabios", "rom-vgabios-2"):
        path = os.path.join(scratch, "report", name, "modes.txt")
        found[name] = oem(read(path)) if os.path.exists(path) else None
    if found["rom-vgabios"] != oem(read(os.path.join(HERE, "..", "data", "lgpl-vgabios-std.txt"))):
        problems.append(f"rom-vgabios ran {found['rom-vgabios']!r}")
    if found["rom-vgabios-2"] is None or "SeaBIOS" not in found["rom-vgabios-2"]:
        problems.append(f"rom-vgabios-2 ran {found['rom-vgabios-2']!r}")
    if "probe failed" in text_of(result):
        problems.append(text_of(result)[-300:])
    return problems, f"columns {found}"


QEMU_LOGGER = """#!/bin/sh
# Logs each start (its pid stays QEMU's through exec) and what it boots.
echo "start $$ $*" >> "{log}"
exec qemu-system-i386 "$@"
"""


def run_ctrl_c(args, scratch):
    """Ctrl-C (SIGINT to the process group, as a terminal sends it) once two
    cells' emulators run, then a second one: no emulator starts after it,
    none is left when the runner ends, the report says the run was stopped,
    status 130, no traceback. The QEMU is a relative path to a logger."""
    log = os.path.join(scratch, "starts.txt")
    write_script(os.path.join(scratch, "qemu-logger"), QEMU_LOGGER.format(log=log))
    command = [args.conform, "--build", args.build, "--dctest", args.dctest, "--qemu", "./qemu-logger",
               "--machines", "qemu-std", "--modes", "112,115,118,10F", "--kinds", "screen", "-j", "2",
               "--out", "report"]
    runner = subprocess.Popen(command, cwd=scratch, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=dict(os.environ, TMPDIR=scratch), start_new_session=True)

    def cell_starts():
        text = read(log) if os.path.exists(log) else ""
        return [line.split()[1] for line in text.splitlines() if "-screen/" in line]
    try:
        end = time.monotonic() + GUARD
        while len(cell_starts()) < 2 and runner.poll() is None and time.monotonic() < end:
            time.sleep(0.1)
        started = cell_starts()
        os.killpg(runner.pid, signal.SIGINT)
        sent = time.monotonic()
        time.sleep(0.2)
        if runner.poll() is None:
            os.killpg(runner.pid, signal.SIGINT)
        out, err = runner.communicate(timeout=GUARD)
        seconds = time.monotonic() - sent
    finally:
        if runner.poll() is None:
            runner.kill()
            runner.wait()
    out, err = out.decode(errors="replace"), err.decode(errors="replace")
    problems = []
    if len(started) != 2:
        problems.append(f"{len(started)} cells had started when Ctrl-C was sent")
    if cell_starts() != started:
        problems.append(f"emulators started after Ctrl-C: {cell_starts()[len(started):]}")
    alive = []
    for pid in (line.split()[1] for line in read(log).splitlines()):
        try:
            os.kill(int(pid), 0)
            alive.append(pid)
        except ProcessLookupError:
            pass
    if alive:
        problems.append(f"QEMU still running after the runner ended: pids {alive}")
        for pid in alive:
            os.kill(int(pid), signal.SIGKILL)
    if runner.returncode != 130:
        problems.append(f"status {runner.returncode}, not 130")
    if "Traceback" in out + err:
        problems.append("a traceback")
    index = os.path.join(scratch, "report", "index.html")
    if not os.path.exists(index) or "The run was stopped" not in read(index):
        problems.append("the report does not say that the run was stopped")
    if "STOPPED" not in out:
        problems.append("the summary does not say that the run was stopped")
    return problems, f"ended {seconds:.1f} s after Ctrl-C; {len(started)} emulators stopped"


QEMU_SMALL_MEMORY = """#!/bin/sh
# The probe sees 16 MB of video memory; a cell's machine has 1 MB, too
# little for 800x600 at 24 bits: its BIOS refuses the mode the table lists.
case "$*" in *-screen/*) exec qemu-system-i386 "$@" -global VGA.vgamem_mb=1;; esac
exec qemu-system-i386 "$@"
"""


def run_failing_page(args, scratch):
    """A cell whose program ends before its first stage (the BIOS refuses a
    mode it listed): the page gives the status from COM1 beside the host's,
    the transcript's difference and a headline that does not blame the
    emulator; one progress line. Then a second run into the same folder
    leaves no folder of the first."""
    write_script(os.path.join(scratch, "qemu-1mb"), QEMU_SMALL_MEMORY)
    result = conform(args, scratch, "--qemu", "./qemu-1mb", "--machines", "qemu-std", "--modes", "115",
                     "--kinds", "screen", "--retries", "0", "--out", "report")
    problems = []
    page_path = os.path.join(scratch, "report", "qemu-std", "115", "index.html")
    page = read(page_path) if os.path.exists(page_path) else ""
    headline = re.search(r'<p class="summary">(.*?)</p>', page, re.S)
    headline = html.unescape(re.sub(r"<[^>]+>", "", headline.group(1))) if headline else ""
    if "exit status 1 (host build: 0)" not in page:
        problems.append("the page does not give exit status 1 beside the host's 0")
    if "stage 1 of 3 not drawn: the program ended with status 1" not in headline or "QEMU" in headline:
        problems.append(f"headline: {headline.strip()!r}")
    if "Differs from the host build" not in page:
        problems.append("the page has no transcript difference")
    if result.returncode != 1:
        problems.append(f"status {result.returncode}, not 1")
    lines = [line for line in result.stdout.decode(errors="replace").splitlines() if line.startswith("[")]
    if len(lines) != 1:
        problems.append(f"{len(lines)} progress lines for one cell: {lines}")
    again = conform(args, scratch, "--machines", "qemu-std", "--modes", "10D", "--kinds", "screen",
                    "--out", "report")
    left = sorted(os.listdir(os.path.join(scratch, "report", "qemu-std")))
    if left != ["10D", "modes.txt"]:
        problems.append(f"after a second run the machine's folder holds {left}")
    if "115" in read(os.path.join(scratch, "report", "index.html")):
        problems.append("the second run's index names 115h")
    if again.returncode != 0:
        problems.append(f"the second run ended with {again.returncode}")
    return problems, headline.strip()[:120]


QEMU_KILLED = """#!/bin/sh
# The probe's QEMU runs; a cell's is killed 20 s in, not through the loader:
# well after the program has started, long before 112h's three stages on
# SeaVGABIOS std are drawn (its third alone takes QEMU over 30 s).
case "$*" in *-screen/*) exec timeout -s KILL 20 qemu-system-i386 "$@";; esac
exec qemu-system-i386 "$@"
"""


def run_emulator_killed(args, scratch):
    """QEMU killed in the middle of a stage: the cell fails with a one-line
    reason in its progress line, and the end of COM1 on its page."""
    write_script(os.path.join(scratch, "qemu-killed"), QEMU_KILLED)
    result = conform(args, scratch, "--qemu", "./qemu-killed", "--machines", "qemu-std", "--modes", "112",
                     "--kinds", "screen", "--retries", "0", "--out", "report")
    out = result.stdout.decode(errors="replace")
    problems = []
    progress = [n for n, line in enumerate(out.splitlines()) if line.startswith("[")]
    lines = out.splitlines()
    if len(progress) != 1:
        problems.append(f"{len(progress)} progress lines")
    elif not lines[progress[0] + 1].startswith("1 cells:"):
        problems.append(f"the progress line runs on: {lines[progress[0] + 1]!r}")
    page = read(os.path.join(scratch, "report", "qemu-std", "112", "index.html"))
    if not re.search(r"<pre>[^<]*COM1[^<]*dctest boot: running DCTEST\.COM", page):
        problems.append("the page does not show COM1's end")
    if result.returncode != 1:
        problems.append(f"status {result.returncode}")
    return problems, lines[progress[0]][:100] if progress else ""


EXIT_COM = "org 100h\nmov ax, 4C00h + {status}\nint 21h\n"


def run_high_status(args, scratch):
    """A program's status of 128 and more comes through the QEMU driver whole
    (the loader's COM1 line; QEMU's own exit status folds it)."""
    from qemu import MACHINES, Qemu
    problems, seen = [], []
    for status in (0, 1, 127, 128, 200, 255):
        source = os.path.join(scratch, f"exit{status}.asm")
        with open(source, "w") as out:
            out.write(EXIT_COM.format(status=status))
        program = os.path.join(scratch, "PROBE.COM")
        subprocess.run(["nasm", "-f", "bin", "-o", program, source], check=True)
        image = os.path.join(scratch, f"exit{status}.img")
        shutil.copy(os.path.join(args.build, "probe.img"), image)
        subprocess.run(["mcopy", "-o", "-i", image, program, "::PROBE.COM"], check=True)
        with Qemu(image, os.path.join(scratch, f"qemu-{status}"), MACHINES["qemu-std"]) as vm:
            vm.start_program("PROBE.COM")
            got = vm.wait_exit(60)
        seen.append(got)
        if got != status:
            problems.append(f"status {status} read as {got}")
    return problems, f"statuses {seen}"


NO_VESA_DOSBOX = ("vgaonly", "ega", "cga", "tandy", "pcjr", "hercules")


def run_dosbox_vgaonly(args, scratch):
    """DOSBox's vgaonly comes back from a program at 720x400: the probe ends
    (no wait for a 640x400 text screen times out) and finds no VESA BIOS,
    a machine refused, not failed; so do its machine types before VGA."""
    names = ",".join(f"dosbox:{kind}" for kind in NO_VESA_DOSBOX)
    result = conform(args, scratch, "--machines", names, "--modes", "111", "--out", "report")
    out = text_of(result)
    problems = []
    for kind in NO_VESA_DOSBOX:
        if not re.search(rf"dosbox:{kind}: refused, no VESA BIOS \(VBE 00h returned AX=[0-9A-F]{{4}}\)", out):
            problems.append(f"dosbox:{kind} not refused for want of VESA: {out[-300:]!r}")
    if result.returncode != 1:
        problems.append(f"status {result.returncode}, not 1 (nothing was checked)")
    return problems, out.splitlines()[0] if out else ""


def run_empty_shard(args, scratch):
    """A shard dealt no cell (the only machine has no VESA BIOS) says so on
    stderr and ends with 1: nothing was checked."""
    result = conform(args, scratch, "--machines", "dosbox:cga", "--fraction", "2", "--fraction-start", "2",
                     "--out", "report")
    err = result.stderr.decode(errors="replace")
    problems = []
    if not re.search(r"shard 2 of 2 has no cell: the machines' BIOSes gave 0 cells for 2 shards", err):
        problems.append(f"no reason on stderr: {err[-200:]!r}")
    if result.returncode != 1 or "Traceback" in text_of(result):
        problems.append(f"status {result.returncode}, not 1")
    return problems, err.strip().splitlines()[-1] if err.strip() else ""


def run_import(args, scratch):
    """A real PC's log (dctest check's, with CR LF as DOS writes it) becomes a
    column of the report, JUnit and results; a log whose checksum was
    changed by one bit gets that stage failed by the host's check; a UEFI
    PC's GOPCHECK lines become a column with their FAIL lines failed."""
    log = os.path.join(scratch, "check.txt")
    subprocess.run([args.dctest, "check", "110", "111", "--log", log], stdout=subprocess.DEVNULL, check=True)
    text = read(log)
    problems = []
    # my-pc with PROBE.COM's lines, whose VBE 2.0 strings its record keeps as they are.
    probe = os.path.join(scratch, "probe.txt")
    with open(probe, "w", newline="") as out:
        out.write(PROBE_HEAD + VBE2_LINE.format(vendor="Maker <b>&amp;"))
    for name, content in (("my-pc", text), ("bad-pc", text.replace("crc 15C5BA7C", "crc 15C5BA7D"))):
        path = os.path.join(scratch, f"{name}.log")
        with open(path, "w", newline="") as out:
            out.write(content.replace("\n", "\r\n"))
        subprocess.run([args.conform, "import", path, "--machine", name, "--out", "report", "--dctest",
                        args.dctest] + (["--probe", probe] if name == "my-pc" else []),
                       cwd=scratch, stdout=subprocess.PIPE, timeout=GUARD)
    import csv
    with open(os.path.join(scratch, "report", "results.csv"), newline="") as table:
        rows = {r[0]: r[1] for r in csv.reader(table)}
    # Every case of the log (the virtual PC has no window B: those skip).
    cases = re.findall(r"^(?:[0-9A-F]{3,4}h|bios)\.[a-z0-9-]+  (?:PASS|FAIL|WARN|SKIP|UNVERIFIED)\b", text, re.M)
    mine = {n: r for n, r in rows.items() if n.startswith("my-pc/")}
    if len(mine) != len(cases) or set(mine.values()) != {"Pass", "Skip"}:
        problems.append(f"my-pc: {len(cases)} cases in the log, {mine}")
    bad = {n: r for n, r in rows.items() if n.startswith("bad-pc/") and r not in ("Pass", "Skip")}
    # The checksum changed is stage 1's through the window and through the buffer.
    if bad != {"bad-pc/111h.stage-1": "Fail", "bad-pc/111h.linear-stage-1": "Fail"}:
        problems.append(f"bad-pc: {bad}")
    with open(os.path.join(scratch, "report", "results.json")) as state:
        records = json.load(state)["under_test"]
    strings = {name: [records[name]["bios"][k] for k in ("vendor", "product", "revision")] for name in records}
    if strings != {"my-pc": ["Maker <b>&amp;", "P", "1"], "bad-pc": [None, None, None]}:
        problems.append(f"the VBE 2.0 strings recorded: {strings}")
    junit = read(os.path.join(scratch, "report", "junit.xml"))
    if f'<testsuite name="my-pc" tests="{len(cases)}" failures="0"' not in junit or \
            f'<testsuite name="bad-pc" tests="{len(cases)}" failures="2"' not in junit:
        problems.append("the JUnit file lacks the two columns")
    # A log reports no exit status: its cell's page must not make one up.
    page = read(os.path.join(scratch, "report", "my-pc", "111", "index.html"))
    if re.search(r"exit status [0-9u]", page) or "no exit status was reported" not in page:
        problems.append("the imported cell's page gives an exit status nobody reported")
    # GOPCHECK's lines from a UEFI PC (dctest gopcheck's, whose VideoToVideo
    # copies a row off): a column of their own, the FAIL lines failed.
    gop = subprocess.run([args.dctest, "gopcheck", "--fault", "blt-off-by-one-line"], stdout=subprocess.PIPE,
                         timeout=GUARD).stdout.decode()
    path = os.path.join(scratch, "uefi-pc.log")
    with open(path, "w", newline="") as out:
        out.write(gop.replace("\n", "\r\n"))
    done = subprocess.run([args.conform, "import", path, "--machine", "uefi-pc", "--out", "report", "--dctest",
                           args.dctest], cwd=scratch, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=GUARD)
    with open(os.path.join(scratch, "report", "results.csv"), newline="") as table:
        rows = {r[0]: r[1] for r in csv.reader(table)}
    gop_cases = re.findall(r"^(?:[0-9A-F]{3}h|gop)\.[a-z0-9-]+  (?:PASS|FAIL|SKIP)\b", gop, re.M)
    uefi = {n: r for n, r in rows.items() if n.startswith("uefi-pc/")}
    failed = sorted(n for n, r in uefi.items() if r not in ("Pass", "Skip"))
    wanted = [f"uefi-pc/00{m}h.video-to-video" for m in range(4)]
    if done.returncode != 1 or len(uefi) != len(gop_cases) or failed != wanted:
        problems.append(f"uefi-pc: status {done.returncode}, {len(gop_cases)} cases in the log, {len(uefi)} "
                        f"imported, failed {failed}: {done.stderr.decode()[-200:]}")
    return problems, f"{len(rows)} cases"


def run_rom_without_vesa(args, scratch):
    """The VMware adapter's BIOS on QEMU's VGA loads no VESA BIOS: refused
    with VBE 00h's answer, not a failed probe; on its own device it runs."""
    rom = "/usr/share/seabios/vgabios-vmware.bin"
    wrong = conform(args, scratch, "--romfile", rom, "--modes", "111", "--out", "wrong")
    # What SeaVGABIOS fails on any adapter (tests/emulators/dccheck_known.txt):
    # expected, so that the run ends with status 0.
    baseline = os.path.join(scratch, "known-fails.txt")
    with open(baseline, "w") as out:
        for case in ("start-address", "scan-line"):
            out.write(f"rom-vgabios-vmware/111h.{case},Fail\n")
    right = conform(args, scratch, "--romfile", rom, "--rom-device", "vmware-svga", "--modes", "111",
                    "--kinds", "readback", "--baseline", baseline, "--out", "right")
    problems = []
    if not re.search(r"refused, no VESA BIOS \(VBE 00h returned AX=[0-9A-F]{4}\)", text_of(wrong)):
        problems.append(f"on VGA: {text_of(wrong)[-200:]!r}")
    if "Refused" not in read(os.path.join(scratch, "wrong", "results.csv")) or wrong.returncode != 1:
        problems.append(f"on VGA: status {wrong.returncode}, not refused with status 1")
    if right.returncode != 0:
        problems.append(f"on vmware-svga: status {right.returncode}: {text_of(right)[-200:]!r}")
    return problems, text_of(wrong).splitlines()[0]


def stop_once_started(args, scratch, command, signal_number, started_cells):
    """Runs command (its QEMU the logger), sends signal_number to it once
    started_cells cells' emulators run; (runner, its output, the starts)."""
    log = os.path.join(scratch, "starts.txt")
    write_script(os.path.join(scratch, "qemu-logger"), QEMU_LOGGER.format(log=log))
    runner = subprocess.Popen(command, cwd=scratch, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=dict(os.environ, TMPDIR=scratch), start_new_session=True)

    def cell_starts():
        text = read(log) if os.path.exists(log) else ""
        return [line.split()[1] for line in text.splitlines() if "/probe-" not in line]
    try:
        end = time.monotonic() + GUARD
        while len(cell_starts()) < started_cells and runner.poll() is None and time.monotonic() < end:
            time.sleep(0.1)
        os.killpg(runner.pid, signal_number)
        out, err = runner.communicate(timeout=GUARD)
    finally:
        if runner.poll() is None:
            runner.kill()
            runner.wait()
    return runner, text_of(subprocess.CompletedProcess([], 0, out, err)), cell_starts()


def run_sigterm_readback(args, scratch):
    """SIGTERM while read-back cells run (a CI job cancelled): status 143;
    the cells cut and those never begun are not run in results.csv and
    JUnit, a comment in failures.csv (never a Fail a next baseline would
    take), and JUnit has an error for the stop."""
    command = [args.conform, "--build", args.build, "--dctest", args.dctest, "--qemu", "./qemu-logger",
               "--machines", "qemu-std", "--modes", "112,115,118", "--kinds", "readback", "-j", "2",
               "--out", "report"]
    runner, out, _ = stop_once_started(args, scratch, command, signal.SIGTERM, 2)
    problems = []
    if runner.returncode != 143:
        problems.append(f"status {runner.returncode}, not 143")
    report = os.path.join(scratch, "report")
    rows = read(os.path.join(report, "results.csv")).splitlines()
    not_run = [row.split(",")[0] for row in rows if row.split(",")[1] == "NotRun"]
    if sorted(not_run) != [f"qemu-std/{m}h.readback" for m in ("112", "115", "118")]:
        problems.append(f"results.csv: {rows}")
    failures = read(os.path.join(report, "failures.csv")).splitlines()
    if any(not line.startswith("#") for line in failures) or len(failures) != 3:
        problems.append(f"failures.csv: {failures}")
    junit = read(os.path.join(report, "junit.xml"))
    if '<error type="Stopped"' not in junit or junit.count('<skipped message="not run: the run was stopped"') != 3:
        problems.append("the JUnit file has no error for the stop or lacks the cells not run")
    if "Traceback" in out:
        problems.append("a traceback")
    return problems, f"status {runner.returncode}; {len(not_run)} not run"


def run_readback_skipped_mode(args, scratch):
    """A mode DCCHECK skips (a text mode): its status 4 is its right answer,
    a skipped cell with its reason, not a failure, though the checks that
    need no mode passed."""
    result = conform(args, scratch, "--machines", "qemu-std", "--modes", "3", "--kinds", "readback",
                     "--out", "report")
    rows = dict(row.split(",")[:2] for row in read(os.path.join(scratch, "report", "results.csv")).splitlines())
    problems = []
    if rows.get("qemu-std/003h.readback") != "Skip" or any(r not in ("Pass", "Skip") for r in rows.values()):
        problems.append(f"results: {rows}")
    if not re.search(r"skipped 1: DCCHECK skipped 003h: .*text mode", text_of(result)):
        problems.append(f"the summary gives no reason: {text_of(result)[-300:]!r}")
    return problems, f"status {result.returncode}"


HOST_REFUSES = """#!/bin/sh
# The host build as one whose adapter cannot set the mode the BIOS sets: the
# key, then its refusal, no stage drawn.
if [ "$1" = "--headless" ]; then
  printf 'Enter a 15, 16 or 24bit VESA mode in (hex) ei; 110<ret>\n'
  printf 'At the tone. . . the present routine is finished. \nHit any key (which one is that) to continue.\n'
  printf 'The BIOS did not set VESA mode 0x111h.\n'
  exit 1
fi
exec "{dctest}" "$@"
"""


def run_host_ended_first(args, scratch):
    """The BIOS sets a mode the host build refuses: the machine draws and
    waits for a key the host never asked for. The cell fails on the
    transcript at once, naming the host's line that did not come, not on a
    wait that blames QEMU."""
    wrapper = write_script(os.path.join(scratch, "dctest-refuses"), HOST_REFUSES.format(dctest=args.dctest))
    command = [args.conform, "--build", args.build, "--dctest", wrapper, "--machines", "qemu-std", "--modes", "111",
               "--kinds", "screen", "--retries", "0", "--out", "report"]
    result = subprocess.run(command, cwd=scratch, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=GUARD,
                            env=dict(os.environ, TMPDIR=scratch))
    rows = dict(row.split(",")[:2] for row in read(os.path.join(scratch, "report", "results.csv")).splitlines())
    progress = [line for line in text_of(result).splitlines() if line.startswith("[")]
    problems = []
    if rows.get("qemu-std/111h.screen-dialogue") != "Fail":
        problems.append(f"results: {rows}")
    if not progress or "'The BIOS did not set VESA mode 0x111h.' did not" not in progress[0] \
            or "QEMU" in progress[0]:
        problems.append(f"progress: {progress}")
    if result.returncode != 1:
        problems.append(f"status {result.returncode}")
    return problems, progress[0][:140] if progress else ""


PROBE_FAILED = dict(COLUMN, error="the probe failed: QEMU ended early")
SCRIPT = "<script>alert(1)</script>"
BOTH = ("dosbox/111h.screen", "dosbox/112h.screen")
# (name, the shards' results.json, merge's status, what results.csv must hold, what index.html must hold)
MERGES = [
    ("probe-failed-in-one-shard",
     [shard_json(share=["dosbox/111h.screen"], cells=[cell_json()]), shard_json(start=2, columns=[PROBE_FAILED])],
     1, "dosbox/probe,Fail", "the probe in shard 2"),
    ("probe-failed-so-plans-differ",
     [shard_json(planned=BOTH, share=["dosbox/111h.screen"], cells=[cell_json()]),
      shard_json(start=2, planned=(), columns=[PROBE_FAILED])],
     1, "dosbox/probe,Fail", "the probe in shard 2"),
    ("stopped-shard", [shard_json(planned=BOTH, share=["dosbox/111h.screen"], cells=[cell_json()]),
                       shard_json(start=2, planned=BOTH, share=["dosbox/112h.screen"], stopped=True)],
     1, "dosbox/111h.screen,Skip", "The run was stopped"),
    ("text-into-html", [shard_json(total=1, share=["dosbox/111h.screen"],
                                   cells=[cell_json(reason=SCRIPT, cases=[{"name": "111h.screen", "result": "Skip",
                                                                           "text": SCRIPT}])])],
     1, "dosbox/111h.screen,Skip", "&lt;script&gt;"),
]


def run_merges(args, scratch):
    """merge on shards of the runner's form: a probe failed in one shard
    only, a stopped shard and texts with markup keep what they say."""
    problems, seen = [], []
    for name, shards, status, csv_line, page_text in MERGES:
        folders = []
        for number, text in enumerate(shards, 1):
            folders.append(os.path.join(scratch, name, f"shard-{number}"))
            lay_out(scratch, {f"{name}/shard-{number}/results.json": text})
        out = os.path.join(scratch, name, "merged")
        result = subprocess.run([args.conform, "merge", *folders, "--out", out], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=GUARD)
        index = read(os.path.join(out, "index.html")) if os.path.exists(os.path.join(out, "index.html")) else ""
        table = read(os.path.join(out, "results.csv")) if os.path.exists(os.path.join(out, "results.csv")) else ""
        if result.returncode != status or "Traceback" in text_of(result):
            problems.append(f"{name}: status {result.returncode}, not {status}: {text_of(result)[-200:]!r}")
        if not any(line.startswith(csv_line + ",") for line in table.splitlines()):
            problems.append(f"{name}: results.csv lacks {csv_line!r}: {table!r}")
        if page_text not in index or SCRIPT in index:
            problems.append(f"{name}: index.html lacks {page_text!r} or holds the script")
        seen.append(f"{name} {result.returncode}")
    return problems, ", ".join(seen)


EMULATOR_FREE = ("import-real-pc-log", "merge-keeps-what-shards-say")
RUNS = [
    ("import-real-pc-log", run_import),
    ("merge-keeps-what-shards-say", run_merges),
    ("rom-without-vesa", run_rom_without_vesa),
    ("rom-path-with-commas", run_rom_comma),
    ("two-roms-one-base-name", run_rom_same_name),
    ("ctrl-c", run_ctrl_c),
    ("failing-cell-page-and-stale-folders", run_failing_page),
    ("emulator-killed-mid-stage", run_emulator_killed),
    ("status-128-and-more", run_high_status),
    ("dosbox-vgaonly", run_dosbox_vgaonly),
    ("sigterm-during-readback", run_sigterm_readback),
    ("readback-mode-dccheck-skips", run_readback_skipped_mode),
    ("screen-host-ended-first", run_host_ended_first),
    ("dosbox-empty-shard", run_empty_shard),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--conform", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--dctest", required=True)
    parser.add_argument("--scratch", required=True, help="a folder in the build tree for the cases")
    parser.add_argument("--only", choices=("bad-input", "runs"))
    parser.add_argument("--case", action="append", help="only this case (repeatable)")
    parser.add_argument("--list-cases", action="store_true", help="the names of the runs on emulators, one a line")
    if "--list-cases" in sys.argv:  # needs none of the other arguments
        print("\n".join(name for name, _ in RUNS if name not in EMULATOR_FREE))
        return 0
    args = parser.parse_args()
    args.conform, args.build, args.dctest = (os.path.abspath(p) for p in (args.conform, args.build, args.dctest))
    rows = []
    if args.only != "runs":
        rows += [(row[0], lambda s, row=row: bad_input_case(args, s, row)) for row in BAD_INPUT]
    for name, f in RUNS:
        if (args.only != "runs" and name in EMULATOR_FREE) or (args.only != "bad-input" and name not in EMULATOR_FREE):
            rows.append((name, lambda s, f=f: f(args, s)))
    if args.case:
        rows = [row for row in rows if row[0] in args.case]
    shutil.rmtree(args.scratch, ignore_errors=True)
    failed = 0
    for name, case in rows:
        scratch = os.path.join(os.path.abspath(args.scratch), name)
        os.makedirs(scratch)
        try:
            problems, note = case(scratch)
        except Exception as error:  # one case's fault fails that case only
            problems, note = [f"{type(error).__name__}: {error}"], ""
        if problems:
            failed += 1
            print(f"FAILED {name}: {'; '.join(problems)}\n  ({note})\n  left in {scratch}", flush=True)
        else:
            print(f"ok {name}: {note}", flush=True)
            shutil.rmtree(scratch)
    if not failed:
        shutil.rmtree(args.scratch, ignore_errors=True)
    print(f"{len(rows) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
