#!/usr/bin/python3
"""The runner as CI uses it, on a small matrix (two QEMU machines, two modes,
every kind), in parts that run side by side (--part):

- whole: the unsharded run gives every cell; the other parts compare with
  it, so it runs first and its report stays for them;
- shards: the same run as two shards merged gives the same cases with the
  same outcomes, none lost or doubled;
- gitlab, github: docs/ci/gitlab-ci.yml's conform and merge jobs, their
  script lines run as they stand with GitLab's variables set (CI_NODE_TOTAL,
  CI_NODE_INDEX), and docs/ci/github-actions.yml's run: steps with the
  matrix's env, give the same cases again (the build job is the build every
  test uses); the shards run side by side, as CI runs them;
  each template's site job then builds the results site of its shards
  and of a previous site's results.json (made of the whole run) where the
  cache puts it: every machine has the two runs, the shards taken as one;
- expectations-baseline, expectations-fixed, expectations-flake: a baseline
  makes a known failure an ExpectedFail (status 0) and failures.csv, given
  back as --baseline, makes the next run pass; a passing case listed is an
  UnexpectedPass (status 1) and a skip regex skips a cell; a case that
  fails once and passes on its retry is a Flake.
Every run is in the part's folder of the scratch folder, which stands for
the project's folder: scripts/ and build/ are links to the real ones."""

import argparse
import concurrent.futures
import csv
import json
import os
import shutil
import stat
import subprocess
import sys

import yaml

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "emulators"))
from dccheck_lines import read_known  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
ARGS = "--machines qemu-lgpl-cirrus,qemu-ati --modes 111,112 --kinds screen,readback,display -j 4"
GUARD = 900  # seconds: a last-resort bound for one run
RELEASE = "ci-2"  # the shards' release, after the whole run's (none given)


def shell(command, cwd, env=None):
    result = subprocess.run(["bash", "-c", command], cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            env=dict(os.environ, **(env or {})), timeout=GUARD)
    return result.returncode, result.stdout.decode(errors="replace")


def outcomes(folder):
    """name -> outcome of every case in a report folder's results.csv."""
    with open(os.path.join(folder, "results.csv"), newline="") as text:
        rows = list(csv.reader(text))
    found = {}
    for name, outcome, _ in rows:
        if name in found:
            raise AssertionError(f"{name} twice in {folder}")
        found[name] = outcome
    return found


def compare(name, got, want, problems):
    if got != want:
        differ = sorted(set(got.items()) ^ set(want.items()))[:6]
        problems.append(f"{name}: {len(got)} cases against {len(want)}; differing {differ}")


def gitlab_commands(path, job):
    with open(path) as text:
        return yaml.safe_load(text)[job]["script"]


def github_steps(path, job):
    with open(path) as text:
        workflow = yaml.safe_load(text)
    return workflow["jobs"][job], [step["run"] for step in workflow["jobs"][job]["steps"] if "run" in step]


def project(scratch, build):
    os.makedirs(scratch)
    os.symlink(os.path.join(SOURCE, "scripts"), os.path.join(scratch, "scripts"))
    os.symlink(os.path.join(SOURCE, "docs"), os.path.join(scratch, "docs"))
    os.symlink(os.path.abspath(build), os.path.join(scratch, "build"))


def side_by_side(jobs):
    """Runs the callables at once, as CI runs its shards; their results."""
    with concurrent.futures.ThreadPoolExecutor(len(jobs)) as pool:
        return list(pool.map(lambda job: job(), jobs))


def part_whole(args, scratch, problems):
    status, out = shell(f"{args.conform} --build {args.build} {ARGS} --out {scratch}", args.folder)
    print(out.splitlines()[-2] if out.strip() else "no output")
    want = outcomes(scratch)
    checks = [name.split("/")[1].split(".", 1)[1] for name in want]
    kinds = {next((k for k in ("screen", "display") if check.startswith(k)), "readback") for check in checks}
    if len(want) < 20 or len(kinds) != 3:
        problems.append(f"the unsharded run gave {len(want)} cases, of {sorted(kinds)}")


def part_shards(args, scratch, problems):
    os.makedirs(scratch)
    total = 2
    folders = [os.path.join(scratch, f"shard-{start}") for start in range(1, total + 1)]
    side_by_side([lambda start=start, folder=folder: shell(
        f"{args.conform} --build {args.build} {ARGS} --fraction {total} --fraction-start {start} --out {folder}",
        scratch) for start, folder in enumerate(folders, 1)])
    parts = [set(outcomes(f)) for f in folders]
    if parts[0] & parts[1] or not parts[0] or not parts[1]:
        problems.append(f"shards overlap or one is empty: {[len(p) for p in parts]}")
    merged = os.path.join(scratch, "merged")
    shell(f"{args.conform} merge {' '.join(folders)} --out {merged}", scratch)
    compare(f"{total} shards merged", outcomes(merged), args.want, problems)


def part_gitlab(args, scratch, problems):
    path = os.path.join(SOURCE, "docs", "ci", "gitlab-ci.yml")
    with open(path) as text:
        total = yaml.safe_load(text)["conform"]["parallel"]
    project(scratch, args.build)
    env = {"CONFORM_ARGS": ARGS, "CONFORM_EXPECTATIONS": "", "CONFORM_RELEASE": RELEASE, "CI_NODE_TOTAL": str(total)}

    def shard(index):
        for command in gitlab_commands(path, "conform"):
            status, out = shell(command, scratch, dict(env, CI_NODE_INDEX=str(index)))
            print(f"gitlab shard {index}/{total}: {command} -> {status}")
        if not os.path.exists(os.path.join(scratch, f"conform-{index}.xml")):
            problems.append(f"gitlab shard {index}: no JUnit file\n{out[-500:]}")
    side_by_side([lambda index=index: shard(index) for index in range(1, total + 1)])
    for command in gitlab_commands(path, "conform-report"):
        status, out = shell(command, scratch, {k: v for k, v in env.items() if not k.startswith("CI_NODE")})
        print(f"gitlab merge: {command} -> {status}")
    if os.path.exists(os.path.join(scratch, "conform", "results.csv")):
        compare("gitlab's merged report", outcomes(os.path.join(scratch, "conform")), args.want, problems)
    else:
        problems.append(f"gitlab: no merged report\n{out[-500:]}")
    site_problems(args, scratch, "gitlab", gitlab_commands(path, "pages"), "public", problems)


def part_github(args, scratch, problems):
    path = os.path.join(SOURCE, "docs", "ci", "github-actions.yml")
    job, commands = github_steps(path, "conform")
    project(scratch, args.build)

    def shard(number):
        env = {k: str(v).replace("${{ matrix.shard }}", str(number)) for k, v in job["env"].items()}
        env.update(CONFORM_ARGS=ARGS, CONFORM_EXPECTATIONS="", CONFORM_RELEASE=RELEASE)
        for command in commands:
            if "${{" in command:
                problems.append(f"github: an expression in a run: step: {command}")
                continue
            status, out = shell(command, scratch, env)
            print(f"github shard {number}: {command[:60]}... -> {status}")
    side_by_side([lambda number=number: shard(number) for number in job["strategy"]["matrix"]["shard"]])
    _, commands = github_steps(path, "merge")
    for command in commands:
        status, out = shell(command, scratch)
        print(f"github merge: {command} -> {status}")
    if os.path.exists(os.path.join(scratch, "conform", "results.csv")):
        compare("github's merged report", outcomes(os.path.join(scratch, "conform")), args.want, problems)
    else:
        problems.append(f"github: no merged report\n{out[-500:]}")
    site_problems(args, scratch, "github", github_steps(path, "site")[1], "site", problems)


def site_problems(args, scratch, name, commands, out, problems):
    """The site job's commands, with the previous site's results.json (of
    the whole run, no release given) where the cache restores it."""
    previous = os.path.join(scratch, "previous-site")
    status, text = shell(f"{args.conform} site {os.path.join(args.folder, 'whole')} --out {previous}", scratch)
    os.makedirs(os.path.join(scratch, "site-history"))
    shutil.copy(os.path.join(previous, "results.json"), os.path.join(scratch, "site-history"))
    for command in commands:
        status, text = shell(command, scratch)
        print(f"{name} site: {command[:60]}... -> {status}")
        if status != 0:
            problems.append(f"{name} site: {command} ended with {status}\n{text[-500:]}")
    try:
        with open(os.path.join(scratch, "site-history", "results.json")) as state:
            runs = json.load(state)["runs"]
    except (OSError, ValueError, KeyError) as error:
        problems.append(f"{name} site: no results.json for the next run ({error})")
        return
    machines = {n.split("/")[0] for n in args.want}
    releases = sorted((run["machine"], run["under_test"].get("release") or "") for run in runs)
    if releases != sorted((m, r) for m in machines for r in ("", RELEASE)):
        problems.append(f"{name} site: the runs are {releases}, not the whole run's and the shards' of each machine")
    if not os.path.isfile(os.path.join(scratch, out, "index.html")):
        problems.append(f"{name} site: no {out}/index.html")


# compare fails once for each capture of 111h's stage 2 on qemu-lgpl-cirrus,
# then passes: a flaky stage.
FLAKY_DCTEST = """#!/bin/sh
if [ "$1" = "compare" ]; then
  case "$2" in
    */qemu-lgpl-cirrus/111/capture/stage-2.png)
      if [ ! -e "{marker}" ]; then : > "{marker}"; echo "flaky: 1 pixel differs"; exit 1; fi;;
  esac
fi
exec "{dctest}" "$@"
"""


def base_run(args, machines="qemu-lgpl-cirrus,qemu-ati"):
    return [args.conform, "--build", args.build, "--machines", machines, "--modes", "111",
            "--kinds", "screen,readback", "-j", "4"]


def part_expectations_baseline(args, scratch, problems):
    os.makedirs(scratch)
    # Without expectations: what the BIOSes are known to fail fails (qemu-ati's
    # read-back: no window A), status 1.
    first = subprocess.run(base_run(args) + ["--out", os.path.join(scratch, "first")], stdout=subprocess.PIPE,
                           timeout=GUARD)
    seen = outcomes(os.path.join(scratch, "first"))
    failing = sorted(n for n, o in seen.items() if o == "Fail")
    known = {machine: read_known(machine) for machine in ("qemu-lgpl-cirrus", "qemu-ati")}

    def known_failure(name):
        machine, case = name.split("/", 1)
        return any(regex.match(case) and result == "FAIL" for regex, result in known.get(machine, ()))
    if first.returncode != 1 or "qemu-ati/111h.mode-information" not in failing or \
            not all(known_failure(n) for n in failing):
        problems.append(f"first run: status {first.returncode}, failing {failing}")
    baseline = os.path.join(scratch, "first", "failures.csv")
    with open(baseline) as text:
        if sorted(line.split(",")[0] for line in text.read().splitlines()) != failing:
            problems.append("failures.csv does not list the failing cases")
    # failures.csv as the next baseline: every failure expected, status 0.
    second = subprocess.run(base_run(args) + ["--baseline", baseline, "--out", os.path.join(scratch, "second")],
                            stdout=subprocess.PIPE, timeout=GUARD)
    got = outcomes(os.path.join(scratch, "second"))
    if second.returncode != 0 or sorted(n for n, o in got.items() if o == "ExpectedFail") != failing:
        problems.append(f"with failures.csv as baseline: status {second.returncode}, {got}")


def part_expectations_fixed(args, scratch, problems):
    os.makedirs(scratch)
    # A passing case listed as failing: UnexpectedPass, status 1; a skipped cell.
    listed = os.path.join(scratch, "fails.txt")
    with open(listed, "w") as out:
        out.write("# a fixed bug\nqemu-lgpl-cirrus/111h.stage-1,Fail\n")
    skips = os.path.join(scratch, "skips.txt")
    with open(skips, "w") as out:
        out.write("# not this one\n^qemu-ati/111h\\.screen$\n")
    third = subprocess.run(base_run(args) + ["--baseline", listed, "--skips", skips, "--out",
                                             os.path.join(scratch, "third")], stdout=subprocess.PIPE, timeout=GUARD)
    got = outcomes(os.path.join(scratch, "third"))
    if third.returncode != 1 or got.get("qemu-lgpl-cirrus/111h.stage-1") != "UnexpectedPass":
        problems.append(f"a fixed bug: status {third.returncode}, {got.get('qemu-lgpl-cirrus/111h.stage-1')}")
    if got.get("qemu-ati/111h.screen") != "Skip" or any(n.startswith("qemu-ati/111h.screen-") for n in got):
        problems.append(f"skips: {sorted(n for n in got if n.startswith('qemu-ati/111h.screen'))}")


def part_expectations_flake(args, scratch, problems):
    os.makedirs(scratch)
    # A stage that fails once and passes on its retry: a Flake, status 0.
    wrapper = os.path.join(scratch, "dctest-flaky")
    with open(wrapper, "w") as out:
        out.write(FLAKY_DCTEST.format(marker=os.path.join(scratch, "failed-once"), dctest=args.dctest))
    os.chmod(wrapper, os.stat(wrapper).st_mode | stat.S_IXUSR)
    fourth = subprocess.run([args.conform, "--build", args.build, "--dctest", wrapper, "--machines",
                             "qemu-lgpl-cirrus", "--modes", "111", "--kinds", "screen", "--out",
                             os.path.join(scratch, "fourth")], stdout=subprocess.PIPE, timeout=GUARD)
    got = outcomes(os.path.join(scratch, "fourth"))
    if fourth.returncode != 0 or got.get("qemu-lgpl-cirrus/111h.screen-stage-2") != "Flake" or \
            got.get("qemu-lgpl-cirrus/111h.screen-stage-1") != "Pass":
        problems.append(f"a flaky stage: status {fourth.returncode}, {got}")


PARTS = {"whole": part_whole, "shards": part_shards, "gitlab": part_gitlab, "github": part_github,
         "expectations-baseline": part_expectations_baseline, "expectations-fixed": part_expectations_fixed,
         "expectations-flake": part_expectations_flake}
NEEDS_WHOLE = ("shards", "gitlab", "github")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--conform", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--dctest", required=True)
    parser.add_argument("--scratch", required=True, help="the parts' folder in the build tree")
    parser.add_argument("--part", choices=PARTS, required=True)
    args = parser.parse_args()
    args.conform, args.build, args.dctest = (os.path.abspath(p) for p in (args.conform, args.build, args.dctest))
    args.folder = os.path.abspath(args.scratch)
    scratch = os.path.join(args.folder, args.part)
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(args.folder, exist_ok=True)
    os.environ["TMPDIR"] = os.path.join(args.folder, f"tmp-{args.part}")  # the runners' work folders
    shutil.rmtree(os.environ["TMPDIR"], ignore_errors=True)
    os.makedirs(os.environ["TMPDIR"])
    problems = []
    if args.part in NEEDS_WHOLE:
        whole = os.path.join(args.folder, "whole")
        if not os.path.exists(os.path.join(whole, "results.csv")):
            print(f"FAILED: no unsharded run in {whole}: run the whole part first")
            return 1
        args.want = outcomes(whole)
    PARTS[args.part](args, scratch, problems)
    for problem in problems:
        print("FAILED:", problem)
    if not problems and args.part != "whole":  # the whole run stays for the others
        shutil.rmtree(scratch)
    if not problems:
        shutil.rmtree(os.environ["TMPDIR"])
    print(f"{'1 passed, 0 failed' if not problems else f'0 passed, {len(problems)} failed'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
