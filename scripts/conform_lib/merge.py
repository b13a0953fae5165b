"""conform merge DIR... --out DIR: one report, one JUnit file and one
failures.csv from the folders of a run's shards. The shards must be of one
build and one plan, each of the same --fraction and --timings, all of them,
each once, and together hold each planned cell once. A probe that failed in
any shard, and a shard that was stopped, stay in the merged report."""

import os
import shutil
import stat
import sys

from . import report, results, stored
from .options import PROG, Parser, bad, check_beside_report, inside
from .report_folder import prepare_out

# The plan's parts every shard must share; its cells may differ only where a
# probe failed in one shard and not in another.
REQUEST = ("machines", "modes", "kinds", "timings")


def main(argv):
    parser = Parser(prog=f"{PROG} merge", description=__doc__.splitlines()[0].split(": ", 1)[1])
    parser.add_argument("folders", nargs="+", metavar="DIR", help="the shards' report folders")
    parser.add_argument("--out", required=True, metavar="DIR", help="the merged report's folder")
    parser.add_argument("--junit", metavar="FILE", help="also write the JUnit XML here")
    parser.add_argument("--results", metavar="FILE", help="also write the CSV of every case here")
    args = parser.parse_args(argv)
    try:
        out = os.path.abspath(args.out)
        for folder in args.folders:
            if inside(out, folder) or inside(folder, out):
                raise ValueError(f"--out {args.out} is {folder} or inside it (or holds it): it would replace "
                                 "a shard's files")
        for path, option in ((args.junit, "--junit"), (args.results, "--results")):
            if path:
                results.check_writable(path, option)
                check_beside_report(path, option, out, report.OWN_FILES)
        shards = [(folder, stored.load(folder)) for folder in args.folders]
        check(shards)
        columns, disagree = merge_columns(shards)
        check_cells(shards, disagree)
        prepare_out(out)
    except (ValueError, OSError) as error:
        bad(f"merge: {error}")
    merged = combine(shards, columns, out)
    if disagree:
        print(f"{PROG} merge: the probes of {', '.join(disagree)} failed in some shards only: those shards "
              "planned other cells, so some cells ran twice (kept once) or never")
    summary = report.finish(out, merged, args)
    print(summary)
    print(f"report: {os.path.join(out, 'index.html')}")
    status = report.exit_status(merged)
    return 1 if merged.stopped else status


def request(run):
    return {key: run.plan.get(key) for key in REQUEST}


def check(shards):
    """Raises ValueError naming the two folders that do not belong together."""
    first_folder, first = shards[0]
    starts = {}
    for folder, run in shards:
        if run.build != first.build:
            raise ValueError(f"different builds: {first_folder} (build {first.build}) and "
                             f"{folder} (build {run.build})")
        if run.fraction[0] != first.fraction[0]:
            raise ValueError(f"different --fraction: {first_folder} (shard {first.fraction[1]} of "
                             f"{first.fraction[0]}) and {folder} (shard {run.fraction[1]} of {run.fraction[0]})")
        if request(run) != request(first):
            what = "--timings" if request(run)["timings"] != request(first)["timings"] else "runs"
            raise ValueError(f"different {what}: {first_folder} ({describe(first.plan)}) and "
                             f"{folder} ({describe(run.plan)})")
        if run.fraction[1] in starts:
            raise ValueError(f"{starts[run.fraction[1]]} and {folder} are both shard {run.fraction[1]} "
                             f"of {run.fraction[0]}")
        starts[run.fraction[1]] = folder
    missing = [k for k in range(1, first.fraction[0] + 1) if k not in starts]
    if missing:
        raise ValueError(f"shard {', '.join(map(str, missing))} of {first.fraction[0]} is missing")


def describe(plan):
    timings = f", timings {plan['timings']}" if plan.get("timings") else ", no timings"
    return f"machines {','.join(plan.get('machines', ()))}, modes {plan.get('modes')}, " \
           f"kinds {','.join(plan.get('kinds', ()))}{timings}"


def merge_columns(shards):
    """A column a machine; where the shards' probes disagree, the failure is
    kept (as a failure, even a refusal: the other shard's BIOS answered).
    Returns the columns by name and the names of the machines whose probes
    disagree."""
    found = {}
    for folder, run in shards:
        for column in run.columns:
            found.setdefault(column.machine.name, []).append((folder, run, column))
    columns, disagree = {}, []
    for name, entries in found.items():
        states = {(c.error is None, c.absent, c.refused) for _, _, c in entries}
        if len(states) == 1:
            columns[name] = next((c for _, _, c in entries if c.table_path), entries[0][2])
            continue
        absent = [(f, c) for f, _, c in entries if c.absent]
        if absent:
            raise ValueError(f"{name} did not run where {absent[0][0]} ran ({absent[0][1].error}) but ran "
                             "where other shards did: run every shard on machines with the same emulators")
        folder, run, failed = next((f, r, c) for f, r, c in entries if c.error)
        failed.error = f"the probe in shard {run.fraction[1]} ({folder}) gave: {failed.error}"
        failed.refused = False
        columns[name] = failed
        disagree.append(name)
    return columns, disagree


def cell_names(run):
    return [f"{cell.machine.name}/{cell.number:03X}h.{cell.kind}" for cell in run.cells]


def check_cells(shards, disagree):
    """Each cell of the plan once: every shard's cells are of its share, the
    shares together are the plan, and a shard that ended holds all of its."""
    plans = [run.plan.get("cells") for _, run in shards]
    if any(plan is None for plan in plans) and not all(run.stopped for _, run in shards if "cells" not in run.plan):
        folder = next(f for f, run in shards if "cells" not in run.plan)
        raise ValueError(f"{folder} records no plan of cells (a shard of an older conform?)")
    for folder, run in shards:
        share = run.share
        held = cell_names(run)
        if len(set(held)) != len(held):
            twice = next(name for name in held if held.count(name) > 1)
            raise ValueError(f"{folder} holds cell {twice} twice")
        foreign = [name for name in held if name not in set(share)]
        if foreign:
            raise ValueError(f"{folder} holds cell {foreign[0]}, which is not of its share")
        lacking = [name for name in share if name not in set(held)]
        if lacking and not run.stopped:
            raise ValueError(f"{folder} lacks cell {lacking[0]} of its share, and its run was not stopped")
    known = [plan for plan in plans if plan is not None]
    if any(plan != known[0] for plan in known):
        differ = {name.split("/", 1)[0] for plan in known for name in set(plan) ^ set(known[0])}
        if not differ <= set(disagree):
            raise ValueError(f"the shards planned different cells of {', '.join(sorted(differ - set(disagree)))}, "
                             "though its probes agreed")
        return  # the probe's failure, kept, explains it
    whole = known[0] if known else []
    dealt = {}
    for folder, run in shards:
        for name in run.share:
            if name in dealt:
                raise ValueError(f"cell {name} is of the share of both {dealt[name]} and {folder} "
                                 "(dealt with other --timings?)")
            dealt[name] = folder
    never = [name for name in whole if name not in dealt]
    if never and not any(run.stopped for _, run in shards):
        raise ValueError(f"cell {never[0]} of the plan is of no shard's share")
    extra = [name for name in dealt if name not in set(whole)]
    if extra:
        raise ValueError(f"cell {extra[0]} of {dealt[extra[0]]}'s share is not in the plan")


def copy_regular(source, target):
    """The files of a cell's folder (regular files and folders only: a link,
    a FIFO or a device in a shard is left behind)."""
    def ignored(folder, names):
        return [n for n in names if not (stat.S_ISREG(os.lstat(os.path.join(folder, n)).st_mode)
                                         or stat.S_ISDIR(os.lstat(os.path.join(folder, n)).st_mode))]
    if os.path.isdir(source) and not os.path.islink(source):
        shutil.copytree(source, target, ignore=ignored, dirs_exist_ok=True)


def combine(shards, columns, out):
    """The merged Run; each shard's cell folders and mode tables copied in."""
    merged = results.Run()
    first = shards[0][1]
    merged.build, merged.plan, merged.merged_from = first.build, first.plan, len(shards)
    merged.stopped = any(run.stopped for _, run in shards)
    seen = set()
    for folder, run in shards:
        merged.planned += run.planned
        merged.seconds = max(merged.seconds, run.seconds)
        merged.under_test.update({m: about for m, about in run.under_test.items()  # the first shard's date
                                  if about.get("date", "") < merged.under_test.get(m, {}).get("date", "~")})
        for cell in run.cells:
            if cell.key in seen:
                merged.planned -= 1
                continue
            seen.add(cell.key)
            copy_regular(os.path.join(folder, cell.folder), os.path.join(out, cell.folder))
            merged.cells.append(cell)
        for column in run.columns:
            source = os.path.join(folder, column.table_path) if column.table_path else None
            if source and os.path.isfile(source) and not os.path.islink(source):
                os.makedirs(os.path.join(out, column.machine.folder), exist_ok=True)
                shutil.copyfile(source, os.path.join(out, column.table_path))
    order = list(first.plan.get("machines", ()))
    merged.columns = [columns[name] for name in order if name in columns]
    merged.columns += [c for name, c in columns.items() if name not in order]
    return merged


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
