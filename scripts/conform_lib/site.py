"""conform site RUN... --out SITE: a static site of many runs (report
folders, merged or shards, imports, and an earlier site's results.json):
each case's history across releases, flaky cases, known failures, the
latest changes and the real PCs. Built in a temporary folder beside SITE
and moved into place when whole. Status 0, 1 when the newest run of a
machine has a failure the baseline does not expect, 2 for bad input."""

import os
import shutil
import sys
import tempfile

from . import expectations, results, site_history, site_pages
from .options import PROG, Parser, bad
from .site_history import BadInput

def parser():
    made = Parser(prog=f"{PROG} site", description=__doc__.split("\n\n")[0].split(": ", 1)[1])
    made.add_argument("runs", nargs="+", metavar="RUN",
                      help="a report folder of conform, conform merge or conform import, or a site's results.json "
                           "(or its folder)")
    made.add_argument("--out", required=True, metavar="SITE", help="the site's folder (new, empty or a site)")
    made.add_argument("--order", metavar="FILE",
                      help="the releases oldest first, one a line (default: the runs' dates)")
    made.add_argument("--baseline", metavar="FILE", help="known failures: MACHINE/CASE,Fail lines")
    return made


def is_site(folder):
    return site_history.is_site_state(os.path.join(folder, results.STATE_FILE))


def check_out(out, inputs):
    if os.path.lexists(out) and not os.path.isdir(out):
        raise BadInput(f"--out: {out} is not a folder")
    if os.path.isdir(out) and os.listdir(out) and not is_site(out):
        raise BadInput(f"--out: {out} is neither empty nor a conform site; name a new or empty folder")
    real_out = os.path.realpath(out)
    for path in inputs:
        full = os.path.realpath(path)
        # The site itself (its results.json) may be the input of the next: it is read before it is replaced.
        earlier_site = full in (real_out, os.path.join(real_out, results.STATE_FILE)) and is_site(out)
        if (full == real_out or full.startswith(real_out + os.sep)) and not earlier_site:
            raise BadInput(f"--out {out} holds the run {path}: it would be replaced")
    if not os.path.isdir(os.path.dirname(out)):
        raise BadInput(f"--out: no such folder: {os.path.dirname(out)}")


def read_runs(paths):
    reports = []
    for path in paths:
        if os.path.isdir(path) and is_site(path):
            path = os.path.join(path, results.STATE_FILE)
        if os.path.isfile(path):
            if not site_history.is_site_state(path):
                raise BadInput(f"{path} is not a conform site's results.json (name a report's folder)")
            reports.append((site_history.load_site(path), ("", "", (1, 1))))
        elif os.path.isdir(path):
            reports.append(site_history.load_report(path))
        else:
            raise BadInput(f"no such folder: {path}")
    runs = site_history.join_shards(reports)
    if not runs:
        raise BadInput("the runs hold no case")
    site_history.check_unique(runs)
    return runs


def newest_runs(runs):
    """machine -> its runs, oldest first, as arranged."""
    found = {}
    for run in runs:
        found.setdefault(run.machine, []).append(run)
    return found


def unexpected(by_machine, baseline):
    """The failures of each machine's newest run that the baseline does not list."""
    return sorted(f"{machine}/{name}" for machine, runs in by_machine.items()
                  for name, record in runs[-1].cases.items()
                  if record.verdict == "fail" and f"{machine}/{name}" not in (baseline or {}))


def summary(runs, by_machine, histories, failures):
    newest = sum(1 for runs_of in by_machine.values() for r in runs_of[-1].cases.values() if r.verdict == "fail")
    flaky = sum(1 for h in histories.values() if h.flaky_releases())
    releases = len({(r.machine, r.release) for r in runs})
    return (f"site: {len(runs)} runs of {len(by_machine)} machines ({releases} machine releases), "
            f"{len(histories)} cases; newest runs: {newest} failing, {len(failures)} not in the baseline; "
            f"{flaky} flaky")


def write_site(folder, runs, histories, by_machine, baseline, line):
    def write(name, text):
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)

    write("style.css", site_pages.STYLE)
    write("index.html", site_pages.index(runs, histories, line))
    write("flaky.html", site_pages.flaky_page(histories))
    write("known.html", site_pages.known_page(baseline, histories, {m: r[-1] for m, r in by_machine.items()}))
    write("changes.html", site_pages.changes_page(by_machine))
    write("real-pcs.html", site_pages.real_pcs_page(runs))
    for (machine, case), history in histories.items():
        write(site_pages.case_file(machine, case), site_pages.case_page(history))
    for run in runs:
        for record in run.cases.values():
            for source, below in record.pictures:
                target = os.path.join(folder, site_history.picture_path(run, below))
                if not os.path.exists(target):
                    os.makedirs(os.path.dirname(target), exist_ok=True)
                    shutil.copyfile(source, target)
    write(results.STATE_FILE, site_history.to_json(runs))


def put_in_place(built, out):
    """Replaces out by the folder built beside it: a reader sees the old
    site or the new one, never half of one."""
    os.chmod(built, 0o755)
    if not os.path.exists(out):
        os.rename(built, out)
        return
    old = tempfile.mkdtemp(prefix=".site-old-", dir=os.path.dirname(out))
    os.rename(out, os.path.join(old, "site"))
    try:
        os.rename(built, out)
    except OSError:
        os.rename(os.path.join(old, "site"), out)
        os.rmdir(old)
        raise
    shutil.rmtree(old)


def main(argv):
    args = parser().parse_args(argv)
    out = os.path.abspath(args.out)
    try:
        check_out(out, args.runs)
        baseline = expectations.read_baseline(args.baseline) if args.baseline else None
        order = site_history.read_order(args.order) if args.order else None
        runs = site_history.arrange(read_runs(args.runs), order)
    except (BadInput, expectations.BadFile) as error:
        bad(f"site: {error}")
    except OSError as error:
        bad(f"site: {error.filename or ''}: {error.strerror}")
    histories = site_history.histories(runs)
    by_machine = newest_runs(runs)
    failures = unexpected(by_machine, baseline)
    line = summary(runs, by_machine, histories, failures)
    built = None
    try:
        built = tempfile.mkdtemp(prefix=".site-", dir=os.path.dirname(out))
        write_site(built, runs, histories, by_machine, baseline, line)
        put_in_place(built, out)
    except OSError as error:
        if built:
            shutil.rmtree(built, ignore_errors=True)
        bad(f"site: cannot write the site: {error.filename or ''}: {error.strerror}")
    print(line)
    for name in failures[:10]:
        print(f"  new failure: {name}")
    print(f"site: {os.path.join(out, 'index.html')}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
